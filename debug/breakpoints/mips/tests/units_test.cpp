// The hardware breakpoint units of both kinds over the debug-register stand-in, behind a register
// cache as a thread has them: the hand-out of comparators, programming from requests (read back
// from the stand-in's registers), value compares, pass counts, arming and release, hits and the
// complex-trigger candidates.

#include "debug/breakpoints/mips/units.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/breakpoints/mips/tests/mips_trigger_bench.h"
#include "debug/threads/mips/mipscodehwbpregs.h"
#include "debug/threads/mips/mipsdatahwbpregs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mips_thread;
using mips_trigger_test::bench;
namespace reg = drseg::bp_register;

constexpr std::uint64_t kBe = 1u << 0;
// The range-implemented bit of an instruction comparator's control register.
constexpr std::uint64_t kCodeRangeImplemented = 1u << 6;
// A 32-bit data comparator's: bit 10 of the thread's layout.
constexpr std::uint64_t kDataRangeImplemented32 = 1u << 10;

// A core of four instruction and four data comparators, comparators 1 and 3 of each range
// capable; the stand-in behind a register cache.
bench Bench(bool wide, bool complex = true) {
    xq_testing::drseg_profile profile = mips_trigger_test::Profile(wide, complex);
    for (const IDXMIPS n : {1u, 3u}) {
        profile.values[reg::ejtag_ibc0 + n] = kCodeRangeImplemented;
        profile.values[reg::ejtag_dbc0 + n] = wide ? 1ull << 34 : kDataRangeImplemented32;
    }
    return bench(profile, mips_trigger_test::scheme::trace_bpc, true);
}

std::shared_ptr<mipshwbreak> Unit(bench& b, bool data) {
    return data ? make_data_breakpoint_unit(*b.thread, b.registers, *b.config)
                : make_code_breakpoint_unit(*b.thread, b.registers, *b.config);
}

CBreakpointRequest Request(std::int32_t type, std::uint64_t address) {
    CBreakpointRequest request(type);
    request.address.value = address;
    return request;
}

TEST(MipsBreakpointUnits, AllocationPrefersComparatorsThatAreNotRangeCapable) {
    const struct {
        std::vector<std::int32_t> used;
        std::int32_t requested;
        bool range;
        std::int32_t answer;
    } cases[] = {
        {{}, -1, false, 0},     {{}, -1, true, 1},        {{0, 2}, -1, false, 1},
        {{0, 2}, -1, true, 1},  {{0, 1, 2}, -1, true, 3}, {{0, 1, 2, 3}, -1, false, -1},
        {{1, 3}, -1, true, -1}, {{2}, 2, false, -1},      {{}, 0, true, -1},
        {{}, 3, true, 3},       {{}, 2, false, 2},        {{}, 4, false, -1},
        {{}, -2, false, -1},
    };
    for (const bool data : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(data ? "data " : "code ") + std::to_string(c.requested) +
                         (c.range ? " range" : ""));
            bench b = Bench(false);
            const std::shared_ptr<mipshwbreak> unit = Unit(b, data);
            ASSERT_EQ(unit->GetNumTriggers(), 4);
            EXPECT_EQ(unit->GetRangeCapableMask(), 0xAu);
            for (const std::int32_t used : c.used) {
                ASSERT_TRUE(unit->Arm(used));
            }
            EXPECT_EQ(unit->Allocate(c.requested, c.range), c.answer);
            // Allocation only chooses: asked again, the same answer.
            EXPECT_EQ(unit->Allocate(c.requested, c.range), c.answer);
        }
    }
}

TEST(MipsBreakpointUnits, ArmAndReleaseReachTheCoreAndMarkTheComparator) {
    for (const bool data : {false, true}) {
        bench b = Bench(true);
        const std::shared_ptr<mipshwbreak> unit = Unit(b, data);
        const IDXMIPS control = (data ? reg::ejtag_dbc0 : reg::ejtag_ibc0) + 2;
        EXPECT_TRUE(unit->Arm(2));
        EXPECT_EQ(b.model->value(control) & kBe, kBe);
        EXPECT_TRUE(unit->GetTrigger(2)->isInUse());
        EXPECT_EQ(unit->Allocate(2, false), -1);
        EXPECT_TRUE(unit->Release(2));
        EXPECT_EQ(b.model->value(control) & kBe, 0u);
        EXPECT_EQ(unit->Allocate(2, false), 2);
        // Out of range, and a core that refuses the write.
        for (const std::int32_t index : {-1, 4}) {
            EXPECT_FALSE(unit->Arm(index));
            EXPECT_FALSE(unit->Release(index));
            EXPECT_FALSE(unit->MarkFree(index));
            EXPECT_EQ(unit->GetTrigger(index), nullptr);
        }
        b.model->fail("write", 5);
        EXPECT_FALSE(unit->Arm(1));
        EXPECT_EQ(b.model->value(control - 1) & kBe, 0u);
        unit->GetTrigger(1)->setUsage(1);
        EXPECT_TRUE(unit->MarkFree(1));
        EXPECT_FALSE(unit->GetTrigger(1)->isInUse());
    }
}

TEST(MipsBreakpointUnits, ValueComparesPlaceTheValueInItsByteLanes) {
    const struct {
        const char* name;
        bool wide;
        bool big;
        std::uint64_t address;
        std::uint32_t size;
        std::uint64_t value;
        std::uint64_t mask;
        value_compare compare;
    } cases[] = {
        {"byte at 6", true, false, 0x80001006, 1, 0x5A, 0, {0x5Aull << 48, 0, 0xBF, 0xFF, true}},
        {"byte at 0xA", true, false, 0x8000100A, 1, 0x5A, 0, {0, 0x5Aull << 16, 0xFF, 0xFB, true}},
        {"half big at 2",
         true,
         true,
         0x80001002,
         2,
         0x1234,
         0,
         {0x3412ull << 16, 0, 0xF3, 0xFF, true}},
        {"word masked byte",
         true,
         false,
         0x80001000,
         4,
         0x11223344,
         0xFF00,
         {0x11223344, 0, 0xF2, 0xFF, true}},
        {"double at 8",
         true,
         false,
         0x80001008,
         8,
         0x0102030405060708ull,
         0,
         {0, 0x0102030405060708ull, 0xFF, 0x00, true}},
        {"word across halves",
         true,
         false,
         0x80001006,
         4,
         0x11223344,
         0,
         {0x3344ull << 48, 0, 0x3F, 0xFC, false}},
        {"word past the lanes",
         true,
         false,
         0x8000100E,
         4,
         0x11223344,
         0,
         {0, 0x3344ull << 48, 0xFF, 0x3F, false}},
        {"half big at 1", false, true, 0x80001001, 2, 0x1234, 0, {0x1234ull << 8, 0, 0x9, 0, true}},
        {"byte big at 1", false, true, 0x80001001, 1, 0x5A, 0, {0x5Aull << 16, 0, 0xB, 0, true}},
        {"byte little at 1", false, false, 0x80001001, 1, 0x5A, 0, {0x5Aull << 8, 0, 0xD, 0, true}},
        {"word all masked", false, false, 0x80001000, 4, 0x1, 0xFFFFFFFF, {0x1, 0, 0xF, 0, true}},
        {"half past the lanes",
         false,
         false,
         0x80001003,
         2,
         0x1234,
         0,
         {0x1234ull << 24, 0, 0x7, 0, false}},
        {"half big before the lanes",
         false,
         true,
         0x80001003,
         2,
         0x1234,
         0,
         {0x1234, 0, 0xF, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const value_compare made =
            c.wide ? value_compare_lanes_64(c.address, c.value, c.size, c.mask, c.big)
                   : value_compare_lanes_32(c.address, c.value, c.size, c.mask, c.big);
        EXPECT_EQ(made.first, c.compare.first);
        EXPECT_EQ(made.second, c.compare.second);
        EXPECT_EQ(made.low_lanes, c.compare.low_lanes);
        EXPECT_EQ(made.high_lanes, c.compare.high_lanes);
        EXPECT_EQ(made.expressible, c.compare.expressible);
    }
}

// A Watch Data request reaches the data comparator's registers: address, mask, the value and
// the lanes, stores only; the core's own registers read back. A compare the comparator cannot
// express is refused.
TEST(MipsBreakpointUnits, ProgrammingAWatchWritesTheComparator) {
    bench b = Bench(true);
    const std::shared_ptr<mipshwbreak> unit = Unit(b, true);
    CBreakpointRequest request = Request(breakpoint_types::kWatchData, 0x8000100A);
    request.access_size = 1;
    request.data_value = 0x5A;
    request.access_type = 2;
    request.location_mask_value = 0x3;
    request.asid = 0x21;
    ASSERT_TRUE(unit->Program(request, 0));
    ASSERT_TRUE(unit->Arm(0));
    EXPECT_EQ(b.model->value(reg::ejtag_dba0), 0x8000100Au);
    EXPECT_EQ(b.model->value(reg::ejtag_dbm0), 0x3u);
    EXPECT_EQ(b.model->value(reg::ejtag_dbasid0) & 0xFF, 0x21u);
    const std::uint64_t control = b.model->value(reg::ejtag_dbc0);
    EXPECT_EQ((control >> 4) & 0xFF, 0xFFu);
    EXPECT_EQ((control >> 14) & 0xFF, 0xFBu);
    EXPECT_EQ((control >> 12) & 3, 1u) << "stores only: NoLB set, NoSB clear";
    EXPECT_EQ(control & (1u << 23), 1u << 23) << "ASID used";
    EXPECT_EQ(unit->GetTrigger(0)->getDataValueSecond(), 0x5Aull << 16);
    EXPECT_EQ(unit->GetTrigger(0)->getDataValue(), 0u);

    // An access watch compares no value and ignores no byte access: a set byte access ignore
    // bit (the high lanes) would keep every access from matching.
    CBreakpointRequest access = Request(breakpoint_types::kWatchAccess, 0x80001010);
    ASSERT_TRUE(unit->Program(access, 2));
    ASSERT_TRUE(unit->Arm(2));
    const std::uint64_t accessControl = b.model->value(reg::ejtag_dbc0 + 2);
    EXPECT_EQ((accessControl >> 4) & 0xFF, 0xFFu);
    EXPECT_EQ((accessControl >> 14) & 0xFF, 0u);
    EXPECT_EQ((accessControl >> 12) & 3, 0u) << "loads and stores";

    CBreakpointRequest across = request;
    across.address.value = 0x80001006;
    across.access_size = 4;
    EXPECT_FALSE(unit->Program(across, 1));
    // Out of range: nothing written.
    b.registers->flush();
    b.model->clear_log();
    EXPECT_FALSE(unit->Program(request, 4));
    EXPECT_FALSE(unit->Program(request, -1));
    b.registers->flush();
    EXPECT_EQ(b.model->count_of("write"), 0u);
}

// A 32-bit comparator's high lanes are its byte access ignore bits: a value watch of fewer bytes
// than the word ignores the accesses that touch none of its bytes (a neighbour's byte store into
// the same word), and compares the watched bytes alone; a word watch ignores none.
TEST(MipsBreakpointUnits, AThirtyTwoBitValueWatchIgnoresAccessesOutsideItsBytes) {
    const struct {
        const char* name;
        std::uint64_t address;
        std::uint32_t size;
        std::uint64_t value;
        std::uint64_t mask;
        std::uint64_t compared;
        std::uint64_t ignored;
        std::uint64_t dbv;
    } cases[] = {
        {"byte at 1", 0x80001001, 1, 0x5A, 0, 0xD, 0xD, 0x5A00},
        {"half at 2", 0x80001002, 2, 0x1234, 0, 0x3, 0x3, 0x12340000},
        {"word", 0x80001000, 4, 0x11223344, 0, 0x0, 0x0, 0x11223344},
        {"word, low byte alone", 0x80001000, 4, 0x44, 0xFFFFFF00, 0xE, 0x0, 0x44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench b = Bench(false);
        const std::shared_ptr<mipshwbreak> unit = Unit(b, true);
        CBreakpointRequest request = Request(breakpoint_types::kWatchData, c.address);
        request.access_size = c.size;
        request.data_value = c.value;
        request.data_mask_value = c.mask;
        request.access_type = 2;
        ASSERT_TRUE(unit->Program(request, 0));
        ASSERT_TRUE(unit->Arm(0));
        const std::uint64_t control = b.model->value(reg::ejtag_dbc0);
        EXPECT_EQ((control >> 4) & 0xF, c.compared);
        EXPECT_EQ((control >> 14) & 0xF, c.ignored);
        EXPECT_EQ(b.model->value(reg::ejtag_dbv0), c.dbv);
    }
    EXPECT_EQ(value_compare_lanes_32(0x80001001, 0x5A, 1, 0, true).ignored_accesses, 0xB);
    EXPECT_EQ(value_compare_lanes_32(0x80001000, 0x5A, 4, 0, true).ignored_accesses, 0);
}

// A MIPS32 core served with 64-bit addresses and triggers (architecture type 0 in Config0) has
// a 32-bit data bus: its value compare has four lanes, the value in the low word, and the bytes
// outside the watch in the byte access ignore bits; a MIPS64 core keeps the eight-lane compare.
TEST(MipsBreakpointUnits, TheValueCompareHasTheLanesOfTheCoresDataBus) {
    for (const bool mips32 : {true, false}) {
        SCOPED_TRACE(mips32 ? "MIPS32 core" : "MIPS64 core");
        bench b = Bench(true);
        if (mips32) {
            b.config->set_config_register(0, b.config->config_register(0) & ~(3u << 13));
        }
        const std::shared_ptr<mipshwbreak> unit = Unit(b, true);
        CBreakpointRequest request = Request(breakpoint_types::kWatchData, 0x80001005);
        request.access_size = 1;
        request.data_value = 0x5A;
        request.access_type = 2;
        ASSERT_TRUE(unit->Program(request, 0));
        ASSERT_TRUE(unit->Arm(0));
        const std::uint64_t control = b.model->value(reg::ejtag_dbc0);
        EXPECT_EQ((control >> 4) & 0xFF, mips32 ? 0xDu : 0xDFu);
        EXPECT_EQ((control >> 14) & 0xFF, mips32 ? 0xDu : 0xFFu);
        EXPECT_EQ(b.model->value(reg::ejtag_dbv0), mips32 ? 0x5A00ull : 0x5Aull << 40);
    }
}

// Ranges: a comparator that is not range capable refuses before changing anything; a data
// range starts at the address rounded down to the register width, an instruction range at the
// address itself.
TEST(MipsBreakpointUnits, RangesGoToRangeCapableComparatorsOnly) {
    for (const bool data : {false, true}) {
        bench b = Bench(false);
        const std::shared_ptr<mipshwbreak> unit = Unit(b, data);
        CBreakpointRequest request =
            Request(data ? breakpoint_types::kWatchRange : breakpoint_types::kCode, 0x80001003);
        request.is_range = true;
        request.range_end.value = 0x80001100;
        request.range_flag = true;
        b.model->clear_log();
        EXPECT_FALSE(unit->Program(request, 0));
        b.registers->flush();
        EXPECT_EQ(b.model->count_of("write"), 0u);
        ASSERT_TRUE(unit->Program(request, 1));
        ASSERT_TRUE(unit->Arm(1));
        const MipsTrigger& trigger = *unit->GetTrigger(1);
        EXPECT_EQ(const_cast<MipsTrigger&>(trigger).getMaskRange(), 2);
        EXPECT_EQ(b.model->value((data ? reg::ejtag_dba0 : reg::ejtag_iba0) + 1), 0x80001100u);
        EXPECT_EQ(b.model->value((data ? reg::ejtag_dbm0 : reg::ejtag_ibm0) + 1),
                  data ? 0x80001000u : 0x80001003u);
    }
}

TEST(MipsBreakpointUnits, RequestsPickTheirAction) {
    const struct {
        std::int32_t type;
        std::int32_t action;
        std::int32_t answer;
        std::int32_t usage;
    } cases[] = {{0, 5, 0, 1},  {1, 5, 1, 2},  {2, 1, 2, 2},  {2, 2, 3, 2},  {2, 3, 10, 2},
                 {2, 4, 14, 2}, {2, 5, 12, 2}, {2, 6, 11, 2}, {2, 7, 13, 2}, {2, 9, 3, 2}};
    bench b = Bench(false);
    const std::shared_ptr<mipshwbreak> unit = Unit(b, false);
    for (const auto& c : cases) {
        CBreakpointRequest request = Request(breakpoint_types::kCode, 0x80000200);
        request.trigger_type = c.type;
        request.trigger_action = c.action;
        EXPECT_EQ(request_action(request), c.answer);
        ASSERT_TRUE(unit->Program(request, 0));
        EXPECT_EQ(unit->GetTrigger(0)->getAction(), c.answer);
    }
}

TEST(MipsBreakpointUnits, PassCountsStoreOneLessAndReportTheLiveCounterPlusOne) {
    const struct {
        std::int32_t count;
        std::uint64_t stored;
    } cases[] = {{0, 0}, {1, 0}, {-3, 0}, {5, 4}};
    for (const bool data : {false, true}) {
        bench b = Bench(false);
        const std::shared_ptr<mipshwbreak> unit = Unit(b, data);
        const IDXMIPS counter = (data ? reg::ejtag_dbpc0 : reg::ejtag_ibpc0) + 1;
        for (const auto& c : cases) {
            unit->SetPassCount(1, c.count);
            // A comparator not yet armed takes its counter with the arm's batch.
            EXPECT_EQ(b.model->value(counter), 0u) << c.count;
            b.registers->flush();
            EXPECT_EQ(b.model->value(counter), c.stored) << c.count;
        }
        // An armed comparator's counter (started again after it fired) reaches the core at once.
        ASSERT_TRUE(unit->Arm(1));
        unit->SetPassCount(1, 9);
        EXPECT_EQ(b.model->value(counter), 8u);
        b.model->set(counter, 6);
        unit->ForgetCachedState();
        EXPECT_EQ(unit->GetPassCount(1), 7);
        EXPECT_EQ(unit->GetPassCountLimit(1), 0xFFFFFFFFu);
        EXPECT_EQ(unit->GetPassCount(-1), 1);
        EXPECT_EQ(unit->GetPassCountLimit(-1), 0u);
    }
    // Without pass counters: no limit, and the counter reads 0.
    bench plain = Bench(false, false);
    const std::shared_ptr<mipshwbreak> unit = Unit(plain, true);
    EXPECT_EQ(unit->GetPassCountLimit(0), 0u);
    EXPECT_EQ(unit->GetPassCount(0), 1);
}

// A hit test reads the status register afresh (after a test that found nothing), clears the
// bit it reports on the core, and leaves the other bits; ClearAllHits clears them all.
TEST(MipsBreakpointUnits, HitsAreReadAfreshAndCleared) {
    for (const bool data : {false, true}) {
        bench b = Bench(true);
        const std::shared_ptr<mipshwbreak> unit = Unit(b, data);
        const IDXMIPS status = data ? reg::ejtag_dbs : reg::ejtag_ibs;
        EXPECT_FALSE(unit->IsTriggered(2));
        b.model->set(status, b.model->value(status) | 0x5);
        EXPECT_FALSE(unit->IsTriggered(-1));
        EXPECT_TRUE(unit->IsTriggered(2));
        EXPECT_EQ(b.model->value(status) & 0x7FFF, 0x1u);
        EXPECT_FALSE(unit->IsTriggered(2));
        b.model->set(status, b.model->value(status) | 0x6);
        unit->ClearAllHits();
        EXPECT_EQ(b.model->value(status) & 0x7FFF, 0u);
    }
}

TEST(MipsBreakpointUnits, ComplexCandidatesAndChoices) {
    bench b = Bench(false);
    const std::shared_ptr<mipshwbreak> code = Unit(b, false);
    const std::shared_ptr<mipshwbreak> data = Unit(b, true);
    EXPECT_EQ(code->GetUnitType(), kCodeUnit);
    EXPECT_EQ(data->GetUnitType(), kDataUnit);
    EXPECT_TRUE(code->GetTupleCandidates().empty());
    EXPECT_TRUE(code->GetTupleChoices(0).empty());
    const std::vector<comparator_pair> all = {{2, 0}, {2, 1}, {2, 2}, {2, 3}};
    EXPECT_EQ(data->GetPrimedCandidates(), all);
    EXPECT_EQ(code->GetPrimedCandidates().size(), 4u);
    for (std::int32_t i = 0; i < 4; ++i) {
        for (const comparator_pair& choice : data->GetTupleChoices(i)) {
            EXPECT_EQ(choice.first, kCodeUnit);
        }
        for (const comparator_pair& choice : code->GetQualifiedChoices(i)) {
            EXPECT_EQ(choice.first, kDataUnit);
        }
        for (const comparator_pair& choice : code->GetPrimedChoices(i)) {
            EXPECT_GE(choice.first, 0);
            EXPECT_LE(choice.first, 3);
        }
    }
    EXPECT_FALSE(data->GetTupleCandidates().empty());
    EXPECT_FALSE(code->GetQualifiedCandidates().empty());
    // Without the complex block nothing is offered.
    bench plain = Bench(false, false);
    EXPECT_TRUE(Unit(plain, true)->GetPrimedCandidates().empty());
    EXPECT_TRUE(Unit(plain, true)->GetTupleCandidates().empty());
}

// The null unit answers nothing.
TEST(MipsBreakpointUnits, TheNullUnitHasNoComparators) {
    dummy_mipshwbreak unit;
    EXPECT_EQ(unit.GetUnitType(), kNoUnit);
    EXPECT_EQ(unit.Allocate(-1, false), -1);
    EXPECT_EQ(unit.GetNumTriggers(), 0);
    EXPECT_FALSE(unit.Program(CBreakpointRequest(), 0));
    EXPECT_EQ(unit.GetTrigger(0), nullptr);
    EXPECT_TRUE(unit.last_error.empty());
}

} // namespace
