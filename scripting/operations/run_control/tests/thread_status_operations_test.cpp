// The thread status record through the handler on the real XQ-sim serving the simulated MIPS
// board: its values for a halted and for a running core, the address against the PC register,
// and the records of child threads.

#include "scripting/operations/run_control/tests/board_handler.h"

#include <cstdio>

namespace {

using Scripting::Any;

class ThreadStatusTest : public run_control_test::BoardHandlerTest {
protected:
    static bool StartsWith(const std::string& text, const std::string& start) {
        return text.compare(0, start.size(), start) == 0;
    }
    // The PC register, as the board's 32-bit core holds it: a 32-bit address.
    std::uint32_t PcRegister() {
        integer_variant value;
        EXPECT_TRUE(facade.threadView.ReadRegister(thread, "pc", value, false));
        EXPECT_EQ(value.to_uint64() >> 32, 0u) << std::hex << value.to_uint64();
        return value.to_uint32();
    }
    // The record's address of a place in the program: the thread reports 64-bit addresses, a
    // 32-bit one sign-extended.
    static Any AddressOf(std::uint32_t address) {
        return Any::FromUInt64(facade_board::core_address(address));
    }

    // What every record of the board's thread holds, running or not: the types of the values;
    // the frame values of the thread's call stack, read only when there is an address: frame 0,
    // whose value is the address, and the step-out flag, true while the stack has no innermost
    // frame without unwinding; no source context; the events queued for the thread since it was
    // last asked, each as its kind, value and text.
    static void ExpectCommonValues(const Any& record) {
        ASSERT_EQ(record.size(), 13u);
        EXPECT_EQ(record.get_element(0).which(), Scripting::any_int32);
        EXPECT_EQ(record.get_element(1).which(), Scripting::any_int32);
        EXPECT_EQ(record.get_element(2).which(), Scripting::any_int32);
        EXPECT_EQ(record.get_element(3).which(), Scripting::any_uint32);
        EXPECT_EQ(record.get_element(4).which(), Scripting::any_string);
        EXPECT_EQ(record.get_element(5).which(), Scripting::any_list_string);
        EXPECT_EQ(record.get_element(7), Any::FromInt32(0));
        EXPECT_EQ(record.get_element(8), record.get_element(6));
        EXPECT_EQ(record.get_element(9), Any(!record.get_element(6).empty()));
        EXPECT_EQ(record.get_element(10).which(), Scripting::any_list_any);
        const Any events = record.get_element(10);
        for (std::size_t i = 0; i < events.size(); ++i) {
            ASSERT_EQ(events.get_element(i).size(), 3u);
            // The event kind is an unsigned number, as every kind word of the record but the
            // states.
            EXPECT_EQ(events.get_element(i).get_element(0).which(), Scripting::any_uint32);
            EXPECT_EQ(events.get_element(i).get_element(2).which(), Scripting::any_string);
        }
        EXPECT_EQ(record.get_element(11).which(), Scripting::any_list_any);
        EXPECT_EQ(record.get_element(12), Any::FromUInt32(0));
    }
};

TEST_P(ThreadStatusTest, AHaltedThreadGivesItsAddressAndItsStopState) {
    ASSERT_TRUE(handler.Stop());
    const Any record = handler.GetThreadStatus();
    ExpectCommonValues(record);
    EXPECT_NE(record.get_element(0), Any::FromInt32(9));
    EXPECT_EQ(record.get_element(6), AddressOf(PcRegister()));
    const std::string text = Any::ToString(record.get_element(4));
    EXPECT_TRUE(StartsWith(text, "STOP-COMPLETED [")) << text;
    EXPECT_EQ(text.back(), ']') << text;
    EXPECT_EQ(record.get_element(5).size(), 0u);
    EXPECT_EQ(record.get_element(11).size(), 0u);

    // After a run to an address the record names the request and where it ended.
    const std::uint32_t tick = symbols.at("facade_tick");
    ASSERT_NO_FATAL_FAILURE(Halt());
    handler.RunToAddress(Any(tick));
    ASSERT_TRUE(Halts());
    const Any there = handler.GetThreadStatus();
    ExpectCommonValues(there);
    EXPECT_EQ(there.get_element(6), AddressOf(tick));
    const std::string request = "RUN to " + facade_board::address_text(tick) + "-COMPLETED [";
    EXPECT_TRUE(StartsWith(Any::ToString(there.get_element(4)), request))
        << Any::ToString(there.get_element(4));
    // Asked again, the record is the same but for the events, which were taken the first time.
    const Any again = handler.GetThreadStatus();
    ExpectCommonValues(again);
    EXPECT_EQ(again.get_element(10).size(), 0u);
    for (std::size_t i = 0; i < 13; ++i) {
        if (i != 10) {
            EXPECT_EQ(again.get_element(i), there.get_element(i)) << "value " << i;
        }
    }
}

TEST_P(ThreadStatusTest, ARunningThreadGivesNoAddress) {
    ASSERT_TRUE(handler.IsRunning());
    const Any record = handler.GetThreadStatus();
    ExpectCommonValues(record);
    const std::int32_t status = static_cast<std::int32_t>(record.get_element(0).ToInteger());
    const std::int32_t event = static_cast<std::int32_t>(record.get_element(1).ToInteger());
    EXPECT_TRUE(status == 9 || (event >= 11 && event <= 13)) << status << " " << event;
    EXPECT_TRUE(record.get_element(6).empty());
    // Reading the status leaves the core running.
    EXPECT_TRUE(handler.IsRunning());
    EXPECT_TRUE(CounterMovesOn(Counter()));
}

TEST_P(ThreadStatusTest, AThreadStoppedAtABreakpointIsHaltedThere) {
    ASSERT_TRUE(handler.Stop());
    const std::uint32_t tick = symbols.at("facade_tick");
    const std::string made = handler.CreateBreakpoint(0, Any(tick));
    for (int hit = 0; hit < 2; ++hit) {
        SCOPED_TRACE(hit);
        ASSERT_TRUE(handler.Run());
        ASSERT_TRUE(Halts());
        const Any record = handler.GetThreadStatus();
        ExpectCommonValues(record);
        EXPECT_EQ(record.get_element(6), AddressOf(tick));
        const std::string text = Any::ToString(record.get_element(4));
        EXPECT_TRUE(StartsWith(text, "RUN-INTERRUPTED [")) << text;
    }
    handler.ClearBreakpoint(made);
    const std::uint32_t stoppedAt = Counter();
    ASSERT_TRUE(handler.Run());
    EXPECT_TRUE(handler.IsRunning());
    EXPECT_TRUE(CounterMovesOn(stoppedAt));
}

TEST_P(ThreadStatusTest, ChildThreadsGetRecordsOfTheirOwn) {
    STPID child = thread;
    child.softwareThread = 1;
    facade.targetView.AddChildThread(thread, child, 0, 0, "child", log);
    const std::vector<STPID> children = facade.threadView.GetChildThreadIds(thread);
    if (children.empty()) {
        GTEST_FAIL() << "the board's thread lists no child threads";
    }
    ASSERT_TRUE(handler.Stop());
    const Any record = handler.GetThreadStatus();
    ExpectCommonValues(record);
    const std::vector<std::string> texts = record.get_element(5).ToStringVector();
    ASSERT_EQ(texts.size(), children.size());
    EXPECT_EQ(texts.front(), children.front().ToString());
    const Any childRecords = record.get_element(11);
    ASSERT_EQ(childRecords.size(), children.size());
    EXPECT_GE(childRecords.get_element(0).size(), 13u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ThreadStatusTest, ::testing::Values(true, false),
                         run_control_test::ByteOrderName);

} // namespace
