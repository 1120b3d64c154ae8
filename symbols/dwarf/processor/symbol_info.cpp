#include "symbols/dwarf/processor/symbol_info.h"

#include <iomanip>
#include <ios>

#include "symbols/dwarf/processor/symbol_processor.h"

namespace symbols {

void CSymbolInfo::Reset() {
    offset = 0;
    decl_file = kUnknownFile;
    decl_line = 0;
    depth = 0;
    value = 0;
    value2 = ~std::uint64_t(0);
}

void CSymbolInfo::Print(std::ostream& out) const {
    out << ClassName() << " <0x" << std::hex << offset << std::dec << "> depth " << depth;
    if (HasDeclarationFile())
        out << " file " << decl_file << " line " << decl_line;
}

void CVariable::Print(std::ostream& out) const {
    static const char* const kinds[] = {"nv", "cv", "av", "lv"};
    const auto hex8 = [&out](std::uint32_t v) {
        const char fill = out.fill('0');
        out << std::hex << std::setw(8) << v << std::dec;
        out.fill(fill);
    };
    hex8(offset);
    if (name != nullptr && *name != 0)
        out << " \"" << name << '"';
    if (linkage_name != nullptr)
        out << " \"" << linkage_name << '"';
    out << ' ' << (value_kind >= 0 && value_kind < 4 ? kinds[value_kind] : "nv");
    if (specification != 0) {
        out << " spec=";
        hex8(specification);
    }
    if (type != 0) {
        out << " type=";
        hex8(type);
    }
}

void CNamedSymbolInfo::Reset() {
    CSymbolInfo::Reset();
    name = nullptr;
}

void CNamedSymbolInfo::Print(std::ostream& out) const {
    CSymbolInfo::Print(out);
    out << " name \"" << (name == nullptr ? "" : name) << '"';
}

#define XQ_SYMBOL_INFO_DISPATCH(cls, operation)                                                    \
    std::uint32_t cls::Dispatch(CSymbolProcessor& processor) {                                     \
        return processor.operation(*this);                                                         \
    }

XQ_SYMBOL_INFO_DISPATCH(CArrayType, ArrayType)
XQ_SYMBOL_INFO_DISPATCH(CStructureUnionClass, StructureUnionClass)
XQ_SYMBOL_INFO_DISPATCH(CCompileUnit, CompileUnit)
XQ_SYMBOL_INFO_DISPATCH(CEnumerationType, EnumerationType)
XQ_SYMBOL_INFO_DISPATCH(CFormalParm, FormalParm)
XQ_SYMBOL_INFO_DISPATCH(CFunction, Function)
XQ_SYMBOL_INFO_DISPATCH(CVariable, Variable)
XQ_SYMBOL_INFO_DISPATCH(CLabel, Label)
XQ_SYMBOL_INFO_DISPATCH(CLexicalBlock, LexicalBlock)
XQ_SYMBOL_INFO_DISPATCH(CMember, Member)
XQ_SYMBOL_INFO_DISPATCH(CPointerReference, PointerReference)
XQ_SYMBOL_INFO_DISPATCH(CFunctionType, FunctionType)
XQ_SYMBOL_INFO_DISPATCH(CTypedef, Typedef)
XQ_SYMBOL_INFO_DISPATCH(CUnspecifiedParms, UnspecifiedParms)
XQ_SYMBOL_INFO_DISPATCH(CInheritance, Inheritance)
XQ_SYMBOL_INFO_DISPATCH(CInlinedFunction, InlinedFunction)
XQ_SYMBOL_INFO_DISPATCH(CNamespace, Namespace)
XQ_SYMBOL_INFO_DISPATCH(CSubrange, Subrange)
XQ_SYMBOL_INFO_DISPATCH(CPointerToMember, PointerToMember)
XQ_SYMBOL_INFO_DISPATCH(CBaseType, BaseType)
XQ_SYMBOL_INFO_DISPATCH(CUnspecifiedType, UnspecifiedType)
XQ_SYMBOL_INFO_DISPATCH(CConstant, Constant)
XQ_SYMBOL_INFO_DISPATCH(CEnumerator, Enumerator)
XQ_SYMBOL_INFO_DISPATCH(COverlayBranch, OverlayBranch)
XQ_SYMBOL_INFO_DISPATCH(CCallSite, CallSite)
XQ_SYMBOL_INFO_DISPATCH(CCallSiteParm, CallSiteParm)
XQ_SYMBOL_INFO_DISPATCH(CIgnorable, Ignorable)
XQ_SYMBOL_INFO_DISPATCH(CModifierType, ModifierType)
XQ_SYMBOL_INFO_DISPATCH(CTypeUnit, TypeUnit)

#undef XQ_SYMBOL_INFO_DISPATCH

void CCompileUnit::Reset() {
    CNamedSymbolInfo::Reset();
    comp_dir = nullptr;
    producer = nullptr;
    producer_kind = 4;
    language = 0;
    low_pc = ~std::uint64_t(0);
    high_pc = ~std::uint64_t(0);
    stmt_list = 0xFFFFFFFFu;
    address_ranges.clear();
    range_count = 0;
    macro_offset = 0xFFFFFFFFu;
    macro_kind = 0xFFFFFFFFu;
}

void CStructureUnionClass::Reset() {
    CNamedSymbolInfo::Reset();
    byte_size = 0;
    structure_or_class = true;
    specification = 0;
    declaration = false;
}

void CEnumerationType::Reset() {
    CNamedSymbolInfo::Reset();
    byte_size = 0;
    enumeration_flag = false;
    specification = 0;
}

void CFormalParm::Reset() {
    CNamedSymbolInfo::Reset();
    origin = 0;
    type = 0;
    value_kind = 0;
}

void CFunction::Reset() {
    CNamedSymbolInfo::Reset();
    linkage_name = nullptr;
    end_address = ~std::uint64_t(0);
    type = specification = origin = 0;
    external = inlined = declaration = false;
}

void CVariable::Reset() {
    CNamedSymbolInfo::Reset();
    linkage_name = nullptr;
    type = specification = 0;
    value_kind = 0;
    external = declaration = false;
}

void CLabel::Reset() {
    CNamedSymbolInfo::Reset();
    origin = 0;
}

void CLexicalBlock::Reset() {
    CSymbolInfo::Reset();
    end_address = ~std::uint64_t(0);
}

void CMember::Reset() {
    CNamedSymbolInfo::Reset();
    linkage_name = nullptr;
    bit_size = type = 0;
    value_kind = 0;
    is_static = false;
}

void CPointerReference::Reset() {
    CNamedSymbolInfo::Reset();
    pointer = true;
    rvalue = false;
    specification = type = 0;
    address_space = 0x1f;
    pointer_flag = 0;
}

void CFunctionType::Reset() {
    CNamedSymbolInfo::Reset();
    type = 0;
}

void CTypedef::Reset() {
    CNamedSymbolInfo::Reset();
    type = 0;
}

void CInheritance::Reset() {
    CSymbolInfo::Reset();
    value_kind = 0;
    base_type = 0;
}

void CInlinedFunction::Reset() {
    CSymbolInfo::Reset();
    end_address = ~std::uint64_t(0);
    origin = 0;
}

void CSubrange::Reset() {
    CSymbolInfo::Reset();
    value_kind = 0;
}

void CPointerToMember::Reset() {
    CNamedSymbolInfo::Reset();
    type = 0;
}

void CBaseType::Reset() {
    CNamedSymbolInfo::Reset();
    encoding = byte_size = 0;
}

void CConstant::Reset() {
    CNamedSymbolInfo::Reset();
    type = 0;
    global = false;
}

void COverlayBranch::Reset() {
    CSymbolInfo::Reset();
    area = overlay = -1;
}

void CModifierType::Reset() {
    CSymbolInfo::Reset();
    type = 0;
    modifier = 41;
}

void CTypeUnit::Reset() {
    CSymbolInfo::Reset();
    stmt_list = 0xFFFFFFFFu;
    language = 0;
}

} // namespace symbols
