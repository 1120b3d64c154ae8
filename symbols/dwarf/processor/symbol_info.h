#pragma once

// What the DIE decoder knows of one debugging information entry when it hands it to the symbol
// processor: one information record per group of entry kinds, each carrying the attributes that
// the processor's operation for that group reads, every field with a fixed value that stands for
// its absence. `Process` calls the processor's operation for the class. References are
// .debug_info offsets; 0 is none. Strings point into the section data and are null when absent.

#include <cstdint>
#include <ostream>
#include <set>
#include <utility>

#include "symbols/dwarf/store/offset_step_map.h"

namespace symbols {

class CSymbolProcessor;

// The value a record carries: none, a constant value, a static address, or a location that is
// evaluated later from the entry.
enum ValueKind : int { vk_none = 0, vk_constant = 1, vk_address = 2, vk_location = 3 };
// The modifier a modifier type applies.
enum ModifierCode : int {
    mc_none = 40,
    mc_const = 41,
    mc_volatile = 42,
    mc_saturated = 43,
    mc_circular = 44,
    mc_restrict = 45,
    mc_atomic = 46
};

// Start and end addresses of the ranges of one entry, ascending.
using AddressRangeSet = std::set<std::pair<std::uint64_t, std::uint64_t>>;

class CSymbolInfo {
public:
    CSymbolInfo() = default;
    CSymbolInfo(const CSymbolInfo&) = default;
    CSymbolInfo& operator=(const CSymbolInfo&) = default;
    virtual ~CSymbolInfo() = default;

    // Describes the entry at the offset with every field absent; answers the record.
    virtual CSymbolInfo& Reset(std::uint32_t offset) = 0;
    // Calls the processor's operation for the class; answers the new entry's number.
    virtual std::uint32_t Process() = 0;
    virtual std::uint32_t Offset() const = 0;
    // The start address or the constant, by class; 0 for classes without one.
    virtual std::uint64_t Value() const = 0;
    // The address class of the value; -1 for classes that never have one.
    virtual std::int32_t AddressClass() const = 0;
    virtual bool HasDeclFile() const = 0;
    virtual std::int32_t DeclFile() const = 0;
    virtual void SetDeclFile(std::int32_t file) = 0;
    virtual std::uint32_t DeclLine() const = 0;
    virtual void SetDeclLine(std::uint32_t line) = 0;
    // True when the entry names another one (its specification or abstract origin).
    virtual bool HasOrigin() const = 0;
    virtual std::int32_t Depth() const = 0;
    virtual CSymbolInfo& SetDepth(std::int32_t depth) = 0;
    virtual std::ostream& Print(std::ostream& out) const = 0;
    // The class's name, for tests and dumps.
    virtual const char* ClassName() const = 0;
};

// The head every record shares.
class CSymbolType : public CSymbolInfo {
public:
    static constexpr std::uint64_t kNoAddress = ~std::uint64_t(0);

    std::uint32_t Offset() const override { return offset; }
    std::uint64_t Value() const override { return 0; }
    std::int32_t AddressClass() const override { return 0; }
    bool HasDeclFile() const override { return decl_file != -1; }
    std::int32_t DeclFile() const override { return decl_file; }
    void SetDeclFile(std::int32_t file) override { decl_file = file; }
    std::uint32_t DeclLine() const override { return decl_line; }
    void SetDeclLine(std::uint32_t line) override { decl_line = line; }
    bool HasOrigin() const override { return false; }
    std::int32_t Depth() const override { return depth; }
    CSymbolInfo& SetDepth(std::int32_t d) override {
        depth = d;
        return *this;
    }
    std::ostream& Print(std::ostream& out) const override { return out; }

    // Set when the record is made; never changed.
    CSymbolProcessor* processor = nullptr;
    std::uint32_t offset = 0;
    std::int32_t decl_file = -1;
    std::uint32_t decl_line = 0;
    std::int32_t depth = -1;

protected:
    void ResetHead(std::uint32_t at) {
        offset = at;
        decl_file = -1;
        decl_line = 0;
        depth = -1;
    }
    // The processor to hand the record to; an internal error when the record has none.
    CSymbolProcessor& Receiver() const;
};

#define XQ_SYMBOL_INFO_CLASS_BODY(cls)                                                             \
public:                                                                                            \
    CSymbolInfo& Reset(std::uint32_t at) override;                                                 \
    std::uint32_t Process() override;                                                              \
    const char* ClassName() const override {                                                       \
        return #cls;                                                                               \
    }

class CArrayType : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CArrayType)
};

class CStructureUnionClass : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CStructureUnionClass)
    bool HasOrigin() const override { return origin != 0; }
    const char* name = nullptr;
    std::int32_t byte_size = -1;
    // DW_AT_specification or DW_AT_abstract_origin.
    std::uint32_t origin = 0;
    // Set for a structure or class, clear for a union.
    bool structure_or_class = true;
    bool declaration = false;
};

class CCompileUnit : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CCompileUnit)
    const char* name = nullptr;
    const char* comp_dir = nullptr;
    // The producer kind of the unit (DWARFGenericDefs::e_PRODUCER_values); 4 until the unit's
    // producer is seen.
    int producer_kind = 4;
    // The language group: 1 and 2 the two groups of DW_AT_language, 3 assembler.
    int language = lc_unknown;
    // The unit's .debug_line offset; -1 for none.
    std::int32_t stmt_list = -1;
    std::uint64_t low_pc = kNoAddress;
    std::uint64_t high_pc = 0;
    // Kept for assembler units only.
    AddressRangeSet address_ranges;
    // The unit's macro information: its offset (-1 for none) and the attribute that gave it.
    std::int32_t macro_offset = -1;
    std::uint32_t macro_kind = 0xFFFFFFFFu;
    std::int32_t str_offsets_base = -1;
};

class CEnumerationType : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CEnumerationType)
    bool HasOrigin() const override { return origin != 0; }
    const char* name = nullptr;
    std::int32_t byte_size = 0;
    std::uint32_t origin = 0;
    // DW_AT_enum_class.
    bool enumeration_flag = false;
    // DW_AT_signature: the entry stands for the type a type unit defines.
    bool signature = false;
};

class CEnumerator : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CEnumerator)
    std::uint64_t Value() const override { return value; }
    const char* name = nullptr;
    std::uint64_t value = 0;
};

class CFormalParm : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CFormalParm)
    bool HasOrigin() const override { return origin != 0; }
    std::uint64_t Value() const override { return value; }
    const char* name = nullptr;
    std::uint32_t origin = 0;
    std::uint32_t type = 0;
    std::uint64_t value = 0;
    int value_kind = vk_none;
};

class CFunction : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CFunction)
    bool HasOrigin() const override { return origin != 0; }
    std::uint64_t Value() const override { return low_pc; }
    const char* name = nullptr;
    const char* linkage_name = nullptr;
    bool external = false;
    // DW_AT_inline is DW_INL_inlined or DW_INL_declared_inlined.
    bool inlined = false;
    std::uint64_t low_pc = kNoAddress;
    std::uint64_t high_pc = 0;
    std::uint32_t origin = 0;
    // The return type.
    std::uint32_t type = 0;
    AddressRangeSet address_ranges;
    // Set by writers of records that know the entry only declares the function.
    bool declaration = false;
};

class CVariable : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CVariable)
    // The offset in 8 hexadecimal digits, the name and linkage name quoted when set, the value
    // kind ("nv", "cv", "av", "lv"), then " spec=" and " type=" with their offsets when set; no
    // line end.
    std::ostream& Print(std::ostream& out) const override;
    bool HasOrigin() const override { return origin != 0; }
    std::uint64_t Value() const override { return value; }
    std::int32_t AddressClass() const override { return address_class; }
    const char* name = nullptr;
    const char* linkage_name = nullptr;
    bool external = false;
    int value_kind = vk_none;
    std::uint64_t value = 0;
    std::int32_t address_class = 0;
    std::uint32_t origin = 0;
    std::uint32_t type = 0;
    // Set by writers of records that know the entry only declares the variable.
    bool declaration = false;
};

class CLabel : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CLabel)
    bool HasOrigin() const override { return origin != 0; }
    std::uint64_t Value() const override { return address; }
    std::int32_t AddressClass() const override { return address_class; }
    const char* name = nullptr;
    std::uint64_t address = kNoAddress;
    std::uint32_t origin = 0;
    std::int32_t address_class = 0;
};

class CLexicalBlock : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CLexicalBlock)
    std::uint64_t low_pc = kNoAddress;
    std::uint64_t high_pc = 0;
    AddressRangeSet address_ranges;
};

class CMember : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CMember)
    std::uint64_t Value() const override { return value; }
    const char* name = nullptr;
    // Any of DW_AT_bit_offset, DW_AT_data_bit_offset, DW_AT_bit_size is present.
    bool bit_field = false;
    // DW_AT_declaration: a static member.
    bool declaration = false;
    std::uint32_t type = 0;
    int value_kind = vk_none;
    std::uint64_t value = 0;
    // Set by writers of records that know the member's linkage name.
    const char* linkage_name = nullptr;
};

class CPointerReference : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CPointerReference)
    bool HasOrigin() const override { return origin != 0; }
    std::int32_t AddressClass() const override { return address_class; }
    const char* name = nullptr;
    // Set for a pointer, clear for a reference.
    bool pointer = true;
    std::uint32_t origin = 0;
    // The target type.
    std::uint32_t type = 0;
    std::int32_t address_class = 0;
    // Set for an rvalue reference.
    bool rvalue = false;
    std::uint32_t pointer_flag = 0;
};

class CFunctionType : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CFunctionType)
    const char* name = nullptr;
    // The return type.
    std::uint32_t type = 0;
    bool virtuality = false;
};

class CTypedef : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CTypedef)
    const char* name = nullptr;
    std::uint32_t type = 0;
};

class CUnspecifiedParms : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CUnspecifiedParms)
};

class CInheritance : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CInheritance)
    // vk_location when DW_AT_data_member_location is present.
    int value_kind = vk_none;
    // The base class.
    std::uint32_t base_type = 0;
};

class CInlinedFunction : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CInlinedFunction)
    bool HasOrigin() const override { return origin != 0; }
    const char* linkage_name = nullptr;
    const char* name = nullptr;
    std::uint64_t low_pc = kNoAddress;
    std::uint64_t high_pc = 0;
    // DW_AT_abstract_origin or DW_AT_specification.
    std::uint32_t origin = 0;
    bool external = false;
    bool virtuality = false;
    AddressRangeSet address_ranges;
};

class CNamespace : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CNamespace)
    // Stays null for an empty name.
    const char* name = nullptr;
};

class CSubrange : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CSubrange)
    // The bound: 0 no usable one, 1 a constant element count, 3 a run-time bound.
    std::int32_t bound_kind = 0;
    std::int32_t count = -1;
};

class CPointerToMember : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CPointerToMember)
    const char* name = nullptr;
    std::uint32_t type = 0;
};

class CBaseType : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CBaseType)
    std::int32_t AddressClass() const override { return -1; }
    const char* name = nullptr;
    std::int32_t byte_size = -1;
    std::int32_t bit_size = -1;
    std::int32_t bit_scale = -1;
    // The DW_ATE encoding.
    std::uint32_t encoding = 0;
};

class CUnspecifiedType : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CUnspecifiedType)
    const char* name = nullptr;
};

class CConstant : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CConstant)
    std::uint64_t Value() const override { return value; }
    const char* name = nullptr;
    std::uint64_t value = 0;
    std::uint32_t type = 0;
    // DW_AT_external.
    bool global = false;
};

class COverlayBranch : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(COverlayBranch)
    std::uint64_t Value() const override { return low_pc; }
    const char* name = nullptr;
    std::int32_t overlay_id = -1;
    std::uint64_t low_pc = kNoAddress;
    std::uint64_t high_pc = 0;
    // The overlay area the branch names, for writers of records that know it.
    std::int64_t area = -1;
};

class CCallSite : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CCallSite)
};

class CCallSiteParm : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CCallSiteParm)
};

class CModifierType : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CModifierType)
    // The modified type.
    std::uint32_t type = 0;
    int modifier = mc_none;
};

class CTypeUnit : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CTypeUnit)
    std::int32_t AddressClass() const override { return -1; }
    int language = lc_unknown;
    std::int32_t stmt_list = -1;
    std::int32_t str_offsets_base = -1;
};

class CIgnorable : public CSymbolType {
    XQ_SYMBOL_INFO_CLASS_BODY(CIgnorable)
    std::int32_t AddressClass() const override { return -1; }
};

#undef XQ_SYMBOL_INFO_CLASS_BODY

} // namespace symbols
