// The names of DWARF constants: the standard's names compared with pyelftools' (its DW_* names
// without their prefix) but for the names the reader writes its own way, the vendor, producer
// and processor-family names, the texts of unnamed values, and the makers' bound printers.

#include "symbols/dwarf/records/dwarf_constant_names.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/python_peer.h"
#include "symbols/dwarf/korva_dwarf_registers.h"

namespace {

using namespace symbols;
using DWARFGenericDefs::e_PRODUCER_ARM;
using DWARFGenericDefs::e_PRODUCER_GNU;
using DWARFGenericDefs::e_PRODUCER_GREENHILLS;
using DWARFGenericDefs::e_PRODUCER_PARVANE;

std::string Printed(const DWARFNamePrinter& name) {
    std::ostringstream out;
    name(out);
    return out.str();
}

// pyelftools' names by kind and code: "TAG 17 compile_unit|..." for each code it knows.
std::map<std::string, std::map<int, std::set<std::string>>> PyelftoolsNames() {
    xq_test::python_peer peer(
        "from elftools.dwarf import enums, dwarf_expr\n"
        "kinds = [('TAG', enums.ENUM_DW_TAG), ('AT', enums.ENUM_DW_AT),\n"
        "         ('FORM', enums.ENUM_DW_FORM), ('LLE', enums.ENUM_DW_LLE),\n"
        "         ('UT', enums.ENUM_DW_UT), ('OP', dwarf_expr.DW_OP_name2opcode)]\n"
        "for kind, table in kinds:\n"
        "    prefix = 'DW_' + kind + '_'\n"
        "    names = {}\n"
        "    for name, code in table.items():\n"
        "        if name.startswith(prefix) and not name.endswith(('lo_user', 'hi_user')):\n"
        "            names.setdefault(code, []).append(name[len(prefix):])\n"
        "    for code in sorted(names):\n"
        "        print(kind, code, '|'.join(names[code]))\n",
        {});
    std::map<std::string, std::map<int, std::set<std::string>>> names;
    for (std::string line = peer.read_line(); !line.empty(); line = peer.read_line()) {
        std::istringstream fields(line);
        std::string kind, list;
        int code = 0;
        fields >> kind >> code >> list;
        std::set<std::string>& set = names[kind][code];
        for (std::size_t start = 0;;) {
            const std::size_t bar = list.find('|', start);
            set.insert(list.substr(start, bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
    }
    peer.finish();
    EXPECT_EQ(peer.status(), 0);
    return names;
}

// The name after the kind prefix (and the revision prefix of tags and attributes).
std::string NameAfter(const std::string& printed, const std::string& kindPrefix) {
    std::string name = printed.substr(printed.find(kindPrefix) + kindPrefix.size());
    for (const char* revision : {"DW3_", "DW4_", "DW5_"})
        if (name.compare(0, 4, revision) == 0)
            return name.substr(4);
    return name;
}

TEST(DWARFConstantNames, StandardNamesArePyelftoolsNamesButTheReadersOwn) {
    const auto python = PyelftoolsNames();
    ASSERT_FALSE(python.empty());
    struct Kind {
        std::string kind;
        std::string prefix;
        int first, last;
        // The reader's own names where they differ from the standard's; "" for none.
        std::map<int, std::string> own;
        std::string (*name)(int);
    };
    const Kind kinds[] = {
        {"TAG",
         "TAG_",
         0,
         0x4b,
         {{0x00, "padding"},
          {0x06, ""},
          {0x07, ""},
          {0x0c, ""},
          {0x14, ""},
          {0x3e, ""},
          {0x15, "function_type"},
          {0x1d, "inlined_function"},
          {0x2e, "function"},
          {0x2f, "template_type_parm"},
          {0x30, "template_value_parm"}},
         [](int v) { return Printed(TagName(CDwf2TagVal(v))); }},
        {"AT",
         "AT_",
         0,
         0x8c,
         {{0x00, ""},
          {0x05, ""},
          {0x06, ""},
          {0x07, ""},
          {0x08, ""},
          {0x0a, ""},
          {0x0f, ""},
          {0x14, ""},
          {0x23, ""},
          {0x24, ""},
          {0x26, ""},
          {0x28, ""},
          {0x30, ""},
          {0x2e, "stride_size"},
          {0x38, "data_memb_loc"},
          {0x4d, "vtable_elem_loc"}},
         [](int v) {
             return Printed(AttributeName(CDwf2AtVal(v), e_PRODUCER_GNU, PROCFAMILY_MIPS));
         }},
        {"FORM",
         "FORM_",
         0,
         0x2c,
         {{0x00, "0x0"},
          {0x02, "0x2"},
          {0x1c, "ref_sup"},
          {0x24, "0x24"},
          {0x25, "0x25"},
          {0x26, "0x26"},
          {0x27, "0x27"},
          {0x28, "0x28"},
          {0x29, "0x29"},
          {0x2a, "0x2a"},
          {0x2b, "0x2b"},
          {0x2c, "0x2c"}},
         [](int v) { return Printed(FormName(CDwf2FrmVal(v))); }},
        {"OP",
         "OP_",
         0,
         0xff,
         {{0x27, "zor"}, {0x97, "push_object_addr"}, {0x9b, "form_tls_addr"}},
         [](int v) { return OperationText(v); }},
        {"LLE", "LLE_", 0, 8, {}, [](int v) { return Printed(ListEntryName(CDwf5LleVal(v))); }},
        {"UT", "UT_", 1, 6, {}, [](int v) { return Printed(UnitTypeName(CDwf5UtVal(v))); }},
    };
    for (const Kind& k : kinds) {
        const auto& known = python.at(k.kind);
        int compared = 0;
        for (int v = k.first; v <= k.last; ++v) {
            const std::string name = NameAfter(k.name(v), k.prefix);
            const auto own = k.own.find(v);
            if (own != k.own.end()) {
                EXPECT_EQ(name, own->second) << k.kind << " " << v;
                continue;
            }
            const auto standard = known.find(v);
            if (standard == known.end())
                continue;
            EXPECT_EQ(standard->second.count(name), 1u) << k.kind << " " << v << " " << name;
            ++compared;
        }
        EXPECT_GT(compared, 5) << k.kind;
    }
}

struct NameCase {
    DWARFNamePrinter name;
    const char* text;
};

TEST(DWARFConstantNames, PrintersWriteTheReadersNames) {
    const NameCase cases[] = {
        // Tags: revisions, unassigned codes, the gap below the vendor range, vendor names.
        {TagName(CDwf2TagVal(0x11)), "(0x11)TAG_compile_unit"},
        {TagName(CDwf2TagVal(0x36)), "(0x36)TAG_DW3_dwarf_procedure"},
        {TagName(CDwf2TagVal(0x3e)), "(0x3e)TAG_DW3_"},
        {TagName(CDwf2TagVal(0x43)), "(0x43)TAG_DW4_template_alias"},
        {TagName(CDwf2TagVal(0x46)), "(0x46)TAG_DW5_dynamic_type"},
        {TagName(CDwf2TagVal(0x4b)), "(0x4b)TAG_DW5_immutable_type"},
        {TagName(CDwf2TagVal(0x4c)), "(0x004c)TAG_"},
        {TagName(CDwf2TagVal(0x407f)), "(0x407f)TAG_"},
        {TagName(CDwf2TagVal(-1)), "(0xffffffff)TAG_"},
        {TagName(CDwf2TagVal(0x4081)), "(0x4081)TAG_ZOMP_overlay"},
        {TagName(CDwf2TagVal(0x4102)), "(0x4102)TAG_function_template"},
        {TagName(CDwf2TagVal(0x4103)), "(0x4103)TAG_class_template"},
        {TagName(CDwf2TagVal(0x4109)), "(0x4109)TAG_GNU_call_site"},
        {TagName(CDwf2TagVal(0x410a)), "(0x410a)TAG_GNU_call_site_parameter"},
        {TagName(CDwf2TagVal(0x5000)), "(0x5000)TAG_ACE_saturated_type"},
        {TagName(CDwf2TagVal(0x5001)), "(0x5001)TAG_ACE_circular_type"},
        {TagName(CDwf2TagVal(0x4200)), "(0x4200)TAG_producer_defined"},
        // Attributes: revisions, the gap, producers and families.
        {AttributeName(CDwf2AtVal(0x6e), e_PRODUCER_GNU, PROCFAMILY_MIPS),
         "(0x6e)AT_DW4_linkage_name"},
        {AttributeName(CDwf2AtVal(0x4e), e_PRODUCER_GNU, PROCFAMILY_MIPS),
         "(0x4e)AT_DW3_allocated"},
        {AttributeName(CDwf2AtVal(0x8c), e_PRODUCER_GNU, PROCFAMILY_MIPS),
         "(0x8c)AT_DW5_loclists_base"},
        {AttributeName(CDwf2AtVal(0x75), e_PRODUCER_GNU, PROCFAMILY_MIPS), "(0x75)AT_DW5_"},
        {AttributeName(CDwf2AtVal(0x0c), e_PRODUCER_GNU, PROCFAMILY_MIPS), "(0x0c)AT_bit_offset"},
        {AttributeName(CDwf2AtVal(0x90), e_PRODUCER_GNU, PROCFAMILY_MIPS), "(0x0090)AT_"},
        {AttributeName(CDwf2AtVal(0x1fff), e_PRODUCER_GNU, PROCFAMILY_MIPS), "(0x1fff)AT_"},
        {AttributeName(CDwf2AtVal(0x2007), e_PRODUCER_GNU, PROCFAMILY_MIPS),
         "(0x2007)AT_gnu_mangled_name"},
        {AttributeName(CDwf2AtVal(0x2007), e_PRODUCER_GREENHILLS, PROCFAMILY_MIPS),
         "(0x2007)AT_producer_defined"},
        {AttributeName(CDwf2AtVal(0x2007), e_PRODUCER_PARVANE, PROCFAMILY_MIPS),
         "(0x2007)AT_producer_defined"},
        {AttributeName(CDwf2AtVal(0x2001), e_PRODUCER_GNU, PROCFAMILY_MIPS),
         "(0x2001)AT_gnu_MIPS_fde"},
        {AttributeName(CDwf2AtVal(0x2001), e_PRODUCER_GNU, PROCFAMILY_KORVA),
         "(0x2001)AT_gnu_ZOMP_overlay_id"},
        {AttributeName(CDwf2AtVal(0x2001), e_PRODUCER_GNU, PROCFAMILY_ARM), "(0x2001)AT_gnu_"},
        {AttributeName(CDwf2AtVal(0x2107), e_PRODUCER_GNU, PROCFAMILY_ARM),
         "(0x2107)AT_gnu_vector"},
        {AttributeName(CDwf2AtVal(0x2119), e_PRODUCER_GNU, PROCFAMILY_ARM),
         "(0x2119)AT_gnu_macros"},
        {AttributeName(CDwf2AtVal(0x2135), e_PRODUCER_GNU, PROCFAMILY_ARM),
         "(0x2135)AT_gnu_pubtypes"},
        {AttributeName(CDwf2AtVal(0x2136), e_PRODUCER_GNU, PROCFAMILY_ARM), "(0x2136)AT_gnu_"},
        // Forms.
        {FormName(CDwf2FrmVal(0x01)), "FORM_addr"},
        {FormName(CDwf2FrmVal(0x23)), "FORM_rnglistx"},
        {FormName(CDwf2FrmVal(0x25)), "FORM_0x25"},
        {FormName(CDwf2FrmVal(0x1f01)), "FORM_0x1f01"},
        {FormName(CDwf2FrmVal(0)), "FORM_0x0"},
        // Operations: computed names, the vendor range, unnamed values.
        {OperationName(CDwf2OpVal(0x35)), "OP_lit5"},
        {OperationName(CDwf2OpVal(0x6f)), "OP_reg31"},
        {OperationName(CDwf2OpVal(0x70)), "OP_breg0"},
        {OperationName(CDwf2OpVal(0x91)), "OP_fbreg"},
        {OperationName(CDwf2OpVal(0xe0)), "OP_GNU_push_tls_address"},
        {OperationName(CDwf2OpVal(0xf0)), "OP_GNU_uninit"},
        {OperationName(CDwf2OpVal(0xf1)), "OP_GNU_encoded_addr"},
        {OperationName(CDwf2OpVal(0xf9)), "OP_GNU_reinterpret"},
        {OperationName(CDwf2OpVal(0xfa)), "OP_GNU_parameter_ref"},
        {OperationName(CDwf2OpVal(0xf8)), "OP_user_0xf8"},
        {OperationName(CDwf2OpVal(0xe1)), "OP_user_0xe1"},
        {OperationName(CDwf2OpVal(0x00)), "OP_0x00"},
        {OperationName(CDwf2OpVal(0x07)), "OP_0x07"},
        {OperationName(CDwf2OpVal(0xaa)), "OP_0xaa"},
        {OperationName(CDwf2OpVal(-1)), "OP_0xffffffff"},
        // The small kinds, each with a value it does not name.
        {EncodingName(CDwf2AteVal(0x01)), "ATE_addr"},
        {EncodingName(CDwf2AteVal(0x08)), "ATE_unsigned_char"},
        {EncodingName(CDwf2AteVal(0x81)), "ATE_ufixed"},
        {EncodingName(CDwf2AteVal(0x10)), "ATE_0x10"},
        {AccessibilityName(CDwf2AccVal(3)), "ACCESS_private"},
        {AccessibilityName(CDwf2AccVal(0)), "ACCESS_0x00"},
        {VirtualityName(CDwf2VirVal(2)), "VIRT_pure_virtual"},
        {VirtualityName(CDwf2VirVal(3)), "VIRT_0x03"},
        {InlineName(CDwf2InlVal(3)), "INL_decl_inlined"},
        {InlineName(CDwf2InlVal(4)), "INL_0x04"},
        {OrderingName(CDwf2OrdVal(1)), "ORD_col_major"},
        {OrderingName(CDwf2OrdVal(2)), "ORD_?_2"},
        {MacinfoName(CDwf2MacVal(3)), "MACINFO_start_file"},
        {MacinfoName(CDwf2MacVal(255)), "MACINFO_?_255"},
        {MacroName(CDwf5MacVal(7)), "MACRO_transparent_include"},
        {MacroName(CDwf5MacVal(12)), "MACRO_undef_indirectx"},
        {MacroName(CDwf5MacVal(9)), "MACRO_?_09"},
        {MacroName(CDwf5MacVal(0xe0)), "MACRO_?_e0"},
        {CallFrameName(CDwf2CfaVal(0x16)), "CFA_val_expression"},
        {CallFrameName(CDwf2CfaVal(0x2e)), "CFA_gnu_args_size"},
        {CallFrameName(CDwf2CfaVal(0x40)), "CFA_adv_loc"},
        {CallFrameName(CDwf2CfaVal(0xc0)), "CFA_restore"},
        {CallFrameName(CDwf2CfaVal(0x17)), "CFA_17"},
        {StandardOpcodeName(CDwf2LnsVal(0)), "LNS_extended"},
        {StandardOpcodeName(CDwf2LnsVal(12)), "LNS_set_isa"},
        {StandardOpcodeName(CDwf2LnsVal(13)), "LNS_?_13"},
        {ExtendedOpcodeName(CDwf2LneVal(4)), "LNE_set_dscr"},
        {ExtendedOpcodeName(CDwf2LneVal(5)), "LNE_def_file_MD5"},
        {ExtendedOpcodeName(CDwf2LneVal(0x80)), "LNE_0x80"},
        {ListEntryName(CDwf5LleVal(9)), "LLE_09"},
        {UnitTypeName(CDwf5UtVal(0x80)), "UT_80"},
        {UnitTypeName(CDwf5UtVal(0)), "UT_00"},
        {ContentTypeName(CDwf5LctVal(1)), "LNCT_0001"},
        {ContentTypeName(CDwf5LctVal(0x2001)), "LNCT_user_2001"},
        // Registers by producer and family.
        {RegisterName(CDwf2RegVal(3), e_PRODUCER_GNU, PROCFAMILY_MIPS), "MIPS_R3"},
        {RegisterName(CDwf2RegVal(3), e_PRODUCER_GREENHILLS, PROCFAMILY_MIPS), "MIPS_R3"},
        {RegisterName(CDwf2RegVal(3), e_PRODUCER_PARVANE, PROCFAMILY_MIPS), "03"},
        {RegisterName(CDwf2RegVal(3), e_PRODUCER_GREENHILLS, PROCFAMILY_ARM), "03"},
        {RegisterName(CDwf2RegVal(3), e_PRODUCER_ARM, PROCFAMILY_ARM), "03"},
        {RegisterName(CDwf2RegVal(3), e_PRODUCER_GNU, PROCFAMILY_QUV), ""},
        {RegisterName(CDwf2RegVal(15), e_PRODUCER_GNU, PROCFAMILY_ARM), "ARM_R15"},
        {RegisterName(CDwf2RegVal(20), e_PRODUCER_GNU, PROCFAMILY_ARM), "ARM_14"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(Printed(c.name), c.text);
}

TEST(DWARFConstantNames, KorvaRegistersAreNamedFromTheRegisterTable) {
    const auto& table = KorvaDwarfRegisterTable();
    ASSERT_FALSE(table.empty());
    for (const auto& entry : table)
        EXPECT_EQ(Printed(RegisterName(CDwf2RegVal(static_cast<int>(entry.first)), e_PRODUCER_GNU,
                                       PROCFAMILY_KORVA)),
                  std::string("KORVA_") + entry.second);
    // The first number that the table leaves out.
    std::uint32_t missing = 0;
    while (KorvaDwarfRegisterName(missing) != nullptr)
        ++missing;
    std::ostringstream expected;
    expected << "0x" << std::hex << std::setw(2) << std::setfill('0') << missing;
    EXPECT_EQ(Printed(RegisterName(CDwf2RegVal(static_cast<int>(missing)), e_PRODUCER_GNU,
                                   PROCFAMILY_KORVA)),
              expected.str());
    // Numbers are compared unsigned: -1 is past every number of the table.
    ASSERT_EQ(KorvaDwarfRegisterName(0xffffffffu), nullptr);
    EXPECT_EQ(Printed(RegisterName(CDwf2RegVal(-1), e_PRODUCER_GNU, PROCFAMILY_KORVA)),
              "0xffffffff");
}

TEST(DWARFConstantNames, BoundNamesPrintOnTheStreamTheyAreGiven) {
    std::ostringstream out;
    const DWARFNamePrinter tag = TagName(CDwf2TagVal(0x2e));
    EXPECT_EQ(&tag(out), &out);
    // The tag printer leaves the stream in hexadecimal; the ordering printer in decimal.
    out << ' ' << 255 << ' ';
    OrderingName(CDwf2OrdVal(7))(out) << ' ' << 255;
    EXPECT_EQ(out.str(), "(0x2e)TAG_function ff ORD_?_7 255");
    std::ostringstream direct;
    PrintName(direct, CDwf2AtVal(0x2007), e_PRODUCER_GNU, PROCFAMILY_MIPS);
    EXPECT_EQ(direct.str(),
              Printed(AttributeName(CDwf2AtVal(0x2007), e_PRODUCER_GNU, PROCFAMILY_MIPS)));
    const DWARFNamePrinter empty;
    EXPECT_THROW(empty(out), boost::bad_function_call);
}

} // namespace
