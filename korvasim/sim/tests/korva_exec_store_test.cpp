/*
 * Runs PelnoxStore on instruction words and checks the memory writes it posts, the base register,
 * the program counter and the messages. A case puts the context back to a snapshot of distinct
 * register values, applies its own setup, builds a word from fields and executes it; expected
 * addresses and data are computed from the snapshot, not from the context the store has changed.
 * Single stores finish in one call, while multiple stores are driven through the repeat helper
 * until their last step. The first test ties the word builders to the assembler, and the tests
 * after it rest on that layout.
 */
#include "korvasim/sim/korva_exec_memory.h"

#include "korvasim/sim/tests/sim_memory_ops.h"
#include "korvasim/sim/tests/sim_test_context.h"
#include "testing/korva_asm/korva_asm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using sim_memory::Bytes;
using sim_memory::kBaseA0;
using sim_memory::kBaseA1;
using sim_memory::kBaseD0;
using sim_memory::MultipleWord;
using sim_memory::RunRepeated;
using sim_memory::Transfer;
using sim_memory::TransferWord;
using sim_memory::WrittenBytes;

// The program counter after a store that completes is this plus 4; after a refusal it is still
// this value.
constexpr std::uint32_t kStoreStart = 0x80000000;

// Starts each test from a filled context, so a test calls Fill itself only after a further Init.
class StoreTest : public sim_test::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        Fill();
    }
    // Gives registers recognisable contents, so a store from the wrong register or unit shows up
    // as wrong bytes. After an Init it has to run again, because the tests take their base
    // addresses and program counters from it.
    void Fill() {
        sim_memory::FillRegisterPattern(k);
        for (std::uint32_t i = 0; i < 8; ++i) {
            k->aulACF[i] = 0xAC000000u + i;
        }
        // The next instruction's address and PCX differ on purpose: the two PC store cases tell by
        // the value which of them was read, the first for an even Rs and the second for an odd
        // one.
        k->ulInstPC = kStoreStart;
        k->ulNextPC = kStoreStart + 4;
        k->ulPCX = 0x80001230;
    }
    // Cases compare the exact number of events, so a write left over from an earlier case would
    // fail the next one.
    std::vector<PelnoxEvent> Writes() const { return Posted(kEvWrite); }
};

// The field layout these tests build words from, against the assembler's words.
TEST_F(StoreTest, WordsFromTheLayoutAreTheAssemblersWords) {
    struct Case {
        const char* text;
        std::uint32_t word;
    };
    // The three words cover an immediate offset with write-back, a register offset without it, and
    // a multiple store, which has a layout of its own.
    const std::vector<Case> cases = {
        {"SETB [A1GbP++], D0Re0", TransferWord(0xB, {0, true, 1, 0, 0, true, kBaseA1, 1, true})},
        {"SETB [A1GbP+A1GbP], D0Re0", TransferWord(0xB, {0, false, 0, 0, 0, false, kBaseA1, 1})},
        {"MSETD [A1GbP++], A1GbP,A1LbP", MultipleWord(0xB, 0, 0, 1, false, 0, kBaseA1, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korva_asm::Assemble(c.text, korva_asm::kRevision21, 0), c.word) << c.text;
    }
}

// A single store writes its data's bytes where base and offset say, and the base is modified
// only with the write-back bit.
TEST_F(StoreTest, SingleStoresWriteTheirDataAtTheirAddress) {
    // One store and its whole visible effect. The Transfer values are, in order: size as a power
    // of two (0 is a byte, 3 is 8 bytes), immediate offset or not, the offset, data register, base
    // register, write-back, base unit, data unit and post-modify.
    struct Case {
        const char* what;
        Transfer t;
        // Runs after the context is restored, so what it changes lasts for its own case only.
        std::function<void(KORVAMARLSTONECONTEXT*)> setup;
        std::uint32_t address;
        std::uint64_t value;
        std::uint32_t bytes;
        std::uint32_t baseAfter; // the base register's value afterwards
    };
    const KORVAMARLSTONECONTEXT f = *k;
    const auto none = [](KORVAMARLSTONECONTEXT*) {};
    // The first register of a pair goes to the lower address: pair(1, 2) is 0x0000000200000001,
    // stored with the bytes of 1 in front.
    const auto pair = [](std::uint32_t lo, std::uint32_t hi) {
        return std::uint64_t{hi} << 32 | lo;
    };
    // Immediate offsets are signed and scaled by the access size: 0x3F is -1 and moves a byte
    // store back by 1, 2 on a halfword gives 4, 1 on a pair gives 8. Address registers count
    // modulo 16, so 17 is A0.1, while D0 base 20 is taken as it stands. FX.n lies at index n / 2
    // of the odd or the even array: 3 is odd entry 1, 6 is even entry 3, and a pair named by 5 is
    // FX.4 with FX.5, both at index 2.
    const std::vector<Case> cases = {
        {"byte of D0.3 at A0.1 - 1, pre-modified and written back",
         {0, true, 0x3F, 3, 1, true, kBaseA0, 1, false},
         none,
         f.aulA0[1] - 1,
         f.aulD0[3] & 0xFF,
         1,
         f.aulA0[1] - 1},
        {"halfword with immediate 2 is at byte offset 4, base kept",
         {1, true, 2, 5, 2, false, kBaseA0, 1, false},
         none,
         f.aulA0[2] + 4,
         f.aulD0[5] & 0xFFFF,
         2,
         f.aulA0[2]},
        {"word through an offset register, post-modified",
         {2, false, 4, 7, 3, true, kBaseA0, 2, true},
         none,
         f.aulA0[3],
         f.aulD1[7],
         4,
         f.aulA0[3] + f.aulA0[4]},
        {"pair of D1 with D0 at A1.5 + 8",
         {3, true, 1, 9, 5, false, kBaseA1, 2, false},
         none,
         f.aulA1[5] + 8,
         pair(f.aulD1[9], f.aulD0[9]),
         8,
         f.aulA1[5]},
        {"pair of A0 with A1, register numbers modulo 16",
         {3, true, 0, 17, 2, false, kBaseD0, 3, false},
         none,
         f.aulD0[2],
         pair(f.aulA0[1], f.aulA1[1]),
         8,
         f.aulD0[2]},
        {"D0 base uses the full register number",
         {2, true, 1, 4, 20, true, kBaseD0, 4, false},
         none,
         f.aulD0[20] + 4,
         f.aulA1[4],
         4,
         f.aulD0[20] + 4},
        {"control register",
         {2, true, 0, 5, 0, false, kBaseA0, 0, false},
         [](KORVAMARLSTONECONTEXT* c) { c->aulCT[5] = 0x12345678; },
         f.aulA0[0],
         0x12345678,
         4,
         f.aulA0[0]},
        {"PC with Rs even is the next instruction",
         {2, true, 0, 2, 0, false, kBaseA0, 5, false},
         none,
         f.aulA0[0],
         kStoreStart + 4,
         4,
         f.aulA0[0]},
        {"PC with Rs odd is PCX",
         {2, true, 0, 1, 0, false, kBaseA0, 5, false},
         none,
         f.aulA0[0],
         f.ulPCX,
         4,
         f.aulA0[0]},
        {"single odd FX register",
         {2, true, 0, 3, 0, false, kBaseA0, 9, false},
         none,
         f.aulA0[0],
         f.aulFXOdd[1],
         4,
         f.aulA0[0]},
        {"single even FX register",
         {2, true, 0, 6, 0, false, kBaseA0, 9, false},
         none,
         f.aulA0[0],
         f.aulFXEven[3],
         4,
         f.aulA0[0]},
        {"FX pair from an odd number",
         {3, true, 0, 5, 0, false, kBaseA0, 9, false},
         none,
         f.aulA0[0],
         pair(f.aulFXEven[2], f.aulFXOdd[2]),
         8,
         f.aulA0[0]},
        {"TR.0 with bit 1 stores the value less 0x10000",
         {2, true, 0, 0, 0, false, kBaseA0, 7, false},
         [](KORVAMARLSTONECONTEXT* c) { c->aulTR[0] = 0x00030002; },
         f.aulA0[0],
         0x00020002,
         4,
         f.aulA0[0]},
        {"TR.2 with bit 1 on a full core without read mode 1 stores it as it is",
         {2, true, 0, 2, 0, false, kBaseA0, 7, false},
         [](KORVAMARLSTONECONTEXT* c) { c->aulTR[2] = 0x00030002; },
         f.aulA0[0],
         0x00030002,
         4,
         f.aulA0[0]},
        {"TR.2 with bit 1 and read mode 1",
         {2, true, 0, 2, 0, false, kBaseA0, 7, false},
         [](KORVAMARLSTONECONTEXT* c) {
             c->aulTR[2] = 0x00030002;
             // Only this setting separates the case from the one before: with it TR.2 is stored
             // less 0x10000, as TR.0 is without it, so 0x00030002 becomes 0x00020002.
             c->ulRdMode = 1;
         },
         f.aulA0[0],
         0x00020002,
         4,
         f.aulA0[0]},
        {"read pipeline entry, empty but read as zero with TXDIVTIME bit 31",
         {2, true, 0, 16, 0, false, kBaseA0, 6, false},
         [](KORVAMARLSTONECONTEXT* c) { c->aulCT[28] = 0x80000000; },
         f.aulA0[0],
         0,
         4,
         f.aulA0[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        c.setup(k);
        const std::uint32_t word = TransferWord(0xB, c.t);
        ASSERT_EQ(PelnoxStore(k, word), 0u);
        const std::vector<PelnoxEvent> w = Writes();
        // Has to be fatal, since the next check indexes the first event.
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(WrittenBytes(w[0]), Bytes(c.address, c.value, c.bytes));
        const std::uint32_t unit = PelnoxMemUnit(c.t.baseUnit);
        // Mirrors how the store picks its base: A0 and A1 numbers wrap at 16, D0 and D1 numbers do
        // not. Without the mask, a base number of 16 or more would index past the address register
        // file.
        const std::uint32_t baseReg = unit == 3 || unit == 4 ? c.t.base & 15 : c.t.base;
        const std::uint32_t* file = unit == 1   ? k->aulD0
                                    : unit == 2 ? k->aulD1
                                    : unit == 3 ? k->aulA0
                                                : k->aulA1;
        // Checked without write-back too, where the expected value is the untouched base.
        EXPECT_EQ(file[baseReg], c.baseAfter);
        EXPECT_EQ(k->ulPC, kStoreStart + 4);
        // The streamed operand is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(messages.error.empty()) << messages.error.front();
    }
}

// Reading TR.0 with bit 1 set acknowledges it: the status word loses bit 1 and its upper half.
TEST_F(StoreTest, StoringTr0AcknowledgesItsStatus) {
    // Bit 2 is set beside bit 1 to show that only bit 1 and the upper half are cleared: 0x00030006
    // leaves 4. Memory receives the value from before the acknowledgement less 0x10000, which is
    // 0x00020006.
    k->aulTR[0] = 0x00030006;
    ASSERT_EQ(PelnoxStore(k, TransferWord(0xB, {2, true, 0, 0, 0, false, kBaseA0, 7})), 0u);
    EXPECT_EQ(k->aulTR[0], 0x00000004u);
    EXPECT_EQ(WrittenBytes(Writes().at(0)), Bytes(k->aulA0[0], 0x00020006, 4));
}

// Refusals leave the program counter on the instruction and write nothing; the messages that do
// not stop the store are followed by it.
TEST_F(StoreTest, RefusalsAndWarnings) {
    // Status and messages are independent here: an entry in errors with status 0 means the store
    // reported something and still wrote.
    struct Case {
        const char* what;
        std::uint32_t config;
        Transfer t;
        std::function<void(KORVAMARLSTONECONTEXT*)> setup;
        std::uint32_t status;
        std::vector<std::string> errors;
        std::vector<std::string> log;
        int writes;
    };
    const KORVAMARLSTONECONTEXT f = *k;
    const auto none = [](KORVAMARLSTONECONTEXT*) {};
    const auto w = [](const Transfer& t) { return TransferWord(0xB, t); };
    // A 64-bit store from A0 takes its upper word from A1, which is also the base unit. With a
    // register offset that is refused; the second case differs in using an immediate offset and is
    // accepted.
    const Transfer pairA0ByA1{3, false, 2, 1, 1, false, kBaseA1, 3};
    const Transfer dataInBaseUnit{2, true, 0, 1, 1, false, kBaseD0, 1};
    const Transfer port3{2, true, 0, 3, 0, false, kBaseA0, 6};
    const Transfer port9{2, true, 0, 9, 0, false, kBaseA0, 6};
    // The same transfer completes in the single-store test, where TXDIVTIME bit 31 makes an empty
    // pipeline read as zero. Here that bit is not set up, so it is refused.
    const Transfer pipe{2, true, 0, 16, 0, false, kBaseA0, 6};
    const Transfer trPair{3, true, 0, 1, 0, false, kBaseA0, 7};
    const Transfer unknown8{2, true, 0, 1, 0, false, kBaseA0, 8};
    const Transfer unknown12{2, true, 0, 1, 0, false, kBaseA0, 12};
    char buf[200];
    // Formats the expected message with the word really built, so a change of field layout needs
    // no edit here. The shared buffer is copied into a string before the next call overwrites it.
    const auto text = [&](const char* format, auto... args) {
        std::snprintf(buf, sizeof buf, format, args...);
        return std::string(buf);
    };
    const std::vector<Case> cases = {
        {"64-bit A0 data through an A1 base",
         0,
         pairA0ByA1,
         none,
         0x8000,
         {text("PelnoxStore address and data in same unit (%d/%d) (%08x)\n", 4, 3, w(pairA0ByA1))},
         {},
         0},
        {"the same with an immediate offset on a full core goes on",
         0,
         {3, true, 2, 1, 1, false, kBaseA1, 3},
         none,
         0,
         {},
         {},
         1},
        {"data unit equal to the base unit, immediate offset, configuration 1",
         1,
         dataInBaseUnit,
         none,
         0x8000,
         {text("PelnoxStore address and data in same unit (%d/%d) (%08x)\n", 1, 1,
               w(dataInBaseUnit))},
         {},
         0},
        {"port read reply, never held",
         0,
         port3,
         none,
         0x8000,
         {"PelnoxStore: Type 00 Tag 00 Reg 00\n"},
         {},
         0},
        {"read pipeline empty",
         0,
         pipe,
         none,
         0x8000,
         {},
         {text("Attempt to read from empty read pipeline at PC = 0x%08x\n", kStoreStart)},
         0},
        {"unusable port register stores zero",
         0,
         port9,
         none,
         0,
         {text("RD/CPRD register %d can't be used as Us.Rs in PelnoxStore (%08x)\n", 9, w(port9))},
         {},
         1},
        {"64-bit store from TR goes on",
         0,
         trPair,
         none,
         0,
         {"Cannot do 64-bit transfers from TR unit\n"},
         {},
         1},
        {"unknown data unit 8",
         0,
         unknown8,
         none,
         0x8000,
         {text("Unknown data source for PelnoxStore Us=%d (%08x)\n", 8, w(unknown8))},
         {},
         0},
        {"unknown data unit 12",
         0,
         unknown12,
         none,
         0x8000,
         {text("Unknown data source for PelnoxStore Us=%d (%08x)\n", 12, w(unknown12))},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        // Comes after the restore, which would otherwise put the snapshot's configuration back.
        k->ulCoreConfig = c.config;
        // The message lists are not part of the context, so restoring the snapshot does not empty
        // them.
        messages = {};
        c.setup(k);
        EXPECT_EQ(PelnoxStore(k, w(c.t)), c.status);
        EXPECT_EQ(messages.error, c.errors);
        EXPECT_EQ(messages.log, c.log);
        EXPECT_EQ(Writes().size(), static_cast<std::size_t>(c.writes));
        EXPECT_EQ(k->ulPC, c.status ? kStoreStart : kStoreStart + 4);
    }
    // The unusable port register's store writes zero.
    *k = f;
    // The table checks only how many writes there were; this second run checks that the data is
    // four zero bytes at A0.0.
    ASSERT_EQ(PelnoxStore(k, w(port9)), 0u);
    EXPECT_EQ(WrittenBytes(Writes().at(0)), Bytes(f.aulA0[0], 0, 4));
}

// A store ends any linked sequence of the thread.
TEST_F(StoreTest, StoreClearsTheThreadsLinkState) {
    // Makes thread 2 the current one, so entry 2 of the link state is its own and entry 1 belongs
    // to another thread. Both start nonzero, which proves that one is cleared and the other left
    // alone.
    Init(0, 2);
    Fill();
    k->aulLinkState[1] = k->aulLinkState[2] = 7;
    ASSERT_EQ(PelnoxStore(k, TransferWord(0xB, {})), 0u);
    EXPECT_EQ(k->aulLinkState[2], 0u);
    EXPECT_EQ(k->aulLinkState[1], 7u);
}

// A multiple store writes one register per step, post-modifying and writing back its base.
TEST_F(StoreTest, MultipleStoresWriteOneRegisterPerStep) {
    // One multiple store; the number of values is also the number of steps the run must take.
    struct Case {
        const char* what;
        std::uint32_t word;
        std::function<void(KORVAMARLSTONECONTEXT*)> setup;
        // Also the distance between the addresses of two steps and the amount the base grows by at
        // each one.
        std::uint32_t elementBytes;
        std::vector<std::uint64_t> values; // per step, elementBytes each
    };
    const KORVAMARLSTONECONTEXT f = *k;
    const auto none = [](KORVAMARLSTONECONTEXT*) {};
    const auto pair = [](std::uint32_t lo, std::uint32_t hi) {
        return std::uint64_t{hi} << 32 | lo;
    };
    // Sets TXMODE, control register 1: 0x40 selects byte packing for the 16-bit forms, and 0x41
    // adds split mode in bit 0.
    const auto txmode = [](std::uint32_t v) {
        return [v](KORVAMARLSTONECONTEXT* c) { c->aulCT[1] = v; };
    };
    // The first register is always stored, and mask bit i adds the register i + 1 after it: first
    // 4 with mask 0b101 gives 4, 5 and 7, three steps in all. FX pairs advance by two numbers per
    // step, so 2 is followed by 4. Numbers wrap at the end of their file, as D0.31 to D0.0 shows.
    // With byte packing the low byte of each halfword is kept, so a pair shrinks to two bytes, or
    // four in split mode.
    const std::vector<Case> cases = {
        {"D0 with mask 0b0000101",
         MultipleWord(0xB, 0, 4, 0x05, false, 2, kBaseA0, 1 << 3),
         none,
         4,
         {f.aulD0[4], f.aulD0[5], f.aulD0[7]}},
        {"D1 pairs",
         MultipleWord(0xB, 0, 4, 0x01, true, 2, kBaseA0, 2 << 3),
         none,
         8,
         {pair(f.aulD1[4], f.aulD0[4]), pair(f.aulD1[5], f.aulD0[5])}},
        {"A1 registers modulo 16",
         MultipleWord(0xB, 0, 17, 0x02, false, 2, kBaseA0, 0),
         none,
         4,
         {f.aulA1[1], f.aulA1[3]}},
        {"FX pairs step by two",
         MultipleWord(0xB, 3, 2, 0x01, true, 2, kBaseA0, 0),
         none,
         8,
         {pair(f.aulFXEven[1], f.aulFXOdd[1]), pair(f.aulFXEven[2], f.aulFXOdd[2])}},
        {"FX odd single, then even",
         MultipleWord(0xB, 3, 3, 0x01, false, 2, kBaseA0, 0),
         none,
         4,
         {f.aulFXOdd[1], f.aulFXEven[2]}},
        {"ACF pair",
         MultipleWord(0xB, 3, 1, 0, true, 2, kBaseA0, 4),
         none,
         8,
         {pair(f.aulACF[2], f.aulACF[3])}},
        {"16-bit elements: the upper halves",
         MultipleWord(0xB, 1, 6, 0, false, 2, kBaseA0, 9),
         none,
         2,
         {f.aulD0[6] >> 16}},
        {"16-bit pairs: the upper halves of both units",
         MultipleWord(0xB, 1, 6, 0, true, 2, kBaseA0, 9),
         none,
         4,
         {(f.aulD1[6] & 0xFFFF0000) | (f.aulD0[6] >> 16)}},
        {"16-bit elements as bytes, split mode off",
         MultipleWord(0xB, 1, 6, 0, true, 2, kBaseA0, 9),
         txmode(0x40),
         2,
         {((f.aulD1[6] & 0xFF) << 8) | (f.aulD0[6] & 0xFF)}},
        {"16-bit elements as bytes in split mode",
         MultipleWord(0xB, 1, 6, 0, true, 2, kBaseA0, 9),
         txmode(0x41),
         4,
         {(f.aulD0[6] & 0xFF) | (((f.aulD0[6] >> 16) & 0xFF) << 8) | ((f.aulD1[6] & 0xFF) << 16) |
          (((f.aulD1[6] >> 16) & 0xFF) << 24)}},
        {"a run from D0.31 goes on at D0.0",
         MultipleWord(0xB, 0, 31, 0x03, false, 2, kBaseA0, 8),
         none,
         4,
         {f.aulD0[31], f.aulD0[0], f.aulD0[1]}},
        {"an FX run past FX.15 goes on at FX.0",
         MultipleWord(0xB, 3, 15, 0x01, false, 2, kBaseA0, 0),
         none,
         4,
         {f.aulFXOdd[7], f.aulFXEven[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        c.setup(k);
        std::vector<std::uint32_t> steps;
        // The helper repeats the instruction until its run ends, noting the step count of each
        // call; the list must read 0, 1, 2 and so on without a gap or a repeat.
        EXPECT_EQ(RunRepeated(k, &PelnoxStore, c.word, &steps), c.values.size());
        std::vector<std::uint32_t> expectedSteps;
        for (std::uint32_t i = 0; i < c.values.size(); ++i) {
            expectedSteps.push_back(i);
        }
        EXPECT_EQ(steps, expectedSteps);
        const std::vector<PelnoxEvent> w = Writes();
        ASSERT_EQ(w.size(), c.values.size());
        for (std::size_t i = 0; i < w.size(); ++i) {
            // Step i lands i elements above the original base: three word stores go to +0, +4 and
            // +8.
            EXPECT_EQ(WrittenBytes(w[i]),
                      Bytes(f.aulA0[2] + i * c.elementBytes, c.values[i], c.elementBytes))
                << "step " << i;
        }
        EXPECT_EQ(k->aulA0[2], f.aulA0[2] + c.values.size() * c.elementBytes);
        // A count left standing would make the next multiple store begin in the middle of its
        // mask.
        EXPECT_EQ(k->ulStep, 0u);
        // The program counter moves once for the whole run, not once per step.
        EXPECT_EQ(k->ulPC, kStoreStart + 4);
    }
}

// A step count past the last register of the mask writes nothing and ends the run.
TEST_F(StoreTest, StepPastTheMaskWritesNothing) {
    // First register 4 with mask 0b101 has the steps 0, 1 and 2, so 3 is the first count beyond
    // the end.
    k->ulStep = 3;
    const std::uint32_t a2 = k->aulA0[2];
    EXPECT_EQ(PelnoxStore(k, MultipleWord(0xB, 0, 4, 0x05, false, 2, kBaseA0, 1 << 3)), 0u);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(k->ulStep, 0u);
    EXPECT_EQ(k->ulRepeat, 0u);
    // An empty step must not apply the post-modify either.
    EXPECT_EQ(k->aulA0[2], a2);
    EXPECT_EQ(k->ulPC, kStoreStart + 4);
}

// The move from FX registers to data registers (bits 27..25 and 1 set) writes them directly.
TEST_F(StoreTest, MultipleMoveFromFxWritesDataRegisters) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::vector<std::uint32_t> d0; // expected D0.4 .. D0.6
        std::vector<std::uint32_t> d1;
    };
    const KORVAMARLSTONECONTEXT f = *k;
    // Bit 24 selects pairs, the destination is fixed at register 4 from bit 19, the first FX
    // register sits at bit 14 and the mask at bit 7. For singles bit 0 chooses D1 over D0.
    const auto move = [](std::uint32_t fx, std::uint32_t mask, bool pair, std::uint32_t bit0) {
        return 0xBE000002u | std::uint32_t{pair} << 24 | 4u << 19 | fx << 14 | mask << 7 | bit0;
    };
    // Destination numbers rise by one per step even where FX pairs rise by two: FX.2/3 go to D0.4
    // and D1.4, FX.4/5 to D0.5 and D1.5. Register 6 stays unchanged where the mask gives two steps
    // only.
    const std::vector<Case> cases = {
        {"pairs to D0 and D1",
         move(2, 0x01, true, 0),
         {f.aulFXEven[1], f.aulFXEven[2], f.aulD0[6]},
         {f.aulFXOdd[1], f.aulFXOdd[2], f.aulD1[6]}},
        {"singles to D1",
         move(5, 0x03, false, 1),
         {f.aulD0[4], f.aulD0[5], f.aulD0[6]},
         {f.aulFXOdd[2], f.aulFXEven[3], f.aulFXOdd[3]}},
        {"singles to D0 past FX.15",
         move(15, 0x01, false, 0),
         {f.aulFXOdd[7], f.aulFXEven[0], f.aulD0[6]},
         {f.aulD1[4], f.aulD1[5], f.aulD1[6]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        RunRepeated(k, &PelnoxStore, c.word, nullptr);
        // Both units are compared in each case, so a single written to the wrong one is caught as
        // well.
        EXPECT_EQ(std::vector<std::uint32_t>(k->aulD0 + 4, k->aulD0 + 7), c.d0);
        EXPECT_EQ(std::vector<std::uint32_t>(k->aulD1 + 4, k->aulD1 + 7), c.d1);
        EXPECT_TRUE(Writes().empty());
    }
}

} // namespace
