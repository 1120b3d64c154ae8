#include "symbols/dwarf/units/dwarf2_entry_kinds.h"

#include <array>
#include <iomanip>

#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

const char* const entry_kind_names[] = {
    "invalid",
    "padding",
    "array",
    "class",
    "enum_type",
    "formal_parm",
    "function",
    "variable",
    "label",
    "block",
    "member",
    "pointer_type",
    "reference_type",
    "compile_unit",
    "structure",
    "function_type",
    "typedef",
    "union",
    "unsp_parms",
    "inheritance",
    "inlined_function",
    "ptr_to_member",
    "subrange",
    "base_type",
    "catch_block_type",
    "const_type",
    "constant",
    "enum_memb",
    "friend",
    "template_type_parm",
    "template_value_parm",
    "thrown_type",
    "try_block",
    "volatile_type",
    "namespace",
    "unspecified_type",
    "overlay_branch",
    "gnu_function_template",
    "gnu_class_template",
    "call_site",
    "call_site_parm",
    "saturated_type",
    "circular_type",
    "rvalue_reftype",
    "restrict_type",
    "atomic_type",
    "skeleton_unit",
    "type_unit",
};

const char* const attribute_kind_names[] = {
    "invalid",
    "unsupported",
    "padding",
    "sibling",
    "location",
    "name",
    "fund_type",
    "mod_fund_type",
    "user_def_type",
    "mod_ud_type",
    "ordering",
    "subscript_data",
    "byte_size",
    "bit_offset",
    "bit_size",
    "enum_elt_list",
    "stmt_list",
    "low_pc",
    "high_pc",
    "language",
    "member",
    "comp_dir",
    "const_value",
    "containing_type",
    "default_value",
    "inline",
    "lower_bound",
    "producer",
    "prototyped",
    "return_addr",
    "specification",
    "start_scope",
    "stride_size",
    "upper_bound",
    "virtual",
    "abstract_origin",
    "accessibility",
    "artificial",
    "base_type",
    "count",
    "decl_column",
    "decl_file",
    "decl_line",
    "declaration",
    "encoding",
    "external",
    "frame_base",
    "friend",
    "macro_info",
    "type",
    "virtuality",
    "variable_parm",
    "vtable_elem_loc",
    "static_link",
    "entry_pc",
    "ranges",
    "call_file",
    "call_line",
    "type_signature",
    "enum_class",
    "mangled_name",
    "str_offsets",
    "address_base",
    "rnglists_base",
    "loclists_base",
    "dwo_name",
    "overlay_id",
    "gnu_call_site_value",
    "gnu_call_site_data_value",
    "gnu_call_site_target",
    "gnu_call_site_target_clobbered",
    "gnu_tail_call",
    "gnu_all_tail_call_sites",
    "gnu_all_call_sites",
    "gnu_all_source_call_sites",
    "scale",
    "address_space",
};

const char* const form_class_names[] = {
    "none",   "address",  "reference",  "block",  "data",    "flag",
    "string", "indirect", "reference8", "data16", "invalid",
};

constexpr DWARFGenericDefs::e_PRODUCER_values kinds_gnu = DWARFGenericDefs::e_PRODUCER_GNU;

// The forms an attribute accepts, by the letters of the attribute table.
enum KindsCheck : std::uint8_t {
    kc_never,
    kc_A,
    kc_B,
    kc_C,
    kc_S,
    kc_R,
    kc_F,
    kc_A1,
    kc_C1,
    kc_V,
    kc_N,
    kc_BR,
    kc_BCR,
    kc_BC,
    kc_T,
    kc_any,
};

struct KindsAttributeRow {
    DIEAttribute kind = at_unsupported;
    KindsCheck check = kc_never;
};

constexpr std::uint32_t kinds_table_last = 0x8C;

std::array<KindsAttributeRow, kinds_table_last + 1> MakeKindsAttributeTable() {
    std::array<KindsAttributeRow, kinds_table_last + 1> t{};
    const auto set = [&t](std::uint32_t code, DIEAttribute kind, KindsCheck check) {
        t[code] = KindsAttributeRow{kind, check};
    };
    set(0x01, at_sibling, kc_R);
    set(0x02, at_location, kc_BC);
    set(0x03, at_name, kc_S);
    set(0x09, at_ordering, kc_C);
    set(0x0B, at_byte_size, kc_C1);
    set(0x0C, at_bit_offset, kc_C1);
    set(0x0D, at_bit_size, kc_C1);
    set(0x10, at_stmt_list, kc_C);
    set(0x11, at_low_pc, kc_A);
    set(0x12, at_high_pc, kc_A1);
    set(0x13, at_language, kc_C);
    set(0x1B, at_comp_dir, kc_S);
    set(0x1C, at_const_value, kc_V);
    set(0x1D, at_containing_type, kc_R);
    set(0x1E, at_default_value, kc_R);
    set(0x20, at_inline, kc_C);
    set(0x22, at_lower_bound, kc_N);
    set(0x25, at_producer, kc_S);
    set(0x27, at_prototyped, kc_F);
    set(0x2A, at_return_addr, kc_BC);
    set(0x2C, at_start_scope, kc_C);
    set(0x2E, at_stride_size, kc_C);
    set(0x2F, at_upper_bound, kc_N);
    set(0x31, at_abstract_origin, kc_R);
    set(0x32, at_accessibility, kc_C);
    set(0x33, at_address_space, kc_C);
    set(0x34, at_artificial, kc_F);
    set(0x35, at_base_type, kc_R);
    set(0x37, at_count, kc_N);
    set(0x38, at_location, kc_BCR);
    set(0x39, at_decl_column, kc_C);
    set(0x3A, at_decl_file, kc_C);
    set(0x3B, at_decl_line, kc_C);
    set(0x3C, at_declaration, kc_F);
    set(0x3E, at_encoding, kc_C);
    set(0x3F, at_external, kc_F);
    set(0x40, at_frame_base, kc_BC);
    set(0x41, at_friend, kc_R);
    set(0x43, at_macro_info, kc_C);
    set(0x46, at_address_space, kc_BC);
    set(0x47, at_specification, kc_R);
    set(0x48, at_static_link, kc_BC);
    set(0x49, at_type, kc_R);
    set(0x4A, at_location, kc_BC);
    set(0x4B, at_variable_parm, kc_F);
    set(0x4C, at_virtuality, kc_C);
    set(0x4D, at_vtable_elem_loc, kc_BR);
    set(0x50, at_location, kc_B);
    set(0x52, at_entry_pc, kc_A1);
    set(0x55, at_ranges, kc_C);
    set(0x58, at_call_file, kc_C);
    set(0x59, at_call_line, kc_C);
    set(0x69, at_type_signature, kc_R);
    set(0x6B, at_bit_offset, kc_C);
    set(0x6D, at_enum_class, kc_F);
    set(0x6E, at_mangled_name, kc_S);
    set(0x72, at_str_offsets, kc_C);
    set(0x73, at_address_base, kc_C);
    set(0x74, at_rnglists_base, kc_C);
    set(0x76, at_dwo_name, kc_S);
    set(0x79, at_macro_info, kc_C);
    set(0x8C, at_loclists_base, kc_C);
    const auto unsupported = [&set](std::initializer_list<std::uint32_t> codes, KindsCheck check) {
        for (std::uint32_t code : codes)
            set(code, at_unsupported, check);
    };
    unsupported({0x15, 0x18, 0x1A, 0x45, 0x54, 0x5D, 0x64, 0x7F, 0x80}, kc_R);
    unsupported({0x16, 0x17, 0x36, 0x42, 0x57, 0x5B, 0x5C, 0x5E, 0x5F, 0x65, 0x75, 0x88, 0x8B},
                kc_C);
    unsupported({0x19, 0x6F, 0x70, 0x71, 0x7E, 0x83, 0x84, 0x85, 0x86}, kc_BC);
    unsupported({0x3D, 0x44}, kc_B);
    unsupported({0x4E, 0x4F, 0x51}, kc_BCR);
    unsupported({0x21, 0x53, 0x61, 0x62, 0x63, 0x66, 0x67, 0x68, 0x6A, 0x6C, 0x77, 0x78, 0x7A, 0x7B,
                 0x7C, 0x82, 0x87, 0x89, 0x8A},
                kc_F);
    unsupported({0x5A, 0x60}, kc_S);
    unsupported({0x7D, 0x81}, kc_A);
    unsupported({0x56}, kc_T);
    return t;
}

const std::array<KindsAttributeRow, kinds_table_last + 1>& KindsAttributeTable() {
    static const std::array<KindsAttributeRow, kinds_table_last + 1> table =
        MakeKindsAttributeTable();
    return table;
}

// The kind and check of any attribute code.
KindsAttributeRow KindsAttributeOf(std::uint64_t code, DWARFGenericDefs::e_PRODUCER_values producer,
                                   int family) {
    if (code <= kinds_table_last)
        return KindsAttributeTable()[code];
    if (code <= 0x1FFF)
        return {at_unsupported,
                producer == DWARFGenericDefs::e_PRODUCER_GREENHILLS ? kc_any : kc_never};
    switch (producer) {
    case DWARFGenericDefs::e_PRODUCER_GNU:
        if (code == 0x2000)
            return {at_scale, kc_C};
        if (code == 0x2001)
            return {family == PROCFAMILY_KORVA ? at_overlay_id : at_unsupported, kc_C};
        if (code == 0x2007)
            return {at_mangled_name, kc_S};
        if (code >= 0x2111 && code <= 0x2118)
            return {static_cast<DIEAttribute>(code - 0x20CE), kc_any};
        if (code == 0x2119)
            return {at_macro_info, kc_any};
        return {at_unsupported, kc_any};
    case DWARFGenericDefs::e_PRODUCER_GREENHILLS:
        if (code == 0x2007)
            return {at_mangled_name, kc_S};
        return {at_unsupported, kc_any};
    default:
        return {at_unsupported, code == 0x2000 || code == 0x2001 ? kc_C : kc_any};
    }
}

bool KindsIsA(std::uint64_t form, bool gnu, int version) {
    using namespace DWARF2Defs;
    return form == DW_FORM_addr || (DWARF2Kinds::IsAddressIndexForm(form) && gnu && version == 5);
}

bool KindsIsB(std::uint64_t form, bool gnu, int version) {
    using namespace DWARF2Defs;
    return form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block ||
           form == DW_FORM_block1 ||
           (form == DW_FORM_exprloc && gnu && version >= 2 && version <= 5);
}

bool KindsIsC(std::uint64_t form, bool gnu, int version) {
    using namespace DWARF2Defs;
    switch (form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_sec_offset:
        return true;
    case DW_FORM_implicit_const:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
        return gnu && version == 5;
    default:
        return false;
    }
}

bool KindsIsS(std::uint64_t form, bool gnu, int version) {
    using namespace DWARF2Defs;
    switch (form) {
    case DW_FORM_string:
    case DW_FORM_strp:
        return true;
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4:
    case DW_FORM_strp_sup:
    case DW_FORM_line_strp:
        return gnu && version == 5;
    default:
        return false;
    }
}

bool KindsIsR(std::uint64_t form, bool gnu, int version, std::uint64_t attribute) {
    using namespace DWARF2Defs;
    switch (form) {
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
        return true;
    case DW_FORM_ref_sup4:
        return gnu ? version >= 2 && version <= 5 : version == 5;
    case DW_FORM_ref_sig8:
        return gnu ? version >= 2 && version <= 5 : version == 4 || version == 5;
    case DW_FORM_flag:
    case DW_FORM_flag_present:
        return gnu && attribute == 0x1E;
    default:
        return false;
    }
}

bool KindsIsF(std::uint64_t form) {
    using namespace DWARF2Defs;
    return form == DW_FORM_flag || form == DW_FORM_flag_present;
}

} // namespace

std::ostream& PrintTagKind(std::ostream& out, DIEKind kind) {
    constexpr std::uint32_t count = sizeof entry_kind_names / sizeof entry_kind_names[0];
    if (kind < count)
        out << entry_kind_names[kind] << "_tag";
    else if (kind > count)
        out << "_tag";
    return out;
}

std::ostream& PrintAttributeKind(std::ostream& out, DIEAttribute kind) {
    constexpr std::uint32_t count = sizeof attribute_kind_names / sizeof attribute_kind_names[0];
    if (kind < count)
        return out << attribute_kind_names[kind] << "_attr";
    return out << "unsupported(0x" << std::hex << std::right << std::setfill('0') << std::setw(2)
               << std::uint32_t(kind) << ")"
               << "_attr";
}

std::ostream& PrintFormClass(std::ostream& out, FormClass form_class) {
    constexpr std::uint32_t count = sizeof form_class_names / sizeof form_class_names[0];
    if (form_class < count)
        out << form_class_names[form_class];
    return out << "_frm";
}

namespace DWARF2Kinds {

DIEKind TagKind(std::uint64_t tag64, Producer producer, int family, std::uint32_t entry_offset) {
    const std::uint32_t tag = static_cast<std::uint32_t>(tag64);
    // The unit roots of DWARF 5 whatever the producer: a type unit or a skeleton comes first in
    // the programs of g++ (-fdebug-types-section) and of split units, before any producer text
    // has been read, and names no producer itself.
    if (tag == 0x41)
        return dk_type_unit;
    if (tag == 0x4A)
        return dk_skeleton_unit;
    if (tag <= 0x407F) {
        const std::uint32_t last = producer == DWARFGenericDefs::e_PRODUCER_GNU   ? 0x4B
                                   : producer == DWARFGenericDefs::e_PRODUCER_ARM ? 0x40
                                                                                  : 0x35;
        if (tag > last)
            return dk_invalid;
        switch (tag) {
        case 0x00:
            return dk_padding;
        case 0x01:
            return dk_array;
        case 0x02:
            return dk_class;
        case 0x04:
            return dk_enum_type;
        case 0x05:
            return dk_formal_parm;
        case 0x0A:
            return dk_label;
        case 0x0B:
            return dk_block;
        case 0x0D:
            return dk_member;
        case 0x0F:
            return dk_pointer_type;
        case 0x10:
            return dk_reference_type;
        case 0x11:
            return dk_compile_unit;
        case 0x13:
            return dk_structure;
        case 0x15:
            return dk_function_type;
        case 0x16:
            return dk_typedef;
        case 0x17:
            return dk_union;
        case 0x18:
            return dk_unsp_parms;
        case 0x1C:
            return dk_inheritance;
        case 0x1D:
            return dk_inlined_function;
        case 0x1F:
            return dk_ptr_to_member;
        case 0x21:
            return dk_subrange;
        case 0x24:
            return dk_base_type;
        case 0x25:
            return dk_catch_block_type;
        case 0x26:
            return dk_const_type;
        case 0x27:
            return dk_constant;
        case 0x28:
            return dk_enum_memb;
        case 0x2E:
            return dk_function;
        case 0x2F:
            return dk_template_type_parm;
        case 0x30:
            return dk_template_value_parm;
        case 0x31:
            return dk_thrown_type;
        case 0x32:
            return dk_try_block;
        case 0x34:
            return dk_variable;
        case 0x35:
            return dk_volatile_type;
        case 0x37:
            return dk_restrict_type;
        case 0x39:
            return dk_namespace;
        case 0x3B:
            return dk_unspecified_type;
        case 0x41:
            return dk_type_unit;
        case 0x42:
            return dk_rvalue_reftype;
        case 0x47:
            return dk_atomic_type;
        case 0x48:
            return dk_padding;
        case 0x49:
            return dk_padding;
        case 0x4A:
            return dk_skeleton_unit;
        default:
            return dk_invalid;
        }
    }
    switch (producer) {
    case DWARFGenericDefs::e_PRODUCER_GNU:
        switch (tag) {
        case 0x4081:
            return family == PROCFAMILY_KORVA ? dk_overlay_branch : dk_invalid;
        case 0x4107:
        case 0x4108:
            return dk_padding;
        case 0x4109:
            return dk_call_site;
        case 0x410A:
            return dk_call_site_parm;
        case 0x5000:
            return dk_saturated_type;
        case 0x5001:
            return dk_circular_type;
        default:
            return dk_invalid;
        }
    case DWARFGenericDefs::e_PRODUCER_GREENHILLS:
        return tag == 0x8004 ? dk_namespace : dk_invalid;
    case DWARFGenericDefs::e_PRODUCER_UNKNOWN:
        return tag == 0x4081 && family == PROCFAMILY_KORVA && entry_offset == 11 ? dk_overlay_branch
                                                                                 : dk_invalid;
    default:
        return dk_invalid;
    }
}

bool IsStringIndexForm(std::uint64_t form) {
    using namespace DWARF2Defs;
    return form == DW_FORM_strx || (form >= DW_FORM_strx1 && form <= DW_FORM_strx4);
}

bool IsAddressIndexForm(std::uint64_t form) {
    using namespace DWARF2Defs;
    return form == DW_FORM_addrx || (form >= DW_FORM_addrx1 && form <= DW_FORM_addrx4);
}

unsigned FixedIndexSize(std::uint64_t form) {
    using namespace DWARF2Defs;
    if (form >= DW_FORM_strx1 && form <= DW_FORM_strx4)
        return unsigned(form - DW_FORM_strx1 + 1);
    if (form >= DW_FORM_addrx1 && form <= DW_FORM_addrx4)
        return unsigned(form - DW_FORM_addrx1 + 1);
    return 0;
}

FormClass FormClassOf(std::uint64_t form, Producer producer) {
    using namespace DWARF2Defs;
    switch (form) {
    case DW_FORM_addr:
    case DW_FORM_addrx:
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4:
        return fc_address;
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
    case DW_FORM_ref_sup4:
    case DW_FORM_ref_sig8:
        return fc_reference;
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
    case DW_FORM_block1:
    case DW_FORM_exprloc:
        return fc_block;
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_data1:
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_sec_offset:
    case DW_FORM_implicit_const:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
        return fc_data;
    case DW_FORM_flag:
    case DW_FORM_flag_present:
        return fc_flag;
    case DW_FORM_string:
    case DW_FORM_strp:
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4:
    case DW_FORM_strp_sup:
    case DW_FORM_line_strp:
        return fc_string;
    case DW_FORM_indirect:
        return fc_indirect;
    case DW_FORM_data16:
        return fc_data16;
    default:
        // The GNU extension forms of split units.
        if (producer == kinds_gnu && form >= 0x1F00 && form <= 0x1F02)
            return fc_reference;
        return fc_none;
    }
}

DIEAttribute AttributeKind(std::uint64_t attribute, Producer producer, int family) {
    return KindsAttributeOf(attribute, producer, family).kind;
}

bool AcceptsForm(std::uint64_t attribute, std::uint64_t form, Producer producer, int version) {
    const bool gnu = producer == kinds_gnu;
    const bool a = KindsIsA(form, gnu, version);
    const bool b = KindsIsB(form, gnu, version);
    const bool c = KindsIsC(form, gnu, version);
    const bool s = KindsIsS(form, gnu, version);
    const bool r = KindsIsR(form, gnu, version, attribute);
    const bool f = KindsIsF(form);
    switch (KindsAttributeOf(attribute, producer, PROCFAMILY_NONE).check) {
    case kc_never:
        return false;
    case kc_A:
        return a;
    case kc_B:
        return b;
    case kc_C:
        return c;
    case kc_S:
        return s;
    case kc_R:
        return r;
    case kc_F:
        return f;
    case kc_A1:
        return a || (gnu && c);
    case kc_C1:
        return c || (gnu && (b || r));
    case kc_V:
        return s || c || b || (gnu && a);
    case kc_N:
        return c || r || (gnu && b);
    case kc_BR:
        return b || r;
    case kc_BCR:
        return b || c || r;
    case kc_BC:
        return b || c;
    case kc_T:
        return a || f || r || s;
    case kc_any:
        return true;
    }
    return false;
}

} // namespace DWARF2Kinds
} // namespace symbols
