// The DWARF version 1 value printers, bound and unbound, and the printers of the ".line"
// records: hand-made records and the line tables of data/dwarf1_lines.s assembled in both byte
// orders.

#include "symbols/dwarf/records/dwarf1_definitions.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/tests/support/dwarf_section_bytes.h"

namespace {

using namespace symbols;
using namespace symbols::DWARF1Definitions;
using dwarf_testing::SectionBytes;

// Each test prints into a string stream and compares the whole text. The value tests put printers
// of many types into one table and run them on streams whose format was disturbed beforehand. The
// line table tests build or extract raw bytes in a chosen byte order and ask for swapping only
// when that order differs from the host's, so both paths run on any host.
constexpr Producer kGreenHills = DWARFGenericDefs::e_PRODUCER_GREENHILLS;
constexpr Producer kGnu = DWARFGenericDefs::e_PRODUCER_GNU;
constexpr Producer kParvane = DWARFGenericDefs::e_PRODUCER_PARVANE;
constexpr Producer kArm = DWARFGenericDefs::e_PRODUCER_ARM;

// One row of the value table. Both calls are type-erased, which lets tags, attributes, forms and
// the other value types share a single array.
struct Dwarf1TextCase {
    const char* expected;
    // The value's printer bound to it, and the same printer called directly.
    DWARFNamePrinter bound;
    // Holds a lambda around the overloaded PrintValue, since the overload has to be picked while
    // the value's type is still known.
    std::function<std::ostream&(std::ostream&)> direct;
};

// For value types whose text depends on the producer; the two-argument overload below serves those
// that take none. The choice is made by the number of arguments in the table row.
template <class Value>
Dwarf1TextCase Dwarf1Text(const char* expected, Value value, Producer producer) {
    // The lambda captures value and producer by copy, because the row is run after this function
    // has returned.
    return {expected, ValueText(value, producer),
            [value, producer](std::ostream& out) -> std::ostream& {
                return PrintValue(out, value, producer);
            }};
}

// ValueText and PrintValue are called without a producer here, so a row for a form, modifier or
// language cannot pass one by mistake.
template <class Value>
Dwarf1TextCase Dwarf1Text(const char* expected, Value value) {
    return {expected, ValueText(value),
            [value](std::ostream& out) -> std::ostream& { return PrintValue(out, value); }};
}

// Numbers that belong to one producer are listed under several: tag 0x8001 is TAG_namelist for
// kGnu but TAG_0x8001 for kGreenHills and kParvane, and attribute 0x2005 is AT_prv_space for
// kParvane but AT_usr_0x2005 for kGreenHills.
TEST(DWARF1Definitions, EveryKindOfValueHasItsText) {
    // Rows sit on both sides of the range limits. Modifier 0x7f gives MOD_0x7f while 0x80 gives
    // MOD_80, and operation 7 has a name while 8 falls back to OP_0x08.
    const Dwarf1TextCase cases[] = {
        Dwarf1Text(" TAG_padding", CDwf1TagVal(0), kGreenHills),
        Dwarf1Text(" TAG_global_variable", CDwf1TagVal(7), kGnu),
        Dwarf1Text(" TAG_with_stmt", CDwf1TagVal(0x22), kArm),
        Dwarf1Text(" TAG_0x0008", CDwf1TagVal(8), kGnu),
        Dwarf1Text(" TAG_0x407f", CDwf1TagVal(0x407f), kGnu),
        Dwarf1Text(" TAG_namelist", CDwf1TagVal(0x8001), kGnu),
        Dwarf1Text(" TAG_0x8001", CDwf1TagVal(0x8001), kGreenHills),
        Dwarf1Text(" TAG_0x8001", CDwf1TagVal(0x8001), kParvane),
        Dwarf1Text(" TAG_gnu_0x8004", CDwf1TagVal(0x8004), kGnu),
        Dwarf1Text(" TAG_class_template", CDwf1TagVal(0x8003), kGnu),
        Dwarf1Text(" AT_sibling", CDwf1AtVal(0x12), kGreenHills),
        Dwarf1Text(" AT_const_value_data8", CDwf1AtVal(0x1c7), kGnu),
        Dwarf1Text(" AT_virtual", CDwf1AtVal(0x308), kGnu),
        Dwarf1Text(" AT_0x0047", CDwf1AtVal(0x47), kGnu),
        Dwarf1Text(" AT_prv_space", CDwf1AtVal(0x2005), kParvane),
        Dwarf1Text(" AT_prv_", CDwf1AtVal(0x2006), kParvane),
        Dwarf1Text(" AT_usr_0x2005", CDwf1AtVal(0x2005), kGreenHills),
        Dwarf1Text(" AT_gnu_body_begin", CDwf1AtVal(0x8041), kGnu),
        Dwarf1Text(" AT_gnu_0x8042", CDwf1AtVal(0x8042), kGnu),
        Dwarf1Text(" FORM_addr", CDwf1FrmVal(1)),
        Dwarf1Text(" FORM_string", CDwf1FrmVal(8)),
        Dwarf1Text(" FORM_0x9", CDwf1FrmVal(9)),
        Dwarf1Text(" FORM_0x0", CDwf1FrmVal(0)),
        Dwarf1Text(" OP_basereg", CDwf1OpVal(2), kGreenHills),
        Dwarf1Text(" OP_add", CDwf1OpVal(7), kGnu),
        Dwarf1Text(" OP_0x08", CDwf1OpVal(8), kGnu),
        Dwarf1Text(" OP_gnu_mult", CDwf1OpVal(0x80), kGnu),
        Dwarf1Text(" OP_gnu_0x81", CDwf1OpVal(0x81), kGnu),
        Dwarf1Text(" OP_usr_0x81", CDwf1OpVal(0x81), kGreenHills),
        Dwarf1Text(" OP_usr_0x80", CDwf1OpVal(0x80), kArm),
        Dwarf1Text(" FT_char", CDwf1FtVal(1), kGreenHills),
        Dwarf1Text(" FT_label", CDwf1FtVal(0x17), kGnu),
        Dwarf1Text(" FT_0x0013", CDwf1FtVal(0x13), kGnu),
        Dwarf1Text(" FT_gnu_u_long_long", CDwf1FtVal(0x8208), kGnu),
        Dwarf1Text(" FT_gnu_real128", CDwf1FtVal(0xa310), kGnu),
        Dwarf1Text(" FT_gnu_0x8001", CDwf1FtVal(0x8001), kGnu),
        Dwarf1Text(" FT_0x8208", CDwf1FtVal(0x8208), kParvane),
        Dwarf1Text(" MOD_pointer_to", CDwd1ModVal(1)),
        Dwarf1Text(" MOD_volatile", CDwd1ModVal(4)),
        Dwarf1Text(" MOD_0x05", CDwd1ModVal(5)),
        Dwarf1Text(" MOD_0x7f", CDwd1ModVal(127)),
        Dwarf1Text(" MOD_80", CDwd1ModVal(0x80)),
        Dwarf1Text(" ORD_row_major", CDwf1OrdVal(0)),
        Dwarf1Text(" ORD_col_major", CDwf1OrdVal(1)),
        Dwarf1Text(" ORD_?_2", CDwf1OrdVal(2)),
        Dwarf1Text(" FMT_FT_cc", CDwf1FmtVal(0)),
        Dwarf1Text(" FMT_UT_xc", CDwf1FmtVal(6)),
        Dwarf1Text(" FMT_ET", CDwf1FmtVal(8)),
        Dwarf1Text(" FMT_?_9", CDwf1FmtVal(9)),
        Dwarf1Text("REG_1d", CDwf1RegVal(0x1d), kGnu),
        Dwarf1Text("REG_05", CDwf1RegVal(5), kGreenHills),
        // The address space takes the stream's own format: hexadecimal here.
        Dwarf1Text("2a", CDwf1ASVal(42)),
        // Languages have no leading blank; the user range is marked as such.
        Dwarf1Text("LANG_C89", CDwf1LangVal(1)),
        Dwarf1Text("LANG_C_PLUS_PLUS", CDwf1LangVal(4)),
        Dwarf1Text("LANG_MODULA2", CDwf1LangVal(0xa)),
        Dwarf1Text("LANG_0x000b", CDwf1LangVal(0xb)),
        Dwarf1Text("LANG_user_0x8001", CDwf1LangVal(0x8001)),
    };
    // Every row gets two new streams, as a printer leaves its base, alignment and fill set and
    // would otherwise change the next row's text.
    for (const Dwarf1TextCase& c : cases) {
        std::ostringstream bound, direct;
        // A stream that another printer left in hexadecimal with '0' fill and left adjustment.
        bound << std::hex << std::left << std::setfill('0');
        // Left adjustment makes the numbers telling: 8 padded to four places would come out as
        // 8000, so the expected TAG_0x0008 needs a printer that sets right adjustment itself.
        direct << std::hex << std::left << std::setfill('0');
        // The addresses are compared to prove that the very stream passed in is returned, which
        // chained output relies on.
        EXPECT_EQ(&c.bound(bound), &bound);
        EXPECT_EQ(&c.direct(direct), &direct);
        EXPECT_EQ(bound.str(), c.expected);
        EXPECT_EQ(direct.str(), c.expected);
    }
}

// Where a text says "hex 4" without zero fill, the stream's own fill pads it.
TEST(DWARF1Definitions, UnfilledNumbersTakeTheStreamsFill) {
    // Only the bound printer is kept, since the test above already holds the bound and direct
    // forms to the same text.
    struct Case {
        const char* expected;
        DWARFNamePrinter print;
    };
    // 0x47 in four places leaves two for the fill and gives **47, while 0x2005 uses all four and
    // shows none. The tag and operation rows keep their zeros, so those printers set the fill
    // themselves.
    const Case cases[] = {
        {" AT_0x**47", ValueText(CDwf1AtVal(0x47), kGnu)},
        {" FT_0x**13", ValueText(CDwf1FtVal(0x13), kGnu)},
        {" AT_usr_0x2005", ValueText(CDwf1AtVal(0x2005), kGreenHills)},
        {" TAG_0x0008", ValueText(CDwf1TagVal(8), kGnu)},
        {" OP_0x08", ValueText(CDwf1OpVal(8), kGnu)},
        {" ORD_?_7", ValueText(CDwf1OrdVal(7))},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // The stream is otherwise new and so decimal; 0x13 must still print as 13 and not 19,
        // which shows that the printer selects hexadecimal.
        out << std::setfill('*');
        c.print(out);
        EXPECT_EQ(out.str(), c.expected);
    }
}

// Checks a single record and a single header apart from any table, so that a failure in the table
// tests can be told from one in the field formats.
TEST(DWARF1Definitions, LineRecordsPrintTheirFields) {
    const bool host_big = DWARF2Defs::HostIsBigEndian();
    struct Case {
        const char* what;
        // The byte order in which the record is written, independent of the host's.
        bool big_endian;
        std::uint32_t line;
        // 0xffff is the value that prints as "none"; every other position prints as a decimal
        // number.
        std::uint16_t position;
        std::uint32_t delta;
        // Added to the record's delta in 32 bits: 0x00400000 and 0x10 give 00400010, and a base of
        // 1 with delta 0xffffffff wraps to 00000000.
        std::uint32_t base;
        const char* expected;
    };
    const Case cases[] = {
        {"line 7 at 3", false, 7, 3, 0x10, 0x00400000, "line=    7 col=  3 addr=00400010"},
        {"no position", true, 8, 0xffff, 0x18, 0x00400000, "line=    8 col=none     addr=00400018"},
        {"wide numbers", false, 123456, 1234, 0xffffffff, 1, "line=123456 col=1234 addr=00000000"},
        {"position 0xff00 swapped", true, 1, 0xff00, 0, 0, "line=    1 col=65280 addr=00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The calls append four, two and four bytes without padding, which makes the ten-byte
        // record that the table tests count with.
        SectionBytes s{c.big_endian, {}};
        s.u32(c.line).u16(c.position).u32(c.delta);
        std::ostringstream out;
        // The second argument says whether to swap, not which order the bytes have, so it is true
        // when the record's order and the host's differ.
        DW_lineno(s.bytes.data()).Print(out, c.big_endian != host_big, c.base);
        EXPECT_EQ(out.str(), c.expected);
    }
    SectionBytes header{true, {}};
    // 0x26 is 38, the eight bytes of this header and three records of ten. No record follows, as
    // the header's printer is given only its own fields to show.
    header.u32(0x26).u32(0x00400000);
    std::ostringstream out;
    DW_line_hdr(header.bytes.data()).Print(out, !host_big);
    EXPECT_EQ(out.str(), "l_length=00000026 l_addr=00400000");
}

// Two limits apply at once, the length in the header and the size of the section, and the rows let
// each of them be the smaller one in turn.
TEST(DWARF1Definitions, ALineTablePrintsOnlyTheEntriesItsLengthAndTheSectionHold) {
    const bool host_big = DWARF2Defs::HostIsBigEndian();
    struct Case {
        const char* what;
        // Written into the header as it stands and counting the header's own eight bytes; it need
        // not agree with the number of entries that follow.
        std::uint32_t length;
        // Entries present after the header, and bytes that follow them.
        int entries;
        // Filler bytes, fewer than an entry needs, that must not be printed as one.
        int trailing;
        // When false, the output ends after the "lines=" line.
        bool with_entries;
        std::vector<std::string> expected;
    };
    // "lines=" shows the last entry's index, (length - 8) / 10 - 1: 38 gives 2, 47 also gives 2 as
    // the odd nine bytes drop out, and 0xffffffff gives 429496727. Lengths of 8 or less give -1
    // and must not wrap to a huge count.
    const Case cases[] = {
        {"three entries",
         8 + 3 * 10,
         3,
         0,
         true,
         {"l_length=00000026 l_addr=00001000", "  lines=2", "  line=    1 col=  0 addr=00001100",
          "  line=    2 col=  1 addr=00001104", "  line=    3 col=  2 addr=00001108"}},
        {"three entries, header only",
         8 + 3 * 10,
         3,
         0,
         false,
         {"l_length=00000026 l_addr=00001000", "  lines=2"}},
        {"a partial entry is no entry",
         8 + 3 * 10 + 9,
         4,
         0,
         true,
         {"l_length=0000002f l_addr=00001000", "  lines=2", "  line=    1 col=  0 addr=00001100",
          "  line=    2 col=  1 addr=00001104", "  line=    3 col=  2 addr=00001108"}},
        {"no entries", 8, 0, 0, true, {"l_length=00000008 l_addr=00001000", "  lines=-1"}},
        {"length below the header",
         4,
         0,
         0,
         true,
         {"l_length=00000004 l_addr=00001000", "  lines=-1"}},
        {"length 0", 0, 0, 0, true, {"l_length=00000000 l_addr=00001000", "  lines=-1"}},
        {"more entries claimed than the section holds",
         8 + 5 * 10,
         2,
         7,
         true,
         {"l_length=0000003a l_addr=00001000", "  lines=4", "  line=    1 col=  0 addr=00001100",
          "  line=    2 col=  1 addr=00001104"}},
        {"the largest length",
         0xffffffffu,
         1,
         0,
         true,
         {"l_length=ffffffff l_addr=00001000", "  lines=429496727",
          "  line=    1 col=  0 addr=00001100"}},
    };
    for (bool big : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (big ? " (big-endian)" : " (little-endian)"));
            // The section is built anew for each order from the same row, so the expected text is
            // shared by both.
            SectionBytes s{big, {}};
            s.u32(c.length).u32(0x1000);
            // Entry i has line i + 1, position i and delta 4 * i. With base 0x1000 and the 0x100
            // passed to Print, i = 1 prints address 00001104.
            for (int i = 0; i < c.entries; ++i)
                s.u32(i + 1).u16(i).u32(4 * i);
            for (int i = 0; i < c.trailing; ++i)
                s.u8(0xee);
            // Exactly as large as the section, so that the sanitizer sees any read past it.
            const std::unique_ptr<std::uint8_t[]> section(new std::uint8_t[s.bytes.size()]);
            std::copy(s.bytes.begin(), s.bytes.end(), section.get());
            // The table is told the real size of the section, which may be far below the length
            // its header claims. With length 58 and 35 bytes present it may print two entries,
            // since the last seven bytes are too few for a third.
            const DW_lhdr_lines table(section.get(), static_cast<std::uint32_t>(s.bytes.size()));
            std::ostringstream out;
            // The 2 indents the lines below the header, and 0x100 is added to the entries'
            // addresses but not to the l_addr that the header line shows.
            table.Print(out, big != host_big, c.with_entries, 2, 0x100);
            std::string expected;
            for (const std::string& line : c.expected)
                expected += line + "\n";
            EXPECT_EQ(out.str(), expected);
        }
    }
    // A header cut short prints nothing.
    const std::uint8_t four[4] = {0, 0, 0, 8};
    std::ostringstream out;
    // Four bytes cannot hold the eight-byte header, so even its length must not be read or
    // printed.
    DW_lhdr_lines(four, 4).Print(out, false, true, 0, 0);
    EXPECT_EQ(out.str(), "");
}

// The ".line" sections assembled from data/dwarf1_lines.s, unit after unit.
TEST(DWARF1Definitions, AssembledLineTablesPrintInBothByteOrders) {
    const std::string expected = "l_length=00000026 l_addr=00400000\n"
                                 "    lines=2\n"
                                 "    line=    7 col=  3 addr=00400010\n"
                                 "    line=    8 col=none     addr=00400018\n"
                                 "    line=12345 col=120 addr=00400040\n"
                                 "l_length=00000008 l_addr=00400100\n"
                                 "    lines=-1\n"
                                 "l_length=0000001c l_addr=00400200\n"
                                 "    lines=1\n"
                                 "    line=   99 col=  0 addr=00400204\n";
    // One expected text serves both objects, because byte order must not show in the output.
    for (const std::string order : {"be", "le"}) {
        SCOPED_TRACE(order);
        const std::string object = std::string(XQ_DWARF1_ENTRIES) + "/dwarf1_lines_" + order + ".o";
        test_support::scratch_directory scratch;
        const std::string file = scratch.path() + "line.bin";
        // An output name is given because llvm-objcopy would otherwise rewrite its input, and the
        // object is shared by other runs. Both results go to the scratch directory.
        test_support::shell_output(std::string(XQ_LLVM_OBJCOPY) + " --dump-section .line=" + file +
                                   " " + object + " " + scratch.path() + "rest.o");
        const std::string contents = test_support::file_contents(file);
        // The units take 38, 8 and 18 bytes. The last is ten short of its stated 28, so a section
        // of another size would no longer exercise that case. The assertion stops the test before
        // the walk.
        ASSERT_EQ(contents.size(), 38u + 8u + 18u);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(contents.data());
        const auto size = static_cast<std::uint32_t>(contents.size());
        const bool swapped = (order == "be") != DWARF2Defs::HostIsBigEndian();
        std::ostringstream out;
        // Wider than the 32-bit length added to it, so a very large length moves it past the end
        // instead of wrapping back into the section.
        std::uint64_t at = 0;
        // Runs only while a whole header is left. After the third unit the offset is 46 + 28 = 74,
        // beyond the 64 bytes, and the loop ends.
        while (at + DW_line_hdr::size <= size) {
            // The table gets everything up to the section's end, not just its own unit; its own
            // length has to keep it from running into the next one.
            const DW_lhdr_lines table(bytes + at, static_cast<std::uint32_t>(size - at));
            table.Print(out, swapped, true, 4, 0);
            // A length below the header's size would put the next unit inside this header, and a
            // length of 0 would repeat the same unit forever.
            if (table.Length(swapped) < DW_line_hdr::size)
                break;
            at += table.Length(swapped);
        }
        EXPECT_EQ(out.str(), expected);
    }
}

} // namespace
