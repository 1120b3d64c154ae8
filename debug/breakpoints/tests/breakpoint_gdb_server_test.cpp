/*
 * Drives CBreakpointGdbServer over a modelled comms that records calls and holds memory, so no
 * real agent takes part. Construction already asks the agent to set the breakpoint; the tests read
 * that request back from the call log, then make the comms refuse or raise and look at the
 * fallback, the memory and the last error. Destruction is part of what is tested, which is why
 * some breakpoints live in inner blocks.
 */
#include "debug/breakpoints/breakpoint_gdb_server.h"

#include "debug/tests/support/breakpoint_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using xq_test::breakpoint_thread;
using xq_test::CodeRequest;
using xq_test::model_comms;

class BreakpointGdbServerTest : public ::testing::Test {
protected:
    BreakpointGdbServerTest() { context.breakpointManager = std::make_shared<BreakpointManager>(); }

    // The numbers are decimal, as std::to_string writes them: kind 0 at 0x1000 with length 4 gives
    // the thread's identifier followed by 0 4096 4 0.
    std::string Set(std::uint32_t kind, std::uint64_t address, std::uint32_t length) {
        return "SetRemoteBreakpoint " + thread.id().ToString() + " " + std::to_string(kind) + " " +
               std::to_string(address) + " " + std::to_string(length) + " 0";
    }

    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    TargetThreadContext context;
    breakpoint_thread thread{comms, context, 0};
};

TEST_F(BreakpointGdbServerTest, TheAgentIsToldKindAddressAndLength) {
    struct Case {
        std::int32_t type;
        std::uint32_t accessType;
        std::uint32_t kind;
        std::uint32_t length;
    };
    // Read (1) and write (2) do not map in order: they give kinds 3 and 2, as in the GDB remote
    // protocol's Z packets. The code row's access bits play no part, and a type 2 request without
    // access bits gets kind 0 too.
    const Case cases[] = {
        {1, 3, 0, 4}, // code: the thread's kind, the op-code's length
        {2, 1, 3, 4}, // read watchpoint
        {2, 2, 2, 4}, // write watchpoint
        {3, 3, 4, 4}, // access watchpoint
        {2, 0, 0, 4},
    };
    for (const Case& c : cases) {
        // Otherwise the clear sent by the previous case's destructor would be counted in this one.
        comms->ClearCalls();
        CBreakpointRequest request(c.type);
        request.location_expression = "0x1000";
        request.access_type = c.accessType;
        {
            CBreakpointGdbServer breakpoint(thread, request);
            EXPECT_TRUE(breakpoint.IsActive()) << c.type << " " << c.accessType;
            EXPECT_EQ(breakpoint.fallback(), nullptr);
            EXPECT_EQ(comms->CallsOf("SetRemoteBreakpoint"),
                      std::vector<std::string>{Set(c.kind, 0x1000, c.length)});
        }
        // Destruction takes it out again.
        EXPECT_EQ(comms->CountOf("ClearRemoteBreakpoint"), 1);
    }
}

TEST_F(BreakpointGdbServerTest, RefusedCodeBreakpointFallsBackToSoftware) {
    comms->Fail("SetRemoteBreakpoint");
    comms->PutBytes(0x1000, {1, 2, 3, 4});
    CBreakpointGdbServer breakpoint(thread, CodeRequest(0x1000));
    ASSERT_NE(breakpoint.fallback(), nullptr);
    EXPECT_TRUE(breakpoint.IsActive());
    EXPECT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);
    EXPECT_TRUE(breakpoint.Suppress(thread));
    EXPECT_FALSE(breakpoint.IsActive());
    EXPECT_EQ(comms->GetBytes(0x1000, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // The agent never took the breakpoint, so suppressing it restores the memory and sends no
    // clear.
    EXPECT_EQ(comms->CountOf("ClearRemoteBreakpoint"), 0);
    // Later activations go to the fallback.
    EXPECT_TRUE(breakpoint.Activate(thread));
    EXPECT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);
    EXPECT_TRUE(breakpoint.Suppress(thread));
}

TEST_F(BreakpointGdbServerTest, OnlyAgentStopsAreItsOwnAndItIsNotCopied) {
    CBreakpointGdbServer breakpoint(thread, CodeRequest(0x1000));
    thread.hasPC = true;
    thread.pc = TargetAddress(0x1000, 1);
    // Cause and address must both fit: cause 10 fails at the right address, and 0x1004 fails with
    // the right cause.
    EXPECT_TRUE(breakpoint.WasHit(thread, 8));
    EXPECT_FALSE(breakpoint.WasHit(thread, 10));
    thread.pc = TargetAddress(0x1004, 1);
    EXPECT_FALSE(breakpoint.WasHit(thread, 8));
    EXPECT_EQ(breakpoint.Clone(thread, true, false), nullptr);
}

TEST_F(BreakpointGdbServerTest, CommsErrorsBecomeTheLastErrorAndUnwritableFallbacksStayOut) {
    // The comms raising while the agent is asked: the text is the breakpoint's last error.
    comms->raising["SetRemoteBreakpoint"] = "the agent went away";
    {
        CBreakpointGdbServer breakpoint(thread, CodeRequest(0x1000));
        EXPECT_FALSE(breakpoint.IsActive());
        // A raised error is not treated as a refusal: the memory at 0x1000 could take the op-code,
        // yet no software fallback is made.
        EXPECT_EQ(breakpoint.fallback(), nullptr);
        EXPECT_EQ(breakpoint.GetLastError(), "the agent went away");
    }
    comms->raising.clear();
    // Refused, with memory that cannot take the op-code: inactive, with no fallback and no
    // clear sent for a breakpoint that was never set.
    comms->Fail("SetRemoteBreakpoint");
    comms->unmapped.emplace_back(0x2000, 0x2004);
    comms->ClearCalls();
    {
        CBreakpointGdbServer breakpoint(thread, CodeRequest(0x2000));
        EXPECT_FALSE(breakpoint.IsActive());
    }
    EXPECT_EQ(comms->CountOf("ClearRemoteBreakpoint"), 0);
    EXPECT_EQ(comms->GetBytes(0x2000, 4), std::vector<std::uint8_t>(4, 0));
}

} // namespace
