#pragma once

// What the DIE decoder knows of one debugging information entry when it hands it to the symbol
// processor: one information class per kind of entry, each carrying the attributes that the
// processor's rule for that kind reads. `Dispatch` calls the processor's operation for the
// class. References are .debug_info offsets; 0 is none.

#include <cstdint>
#include <map>
#include <ostream>

namespace symbols {

class CSymbolProcessor;

class CSymbolInfo {
public:
    static constexpr std::uint32_t kUnknownFile = 0xFFFFFFFFu;

    CSymbolInfo() = default;
    CSymbolInfo(const CSymbolInfo&) = default;
    CSymbolInfo& operator=(const CSymbolInfo&) = default;
    virtual ~CSymbolInfo() = default;

    // Forgets the entry described; the object can describe the next one.
    virtual void Reset();
    // Calls the processor's operation for the class; answers the new entry's index.
    virtual std::uint32_t Dispatch(CSymbolProcessor& processor) = 0;
    virtual std::uint32_t DIEOffset() const { return offset; }
    // The start address or the constant, by class.
    virtual std::uint64_t Value() const { return value; }
    // Class dependent: the address space for labels and functions; all ones for none.
    virtual std::uint64_t SecondValue() const { return value2; }
    virtual bool HasDeclarationFile() const { return decl_file != kUnknownFile; }
    virtual std::uint32_t DeclarationFile() const { return decl_file; }
    virtual void SetDeclarationFile(std::uint32_t file) { decl_file = file; }
    virtual std::uint32_t DeclarationLine() const { return decl_line; }
    virtual void SetDeclarationLine(std::uint32_t line) { decl_line = line; }
    // True when the entry only declares what another entry (its specification or origin)
    // defines.
    virtual bool DeclarationOnly() const { return false; }
    virtual std::uint32_t NestingDepth() const { return depth; }
    virtual void SetNestingDepth(std::uint32_t d) { depth = d; }
    virtual void Print(std::ostream& out) const;
    // The class's name for prints.
    virtual const char* ClassName() const = 0;

    CSymbolProcessor* processor = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t decl_file = kUnknownFile;
    std::uint32_t decl_line = 0;
    std::uint32_t depth = 0;
    std::uint64_t value = 0;
    std::uint64_t value2 = ~std::uint64_t(0);
};

// The kinds whose rule reads a name.
class CNamedSymbolInfo : public CSymbolInfo {
public:
    void Reset() override;
    void Print(std::ostream& out) const override;
    // Null when the entry has no name attribute.
    const char* name = nullptr;
};

#define XQ_SYMBOL_INFO_CLASS_BODY(cls)                                                             \
public:                                                                                            \
    std::uint32_t Dispatch(CSymbolProcessor& processor) override;                                  \
    const char* ClassName() const override {                                                       \
        return #cls;                                                                               \
    }

class CArrayType : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CArrayType)
};

class CCompileUnit : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CCompileUnit)
    void Reset() override;
    const char* comp_dir = nullptr;
    const char* producer = nullptr;
    // The producer kind the decoder derived: 1 GNU, 2 the Parvane toolchain, 4 any other.
    int producer_kind = 4;
    // The language class the decoder derived: 0 unknown, 1 C, 2 C++, 3 assembler of a GNU
    // producer.
    std::uint32_t language = 0;
    std::uint64_t low_pc = ~std::uint64_t(0);
    std::uint64_t high_pc = ~std::uint64_t(0);
    // The unit's .debug_line offset; all ones for none.
    std::uint32_t stmt_list = 0xFFFFFFFFu;
    // The unit's range list, start to end; used when `range_count` is not 0.
    std::map<std::uint64_t, std::uint64_t> address_ranges;
    std::uint32_t range_count = 0;
    // The unit's macro information: its offset and kind, all ones for none.
    std::uint32_t macro_offset = 0xFFFFFFFFu;
    std::uint32_t macro_kind = 0xFFFFFFFFu;
};

class CStructureUnionClass : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CStructureUnionClass)
    void Reset() override;
    bool DeclarationOnly() const override { return specification != 0; }
    std::uint32_t byte_size = 0;
    // Set for a structure or class, clear for a union.
    bool structure_or_class = true;
    std::uint32_t specification = 0;
    bool declaration = false;
};

class CEnumerationType : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CEnumerationType)
    void Reset() override;
    bool DeclarationOnly() const override { return specification != 0; }
    std::uint32_t byte_size = 0;
    bool enumeration_flag = false;
    std::uint32_t specification = 0;
};

class CFormalParm : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CFormalParm)
    void Reset() override;
    bool DeclarationOnly() const override { return origin != 0; }
    std::uint32_t origin = 0;
    std::uint32_t type = 0;
    // The value kind of the location, 0 to 3.
    int value_kind = 0;
};

class CFunction : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CFunction)
    void Reset() override;
    bool DeclarationOnly() const override { return specification != 0 || origin != 0; }
    const char* linkage_name = nullptr;
    // value: the start address (all ones when unknown); end_address the end.
    std::uint64_t end_address = ~std::uint64_t(0);
    std::uint32_t type = 0;
    std::uint32_t specification = 0;
    std::uint32_t origin = 0;
    bool external = false;
    bool inlined = false;
    bool declaration = false;
};

class CVariable : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CVariable)
    void Reset() override;
    // The offset in 8 hexadecimal digits, the name and linkage name quoted when set, the value
    // kind ("nv", "cv", "av", "lv"), then " spec=" and " type=" with their offsets when set; no
    // line end.
    void Print(std::ostream& out) const override;
    bool DeclarationOnly() const override { return specification != 0 || declaration; }
    const char* linkage_name = nullptr;
    std::uint32_t type = 0;
    std::uint32_t specification = 0;
    // The value kind of the location, 0 to 3: 2 a static address in value, 1 a constant.
    int value_kind = 0;
    bool external = false;
    bool declaration = false;
};

class CLabel : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CLabel)
    void Reset() override;
    bool DeclarationOnly() const override { return origin != 0; }
    std::uint32_t origin = 0;
};

class CLexicalBlock : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CLexicalBlock)
    void Reset() override;
    std::uint64_t end_address = ~std::uint64_t(0);
};

class CMember : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CMember)
    void Reset() override;
    const char* linkage_name = nullptr;
    std::uint32_t bit_size = 0;
    std::uint32_t type = 0;
    // The value kind of the member location, 0 to 3; with 1 the offset is in value.
    int value_kind = 0;
    bool is_static = false;
};

class CPointerReference : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CPointerReference)
    void Reset() override;
    bool DeclarationOnly() const override { return specification != 0; }
    // Set for a pointer, clear for a reference.
    bool pointer = true;
    // Set for an rvalue reference.
    bool rvalue = false;
    std::uint32_t specification = 0;
    std::uint32_t type = 0;
    std::uint32_t address_space = 0x1f;
    std::uint32_t pointer_flag = 0;
};

class CFunctionType : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CFunctionType)
    void Reset() override;
    std::uint32_t type = 0;
};

class CTypedef : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CTypedef)
    void Reset() override;
    std::uint32_t type = 0;
};

class CUnspecifiedParms : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CUnspecifiedParms)
};

class CInheritance : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CInheritance)
    void Reset() override;
    int value_kind = 0;
    std::uint32_t base_type = 0;
};

class CInlinedFunction : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CInlinedFunction)
    void Reset() override;
    bool DeclarationOnly() const override { return origin != 0; }
    std::uint64_t end_address = ~std::uint64_t(0);
    std::uint32_t origin = 0;
};

class CNamespace : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CNamespace)
};

class CSubrange : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CSubrange)
    void Reset() override;
    // The value kind of the bound, 0 to 3; the bound itself is in value.
    int value_kind = 0;
};

class CPointerToMember : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CPointerToMember)
    void Reset() override;
    std::uint32_t type = 0;
};

class CBaseType : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CBaseType)
    void Reset() override;
    // The DW_ATE encoding and the byte size.
    std::uint32_t encoding = 0;
    std::uint32_t byte_size = 0;
};

class CUnspecifiedType : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CUnspecifiedType)
};

class CConstant : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CConstant)
    void Reset() override;
    std::uint32_t type = 0;
    bool global = false;
};

class CEnumerator : public CNamedSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CEnumerator)
};

class COverlayBranch : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(COverlayBranch)
    void Reset() override;
    // The overlay area and overlay number the branch names.
    std::int64_t area = -1;
    std::int64_t overlay = -1;
};

class CCallSite : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CCallSite)
};

class CCallSiteParm : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CCallSiteParm)
};

class CIgnorable : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CIgnorable)
};

class CModifierType : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CModifierType)
    void Reset() override;
    std::uint32_t type = 0;
    // The modifier's type kind, 41 const to 46 atomic.
    int modifier = 41;
};

class CTypeUnit : public CSymbolInfo {
    XQ_SYMBOL_INFO_CLASS_BODY(CTypeUnit)
    void Reset() override;
    std::uint32_t stmt_list = 0xFFFFFFFFu;
    // The language class: 1 C, 2 C++, 3 assembler, 0 unknown.
    int language = 0;
};

#undef XQ_SYMBOL_INFO_CLASS_BODY

} // namespace symbols
