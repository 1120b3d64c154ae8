#include "debug/breakpoints/mips/tests/mips_trigger_bench.h"
#include "debug/facade/tests/view_operations_fixture.h"
#include "debug/threads/run_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fops_test::text_of;
using test_support::message_of;
using Bytes = std::vector<std::uint8_t>;

const Bytes kBreakOpcode{0x0d, 0x00, 0x05, 0x00};

class thread_view_breakpoint_test : public fops_test::view_fixture {
protected:
    thread_view_breakpoint_test() {
        // The tests' thread model has no break instruction of its own; the OS information gives
        // one (it takes precedence for any thread that has it).
        for (std::size_t n = 0; n < 2; ++n) {
            COSInfo& info = Made(n).osInfo();
            info.breakInstructionSize = 4;
            std::copy(kBreakOpcode.begin(), kBreakOpcode.end(), info.breakInstruction.begin());
            // Software breakpoints only.
            static_cast<xq_test::core_thread&>(Made(n)).breakpointKinds = {1};
        }
        for (std::uint64_t address : {0x1000u, 0x1004u, 0x2000u}) {
            comms->PutBytes(address, {0x11, 0x22, 0x33, static_cast<std::uint8_t>(address >> 4)});
        }
    }
    ~thread_view_breakpoint_test() override {
        // Breakpoints go before their threads.
        for (std::uint16_t n = 0; n < 2; ++n) {
            view.ClearAllBreakpointsOnTarget(Thread(n));
        }
    }

    static CBreakpointRequest At(std::uint64_t address) {
        CBreakpointRequest request(breakpoint_types::kCode);
        request.address = TargetAddress(address, TargetAddress::kind_32);
        return request;
    }
    // Creates the breakpoint and answers its name; fails the test when none was made.
    std::string Create(const STPID& id, std::uint64_t address) {
        std::string message;
        const BreakpointIdentifier made = view.CreateBreakpoint(id, At(address), message);
        EXPECT_FALSE(made.IsEmpty()) << message;
        EXPECT_EQ(message, "");
        return FormatBreakpointName(made);
    }
    // What the facade reads with planted op-codes masked, and what memory holds.
    Bytes Read(const STPID& id, std::uint64_t address) {
        Bytes bytes(4, 0xee);
        MemoryAccessOptions request;
        request.width = 1;
        request.masking = 1;
        EXPECT_FALSE(view.ReadMemory(id, TargetAddress(address, TargetAddress::kind_32), 4,
                                     bytes.data(), request)
                         .AnyFailed());
        return bytes;
    }
    Bytes Memory(std::uint64_t address) { return comms->GetBytes(address, 4); }
    // An OS thread of an RTOS on hardware thread 0, which keeps its breakpoints there.
    STPID AddOSThread() {
        Made(0).osInfo().osKind = COSInfo::kFirstRTOS;
        STPID os = Thread(0);
        os.softwareThread = 3;
        facade.targetView.AddChildThread(Thread(0), os, 0, 0, "task", log);
        return os;
    }

    CVORN::ThreadView& view = facade.threadView;
};

TEST_F(thread_view_breakpoint_test, unknown_threads_answer_neutral_values) {
    for (const STPID& id : MissingThreads()) {
        SCOPED_TRACE(text_of(id));
        const std::string name = FormatBreakpointName({Thread(0), 1});
        bool flag = true;
        CBreakpointRequest details;
        std::string text = "kept";
        BreakpointIdentifier location;
        bool found = true;
        std::uint32_t width = 7;
        std::uint64_t maximum = 7;
        std::uint64_t mask = 7;
        bool supported = true;
        std::uint32_t reason = 7;
        std::uint32_t detail = 7;
        EXPECT_FALSE(view.OwnsBreakpoints(id));
        {
            VornLockHolder lock = facade.LockRegistry();
            EXPECT_TRUE(view.GetBreakpointContext(id).IsEmpty());
        }
        std::string message = "untouched";
        EXPECT_TRUE(view.CreateBreakpoint(id, At(0x1000), message).IsEmpty());
        EXPECT_EQ(message, "untouched");
        EXPECT_FALSE(view.ClearBreakpoint(id, name));
        EXPECT_FALSE(view.EnableBreakpoint(id, name));
        EXPECT_FALSE(view.DisableBreakpoint(id, name));
        EXPECT_FALSE(view.ResetBreakpoint(id, name));
        EXPECT_FALSE(view.IsBreakpointActive(id, name, flag));
        EXPECT_FALSE(view.IsBreakpointSuppressed(id, name, flag));
        EXPECT_TRUE(flag);
        EXPECT_FALSE(view.GetBreakpointDetails(id, name, details));
        EXPECT_FALSE(view.GetLastBreakpointError(id, name, text));
        EXPECT_EQ(text, "kept");
        EXPECT_FALSE(view.UpdateBreakpoint(id, name, At(0x1000), true));
        EXPECT_FALSE(view.ClearAllBreakpointsOnTarget(id));
        EXPECT_FALSE(view.EnableAllBreakpointsOnTarget(id));
        EXPECT_FALSE(view.DisableAllBreakpointsOnTarget(id));
        EXPECT_FALSE(view.ReinstallAllBreakpoints(id));
        EXPECT_FALSE(view.ResetAllBreakpoints(id, 1));
        EXPECT_FALSE(view.ActivateAllBreakpointsOnTarget(id, 1, 0));
        EXPECT_FALSE(view.SuppressAllBreakpointsOnTarget(id, 1, 0));
        view.EnableMarkedBreakpoints(id);
        EXPECT_FALSE(view.CanSetBreakpoint(id, 1, 1, 1));
        EXPECT_FALSE(view.GetBreakpointsAtAddress(id, At(0x1000).address, location, found, 0));
        EXPECT_FALSE(view.GetBreakpointAffectedData(id, At(0x1000).address, At(0x1003).address,
                                                    false, nullptr, 0));
        EXPECT_TRUE(
            view.GetBreakpointAffectedDataForAddresses(id, {At(0x1000).address}, 0).empty());
        EXPECT_FALSE(view.GetBreakpointValueLimits(id, 0, width, maximum, mask, supported));
        EXPECT_EQ(width, 0u);
        EXPECT_EQ(maximum, 0u);
        EXPECT_EQ(mask, 0u);
        EXPECT_FALSE(supported);
        EXPECT_FALSE(view.GetStopReason(id, reason));
        EXPECT_EQ(reason, 0u);
        EXPECT_FALSE(view.GetStopDetails(id, reason, detail));
        EXPECT_EQ(reason, 0u);
        EXPECT_EQ(detail, 0u);
        // The locked-reference entry points name the identifier.
        EXPECT_EQ(
            message_of<Scripting::TargetInvalid>([&] { view.GetBreakpointsRaw(id, 0, 0, 0); }),
            InvalidIdentifier(id));
        EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { view.GetTriggeredTrigger(id); }),
                  InvalidIdentifier(id));
        std::uint32_t stopCount = 7;
        EXPECT_EQ(message_of<Scripting::TargetInvalid>(
                      [&] { view.GetTriggeredBreakpointID(id, stopCount); }),
                  InvalidIdentifier(id));
        EXPECT_FALSE(view.SetTargetStopState(id, run_requests::kStop, At(0).address, "", false));
        EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { view.GetTupleChoices(id, name); }),
                  InvalidIdentifier(id));
        EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { view.GetComplexChoiceLimit(id, 0); }),
                  InvalidIdentifier(id));
    }
}

TEST_F(thread_view_breakpoint_test, breakpoints_are_set_listed_disabled_suppressed_and_cleared) {
    const STPID thread = Thread(0);
    const std::string first = Create(thread, 0x1000);
    const std::string second = Create(thread, 0x2000);
    EXPECT_EQ(Memory(0x1000), kBreakOpcode);
    EXPECT_EQ(Memory(0x2000), kBreakOpcode);
    // Reads through the facade see the instructions the op-codes replaced.
    EXPECT_EQ(Read(thread, 0x1000), (Bytes{0x11, 0x22, 0x33, 0x00}));
    EXPECT_EQ(Read(thread, 0x2000), (Bytes{0x11, 0x22, 0x33, 0x00}));

    const std::vector<BreakpointListEntry> listed = view.GetBreakpointsRaw(thread, 0, 0, 0);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(FormatBreakpointName({listed[0].owner, static_cast<std::int32_t>(listed[0].id)}),
              first);
    EXPECT_EQ(listed[0].request.address.value, 0x1000u);
    EXPECT_EQ(listed[1].request.address.value, 0x2000u);

    CBreakpointRequest details;
    ASSERT_TRUE(view.GetBreakpointDetails(thread, second, details));
    EXPECT_EQ(details.address.value, 0x2000u);
    BreakpointIdentifier location;
    bool found = false;
    ASSERT_TRUE(view.GetBreakpointsAtAddress(thread, At(0x2000).address, location, found, 0));
    EXPECT_TRUE(found);
    EXPECT_EQ(FormatBreakpointName(location), second);

    // Disabled: the original is back in memory, the breakpoint stays listed.
    bool active = false;
    bool suppressed = true;
    ASSERT_TRUE(view.DisableBreakpoint(thread, first));
    EXPECT_EQ(Memory(0x1000), (Bytes{0x11, 0x22, 0x33, 0x00}));
    ASSERT_TRUE(view.IsBreakpointActive(thread, first, active));
    EXPECT_FALSE(active);
    EXPECT_EQ(view.GetBreakpointsRaw(thread, 0, 0, 0).size(), 2u);
    // The enabled one comes first.
    EXPECT_EQ(view.GetBreakpointAffectedDataForAddresses(
                  thread, {At(0x1000).address, At(0x2000).address}, 0),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(location.number),
                                          static_cast<std::uint32_t>(ParseBreakID(first).number)}));
    ASSERT_TRUE(view.EnableBreakpoint(thread, first));
    EXPECT_EQ(Memory(0x1000), kBreakOpcode);
    ASSERT_TRUE(view.IsBreakpointActive(thread, first, active));
    EXPECT_TRUE(active);
    // All enabled: the gathered order.
    EXPECT_EQ(view.GetBreakpointAffectedDataForAddresses(
                  thread, {At(0x1000).address, At(0x2000).address}, 0),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(ParseBreakID(first).number),
                                          static_cast<std::uint32_t>(location.number)}));

    // Suppressed while the target runs code of its own, activated again afterwards.
    ASSERT_TRUE(view.SuppressAllBreakpointsOnTarget(thread, 1, 0));
    EXPECT_EQ(Memory(0x1000), (Bytes{0x11, 0x22, 0x33, 0x00}));
    EXPECT_EQ(Memory(0x2000), (Bytes{0x11, 0x22, 0x33, 0x00}));
    ASSERT_TRUE(view.IsBreakpointSuppressed(thread, second, suppressed));
    EXPECT_TRUE(suppressed);
    ASSERT_TRUE(view.ActivateAllBreakpointsOnTarget(thread, 1, 0));
    EXPECT_EQ(Memory(0x2000), kBreakOpcode);
    ASSERT_TRUE(view.IsBreakpointSuppressed(thread, second, suppressed));
    EXPECT_FALSE(suppressed);

    // Cleared one by one, then all.
    ASSERT_TRUE(view.ClearBreakpoint(thread, second));
    EXPECT_EQ(Memory(0x2000), (Bytes{0x11, 0x22, 0x33, 0x00}));
    EXPECT_FALSE(view.ClearBreakpoint(thread, second));
    ASSERT_TRUE(view.ClearAllBreakpointsOnTarget(thread));
    EXPECT_EQ(Memory(0x1000), (Bytes{0x11, 0x22, 0x33, 0x00}));
    EXPECT_TRUE(view.GetBreakpointsRaw(thread, 0, 0, 0).empty());
}

TEST_F(thread_view_breakpoint_test, an_os_thread_works_on_its_hardware_threads_breakpoints) {
    const STPID os = AddOSThread();
    ASSERT_TRUE(facade.IsValidThread(os));
    EXPECT_FALSE(view.OwnsBreakpoints(os));
    EXPECT_TRUE(view.OwnsBreakpoints(Thread(0)));
    {
        VornLockHolder lock = facade.LockRegistry();
        EXPECT_EQ(view.GetBreakpointContext(os), Thread(0));
        EXPECT_EQ(view.GetBreakpointContext(Thread(1)), Thread(1));
    }
    const std::string name = Create(os, 0x1004);
    EXPECT_EQ(ParseBreakID(name).id, Thread(0));
    EXPECT_EQ(Memory(0x1004), kBreakOpcode);
    // Listed for both, as the hardware thread's.
    EXPECT_EQ(view.GetBreakpointsRaw(Thread(0), 0, 0, 0).size(), 1u);
    ASSERT_EQ(view.GetBreakpointsRaw(os, 0, 0, 0).size(), 1u);
    EXPECT_TRUE(view.GetBreakpointsRaw(Thread(1), 0, 0, 0).empty());
    // Cleared through the OS thread.
    ASSERT_TRUE(view.ClearBreakpoint(os, name));
    EXPECT_EQ(Memory(0x1004), (Bytes{0x11, 0x22, 0x33, 0x00}));
    EXPECT_TRUE(view.GetBreakpointsRaw(Thread(0), 0, 0, 0).empty());
}

TEST_F(thread_view_breakpoint_test, a_breakpoint_that_cannot_be_made_says_why) {
    // Memory refuses the op-code and the thread has no hardware breakpoints.
    comms->Fail("WriteDataBuffer");
    std::string message;
    EXPECT_TRUE(view.CreateBreakpoint(Thread(0), At(0x1000), message).IsEmpty());
    EXPECT_EQ(message, "The memory is read only and there are insufficient hardware break "
                       "resources available to create the breakpoint instance @ 0x00001000");
    EXPECT_TRUE(view.GetBreakpointsRaw(Thread(0), 0, 0, 0).empty());
}

TEST_F(thread_view_breakpoint_test, support_queries_follow_the_owner_and_the_kind) {
    struct Case {
        std::uint32_t type;
        std::uint32_t implementation;
        std::uint32_t kind;
        bool answer;
    };
    // The model takes software breakpoints (kind 1) only.
    const Case cases[] = {
        {1, 1, 0, true},  {1, 1, 1, true},  {1, 1, 2, false}, {1, 1, 3, false},
        {1, 1, 4, false}, {1, 1, 5, false}, {2, 1, 1, false}, {1, 2, 1, false},
    };
    const STPID os = AddOSThread();
    for (const STPID& id : {Thread(0), os}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(text_of(id) + " " + std::to_string(c.type) + " " +
                         std::to_string(c.implementation) + " " + std::to_string(c.kind));
            EXPECT_EQ(view.CanSetBreakpoint(id, c.type, c.implementation, c.kind), c.answer);
        }
    }
}

TEST_F(thread_view_breakpoint_test,
       affected_bytes_are_marked_and_updates_into_read_only_memory_fail) {
    const STPID thread = Thread(0);
    const std::string name = Create(thread, 0x1004);
    // One bit per byte, most significant first, over [0x1000, 0x100f]; the third byte is
    // cleared too.
    std::uint8_t markers[3] = {0xff, 0xff, 0xff};
    ASSERT_TRUE(view.GetBreakpointAffectedData(thread, At(0x1000).address, At(0x100f).address,
                                               false, markers, 0));
    // The breakpoint's address is marked; nothing before it, nothing past its op-code.
    EXPECT_EQ(markers[0] & 0xf8, 0x08);
    EXPECT_EQ(markers[1], 0x00);
    EXPECT_EQ(markers[2], 0x00);

    // Re-enabled where memory refuses the op-code: false, not the breakpoint's exception.
    ASSERT_TRUE(view.DisableBreakpoint(thread, name));
    comms->Fail("WriteDataBuffer");
    CBreakpointRequest settings;
    ASSERT_TRUE(view.GetBreakpointDetails(thread, name, settings));
    settings.enabled = true;
    EXPECT_FALSE(view.UpdateBreakpoint(thread, name, settings, true));
    comms->Heal("WriteDataBuffer");
    EXPECT_EQ(Memory(0x1004), (Bytes{0x11, 0x22, 0x33, 0x00}));
}

TEST_F(thread_view_breakpoint_test, stop_reasons_come_from_the_thread_that_owns_the_breakpoints) {
    Made(0).SetStopCount(10, 3);
    std::uint32_t reason = 0;
    std::uint32_t detail = 0;
    ASSERT_TRUE(view.GetStopReason(Thread(0), reason));
    EXPECT_EQ(reason, 10u);
    ASSERT_TRUE(view.GetStopDetails(Thread(0), reason, detail));
    EXPECT_EQ(detail, 3u);
    EXPECT_EQ(view.GetTriggeredBreakpoint(Thread(0)), Thread(0));
    EXPECT_EQ(view.GetTriggeredTrigger(Thread(0)).second, -1);
    // No breakpoint stopped it.
    std::uint32_t stopCount = 9;
    EXPECT_EQ(view.GetTriggeredBreakpointID(Thread(0), stopCount), 0u);
    EXPECT_EQ(stopCount, 0u);
}

TEST_F(thread_view_breakpoint_test,
       a_stop_state_is_stored_on_the_thread_that_owns_the_breakpoints) {
    ASSERT_TRUE(view.SetTargetStopState(Thread(0), run_requests::kStop, At(0).address, "", true));
    auto target = facade.targetView.LockTarget(Thread(0).corePart).Acquire();
    std::string request;
    std::string status;
    ASSERT_TRUE(run_requests::GetStopStateText(*target, Thread(0), request, status));
    EXPECT_EQ(request, "STOP");
}

// A trigger is written (and its writes sent) only when the identifier names a known thread.
TEST_F(thread_view_breakpoint_test, a_trigger_is_written_to_the_thread_it_names_only) {
    mips_trigger_test::bench core(mips_trigger_test::Profile(false),
                                  mips_trigger_test::scheme::trace_bpc, true);
    const auto trigger = core.trigger(true, 0);
    trigger->setAddrOffset(0x80000100);
    STPID unknown = Thread(0);
    unknown.corePart.core += 7;
    view.ApplyMipsTrigger(unknown, *trigger);
    view.EnableMipsTrigger(unknown, *trigger, true);
    EXPECT_TRUE(core.model->log().empty());
    EXPECT_FALSE(trigger->isEnable());
    view.ApplyMipsTrigger(Thread(0), *trigger);
    EXPECT_EQ(core.model->value(drseg::bp_register::ejtag_dba0), 0x80000100u);
    view.EnableMipsTrigger(Thread(0), *trigger, true);
    EXPECT_TRUE(trigger->isEnable());
    EXPECT_EQ(core.model->value(drseg::bp_register::ejtag_dbc0) & 1u, 1u);
}

} // namespace
