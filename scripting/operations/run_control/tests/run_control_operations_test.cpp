// Run, stop and step requests through the handler, on the real XQ-sim serving the simulated
// MIPS board: the board's counter shows whether the core ran, the thread status record's
// address shows where it stopped, and qemu-user's single-step trace of the same code is the
// oracle for a run of steps.

#include "scripting/operations/run_control/tests/board_handler.h"
#ifdef XQ_QEMU_MIPS
#include "testing/sim_mips_view/program_oracles.h"
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

namespace {

using run_control_test::BoardHandlerTest;
using Scripting::Any;

using Place = std::pair<std::string, std::uint32_t>;

// Where a PC of the board's thread lies: a 32-bit address sign-extended, its place in the program.
Place place_of(const std::map<std::string, std::uint32_t>& symbols, std::uint64_t pc) {
    const auto address = static_cast<std::uint32_t>(pc);
    EXPECT_EQ(pc, facade_board::core_address(address));
    return facade_board::place_of(symbols, address);
}

TEST_P(BoardHandlerTest, StopRunAndStopAgainWithTheCounterGrownInBetween) {
    EXPECT_TRUE(handler.IsRunning());
    EXPECT_TRUE(handler.Stop());
    EXPECT_FALSE(handler.IsRunning());
    EXPECT_FALSE(handler.IsTargetRunning(thread.ToString()));
    const std::uint32_t stopped = Counter();
    EXPECT_EQ(Counter(), stopped);
    // Halted already: nothing to do, and no error.
    EXPECT_FALSE(handler.Stop());
    EXPECT_FALSE(handler.StopTarget(thread.ToString()));

    EXPECT_TRUE(handler.Run());
    EXPECT_TRUE(handler.IsRunning());
    EXPECT_TRUE(handler.IsTargetRunning(thread.ToString()));
    EXPECT_TRUE(CounterMovesOn(stopped + 1));
    EXPECT_FALSE(handler.Run());
    EXPECT_FALSE(handler.RunTarget(thread.ToString()));

    EXPECT_TRUE(handler.StopTarget(thread.ToString()));
    EXPECT_FALSE(handler.IsRunning());
    const std::uint32_t again = Counter();
    EXPECT_NE(again, stopped);
    EXPECT_EQ(Counter(), again);
    EXPECT_TRUE(handler.RunTarget(thread.ToString()));
    EXPECT_TRUE(handler.IsRunning());
}

TEST_P(BoardHandlerTest, RequestsThatNeedAHaltedThreadRaiseOnARunningOne) {
    ASSERT_TRUE(handler.IsRunning());
    const std::string id = thread.ToString();
    const std::uint32_t tick = symbols.at("facade_tick");
    // The board's thread has 64-bit addresses: messages print the number given in 16 digits.
    const std::string address = facade_board::address_text(tick);
    struct request_case {
        const char* name;
        std::function<void()> call;
        std::string expected;
    };
    const request_case cases[] = {
        {"Step", [&] { handler.Step(); }, "Failed to Step target " + id},
        {"StepInto", [&] { handler.StepInto(); }, "Failed to Step target " + id},
        {"StepOver", [&] { handler.StepOver(); }, "Failed to StepOver target " + id},
        {"StepOutSrc", [&] { handler.StepOutSrc(); }, "Failed to StepOutSrc target " + id},
        {"StepUntil", [&] { handler.StepUntil("facade_hit"); },
         "Failed to StepUntil with condition facade_hit target " + id},
        {"RunToAddress", [&] { handler.RunToAddress(Any(tick)); },
         "Failed to run to address to address " + address + " target " + id},
        {"RunToAddress with a condition", [&] { handler.RunToAddress(Any(tick), "1"); },
         "Failed to run to address to address " + address + " with condition 1 target " + id},
    };
    for (const request_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Raised(c.call),
                  "ExecutionStateError: " + c.expected + " the target is already running");
    }
    // None of them stopped it.
    EXPECT_TRUE(handler.IsRunning());
}

TEST_P(BoardHandlerTest, ListsOfThreadsAreCheckedAndRunAsOneBatch) {
    struct list_case {
        Any value;
        std::string expected;
    };
    const std::string run_text =
        "InvalidArgError: Run expects either no arguments (run current thread) or a list of "
        "threads to run";
    const std::string stop_text =
        "InvalidArgError: Stop expects either no arguments (stop current thread) or a list of "
        "threads to stop";
    for (const Any& wrong : {Any(std::vector<Any>()), Any(thread.ToString()), Any(3)}) {
        EXPECT_EQ(Raised([&] { handler.Run(wrong); }), run_text);
        EXPECT_EQ(Raised([&] { handler.Stop(wrong); }), stop_text);
    }
    EXPECT_EQ(Raised([&] { handler.Stop(Any(std::vector<std::string>{"demo mips s0c7t0"})); }),
              "TargetInvalid: Invalid Target");

    const Any threads(std::vector<std::string>{thread.ToString()});
    EXPECT_TRUE(handler.Stop(threads));
    EXPECT_FALSE(handler.IsRunning());
    const std::uint32_t stopped = Counter();
    EXPECT_TRUE(handler.Run(threads));
    EXPECT_TRUE(CounterMovesOn(stopped));
    // The list forms make their requests without the state check.
    EXPECT_TRUE(handler.Run(threads));
    EXPECT_TRUE(handler.IsRunning());
    // The empty value stands for the current thread.
    EXPECT_TRUE(handler.Stop(Any()));
    EXPECT_FALSE(handler.IsRunning());
    EXPECT_FALSE(handler.Stop(Any()));
}

TEST_P(BoardHandlerTest, ABatchEndsWithItsLastRequestWhenTheLastThreadIsSkipped) {
    // A child thread that is no Linux application thread takes no request of its own.
    STPID child = thread;
    child.softwareThread = 1;
    facade.targetView.AddChildThread(thread, child, 0, 0, "child", log);
    ASSERT_TRUE(facade.IsValidThread(child)) << child.ToString();
    const Any threads(std::vector<std::string>{thread.ToString(), child.ToString()});

    // Were the core's request left waiting for one more of the batch, the core would not stop.
    EXPECT_TRUE(handler.Stop(threads));
    EXPECT_FALSE(handler.IsRunning());
    const std::uint32_t stopped = Counter();
    EXPECT_EQ(Counter(), stopped);
    EXPECT_TRUE(handler.Run(threads));
    EXPECT_TRUE(handler.IsRunning());
    EXPECT_TRUE(CounterMovesOn(stopped));
    // A list of skipped threads alone makes no request at all.
    EXPECT_FALSE(handler.Stop(Any(std::vector<std::string>{child.ToString()})));
    EXPECT_TRUE(handler.IsRunning());
}

TEST_P(BoardHandlerTest, EveryTargetAndEveryThreadRunAndStop) {
    EXPECT_EQ(handler.StopAllTargets(), 1);
    EXPECT_FALSE(handler.IsRunning());
    EXPECT_EQ(handler.StopAllTargets(), 0);
    const std::uint32_t stopped = Counter();
    EXPECT_EQ(handler.RunAllTargets(), 1);
    EXPECT_EQ(handler.RunAllTargets(), 0);
    EXPECT_TRUE(CounterMovesOn(stopped));

    EXPECT_TRUE(handler.StopAllThreads());
    EXPECT_FALSE(handler.IsRunning());
    EXPECT_TRUE(handler.RunAllThreads(false));
    EXPECT_TRUE(handler.IsRunning());
    EXPECT_TRUE(handler.StopAllThreads(false));
    EXPECT_FALSE(handler.IsRunning());
    EXPECT_TRUE(handler.RunAllThreads());
    EXPECT_TRUE(handler.IsRunning());
}

TEST_P(BoardHandlerTest, TheUserSteppingMethodIsSetAndReadBack) {
    const Any methods = handler.GetSteppingMethods();
    ASSERT_EQ(methods.size(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(methods.get_element(static_cast<std::int32_t>(i)).which(), Scripting::any_bool);
    }
    for (bool method : {true, false}) {
        handler.SetUserSteppingMethod(method);
        EXPECT_EQ(handler.GetSteppingMethods().get_element(3), Any(method));
    }
}

TEST_P(BoardHandlerTest, ARunToAnAddressStopsThere) {
    const std::uint32_t tick = symbols.at("facade_tick");
    ASSERT_NO_FATAL_FAILURE(Halt());
    handler.RunToAddress(Any(tick));
    ASSERT_TRUE(Halts());
    EXPECT_EQ(StatusPc(), facade_board::core_address(tick));
    const std::uint32_t stopped = Counter();
    EXPECT_EQ(Counter(), stopped);
    // A run to the address the core stands on goes once round the loop, which counts one
    // pass, and halts there again.
    handler.RunToAddress(Any(tick));
    ASSERT_TRUE(Halts());
    EXPECT_EQ(StatusPc(), facade_board::core_address(tick));
    EXPECT_EQ(Counter(), stopped + 1);
    // From there on the core runs past the address.
    EXPECT_TRUE(handler.Run());
    EXPECT_TRUE(CounterMovesOn(stopped));
    // Another address, and a condition that holds.
    ASSERT_NO_FATAL_FAILURE(Halt());
    handler.RunToAddress(Any(symbols.at("facade_hit")), "1");
    ASSERT_TRUE(Halts());
    EXPECT_EQ(StatusPc(), facade_board::core_address(symbols.at("facade_hit")));
}

TEST_P(BoardHandlerTest, StepsFollowTheTraceOfQemu) {
#ifndef XQ_QEMU_MIPS
    GTEST_FAIL() << "qemu-user is not found here";
#else
    // Both programs hold the same two functions, at other addresses: PCs are compared as the
    // function and the offset into it, outside the two they are left out.
    const std::string linux_program = facade_board::linux_program(elf);
    const std::map<std::string, std::uint32_t> linux_symbols = facade_board::symbols(linux_program);
    std::vector<Place> expected = facade_board::places_in(
        linux_symbols,
        xq_testing::qemu_step_pcs(BigEndian() ? XQ_QEMU_MIPS : XQ_QEMU_MIPSEL, linux_program,
                                  linux_symbols.at("facade_tick"), 200));

    ASSERT_NO_FATAL_FAILURE(Halt());
    handler.RunToAddress(Any(symbols.at("facade_tick")));
    ASSERT_TRUE(Halts());
    std::vector<Place> stepped{place_of(symbols, StatusPc())};
    constexpr int kSteps = 30;
    for (int n = 0; n < kSteps; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(handler.Step());
        ASSERT_TRUE(Halts());
        const Place place = place_of(symbols, StatusPc());
        if (!place.first.empty()) {
            stepped.push_back(place);
        }
    }
    ASSERT_EQ(stepped.front(), Place("facade_tick", 0));
    ASSERT_GE(expected.size(), stepped.size());
    expected.resize(stepped.size());
    EXPECT_EQ(stepped, expected);
    // The loop came round to the start again.
    EXPECT_GE(std::count(stepped.begin(), stepped.end(), stepped.front()), 2);
#endif
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, BoardHandlerTest, ::testing::Values(true, false),
                         run_control_test::ByteOrderName);

} // namespace
