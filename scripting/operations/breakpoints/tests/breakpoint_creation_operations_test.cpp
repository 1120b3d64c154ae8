// Breakpoints made and changed through the handler on the real XQ-sim serving the simulated MIPS
// board: a recreation the board cannot satisfy leaves the old breakpoint as it was, under its
// number, and a refused hardware breakpoint leaves nothing behind.

#include "scripting/operations/run_control/tests/board_handler.h"

#include "debug/breakpoints/breakpoint_request.h"

namespace {

using Scripting::Any;

class BreakpointCreationTest : public run_control_test::BoardHandlerTest {
protected:
    CBreakpointRequest Details(const std::string& name) {
        CBreakpointRequest request;
        EXPECT_TRUE(facade.threadView.GetBreakpointDetails(thread, name, request)) << name;
        return request;
    }
    std::size_t BreakpointCount() {
        return facade.threadView.GetBreakpointsRaw(thread, 0, 0, 0).size();
    }

    // The board's thread has 64-bit addresses: the message prints the number given in 16 digits.
    static std::string NoHardwareAt(std::uint32_t address) {
        return "BreakpointError: Unable to create breakpoint at " +
               facade_board::address_text(address) +
               " : Breakpoint error:\nProcessor does not support hardware implemented breakpoint";
    }
};

TEST_P(BreakpointCreationTest, AFailedRecreationPutsTheOldBreakpointBack) {
    ASSERT_TRUE(handler.Stop());
    const std::uint32_t tick = symbols.at("facade_tick");
    const std::uint32_t main = symbols.at("main");
    const std::string made = handler.CreateBreakpoint(0, Any(tick));
    EXPECT_EQ(made, thread.ToString() + "b1");
    handler.SetBreakpointCondition(made, "facade_counter > 2", 0, 3, true, 0);
    const CBreakpointRequest before = Details(made);
    EXPECT_EQ(before.location_expression, facade_board::address_text(tick, true));

    // With the core's four instruction comparators taken, a hardware breakpoint cannot be made:
    // the old one is there again under its number, with its own location and settings.
    std::vector<std::string> hardware;
    for (std::uint32_t n = 0; n < 4; ++n) {
        hardware.push_back(handler.CreateBreakpoint(6, Any(main + 8 + 4 * n)));
    }
    EXPECT_NE(Raised([&] { handler.RecreateBreakpoint(made, Any(main), 2); })
                  .find("Insufficient hardware break resources available to create this "
                        "breakpoint"),
              std::string::npos);
    for (const std::string& each : hardware) {
        handler.ClearBreakpoint(each);
    }
    EXPECT_EQ(BreakpointCount(), 1u);
    const CBreakpointRequest after = Details(made);
    EXPECT_EQ(after.address.value, tick);
    EXPECT_EQ(after.location_expression, before.location_expression);
    EXPECT_EQ(after.mechanism, before.mechanism);
    EXPECT_EQ(after.condition_expression, "facade_counter > 2");
    EXPECT_EQ(after.breakpoint_condition, 1);
    EXPECT_EQ(after.trigger, 3);
    bool active = false;
    ASSERT_TRUE(facade.threadView.IsBreakpointActive(thread, made, active));
    EXPECT_TRUE(active);

    // A recreation the board can make keeps the number and moves the breakpoint.
    EXPECT_EQ(handler.RecreateBreakpoint(made, Any(main), 1), made);
    EXPECT_EQ(Details(made).address.value, main);
    EXPECT_EQ(Details(made).mechanism, 1);
    handler.ClearBreakpoint(made);
    EXPECT_EQ(BreakpointCount(), 0u);
}

TEST_P(BreakpointCreationTest, RefusedBreakpointsLeaveNothingBehind) {
    ASSERT_TRUE(handler.Stop());
    const std::uint32_t main = symbols.at("main");
    // The core's four instruction comparators carry four hardware breakpoints; a fifth is
    // refused and leaves nothing behind.
    std::vector<std::string> hardware;
    for (std::uint32_t n = 0; n < 4; ++n) {
        hardware.push_back(handler.CreateBreakpoint(6, Any(main + 4 * n)));
    }
    EXPECT_NE(Raised([&] { handler.CreateBreakpoint(6, Any(main + 16)); })
                  .find("Insufficient hardware break resources available to create this "
                        "breakpoint"),
              std::string::npos);
    EXPECT_EQ(BreakpointCount(), 4u);
    for (const std::string& each : hardware) {
        handler.ClearBreakpoint(each);
    }
    EXPECT_EQ(BreakpointCount(), 0u);
    const std::string made = handler.CreateBreakpoint(5, Any(main));
    EXPECT_EQ(
        Raised([&] { handler.CreateBreakpoint(0, Any(main)); }),
        NoHardwareAt(main).substr(0, 0) +
            "BreakpointError: A code breakpoint already exists at 0x" + [&] {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%08x", main);
                return std::string(digits);
            }());
    EXPECT_EQ(BreakpointCount(), 1u);
    handler.ClearBreakpoint(made);
    EXPECT_EQ(Raised([&] { handler.ClearBreakpoint(made); }),
              "BreakpointError: Failed to clear breakpoint");
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, BreakpointCreationTest, ::testing::Values(true, false),
                         run_control_test::ByteOrderName);

} // namespace
