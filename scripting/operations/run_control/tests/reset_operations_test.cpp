// Soft and hard resets through the handler on the real XQ-sim serving the simulated MIPS
// board: the board's start-up code clears the counter, so a counter written high before the
// reset shows that the program started again; the probe's halt-after-reset setting.

#include "scripting/operations/run_control/tests/board_handler.h"

namespace {

using Scripting::Any;

class ResetTest : public run_control_test::BoardHandlerTest {
protected:
    static constexpr std::uint32_t kHigh = 0xF0000000u;
    static constexpr std::uint32_t kResetVector = 0xBFC00000u;

    void SetUp() override {
        BoardHandlerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The board's core takes its reset line at once: a pulse of the default 500 ms would
        // only make every hard reset of a case wait twice that long.
        facade.LockProbe(Probe()).Acquire()->SetConfigItem("reset duration",
                                                           integer_variant(std::uint32_t{0}));
        ASSERT_EQ(facade.LockProbe(Probe()).Acquire()->GetConfigItem("reset duration").to_uint64(),
                  0u);
    }

    // Halts the core and writes the counter high, for the next reset to clear.
    void MarkCounter() {
        ASSERT_TRUE(handler.Stop());
        WriteWord(symbols.at("facade_counter"), kHigh);
        ASSERT_EQ(Counter(), kHigh);
    }
};

TEST_P(ResetTest, ASoftResetStartsTheProgramAgain) {
    MarkCounter();
    handler.SoftReset();
    // The core runs from its reset vector again.
    EXPECT_TRUE(handler.IsRunning());
    EXPECT_TRUE(handler.Stop());
    EXPECT_LT(Counter(), kHigh);
    // And works as before.
    const std::uint32_t stopped = Counter();
    EXPECT_TRUE(handler.Run());
    EXPECT_TRUE(CounterMovesOn(stopped));
}

TEST_P(ResetTest, AHardResetStartsTheProgramAgainAndSelectsTheCore) {
    MarkCounter();
    handler.HardReset();
    EXPECT_EQ(handler.GetCurrentTarget(), thread.CoreId().ToString());
    EXPECT_TRUE(handler.IsRunning());
    EXPECT_TRUE(handler.Stop());
    EXPECT_LT(Counter(), kHigh);
    // A reset of a running core.
    EXPECT_TRUE(handler.Run());
    WriteWord(symbols.at("facade_counter"), kHigh);
    handler.HardReset();
    EXPECT_TRUE(handler.Stop());
    EXPECT_LT(Counter(), kHigh);
}

TEST_P(ResetTest, AHardResetOfAChildThreadSelectsItsCore) {
    STPID child = thread;
    child.softwareThread = 1;
    facade.targetView.AddChildThread(thread, child, 0, 0, "child", log);
    MarkCounter();
    handler.SelectTarget(child.ToString());
    ASSERT_EQ(handler.GetCurrentTarget(), child.ToString());
    handler.HardReset();
    EXPECT_EQ(handler.GetCurrentTarget(), thread.ToString());
    EXPECT_TRUE(handler.Stop());
    EXPECT_LT(Counter(), kHigh);
}

TEST_P(ResetTest, WithHaltAfterResetSetBothResetsHaltAtTheResetVector) {
    // XQ-sim has the item, off until it is set.
    ASSERT_TRUE(handler.CanSetHaltAfterReset());
    EXPECT_FALSE(handler.GetHaltAfterReset());
    handler.SetHaltAfterReset(true);
    EXPECT_TRUE(handler.GetHaltAfterReset());
    for (bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "hard" : "soft");
        hard ? handler.HardReset() : handler.SoftReset();
        // Halted at the reset vector.
        EXPECT_FALSE(handler.IsRunning());
        EXPECT_EQ(StatusPc(), facade_board::core_address(kResetVector));
    }
    handler.SetHaltAfterReset(false);
    EXPECT_FALSE(handler.GetHaltAfterReset());
}

TEST_P(ResetTest, AcknowledgingAResetTakesAProbeOrSwitchesTheCheck) {
    handler.AcknowledgeReset("");
    handler.AcknowledgeReset("", false);
    handler.AcknowledgeReset(Probe().ToString());
    handler.AcknowledgeReset(Probe().ToString(), false);
    EXPECT_EQ(Raised([&] { handler.AcknowledgeReset("Invalid"); }),
              "InvalidArgError: Invalid target identifier 'Invalid'");
    // Nothing of it stopped the core or stands in the way of the next call.
    EXPECT_TRUE(handler.IsRunning());
    handler.SoftReset();
    EXPECT_TRUE(handler.Stop());
}

// A demonstration probe keeps no settings at all.
class DemoProbeResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        facade.registry().SetLockDirectory(scratch.path());
        const std::vector<STPID> found = handler.environment().AddTarget(
            VrellSerialNum(VrellSerialNum::Demo, "mips"), Nail::OptionMap(), log);
        ASSERT_FALSE(found.empty()) << log.text();
    }

    test_support::scratch_directory scratch;
    facade_board::mips_models models;
    CVORN facade;
    facade_board::scan_answers log;
    Scripting::Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
};

TEST_F(DemoProbeResetTest, AProbeWithoutTheHaltAfterResetItemAnswersFalseAndIgnoresWrites) {
    EXPECT_FALSE(handler.CanSetHaltAfterReset());
    EXPECT_FALSE(handler.GetHaltAfterReset());
    handler.SetHaltAfterReset(true);
    EXPECT_FALSE(handler.GetHaltAfterReset());
    EXPECT_FALSE(handler.CanSetHaltAfterReset());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ResetTest, ::testing::Values(true, false),
                         run_control_test::ByteOrderName);

} // namespace
