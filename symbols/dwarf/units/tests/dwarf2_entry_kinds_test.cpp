// The entry kinds, attribute kinds and form classes of DWARF 2 to 5: their printed names, the
// tables by DW_TAG, DW_AT and DW_FORM name (codes from pyelftools), acceptance of forms by
// producer and version, and every (attribute, form) that gcc and clang write in the fixture
// programs.

#include "symbols/dwarf/units/dwarf2_entry_kinds.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/units/tests/unit_oracle.h"

namespace {

using namespace symbols;
using namespace symbols::DWARF2Kinds;

// Short names for the producers, used by the tables below. The expectations depend on which
// producer is passed, so a row's meaning changes if one of these is bound to another value.
constexpr Producer kGreenHills = DWARFGenericDefs::e_PRODUCER_GREENHILLS;
constexpr Producer kGnu = DWARFGenericDefs::e_PRODUCER_GNU;
constexpr Producer kParvane = DWARFGenericDefs::e_PRODUCER_PARVANE;
constexpr Producer kArm = DWARFGenericDefs::e_PRODUCER_ARM;
constexpr Producer kUnknown = DWARFGenericDefs::e_PRODUCER_UNKNOWN;
// The tag, form and attribute tables are run against each entry of this list. A producer left out
// of it would drop out of those checks without any test failing.
const Producer kProducers[] = {kGreenHills, kGnu, kParvane, kArm, kUnknown};

using dwarf_testing::PyelftoolsConstants;
using Constants = dwarf_testing::DwarfConstants;

// Looks a DWARF name up in one of the pyelftools tables. An unknown name fails the test through
// EXPECT_NE, but the run goes on with 0xFFFFFFFF, so the remaining rows are still checked.
// Returning 0 instead would be ambiguous, because tag 0 is a real case: it is padding.
std::uint64_t Code(const std::map<std::string, std::uint64_t>& table, const std::string& name) {
    const auto found = table.find(name);
    EXPECT_NE(found, table.end()) << name;
    return found == table.end() ? 0xFFFFFFFFu : found->second;
}

// Kind is deduced from the printer and from the value together, so both must name the same
// enumeration. That is why the tests write DIEKind(48) and not plain 48, whose int type would make
// the deduction fail.
template <class Kind>
std::string Printed(std::ostream& (*print)(std::ostream&, Kind), Kind kind) {
    // A new stream for each call keeps number formatting set by one printer from reaching the next
    // result.
    std::ostringstream out;
    print(out, kind);
    return out.str();
}

// Checks the three printers on named values and on values without a name. The unnamed ones differ
// by printer: an attribute shows its number, a form class shows only its suffix, and a tag kind
// shows either its suffix or nothing.
TEST(DWARF2EntryKinds, KindsPrintTheirNames) {
    EXPECT_EQ(Printed(PrintTagKind, dk_invalid), "invalid_tag");
    EXPECT_EQ(Printed(PrintTagKind, dk_catch_block_type), "catch_block_type_tag");
    EXPECT_EQ(Printed(PrintTagKind, dk_type_unit), "type_unit_tag");
    // Two adjacent values mark an edge: 48 prints nothing at all, not even the suffix, while 49
    // prints the suffix with an empty name before it.
    EXPECT_EQ(Printed(PrintTagKind, DIEKind(48)), "");
    EXPECT_EQ(Printed(PrintTagKind, DIEKind(49)), "_tag");
    EXPECT_EQ(Printed(PrintAttributeKind, at_gnu_call_site_target_clobbered),
              "gnu_call_site_target_clobbered_attr");
    EXPECT_EQ(Printed(PrintAttributeKind, at_address_space), "address_space_attr");
    // An attribute without a name is printed in hexadecimal with a 0x prefix: 80 is 5 * 16 + 0,
    // hence 0x50.
    EXPECT_EQ(Printed(PrintAttributeKind, DIEAttribute(80)), "unsupported(0x50)_attr");
    EXPECT_EQ(Printed(PrintAttributeKind, DIEAttribute(0x1234)), "unsupported(0x1234)_attr");
    std::ostringstream hex_after;
    // The printer returns the stream it was given and leaves it in hexadecimal, so the 255 written
    // next comes out as ff. Callers that print decimal numbers afterwards have to set the base
    // themselves.
    PrintAttributeKind(hex_after, DIEAttribute(77)) << 255;
    EXPECT_EQ(hex_after.str(), "unsupported(0x4d)_attrff");
    EXPECT_EQ(Printed(PrintFormClass, fc_data16), "data16_frm");
    EXPECT_EQ(Printed(PrintFormClass, fc_invalid), "invalid_frm");
    // Unlike an attribute, a form class without a name does not show its number, so the printed
    // text cannot tell two such values apart.
    EXPECT_EQ(Printed(PrintFormClass, FormClass(12)), "_frm");
}

// Tags are looked up by name and classified for each producer. A tag that a producer is not
// expected to use gives dk_invalid, so the same number can be a known kind for one producer and
// unknown for another.
TEST(DWARF2EntryKinds, TagsByNameGiveTheirKindsPerProducer) {
    struct Row {
        const char* name;
        DIEKind gnu;    // producer kind 1
        DIEKind arm;    // producer kind 3
        DIEKind others; // producer kinds 0, 2 and 4
    };
    // Most rows agree in all columns. The restrict, namespace and unspecified types are known for
    // gnu and arm only, and rvalue references and atomic types for gnu alone. For gnu the standard
    // DW_TAG_call_site is padding while DW_TAG_GNU_call_site is dk_call_site, so the two spellings
    // must not be merged into one row.
    const Row rows[] = {
        {"DW_TAG_array_type", dk_array, dk_array, dk_array},
        {"DW_TAG_class_type", dk_class, dk_class, dk_class},
        {"DW_TAG_entry_point", dk_invalid, dk_invalid, dk_invalid},
        {"DW_TAG_enumeration_type", dk_enum_type, dk_enum_type, dk_enum_type},
        {"DW_TAG_formal_parameter", dk_formal_parm, dk_formal_parm, dk_formal_parm},
        {"DW_TAG_label", dk_label, dk_label, dk_label},
        {"DW_TAG_lexical_block", dk_block, dk_block, dk_block},
        {"DW_TAG_member", dk_member, dk_member, dk_member},
        {"DW_TAG_pointer_type", dk_pointer_type, dk_pointer_type, dk_pointer_type},
        {"DW_TAG_reference_type", dk_reference_type, dk_reference_type, dk_reference_type},
        {"DW_TAG_compile_unit", dk_compile_unit, dk_compile_unit, dk_compile_unit},
        {"DW_TAG_structure_type", dk_structure, dk_structure, dk_structure},
        {"DW_TAG_subroutine_type", dk_function_type, dk_function_type, dk_function_type},
        {"DW_TAG_typedef", dk_typedef, dk_typedef, dk_typedef},
        {"DW_TAG_union_type", dk_union, dk_union, dk_union},
        {"DW_TAG_unspecified_parameters", dk_unsp_parms, dk_unsp_parms, dk_unsp_parms},
        {"DW_TAG_inheritance", dk_inheritance, dk_inheritance, dk_inheritance},
        {"DW_TAG_inlined_subroutine", dk_inlined_function, dk_inlined_function,
         dk_inlined_function},
        {"DW_TAG_ptr_to_member_type", dk_ptr_to_member, dk_ptr_to_member, dk_ptr_to_member},
        {"DW_TAG_subrange_type", dk_subrange, dk_subrange, dk_subrange},
        {"DW_TAG_base_type", dk_base_type, dk_base_type, dk_base_type},
        {"DW_TAG_catch_block", dk_catch_block_type, dk_catch_block_type, dk_catch_block_type},
        {"DW_TAG_const_type", dk_const_type, dk_const_type, dk_const_type},
        {"DW_TAG_constant", dk_constant, dk_constant, dk_constant},
        {"DW_TAG_enumerator", dk_enum_memb, dk_enum_memb, dk_enum_memb},
        {"DW_TAG_friend", dk_invalid, dk_invalid, dk_invalid},
        {"DW_TAG_subprogram", dk_function, dk_function, dk_function},
        {"DW_TAG_template_type_param", dk_template_type_parm, dk_template_type_parm,
         dk_template_type_parm},
        {"DW_TAG_template_value_param", dk_template_value_parm, dk_template_value_parm,
         dk_template_value_parm},
        {"DW_TAG_thrown_type", dk_thrown_type, dk_thrown_type, dk_thrown_type},
        {"DW_TAG_try_block", dk_try_block, dk_try_block, dk_try_block},
        {"DW_TAG_variable", dk_variable, dk_variable, dk_variable},
        {"DW_TAG_volatile_type", dk_volatile_type, dk_volatile_type, dk_volatile_type},
        {"DW_TAG_restrict_type", dk_restrict_type, dk_restrict_type, dk_invalid},
        {"DW_TAG_namespace", dk_namespace, dk_namespace, dk_invalid},
        {"DW_TAG_unspecified_type", dk_unspecified_type, dk_unspecified_type, dk_invalid},
        // The unit roots of DWARF 5 are known before any producer.
        {"DW_TAG_type_unit", dk_type_unit, dk_type_unit, dk_type_unit},
        {"DW_TAG_rvalue_reference_type", dk_rvalue_reftype, dk_invalid, dk_invalid},
        {"DW_TAG_atomic_type", dk_atomic_type, dk_invalid, dk_invalid},
        {"DW_TAG_call_site", dk_padding, dk_invalid, dk_invalid},
        {"DW_TAG_call_site_parameter", dk_padding, dk_invalid, dk_invalid},
        {"DW_TAG_skeleton_unit", dk_skeleton_unit, dk_skeleton_unit, dk_skeleton_unit},
        {"DW_TAG_immutable_type", dk_invalid, dk_invalid, dk_invalid},
        {"DW_TAG_GNU_template_parameter_pack", dk_padding, dk_invalid, dk_invalid},
        {"DW_TAG_GNU_formal_parameter_pack", dk_padding, dk_invalid, dk_invalid},
        {"DW_TAG_GNU_call_site", dk_call_site, dk_invalid, dk_invalid},
        {"DW_TAG_GNU_call_site_parameter", dk_call_site_parm, dk_invalid, dk_invalid},
        {"DW_TAG_GNU_template_template_param", dk_invalid, dk_invalid, dk_invalid},
    };
    // The codes come from pyelftools and not from the header under test, so a wrong number there
    // shows up as a mismatch here.
    const Constants& c = PyelftoolsConstants();
    for (const Row& row : rows) {
        const std::uint64_t tag = Code(c.tags, row.name);
        for (const Producer p : kProducers) {
            // Green Hills, Parvane and the unknown producer share the last column. For
            // DW_TAG_atomic_type, for example, kGnu expects dk_atomic_type and the other four
            // expect dk_invalid.
            const DIEKind expected = p == kGnu ? row.gnu : p == kArm ? row.arm : row.others;
            // The last argument is the entry's offset. 0x40 keeps these rows away from offset 11,
            // where the vendor rows below show that an unknown producer can be treated
            // differently.
            EXPECT_EQ(TagKind(tag, p, PROCFAMILY_MIPS, 0x40), expected) << row.name << " " << p;
        }
    }
    // Tag 0 is padding for every producer; the low 32 bits of a tag count.
    for (const Producer p : kProducers)
        EXPECT_EQ(TagKind(0, p, PROCFAMILY_MIPS, 11), dk_padding);
    // With bit 32 dropped, 0x100000034 leaves 0x34, which is DW_TAG_variable.
    EXPECT_EQ(TagKind(0x100000034ull, kGnu, PROCFAMILY_MIPS, 11), dk_variable);

    // The vendor tags.
    struct Vendor {
        // Written as a number, since these rows also cover codes that are not looked up by name.
        std::uint64_t tag;
        Producer producer;
        // Decides tag 0x4081, which is an overlay branch for the Korva family only.
        int family;
        // Matters in these rows only for tag 0x4081 from an unknown producer. Offset 11 is where
        // the first entry follows a 32-bit DWARF 2 to 4 compile unit header: 4 bytes of length, 2
        // of version, 4 of abbreviation offset and 1 of address size.
        std::uint32_t offset;
        DIEKind kind;
    };
    // Neighbouring rows mostly change one input, which shows what the answer depends on. With
    // kUnknown and Korva, moving the offset from 11 to 12 turns dk_overlay_branch into dk_invalid.
    // With kGnu the offset 40 is accepted, so the offset rule does not apply to it. The last two
    // rows are codes that gnu does not know, 0x4C being the one after DW_TAG_immutable_type.
    const Vendor vendors[] = {
        {0x4081, kGnu, PROCFAMILY_KORVA, 40, dk_overlay_branch},
        {0x4081, kGnu, PROCFAMILY_MIPS, 40, dk_invalid},
        {0x4081, kUnknown, PROCFAMILY_KORVA, 11, dk_overlay_branch},
        {0x4081, kUnknown, PROCFAMILY_KORVA, 12, dk_invalid},
        {0x4081, kUnknown, PROCFAMILY_MIPS, 11, dk_invalid},
        {0x4081, kGreenHills, PROCFAMILY_KORVA, 11, dk_invalid},
        {0x5000, kGnu, PROCFAMILY_MIPS, 40, dk_saturated_type},
        {0x5001, kGnu, PROCFAMILY_MIPS, 40, dk_circular_type},
        {0x5001, kArm, PROCFAMILY_MIPS, 40, dk_invalid},
        {0x8004, kGreenHills, PROCFAMILY_MIPS, 40, dk_namespace},
        {0x8004, kGnu, PROCFAMILY_MIPS, 40, dk_invalid},
        {0x407F, kGnu, PROCFAMILY_MIPS, 40, dk_invalid},
        {0x4C, kGnu, PROCFAMILY_MIPS, 40, dk_invalid},
    };
    for (const Vendor& v : vendors)
        EXPECT_EQ(TagKind(v.tag, v.producer, v.family, v.offset), v.kind) << std::hex << v.tag;
}

// The class groups forms by what they hold and not by their size: one-byte and eight-byte
// references are both fc_reference, and a string index is fc_string just like inline text. Code
// that has to read the value still needs the form itself.
TEST(DWARF2EntryKinds, FormsByNameGiveTheirClasses) {
    struct Row {
        const char* name;
        FormClass form_class;
    };
    // A form that is not recognised gives fc_none, as DW_FORM_ref_sup8 does here although
    // DW_FORM_ref_sup4 is a reference. DW_FORM_data16 has a class of its own and is not fc_data.
    const Row rows[] = {
        {"DW_FORM_addr", fc_address},
        {"DW_FORM_addrx", fc_address},
        {"DW_FORM_ref_addr", fc_reference},
        {"DW_FORM_ref1", fc_reference},
        {"DW_FORM_ref2", fc_reference},
        {"DW_FORM_ref4", fc_reference},
        {"DW_FORM_ref_udata", fc_reference},
        {"DW_FORM_ref_sup4", fc_reference},
        {"DW_FORM_ref_sig8", fc_reference},
        {"DW_FORM_block2", fc_block},
        {"DW_FORM_block4", fc_block},
        {"DW_FORM_block", fc_block},
        {"DW_FORM_block1", fc_block},
        {"DW_FORM_exprloc", fc_block},
        {"DW_FORM_data1", fc_data},
        {"DW_FORM_data2", fc_data},
        {"DW_FORM_data4", fc_data},
        {"DW_FORM_data8", fc_data},
        {"DW_FORM_sdata", fc_data},
        {"DW_FORM_udata", fc_data},
        {"DW_FORM_sec_offset", fc_data},
        {"DW_FORM_implicit_const", fc_data},
        {"DW_FORM_loclistx", fc_data},
        {"DW_FORM_rnglistx", fc_data},
        {"DW_FORM_flag", fc_flag},
        {"DW_FORM_flag_present", fc_flag},
        {"DW_FORM_string", fc_string},
        {"DW_FORM_strp", fc_string},
        {"DW_FORM_strx", fc_string},
        {"DW_FORM_strp_sup", fc_string},
        {"DW_FORM_line_strp", fc_string},
        {"DW_FORM_indirect", fc_indirect},
        {"DW_FORM_data16", fc_data16},
        {"DW_FORM_null", fc_none},
        {"DW_FORM_ref", fc_none},
        {"DW_FORM_ref8", fc_reference},
        {"DW_FORM_ref_sup8", fc_none},
        // The DWARF 5 index forms of fixed size, which clang writes.
        {"DW_FORM_strx1", fc_string},
        {"DW_FORM_strx2", fc_string},
        {"DW_FORM_strx3", fc_string},
        {"DW_FORM_strx4", fc_string},
        {"DW_FORM_addrx1", fc_address},
        {"DW_FORM_addrx2", fc_address},
        {"DW_FORM_addrx3", fc_address},
        {"DW_FORM_addrx4", fc_address},
        {"DW_FORM_GNU_ref_alt", fc_none},
    };
    const Constants& c = PyelftoolsConstants();
    // No row has a producer column, because each form here must have the same class for all the
    // listed producers.
    for (const Row& row : rows)
        for (const Producer p : kProducers)
            EXPECT_EQ(FormClassOf(Code(c.forms, row.name), p), row.form_class) << row.name;
    // Here the producer does matter: these three codes are references for gnu and unknown for arm,
    // so they cannot be rows of the table above.
    for (const std::uint64_t gnu_form : {0x1F00u, 0x1F01u, 0x1F02u}) {
        EXPECT_EQ(FormClassOf(gnu_form, kGnu), fc_reference);
        EXPECT_EQ(FormClassOf(gnu_form, kArm), fc_none);
    }
    // The range takes in the DWARF 5 forms, whose highest code is 0x2C. Since fc_reference8 does
    // not come back for any of them, DW_FORM_ref8 and DW_FORM_ref_sig8 cannot be told from other
    // references by class.
    for (std::uint64_t form = 0; form < 0x40; ++form)
        EXPECT_NE(FormClassOf(form, kGnu), fc_reference8);
}

// Several attributes may share one kind, so the kind does not lead back to the attribute that was
// read. Attributes without a kind of their own must give at_unsupported, which differs from
// at_invalid.
TEST(DWARF2EntryKinds, AttributesByNameGiveTheirKinds) {
    struct Row {
        const char* name;
        DIEAttribute kind;
    };
    // Shared kinds to keep in mind: at_location stands for four attributes here, at_address_space
    // for DW_AT_address_class and DW_AT_segment, at_macro_info for DW_AT_macro_info and
    // DW_AT_macros, and at_bit_offset for both DW_AT_bit_offset and DW_AT_data_bit_offset.
    const Row rows[] = {
        {"DW_AT_sibling", at_sibling},
        {"DW_AT_location", at_location},
        {"DW_AT_name", at_name},
        {"DW_AT_ordering", at_ordering},
        {"DW_AT_byte_size", at_byte_size},
        {"DW_AT_bit_offset", at_bit_offset},
        {"DW_AT_bit_size", at_bit_size},
        {"DW_AT_stmt_list", at_stmt_list},
        {"DW_AT_low_pc", at_low_pc},
        {"DW_AT_high_pc", at_high_pc},
        {"DW_AT_language", at_language},
        {"DW_AT_comp_dir", at_comp_dir},
        {"DW_AT_const_value", at_const_value},
        {"DW_AT_containing_type", at_containing_type},
        {"DW_AT_default_value", at_default_value},
        {"DW_AT_inline", at_inline},
        {"DW_AT_lower_bound", at_lower_bound},
        {"DW_AT_producer", at_producer},
        {"DW_AT_prototyped", at_prototyped},
        {"DW_AT_return_addr", at_return_addr},
        {"DW_AT_start_scope", at_start_scope},
        {"DW_AT_bit_stride", at_stride_size},
        {"DW_AT_upper_bound", at_upper_bound},
        {"DW_AT_abstract_origin", at_abstract_origin},
        {"DW_AT_accessibility", at_accessibility},
        {"DW_AT_address_class", at_address_space},
        {"DW_AT_artificial", at_artificial},
        {"DW_AT_base_types", at_base_type},
        {"DW_AT_count", at_count},
        {"DW_AT_data_member_location", at_location},
        {"DW_AT_decl_column", at_decl_column},
        {"DW_AT_decl_file", at_decl_file},
        {"DW_AT_decl_line", at_decl_line},
        {"DW_AT_declaration", at_declaration},
        {"DW_AT_encoding", at_encoding},
        {"DW_AT_external", at_external},
        {"DW_AT_frame_base", at_frame_base},
        {"DW_AT_friend", at_friend},
        {"DW_AT_macro_info", at_macro_info},
        {"DW_AT_segment", at_address_space},
        {"DW_AT_specification", at_specification},
        {"DW_AT_static_link", at_static_link},
        {"DW_AT_type", at_type},
        {"DW_AT_use_location", at_location},
        {"DW_AT_variable_parameter", at_variable_parm},
        {"DW_AT_virtuality", at_virtuality},
        {"DW_AT_vtable_elem_location", at_vtable_elem_loc},
        {"DW_AT_data_location", at_location},
        {"DW_AT_entry_pc", at_entry_pc},
        {"DW_AT_ranges", at_ranges},
        {"DW_AT_call_file", at_call_file},
        {"DW_AT_call_line", at_call_line},
        {"DW_AT_signature", at_type_signature},
        {"DW_AT_data_bit_offset", at_bit_offset},
        {"DW_AT_enum_class", at_enum_class},
        {"DW_AT_linkage_name", at_mangled_name},
        {"DW_AT_str_offsets_base", at_str_offsets},
        {"DW_AT_addr_base", at_address_base},
        {"DW_AT_rnglists_base", at_rnglists_base},
        {"DW_AT_dwo_name", at_dwo_name},
        {"DW_AT_macros", at_macro_info},
        {"DW_AT_loclists_base", at_loclists_base},
        {"DW_AT_discr", at_unsupported},
        {"DW_AT_call_column", at_unsupported},
        {"DW_AT_alignment", at_unsupported},
        {"DW_AT_noreturn", at_unsupported},
        {"DW_AT_trampoline", at_unsupported},
    };
    const Constants& c = PyelftoolsConstants();
    // These attributes must not depend on the producer. Those that do are in the vendor table
    // below.
    for (const Row& row : rows)
        for (const Producer p : kProducers)
            EXPECT_EQ(AttributeKind(Code(c.attributes, row.name), p, PROCFAMILY_MIPS), row.kind)
                << row.name << " " << p;

    struct Vendor {
        const char* name;
        Producer producer;
        // The same in all rows of this table; the effect of the family is checked with code 0x2001
        // after the loop.
        int family;
        DIEAttribute kind;
    };
    // DW_AT_MIPS_linkage_name gives the same kind as the standard DW_AT_linkage_name, but only for
    // producers that use it: arm gets at_unsupported. DW_AT_GNU_locviews is unsupported even for
    // gnu, though the acceptance test below still expects its form to be taken.
    const Vendor vendors[] = {
        {"DW_AT_MIPS_linkage_name", kGnu, PROCFAMILY_MIPS, at_mangled_name},
        {"DW_AT_MIPS_linkage_name", kGreenHills, PROCFAMILY_MIPS, at_mangled_name},
        {"DW_AT_MIPS_linkage_name", kArm, PROCFAMILY_MIPS, at_unsupported},
        {"DW_AT_GNU_call_site_value", kGnu, PROCFAMILY_MIPS, at_gnu_call_site_value},
        {"DW_AT_GNU_call_site_data_value", kGnu, PROCFAMILY_MIPS, at_gnu_call_site_data_value},
        {"DW_AT_GNU_call_site_target", kGnu, PROCFAMILY_MIPS, at_gnu_call_site_target},
        {"DW_AT_GNU_call_site_target_clobbered", kGnu, PROCFAMILY_MIPS,
         at_gnu_call_site_target_clobbered},
        {"DW_AT_GNU_tail_call", kGnu, PROCFAMILY_MIPS, at_gnu_tail_call},
        {"DW_AT_GNU_all_tail_call_sites", kGnu, PROCFAMILY_MIPS, at_gnu_all_tail_call_sites},
        {"DW_AT_GNU_all_call_sites", kGnu, PROCFAMILY_MIPS, at_gnu_all_call_sites},
        {"DW_AT_GNU_all_source_call_sites", kGnu, PROCFAMILY_MIPS, at_gnu_all_source_call_sites},
        {"DW_AT_GNU_all_source_call_sites", kUnknown, PROCFAMILY_MIPS, at_unsupported},
        {"DW_AT_GNU_macros", kGnu, PROCFAMILY_MIPS, at_macro_info},
        {"DW_AT_GNU_locviews", kGnu, PROCFAMILY_MIPS, at_unsupported},
    };
    for (const Vendor& v : vendors)
        EXPECT_EQ(AttributeKind(Code(c.attributes, v.name), v.producer, v.family), v.kind)
            << v.name;
    EXPECT_EQ(AttributeKind(0x2000, kGnu, PROCFAMILY_MIPS), at_scale);
    // Same code and producer, different family: only Korva turns 0x2001 into an overlay attribute.
    EXPECT_EQ(AttributeKind(0x2001, kGnu, PROCFAMILY_KORVA), at_overlay_id);
    EXPECT_EQ(AttributeKind(0x2001, kGnu, PROCFAMILY_MIPS), at_unsupported);
    // The kinds that no DWARF 2 to 5 code gives.
    for (std::uint64_t code = 0; code < 0x3000; ++code)
        for (const Producer p : kProducers) {
            // Run with the Korva family because it adds the overlay attribute to the codes that
            // have a kind. The upper limit 0x3000 takes in the vendor codes from 0x2000 on that
            // are used above.
            const DIEAttribute kind = AttributeKind(code, p, PROCFAMILY_KORVA);
            // An unknown code must therefore come back as at_unsupported or another kind, but not
            // as at_invalid or at_padding. Names such as fund_type and user_def_type belong to
            // DWARF 1 attributes. ASSERT_NE stops at the first hit, where EXPECT_NE could report
            // thousands.
            for (const DIEAttribute never :
                 {at_invalid, at_padding, at_fund_type, at_mod_fund_type, at_user_def_type,
                  at_mod_ud_type, at_enum_elt_list, at_member, at_virtual})
                ASSERT_NE(kind, never) << code;
        }
}

// Whether a form is accepted depends on four inputs together: attribute, form, producer and
// version. The rows come mostly in groups that change one of them, so a failing row next to a
// passing one points to the rule that broke.
TEST(DWARF2EntryKinds, FormsAreAcceptedByAttributeProducerAndVersion) {
    struct Row {
        const char* attribute;
        const char* form;
        Producer producer;
        // The DWARF version of the unit, not of the form: a form newer than the unit can be
        // refused, as DW_FORM_strx is for gnu in version 4.
        int version;
        bool accepted;
    };
    // DW_AT_name with DW_FORM_strx shows the pattern of the index forms: accepted for gnu in
    // version 5, refused in version 4, and refused for an unknown producer even in version 5.
    // DW_FORM_ref_sig8 runs the other way: gnu may use it from version 2, an unknown producer only
    // from version 4. An unsupported attribute is still checked, so DW_AT_trampoline takes a flag
    // but not DW_FORM_data1.
    const Row rows[] = {
        {"DW_AT_high_pc", "DW_FORM_data4", kGnu, 4, true},
        {"DW_AT_high_pc", "DW_FORM_data4", kUnknown, 4, false},
        {"DW_AT_high_pc", "DW_FORM_addr", kArm, 2, true},
        {"DW_AT_name", "DW_FORM_strx", kGnu, 5, true},
        {"DW_AT_name", "DW_FORM_strx", kGnu, 4, false},
        {"DW_AT_name", "DW_FORM_strx", kUnknown, 5, false},
        {"DW_AT_name", "DW_FORM_line_strp", kGnu, 5, true},
        {"DW_AT_name", "DW_FORM_strp", kParvane, 3, true},
        {"DW_AT_name", "DW_FORM_data4", kGnu, 4, false},
        {"DW_AT_default_value", "DW_FORM_flag_present", kGnu, 4, true},
        {"DW_AT_default_value", "DW_FORM_flag_present", kUnknown, 4, false},
        {"DW_AT_default_value", "DW_FORM_ref4", kUnknown, 2, true},
        {"DW_AT_data_member_location", "DW_FORM_data1", kGreenHills, 2, true},
        {"DW_AT_data_member_location", "DW_FORM_data1", kGnu, 5, true},
        {"DW_AT_data_member_location", "DW_FORM_data1", kArm, 3, true},
        {"DW_AT_data_member_location", "DW_FORM_data1", kUnknown, 4, true},
        {"DW_AT_data_member_location", "DW_FORM_exprloc", kUnknown, 4, false},
        {"DW_AT_location", "DW_FORM_exprloc", kGnu, 4, true},
        {"DW_AT_location", "DW_FORM_exprloc", kUnknown, 4, false},
        {"DW_AT_location", "DW_FORM_sec_offset", kUnknown, 4, true},
        {"DW_AT_location", "DW_FORM_loclistx", kGnu, 5, true},
        {"DW_AT_location", "DW_FORM_loclistx", kGnu, 4, false},
        {"DW_AT_ranges", "DW_FORM_rnglistx", kGnu, 5, true},
        {"DW_AT_decl_file", "DW_FORM_implicit_const", kGnu, 5, true},
        {"DW_AT_decl_file", "DW_FORM_implicit_const", kArm, 5, false},
        {"DW_AT_low_pc", "DW_FORM_addrx", kGnu, 5, true},
        {"DW_AT_low_pc", "DW_FORM_addrx", kUnknown, 5, false},
        {"DW_AT_name", "DW_FORM_strx1", kGnu, 5, true},
        {"DW_AT_producer", "DW_FORM_strx4", kGnu, 5, true},
        {"DW_AT_name", "DW_FORM_strx1", kGnu, 4, false},
        {"DW_AT_name", "DW_FORM_strx2", kUnknown, 5, false},
        {"DW_AT_low_pc", "DW_FORM_addrx1", kGnu, 5, true},
        {"DW_AT_high_pc", "DW_FORM_addrx3", kGnu, 5, true},
        {"DW_AT_low_pc", "DW_FORM_addrx4", kUnknown, 5, false},
        {"DW_AT_low_pc", "DW_FORM_addrx2", kGnu, 4, false},
        {"DW_AT_type", "DW_FORM_ref_sig8", kGnu, 2, true},
        {"DW_AT_type", "DW_FORM_ref_sig8", kUnknown, 3, false},
        {"DW_AT_type", "DW_FORM_ref_sig8", kUnknown, 4, true},
        {"DW_AT_type", "DW_FORM_ref_sup4", kUnknown, 4, false},
        {"DW_AT_type", "DW_FORM_ref_sup4", kUnknown, 5, true},
        {"DW_AT_type", "DW_FORM_ref8", kArm, 2, true},
        {"DW_AT_byte_size", "DW_FORM_exprloc", kGnu, 4, true},
        {"DW_AT_byte_size", "DW_FORM_ref4", kGnu, 4, true},
        {"DW_AT_byte_size", "DW_FORM_ref4", kArm, 4, false},
        {"DW_AT_upper_bound", "DW_FORM_ref4", kUnknown, 3, true},
        {"DW_AT_upper_bound", "DW_FORM_block1", kUnknown, 3, false},
        {"DW_AT_upper_bound", "DW_FORM_block1", kGnu, 3, true},
        {"DW_AT_const_value", "DW_FORM_string", kArm, 3, true},
        {"DW_AT_const_value", "DW_FORM_addr", kArm, 3, false},
        {"DW_AT_const_value", "DW_FORM_addr", kGnu, 3, true},
        {"DW_AT_external", "DW_FORM_flag_present", kUnknown, 4, true},
        {"DW_AT_external", "DW_FORM_data1", kGnu, 4, false},
        {"DW_AT_trampoline", "DW_FORM_flag", kUnknown, 4, true},
        {"DW_AT_trampoline", "DW_FORM_data1", kUnknown, 4, false},
        {"DW_AT_vtable_elem_location", "DW_FORM_ref4", kUnknown, 3, true},
        {"DW_AT_vtable_elem_location", "DW_FORM_data1", kGnu, 3, false},
        {"DW_AT_data_location", "DW_FORM_data1", kGnu, 4, false},
        {"DW_AT_GNU_locviews", "DW_FORM_sec_offset", kGnu, 5, true},
        {"DW_AT_MIPS_linkage_name", "DW_FORM_strp", kGnu, 4, true},
        {"DW_AT_MIPS_linkage_name", "DW_FORM_data4", kGnu, 4, false},
        {"DW_AT_MIPS_linkage_name", "DW_FORM_data4", kArm, 4, true},
        {"DW_AT_alignment", "DW_FORM_data1", kUnknown, 5, true},
        {"DW_AT_noreturn", "DW_FORM_flag_present", kUnknown, 5, true},
    };
    const Constants& c = PyelftoolsConstants();
    // The attribute goes first and the form second. Both are passed as std::uint64_t, so the
    // compiler would not notice if they were swapped.
    for (const Row& r : rows)
        EXPECT_EQ(AcceptsForm(Code(c.attributes, r.attribute), Code(c.forms, r.form), r.producer,
                              r.version),
                  r.accepted)
            << r.attribute << " " << r.form << " producer " << r.producer << " version "
            << r.version;

    // Codes of the table that have no kind take no form; codes above it take any form for
    // producer kind 0 only, up to the vendor range.
    for (const std::uint64_t code : {0x00u, 0x04u, 0x14u, 0x30u})
        for (std::uint64_t form = 0; form < 0x30; ++form)
            EXPECT_FALSE(AcceptsForm(code, form, kGnu, 5)) << code;
    // 0x8D follows DW_AT_loclists_base, the last attribute of DWARF 5, and 0x0B is DW_FORM_data1.
    // The next line differs only in the producer.
    EXPECT_TRUE(AcceptsForm(0x8D, 0x0B, kGreenHills, 4));
    EXPECT_FALSE(AcceptsForm(0x8D, 0x0B, kGnu, 4));
    // Being in the vendor range does not switch the check off: 0x2001 takes DW_FORM_data1 but
    // refuses DW_FORM_string, which is 0x08. Code 0x2345, which no table here names, takes the
    // string.
    EXPECT_TRUE(AcceptsForm(0x2001, 0x0B, kParvane, 4));
    EXPECT_FALSE(AcceptsForm(0x2001, 0x08, kParvane, 4));
    EXPECT_TRUE(AcceptsForm(0x2345, 0x08, kParvane, 4));
}

// Turns the check around: the pairs come from real compiled programs, listed by the Python script,
// and each must be accepted. A form that a newly added compiler fixture brings along fails here
// even if no row above mentions it.
TEST(DWARF2EntryKinds, EveryAttributeAndFormOfTheFixturesIsAccepted) {
    // The names arrive as one comma-separated string from the build, which also supplies the
    // interpreter, the script directory and the fixture directory.
    std::stringstream list(XQ_UNIT_FIXTURE_NAMES);
    std::string name;
    // Both counters guard against an empty run. With no names or no script output the loops would
    // check nothing, and the test would otherwise pass.
    std::size_t fixtures = 0;
    std::size_t pairs = 0;
    while (std::getline(list, name, ',')) {
        // gcc's and clang's programs alike: clang writes the DWARF 5 index forms of fixed size.
        if (name.rfind("gcc", 0) != 0 && name.rfind("gxx", 0) != 0 && name.rfind("clang", 0) != 0)
            continue;
        // Counted before the script runs, so a script that prints nothing lowers the number of
        // pairs but not the number of fixtures.
        ++fixtures;
        // For a fixture called name, the command runs unit_oracle.py with the argument pairs and
        // the path of name.elf, and its whole output is collected before any line is checked.
        const std::string out = test_support::shell_output(
            std::string(XQ_UNIT_PYTHON) + " " + XQ_UNIT_SCRIPTS + "/unit_oracle.py pairs " +
            XQ_UNIT_FIXTURES + "/" + name + ".elf");
        for (const std::string& line : test_support::output_lines(out)) {
            std::istringstream fields(line);
            int version = 0;
            std::uint64_t attribute = 0, form = 0;
            // The three numbers must be decimal, the stream's default: from 0x03 only the 0 would
            // be read. A line that does not parse ends the test at once, because the values after
            // a failed read say nothing about the form.
            ASSERT_TRUE(fields >> version >> attribute >> form) << name << ": " << line;
            ++pairs;
            // The clang programs are checked as gnu too, so the rules for kGnu have to cover
            // whatever either compiler writes.
            EXPECT_TRUE(AcceptsForm(attribute, form, kGnu, version))
                << name << ": attribute 0x" << std::hex << attribute << " form 0x" << form;
            // Acceptance alone is not enough: a form also needs a class, or later code could not
            // tell what sort of value it holds.
            EXPECT_NE(FormClassOf(form, kGnu), fc_none) << name << ": form 0x" << std::hex << form;
        }
    }
    // These are lower limits, so fixtures can be added freely, while removing some may require
    // lowering them.
    EXPECT_GE(fixtures, 36u);
    EXPECT_GT(pairs, 1000u);
}

} // namespace
