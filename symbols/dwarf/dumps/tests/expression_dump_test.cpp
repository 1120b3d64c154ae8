// The text of location expressions and .debug_loc entries over hand-made bytes: each operand
// layout, the byte orders and address sizes, MIPS addresses, nested entry values to the depth
// bound, and operands cut short by the expression's end.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/dwarf/dumps/expression_dump.h"
#include "symbols/dwarf/lists/dwarf_list_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace {

using namespace symbols;
using DWARF2Defs::ExpressionView;
using ExprBytes = std::vector<std::uint8_t>;

// Runs PrintExpression over a view built from the arguments and returns the text it streamed. The
// view holds bare pointers into bytes, so the vector has to stay alive and unchanged until the
// call ends; it does here, since the text is copied out before returning.
std::string ExpressionText(const ExprBytes& bytes, bool address8, int family, bool swap,
                           DWARFGenericDefs::e_PRODUCER_values producer) {
    ExpressionView view;
    view.address8 = address8;
    view.producer = producer;
    view.family = family;
    view.swap = swap;
    view.begin = bytes.data();
    // One past the last byte, so an empty vector gives begin equal to end, which is the input of
    // the "empty" case.
    view.end = bytes.data() + bytes.size();
    std::ostringstream out;
    DWARF2Defs::PrintExpression(out, view);
    return out.str();
}

// Table test: each row's text begins with a space because every operation is expected to write its
// own leading separator. Operand values can be checked by hand. For fbreg, 0x7c is a one-byte
// signed LEB128 with its sign bit 0x40 set, so it reads 124 - 128 = -4. For constu, e5 8e 26 gives
// 0x65 + (0x0e << 7) + (0x26 << 14) = 0x98765.
TEST(PrintExpression, WritesEachOperationWithItsOperands) {
    // Doubles as the swap flag in the loop below: the rows are little-endian, so swapping is
    // wanted exactly when the host is big-endian.
    const bool host_big = DWARF2Defs::HostIsBigEndian();
    constexpr auto gnu = DWARFGenericDefs::e_PRODUCER_GNU;
    struct Case {
        const char* what;
        // Rows with several operations also check operand sizes: if one operand took a byte too
        // many or too few, the next opcode would be read from the wrong place and the rest of the
        // text would change. In the plus_uconst row, 90 01 is one operand, 0x10 + (1 << 7) = 144.
        ExprBytes bytes;
        bool address8;
        // Matters for OP_addr: the same bytes 01 10 00 80 are expected as 80001000 for MIPS, with
        // the low bit cleared, and as 80001001 for ARM. It also goes with the register names, such
        // as MIPS_R31 after regx 1f.
        int family;
        // The bytes are little-endian; on a big-endian host they are read swapped.
        const char* text;
    } cases[] = {
        {"fbreg -4", {0x91, 0x7c}, false, PROCFAMILY_MIPS, " OP_fbreg -4"},
        {"addr on MIPS",
         {0x03, 0x01, 0x10, 0x00, 0x80},
         false,
         PROCFAMILY_MIPS,
         " OP_addr 80001000"},
        {"addr elsewhere",
         {0x03, 0x01, 0x10, 0x00, 0x80},
         false,
         PROCFAMILY_ARM,
         " OP_addr 80001001"},
        {"addr of 8 bytes",
         {0x03, 0x01, 0x10, 0, 0, 0, 0, 0, 0x90},
         true,
         PROCFAMILY_MIPS,
         " OP_addr 9000000000001000"},
        {"constu of 3 bytes",
         {0x10, 0xe5, 0x8e, 0x26},
         false,
         PROCFAMILY_MIPS,
         " OP_constu 098765"},
        {"consts -1", {0x11, 0x7f}, false, PROCFAMILY_MIPS, " OP_consts ffffffffffffffff"},
        {"const1u to const8s",
         {0x08, 0x05, 0x09, 0xff, 0x0a, 0x34, 0x12, 0x0d, 0x78, 0x56, 0x34,
          0x12, 0x0e, 1,    0,    0,    0,    0,    0,    0,    0},
         false,
         PROCFAMILY_MIPS,
         " OP_const1u 05 OP_const1s ff OP_const2u 1234 OP_const4s 12345678 OP_const8u "
         "0000000000000001"},
        {"pick, deref_size, plus_uconst",
         {0x15, 0x02, 0x94, 0x04, 0x23, 0x90, 0x01},
         false,
         PROCFAMILY_MIPS,
         " OP_pick 2 OP_deref_size 4 OP_plus_uconst 144"},
        {"bra and skip",
         {0x28, 0xfe, 0xff, 0x2f, 0x10, 0x00},
         false,
         PROCFAMILY_MIPS,
         " OP_bra -2 OP_skip 16"},
        {"breg29", {0x8d, 0x10}, false, PROCFAMILY_MIPS, " OP_breg29 16"},
        {"regx 31 of a GNU unit on MIPS",
         {0x90, 0x1f},
         false,
         PROCFAMILY_MIPS,
         " OP_regx 0000001f(MIPS_R31)"},
        {"bregx", {0x92, 0x1d, 0x78}, false, PROCFAMILY_MIPS, " OP_bregx 0000001d(MIPS_R29) -8"},
        {"piece and bit_piece",
         {0x50, 0x93, 0x04, 0x9d, 0x08, 0x10},
         false,
         PROCFAMILY_MIPS,
         " OP_reg0 OP_piece 00000004 OP_bit_piece 00000008 00000010"},
        {"call2 and call4",
         {0x98, 0x34, 0x12, 0x99, 0x78, 0x56, 0x34, 0x12},
         false,
         PROCFAMILY_MIPS,
         " OP_call2 00001234 OP_call4 12345678"},
        {"GNU_implicit_pointer",
         {0xf2, 0x2c, 0x01, 0x00, 0x00, 0x7c},
         false,
         PROCFAMILY_MIPS,
         " OP_GNU_implicit_pointer sym=0000012c ofs=fffffffc"},
        {"GNU_entry_value of reg0",
         {0xf3, 0x01, 0x50, 0x9f},
         false,
         PROCFAMILY_MIPS,
         " OP_GNU_entry_value OP_reg0 OP_stack_value"},
        {"GNU_entry_value of nothing",
         {0xf3, 0x00},
         false,
         PROCFAMILY_MIPS,
         " OP_GNU_entry_value <empty>"},
        {"GNU types",
         {0xf4, 0x2a, 0x02, 0x01, 0x02, 0xf5, 0x04, 0x2a, 0xf6, 0x04,
          0x2a, 0xf7, 0x2a, 0xf9, 0x2b, 0xfa, 0x10, 0x00, 0x00, 0x00},
         false,
         PROCFAMILY_MIPS,
         " OP_GNU_const_type OP_GNU_regval_type OP_GNU_deref_type OP_GNU_convert type=0000002a "
         "OP_GNU_reinterpret type=0000002b OP_GNU_parameter_ref ofs=00000010"},
        {"implicit_value steps over its bytes",
         {0x9e, 0x02, 0x34, 0x12, 0x9f},
         false,
         PROCFAMILY_MIPS,
         " OP_implicit_value 00000002 OP_stack_value"},
        {"empty", {}, false, PROCFAMILY_MIPS, " <empty>"},
        // Operands never pass the expression's end.
        {"addr cut short", {0x03, 0x00, 0x10}, false, PROCFAMILY_MIPS, " OP_addr <cut>"},
        {"regx without its register", {0x90, 0x9f}, false, PROCFAMILY_MIPS, " OP_regx <cut>"},
        {"entry value longer than the expression",
         {0xf3, 0x05, 0x50},
         false,
         PROCFAMILY_MIPS,
         " OP_GNU_entry_value <cut>"},
        {"const_type cut in its bytes",
         {0xf4, 0x2a, 0x04, 0x01},
         false,
         PROCFAMILY_MIPS,
         " OP_GNU_const_type <cut>"},
        {"unknown operations take one byte",
         {0xe5, 0x50},
         false,
         PROCFAMILY_MIPS,
         " OP_user_0xe5 OP_reg0"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since every row fails at the same EXPECT_EQ.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExpressionText(c.bytes, c.address8, c.family, host_big, gnu), c.text);
    }
}

// Checks both sides of the bound: one level below it reg0 is still printed, at the bound the
// innermost entry value becomes <nested>. No operand here is wider than a byte, so swap is false
// whatever the host.
TEST(PrintExpression, NestedEntryValuesStopAtTheDepthBound) {
    // entry_value(entry_value(...(reg0))) of depth levels around reg0.
    const auto nested = [](int depth) {
        // The innermost expression is 0x50, reg0; each round of the loop wraps what has been built
        // so far.
        ExprBytes bytes{0x50};
        for (int i = 0; i < depth; ++i) {
            // An entry value is its opcode, the length of its body, then the body. Two levels give
            // 50, then f3 01 50, then f3 03 f3 01 50. The length is written as one raw byte, which
            // is a whole LEB128 number only below 128, so this helper is good for depths up to 64.
            ExprBytes outer{0xf3, static_cast<std::uint8_t>(bytes.size())};
            outer.insert(outer.end(), bytes.begin(), bytes.end());
            bytes = outer;
        }
        return bytes;
    };
    // The operations expected before the last printed level, one fewer than the bound. The three
    // expectations below share this prefix and differ in what follows it.
    std::string shallow;
    for (int i = 0; i < DWARF2Defs::kExpressionDumpDepth - 1; ++i)
        shallow += " OP_GNU_entry_value";
    EXPECT_EQ(ExpressionText(nested(DWARF2Defs::kExpressionDumpDepth - 1), false, PROCFAMILY_MIPS,
                             false, DWARFGenericDefs::e_PRODUCER_GNU),
              shallow + " OP_reg0");
    // One level deeper, the innermost entry value is stepped over whole.
    EXPECT_EQ(ExpressionText(nested(DWARF2Defs::kExpressionDumpDepth), false, PROCFAMILY_MIPS,
                             false, DWARFGenericDefs::e_PRODUCER_GNU),
              shallow + " OP_GNU_entry_value <nested>");
    // Deep nesting within a long expression ends without recursing once per level.
    // Sixty levels: every length still fits one LEB128 byte.
    ExprBytes deep = nested(60);
    // OP_stack_value after the outermost entry value shows that printing resumes at the right byte
    // once the nested part is stepped over. At sixty levels the nested part has 1 + 2 * 60 = 121
    // bytes and its outermost length is 119. The expected text also needs the depth bound to be no
    // more than 60.
    deep.push_back(0x9f);
    EXPECT_EQ(ExpressionText(deep, false, PROCFAMILY_MIPS, false, DWARFGenericDefs::e_PRODUCER_GNU),
              shallow + " OP_GNU_entry_value <nested> OP_stack_value");
}

// Each row is a begin address, an end address, a two-byte expression length and then the
// expression. In the first row 00 01 00 00 and 20 01 00 00 give 100 and 120, the length 02 00
// covers 91 7c, and that prints as fbreg -4.
TEST(DWLocRange, PrintsTheRangeAndItsExpression) {
    const bool host_big = DWARF2Defs::HostIsBigEndian();
    struct Case {
        const char* what;
        // The byte order of this row's bytes, not of the host; the swap flag is worked out from
        // both in the loop.
        bool big;
        // Chooses DW_loc_range64, whose two addresses take 16 bytes instead of 8 and print with 16
        // digits each.
        bool wide;
        ExprBytes bytes;
        // Tells the two end-of-list rows apart. When false, the row has only the two zero
        // addresses and nothing follows the range; when true, it also has a zero length, which
        // prints as <empty>.
        bool show_empty;
        const char* text;
    } cases[] = {
        {"little-endian, indent 2",
         false,
         false,
         {0x00, 0x01, 0, 0, 0x20, 0x01, 0, 0, 0x02, 0x00, 0x91, 0x7c},
         false,
         "  [00000100, 00000120)  OP_fbreg -4"},
        {"big-endian",
         true,
         false,
         {0, 0, 0x01, 0x00, 0, 0, 0x01, 0x20, 0x00, 0x01, 0x50},
         false,
         "  [00000100, 00000120)  OP_reg0"},
        {"end of list", false, false, {0, 0, 0, 0, 0, 0, 0, 0}, false, "  [00000000, 00000000)"},
        {"end of list shown",
         false,
         false,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         true,
         "  [00000000, 00000000)  <empty>"},
        {"8-byte addresses",
         false,
         true,
         {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x20, 0x01, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x51},
         false,
         "  [0000000000000100, 0000000000000120)  OP_reg1"},
        {"expression past the end",
         false,
         false,
         {0x00, 0x01, 0, 0, 0x20, 0x01, 0, 0, 0x05, 0x00},
         false,
         "  [00000100, 00000120) <cut>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Swapping is needed when the two orders differ: big-endian bytes on a little-endian host
        // give true, and the same bytes on a big-endian host give false.
        const bool swap = c.big != host_big;
        // Limits what Print may take as the expression. The last row claims a length of 5 but ends
        // right after the length field, so the expected text is <cut>.
        const std::uint8_t* end = c.bytes.data() + c.bytes.size();
        std::ostringstream out;
        // Both branches pass the same arguments; the 2 is the indent, seen as the two spaces that
        // open every expected text.
        if (c.wide)
            DWARF2Defs::DW_loc_range64(c.bytes.data())
                .Print(out, DWARFGenericDefs::e_PRODUCER_GNU, swap, 2, c.show_empty, end);
        else
            DWARF2Defs::DW_loc_range(c.bytes.data())
                .Print(out, DWARFGenericDefs::e_PRODUCER_GNU, swap, 2, c.show_empty, end);
        EXPECT_EQ(out.str(), c.text);
    }
}

} // namespace
