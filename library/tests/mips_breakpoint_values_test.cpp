/*
 * Pins the functions that turn a breakpoint request into register values: the register and bits an
 * action touches, byte swapping within an access, and the lanes and value of a data comparison in
 * a 32-bit and a 64-bit register set. The results depend on the arguments alone, so the tests are
 * mostly tables, joined by a sweep that works out the expected lanes byte by byte. In a lane mask
 * a set bit means that the byte is not compared.
 */
#include "library/mips_breakpoint_values.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Builds a mask from bit positions: {0, 1, 2} gives 7. Positions must be 0 to 31, since a larger
// shift of a 32-bit value is undefined.
std::uint32_t Bits(std::initializer_list<int> positions) {
    std::uint32_t bits = 0;
    for (int p : positions) {
        bits |= 1u << p;
    }
    return bits;
}

// The clear mask has ones for the bits that stay. Instruction breakpoint 3 is the odd one of the
// second pair, so it moves from 7702 to 7705 and uses bits 16 and up. Trace breakpoint 2 starts at
// bit 3 * 2 = 6, so action 5 sets bits 6 and 8 beside both enables. For instruction breakpoints
// the cleared bits depend on the action: 1 clears three, 4 clears two and 7 clears none, so the
// mask cannot be taken from the index alone.
TEST(BreakpointActionUpdate, PicksRegisterAndField) {
    const struct {
        std::uint32_t reg, index, action;
        std::uint32_t expected_reg, clear_mask, set_bits;
    } cases[] = {
        // Instruction breakpoints: two per register, the odd one in the upper half.
        {7702, 0, 1, 7702, ~Bits({0, 1, 2}), Bits({0})},
        {7702, 3, 1, 7705, ~Bits({16, 17, 18}), Bits({16})},
        {7702, 4, 4, 7712, ~Bits({0, 1}), 4},
        {7702, 7, 7, 7713, 0xFFFFFFFF, 7u << 16},
        {7702, 6, 2, 7713, ~Bits({0}), 0},
        {7702, 5, 12, 7712, ~(3u << 16), 4u << 16}, // only the low three bits choose
        {7702, 8, 1, 7702, 0xFFFFFFFF, 0},
        // Data breakpoints: four of them in two registers.
        {7703, 1, 3, 7703, ~(7u << 16), 3u << 16},
        {7703, 2, 5, 7707, ~7u, 5},
        {7703, 3, 6, 7707, ~(5u << 16), 4u << 16},
        {7703, 4, 1, 7703, 0xFFFFFFFF, 0},
        // Trace breakpoint controls: three bits per breakpoint and both enables.
        {223, 2, 5, 223, ~Bits({6, 7, 8}), Bits({28, 29, 6, 8})},
        {255, 0, 0, 255, ~7u, 0x30000000},
        {255, 8, 3, 255, ~(7u << 24), 0x33000000},
        {223, 9, 1, 223, 0xFFFFFFFF, 0},
        // Any other register: one enable bit per breakpoint.
        {100, 3, 0, 100, ~8u, 0x10000000},
        {100, 3, 1, 100, ~8u, 0x10000008},
        {100, 14, 1, 100, ~(1u << 14), 0x10004000},
        {100, 0, 2, 100, ~1u, 0x10000000},
        {100, 15, 1, 100, 0xFFFFFFFF, 0},
        {7705, 0, 1, 7705, ~1u, 0x10000001},
    };
    // An index past a register's breakpoints gives a change that does nothing: the register as
    // passed, a mask of all ones and no bits to set. Instruction breakpoint 8, data breakpoint 4
    // and trace breakpoint 9 show this.
    for (const auto& c : cases) {
        const BreakpointActionChange change = BreakpointActionUpdate(c.reg, c.index, c.action);
        EXPECT_EQ(change.register_index, c.expected_reg) << c.reg << " " << c.index;
        EXPECT_EQ(change.clear_mask, c.clear_mask) << c.reg << " " << c.index;
        EXPECT_EQ(change.set_bits, c.set_bits) << c.reg << " " << c.index;
    }
}

// Sizes 2, 4 and 8 reverse that many low bytes and drop what lies above: 0x7788 at the bottom
// becomes 0x8877. Other sizes, including 1, return the whole value as it is, without cutting it to
// the access.
TEST(SwapForSize, ReversesBytesWithinTheAccess) {
    const struct {
        std::uint64_t value, size, expected;
    } cases[] = {
        {0x1122334455667788, 1, 0x1122334455667788}, {0x1122334455667788, 2, 0x8877},
        {0x1122334455667788, 4, 0x88776655},         {0x1122334455667788, 8, 0x8877665544332211},
        {0x1122334455667788, 3, 0x1122334455667788}, {0x1122334455667788, 16, 0x1122334455667788},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SwapForSize(c.value, c.size), c.expected) << c.size;
    }
}

// The 32-bit set handles big-endian by moving the lane: byte address 1 uses lane 1 in
// little-endian (mask 0xD, value at bit 8) but lane 2 in big-endian (mask 0xB, value at bit 16).
// The 64-bit set keeps the lane and reverses the value's bytes. The ignore mask follows the
// value's bytes into their lanes: at 0x1004 in big-endian, ignoring the low byte 0xD4 of
// 0xA1B2C3D4 adds lane 7, so 0x0F becomes 0x8F. A size such as 3 leaves the lane mask at 0.
TEST(DataCompareValue, CasesOfBothRegisterSets) {
    const struct {
        bool wide;
        std::uint64_t address, value, size, ignore;
        bool big_endian;
        DataCompareValue expected;
    } cases[] = {
        {false, 0x1001, 0xAB, 1, 0, false, {0xD, 0, 0xAB00, 0}},
        {false, 0x1001, 0xAB, 1, 0, true, {0xB, 0, 0xAB0000, 0}},
        {false, 0x1003, 0xAB, 1, 0, true, {0xF & ~1u, 0, 0xAB, 0}},
        {false, 0x1002, 0xABCD, 2, 0, false, {0x3, 0, 0xABCD0000, 0}},
        {false, 0x1000, 0xABCD, 2, 0, true, {0x3, 0, 0xABCD0000, 0}},
        {false, 0x1002, 0xABCD, 2, 0, true, {0xC, 0, 0xABCD, 0}},
        // Ignored bytes join the lanes that are not compared.
        {false, 0x1002, 0xABCD, 2, 0xFF00, false, {0xB, 0, 0xABCD0000, 0}},
        {false, 0x1000, 0x12345678, 4, 0x00FF00FF, false, {0x5, 0, 0x12345678, 0}},
        {false, 0x1000, 0x12345678, 4, 0xFFFFFFFF, false, {0xF, 0, 0x12345678, 0}},
        {false, 0x1000, 0x12345678, 4, 0xFF00FFFF, false, {0xB, 0, 0x12345678, 0}},
        {false, 0x1000, 0x12345678, 4, 0, false, {0x0, 0, 0x12345678, 0}},
        // 64-bit registers: sixteen lanes over two doublewords.
        {true, 0x100C, 0x12345678, 4, 0, false, {0xFF, 0x0F, 0, 0x1234567800000000}},
        {true, 0x1003, 0xAB, 1, 0, false, {0xF7, 0xFF, 0xAB000000, 0}},
        {true, 0x1008, 0x1122334455667788, 8, 0, false, {0xFF, 0x00, 0, 0x1122334455667788}},
        {true, 0x1000, 0x1122334455667788, 8, 0, true, {0x00, 0xFF, 0x8877665544332211, 0}},
        {true, 0x1004, 0xA1B2C3D4, 4, 0x000000FF, true, {0x8F, 0xFF, 0xD4C3B2A100000000, 0}},
        {true, 0x1002, 0xABCD, 2, 0xFFFF, false, {0xFF, 0xFF, 0xABCD0000, 0}},
        {true, 0x1000, 0xABCD, 3, 0, false, {0x00, 0x00, 0xABCD, 0}},
    };
    for (const auto& c : cases) {
        // The table holds 64-bit fields for both sets, so arguments for the 32-bit function are
        // narrowed explicitly.
        const DataCompareValue got =
            c.wide ? DataCompareValue64(c.address, c.value, c.size, c.ignore, c.big_endian)
                   : DataCompareValue32(static_cast<std::uint32_t>(c.address),
                                        static_cast<std::uint32_t>(c.value),
                                        static_cast<std::uint32_t>(c.size),
                                        static_cast<std::uint32_t>(c.ignore), c.big_endian);
        const std::string where = std::string(c.wide ? "64" : "32") + " address " +
                                  std::to_string(c.address) + " size " + std::to_string(c.size) +
                                  (c.big_endian ? " big" : " little");
        EXPECT_EQ(got.lane_mask_low, c.expected.lane_mask_low) << where;
        EXPECT_EQ(got.lane_mask_high, c.expected.lane_mask_high) << where;
        EXPECT_EQ(got.value_low, c.expected.value_low) << where;
        EXPECT_EQ(got.value_high, c.expected.value_high) << where;
    }
}

// For every aligned little-endian access of the 64-bit set, exactly the accessed bytes are
// compared, and they hold the value's bytes in memory order.
TEST(DataCompareValue, WideLanesCoverExactlyTheAccessedBytes) {
    for (std::uint64_t size : {1u, 2u, 4u, 8u}) {
        // Stepping by the size visits just the aligned accesses within the sixteen bytes, from
        // sixteen single bytes down to two doublewords.
        for (std::uint64_t offset = 0; offset + size <= 16; offset += size) {
            // Keeps the top bytes of the constant, as many as the access has: size 2 gives 0x8877.
            // Its bytes are all different and none is zero, so a byte in the wrong lane cannot
            // pass unnoticed.
            const std::uint64_t value = 0x8877665544332211u >> (8 * (8 - size));
            const DataCompareValue got = DataCompareValue64(0x2000 + offset, value, size, 0, false);
            // Joins both halves so that bit n stands for the byte at offset n of the sixteen.
            const std::uint32_t lanes = got.lane_mask_low | (got.lane_mask_high << 8);
            for (std::uint64_t byte = 0; byte < 16; ++byte) {
                const bool accessed = byte >= offset && byte < offset + size;
                EXPECT_EQ(((lanes >> byte) & 1) == 0, accessed)
                    << "size " << size << " offset " << offset << " byte " << byte;
                const std::uint64_t word = byte < 8 ? got.value_low : got.value_high;
                const std::uint64_t placed = (word >> (8 * (byte % 8))) & 0xFF;
                // Lanes outside the access must hold zero even though they are not compared, so
                // stray value bits are caught too.
                EXPECT_EQ(placed, accessed ? (value >> (8 * (byte - offset))) & 0xFF : 0)
                    << "size " << size << " offset " << offset << " byte " << byte;
            }
        }
    }
}

// Sizes beyond the register's width and halfwords that cross the word stay defined.
TEST(DataCompareValue, OddAccessesStayWithinTheRegisters) {
    // Size 64 has no lanes of its own, so the mask starts at 0. The ignore mask describes eight
    // value bytes and therefore fills only the lower eight lanes, leaving the upper half at 0.
    const DataCompareValue wide = DataCompareValue64(0x1000, 0x11, 64, ~std::uint64_t{0}, false);
    EXPECT_EQ(wide.lane_mask_low, 0xFFu);
    EXPECT_EQ(wide.lane_mask_high, 0x00u);
    const DataCompareValue narrow = DataCompareValue32(0x1000, 0x11, 16, 0xFFFFFFFF, false);
    EXPECT_EQ(narrow.lane_mask_low, 0xFu);
    // The halfword starts at the last byte of its word. Only its first byte in memory, 0xAB, fits,
    // in lane 0; 0xCD would belong to the next word and is dropped.
    const DataCompareValue crossing = DataCompareValue32(0x1003, 0xABCD, 2, 0, true);
    EXPECT_EQ(crossing.lane_mask_low, 0xEu);
    EXPECT_EQ(crossing.value_low, 0xABu);
    // 0xFF00 ignores 0xAB, the one byte that was still compared, so no lane is left.
    const DataCompareValue crossing_ignored = DataCompareValue32(0x1003, 0xABCD, 2, 0xFF00, true);
    EXPECT_EQ(crossing_ignored.lane_mask_low, 0xFu);
}

} // namespace
