// The raw dump of version 1 entries over a hand-built ".debug" section in both byte orders,
// against golden texts: every form, the location operations, modifier strings, subscript
// formats, element lists and the unit's line table; and values that would reach past their
// block or the entry, which end what they belong to.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf1/dwarf1_lines.h"
#include "symbols/dwarf/records/dwarf1_die.h"
#include "symbols/dwarf/tests/support/line_section_bytes.h"

namespace {

using namespace symbols;
using dwarf_testing::Bytes;
using dwarf_testing::PutFixed;

// One entry's bytes: the tag, the sibling reference and the attributes; its length is put in
// front when the section is laid out.
struct D1Entry {
    bool big;
    Bytes bytes;
    D1Entry& half(std::uint64_t v) {
        PutFixed(bytes, v, 2, big);
        return *this;
    }
    D1Entry& word(std::uint64_t v) {
        PutFixed(bytes, v, 4, big);
        return *this;
    }
    D1Entry& byte(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    D1Entry& text(const std::string& s, bool nul = true) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        if (nul)
            bytes.push_back(0);
        return *this;
    }
    D1Entry& raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// The section: each entry with its length and its sibling (the next entry, or the section's
// end for the last); the offsets of the entries.
struct D1Section {
    Bytes bytes;
    std::vector<std::uint32_t> offsets;
};

D1Section LayOut(bool big, const std::vector<std::pair<std::uint16_t, D1Entry>>& entries) {
    D1Section s;
    std::uint32_t at = 0;
    for (const auto& e : entries) {
        s.offsets.push_back(at);
        at += 4 + 2 + 6 + static_cast<std::uint32_t>(e.second.bytes.size());
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Bytes& body = entries[i].second.bytes;
        PutFixed(s.bytes, 12 + body.size(), 4, big);
        PutFixed(s.bytes, entries[i].first, 2, big);
        PutFixed(s.bytes, 0x0012, 2, big);
        PutFixed(s.bytes, i + 1 < entries.size() ? s.offsets[i + 1] : at, 4, big);
        s.bytes.insert(s.bytes.end(), body.begin(), body.end());
    }
    return s;
}

D1Section GoldenSection(bool big) {
    const auto e = [big] { return D1Entry{big, {}}; };
    std::vector<std::pair<std::uint16_t, D1Entry>> entries;
    entries.emplace_back(0x0011, e().half(0x0038)
                                     .text("unit.c")
                                     .half(0x0111)
                                     .word(0x400000)
                                     .half(0x0136)
                                     .word(2)
                                     .half(0x0106)
                                     .word(0)
                                     .half(0x0258)
                                     .text(""));
    entries.emplace_back(0x0007, e().half(0x0038)
                                     .text("v")
                                     .half(0x0023)
                                     .half(22)
                                     .byte(3)
                                     .word(0x400100)
                                     .byte(4)
                                     .word(8)
                                     .byte(7)
                                     .byte(2)
                                     .word(29)
                                     .byte(6)
                                     .byte(1)
                                     .word(2)
                                     .half(0x0063)
                                     .half(4)
                                     .byte(1)
                                     .byte(3)
                                     .half(7)
                                     .half(0x0083)
                                     .half(5)
                                     .byte(1)
                                     .word(0x5c)
                                     .half(0x0055)
                                     .half(7)
                                     .half(0x00c5)
                                     .half(3)
                                     .half(0x00b6)
                                     .word(4)
                                     .half(0x01c7)
                                     .word(big ? 0 : 5)
                                     .word(big ? 5 : 0)
                                     .half(0x0095)
                                     .half(1)
                                     .half(0x2005)
                                     .half(1));
    entries.emplace_back(0x0001, e().half(0x00a3)
                                     .half(11 + 13 + 1 + 14 + 5)
                                     .byte(0)
                                     .half(7)
                                     .word(0)
                                     .word(9)
                                     .byte(4)
                                     .word(0x20)
                                     .word(0xffffffff)
                                     .word(3)
                                     .byte(9)
                                     .byte(1)
                                     .half(7)
                                     .word(2)
                                     .half(5)
                                     .byte(2)
                                     .word(29)
                                     .byte(8)
                                     .half(0x0055)
                                     .half(1));
    entries.emplace_back(0x0004, e().half(0x00f4)
                                     .word(4 + 4 + 4 + 6)
                                     .word(1)
                                     .text("one")
                                     .word(0xfffffffe)
                                     .text("minus")
                                     .half(0x01c4)
                                     .word(2)
                                     .half(0x1234));
    // A modifier string shorter than its type code, then the entry goes on.
    entries.emplace_back(0x000c, e().half(0x0063).half(1).byte(1).half(0x0038).text("w"));
    // A register operand cut by its block, then a block that passes the entry's end.
    entries.emplace_back(0x000c,
                         e().half(0x0023).half(3).byte(1).half(0).half(0x0083).half(9).byte(1));
    // A text without its NUL before the entry's end.
    entries.emplace_back(0x0005, e().half(0x0038).text("cut", false));
    return LayOut(big, entries);
}

const char* const golden_dump[] = {
    ("  00000000  TAG_source_file\n"
     "   AT_sibling  FORM_ref 0000002a\n"
     "   AT_name  FORM_string \"unit.c\"\n"
     "   AT_low_pc  FORM_addr 00400000\n"
     "   AT_language  FORM_data4 LANG_C\n"
     "   AT_stmt_list  FORM_data4 00000000\n"
     "   AT_producer  FORM_string\n"),
    ("  0000002a  TAG_global_variable\n"
     "   AT_sibling  FORM_ref 00000085\n"
     "   AT_name  FORM_string \"v\"\n"
     "   AT_location  FORM_block2 00000016  OP_addr 00400100 OP_const 00000008 OP_add OP_basereg "
     "REG_1d OP_deref OP_reg REG_02\n"
     "   AT_mod_fund_type  FORM_block2 00000004   MOD_pointer_to  MOD_const  FT_integer\n"
     "   AT_mod_u_d_type  FORM_block2 00000005   MOD_pointer_to 0000005c\n"
     "   AT_fund_type  FORM_data2  FT_integer\n"
     "   AT_bit_offset  FORM_data2 0003(3)\n"
     "   AT_byte_size  FORM_data4 00000004(4)\n"
     "   AT_const_value_data8  FORM_data80x0000000000000005\n"
     "   AT_ordering  FORM_data2  ORD_col_major\n"
     "   AT_usr_0x2005  FORM_data2 1\n"),
    ("  00000085  TAG_array_type\n"
     "   AT_sibling  FORM_ref 000000c1\n"
     "   AT_subscr_data  FORM_block2 0000002c \n"
     "      FMT_FT_cc FT_integer[0, 9]\n"
     "      FMT_UT_cc00000020[-1, 3]\n"
     "      FMT_?_9\n"
     "      FMT_FT_cx FT_integer[2, *]\n"
     "      FMT_ET AT_fund_type FT_char\n"),
    ("  000000c1  TAG_enumeration_type\n"
     "   AT_sibling  FORM_ref 000000ed\n"
     "   AT_element_list  FORM_block4\n"
     "          1(0x00000001) one\n"
     "         -2(0xfffffffe) minus\n"
     "   AT_const_value_block4  FORM_block4\n"),
    ("  000000ed  TAG_local_variable\n"
     "   AT_sibling  FORM_ref 00000102\n"
     "   AT_mod_fund_type  FORM_block2 00000001  <cut>\n"
     "   AT_name  FORM_string \"w\"\n"),
    ("  00000102  TAG_local_variable\n"
     "   AT_sibling  FORM_ref 0000011a\n"
     "   AT_location  FORM_block2 00000003  OP_reg <cut>\n"
     "   AT_mod_u_d_type  FORM_block2 00000009  <cut>\n"),
    ("  0000011a  TAG_formal_parameter\n"
     "   AT_sibling  FORM_ref 0000012b\n"
     "   AT_name  FORM_string <cut>\n"),
};

std::string DumpOf(CDWARF1DIE& die, std::uint32_t offset,
                   const std::shared_ptr<CDWARFDIEExtras>& extras) {
    std::ostringstream out;
    EXPECT_TRUE(die.Seek(offset));
    die.Dump(out, extras, 2);
    return out.str();
}

TEST(CDWARF1DIEDump, PrintsEveryEntryAsTheGoldenText) {
    CSilentRawReporter reporter;
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const D1Section section = GoldenSection(big);
        ASSERT_EQ(section.offsets.size(), std::size(golden_dump));
        CDWARF1DIE die(section.bytes.data(), static_cast<std::uint32_t>(section.bytes.size()),
                       0x100, big, nullptr, 5, &reporter);
        die.EndChecking();
        for (std::size_t i = 0; i < section.offsets.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(DumpOf(die, section.offsets[i], nullptr), golden_dump[i]);
        }
    }
}

TEST(CDWARF1DIEDump, AStatementListPrintsTheUnitsLineTable) {
    CSilentRawReporter reporter;
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const D1Section section = GoldenSection(big);
        Bytes line;
        PutFixed(line, 8 + 2 * 10, 4, big);
        PutFixed(line, 0x400000, 4, big);
        for (const std::uint64_t row : {3u, 4u}) {
            PutFixed(line, row, 4, big);
            PutFixed(line, 0xffff, 2, big);
            PutFixed(line, (row - 3) * 8, 4, big);
        }
        CDWARF1DIE die(section.bytes.data(), static_cast<std::uint32_t>(section.bytes.size()),
                       0x100, big, nullptr, 5, &reporter);
        CDWARF1Lines lines(line.data(), static_cast<std::uint32_t>(line.size()), 0x200, &reporter,
                           die.NeedsSwap());
        const auto extras = std::make_shared<CDWARF1DIEExtras>(&lines);
        const std::string text = DumpOf(die, 0, extras);
        EXPECT_NE(text.find("   AT_stmt_list  FORM_data4 00000000\n"
                            "  l_length=0000001c l_addr=00400000\n"
                            "  lines=1\n"
                            "   AT_producer"),
                  std::string::npos)
            << text;
        // The dump selected the table in the shared line reader.
        EXPECT_EQ(lines.SelectedOffset(), 0u);
        EXPECT_EQ(lines.EntryCount(), 2u);
    }
}

} // namespace
