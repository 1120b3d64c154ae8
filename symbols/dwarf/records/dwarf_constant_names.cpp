#include "symbols/dwarf/records/dwarf_constant_names.h"

#include <cstdint>
#include <iomanip>
#include <sstream>

#include <boost/bind/bind.hpp>

#include "symbols/dwarf/korva_dwarf_registers.h"

namespace symbols {

namespace {

// The DWARF 5 standard's names, without their DW_ and kind prefixes; null for a code that the
// reader leaves unnamed.
// Codes 0x1 to 0x4b.
constexpr const char* const dwarf_tag_names[] = {
    "array_type",
    "class_type",
    "entry_point",
    "enumeration_type",
    "formal_parameter",
    nullptr,
    nullptr,
    "imported_declaration",
    nullptr,
    "label",
    "lexical_block",
    nullptr,
    "member",
    nullptr,
    "pointer_type",
    "reference_type",
    "compile_unit",
    "string_type",
    "structure_type",
    nullptr,
    "function_type",
    "typedef",
    "union_type",
    "unspecified_parameters",
    "variant",
    "common_block",
    "common_inclusion",
    "inheritance",
    "inlined_function",
    "module",
    "ptr_to_member_type",
    "set_type",
    "subrange_type",
    "with_stmt",
    "access_declaration",
    "base_type",
    "catch_block",
    "const_type",
    "constant",
    "enumerator",
    "file_type",
    "friend",
    "namelist",
    "namelist_item",
    "packed_type",
    "function",
    "template_type_parm",
    "template_value_parm",
    "thrown_type",
    "try_block",
    "variant_part",
    "variable",
    "volatile_type",
    "dwarf_procedure",
    "restrict_type",
    "interface_type",
    "namespace",
    "imported_module",
    "unspecified_type",
    "partial_unit",
    "imported_unit",
    nullptr,
    "condition",
    "shared_type",
    "type_unit",
    "rvalue_reference_type",
    "template_alias",
    "coarray_type",
    "generic_subrange",
    "dynamic_type",
    "atomic_type",
    "call_site",
    "call_site_parameter",
    "skeleton_unit",
    "immutable_type",
};
// Codes 0x1 to 0x8c.
constexpr const char* const dwarf_attribute_names[] = {
    "sibling",
    "location",
    "name",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "ordering",
    nullptr,
    "byte_size",
    "bit_offset",
    "bit_size",
    nullptr,
    nullptr,
    "stmt_list",
    "low_pc",
    "high_pc",
    "language",
    nullptr,
    "discr",
    "discr_value",
    "visibility",
    "import",
    "string_length",
    "common_reference",
    "comp_dir",
    "const_value",
    "containing_type",
    "default_value",
    nullptr,
    "inline",
    "is_optional",
    "lower_bound",
    nullptr,
    nullptr,
    "producer",
    nullptr,
    "prototyped",
    nullptr,
    nullptr,
    "return_addr",
    nullptr,
    "start_scope",
    nullptr,
    "stride_size",
    "upper_bound",
    nullptr,
    "abstract_origin",
    "accessibility",
    "address_class",
    "artificial",
    "base_types",
    "calling_convention",
    "count",
    "data_memb_loc",
    "decl_column",
    "decl_file",
    "decl_line",
    "declaration",
    "discr_list",
    "encoding",
    "external",
    "frame_base",
    "friend",
    "identifier_case",
    "macro_info",
    "namelist_item",
    "priority",
    "segment",
    "specification",
    "static_link",
    "type",
    "use_location",
    "variable_parameter",
    "virtuality",
    "vtable_elem_loc",
    "allocated",
    "associated",
    "data_location",
    "byte_stride",
    "entry_pc",
    "use_UTF8",
    "extension",
    "ranges",
    "trampoline",
    "call_column",
    "call_file",
    "call_line",
    "description",
    "binary_scale",
    "decimal_scale",
    "small",
    "decimal_sign",
    "digit_count",
    "picture_string",
    "mutable",
    "threads_scaled",
    "explicit",
    "object_pointer",
    "endianity",
    "elemental",
    "pure",
    "recursive",
    "signature",
    "main_subprogram",
    "data_bit_offset",
    "const_expr",
    "enum_class",
    "linkage_name",
    "string_length_bit_size",
    "string_length_byte_size",
    "rank",
    "str_offsets_base",
    "addr_base",
    "rnglists_base",
    nullptr,
    "dwo_name",
    "reference",
    "rvalue_reference",
    "macros",
    "call_all_calls",
    "call_all_source_calls",
    "call_all_tail_calls",
    "call_return_pc",
    "call_value",
    "call_origin",
    "call_parameter",
    "call_pc",
    "call_tail_call",
    "call_target",
    "call_target_clobbered",
    "call_data_location",
    "call_data_value",
    "noreturn",
    "alignment",
    "export_symbols",
    "deleted",
    "defaulted",
    "loclists_base",
};
// Codes 0x3 to 0x23.
constexpr const char* const dwarf_form_names[] = {
    "block2",         "block4",   "data2",      "data4",   "data8",        "string",
    "block",          "block1",   "data1",      "flag",    "sdata",        "strp",
    "udata",          "ref_addr", "ref1",       "ref2",    "ref4",         "ref8",
    "ref_udata",      "indirect", "sec_offset", "exprloc", "flag_present", "strx",
    "addrx",          "ref_sup",  "strp_sup",   "data16",  "line_strp",    "ref_sig8",
    "implicit_const", "loclistx", "rnglistx",
};
// Codes 0x8 to 0x2f.
constexpr const char* const dwarf_operation_names[] = {
    "const1u", "const1s", "const2u", "const2s",     "const4u", "const4s", "const8u", "const8s",
    "constu",  "consts",  "dup",     "drop",        "over",    "pick",    "swap",    "rot",
    "xderef",  "abs",     "and",     "div",         "minus",   "mod",     "mul",     "neg",
    "not",     "or",      "plus",    "plus_uconst", "shl",     "shr",     "shra",    "zor",
    "bra",     "eq",      "ge",      "gt",          "le",      "lt",      "ne",      "skip",
};
// Codes 0x90 to 0xa9.
constexpr const char* const dwarf_operation_names_high[] = {
    "regx",
    "fbreg",
    "bregx",
    "piece",
    "deref_size",
    "xderef_size",
    "nop",
    "push_object_addr",
    "call2",
    "call4",
    "call_ref",
    "form_tls_addr",
    "call_frame_cfa",
    "bit_piece",
    "implicit_value",
    "stack_value",
    "implicit_pointer",
    "addrx",
    "constx",
    "entry_value",
    "const_type",
    "regval_type",
    "deref_type",
    "xderef_type",
    "convert",
    "reinterpret",
};
// Codes 0x0 to 0x8.
constexpr const char* const dwarf_list_entry_names[] = {
    "end_of_list",      "base_addressx", "startx_endx", "startx_length", "offset_pair",
    "default_location", "base_address",  "start_end",   "start_length",
};
// Codes 0x1 to 0x6.
constexpr const char* const dwarf_unit_type_names[] = {
    "compile", "type", "partial", "skeleton", "split_compile", "split_type",
};

template <std::size_t N>
const char* DWARFNameInRange(const char* const (&names)[N], int first, int value) {
    if (value < first || value - first >= static_cast<int>(N))
        return nullptr;
    return names[value - first];
}

struct DWARFCodeName {
    int code;
    const char* name;
};

template <std::size_t N>
const char* DWARFNameOfCode(const DWARFCodeName (&names)[N], int value) {
    for (const DWARFCodeName& n : names)
        if (n.code == value)
            return n.name;
    return nullptr;
}

// At least digits lower-case hexadecimal digits, "0"-filled; a negative value as its 32-bit two's
// complement.
std::ostream& ConstantNameHex(std::ostream& out, int value, int digits) {
    return out << std::hex << std::right << std::setfill('0') << std::setw(digits)
               << static_cast<std::uint32_t>(value);
}

std::ostream& ConstantNameDecimal(std::ostream& out, int value) {
    return out << std::dec << std::left << value;
}

// How a printer writes a value that its table does not name.
enum class ConstantUnnamedStyle {
    hex_prefixed,  // "0x" and 2 hexadecimal digits
    hex_bare,      // 2 hexadecimal digits
    decimal_query, // "?_" and the value in decimal
    hex_query,     // "?_" and 2 hexadecimal digits
};

template <std::size_t N>
std::ostream& PrintConstantCodeName(std::ostream& out, const char* prefix,
                                    const DWARFCodeName (&names)[N], int value,
                                    ConstantUnnamedStyle unnamed) {
    out << prefix;
    if (const char* name = DWARFNameOfCode(names, value))
        return out << name;
    switch (unnamed) {
    case ConstantUnnamedStyle::hex_prefixed:
        return ConstantNameHex(out << "0x", value, 2);
    case ConstantUnnamedStyle::hex_bare:
        return ConstantNameHex(out, value, 2);
    case ConstantUnnamedStyle::decimal_query:
        return ConstantNameDecimal(out << "?_", value);
    case ConstantUnnamedStyle::hex_query:
        return ConstantNameHex(out << "?_", value, 2);
    }
    return out;
}

constexpr DWARFCodeName dwarf_vendor_tag_names[] = {
    {0x4081, "ZOMP_overlay"},
    {0x4102, "function_template"},
    {0x4103, "class_template"},
    {0x4109, "GNU_call_site"},
    {0x410a, "GNU_call_site_parameter"},
    {0x5000, "ACE_saturated_type"},
    {0x5001, "ACE_circular_type"},
};

constexpr DWARFCodeName dwarf_gnu_attribute_names[] = {
    {0x2007, "mangled_name"},
    {0x2107, "vector"},
    {0x2108, "guarded_by"},
    {0x2109, "pt_guarded_by"},
    {0x210a, "guarded"},
    {0x210b, "pt_guarded"},
    {0x210c, "locks_excluded"},
    {0x210d, "exclusive_locks_required"},
    {0x210e, "shared_locks_required"},
    {0x210f, "odr_signature"},
    {0x2110, "template_name"},
    {0x2111, "call_site_value"},
    {0x2112, "call_site_data_value"},
    {0x2113, "call_site_target"},
    {0x2114, "call_site_target_clobbered"},
    {0x2115, "tail_call"},
    {0x2116, "all_tail_call_sites"},
    {0x2117, "all_call_sites"},
    {0x2118, "all_source_call_sites"},
    {0x2119, "macros"},
    {0x2130, "dwo_name"},
    {0x2131, "dwo_id"},
    {0x2132, "ranges_base"},
    {0x2133, "addr_base"},
    {0x2134, "pubnames"},
    {0x2135, "pubtypes"},
};

constexpr DWARFCodeName dwarf_vendor_operation_names[] = {
    {0xe0, "GNU_push_tls_address"}, {0xf0, "GNU_uninit"},        {0xf1, "GNU_encoded_addr"},
    {0xf2, "GNU_implicit_pointer"}, {0xf3, "GNU_entry_value"},   {0xf4, "GNU_const_type"},
    {0xf5, "GNU_regval_type"},      {0xf6, "GNU_deref_type"},    {0xf7, "GNU_convert"},
    {0xf9, "GNU_reinterpret"},      {0xfa, "GNU_parameter_ref"},
};

constexpr DWARFCodeName dwarf_encoding_names[] = {
    {0x01, "addr"},   {0x02, "bool"},        {0x03, "complex"},  {0x04, "float"},
    {0x05, "signed"}, {0x06, "signed_char"}, {0x07, "unsigned"}, {0x08, "unsigned_char"},
    {0x80, "sfixed"}, {0x81, "ufixed"},
};

constexpr DWARFCodeName dwarf_access_names[] = {{1, "public"}, {2, "protected"}, {3, "private"}};
constexpr DWARFCodeName dwarf_virtuality_names[] = {
    {0, "none"}, {1, "virtual"}, {2, "pure_virtual"}};
constexpr DWARFCodeName dwarf_inline_names[] = {
    {0, "not_inlined"}, {1, "inlined"}, {2, "decl_not_inlined"}, {3, "decl_inlined"}};
constexpr DWARFCodeName dwarf_ordering_names[] = {{0, "row_major"}, {1, "col_major"}};
constexpr DWARFCodeName dwarf_macinfo_names[] = {
    {0, "end"}, {1, "define"}, {2, "undef"}, {3, "start_file"}, {4, "end_file"}};
constexpr DWARFCodeName dwarf_macro_names[] = {
    {0, "end"},
    {1, "define"},
    {2, "undef"},
    {3, "start_file"},
    {4, "end_file"},
    {5, "define_indirect"},
    {6, "undef_indirect"},
    {7, "transparent_include"},
    {11, "define_indirectx"},
    {12, "undef_indirectx"},
};

constexpr DWARFCodeName dwarf_call_frame_names[] = {
    {0x00, "nop"},
    {0x01, "set_loc"},
    {0x02, "adv_loc1"},
    {0x03, "adv_loc2"},
    {0x04, "adv_loc4"},
    {0x05, "offset_ext"},
    {0x06, "restore_ext"},
    {0x07, "undefined"},
    {0x08, "same_value"},
    {0x09, "register"},
    {0x0a, "remember_state"},
    {0x0b, "restore_state"},
    {0x0c, "def_cfa"},
    {0x0d, "def_cfa_register"},
    {0x0e, "def_cfa_offset"},
    {0x0f, "def_cfa_expression"},
    {0x10, "expression"},
    {0x11, "offset_extended_sf"},
    {0x12, "def_cfa_sf"},
    {0x13, "def_cfa_offset_sf"},
    {0x14, "val_offset"},
    {0x15, "val_offset_sf"},
    {0x16, "val_expression"},
    {0x2e, "gnu_args_size"},
    {0x40, "adv_loc"},
    {0x80, "offset"},
    {0xc0, "restore"},
};

constexpr DWARFCodeName dwarf_standard_opcode_names[] = {
    {0, "extended"},
    {1, "copy"},
    {2, "adv_pc"},
    {3, "adv_line"},
    {4, "set_file"},
    {5, "set_col"},
    {6, "neg_stmt"},
    {7, "set_bblk"},
    {8, "const_add_pc"},
    {9, "fixed_adv_pc"},
    {10, "set_prologue_end"},
    {11, "set_epilogue_begin"},
    {12, "set_isa"},
};

constexpr DWARFCodeName dwarf_extended_opcode_names[] = {
    {1, "end_seq"}, {2, "set_addr"}, {3, "def_file"}, {4, "set_dscr"}, {5, "def_file_MD5"}};

// The prefix of the DWARF revision that brought a tag or attribute in.
const char* ConstantRevisionPrefix(int value, int dwarf3, int dwarf4, int dwarf5, int last) {
    if (value >= dwarf3 && value < dwarf4)
        return "DW3_";
    if (value >= dwarf4 && value < dwarf5)
        return "DW4_";
    if (value >= dwarf5 && value <= last)
        return "DW5_";
    return "";
}

template <class Value>
DWARFNamePrinter BoundConstantName(Value value) {
    std::ostream& (*print)(std::ostream&, const Value&) = &PrintName;
    return boost::bind(print, boost::placeholders::_1, value);
}

} // namespace

std::ostream& PrintName(std::ostream& out, const CDwf2TagVal& value) {
    const int v = value.get();
    ConstantNameHex(out << "(0x", v, v <= 0x4b ? 2 : 4) << ")TAG_";
    out << ConstantRevisionPrefix(v, 0x36, 0x41, 0x44, 0x4b);
    if (v == 0)
        return out << "padding";
    if (const char* name = DWARFNameInRange(dwarf_tag_names, 1, v))
        return out << name;
    if (v > 0x407f) {
        const char* name = DWARFNameOfCode(dwarf_vendor_tag_names, v);
        return out << (name != nullptr ? name : "producer_defined");
    }
    return out;
}

std::ostream& PrintName(std::ostream& out, const CDwf2AtVal& value,
                        DWARFGenericDefs::e_PRODUCER_values producer, PROCFAMILY family) {
    const int v = value.get();
    ConstantNameHex(out << "(0x", v, v <= 0x8c ? 2 : 4) << ")AT_";
    if (v < 0x2000) {
        out << ConstantRevisionPrefix(v, 0x4e, 0x69, 0x6f, 0x8c);
        if (const char* name = DWARFNameInRange(dwarf_attribute_names, 1, v))
            out << name;
        return out;
    }
    if (producer != DWARFGenericDefs::e_PRODUCER_GNU)
        return out << "producer_defined";
    out << "gnu_";
    if (v == 0x2001) {
        if (family == PROCFAMILY_MIPS)
            out << "MIPS_fde";
        else if (family == PROCFAMILY_KORVA)
            out << "ZOMP_overlay_id";
        return out;
    }
    if (const char* name = DWARFNameOfCode(dwarf_gnu_attribute_names, v))
        out << name;
    return out;
}

std::ostream& PrintName(std::ostream& out, const CDwf2FrmVal& value) {
    const int v = value.get();
    out << "FORM_";
    const char* name = v == 0x01 ? "addr" : DWARFNameInRange(dwarf_form_names, 3, v);
    if (name != nullptr)
        return out << name;
    return ConstantNameHex(out << "0x", v, 0);
}

std::string OperationText(int operation) {
    std::ostringstream text;
    text << "OP_";
    const char* name = nullptr;
    if (operation == 0x03)
        name = "addr";
    else if (operation == 0x06)
        name = "deref";
    else if (operation >= 0x08 && operation <= 0x2f)
        name = DWARFNameInRange(dwarf_operation_names, 0x08, operation);
    else if (operation >= 0x90 && operation <= 0xa9)
        name = DWARFNameInRange(dwarf_operation_names_high, 0x90, operation);
    if (name != nullptr)
        text << name;
    else if (operation >= 0x30 && operation <= 0x4f)
        text << "lit" << operation - 0x30;
    else if (operation >= 0x50 && operation <= 0x6f)
        text << "reg" << operation - 0x50;
    else if (operation >= 0x70 && operation <= 0x8f)
        text << "breg" << operation - 0x70;
    else if (const char* vendor = DWARFNameOfCode(dwarf_vendor_operation_names, operation))
        text << vendor;
    else if (operation > 0xdf)
        ConstantNameHex(text << "user_0x", operation, 2);
    else
        ConstantNameHex(text << "0x", operation, 2);
    return text.str();
}

std::ostream& PrintName(std::ostream& out, const CDwf2OpVal& value) {
    return out << OperationText(value.get());
}

std::ostream& PrintName(std::ostream& out, const CDwf2AteVal& value) {
    return PrintConstantCodeName(out, "ATE_", dwarf_encoding_names, value.get(),
                                 ConstantUnnamedStyle::hex_prefixed);
}

std::ostream& PrintName(std::ostream& out, const CDwf2AccVal& value) {
    return PrintConstantCodeName(out, "ACCESS_", dwarf_access_names, value.get(),
                                 ConstantUnnamedStyle::hex_prefixed);
}

std::ostream& PrintName(std::ostream& out, const CDwf2VirVal& value) {
    return PrintConstantCodeName(out, "VIRT_", dwarf_virtuality_names, value.get(),
                                 ConstantUnnamedStyle::hex_prefixed);
}

std::ostream& PrintName(std::ostream& out, const CDwf2InlVal& value) {
    return PrintConstantCodeName(out, "INL_", dwarf_inline_names, value.get(),
                                 ConstantUnnamedStyle::hex_prefixed);
}

std::ostream& PrintName(std::ostream& out, const CDwf2OrdVal& value) {
    return PrintConstantCodeName(out, "ORD_", dwarf_ordering_names, value.get(),
                                 ConstantUnnamedStyle::decimal_query);
}

std::ostream& PrintName(std::ostream& out, const CDwf2MacVal& value) {
    return PrintConstantCodeName(out, "MACINFO_", dwarf_macinfo_names, value.get(),
                                 ConstantUnnamedStyle::decimal_query);
}

std::ostream& PrintName(std::ostream& out, const CDwf5MacVal& value) {
    return PrintConstantCodeName(out, "MACRO_", dwarf_macro_names, value.get(),
                                 ConstantUnnamedStyle::hex_query);
}

std::ostream& PrintName(std::ostream& out, const CDwf2RegVal& value,
                        DWARFGenericDefs::e_PRODUCER_values producer, int family) {
    const int v = value.get();
    if (producer == DWARFGenericDefs::e_PRODUCER_GNU) {
        switch (family) {
        case PROCFAMILY_KORVA:
            if (const char* name = KorvaDwarfRegisterName(static_cast<std::uint32_t>(v)))
                return out << "KORVA_" << name;
            return ConstantNameHex(out << "0x", v, 2);
        case PROCFAMILY_MIPS:
            return ConstantNameDecimal(out << "MIPS_R", v);
        case PROCFAMILY_ARM:
            if (v <= 15)
                return ConstantNameDecimal(out << "ARM_R", v);
            return ConstantNameHex(out << "ARM_", v, 2);
        default:
            return out;
        }
    }
    if (producer == DWARFGenericDefs::e_PRODUCER_GREENHILLS && family == PROCFAMILY_MIPS)
        return ConstantNameDecimal(out << "MIPS_R", v);
    return ConstantNameHex(out, v, 2);
}

std::ostream& PrintName(std::ostream& out, const CDwf2CfaVal& value) {
    return PrintConstantCodeName(out, "CFA_", dwarf_call_frame_names, value.get(),
                                 ConstantUnnamedStyle::hex_bare);
}

std::ostream& PrintName(std::ostream& out, const CDwf2LnsVal& value) {
    return PrintConstantCodeName(out, "LNS_", dwarf_standard_opcode_names, value.get(),
                                 ConstantUnnamedStyle::decimal_query);
}

std::ostream& PrintName(std::ostream& out, const CDwf2LneVal& value) {
    return PrintConstantCodeName(out, "LNE_", dwarf_extended_opcode_names, value.get(),
                                 ConstantUnnamedStyle::hex_prefixed);
}

std::ostream& PrintName(std::ostream& out, const CDwf5LleVal& value) {
    out << "LLE_";
    if (const char* name = DWARFNameInRange(dwarf_list_entry_names, 0, value.get()))
        return out << name;
    return ConstantNameHex(out, value.get(), 2);
}

std::ostream& PrintName(std::ostream& out, const CDwf5LctVal& value) {
    out << "LNCT_";
    if (value.get() >= 0x2000)
        out << "user_";
    return ConstantNameHex(out, value.get(), 4);
}

std::ostream& PrintName(std::ostream& out, const CDwf5UtVal& value) {
    out << "UT_";
    if (const char* name = DWARFNameInRange(dwarf_unit_type_names, 1, value.get()))
        return out << name;
    return ConstantNameHex(out, value.get(), 2);
}

DWARFNamePrinter TagName(CDwf2TagVal value) {
    return BoundConstantName(value);
}

DWARFNamePrinter AttributeName(CDwf2AtVal value, DWARFGenericDefs::e_PRODUCER_values producer,
                               PROCFAMILY family) {
    std::ostream& (*print)(std::ostream&, const CDwf2AtVal&, DWARFGenericDefs::e_PRODUCER_values,
                           PROCFAMILY) = &PrintName;
    return boost::bind(print, boost::placeholders::_1, value, producer, family);
}

DWARFNamePrinter FormName(CDwf2FrmVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter OperationName(CDwf2OpVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter EncodingName(CDwf2AteVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter AccessibilityName(CDwf2AccVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter VirtualityName(CDwf2VirVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter InlineName(CDwf2InlVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter OrderingName(CDwf2OrdVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter MacinfoName(CDwf2MacVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter MacroName(CDwf5MacVal value) {
    return BoundConstantName(value);
}

DWARFNamePrinter RegisterName(CDwf2RegVal value, DWARFGenericDefs::e_PRODUCER_values producer,
                              int family) {
    std::ostream& (*print)(std::ostream&, const CDwf2RegVal&, DWARFGenericDefs::e_PRODUCER_values,
                           int) = &PrintName;
    return boost::bind(print, boost::placeholders::_1, value, producer, family);
}

DWARFNamePrinter CallFrameName(CDwf2CfaVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter StandardOpcodeName(CDwf2LnsVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter ExtendedOpcodeName(CDwf2LneVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter ListEntryName(CDwf5LleVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter ContentTypeName(CDwf5LctVal value) {
    return BoundConstantName(value);
}
DWARFNamePrinter UnitTypeName(CDwf5UtVal value) {
    return BoundConstantName(value);
}

} // namespace symbols
