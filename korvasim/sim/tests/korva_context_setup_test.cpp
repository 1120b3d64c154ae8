/*
 * Checks the simulator's thread-context setup and register accessors by planting known values in a
 * context, calling one function, and comparing the result with literal expectations. The first
 * test dirties the context, initialises it again, and separates what is zeroed from what survives.
 * Later tests mostly use tables: a row sets the stored words, a register read or write runs, and
 * the composed value is checked. All of them work on the fixture's context `k`, and the trigger
 * register test also reads the messages that the fixture's error and log callbacks collect.
 */
#include "korvasim/sim/korva_context_setup.h"

#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using sim_test::ContextTest;
using SetupTest = ContextTest;

// Taking the array by reference keeps its length in the type, so `sizeof words` covers the whole
// array. A pointer argument does not match this template, which prevents filling only the first
// few bytes by mistake.
template <typename T, std::size_t N>
void FillWords(T (&words)[N], unsigned char byte) {
    std::memset(words, byte, sizeof words);
}

// Compares byte by byte, so the element type does not matter. A single leftover byte anywhere in
// the array makes the result false.
template <typename T, std::size_t N>
bool AllZero(const T (&words)[N]) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(words);
    for (std::size_t i = 0; i < sizeof words; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// Initialisation clears the thread state of the previous evaluation, keeps what carries over, and
// drops a pending control request with its expected reply.
TEST_F(SetupTest, InitialisationClearsTheThreadAndKeepsWhatCarriesOver) {
    // The fields start with nonzero values, so the zero checks after initialisation cannot pass
    // merely because a field was already clear.
    k->ulCoreConfig = 2;
    k->lHaltState = 18;
    k->ulFlags = 0x1F;
    k->dCycles = 99;
    k->dIdleCycles = 7;
    // Inside the braced list these arrays decay to pointers and lose their length, so the size is
    // spelled out as 32 words of 4 bytes. FillWords cannot be used here for the same reason.
    for (auto* words : {k->aulCT, k->aulD0, k->aulD1}) {
        std::memset(words, 0x5A, 32 * 4);
    }
    // A different byte per array makes a surviving value traceable to its source. Byte 0x24, for
    // example, reads back as the word 0x24242424.
    FillWords(k->aulA0, 0x11);
    FillWords(k->aulA1, 0x12);
    FillWords(k->aulFXEven, 0x13);
    FillWords(k->aulFXOdd, 0x14);
    FillWords(k->aulPR0, 0x15);
    FillWords(k->aulPI0, 0x16);
    FillWords(k->aulLA0, 0x17);
    FillWords(k->aulMA0, 0x18);
    FillWords(k->aulPR1, 0x19);
    FillWords(k->aulPI1, 0x1A);
    FillWords(k->aulLA1, 0x1B);
    FillWords(k->aulMA1, 0x1C);
    FillWords(k->aulACF, 0x1D);
    FillWords(k->aulTR, 0x1E);
    FillWords(k->aulTX, 0x1F);
    FillWords(k->aulDR0, 0x20);
    FillWords(k->aulDR1, 0x21);
    FillWords(k->aRdPipe, 0x22);
    FillWords(k->aulCatch, 0x23);
    FillWords(k->aulTT, 0x24);
    FillWords(k->aulLinkAddr, 0x25);
    FillWords(k->aulLinkValid, 0x26);
    FillWords(k->aulLinkState, 0x27);
    FillWords(k->aulLinkWide, 0x28);
    k->ulRdCount = 3;
    k->ulRdMode = 9;
    // The loop goes through pointers because it must change the context fields themselves; a list
    // of values would only change copies.
    for (std::uint32_t* field :
         {&k->ulPCX, &k->ulInstPC, &k->ulPCWritten, &k->ulIntLevel, &k->ulStep, &k->ulPriv,
          &k->ulStat23, &k->ulStat22, &k->ulStat20, &k->ulTrapReason, &k->ulHaltReason,
          &k->ulLock0Held, &k->ulLock1Held, &k->ulRepeat, &k->ulMemOut, &k->ulRdOut,
          &k->ulCoproOut}) {
        *field = 5;
    }
    // The two owners differ, so the later checks would notice if they were swapped as well as if
    // they were cleared.
    k->ulLock0Owner = 2;
    k->ulLock1Owner = 3;
    k->ulTimerCount = 1;
    k->ulThreads = 4;
    // The idle loop's branch to itself left a control request and its expected reply.
    k->evRequest.ulEvKind = 0x53;
    k->evReply.ulEvKind = 0x53;
    k->evReply.ulEvThread = ~0x10002u;
    // Queues one real event, with its kind set before the slot is handed over. The assertion that
    // follows makes sure the queue is busy; without it, the later check for an empty queue could
    // pass without initialisation having done anything.
    PelnoxWriteSlot(k->pEventQueue)->ulEvKind = kEvFetch;
    PelnoxWrEvent(k, k->pEventQueue, PelnoxWriteSlot(k->pEventQueue));
    ASSERT_TRUE(PelnoxQueueBusy(k->pEventQueue));

    // The arguments give the start address and thread 2, and the null one goes with the later
    // expectation that `pMaster` points back to `k` itself. A result of 0 is the success value
    // expected here.
    EXPECT_EQ(PelnoxInitContext(k, 0x80000000, nullptr, 2), 0u);

    EXPECT_EQ(k->ulCoreConfig, 0u);
    EXPECT_EQ(k->lHaltState, 0);
    EXPECT_EQ(k->ulFlags, 0u);
    EXPECT_EQ(k->dCycles, 0.0);
    EXPECT_EQ(k->dIdleCycles, 0.0);
    EXPECT_TRUE(AllZero(k->aulCT) && AllZero(k->aulD0) && AllZero(k->aulD1) && AllZero(k->aulA0) &&
                AllZero(k->aulA1) && AllZero(k->aulFXEven) && AllZero(k->aulFXOdd) &&
                AllZero(k->aulPR0) && AllZero(k->aulPI0) && AllZero(k->aulLA0) &&
                AllZero(k->aulMA0) && AllZero(k->aulPR1) && AllZero(k->aulPI1) &&
                AllZero(k->aulLA1) && AllZero(k->aulMA1) && AllZero(k->aulACF) &&
                AllZero(k->aulTR) && AllZero(k->aulTX) && AllZero(k->aulDR0) &&
                AllZero(k->aulDR1) && AllZero(k->aulCatch));
    // Initialisation clears entries 0 to 5 of the read pipeline. Entry 6 is checked further down
    // and must still hold its fill pattern, so clearing the whole array would fail this test.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(k->aRdPipe[i].ulAddrLanes | k->aRdPipe[i].ulRaw1, 0u) << i;
    }
    EXPECT_EQ(k->ulRdCount, 0u);
    EXPECT_EQ(k->ulRdMode, 0u);
    for (std::uint32_t field :
         {k->ulPCX, k->ulInstPC, k->ulPCWritten, k->ulIntLevel, k->ulStep, k->ulPriv, k->ulStat23,
          k->ulStat22, k->ulStat20, k->ulTrapReason, k->ulHaltReason, k->ulLock0Held,
          k->ulLock1Held, k->ulRepeat, k->ulMemOut, k->ulRdOut, k->ulCoproOut}) {
        EXPECT_EQ(field, 0u);
    }
    EXPECT_EQ(k->evRequest.ulEvKind, 0u);
    EXPECT_EQ(k->evReply.ulEvKind, 0u);
    EXPECT_EQ(k->evReply.ulEvThread, 0u);

    EXPECT_EQ(k->ulPC, 0x80000000u);
    EXPECT_EQ(k->ulThread, 2u);
    // Both following addresses must be all ones, not zero, so a plain memset of the context would
    // not satisfy these checks.
    EXPECT_EQ(k->ulNextPC, 0xFFFFFFFFu);
    EXPECT_EQ(k->ulNextPC2, 0xFFFFFFFFu);
    EXPECT_EQ(k->pMaster, k);
    // The queue lives in the context's own `eventStore`. This is an assertion because the lines
    // below dereference `pEventQueue` and would be meaningless if it pointed elsewhere.
    ASSERT_EQ(static_cast<void*>(k->pEventQueue), static_cast<void*>(k->eventStore));
    EXPECT_FALSE(PelnoxQueueBusy(k->pEventQueue));
    EXPECT_EQ(k->pEventQueue->ulWriteCount, 0u);
    // Walks the links from the read slot for `kPelnoxQueueSlots` steps, expecting empty slots on
    // the way. Ending on the starting slot shows that the links form a closed ring.
    const PelnoxEvent* slot = k->pEventQueue->pRead;
    for (std::uint32_t i = 0; i < kPelnoxQueueSlots; ++i) {
        EXPECT_EQ(slot->ulEvKind, kEvEmpty);
        slot = slot->pEvNext;
    }
    EXPECT_EQ(slot, k->pEventQueue->pRead);

    // What carries over from the previous evaluation.
    EXPECT_EQ(k->aulTT[4], 0x24242424u);
    EXPECT_EQ(k->aulLinkAddr[0], 0x25252525u);
    EXPECT_EQ(k->aulLinkValid[3], 0x26262626u);
    EXPECT_EQ(k->aulLinkState[1], 0x27272727u);
    EXPECT_EQ(k->aulLinkWide[2], 0x28282828u);
    EXPECT_EQ(k->aRdPipe[6].ulRaw1, 0x22222222u);
    EXPECT_EQ(k->ulLock0Owner, 2u);
    EXPECT_EQ(k->ulLock1Owner, 3u);
    EXPECT_EQ(k->ulTimerCount, 1u);
    EXPECT_EQ(k->ulThreads, 4u);
    EXPECT_EQ(k->pfnLog, &sim_test::RecordLog);
    EXPECT_EQ(k->pfnError, &sim_test::RecordError);

    // Every control register reads 0 but TXENABLE, which shows the thread and family.
    EXPECT_EQ(PelnoxReadCT(k, 0), 0x2010202u);
    // The loop includes the composed registers. CT.30 and CT.31 read 0 because both the cycle
    // counts and their stored words were cleared, and CT.28 reads 0 because the pipeline count,
    // mode and stored word are all 0.
    for (std::uint32_t n = 1; n < 32; ++n) {
        EXPECT_EQ(PelnoxReadCT(k, n), 0u) << "CT." << n;
    }
}

// TXENABLE: the state value plus the identity of family and thread, against the closed forms of
// each configuration.
TEST_F(SetupTest, EnableReadsStateFamilyAndThread) {
    struct State {
        const char* name;
        std::uint32_t stored;
        std::int32_t halt;
        std::uint32_t haltReason;
        std::uint32_t value;
    };
    // Bit 0 of the stored word decides first: when it is set the state value is 1, whatever the
    // halt fields hold. Otherwise a halt state of -1 gives 0, and a halt state of 0 gives 2, or 6
    // when the halt reason is 1. The upper stored bits, as in 0xFFFE, do not show.
    const State states[] = {
        {"enabled", 0xFFFFFFFF, 1, 1, 1}, {"halted", 0xFFFFFFFE, -1, 1, 0}, {"stopped", 0, 0, 1, 6},
        {"single-stepped", 0, 0, 2, 2},   {"idle", 0xFFFE, 0, 0, 2},
    };
    for (std::uint32_t cfg : {0u, 1u, 2u, 4u}) {
        for (std::uint32_t t = 0; t < 4; ++t) {
            for (const State& s : states) {
                // Starts each combination afresh, since reading an enabled register changes the
                // halt reason. The state fields are written afterwards so that they are in place
                // when the register is read.
                Init(cfg, t);
                k->aulCT[0] = s.stored;
                k->lHaltState = s.halt;
                k->ulHaltReason = s.haltReason;
                // The identity leaves the low byte free for the state value, so adding the two
                // cannot carry. Configuration 0 with thread 2 gives 0x2010200, and a state value
                // of 2 makes it 0x2010202.
                std::uint32_t identity = 0;
                switch (cfg) {
                case 0:
                    identity = t * 0x100 + 0x2010000;
                    break;
                case 4:
                    identity = t * 0x100 + 0x1020000;
                    break;
                case 1:
                    identity = t * 0x200 + 0x3010000;
                    break;
                case 2:
                    // In configuration 2 the base depends on the thread as well: threads 0 and 1
                    // use 0x3020000, threads 2 and 3 use 0x302C000. Thread 3 therefore gives
                    // 0x302C000 + 0x600 = 0x302C600.
                    identity = t * 0x200 + (t <= 1 ? 0x3020000 : 0x302C000);
                    break;
                }
                EXPECT_EQ(PelnoxReadCT(k, 0), s.value + identity)
                    << "configuration " << cfg << " thread " << t << " " << s.name;
                // Only reading an enabled TXENABLE clears the halt reason.
                EXPECT_EQ(k->ulHaltReason, s.value == 1 ? 0u : s.haltReason) << s.name;
            }
        }
    }
    // Register number 32 wraps to 0, so this reads TXENABLE: 0x302C600 for thread 3 plus 1 for the
    // enabled state.
    Init(2, 3);
    k->aulCT[0] = 1;
    EXPECT_EQ(PelnoxReadCT(k, 32), 0x302C601u);
}

// TXSTATUS is composed from the split fields; bit 23 shows only on the newer families.
TEST_F(SetupTest, StatusIsComposedFromItsFields) {
    struct Case {
        std::uint32_t cfg, flags, step, intLevel, priv, trap, stat20, stat22, stat23;
        std::uint32_t expected;
    };
    // Most rows set one field to show its position and width. Trap reason 7 keeps two bits and
    // gives 0xC0000, and `stat20` of 5 keeps its low two bits, adding 0x100000. The last row sets
    // everything in configuration 2, where bit 23 stays hidden, giving 0x770103 and not 0xF70103.
    const Case cases[] = {
        {0, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0x1F},     {0, 0, 7, 0, 0, 0, 0, 0, 0, 0x700},
        {0, 0, 0, 5, 0, 0, 0, 0, 0, 0x10000},     {0, 0, 0, 0, 0b110, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0b101, 0, 0, 0, 0, 0x20000}, {0, 0, 0, 0, 0, 7, 0, 0, 0, 0xC0000},
        {0, 0, 0, 0, 0, 2, 5, 0, 0, 0x180000},    {0, 0, 0, 0, 0, 0, 0, 9, 0, 0x400000},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 0x800000},    {4, 0, 0, 0, 0, 0, 0, 0, 1, 0x800000},
        {1, 0, 0, 0, 0, 0, 0, 0, 1, 0},           {2, 0x3, 1, 1, 1, 1, 3, 1, 1, 0x770103},
    };
    for (const Case& c : cases) {
        Init(c.cfg, 0);
        k->ulFlags = c.flags;
        k->ulStep = c.step;
        k->ulIntLevel = c.intLevel;
        k->ulPriv = c.priv;
        k->ulTrapReason = c.trap;
        k->ulStat20 = c.stat20;
        k->ulStat22 = c.stat22;
        k->ulStat23 = c.stat23;
        k->aulCT[2] = 0xFFFFFFFF; // no storage word: never shown
        EXPECT_EQ(PelnoxReadCT(k, 2), c.expected) << std::hex << c.expected;
    }
}

// TXDIVTIME shows the filled read-pipeline entries and the mode code on the newer families, the
// stored word on the older ones; the cycle counters count from the word a write stored.
TEST_F(SetupTest, DivTimeAndCycleCountersAreComposed) {
    struct Case {
        std::uint32_t cfg, stored, count, mode, expected;
    };
    // On configurations 0 and 4 the count becomes that many set bits from bit 16, capped at six,
    // and the low four mode bits go to bits 24 to 27. The other bits come from the stored word.
    // Stored 0x12345678 with count 7 and mode 0x1A gives 0x1A3F5678: 0x3F for the capped count,
    // 0xA for the mode.
    const Case cases[] = {
        {0, 0xFFFFFFFF, 0, 0, 0xF0C0FFFF},   {0, 0xFFFFFFFF, 1, 5, 0xF5C1FFFF},
        {0, 0x00000000, 6, 0xF, 0x0F3F0000}, {0, 0x12345678, 7, 0x1A, 0x1A3F5678},
        {4, 0x80000000, 2, 3, 0x83030000},   {1, 0xFFFFFFFF, 3, 5, 0xFFFFFFFF},
        {2, 0x0C3F0000, 0, 0, 0x0C3F0000},
    };
    for (const Case& c : cases) {
        Init(c.cfg, 1);
        k->aulCT[28] = c.stored;
        k->ulRdCount = c.count;
        k->ulRdMode = c.mode;
        EXPECT_EQ(PelnoxReadCT(k, 28), c.expected) << "configuration " << c.cfg;
    }

    Init(0, 0);
    // The fraction is dropped before subtracting, so 1234 - 34 = 1200.
    k->dCycles = 1234.9;
    k->aulCT[30] = 34;
    EXPECT_EQ(PelnoxReadCT(k, 30), 1200u);
    // Only the low 32 bits of the count matter: three full wraps plus 5 leaves 5, and 5 - 7 wraps
    // to 0xFFFFFFFE.
    k->dCycles = 4294967296.0 * 3 + 5;
    k->aulCT[30] = 7;
    EXPECT_EQ(PelnoxReadCT(k, 30), 0xFFFFFFFEu);
    k->dCycles = 1e30; // no 64-bit count
    // A count too large to convert is taken as 0, so the result is 0 - 7 modulo 2^32.
    EXPECT_EQ(PelnoxReadCT(k, 30), 0xFFFFFFF9u);
    k->aulCT[31] = 3;
    EXPECT_EQ(PelnoxReadCT(k, 31), 0xFFFFFFFDu);
    k->aulCT[31] = 0;
    EXPECT_EQ(PelnoxReadCT(k, 31), 0u);
}

// The readers take their bits from CT.1 and shift them down, so bit 7 reads as 1 and not 0x80,
// while field 0 is two bits wide. A nonzero interrupt level makes the same stored word read as 0.
TEST_F(SetupTest, ModeReadersGiveTheirFieldsButNotAtInterruptLevel) {
    using Reader = std::uint32_t (*)(KORVAMARLSTONECONTEXT*);
    struct Case {
        const char* name;
        Reader read;
        std::uint32_t mode, expected;
    };
    const Case cases[] = {
        {"field 0", &PelnoxModeField0, 0x7FFD, 1}, {"field 0", &PelnoxModeField0, 0x3, 3},
        {"bit 2", &PelnoxModeBit2, 0x4, 1},        {"bit 2", &PelnoxModeBit2, 0x7FFB, 0},
        {"bit 3", &PelnoxModeBit3, 0x8, 1},        {"bit 4", &PelnoxModeBit4, 0x10, 1},
        {"bit 5", &PelnoxModeBit5, 0x20, 1},       {"bit 6", &PelnoxModeBit6, 0x40, 1},
        {"bit 7", &PelnoxModeBit7, 0x80, 1},       {"bit 7", &PelnoxModeBit7, 0x7F7F, 0},
    };
    for (const Case& c : cases) {
        k->aulCT[1] = c.mode;
        k->ulIntLevel = 0;
        EXPECT_EQ(c.read(k), c.expected) << c.name << " of " << std::hex << c.mode;
        k->ulIntLevel = 1;
        EXPECT_EQ(c.read(k), 0u) << c.name << " at interrupt level";
    }
}

// A set bit n among the low 16 selects mode n, and when several are set the last rule wins. Bit 2
// yields to the other bits tried with it, even lower ones: 0x0006 gives 1 and 0x0005 gives 0.
// Elsewhere the higher bit wins, as 0x8001 gives 15. With no low bit set, the previous mode stays,
// so 0x10000 leaves 9.
TEST_F(SetupTest, ReadModeTakesTheLastRuleThatApplies) {
    struct Case {
        std::uint32_t before, mask, expected;
    };
    const Case cases[] = {
        {0, 0x0104, 8},  {0, 0x0006, 1}, {0, 0x000C, 3}, {0, 0x0005, 0},  {0, 0x0004, 2},
        {0, 0x8001, 15}, {0, 0x0030, 5}, {9, 0x0000, 9}, {9, 0x10000, 9}, {9, 0x0001, 0},
    };
    for (const Case& c : cases) {
        k->ulRdMode = c.before;
        PelnoxSetRdMode(k, c.mask);
        EXPECT_EQ(k->ulRdMode, c.expected) << std::hex << c.mask;
    }
}

// With `pair` 0, unit 0 writes the first value to `aulD0`, and units 1 and 2 write the second to
// `aulD1`. With `pair` 1 both are written whatever the unit. Register numbers wrap at 32, so 39
// reaches register 7.
TEST_F(SetupTest, DualWriteReachesTheNamedUnitOrBoth) {
    struct Case {
        std::uint32_t unit, pair, reg;
        std::uint32_t d0, d1; // register 7 of each afterwards
    };
    const Case cases[] = {
        {0, 0, 7, 0x10, 0xD1}, {1, 0, 7, 0xD0, 0x20},  {2, 0, 39, 0xD0, 0x20},
        {0, 1, 7, 0x10, 0x20}, {1, 1, 39, 0x10, 0x20},
    };
    for (const Case& c : cases) {
        // Both registers are restored for each row, so an untouched unit shows 0xD0 or 0xD1 and
        // not a value left by the row before.
        k->aulD0[7] = 0xD0;
        k->aulD1[7] = 0xD1;
        PelnoxWriteDualD(k, c.unit, c.pair, c.reg, 0x10, 0x20);
        EXPECT_EQ(k->aulD0[7], c.d0) << c.unit << c.pair;
        EXPECT_EQ(k->aulD1[7], c.d1) << c.unit << c.pair;
    }
    PelnoxSetFlags(k, 0x1A);
    EXPECT_EQ(PelnoxReadCT(k, 2), 0x1Au);
    // The program counter moves on by 4 and wraps past the top of the address space to 0.
    k->ulPC = 0xFFFFFFFC;
    PelnoxAdvancePC(k);
    EXPECT_EQ(k->ulPC, 0u);
}

// The status words are write-one-to-clear; the others keep 16 bits.
TEST_F(SetupTest, TriggerRegistersWriteAndRead) {
    struct Case {
        std::uint32_t reg, before, value, after;
        const char* message; // null: none
    };
    // For the status words, bits written as 1 are cleared, and writing 1 to a bit that is already
    // 0 reports an error but still clears the rest. Before 0x1000D, value 0x13 clears bit 0,
    // complains about bits 1 and 4, and drops the part above 16 bits, leaving 0xC. Upper value
    // bits alone cause no error, as the 0xFFFFFFFF row shows.
    const Case cases[] = {
        {0, 0x0000000C, 0x4, 0x8, nullptr},
        {0, 0x8, 0x5, 0x8, "KorvaTRWrite: Write 1 to 0 bits in TR.0\n"},
        {2, 0x9, 0x8, 0x1, nullptr},
        {2, 0x1, 0x0, 0x1, nullptr},
        {2, 0xFFFF, 0xFFFFFFFF, 0x0, nullptr},
        {2, 0x1000D, 0x13, 0xC, "KorvaTRWrite: Write 1 to 0 bits in TR.2\n"},
        {8, 0x6, 0x2, 0x4, nullptr},
        {5, 0, 0x12345, 0x2345, nullptr},
        {1, 0xFFFF, 0xFFFF0000, 0, nullptr},
        {15, 0, 0x8001, 0x8001, nullptr},
    };
    for (const Case& c : cases) {
        // Emptied per row so that the exact comparison below sees only the messages of this write.
        messages = {};
        k->aulTR[c.reg & 7] = c.before;
        KorvaTRWrite(k, c.reg, c.value);
        EXPECT_EQ(k->aulTR[c.reg & 7], c.after) << "TR." << c.reg << " " << std::hex << c.value;
        EXPECT_EQ(messages.error,
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_TRUE(messages.log.empty());
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        k->aulTR[i] = 0x100 + i;
    }
    // Reads wrap at 8, and registers 4 and 6 then show the words of 0 and 2. Register 14 wraps to
    // 6 and so returns 0x102, while 13 wraps to 5 and returns its own 0x105.
    const std::uint32_t reads[][2] = {{0, 0x100},  {1, 0x101},  {2, 0x102}, {3, 0x103},
                                      {4, 0x100},  {5, 0x105},  {6, 0x102}, {7, 0x107},
                                      {12, 0x100}, {14, 0x102}, {13, 0x105}};
    for (const auto& r : reads) {
        EXPECT_EQ(PelnoxReadTR(k, r[0]), r[1]) << "TR read " << r[0];
    }

    // Clearing TR.2 writes 0 by the status rule and drops the pending control request.
    k->aulTR[2] = 0x8005;
    k->evRequest.ulEvKind = 0x53;
    k->evRequest.ulEvAddr = 0x1234;
    PelnoxClearTR2(k);
    EXPECT_EQ(k->aulTR[2], 0x8005u);
    // Only the kind is reset. The address keeps its old value, so it says nothing about whether a
    // request is pending.
    EXPECT_EQ(k->evRequest.ulEvKind, 0u);
    EXPECT_EQ(k->evRequest.ulEvAddr, 0x1234u);
}

} // namespace
