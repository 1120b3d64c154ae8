// MIPS hardware breakpoints over the units of a core of the debug-register stand-in: comparators
// claimed on insertion and given back on removal, the error when none is left, hit tests by stop
// cause, and hits counted by the comparators' pass counters folded into the breakpoint's count.
// Then the MIPS thread's own trigger operations over its units, on the model comms.

#include "debug/breakpoints/mips/mips_hardware_breakpoint.h"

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
constexpr int kHardwareBreak = 11;
constexpr int kSoftwareBreak = 10;

CBreakpointRequest CodeRequest(std::uint64_t address) {
    CBreakpointRequest request(breakpoint_types::kCode);
    request.address.value = address;
    request.mechanism = 2;
    request.creation_kind = 3;
    return request;
}

// A core of four instruction comparators whose pass counters count up to `limit` (their
// writable bits), behind a register cache.
struct counted_core {
    explicit counted_core(std::uint64_t limit)
        : b(profile(limit), mips_trigger_test::scheme::trace_bpc, true),
          unit(make_code_breakpoint_unit(*b.thread, b.registers, *b.config)) {}

    static xq_testing::drseg_profile profile(std::uint64_t limit) {
        xq_testing::drseg_profile wanted = mips_trigger_test::Profile(false);
        for (IDXMIPS n = 0; n < 4; ++n) {
            wanted.writable[reg::ejtag_ibpc0 + n] = limit;
        }
        return wanted;
    }

    bench b;
    std::shared_ptr<mipshwbreak> unit;
};

TEST(MipsHardwareBreakpoint, EachBreakpointClaimsAComparatorUntilNoneIsLeft) {
    counted_core core(0xFF);
    std::vector<std::unique_ptr<BreakpointMips>> made;
    for (std::uint64_t n = 0; n < 4; ++n) {
        made.push_back(std::make_unique<BreakpointMips>(*core.b.thread, core.unit.get(),
                                                        CodeRequest(0x80000200 + 4 * n)));
        EXPECT_TRUE(made.back()->IsActive());
        EXPECT_EQ(made.back()->triggerIndex(), static_cast<std::int32_t>(n));
        EXPECT_EQ(made.back()->GetComplexInfo(), std::make_pair(1, static_cast<int>(n)));
        EXPECT_EQ(core.b.model->value(reg::ejtag_iba0 + static_cast<IDXMIPS>(n)),
                  0x80000200 + 4 * n);
        EXPECT_EQ(core.b.model->value(reg::ejtag_ibc0 + static_cast<IDXMIPS>(n)) & kBe, kBe);
    }
    try {
        BreakpointMips extra(*core.b.thread, core.unit.get(), CodeRequest(0x80000300));
        ADD_FAILURE() << "a fifth breakpoint was made";
    } catch (const MipsBreakpointError& error) {
        EXPECT_STREQ(error.what(),
                     "Insufficient hardware resources available to create breakpoint.");
    }
    // Removing one frees its comparator on the core, and the next breakpoint takes it.
    made[2].reset();
    EXPECT_EQ(core.b.model->value(reg::ejtag_ibc0 + 2) & kBe, 0u);
    BreakpointMips again(*core.b.thread, core.unit.get(), CodeRequest(0x80000400));
    EXPECT_EQ(again.triggerIndex(), 2);
    EXPECT_EQ(core.b.model->value(reg::ejtag_iba0 + 2), 0x80000400u);
}

TEST(MipsHardwareBreakpoint, OnlyAHardwareBreakOfItsComparatorIsItsHit) {
    counted_core core(0xFF);
    BreakpointMips first(*core.b.thread, core.unit.get(), CodeRequest(0x80000200));
    BreakpointMips second(*core.b.thread, core.unit.get(), CodeRequest(0x80000204));
    core.b.model->set(reg::ejtag_ibs, core.b.model->value(reg::ejtag_ibs) | 0x2);
    EXPECT_FALSE(second.WasHit(*core.b.thread, kSoftwareBreak));
    EXPECT_FALSE(first.WasHit(*core.b.thread, kHardwareBreak));
    EXPECT_TRUE(second.WasHit(*core.b.thread, kHardwareBreak));
    EXPECT_EQ(core.b.model->value(reg::ejtag_ibs) & 0x7FFF, 0u);
    EXPECT_FALSE(second.WasHit(*core.b.thread, kHardwareBreak));
}

// Trigger 10 with 3 hits counted and a counter limit of 3: the counter is programmed with 3
// (stored as 2); when it expires the breakpoint counts 3 more and reloads it. Removal folds in
// what the live counter absorbed.
TEST(MipsHardwareBreakpoint, PassCountersCountHitsInHardware) {
    counted_core core(0x3);
    CBreakpointRequest request = CodeRequest(0x80000200);
    request.breakpoint_condition = 2;
    request.trigger = 10;
    request.count = 3;
    BreakpointMips breakpoint(*core.b.thread, core.unit.get(), request);
    EXPECT_TRUE(breakpoint.CanCountInHardware());
    EXPECT_TRUE(breakpoint.HasHardwareCounter());
    EXPECT_EQ(core.b.model->value(reg::ejtag_ibpc0), 2u);
    core.b.model->set(reg::ejtag_ibs, 0x1);
    core.b.model->set(reg::ejtag_ibpc0, 0);
    EXPECT_TRUE(breakpoint.WasHit(*core.b.thread, kHardwareBreak));
    EXPECT_EQ(breakpoint.GetRequestRef().count, 6);
    EXPECT_EQ(core.b.model->value(reg::ejtag_ibpc0), 2u);
    // One hit absorbed since: the live counter went from 2 to 1.
    core.b.model->set(reg::ejtag_ibpc0, 1);
    core.unit->ForgetCachedState();
    EXPECT_EQ(breakpoint.ReadHardwareHits(*core.b.thread), 1);
    ASSERT_TRUE(breakpoint.Suppress(*core.b.thread));
    EXPECT_EQ(breakpoint.GetRequestRef().count, 7);
    EXPECT_EQ(breakpoint.triggerIndex(), -1);
    EXPECT_EQ(core.b.model->value(reg::ejtag_ibc0) & kBe, 0u);

    // A limit of 1 counts nothing in hardware.
    counted_core single(0x1);
    BreakpointMips software(*single.b.thread, single.unit.get(), request);
    EXPECT_FALSE(software.HasHardwareCounter());
}

// A watch whose value compare the comparator cannot express is not made: the comparator stays
// free and disabled.
TEST(MipsHardwareBreakpoint, AWatchTheComparatorCannotExpressIsRefused) {
    bench b(mips_trigger_test::Profile(true), mips_trigger_test::scheme::trace_bpc, true);
    const std::shared_ptr<mipshwbreak> unit =
        make_data_breakpoint_unit(*b.thread, b.registers, *b.config);
    CBreakpointRequest request(breakpoint_types::kWatchData);
    request.address.value = 0x80001006;
    request.access_size = 4;
    request.data_value = 0x11223344;
    request.mechanism = 2;
    request.creation_kind = 3;
    try {
        BreakpointMips watch(*b.thread, unit.get(), request);
        ADD_FAILURE() << "the watch was made";
    } catch (const MipsBreakpointError& error) {
        EXPECT_STREQ(error.what(),
                     "Insufficient hardware resources available to create breakpoint.");
    }
    EXPECT_EQ(unit->Allocate(0, false), 0);
    EXPECT_EQ(b.model->value(reg::ejtag_dbc0) & kBe, 0u);
    request.address.value = 0x80001004;
    BreakpointMips aligned(*b.thread, unit.get(), request);
    EXPECT_EQ(aligned.triggerIndex(), 0);
}

} // namespace
