/*
 * Checks how PelnoxDSP carries out group 9 instruction words, which initialise, copy, load and
 * store DSP registers and run operations held in template registers. The fixture fills the
 * register files with recognisable values, and a test keeps a copy of that state so that it can
 * put it back before the next case. A case then sets the core configuration and control registers,
 * builds its word with DspWord or DspTransferWord, and executes it once. The outcome is read from
 * the returned status, the registers, ulPC and the captured messages. For loads and stores it is
 * the posted event and the updated base register that are compared.
 */
#include "korvasim/sim/korva_exec_memory.h"

#include "korvasim/sim/tests/sim_memory_ops.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using sim_memory::Bytes;
using sim_memory::ReadAddress;
using sim_memory::WrittenBytes;

// AlignmentChecks spells this address out in its expected messages, so the constant and those
// strings have to change together.
constexpr std::uint32_t kDspStart = 0x80000000;

// Group 9 words: the sub-group, bits 23..19 and 18..14, and the rest.
constexpr std::uint32_t DspWord(std::uint32_t sub, std::uint32_t a, std::uint32_t b,
                                std::uint32_t low) {
    // The fields are ORed without masking, so a and b must stay below 32. An immediate operand
    // takes bits 3 to 18 of low and so overlaps b, which is why the immediate forms pass b as 0.
    // For example, DspWord(2, 9, 19, 4) gives 0x924CC004.
    return 9u << 28 | sub << 24 | a << 19 | b << 14 | low;
}

// Builds an expected message. printf ignores surplus arguments, so a format with one or two
// conversions works with the defaults. Text beyond 199 characters would be cut off.
std::string DspText(const char* format, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

class DspRegTest : public sim_test::ContextTest {
protected:
    void SetUp() override {
        // The base runs first so that the pattern goes on top of whatever it sets up.
        ContextTest::SetUp();
        Fill();
    }
    void Fill() {
        // The register number sits in bits 16 and up and the unit in the top byte, so a value read
        // from the wrong register or unit can be recognised: D0.9 is 0xD0091238 and D1.9 is
        // 0xD1091238. The low 12 bits, 0x238 and 0x670, are what the masked pointer cases expect.
        for (std::uint32_t i = 0; i < 32; ++i) {
            k->aulD0[i] = 0xD0000000u | (i << 16) | 0x1238u;
            k->aulD1[i] = 0xD1000000u | (i << 16) | 0x5670u;
        }
        for (std::uint32_t i = 0; i < 16; ++i) {
            k->aulA0[i] = 0x00010000u + 0x100u * i;
            k->aulA1[i] = 0x00020000u + 0x100u * i;
            k->aulDR0[i] = 0x0D000000u + i;
            k->aulDR1[i] = 0x1D000000u + i;
            k->aulTX[i] = 0x7E000000u + i;
        }
        // These files have eight registers per unit, and the PI files below have four. The loop
        // bounds must match the arrays in the context.
        for (std::uint32_t i = 0; i < 8; ++i) {
            k->aulLA0[i] = 0x0A000000u + i;
            k->aulLA1[i] = 0x1A000000u + i;
            k->aulMA0[i] = 0x40 + i;
            k->aulMA1[i] = 0x50 + i;
            k->aulPR0[i] = 0x100 + i;
            k->aulPR1[i] = 0x200 + i;
        }
        for (std::uint32_t i = 0; i < 4; ++i) {
            k->aulPI0[i] = 0x300 + i;
            k->aulPI1[i] = 0x400 + i;
        }
        // Only ulInstPC is set here, while the tests check ulPC after execution.
        k->ulInstPC = kDspStart;
    }
};

// The initialisation of accumulators, pointer and increment registers, by unit choice and core.
TEST_F(DspRegTest, RegisterInitialisation) {
    // One initialisation: the configuration and mode to run under, the word, and a function that
    // makes the expected changes to a copy of the state.
    struct Case {
        const char* what;
        std::uint32_t config;
        std::uint32_t txmode;
        std::uint32_t word;
        std::function<void(KORVAMARLSTONECONTEXT*)> expect; // applied to the starting state
    };
    // Some of the lambdas below hold a reference to this snapshot, so it must outlive the case
    // table.
    const KORVAMARLSTONECONTEXT f = *k;
    // The immediate 0xFFFF goes in from bit 3, and bit 1 selects the immediate instead of a data
    // register. In the low bits, 4 addresses both units, 1 addresses D1, and neither addresses D0.
    const std::uint32_t minusOne = 0xFFFFu << 3 | 2;
    const std::vector<Case> cases = {
        {"accumulator 2 of both units from immediate -1", 0, 0, DspWord(1, 18, 0, minusOne | 4),
         [](KORVAMARLSTONECONTEXT* c) {
             // Register numbers from 16 name accumulators, so 18 is number 2. The 16-bit immediate
             // is sign-extended over the whole accumulator: 0xFFFF fills the low word and also
             // sets the high byte to 0xFF, while 0x1000 further down leaves the high byte 0.
             c->aulLA0[2] = c->aulLA1[2] = 0xFFFFFFFF;
             c->aulMA0[2] = c->aulMA1[2] = 0xFF;
         }},
        {"accumulator 2 of D0 only", 0, 0, DspWord(1, 18, 0, minusOne),
         [](KORVAMARLSTONECONTEXT* c) {
             c->aulLA0[2] = 0xFFFFFFFF;
             c->aulMA0[2] = 0xFF;
         }},
        {"accumulator 5 of D1 shifted by 8 from D1.7", 0, 0x20, DspWord(1, 21, 7, 1),
         [&f](KORVAMARLSTONECONTEXT* c) {
             // With mode 0x20 the source is placed 8 bits higher, across low word and high byte.
             // D1.7 is 0xD1075670, so the low word becomes 0x07567000 and the high byte 0xD1.
             c->aulLA1[5] = f.aulD1[7] << 8;
             c->aulMA1[5] = f.aulD1[7] >> 24;
         }},
        {"accumulator 0 of D0 from a positive value", 0, 0, DspWord(1, 16, 0, 0x1000u << 3 | 2),
         [](KORVAMARLSTONECONTEXT* c) {
             c->aulLA0[0] = 0x1000;
             c->aulMA0[0] = 0;
         }},
        {"pointer 5 of both units, masked by TXDRCTRL", 0, 0, DspWord(1, 5, 7, 4),
         [&f](KORVAMARLSTONECONTEXT* c) {
             // The width 12 set in control register 14 below keeps the low 12 bits: 0xD0071238
             // becomes 0x238 in D0's pointer and 0xD1075670 becomes 0x670 in D1's.
             c->aulDR0[5] = f.aulD0[7] & 0xFFF;
             c->aulDR1[5] = f.aulD1[7] & 0xFFF;
         }},
        {"register 29 is pointer 13", 4, 0, DspWord(1, 29, 7, 1),
         [&f](KORVAMARLSTONECONTEXT* c) { c->aulDR1[13] = f.aulD1[7] & 0xFFF; }},
        {"older family: PR registers, 12 bits", 2, 0, DspWord(1, 3, 7, 4),
         [&f](KORVAMARLSTONECONTEXT* c) {
             c->aulPR0[3] = f.aulD0[7] & 0xFFF;
             c->aulPR1[3] = f.aulD1[7] & 0xFFF;
         }},
        {"older family: increment register 14", 1, 0, DspWord(1, 14, 7, 0),
         [&f](KORVAMARLSTONECONTEXT* c) { c->aulPI0[2] = f.aulD0[7] & 0xFFF; }},
        {"older family: increment register 12 stays", 1, 0, DspWord(1, 12, 7, 4),
         [](KORVAMARLSTONECONTEXT*) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        k->ulCoreConfig = c.config;
        k->aulCT[1] = c.txmode;
        // Pointer width 12 in the field from bit 16, which gives the 0xFFF mask in the expected
        // values.
        k->aulCT[14] = 12u << 16;
        // Copied after the control registers are set and before execution, so that expected
        // differs from the starting state just by what the case's function changes.
        KORVAMARLSTONECONTEXT expected = *k;
        c.expect(&expected);
        ASSERT_EQ(PelnoxDSP(k, c.word), 0u);
        // Compares whole register files, so a write to a neighbouring register fails the case as
        // well as a wrong value in the right one.
        const auto same = [](const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
            return std::vector<std::uint32_t>(a, a + n) == std::vector<std::uint32_t>(b, b + n);
        };
        EXPECT_TRUE(same(k->aulLA0, expected.aulLA0, 8) && same(k->aulLA1, expected.aulLA1, 8));
        EXPECT_TRUE(same(k->aulMA0, expected.aulMA0, 8) && same(k->aulMA1, expected.aulMA1, 8));
        EXPECT_TRUE(same(k->aulDR0, expected.aulDR0, 16) && same(k->aulDR1, expected.aulDR1, 16));
        EXPECT_TRUE(same(k->aulPR0, expected.aulPR0, 8) && same(k->aulPR1, expected.aulPR1, 8));
        EXPECT_TRUE(same(k->aulPI0, expected.aulPI0, 4) && same(k->aulPI1, expected.aulPI1, 4));
        EXPECT_EQ(k->ulPC, kDspStart + 4);
        EXPECT_TRUE(messages.error.empty());
    }
}

// The copy of DSP registers into data registers, with the accumulator formats.
TEST_F(DspRegTest, RegisterCopy) {
    // One copy: the mode, the contents given to accumulator 3, the word, and the values D0.9 and
    // D1.9 must hold afterwards. A unit that isn't addressed must keep its old value.
    struct Case {
        const char* what;
        std::uint32_t config;
        std::uint32_t txmode;
        std::uint32_t high; // accumulator 3's high byte and low word in both units
        std::uint32_t low;
        std::uint32_t word;
        std::uint32_t d0; // expected D0.9 and D1.9
        std::uint32_t d1;
    };
    const KORVAMARLSTONECONTEXT f = *k;
    // Destination register 9, source 19, which is accumulator 3, and bit 2 for both units.
    const std::uint32_t both = DspWord(2, 9, 19, 4);
    // High byte and low word form a signed 40-bit value. Mode 0x10 clamps it to 32 bits:
    // 0x01:00000000 is above the range and gives 0x7FFFFFFF, 0xFF:80000000 is exactly the minimum
    // and passes, and 0xFF:7FFFFFFF is one below it and gives 0x80000000. Mode 0x30 takes the bits
    // from 8 upwards, so 0x12:34567800 reads as 0x12345678.
    const std::vector<Case> cases = {
        {"high byte 1, low 0, saturated", 0, 0x10, 0x01, 0, both, 0x7FFFFFFF, 0x7FFFFFFF},
        {"high byte 1, low 0, not saturated", 0, 0, 0x01, 0, both, 0, 0},
        {"high byte 0xFF with a negative low word is in range", 0, 0x10, 0xFF, 0x80000000, both,
         0x80000000, 0x80000000},
        {"high byte 0xFF with a positive low word saturates low", 0, 0x10, 0xFF, 0x7FFFFFFF, both,
         0x80000000, 0x80000000},
        {"high byte 0 with a negative low word saturates high", 0, 0x10, 0, 0x80000000, both,
         0x7FFFFFFF, 0x7FFFFFFF},
        {"accumulator-high read", 0, 0x30, 0x12, 0x34567800, both, 0x12345678, 0x12345678},
        {"D1 only", 0, 0, 0, 0x55, DspWord(2, 9, 19, 1), f.aulD0[9], 0x55},
        {"pointer register 6 to D0", 0, 0, 0, 0, DspWord(2, 9, 6, 0), f.aulDR0[6], f.aulD1[9]},
        {"older family: PR.2", 2, 0, 0, 0, DspWord(2, 9, 2, 4), 0x102, 0x202},
        {"older family: PI.1 from register 13", 1, 0, 0, 0, DspWord(2, 9, 13, 4), 0x301, 0x401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        k->ulCoreConfig = c.config;
        k->aulCT[1] = c.txmode;
        // Both units get the same contents, so the accumulator cases that address both expect
        // equal results in D0.9 and D1.9.
        k->aulMA0[3] = k->aulMA1[3] = c.high;
        k->aulLA0[3] = k->aulLA1[3] = c.low;
        ASSERT_EQ(PelnoxDSP(k, c.word), 0u);
        EXPECT_EQ(k->aulD0[9], c.d0);
        EXPECT_EQ(k->aulD1[9], c.d1);
        EXPECT_EQ(k->ulPC, kDspStart + 4);
    }
}

// Unknown sub-groups and registers: their messages and status 0x8000, the PC advanced.
TEST_F(DspRegTest, UnknownSubGroupsAndRegisters) {
    struct Case {
        // The configuration matters as much as the word: sub-group 4 is refused here on
        // configuration 2, while AlignmentChecks runs it on 0 and 4.
        std::uint32_t config;
        std::uint32_t word;
        std::vector<std::string> log;
        std::vector<std::string> error;
    };
    const std::uint32_t sub6 = DspWord(6, 1, 2, 3);
    const std::uint32_t sub15 = DspWord(15, 0, 0, 0);
    const std::uint32_t sub4 = DspWord(4, 1, 2, 0x100);
    const std::uint32_t sub5 = DspWord(5, 1, 2, 0);
    const std::uint32_t init9 = DspWord(1, 9, 2, 0);
    const std::uint32_t init24 = DspWord(1, 24, 2, 0);
    const std::uint32_t copy24 = DspWord(2, 1, 24, 0);
    const std::uint32_t copy10 = DspWord(2, 1, 10, 0);
    // Unknown sub-groups are reported in the log and unknown registers in the error list, and
    // configuration 1 words its sub-group message differently. The register number is printed in
    // hex, so 24 appears as 18 and 10 as a.
    const std::vector<Case> cases = {
        {0, sub6, {DspText("Unknown PelnoxDSP encountered (%08x)\n", sub6)}, {}},
        {4, sub15, {DspText("Unknown PelnoxDSP encountered (%08x)\n", sub15)}, {}},
        {2, sub4, {DspText("Unknown PelnoxDSP encountered (%08x)\n", sub4)}, {}},
        {1, sub5, {DspText("Unknown PelnoxDSP instruction (%08x)\n", sub5)}, {}},
        {2,
         init9,
         {},
         {DspText("Unknown DSP register encountered in DSPRegInit (%x / %08x)\n", 9, init9)}},
        {1,
         init24,
         {},
         {DspText("Unknown DSP register encountered in DSPRegInit (%x / %08x)\n", 24, init24)}},
        {0,
         copy24,
         {},
         {DspText("Unknown DSP register encountered in DSPRegCopy (%x / %08x)\n", 24, copy24)}},
        {2,
         copy10,
         {},
         {DspText("Unknown DSP register encountered in DSPRegCopy (%x / %08x)\n", 10, copy10)}},
    };
    const KORVAMARLSTONECONTEXT f = *k;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        *k = f;
        // The captured messages live outside the context, so restoring k doesn't clear them.
        messages = {};
        k->ulCoreConfig = c.config;
        EXPECT_EQ(PelnoxDSP(k, c.word), 0x8000u);
        EXPECT_EQ(messages.log, c.log);
        EXPECT_EQ(messages.error, c.error);
        EXPECT_EQ(k->ulPC, kDspStart + 4);
        // A refused copy or initialisation must leave the D0 file untouched.
        EXPECT_EQ(std::vector<std::uint32_t>(k->aulD0, k->aulD0 + 32),
                  std::vector<std::uint32_t>(f.aulD0, f.aulD0 + 32));
    }
}

// The templated operation: an AND of a register with itself into itself does nothing, an ADD
// template computes into the instance's registers, a word of group 8 or above is unknown.
TEST_F(DspRegTest, TemplatedOperations) {
    const KORVAMARLSTONECONTEXT f = *k;
    const std::uint32_t flags = k->ulFlags;
    // The template register holds the operation, with its code in the top four bits. The instance
    // word names the template register in its lowest bits and supplies the operands.
    k->aulTX[4] = 0x20000002; // AND, form 0, no flags
    ASSERT_EQ(PelnoxDSP(k, DspWord(3, 5, 5, 5u << 9 | 4)), 0u);
    EXPECT_EQ(k->aulD0[5], f.aulD0[5]);
    EXPECT_EQ(k->ulFlags, flags);
    EXPECT_EQ(k->ulPC, kDspStart + 4);

    *k = f;
    k->aulTX[7] = 0x00000002; // ADD D0, form 0
    // Destination 3 from bit 19, first source 1 from bit 14, second source 2 from bit 9, template
    // register 7.
    ASSERT_EQ(PelnoxDSP(k, DspWord(3, 3, 1, 2u << 9 | 7)), 0u);
    // The sum wraps at 32 bits: 0xD0011238 + 0xD0021238 gives 0xA0032470. D1.3 is checked next
    // because a D0 template must not touch the other unit.
    EXPECT_EQ(k->aulD0[3], f.aulD0[1] + f.aulD0[2]);
    EXPECT_EQ(k->aulD1[3], f.aulD1[3]);
    EXPECT_EQ(k->ulPC, kDspStart + 4);

    // Logic templates reach the logic executor.
    struct Logic {
        std::uint32_t tmpl;
        std::uint32_t expected;
    };
    for (const Logic& c :
         {Logic{0x20000002, f.aulD0[1] & f.aulD0[2]}, Logic{0x30000002, f.aulD0[1] | f.aulD0[2]},
          Logic{0x40000002, f.aulD0[1] ^ f.aulD0[2]}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.tmpl);
        *k = f;
        k->aulTX[7] = c.tmpl;
        ASSERT_EQ(PelnoxDSP(k, DspWord(3, 3, 1, 2u << 9 | 7)), 0u);
        EXPECT_EQ(k->aulD0[3], c.expected);
        EXPECT_EQ(k->ulPC, kDspStart + 4);
    }

    *k = f;
    messages = {};
    k->aulTX[2] = 0xC0000002;
    const std::uint32_t word = DspWord(3, 1, 2, 3u << 9 | 2);
    // The message shows the template's operation code merged with bits 9 to 23 of the instance,
    // which are its register fields. For the word 0x93088602 this gives 0xC0088600.
    const std::uint32_t h = 0xC0000000 | (word & 0x00FFFE00);
    EXPECT_EQ(PelnoxDSP(k, word), 0x8000u);
    EXPECT_EQ(messages.error,
              std::vector<std::string>{DspText("Unknown PelnoxDSP DB op encountered (%08x)\n", h)});
    // Unlike an unknown sub-group or register, an unknown template leaves the PC on the
    // instruction.
    EXPECT_EQ(k->ulPC, kDspStart);

    // Configuration 1 has no templated operations: nothing happens and the PC stays.
    *k = f;
    // The same word and template as the ADD above, so the configuration alone accounts for the
    // different outcome.
    k->ulCoreConfig = 1;
    k->aulTX[7] = 0x00000002;
    EXPECT_EQ(PelnoxDSP(k, DspWord(3, 3, 1, 2u << 9 | 7)), 0u);
    EXPECT_EQ(k->aulD0[3], f.aulD0[3]);
    EXPECT_EQ(k->ulPC, kDspStart);
}

// Sub-group 4 word: register, base unit and register, offset form, load, dual, template, bit 0.
constexpr std::uint32_t DspTransferWord(std::uint32_t reg, bool a1, std::uint32_t base,
                                        bool increment, std::uint32_t offset, bool load, bool dual,
                                        bool tmpl, bool bit0) {
    // Fields are ORed without masking: reg must be below 32, and base and offset below 16, or they
    // spill into the neighbouring field.
    return 9u << 28 | 4u << 24 | reg << 19 | std::uint32_t{a1} << 18 | base << 14 |
           std::uint32_t{increment} << 13 | offset << 9 | std::uint32_t{load} << 8 |
           std::uint32_t{dual} << 2 | std::uint32_t{tmpl} << 1 | std::uint32_t{bit0};
}

// Loads of DSP and template registers: the read's address, delivery unit and register code, and
// the base post-modified.
TEST_F(DspRegTest, RegisterLoads) {
    // One load: the unit and code the read event must carry, and the value of A0.2 afterwards.
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint32_t unit;
        std::uint32_t code;
        std::uint32_t baseAfter;
    };
    // The offset field counts elements as a signed number: 1 adds 4, or 8 for a dual pointer load,
    // and 3 subtracts 4. A template load steps by 4 even with the dual bit set. Codes are 64 plus
    // the register number, or 96 plus it for a dual load. Registers 16 to 23 are accumulator low
    // words and those from 24 the high bytes, so 18 and 26 both end in code 64 + 2.
    const std::vector<Case> cases = {
        {"pointer 5 with increment 4",
         DspTransferWord(5, false, 2, true, 1, true, false, false, false), 25, 64 + 5, 0x1004},
        {"dual pointer pair 5: increment doubled",
         DspTransferWord(5, false, 2, true, 1, true, true, false, false), 25, 96 + 5, 0x1008},
        {"pointer, second code", DspTransferWord(5, false, 2, true, 3, true, false, false, true),
         26, 64 + 5, 0x0FFC},
        {"template register 3", DspTransferWord(3, false, 2, true, 1, true, true, true, false), 8,
         64 + 3, 0x1004},
        {"accumulator 2 low words",
         DspTransferWord(18, false, 2, true, 0, true, false, false, false), 27, 64 + 2, 0x1000},
        {"accumulator 2 low words, second code",
         DspTransferWord(18, false, 2, true, 0, true, false, false, true), 29, 64 + 2, 0x1000},
        {"accumulator 2 high bytes",
         DspTransferWord(26, false, 2, true, 0, true, false, false, false), 28, 64 + 2, 0x1000},
        {"accumulator 2 high bytes, second code",
         DspTransferWord(26, false, 2, true, 0, true, false, false, true), 30, 64 + 2, 0x1000},
        {"offset register A0.3", DspTransferWord(5, false, 2, false, 3, true, false, false, false),
         25, 64 + 5, 0x1010},
    };
    const KORVAMARLSTONECONTEXT f = *k;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        // The base is a multiple of 8, so neither single nor dual loads cause an alignment
        // message. A0.3 serves as the offset in the last case, giving 0x1010.
        k->aulA0[2] = 0x1000;
        k->aulA0[3] = 0x10;
        ASSERT_EQ(PelnoxDSP(k, c.word), 0u);
        const std::vector<PelnoxEvent> e = Posted();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].ulEvKind, kEvRead);
        // The address is the base before modification, whatever the offset.
        EXPECT_EQ(ReadAddress(e[0]), 0x1000u);
        EXPECT_EQ(e[0].bEvUnit, c.unit);
        EXPECT_EQ(e[0].bEvDest, c.code);
        EXPECT_EQ(k->aulA0[2], c.baseAfter);
        EXPECT_EQ(k->ulPC, kDspStart + 4);
        EXPECT_TRUE(messages.log.empty());
    }
}

// Stores of DSP and template registers: the bytes written and the base moved on.
TEST_F(DspRegTest, RegisterStores) {
    // One store: the data expected in the event and its size in bytes.
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint64_t value;
        std::uint32_t bytes;
    };
    const KORVAMARLSTONECONTEXT f = *k;
    // The first argument goes to the lower address. The high half is widened before the shift,
    // since shifting a 32-bit value by 32 is undefined. Pointer pair 6 gives 0x1D0000060D000006,
    // and bit 0 of the word exchanges the halves.
    const auto pair = [](std::uint32_t lo, std::uint32_t hi) {
        return std::uint64_t{hi} << 32 | lo;
    };
    const std::vector<Case> cases = {
        {"template register, single",
         DspTransferWord(3, true, 1, true, 1, false, false, true, false), f.aulTX[3], 4},
        {"pointer pair 6", DspTransferWord(6, true, 1, true, 1, false, true, false, false),
         pair(f.aulDR0[6], f.aulDR1[6]), 8},
        {"pointer pair 6 swapped", DspTransferWord(6, true, 1, true, 1, false, true, false, true),
         pair(f.aulDR1[6], f.aulDR0[6]), 8},
        {"accumulator 4 high bytes, pair",
         DspTransferWord(28, true, 1, true, 1, false, true, false, false),
         pair(f.aulMA0[4], f.aulMA1[4]), 8},
        {"accumulator 4 low word of D0",
         DspTransferWord(20, true, 1, true, 1, false, false, false, false), f.aulLA0[4], 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        k->aulA1[1] = 0x2000;
        ASSERT_EQ(PelnoxDSP(k, c.word), 0u);
        const std::vector<PelnoxEvent> e = Posted();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(WrittenBytes(e[0]), Bytes(0x2000, c.value, c.bytes));
        // The offset field is 1 in these words, so the base moves by exactly the size of the
        // access, 4 or 8 bytes.
        EXPECT_EQ(k->aulA1[1], 0x2000u + c.bytes);
    }
}

// The alignment checks: stores of single words are never checked, loads only on configuration 0,
// and with TXPRIVEXT bit 4 an unaligned access stops the thread.
TEST_F(DspRegTest, AlignmentChecks) {
    // One access to an unaligned address, with the message it should log and whether the thread
    // should halt.
    struct Case {
        const char* what;
        std::uint32_t config;
        std::uint32_t privext;
        std::uint32_t txmode;
        std::uint32_t word;
        std::vector<std::string> log;
        bool halted;
    };
    // The texts contain the base 0x1006 assigned in the loop and the offset 0 encoded in the
    // words, so these have to be kept in step.
    const std::string dual =
        "0x80000000: unaligned Dual mode instructions base:0x00001006, offset:0x00000000\n";
    const std::string single =
        "0x80000000: unaligned Single mode instructions base:0x00001006, offset:0x00000000\n";
    const std::uint32_t storeTemplate =
        DspTransferWord(3, false, 2, true, 0, false, false, true, false);
    const std::uint32_t loadPair = DspTransferWord(5, false, 2, true, 0, true, true, false, false);
    const std::uint32_t loadSingle =
        DspTransferWord(5, false, 2, true, 0, true, false, false, false);
    const std::uint32_t storePair =
        DspTransferWord(5, false, 2, true, 0, false, true, false, false);
    // Logging and halting are separate: a dual load on configuration 0 is logged in either case
    // but halts only with privext 0x10. Mode 0x300 turns the check off for the dual store that is
    // caught under mode 0.
    const std::vector<Case> cases = {
        {"single store of a template register", 0, 0x10, 0, storeTemplate, {}, false},
        {"dual load, configuration 0", 0, 0, 0, loadPair, {dual}, false},
        {"dual load, configuration 0, stopping", 0, 0x10, 0, loadPair, {dual}, true},
        {"dual load, configuration 4", 4, 0x10, 0, loadPair, {}, false},
        {"single load, configuration 0", 0, 0, 0, loadSingle, {single}, false},
        {"dual store, configuration 4", 4, 0x10, 0, storePair, {dual}, true},
        {"dual store in a modulo mode", 4, 0x10, 0x300, storePair, {}, false},
    };
    const KORVAMARLSTONECONTEXT f = *k;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        messages = {};
        k->ulCoreConfig = c.config;
        k->aulCT[29] = c.privext;
        k->aulCT[1] = c.txmode;
        // 0x1006 is a multiple of neither 4 nor 8, so it is unaligned for single and dual accesses
        // alike.
        k->aulA0[2] = 0x1006;
        // Even a halting access returns status 0. The stop shows in lHaltState and ulHaltReason,
        // not in the return value.
        ASSERT_EQ(PelnoxDSP(k, c.word), 0u);
        EXPECT_EQ(messages.log, c.log);
        EXPECT_EQ(k->lHaltState, c.halted ? 1 : 0);
        EXPECT_EQ(k->ulHaltReason, c.halted ? 1u : 0u);
        // The access is still posted when it is unaligned, including in the cases that halt the
        // thread.
        EXPECT_EQ(Posted().size(), 1u);
    }
}

} // namespace
