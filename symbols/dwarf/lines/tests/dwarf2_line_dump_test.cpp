/*
 * Checks the text that DW_line_hdr_common prints for line units built byte by byte in memory. Each
 * test describes a unit as a LineUnit, turns it into bytes with BuildLineUnit, and prints it with
 * the display settings from InfoOf. The expected addresses, offsets and column widths are written
 * out literally, so a change of the dump's layout shows up here. Damaged units are covered too,
 * where the dump has to stop at the unit's end.
 */
#include "symbols/dwarf/lines/dwarf2_line_defs.h"
#include "symbols/dwarf/records/dwarf2_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <boost/make_shared.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/tests/support/line_section_bytes.h"

namespace {

using dwarf_testing::BuildLineUnit;
using dwarf_testing::Bytes;
using dwarf_testing::LineProgram;
using dwarf_testing::LineUnit;

// The unit's size is taken from the byte vector, so a test that cuts the vector must do so before
// this call. The offset is only what the dump prints as the unit's place in the section; the bytes
// still start at the vector's first one.
boost::shared_ptr<symbols::DWARF2Defs::disp_info_s> InfoOf(const Bytes& unit, std::uint32_t offset,
                                                           bool address8, int family = 5) {
    auto info = boost::make_shared<symbols::DWARF2Defs::disp_info_s>();
    info->unit_size = static_cast<std::uint32_t>(unit.size());
    info->unit_offset = offset;
    info->address8 = address8;
    info->family = family;
    info->no_indent = true;
    return info;
}

// Compares whole lines, column padding included, and says nothing about their order.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// With the second argument of Print false, the output is the summary line alone, without a
// newline, after the given prefix.
TEST(DWARF2LineDump, SummaryLinesOfEachVersion) {
    struct Case {
        int version;
        std::uint32_t offset;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {2, 0x100,
         "P DW_ln_hdr@00000100: len=0000003c(00000040) ver=2 plen=00000025 instr_len=01 "
         "size=00000040"},
        {3, 0,
         "P DW_ln_hdr@00000000: len=0000003c(00000040) ver=3 plen=00000025 instr_len=01 "
         "size=00000040"},
        {4, 0x20,
         "P DW_ln_hdr@00000020: len=0000003c(00000040) ver=4 plen=00000026 instr_len=01 "
         "size=00000040"},
        {5, 0x3000,
         "P DW_ln_hdr@00003000: len=0000003c(00000040) ver=5 plen=00000029 "
         "instr_len=01 size=00000040"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        LineUnit u;
        u.version = c.version;
        u.directories =
            c.version >= 5 ? std::vector<std::string>{"/d"} : std::vector<std::string>{"inc"};
        u.files = {{"a.c", 0}, {"b.c", 1}};
        u.program = LineProgram().SetAddress(0x1000).Copy().bytes();
        // The first build only measures the unit. The padding then brings each version to 0x40
        // bytes, so len is 0x3c in all four summaries while plen still differs by version. A unit
        // already above 0x40 bytes would make the unsigned subtraction wrap.
        Bytes unit = BuildLineUnit(u);
        // Pad the program with DW_LNS_set_basic_block to 0x40 bytes.
        u.program.insert(u.program.end(), 0x40 - unit.size(), 7);
        unit = BuildLineUnit(u);
        ASSERT_EQ(unit.size(), 0x40u);
        std::ostringstream out;
        symbols::DWARF2Defs::DW_line_hdr_common(unit.data())
            .Print(out, false, InfoOf(unit, c.offset, false), "P ");
        EXPECT_EQ(out.str(), c.summary);
    }
}

// The odd start address shows the two ways addresses are printed: the rows marked with a star have
// bit 0 cleared (0x1000), the other statements keep it (0x1001). File and directory numbers come
// out one lower than in the unit, so SetFile(2) prints 1 and directory 0 prints -1.
TEST(DWARF2LineDump, FullDumpOfTablesAndStatements) {
    LineUnit u;
    u.version = 3;
    u.directories = {"inc"};
    u.files = {{"a.c", 0}, {"b.h", 1}};
    // line_base -5, line_range 14, opcode_base 13: special 0x14 is address +0, line +2.
    u.program = LineProgram()
                    .SetAddress(0x1001)
                    .PrologueEnd()
                    .Special(0x14)
                    .Special(0x14)
                    .DefineFile("a.c")
                    .SetFile(2)
                    .Special(0x30)
                    .EndSequence()
                    .bytes();
    const Bytes unit = BuildLineUnit(u);
    std::ostringstream out;
    symbols::DWARF2Defs::DW_line_hdr_common(unit.data())
        .Print(out, true, InfoOf(unit, 0, false), "");
    const std::vector<std::string> lines = test_support::output_lines(out.str());
    const std::vector<std::string> expected = {
        "           line_base=-5 line_range=14 opcode_base=13",
        "opcodes @ 0000000f nopcodes=12",
        "  opcodes: LNS_copy 0",
        "           LNS_adv_pc 1",
        "           LNS_set_isa 1",
        "incdirs@0000001b",
        "  incdirs: inc",
        "srcfiles@00000020",
        " srcfiles:   1: -1 a.c",
        "             2:  0 b.h",
        "dir_file_info=0000002f prog_stmt=0000002f",
        "program statement                             addr     file[line]",
        " 0000002f:LNS_extended    5 LNE_set_addr    00001001",
        " 00000036:LNS_set_prologue_end              00001001",
        "*00000037:LN_special 0x14(  7)              00001000    -1 a.c[  3] is_stmt pe",
        "*00000038:LN_special 0x14(  7)              00001000    -1 a.c[  5] is_stmt",
        " 00000039:LNS_extended    8 LNE_def_filea.c 00001001",
        " 00000043:LNS_set_file 1                    00001001",
        "*00000045:LN_special 0x30( 35)              00001002     0 b.h[  7] is_stmt",
    };
    for (const std::string& line : expected)
        EXPECT_TRUE(HasLine(lines, line)) << "'" << line << "' not in\n" << out.str();
    // Compared by position, so nothing may follow the end of the sequence. The address is back at
    // 0 there because ending a sequence resets the registers.
    EXPECT_EQ(lines.size() > 0 ? lines[lines.size() - 1] : "",
              " 00000046:LNS_extended    1 LNE_end_seq     00000000");
}

// One padding byte after the file table puts the end of the tables at 0x24 and the program, by the
// header length, at 0x25. The dump marks the mismatch with two stars and decodes from both places.
// Addresses are 16 digits wide because address8 is set here.
TEST(DWARF2LineDump, AHeaderLengthPastTheFileTableDumpsTheProgramTwice) {
    LineUnit u;
    u.version = 2;
    u.files = {{"a.c", 0}};
    u.header_padding = 1;
    u.program = LineProgram().Copy().bytes();
    const Bytes unit = BuildLineUnit(u);
    std::ostringstream out;
    symbols::DWARF2Defs::DW_line_hdr_common(unit.data())
        .Print(out, true, InfoOf(unit, 0, true), "");
    const std::vector<std::string> lines = test_support::output_lines(out.str());
    EXPECT_TRUE(HasLine(lines, "** dir_file_info=00000024 prog_stmt=00000025")) << out.str();
    int headings = 0;
    for (const std::string& l : lines)
        headings += l == "program statement                             addr     file[line]";
    EXPECT_EQ(headings, 2);
    // The second dump starts at the padding byte: an extended opcode whose length is the copy
    // opcode, cut off by the unit's end.
    EXPECT_TRUE(HasLine(lines, " 00000024:LNS_extended    1                 0000000000000000"))
        << out.str();
    EXPECT_TRUE(HasLine(lines, "*00000025:LNS_copy                          0000000000000000    -1 "
                               "a.c[  1] is_stmt"))
        << out.str();
}

TEST(DWARF2LineDump, DamagedUnitsEndTheDumpInsideTheUnit) {
    // A line_range of 0, an operand cut off by the unit's end, a file table without its end.
    LineUnit zero;
    // Special opcodes and DW_LNS_const_add_pc both divide by line_range, so each of them meets the
    // 0. The raw bytes are DW_LNS_advance_pc and a LEB128 byte whose continuation bit asks for one
    // more byte that is not there.
    zero.files = {{"a.c", 0}};
    zero.line_range = 0;
    zero.program = LineProgram().Special(0x20).ConstAddPc().Raw({2, 0x80}).bytes();
    LineUnit open_table;
    open_table.files = {{"a.c", 0}};
    open_table.header_length = 0x1000;
    for (const LineUnit& u : {zero, open_table}) {
        Bytes unit = BuildLineUnit(u);
        // Only open_table has this header length, which points far past the unit, and it alone
        // loses its last two bytes. InfoOf below then gives the shortened size as the limit.
        if (u.header_length == 0x1000)
            unit.resize(unit.size() - 2);
        // The bytes copied into storage of exactly the unit's size: the sanitizer sees any read
        // past it.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[unit.size()]);
        std::copy(unit.begin(), unit.end(), exact.get());
        auto info = InfoOf(unit, 0, false);
        std::ostringstream out;
        // Only the summary is looked for; what matters is that the dump returns and stays within
        // the exact allocation.
        symbols::DWARF2Defs::DW_line_hdr_common(exact.get()).Print(out, true, info, "");
        EXPECT_NE(out.str().find("DW_ln_hdr@00000000"), std::string::npos);
    }
}

} // namespace
