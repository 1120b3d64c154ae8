// The MIPS thread's hardware breakpoint units and its trigger operations over them, on the model
// comms (which hold the core's debug registers by number): the null units replaced by the set-up,
// the triggers handed out by kind, the first comparator that hit, suspension and resumption of
// armed comparators, and hardware breakpoints made for requests of the hardware mechanism.

#include "debug/threads/mips/mipscodehwbpregs.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/breakpoints/mips/mips_hardware_breakpoint.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/mipsdatahwbpregs.h"
#include "debug/threads/mips/tests/support/mips_block_comms.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <vector>

namespace {

using namespace mips_thread;
namespace reg = drseg::bp_register;

constexpr std::uint64_t kBe = 1u << 0;
// Config1 with EP: the core has EJTAG.
constexpr std::uint32_t kConfig1Ejtag = 0x80000002u;
// DCR with InstBrk and DataBrk; IBS and DBS counting n comparators.
constexpr std::uint32_t kDcr = (1u << 16) | (1u << 17);
constexpr std::uint32_t CountOf(std::uint32_t comparators) {
    return comparators << 24;
}

integer_variant Word(std::uint64_t value) {
    return integer_variant::from_bytes(value, 4, false);
}

struct model_core {
    // failing: a comms operation that fails while the thread is made; ibc0: the first
    // instruction comparator's control as the core holds it then.
    explicit model_core(const char* failing = nullptr, std::uint64_t ibc0 = 0)
        : comms(boost::make_shared<xq_test::mips_block_comms>()) {
        if (failing != nullptr) {
            comms->Fail(failing);
        }
        for (IDXMIPS n = 0; n < 2; ++n) {
            comms->registers[reg::ejtag_ibc0 + n] = Word(0);
            comms->registers[reg::ejtag_dbc0 + n] = Word(0);
        }
        comms->registers[reg::ejtag_ibc0] = Word(ibc0);
        comms->registers[reg::ejtag_ibs] = Word(CountOf(2));
        comms->registers[reg::ejtag_dbs] = Word(CountOf(2));
        auto config = boost::make_shared<targets::mips::config>(
            0x0001A800, 0, kDcr, std::vector<std::uint32_t>{0x80000000u, kConfig1Ejtag});
        config->ibs = CountOf(2);
        config->dbs = CountOf(2);
        ProcessorEntry entry;
        entry.processorType = CGenericThread::kMips32;
        entry.cpuInfo = config;
        thread = std::make_unique<CThreadMIPS32>(
            STPID::ForCore(STPIDCore(VrellSerialNum("ZA-zez 00077"), 0, 0)), comms, entry, nullptr,
            nullptr);
    }

    std::uint64_t value(IDXMIPS id) { return comms->registers[id].to_uint64(); }

    boost::shared_ptr<xq_test::mips_block_comms> comms;
    std::unique_ptr<CThreadMIPS32> thread;
};

TEST(MipsThreadTriggers, TheSetUpReplacesTheNullUnitsAndTriggersAreHandedOutByKind) {
    model_core core;
    EXPECT_TRUE(core.thread->HardwareBreakpointsSetUp());
    const std::shared_ptr<mipshwbreak> code = core.thread->GetCodeBreakpointUnit();
    EXPECT_EQ(code->GetUnitType(), kCodeUnit);
    EXPECT_NE(dynamic_cast<mipscodehwbpregs<unsigned int>*>(code.get()), nullptr);
    EXPECT_EQ(core.thread->GetCodeBreakpointUnit(), code);
    const std::shared_ptr<mipshwbreak> data = core.thread->GetDataBreakpointUnit();
    EXPECT_NE(dynamic_cast<mipsdatahwbpregs<unsigned int>*>(data.get()), nullptr);
    const struct {
        std::uint32_t kind;
        std::uint32_t index;
        std::shared_ptr<MipsTrigger> trigger;
    } cases[] = {
        {0, 0, code->GetTrigger(0)},
        {0, 1, code->GetTrigger(1)},
        {1, 1, data->GetTrigger(1)},
        {0, 2, nullptr},
        {1, 2, nullptr},
        {2, 0, nullptr},
        {0, 0xFFFFFFFFu, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core.thread->GetMipsTrigger(c.kind, c.index), c.trigger)
            << c.kind << " " << c.index;
    }
    EXPECT_NE(code->GetTrigger(0), nullptr);
    EXPECT_EQ(core.thread->GetHardwareBreakpointCount(0), 2);
    EXPECT_EQ(core.thread->GetHardwareBreakpointCount(1), 2);
}

// A unit that cannot be made at construction leaves the null unit, with no comparators; the next
// connection makes it.
TEST(MipsThreadTriggers, AFailedUnitLeavesTheNullUnitUntilTheNextConnection) {
    // The enabled comparator must be disabled, and the write fails.
    model_core core("WriteRegisters", kBe);
    CThreadMIPS32& thread = *core.thread;
    EXPECT_FALSE(thread.HardwareBreakpointsSetUp());
    EXPECT_EQ(thread.BreakpointUnitCount(kCodeUnit), 0);
    EXPECT_EQ(core.value(reg::ejtag_ibc0), kBe);
    core.comms->Heal("WriteRegisters");
    ThreadConnection connection(thread, false);
    ASSERT_TRUE(connection.MadeConnection());
    EXPECT_TRUE(thread.HardwareBreakpointsSetUp());
    EXPECT_EQ(thread.BreakpointUnitCount(kCodeUnit), 2);
    EXPECT_EQ(core.value(reg::ejtag_ibc0), 0u);
}

TEST(MipsThreadTriggers, TheFirstComparatorThatHitIsReportedAndCleared) {
    const struct {
        std::uint64_t ibs;
        std::uint64_t dbs;
        comparator_pair first;
    } cases[] = {
        {0, 0, {0, -1}},
        {0x2, 0x1, {1, 1}},
        {0, 0x2, {2, 1}},
        {0x3, 0, {1, 0}},
    };
    for (const auto& c : cases) {
        model_core core;
        core.comms->registers[reg::ejtag_ibs] = Word(CountOf(2) | c.ibs);
        core.comms->registers[reg::ejtag_dbs] = Word(CountOf(2) | c.dbs);
        EXPECT_EQ(core.thread->FirstTriggeredComparator(), c.first);
        const IDXMIPS status = c.first.first == kCodeUnit ? reg::ejtag_ibs : reg::ejtag_dbs;
        if (c.first.first != kNoUnit) {
            EXPECT_EQ(core.value(status) & (1u << c.first.second), 0u);
        }
        core.thread->ClearTriggerHits();
        EXPECT_EQ(core.value(reg::ejtag_ibs) & 0x7FFF, 0u);
        EXPECT_EQ(core.value(reg::ejtag_dbs) & 0x7FFF, 0u);
    }
}

TEST(MipsThreadTriggers, SuspendTakesArmedComparatorsOffAndResumePutsThemBack) {
    model_core core;
    const std::shared_ptr<mipshwbreak> code = core.thread->GetCodeBreakpointUnit();
    const std::shared_ptr<mipshwbreak> data = core.thread->GetDataBreakpointUnit();
    CBreakpointRequest request(breakpoint_types::kCode);
    request.address.value = 0x80000200;
    ASSERT_TRUE(code->Program(request, 1));
    ASSERT_TRUE(code->Arm(1));
    ASSERT_TRUE(data->Arm(0));
    core.thread->ResumeTriggers();
    EXPECT_EQ(core.value(reg::ejtag_ibc0 + 1) & kBe, kBe);
    core.thread->SuspendTriggers();
    EXPECT_EQ(core.value(reg::ejtag_ibc0 + 1) & kBe, 0u);
    EXPECT_EQ(core.value(reg::ejtag_dbc0) & kBe, 0u);
    EXPECT_EQ(core.value(reg::ejtag_ibc0) & kBe, 0u);
    core.thread->ResumeTriggers();
    EXPECT_EQ(core.value(reg::ejtag_ibc0 + 1) & kBe, kBe);
    EXPECT_EQ(core.value(reg::ejtag_dbc0) & kBe, kBe);
    EXPECT_EQ(core.value(reg::ejtag_ibc0) & kBe, 0u);
    EXPECT_EQ(core.value(reg::ejtag_iba0 + 1), 0x80000200u);
}

// Code requests of the hardware mechanism take instruction comparators, watches data ones; a
// request no comparator is left for makes no breakpoint.
TEST(MipsThreadTriggers, HardwareRequestsBecomeBreakpointsOnTheirUnit) {
    model_core core;
    const struct {
        std::int32_t type;
        std::int32_t mechanism;
        bool made;
        IDXMIPS control;
    } cases[] = {
        {breakpoint_types::kCode, 2, true, reg::ejtag_ibc0},
        {breakpoint_types::kWatchAccess, 2, true, reg::ejtag_dbc0},
        {breakpoint_types::kCode, 2, true, reg::ejtag_ibc0 + 1},
        {breakpoint_types::kCode, 2, false, 0},
        {breakpoint_types::kCode, 1, false, 0},
        {7, 2, false, 0},
    };
    std::vector<std::shared_ptr<CBreakpoint>> kept;
    for (const auto& c : cases) {
        CBreakpointRequest request(c.type);
        request.address.value = 0x80000300;
        request.mechanism = c.mechanism;
        request.creation_kind = 3;
        std::shared_ptr<CBreakpoint> made;
        EXPECT_EQ(core.thread->CreateBreakpoint(made, request), c.made) << c.type;
        EXPECT_EQ(made != nullptr, c.made);
        if (c.made) {
            EXPECT_NE(dynamic_cast<BreakpointMips*>(made.get()), nullptr);
            EXPECT_EQ(core.value(c.control) & kBe, kBe);
            kept.push_back(made);
        }
    }
    kept.clear();
    EXPECT_EQ(core.value(reg::ejtag_ibc0) & kBe, 0u);
    EXPECT_EQ(core.value(reg::ejtag_dbc0) & kBe, 0u);
}

} // namespace
