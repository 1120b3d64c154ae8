/*
 * Exercises the requests a simulated thread makes to memory and the coprocessor. Outside the older
 * families, write, read and data-cache calls post an event to the context's queue and raise a
 * count of outstanding requests; the tests preset those counts to reach the limits, then read the
 * events back with Posted. A full interface gives an error line or a trap while the request still
 * goes out, whereas a load the older families refuse posts nothing. The last tests cover the empty
 * read pipeline and refused instructions.
 */
#include "korvasim/sim/korva_memory.h"

#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using sim_test::ContextTest;
using MemoryTest = ContextTest;
using Lines = std::vector<std::string>;

// Where an aligned store of `bytes` bytes of `value` at `addr` lands in its doubleword: the
// value's bytes from the address's lane on, every other byte disabled and zero.
struct Placed {
    // A set bit in lanes disables that byte. data0 holds lanes 0 to 3 and data1 lanes 4 to 7.
    std::uint32_t lanes, data0, data1;
};
// One byte 0x5A at an address ending in 5 gives b[5] = 0x5A, lanes 0xFF & ~0x20 = 0xDF, data0 0
// and data1 0x00005A00. The store must stay inside its doubleword: with (addr & 7) + bytes above
// 8, b would be indexed past its end.
Placed AlignedStore(std::uint32_t addr, unsigned bytes, std::uint64_t value) {
    std::uint8_t b[8] = {};
    std::uint32_t lanes = 0xFF;
    for (unsigned j = 0; j < bytes; ++j) {
        const unsigned i = (addr & 7) + j;
        b[i] = static_cast<std::uint8_t>(value >> (8 * j));
        lanes &= ~(1u << i);
    }
    // The lowest lane becomes the lowest byte. The top byte is widened before its shift, since it
    // would otherwise promote to int, where 0x80 or more shifted by 24 does not fit.
    auto word = [&](int at) {
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                          static_cast<std::uint32_t>(b[at + 3]) << 24);
    };
    return {lanes, word(0), word(4)};
}

// addr is the doubleword address, already rounded down. Status 0xFF and unit 6 are fixed because
// memory, data-cache and coprocessor writes are all expected to carry them.
void ExpectWriteEvent(const PelnoxEvent& e, std::uint32_t thread, std::uint32_t addr,
                      const Placed& p, std::uint8_t priv, std::uint8_t dest, std::uint8_t flags) {
    EXPECT_EQ(e.ulEvKind, kEvWrite);
    EXPECT_EQ(e.ulEvThread, thread);
    EXPECT_EQ(e.ulEvAddr, addr);
    EXPECT_EQ(e.ulEvLanes, p.lanes);
    EXPECT_EQ(e.ulEvData0, p.data0);
    EXPECT_EQ(e.ulEvData1, p.data1);
    EXPECT_EQ(e.bEvStatus, 0xFF);
    EXPECT_EQ(e.bEvPriv, priv);
    EXPECT_EQ(e.bEvUnit, 6);
    EXPECT_EQ(e.bEvDest, dest);
    EXPECT_EQ(e.bEvFlags, flags);
}

// Byte, halfword, word and doubleword stores at every aligned lane reach the queue in their lanes,
// from MemWrite and from the data-cache write alike.
TEST_F(MemoryTest, StoresLandInTheirLanes) {
    // The fixed seed repeats the same addresses and data on each run.
    std::mt19937 random(140);
    const unsigned sizes[] = {1, 2, 4, 8};
    for (unsigned size = 0; size < 4; ++size) {
        const unsigned bytes = sizes[size];
        for (std::uint32_t lane = 0; lane < 8; lane += bytes) {
            for (int round = 0; round < 4; ++round) {
                const std::uint32_t addr = (random() & ~7u) | lane;
                const std::uint32_t d0 = random(), d1 = random();
                const std::uint64_t value = d0 | static_cast<std::uint64_t>(d1) << 32;
                // Set bits disable bytes counted from the value's low end, not from the lane: 1,
                // 2, 4 and 8 bytes give 0xFE, 0xFC, 0xF0 and 0. MemWrite has to move them, so 0xFE
                // at lane 5 becomes 0xDF in the event.
                const std::uint32_t mask = bytes == 8 ? 0 : 0xFF & ~((1u << bytes) - 1);
                const Placed expected = AlignedStore(addr, bytes, value);
                // The 15 size and lane pairs times 4 rounds post 120 events, far more than the
                // sixteen slots, so each round starts with an empty queue.
                Init(0, 3);
                // Two bits are set, yet the events must carry 1, so just bit 0 reaches bEvPriv.
                k->ulPriv = 0b11;
                EXPECT_EQ(MemWrite(k, addr, mask, d0, d1), 1u);
                // Here size is the base-2 logarithm of the byte count, not a mask. The kind, 2,
                // comes back as the event's flags.
                EXPECT_EQ(DCacheWriteOp(k, addr, d0, d1, 2, size), 1u);
                const std::vector<PelnoxEvent> events = Posted();
                ASSERT_EQ(events.size(), 2u);
                SCOPED_TRACE(testing::Message() << bytes << " bytes at 0x" << std::hex << addr);
                ExpectWriteEvent(events[0], 3, addr & ~7u, expected, 1, 16, 0);
                ExpectWriteEvent(events[1], 3, addr & ~7u, expected, 1, 16, 2);
                EXPECT_EQ(k->ulMemOut, 2u);
                EXPECT_TRUE(messages.error.empty() && messages.log.empty());
            }
        }
    }
}

// The cases the memory interface is known by, each one event.
TEST_F(MemoryTest, WriteRequestsOfNote) {
    // A byte store to an address ending in 5.
    EXPECT_EQ(MemWrite(k, 0x80001235, 0xFE, 0xABCDEF5A, 0x12345678), 1u);
    // A full-word store to an address ending in 4.
    EXPECT_EQ(MemWrite(k, 0x80001234, 0xF0, 0xCAFEF00D, 0x12345678), 1u);
    // The data-cache byte write at lane 5, a flush of kind 1, and a doubleword.
    DCacheWriteOp(k, 0x10000005, 0xABCDEF5A, 0x12345678, 0, 0);
    // Kind 1 still posts an event, but with all lanes disabled and zero data despite the all-ones
    // arguments.
    DCacheWriteOp(k, 0x10000000, 0xFFFFFFFF, 0xFFFFFFFF, 1, 2);
    DCacheWriteOp(k, 0x10000000, 0x11223344, 0x55667788, 4, 3);
    CoproWrite(k, 5, 0xDEADBEEF, 0x01234567);
    const std::vector<PelnoxEvent> e = Posted();
    ASSERT_EQ(e.size(), 6u);
    ExpectWriteEvent(e[0], 0, 0x80001230, {0xDF, 0, 0x00005A00}, 0, 16, 0);
    ExpectWriteEvent(e[1], 0, 0x80001230, {0x0F, 0, 0xCAFEF00D}, 0, 16, 0);
    ExpectWriteEvent(e[2], 0, 0x10000000, {0xDF, 0, 0x00005A00}, 0, 16, 0);
    ExpectWriteEvent(e[3], 0, 0x10000000, {0xFF, 0, 0}, 0, 16, 1);
    ExpectWriteEvent(e[4], 0, 0x10000000, {0, 0x11223344, 0x55667788}, 0, 16, 4);
    // A coprocessor write carries all ones as its address, enables both words and puts the port
    // number in bEvDest.
    ExpectWriteEvent(e[5], 0, 0xFFFFFFFF, {0, 0xDEADBEEF, 0x01234567}, 0, 5, 0);
    EXPECT_EQ(k->ulMemOut, 5u);
    EXPECT_EQ(k->ulCoproOut, 1u);
}

// A full interface is reported and the request is made all the same.
TEST_F(MemoryTest, FullInterfacesAreReportedAndTheRequestStillMade) {
    const std::string memoryFull = "MemWrite: Called when memory i/f is full\n";
    // The limit is tested before the count goes up: at 30 the first write passes and makes 31, and
    // the next three calls find 31, 32 and 33 and report. The data-cache write reports under
    // MemWrite's name.
    k->ulMemOut = 30;
    MemWrite(k, 0, 0, 1, 2);
    EXPECT_TRUE(messages.error.empty());
    MemWrite(k, 0, 0, 1, 2);
    DCacheWriteOp(k, 8, 1, 2, 0, 3);
    DCacheReadOp(k, 8, 0, 2, 1, 3);
    EXPECT_EQ(messages.error,
              (Lines{memoryFull, memoryFull, "DCacheReadOp issued when memory i/f full\n"}));
    EXPECT_EQ(k->ulMemOut, 34u);
    EXPECT_EQ(Posted().size(), 4u);

    Init(0, 0);
    k->ulMemOut = 31;
    DCacheWriteOp(k, 8, 1, 2, 0, 3);
    DCacheReadOp(k, 8, 0, 2, 1, 3);
    EXPECT_EQ(messages.error, (Lines{memoryFull, "DCacheReadOp issued when memory i/f full\n"}));
    EXPECT_EQ(k->ulMemOut, 33u);

    Init(0, 0);
    // The coprocessor limit is 8: the write at 7 is silent and the one at 8 reports. Both are
    // counted, which gives 9.
    k->ulCoproOut = 7;
    CoproWrite(k, 1, 0, 0);
    CoproWrite(k, 1, 0, 0);
    EXPECT_EQ(messages.error, Lines{"MemWrite: Called when co-pro i/f is full\n"});
    EXPECT_EQ(k->ulCoproOut, 9u);
    EXPECT_EQ(Posted().size(), 2u);
    EXPECT_EQ(k->lHaltState, 0);

    // The data-cache read warns of a full read pipeline but for the read port's register 17.
    Init(0, 0);
    // A count of 6 is full. The exemption needs unit 6 and register 17 together, so unit 6 with 16
    // and unit 1 with 17 both report.
    k->ulRdOut = 6;
    DCacheReadOp(k, 0, 0, 2, 6, 17);
    DCacheReadOp(k, 0, 0, 2, 6, 16);
    DCacheReadOp(k, 0, 0, 2, 1, 17);
    EXPECT_EQ(messages.error, (Lines{"DCacheReadOp issued when read pipe is full\n",
                                     "DCacheReadOp issued when read pipe is full\n"}));
    // Data-cache reads check the read-pipeline count but do not raise it.
    EXPECT_EQ(k->ulRdOut, 6u);
    EXPECT_EQ(k->lHaltState, 0);
}

// Sixteen requests fill the context's queue: the write that fills it reports so, and the next
// overwrites the oldest event.
TEST_F(MemoryTest, TheSixteenthRequestFillsTheQueue) {
    char full[64];
    // The text of %p differs between platforms, so the expected line is formatted from the queue's
    // own address at run time.
    std::snprintf(full, sizeof full, "PelnoxWrEvent: EventQ 0x%p is full\n",
                  static_cast<void*>(k->pEventQueue));
    for (std::uint32_t i = 0; i < 15; ++i) {
        MemWrite(k, 8 * i, 0, i, 0);
    }
    EXPECT_TRUE(messages.error.empty());
    IssueReadAddress(k, 0x1000, 1, 0x40);
    EXPECT_EQ(messages.error, Lines{full});
    CoproWrite(k, 3, 0xAB, 0xCD);
    EXPECT_EQ(messages.error, (Lines{full, full}));
    EXPECT_EQ(k->pEventQueue->ulWriteCount, 17u);
    EXPECT_EQ(k->ulMemOut, 16u);
    // Nothing was consumed, so pRead has not moved; its slot now has the seventeenth event instead
    // of the write to address 0, and the next slot still has the write to address 8.
    const PelnoxEvent& oldest = *k->pEventQueue->pRead;
    EXPECT_EQ(oldest.ulEvKind, kEvWrite);
    EXPECT_EQ(oldest.ulEvAddr, 0xFFFFFFFFu);
    EXPECT_EQ(oldest.ulEvData0, 0xABu);
    EXPECT_EQ(oldest.pEvNext->ulEvAddr, 8u);
}

TEST_F(MemoryTest, DataCacheRequestsAreNotMadeOnTheOlderFamilies) {
    for (std::uint32_t cfg : {1u, 2u}) {
        Init(cfg, 0);
        // At 31 the newer configurations would report a full interface, so the empty error list
        // shows that the check is skipped along with the event.
        k->ulMemOut = 31;
        EXPECT_EQ(DCacheWriteOp(k, 0x100, 1, 2, 0, 2), 1u);
        EXPECT_EQ(DCacheReadOp(k, 0x100, 0, 2, 1, 3), 1u);
        EXPECT_EQ(k->ulMemOut, 31u);
        EXPECT_FALSE(PelnoxQueueBusy(k->pEventQueue));
        EXPECT_TRUE(messages.error.empty());
    }
}

TEST_F(MemoryTest, DataCacheReadsNameTheirLanesAndDestination) {
    struct Case {
        std::uint32_t addr, kind, size, unit, dest;
        std::uint32_t lanes;
        std::uint8_t evDest;
    };
    // evDest puts the size above the register: size 2 with register 31 gives 0x40 | 0x1F = 0x5F,
    // and size 9 keeps its low two bits, 0x20 | 0x11 = 0x31. The low bits of lanes are the byte
    // lane; sizes 0 to 2 add 0xF000 for the low word or 0x0F00 for the high one.
    const Case cases[] = {
        {0x2006, 3, 1, 1, 4, 0xF06, 0x24},  {0x2005, 3, 1, 1, 4, 0xF05, 0x24},
        {0x2002, 0, 0, 3, 9, 0xF002, 0x09}, {0x2007, 0, 2, 2, 31, 0xF07, 0x5F},
        {0x2005, 2, 3, 4, 1, 0x5, 0x61},    {0x2003, 2, 9, 6, 17, 0x3, 0x31},
    };
    for (const Case& c : cases) {
        Init(0, 1);
        DCacheReadOp(k, c.addr, c.kind, c.size, c.unit, c.dest);
        const std::vector<PelnoxEvent> e = Posted();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].ulEvKind, kEvRead);
        EXPECT_EQ(e[0].ulEvThread, 1u);
        EXPECT_EQ(e[0].ulEvAddr, 0x2000u);
        EXPECT_EQ(e[0].ulEvData0, 0xFFFFFEEBu);
        EXPECT_EQ(e[0].ulEvData1, 0xFFFFBEEFu);
        EXPECT_EQ(e[0].ulEvLanes, c.lanes) << std::hex << c.addr << " size " << c.size;
        EXPECT_EQ(e[0].bEvStatus, 0xFF);
        EXPECT_EQ(static_cast<std::uint32_t>(e[0].bEvUnit), c.unit);
        EXPECT_EQ(e[0].bEvDest, c.evDest);
        EXPECT_EQ(static_cast<std::uint32_t>(e[0].bEvFlags), c.kind);
        EXPECT_EQ(k->ulMemOut, 1u);
        EXPECT_EQ(k->ulRdOut, 0u);
    }
}

// Reads: counting, the full-interface traps, the refused load on the older families and the wait
// of a load into the PC.
TEST_F(MemoryTest, ReadRequestsCountCheckAndTrap) {
    const std::string pipeFull = "IssueReadAddress issued when read pipe is full.\n";
    const std::string memoryFull = "IssueReadAddress issued when memory i/f full\n";
    const std::string notEmpty = "IssueReadAddress loads with pipeline not empty\n";
    struct Case {
        const char* name;
        std::uint32_t cfg, unit, dest, addr, rdOut, memOut;
        std::int32_t haltBefore;
        std::uint32_t result, rdOutAfter, memOutAfter;
        std::int32_t haltAfter;
        Lines log;
        std::uint32_t lanes;
    };
    // Unit 6 reads count in ulRdOut and trap once 6 are out; loads for other units leave that
    // count alone. Register 0x11 escapes both on configuration 0 but not on 1. Configurations 1
    // and 2 refuse a load while ulRdOut is nonzero: no event and no count. A load into the PC
    // (unit 5) turns halt state 0 into -1, but a trap, pending or new, keeps it at 1.
    const Case cases[] = {
        {"read port", 0, 6, 16, 0x4003, 0, 0, 0, 1, 1, 1, 0, {}, 0x3},
        {"seventh read port read", 0, 6, 24, 0x4004, 6, 0, 0, 1, 7, 1, 1, {pipeFull}, 0x4},
        {"sixth read port read", 1, 6, 24, 0x4004, 5, 0, 0, 1, 6, 1, 0, {}, 0x4},
        {"prefetch", 0, 6, 0x11, 0x4000, 6, 0, 0, 1, 6, 1, 0, {}, 0},
        {"prefetch, older family", 1, 6, 0x11, 0x4000, 6, 0, 0, 1, 7, 1, 1, {pipeFull}, 0},
        {"load, memory full", 0, 1, 0x43, 0x4006, 0, 31, 0, 1, 0, 32, 1, {memoryFull}, 0x0F06},
        {"load, memory nearly full", 0, 1, 0x43, 0x4006, 0, 30, 0, 1, 0, 31, 0, {}, 0x0F06},
        {"both full", 0, 6, 16, 0x4000, 7, 40, 0, 1, 8, 41, 1, {pipeFull, memoryFull}, 0},
        {"load behind read port, older", 1, 3, 0x22, 0x4000, 1, 0, 0, 0, 1, 0, 1, {notEmpty}, 0},
        {"load behind read port, older 2", 2, 2, 0x45, 0x4000, 2, 3, 0, 0, 2, 3, 1, {notEmpty}, 0},
        {"load behind read port, newer", 4, 3, 0x22, 0x4000, 1, 0, 0, 1, 1, 1, 0, {}, 0xF000},
        {"byte load, high word", 0, 2, 0x05, 0x4005, 0, 0, 0, 1, 0, 1, 0, {}, 0x0F05},
        {"doubleword load", 0, 3, 0x62, 0x4004, 0, 0, 0, 1, 0, 1, 0, {}, 0x4},
        {"load into PC", 0, 5, 0x40, 0x4000, 0, 0, 0, 1, 0, 1, -1, {}, 0xF000},
        {"load into PC, trap pending", 0, 5, 0x40, 0x4004, 0, 0, 1, 1, 0, 1, 1, {}, 0x0F04},
        {"load into PC, memory full",
         0,
         5,
         0x40,
         0x4004,
         0,
         31,
         0,
         1,
         0,
         32,
         1,
         {memoryFull},
         0x0F04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Init(c.cfg, 2);
        k->ulPriv = 1;
        k->ulRdOut = c.rdOut;
        k->ulMemOut = c.memOut;
        k->lHaltState = c.haltBefore;
        // The nonzero start makes the trap's clearing of ulStat20 visible.
        k->ulStat20 = 3;
        EXPECT_EQ(IssueReadAddress(k, c.addr, c.unit, c.dest), c.result);
        EXPECT_EQ(k->ulRdOut, c.rdOutAfter);
        EXPECT_EQ(k->ulMemOut, c.memOutAfter);
        EXPECT_EQ(k->lHaltState, c.haltAfter);
        EXPECT_EQ(messages.log, c.log);
        EXPECT_TRUE(messages.error.empty());
        // A new trap is recognised by its log line. The row with a trap already pending logs
        // nothing, so its reason and ulStat20 stay as set up.
        const bool trapped = !c.log.empty();
        EXPECT_EQ(k->ulTrapReason, trapped ? 1u : 0u);
        EXPECT_EQ(k->ulStat20, trapped ? 0u : 3u);
        const std::vector<PelnoxEvent> e = Posted();
        // The return value doubles as the event count: 1 when posted, 0 when refused.
        ASSERT_EQ(e.size(), c.result);
        if (c.result) {
            EXPECT_EQ(e[0].ulEvKind, kEvRead);
            EXPECT_EQ(e[0].ulEvThread, 2u);
            EXPECT_EQ(e[0].ulEvAddr, c.addr & ~7u);
            EXPECT_EQ(e[0].ulEvData0, 0xFFFFFEEBu);
            EXPECT_EQ(e[0].ulEvData1, 0xFFFFBEEFu);
            EXPECT_EQ(e[0].ulEvLanes, c.lanes);
            EXPECT_EQ(e[0].bEvStatus, 0xFF);
            EXPECT_EQ(e[0].bEvPriv, 1);
            EXPECT_EQ(static_cast<std::uint32_t>(e[0].bEvUnit), c.unit);
            EXPECT_EQ(static_cast<std::uint32_t>(e[0].bEvDest), c.dest);
            EXPECT_EQ(e[0].bEvFlags, 0);
        }
    }
    // Without a log callback the trap is taken all the same.
    Init(0, 0);
    k->pfnLog = nullptr;
    k->ulRdOut = 6;
    EXPECT_EQ(IssueReadAddress(k, 0, 6, 16), 1u);
    EXPECT_EQ(k->lHaltState, 1);
}

// The read pipeline is empty: its read traps unless TXDIVTIME bit 31 allows the empty read.
TEST_F(MemoryTest, EmptyReadPipeline) {
    struct Case {
        std::uint32_t cfg, divTime, result;
    };
    // 0x7FFFFFFF sets every bit but 31 and still traps, so the other bits cannot allow the empty
    // read.
    const Case cases[] = {
        {0, 0, 0},          {0, 0x7FFFFFFF, 0}, {0, 0x80000000, 1},
        {4, 0x9F3F00FF, 1}, {1, 0x80000000, 1}, {2, 0x40000000, 0},
    };
    for (const Case& c : cases) {
        Init(c.cfg, 1);
        k->ulPC = 0x8000ABC0;
        k->aulCT[28] = c.divTime;
        // Nonzero start values prove that both outputs are cleared, on a refused read as well.
        std::uint32_t w0 = 0x11111111, w1 = 0x22222222;
        EXPECT_EQ(GetReadData(k, &w0, &w1), c.result) << c.cfg << " " << std::hex << c.divTime;
        EXPECT_EQ(w0, 0u);
        EXPECT_EQ(w1, 0u);
        if (c.result) {
            EXPECT_TRUE(messages.log.empty());
            EXPECT_EQ(k->lHaltState, 0);
            EXPECT_EQ(PelnoxReadCT(k, 2), 0u);
        } else {
            EXPECT_EQ(messages.log,
                      Lines{"Attempt to read from empty read pipeline at PC = 0x8000abc0\n"});
            EXPECT_EQ(k->lHaltState, 1);
            EXPECT_EQ(k->ulTrapReason, 1u);
            // The trap reason appears from bit 18 up: reason 1 gives 1 << 18 = 0x40000, and trap
            // reason 2 in the next test gives 0x80000.
            EXPECT_EQ(PelnoxReadCT(k, 2), 0x40000u);
        }
        EXPECT_FALSE(PelnoxQueueBusy(k->pEventQueue));
    }
}

TEST_F(MemoryTest, RefusedInstructionsAreReportedAndTrap) {
    struct Case {
        std::uint32_t thread, pc, word, reason;
        const char* line;
        std::uint32_t trap, status;
    };
    // Reason 1 leads to trap 1 and reason 13 to trap 2. The log pads to eight digits, so PC 0xABC
    // prints as 0x00000ABC.
    const Case cases[] = {
        {3, 0x80001000, 0xF0000000, 1,
         "Illegal instruction: Thrd 3: PC 0x80001000: Inst 0xF0000000. Invalid instruction.\n", 1,
         0x40000},
        {0, 0xABC, 0xa32008a0, 13,
         "Illegal instruction: Thrd 0: PC 0x00000ABC: Inst 0xA32008A0. Insufficient privilege to "
         "execute.\n",
         2, 0x80000},
    };
    for (const Case& c : cases) {
        // A null pfnLog must lose the line and nothing else, so each case runs both ways.
        for (bool logged : {true, false}) {
            Init(0, c.thread, c.pc);
            k->ulStat20 = 2;
            k->lHaltState = 1;
            if (!logged) {
                k->pfnLog = nullptr;
            }
            PelnoxReportIllegal(k, c.word, c.reason);
            EXPECT_EQ(messages.log, logged ? Lines{c.line} : Lines{});
            EXPECT_EQ(k->lHaltState, 1);
            // Back to 0, so that the 1 checked next has to come from PelnoxRaiseIllegal.
            k->lHaltState = 0;
            PelnoxRaiseIllegal(k, c.reason);
            EXPECT_EQ(k->lHaltState, 1);
            EXPECT_EQ(k->ulTrapReason, c.trap);
            EXPECT_EQ(k->ulStat20, 0u);
            EXPECT_EQ(PelnoxReadCT(k, 2), c.status);
            EXPECT_TRUE(messages.error.empty());
        }
    }
}

} // namespace
