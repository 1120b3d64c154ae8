/*
 * Checks PelnoxAUAddSub, the add and subtract of the address units A0 and A1. The tests build
 * instruction words with AWord, set registers in the context, run one word per case and compare
 * the destination and program counter. They go from operand forms and destinations, through the
 * TXMODE address modes, to words that end without writing a result.
 */
#include "korvasim/sim/korva_exec.h"

#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A group-8 word: bit 27 subtract, form, named unit, Rd, and the low 19 bits.
constexpr std::uint32_t AWord(std::uint32_t sub, std::uint32_t form, std::uint32_t unit,
                              std::uint32_t rd, std::uint32_t low19) {
    // The fields are not masked. Rd is five bits wide, and form 1 uses its top bit to take the
    // instruction's address as first operand, so Rd 0x13 still writes register 3.
    return (8u << 28) | (sub << 27) | (form << 25) | (unit << 24) | (rd << 19) | low19;
}

class AddressTest : public sim_test::ContextTest {
protected:
    // Each unit gets its own range of values, so a sum shows what was read: 0x200 + 0x40000 can
    // only be A0.2 and A1.4.
    void Fill() {
        for (std::uint32_t i = 0; i < 16; ++i) {
            k->aulA0[i] = 0x100u * i;
            k->aulA1[i] = 0x10000u * i;
        }
        for (std::uint32_t i = 0; i < 32; ++i) {
            k->aulD0[i] = 0xd0000000u + i;
            k->aulD1[i] = 0xd1000000u + i;
        }
    }
};

// Operands by form, with the instruction's address as operand, and the program counter after.
TEST_F(AddressTest, OperandsAndDestinations) {
    struct Case {
        const char* what;
        std::uint32_t word;
        // Points into *k. Each case copies the saved values back into that same object, so the
        // pointers stay valid.
        std::uint32_t* dest;
        std::uint32_t expected;
    };
    Init(0, 0, 0x1000);
    Fill();
    const KORVAMARLSTONECONTEXT f = *k;
    // Form 1 otherwise reads the register it writes; its bit 0 moves the immediate to the upper
    // half, bit 1 sign-extends it and bit 2 makes the first operand 0. In form 0, bits 18 and 13
    // put the address in the first and second operand. An O2R operand is a selector over a
    // three-bit register number, so 0x1d is selector 3, register 5, and the unit a selector means
    // depends on the named unit.
    const std::vector<Case> cases = {
        {"form 1, the address plus 8 into A0.3", AWord(0, 1, 0, 0x13, 8 << 3), &k->aulA0[3],
         0x1008},
        {"form 1, A1.5 minus 0x10", AWord(1, 1, 1, 5, 0x10 << 3), &k->aulA1[5], 0x4fff0},
        {"form 1, no first operand, sign-extended", AWord(0, 1, 0, 6, (0xfff0 << 3) | 6),
         &k->aulA0[6], 0xfffffff0},
        {"form 1, upper half", AWord(0, 1, 0, 6, (0x0002 << 3) | 1), &k->aulA0[6], 0x20600},
        {"form 0, A0.2 + A0.7", AWord(0, 0, 0, 1, (2 << 14) | (7 << 9)), &k->aulA0[1], 0x900},
        {"form 0, address - A0.7", AWord(1, 0, 0, 1, (1 << 18) | (7 << 9)), &k->aulA0[1],
         0x1000 - 0x700},
        {"form 0, A1.2 + address", AWord(0, 0, 1, 1, (2 << 14) | (1 << 13)), &k->aulA1[1], 0x21000},
        {"form 0, no first operand", AWord(0, 0, 0, 1, (1 << 18) | (3 << 14) | (7 << 9) | 4),
         &k->aulA0[1], 0x700},
        {"form 0, A0 O2R selector 3 is D1", AWord(0, 0, 0, 1, (2 << 14) | (0x1d << 9) | 1),
         &k->aulA0[1], 0x200 + 0xd1000005},
        {"form 0, A0 O2R selector 0 is A1", AWord(0, 0, 0, 1, (2 << 14) | (0x04 << 9) | 1),
         &k->aulA0[1], 0x200 + 0x40000},
        {"form 0, A1 O2R selector 0 is D1", AWord(0, 0, 1, 1, (2 << 14) | (0x04 << 9) | 1),
         &k->aulA1[1], 0x20000 + 0xd1000004},
        {"form 0, A1 O2R selector 1 is D0", AWord(0, 0, 1, 1, (2 << 14) | (0x0c << 9) | 1),
         &k->aulA1[1], 0x20000 + 0xd0000004},
        {"form 0, A1 O2R selector 3 is A0", AWord(0, 0, 1, 1, (2 << 14) | (0x1c << 9) | 1),
         &k->aulA1[1], 0x20000 + 0x400},
        {"form 2 to D1.4", AWord(0, 2, 0, 4, (2 << 14) | (3 << 9) | (2 << 5)), &k->aulD1[4], 0x500},
        {"form 3 to D0.4 by bit 5", AWord(0, 3, 0, 4, (2 << 14) | (0x81 << 6) | 0x20 | (1 << 1)),
         &k->aulD0[4], 0x281},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        // All five flags start set, so a word that cleared one would show.
        k->ulFlags = 0x1f;
        EXPECT_EQ(PelnoxAUAddSub(k, c.word), 0u);
        EXPECT_EQ(*c.dest, c.expected);
        EXPECT_EQ(k->ulPC, 0x1004u);
        EXPECT_EQ(k->ulFlags, 0x1fu);
    }
}

// The address-arithmetic modes of TXMODE (A0 bits 10..8, A1 bits 14..12), plain at interrupt
// level.
TEST_F(AddressTest, AddressModes) {
    struct Case {
        const char* what;
        std::uint32_t unit;
        std::uint32_t mode;
        std::uint32_t intLevel;
        std::uint32_t a;
        std::uint32_t b;
        std::uint32_t expected;
    };
    // Modulo: 8 + 8 = 16 wraps to 16 - 12 = 4. Bit-reversed: the carry runs towards the lower
    // bits, so 0x10000000 twice gives 0x08000000 instead of 0x20000000.
    const std::vector<Case> cases = {
        {"A0 modulo 12", 0, 3 << 8, 0, 8, 8, 4},
        {"A1 modulo 12", 1, 3 << 12, 0, 8, 8, 4},
        {"A0 bit-reversed", 0, 4 << 8, 0, 0x10000000, 0x10000000, 0x08000000},
        {"A1 mode in A0's field is plain", 1, 4 << 8, 0, 0x10000000, 0x10000000, 0x20000000},
        {"A0 bit-reversed at interrupt level", 0, 4 << 8, 1, 0x10000000, 0x10000000, 0x20000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(0, 0);
        k->aulCT[1] = c.mode;
        // The modulo size, which serves both units.
        k->aulCT[12] = 12;
        k->ulIntLevel = c.intLevel;
        std::uint32_t* regs = c.unit ? k->aulA1 : k->aulA0;
        regs[2] = c.a;
        regs[3] = c.b;
        // Rs1, Rs2 and Rd are the same in each case, so only the unit, mode and interrupt level
        // can alter the sum.
        EXPECT_EQ(PelnoxAUAddSub(k, AWord(0, 0, c.unit, 1, (2 << 14) | (3 << 9))), 0u);
        EXPECT_EQ(regs[1], c.expected);
    }
}

// A false condition advances the program counter and writes nothing; an empty read pipeline
// refuses the instruction without advancing it.
TEST_F(AddressTest, ConditionAndReadPipeline) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint32_t status;
        std::uint32_t pc;
        std::uint32_t a1;
    };
    // Bits 4..1 hold the condition in form 2, and in form 3 while bit 5 is clear. A false
    // condition still returns status 0; the refused read returns 0x8000.
    const std::vector<Case> cases = {
        {"form 2, NV", AWord(0, 2, 0, 1, (2 << 14) | (3 << 9) | (4 << 5) | (15 << 1)), 0,
         0x80000004, 0x11},
        {"form 3, EQ with Z clear", AWord(0, 3, 0, 1, (2 << 14) | (0x10 << 6) | (1 << 1)), 0,
         0x80000004, 0x11},
        {"form 0, O2R from the empty read pipeline", AWord(0, 0, 1, 1, (0x10 << 9) | 1), 0x8000,
         0x80000000, 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(0, 0);
        // Register 1 of A0 or A1 is the destination in these words, so both are seeded and
        // checked.
        k->aulA0[1] = 0x11;
        k->aulA1[1] = 0x11;
        EXPECT_EQ(PelnoxAUAddSub(k, c.word), c.status);
        EXPECT_EQ(k->ulPC, c.pc);
        EXPECT_EQ(k->aulA0[1], 0x11u);
        EXPECT_EQ(k->aulA1[1], c.a1);
    }
}

} // namespace
