#include "korvasim/sim/korva_exec.h"

#include "korvasim/sim/tests/sim_exec_reference.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using sim_exec_ref::Word;

constexpr std::uint32_t kLeft = 0x00, kRight = 0x40, kArithLeft = 0x80, kArithRight = 0xc0;

// The reference shift of a 32-bit word by 1..31 places: the value and C, N, Z.
struct Shifted {
    std::uint32_t value;
    std::uint32_t flags;
};
Shifted Reference(std::uint32_t x, unsigned n, bool right, bool arithmetic) {
    Shifted s{};
    std::uint32_t lastOut = 0;
    if (right) {
        lastOut = (x >> (n - 1)) & 1;
        s.value =
            arithmetic ? static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> n) : x >> n;
    } else {
        lastOut = (x >> (32 - n)) & 1;
        s.value = x << n;
    }
    s.flags = lastOut | ((s.value >> 31) ? 4u : 0u) | (s.value == 0 ? 8u : 0u);
    return s;
}

class ShiftTest : public sim_test::ContextTest {};

// The single-unit path against the reference, by register (taken modulo 32) and by immediate.
TEST_F(ShiftTest, SingleUnitShifts) {
    const std::vector<std::uint32_t> values = {0x80000000, 0x00000001, 0xdeadbeef, 0x7fffffff,
                                               0x12345678};
    const std::vector<std::uint32_t> kinds = {kLeft, kRight, kArithLeft, kArithRight};
    for (std::uint32_t x : values) {
        for (std::uint32_t kind : kinds) {
            for (std::uint32_t n : {1u, 4u, 16u, 31u}) {
                for (std::uint32_t form : {0u, 1u}) {
                    SCOPED_TRACE(std::to_string(x) + " " + std::to_string(kind) + " " +
                                 std::to_string(n) + " form " + std::to_string(form));
                    Init(0, 0);
                    k->aulD1[2] = x;
                    k->aulD1[9] = n + 32 * 5; // the register amount is taken modulo 32
                    const std::uint32_t w = Word(5, 1, form, 1, 3, 2, form ? n : 9, kind);
                    EXPECT_EQ(PelnoxDBShift(k, w), 0u);
                    const Shifted r = Reference(x, n, kind & kRight, kind == kArithRight);
                    EXPECT_EQ(k->aulD1[3], r.value);
                    EXPECT_EQ(k->ulFlags, r.flags);
                    EXPECT_EQ(k->ulPC, 0x80000004u);
                }
            }
        }
    }
}

// The edge cases of the single path and of the destination and condition fields.
TEST_F(ShiftTest, SingleUnitEdgeCases) {
    // LSR by a register holding 33 shifts by 1.
    Init(0, 0);
    k->aulD0[1] = 0x80000000;
    k->aulD0[2] = 33;
    EXPECT_EQ(PelnoxDBShift(k, Word(5, 0, 0, 0, 4, 1, 2, kRight)), 0u);
    EXPECT_EQ(k->aulD0[4], 0x40000000u);
    // ASR of 0x80000000 by 31: all ones, N set, C the value's bit 30.
    Init(0, 0);
    k->aulD0[1] = 0x80000000;
    EXPECT_EQ(PelnoxDBShift(k, Word(5, 1, 1, 0, 4, 1, 31, kArithRight)), 0u);
    EXPECT_EQ(k->aulD0[4], 0xffffffffu);
    EXPECT_EQ(k->ulFlags, 0x4u);
    // Form 2 with bit 5 and bits 4..1 = 3 writes A0.Rd whatever the flags; with bit 5 clear the
    // bits are the condition (3: carry set).
    for (const auto& [flags, low, a0, d0] :
         std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>>{
             {0, 0x20 | (3 << 1), 0x10, 0}, {0, 3 << 1, 0, 0}, {1, 3 << 1, 0, 0x10}}) {
        Init(0, 0);
        k->ulFlags = flags;
        k->aulD0[1] = 1;
        k->aulD0[2] = 4;
        EXPECT_EQ(PelnoxDBShift(k, Word(5, 0, 2, 0, 6, 1, 2, low)), 0u);
        EXPECT_EQ(k->aulA0[6], a0);
        EXPECT_EQ(k->aulD0[6], d0);
    }
}

// The dual path: split halves with their clamp, straight writes on the older cores, the
// accumulators.
TEST_F(ShiftTest, DualUnitShifts) {
    // Split mode, LSL by a register amount of 20: clamped to 15 for each half; both units.
    Init(0, 0);
    k->aulCT[1] = 1;
    k->aulD0[1] = 0x00030001;
    k->aulD1[1] = 0x00010002;
    k->aulD0[2] = 20;
    k->aulD1[2] = 20;
    EXPECT_EQ(PelnoxDBShift(k, Word(5, 1, 0, 0, 3, 1, 2, 0x110)), 0u);
    EXPECT_EQ(k->aulD0[3], 0x80008000u);
    EXPECT_EQ(k->aulD1[3], 0x80000000u);
    // Named D0: the split marker, and bit 1 for the carry out of the high half (bit 1 of 3).
    EXPECT_EQ(k->ulFlags, 0x12u);

    // With both units on configuration 2 D0.Rd and D1.Rd are written straight, also for 20;
    // without, only the named unit's register.
    for (const auto& [named, both, d0, d1] :
         std::vector<std::tuple<std::uint32_t, bool, std::uint32_t, std::uint32_t>>{
             {0, true, 0x000f00f0, 0x00f00000}, {1, false, 0, 0x00f00000}}) {
        Init(2, 0);
        k->aulD0[1] = 0x0000f00f;
        k->aulD1[1] = 0xf00f0000;
        EXPECT_EQ(PelnoxDBShift(k, Word(5, 0, 1, named, 20, 1, 4, both ? 0x110 : 0x100)), 0u);
        EXPECT_EQ(k->aulD0[20], d0);
        EXPECT_EQ(k->aulD1[20], d1);
    }

    // The accumulator form with bits 16..14 = 3 shifts accumulator 3 of each unit.
    Init(0, 0);
    k->aulD0[3] = 0x33333333;
    k->aulD1[3] = 0x44444444;
    k->aulLA0[3] = 0x12345678;
    k->aulMA0[3] = 0x01;
    k->aulLA1[3] = 0x87654321;
    k->aulMA1[3] = 0xff;
    EXPECT_EQ(PelnoxDBShift(k, Word(5, 0, 1, 0, 5, 3, 8, 0x100 | kArithRight | 0x10 | 1)), 0u);
    EXPECT_EQ(k->aulD0[5], 0x01123456u);
    EXPECT_EQ(k->aulD1[5], 0xff876543u);
}

} // namespace
