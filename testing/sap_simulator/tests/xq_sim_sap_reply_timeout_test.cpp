// XQ-sim on a SAP simulator that stops answering (the stand-in's --hang-when file appears), over
// both links: the request waiting for the reply fails once ZEL_SAP_TIMEOUT has passed, with the
// transport's communications error, and XQ-sim goes on answering the host.

#include "foundation/tests/support/scratch_directory.h"
#include "testing/sap_simulator/tests/sap_session_link.h"
#include "testing/sim_mips_target/tests/sim_mips_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

using namespace sim_mips_session;

using sap_session_link::simulator;
using sap_session_link::xq_sim;

// The time-out XQ-sim is given, and how long the test waits at most for the failure (far more:
// the test asserts the error, not how quickly it came).
const char* const reply_timeout = "ZEL_SAP_TIMEOUT=2";
constexpr auto patience = std::chrono::seconds(60);
const char* const no_reply_text = "Simulator did not reply after";

class XqSimSapReplyTimeoutTest : public ::testing::TestWithParam<sap_session_link::link_case> {};

INSTANTIATE_TEST_SUITE_P(Links, XqSimSapReplyTimeoutTest,
                         ::testing::ValuesIn(sap_session_link::link_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(XqSimSapReplyTimeoutTest, ARequestToAHungSimulatorFailsAndServingGoesOn) {
    if (xq_sim() == nullptr) {
        GTEST_FAIL() << "XQ-sim is not built here";
    }
    session::set_program(xq_sim());
    test_support::scratch_directory scratch;
    const std::string hang_file = scratch.path() + "hang";
    std::unique_ptr<test_support::peer_program> running;
    const std::string sim = sap_session_link::sim_setting(
        GetParam(), simulator(), {"--targets=korva", "--hang-when=" + hang_file}, running);
    ASSERT_FALSE(sim.empty());
    session s(sim, "", false, {reply_timeout});
    s.state();
    // The simulator answers before it hangs.
    EXPECT_NO_THROW(s.resume());

    std::ofstream(hang_file) << "hang\n";
    const auto started = std::chrono::steady_clock::now();
    try {
        s.halt();
        ADD_FAILURE() << "a hung simulator's halt answered success";
    } catch (const Nail::Error::any& e) {
        EXPECT_NE(std::string(e.what()).find(no_reply_text), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, patience);

    // XQ-sim still answers: a second request to the simulator fails too (it stays hung), in
    // bounded time, and XQ-sim's own error log, read through it, holds the failure.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_THROW(s.halt(), Nail::Error::any);
    EXPECT_LT(std::chrono::steady_clock::now() - again, patience);
    std::string errors;
    EXPECT_NO_THROW(errors = s.device().ReadDiagnosticFile(core0, "XQ Errors Log"));
    EXPECT_NE(errors.find(no_reply_text), std::string::npos) << errors;
}

} // namespace
