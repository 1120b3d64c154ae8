/*
 * Exercises a breakpoint that delegates to parts supplied by a manager, using a simulated target
 * whose memory and calls can be inspected. Each test builds the breakpoint on a thread whose
 * context carries the manager, then checks both the returned state and what reached the target.
 * Replacing the manager's part factory before construction lets a test force a failure or choose
 * the kind of part.
 */
#include "debug/breakpoints/multi_breakpoint.h"

#include "debug/breakpoints/breakpoint_gdb_server.h"
#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/tests/support/breakpoint_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>

namespace {

using xq_test::breakpoint_thread;
using xq_test::CodeRequest;
using xq_test::model_comms;
using Bytes = std::vector<std::uint8_t>;

class MultiBreakpointTest : public ::testing::Test {
protected:
    // Runs after the members below are built, so the thread already exists when the manager goes
    // into the context. It must be there before a test constructs a breakpoint.
    MultiBreakpointTest() { context.breakpointManager = manager; }

    // Declaration order matters: the thread is constructed from comms and context, so it comes
    // last and is destroyed first.
    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    std::shared_ptr<BreakpointManager> manager = std::make_shared<BreakpointManager>();
    TargetThreadContext context;
    breakpoint_thread thread{comms, context, 0};
};

TEST_F(MultiBreakpointTest, OneAddressGivesOnePartThatAnswersForIt) {
    CBreakpointRequest request = CodeRequest(0x1000, 2, 2);
    // With 0 here, the mechanism of 1 read back below has to come from the part, not from this
    // request.
    request.mechanism = 0;
    request.creation_kind = 0;
    CMultiBreakpoint breakpoint(thread, request, true);
    ASSERT_EQ(breakpoint.PartCount(), 1u);
    EXPECT_TRUE(breakpoint.IsActive());
    EXPECT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);
    // The part's mechanism shows through while the request leaves it to the target.
    EXPECT_EQ(breakpoint.GetRequest(false).mechanism, 1);
    EXPECT_EQ(breakpoint.GetComplexInfo(), (std::pair<int, int>(3, -1)));
    // Both calls return false although the breakpoint is active, so false here does not mean that
    // nothing is set.
    EXPECT_FALSE(breakpoint.InstallOnTarget(thread));
    EXPECT_FALSE(breakpoint.RemoveFromTarget(thread, false));

    // The first encounter raises the count to 1 without being reported; the second one is
    // reported.
    EXPECT_FALSE(breakpoint.OnEncountered(thread));
    EXPECT_EQ(breakpoint.GetHitCount(false), 1);
    EXPECT_TRUE(breakpoint.OnEncountered(thread));

    thread.hasPC = true;
    thread.pc = TargetAddress(0x1000, 1);
    EXPECT_TRUE(breakpoint.WasHit(thread, 10));
    // Suppressing takes the opcode out of memory, so the same pc that counted as a hit just before
    // no longer does.
    EXPECT_TRUE(breakpoint.Suppress(thread));
    EXPECT_EQ(comms->GetBytes(0x1000, 4), Bytes(4, 0));
    EXPECT_FALSE(breakpoint.WasHit(thread, 10));
}

TEST_F(MultiBreakpointTest, NoPartMeansNoBreakpoint) {
    manager->SetPartFactory([](CGenericThread&, const CBreakpointRequest&, bool, bool, CBreakpoint&,
                               std::string& error) {
        // The text set here travels through the constructor into the exception's message.
        error = "no mechanism";
        return std::unique_ptr<CGenericBreakpoint>();
    });
    try {
        CMultiBreakpoint breakpoint(thread, CodeRequest(0x1000), true);
        // Reached only if construction wrongly succeeds without a part.
        ADD_FAILURE();
    } catch (const CMultiBreakError& failure) {
        EXPECT_EQ(std::string(failure.what()), "no mechanism");
    }
}

TEST_F(MultiBreakpointTest, ReconfiguringRebuildsThePart) {
    CMultiBreakpoint breakpoint(thread, CodeRequest(0x1000), true);
    EXPECT_TRUE(breakpoint.Configure(thread, CodeRequest(0x2000), true));
    EXPECT_EQ(comms->GetBytes(0x1000, 4), Bytes(4, 0));
    EXPECT_EQ(comms->GetBytes(0x2000, 4), breakpoint_thread::kBreakOpcode);
    std::unique_ptr<CGenericBreakpoint> clone(breakpoint.Clone(thread, false, true));
    ASSERT_NE(clone, nullptr);
    // The reference cast throws if the clone is some other type, which also fails the test.
    EXPECT_EQ(dynamic_cast<CMultiBreakpoint&>(*clone).PartCount(), 1u);
    // The clone is still alive here, so the zero bytes also show that it does not keep the opcode
    // in place.
    EXPECT_TRUE(breakpoint.Release(thread));
    EXPECT_EQ(comms->GetBytes(0x2000, 4), Bytes(4, 0));
}

TEST_F(MultiBreakpointTest, APartThatCannotBeClonedLeavesNoClone) {
    // The agent's breakpoints are not copied to other threads: a clone of a multiple breakpoint
    // holding one would silently cover fewer addresses than the original.
    manager->SetPartFactory([](CGenericThread& on, const CBreakpointRequest& request, bool, bool,
                               CBreakpoint&, std::string&) {
        return std::unique_ptr<CGenericBreakpoint>(new CBreakpointGdbServer(on, request));
    });
    CMultiBreakpoint breakpoint(thread, CodeRequest(0x1000), true);
    ASSERT_EQ(breakpoint.PartCount(), 1u);
    ASSERT_TRUE(breakpoint.IsActive());
    breakpoint_thread other{comms, context, 1};
    // Drops calls recorded during the setup above, so the count below covers the clone attempt
    // alone.
    comms->ClearCalls();
    EXPECT_EQ(breakpoint.Clone(other, true, false), nullptr);
    // Nothing was left set for the other thread.
    EXPECT_EQ(comms->CountOf("SetRemoteBreakpoint"), 0);
    EXPECT_TRUE(breakpoint.IsActive());

    // Parts that can be cloned are, in order, and the clone is active on its thread.
    manager->SetPartFactory(BreakpointManager::PartFactory());
    CMultiBreakpoint soft(thread, CodeRequest(0x2000), true);
    std::unique_ptr<CGenericBreakpoint> clone(soft.Clone(other, true, false));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(dynamic_cast<CMultiBreakpoint&>(*clone).PartCount(), 1u);
    EXPECT_TRUE(clone->IsActive());
}

} // namespace
