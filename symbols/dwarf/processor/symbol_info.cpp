/*
 * Hands each decoded debugging entry record to the symbol processor, puts records back to their
 * absent state, and prints variables for dumps. Process is a double dispatch: the virtual call
 * picks the record's class, and the generated body passes the record, as that class, to one
 * operation of the processor that Receiver supplies. Reset writes the shared head first and then
 * the class's own fields, so one record object can be reused from entry to entry. It leaves the
 * processor pointer alone, which therefore has to be set once, before the first Process.
 */
#include "symbols/dwarf/processor/symbol_info.h"

#include <iomanip>
#include <ios>

#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/processor/symbol_processor.h"

namespace symbols {

// The generated Process bodies get their processor here, so a record whose pointer was never set
// ends in an internal error instead of a null dereference. The method is const yet returns a
// mutable processor, because the record only points to it.
CSymbolProcessor& CSymbolType::Receiver() const {
    if (processor == nullptr)
        throw ObjFile::internal_processing_error("CSymbolInfo::Process - no symbol processor");
    return *processor;
}

// Writes one variable without a line end. A record at offset 0x2a named x, with vk_address and
// type 0x10, gives: 0000002a "x" av type=00000010.
std::ostream& CVariable::Print(std::ostream& out) const {
    // Indexed by ValueKind, so the order must follow vk_none, vk_constant, vk_address, vk_location
    // (0 to 3).
    static const char* const kinds[] = {"nv", "cv", "av", "lv"};
    const auto hex8 = [&out](std::uint32_t v) {
        // The fill character and the number base stay set on a stream, while the width lasts for
        // one output only. The old fill is put back by hand; the base is left decimal, whatever
        // the caller had. For example, 0x1f is written as 0000001f.
        const char fill = out.fill('0');
        out << std::hex << std::setw(8) << v << std::dec;
        out.fill(fill);
    };
    hex8(offset);
    // An empty name is left out like a null one. The linkage name below is tested for null only.
    if (name != nullptr && *name != 0)
        out << " \"" << name << '"';
    if (linkage_name != nullptr)
        out << " \"" << linkage_name << '"';
    // value_kind is a plain int, so it is range checked before it indexes the table; a value
    // outside 0 to 3 prints as "nv".
    out << ' ' << (value_kind >= 0 && value_kind < 4 ? kinds[value_kind] : "nv");
    // Offset 0 means no reference, so neither this label nor the type label below appears for it.
    if (origin != 0) {
        out << " spec=";
        hex8(origin);
    }
    if (type != 0) {
        out << " type=";
        hex8(type);
    }
    return out;
}

// The body must be generated in each class, not inherited from CSymbolType: only there does *this
// have the concrete type that the processor's operation takes.
#define XQ_SYMBOL_INFO_PROCESS(cls, operation)                                                     \
    std::uint32_t cls::Process() {                                                                 \
        return Receiver().operation(*this);                                                        \
    }

// Each class that uses XQ_SYMBOL_INFO_CLASS_BODY in the header declares Process and Reset, so it
// needs a line in this list and one in the Reset list below; without them the program does not
// link. The second argument is the processor's method name, which is not always the class name
// without its C: CLexicalBlock goes to ProcessLexicalBlock.
XQ_SYMBOL_INFO_PROCESS(CArrayType, ArrayType)
XQ_SYMBOL_INFO_PROCESS(CStructureUnionClass, StructureUnionClass)
XQ_SYMBOL_INFO_PROCESS(CCompileUnit, CompileUnit)
XQ_SYMBOL_INFO_PROCESS(CEnumerationType, EnumerationType)
XQ_SYMBOL_INFO_PROCESS(CFormalParm, FormalParm)
XQ_SYMBOL_INFO_PROCESS(CFunction, Function)
XQ_SYMBOL_INFO_PROCESS(CVariable, Variable)
XQ_SYMBOL_INFO_PROCESS(CLabel, Label)
XQ_SYMBOL_INFO_PROCESS(CLexicalBlock, ProcessLexicalBlock)
XQ_SYMBOL_INFO_PROCESS(CMember, Member)
XQ_SYMBOL_INFO_PROCESS(CPointerReference, PointerReference)
XQ_SYMBOL_INFO_PROCESS(CFunctionType, FunctionType)
XQ_SYMBOL_INFO_PROCESS(CTypedef, Typedef)
XQ_SYMBOL_INFO_PROCESS(CUnspecifiedParms, UnspecifiedParms)
XQ_SYMBOL_INFO_PROCESS(CInheritance, Inheritance)
XQ_SYMBOL_INFO_PROCESS(CInlinedFunction, ProcessInlinedFunction)
XQ_SYMBOL_INFO_PROCESS(CNamespace, Namespace)
XQ_SYMBOL_INFO_PROCESS(CSubrange, Subrange)
XQ_SYMBOL_INFO_PROCESS(CPointerToMember, PointerToMember)
XQ_SYMBOL_INFO_PROCESS(CBaseType, BaseType)
XQ_SYMBOL_INFO_PROCESS(CUnspecifiedType, UnspecifiedType)
XQ_SYMBOL_INFO_PROCESS(CConstant, Constant)
XQ_SYMBOL_INFO_PROCESS(CEnumerator, Enumerator)
XQ_SYMBOL_INFO_PROCESS(COverlayBranch, OverlayBranch)
XQ_SYMBOL_INFO_PROCESS(CCallSite, CallSite)
XQ_SYMBOL_INFO_PROCESS(CCallSiteParm, CallSiteParm)
XQ_SYMBOL_INFO_PROCESS(CIgnorable, Ignorable)
XQ_SYMBOL_INFO_PROCESS(CModifierType, ModifierType)
XQ_SYMBOL_INFO_PROCESS(CTypeUnit, TypeUnit)

#undef XQ_SYMBOL_INFO_PROCESS

// Every class's Reset: the head, then the class's fields to their absent values.
#define XQ_SYMBOL_INFO_RESET(cls, ...)                                                             \
    CSymbolInfo& cls::Reset(std::uint32_t at) {                                                    \
        ResetHead(at);                                                                             \
        __VA_ARGS__;                                                                               \
        return *this;                                                                              \
    }

XQ_SYMBOL_INFO_RESET(CArrayType, )
XQ_SYMBOL_INFO_RESET(CStructureUnionClass, name = nullptr; byte_size = -1; origin = 0;
                     structure_or_class = true; declaration = false)
XQ_SYMBOL_INFO_RESET(CCompileUnit, name = comp_dir = nullptr; producer_kind = 4;
                     language = lc_unknown; stmt_list = -1; low_pc = kNoAddress; high_pc = 0;
                     address_ranges.clear(); macro_offset = -1; macro_kind = 0xFFFFFFFFu;
                     str_offsets_base = -1)
XQ_SYMBOL_INFO_RESET(CEnumerationType, name = nullptr; byte_size = 0; origin = 0;
                     enumeration_flag = false; signature = false)
XQ_SYMBOL_INFO_RESET(CEnumerator, name = nullptr; value = 0)
XQ_SYMBOL_INFO_RESET(CFormalParm, name = nullptr; origin = type = 0; value = 0;
                     value_kind = vk_none)
XQ_SYMBOL_INFO_RESET(CFunction, name = linkage_name = nullptr; external = inlined = false;
                     low_pc = kNoAddress; high_pc = 0; origin = type = 0; address_ranges.clear();
                     declaration = false)
XQ_SYMBOL_INFO_RESET(CVariable, name = linkage_name = nullptr; external = false;
                     value_kind = vk_none; value = 0; address_class = 0; origin = type = 0;
                     declaration = false)
XQ_SYMBOL_INFO_RESET(CLabel, name = nullptr; address = kNoAddress; origin = 0; address_class = 0)
XQ_SYMBOL_INFO_RESET(CLexicalBlock, low_pc = kNoAddress; high_pc = 0; address_ranges.clear())
XQ_SYMBOL_INFO_RESET(CMember, name = nullptr; bit_field = declaration = false; type = 0;
                     value_kind = vk_none; value = 0; linkage_name = nullptr)
XQ_SYMBOL_INFO_RESET(CPointerReference, name = nullptr; pointer = true; origin = type = 0;
                     address_class = 0; rvalue = false; pointer_flag = 0)
XQ_SYMBOL_INFO_RESET(CFunctionType, name = nullptr; type = 0; virtuality = false)
XQ_SYMBOL_INFO_RESET(CTypedef, name = nullptr; type = 0)
XQ_SYMBOL_INFO_RESET(CUnspecifiedParms, )
XQ_SYMBOL_INFO_RESET(CInheritance, value_kind = vk_none; base_type = 0)
XQ_SYMBOL_INFO_RESET(CInlinedFunction, linkage_name = name = nullptr; low_pc = kNoAddress;
                     high_pc = 0; origin = 0; external = virtuality = false; address_ranges.clear())
XQ_SYMBOL_INFO_RESET(CNamespace, name = nullptr)
XQ_SYMBOL_INFO_RESET(CSubrange, bound_kind = 0; count = -1)
XQ_SYMBOL_INFO_RESET(CPointerToMember, name = nullptr; type = 0)
XQ_SYMBOL_INFO_RESET(CBaseType, name = nullptr; byte_size = bit_size = bit_scale = -1; encoding = 0)
XQ_SYMBOL_INFO_RESET(CUnspecifiedType, name = nullptr)
XQ_SYMBOL_INFO_RESET(CConstant, name = nullptr; value = 0; type = 0; global = false)
XQ_SYMBOL_INFO_RESET(COverlayBranch, name = nullptr; overlay_id = -1; low_pc = kNoAddress;
                     high_pc = 0; area = -1)
XQ_SYMBOL_INFO_RESET(CCallSite, )
XQ_SYMBOL_INFO_RESET(CCallSiteParm, )
XQ_SYMBOL_INFO_RESET(CModifierType, type = 0; modifier = mc_none)
XQ_SYMBOL_INFO_RESET(CTypeUnit, language = lc_unknown; stmt_list = -1; str_offsets_base = -1)
XQ_SYMBOL_INFO_RESET(CIgnorable, )

#undef XQ_SYMBOL_INFO_RESET

} // namespace symbols
