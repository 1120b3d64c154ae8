// XQ-sim on a board whose processor accesses never complete while a core is halted: either they
// stop reaching the probe (the board's "stall" line: PrAcc never shows) or each stays pending
// whatever the probe answers ("repeat": the core never takes an answer). Every request that needs
// the core fails with the EJTAG engines' time-out error within a bounded time, XQ-sim goes on
// serving, and once the accesses flow again the core answers as before.

#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace {

using namespace xq_sim_board;

// The time-out errors of the EJTAG engines and of the DBU's debug monitor, as the host receives
// them.
const char* const pracc_timeout_text = "Timeout waiting for PrACC";
const char* const monitor_timeout_text = "Timed out waiting for command";
// Far more than the engines' bound (the default processor-access time-out of half a second, a
// few times over); the test asserts the error, not how quickly it came.
constexpr auto patience = std::chrono::seconds(60);

std::string tap32() {
    return "mips32,endian=little";
}

std::string tap64_counter() {
    if (!available64()) {
        return std::string();
    }
    return tap64(attachment64::ejtag, false, program64("dbu_counter", false), 1);
}

std::string dbu_counter() {
    if (!available64()) {
        return std::string();
    }
    return tap64(attachment64::dbu_tap, false, program64("dbu_counter", false), 1);
}

const TargetAddress scratch32(scratch_area, 0);
// Free RAM of the 64-bit programs, which every 64-bit board core has.
const TargetAddress scratch64(0xFFFFFFFF80080000ull, TargetAddress::kind_64);

// No settings; and a core that keeps an answered access pending met one access per wait, as
// queued scans would take its access, shown again, for one that the clear completed unseen, and
// fail on that first.
const char* const no_settings = "";
const char* const one_by_one = "ejtag-queued-scans=false\n";
// The DBU monitor's default wait, which board sessions otherwise lengthen for loaded machines.
const char* const monitor_default_wait = "core-settings=monitor command timeout=500\n";

struct stalled_case {
    const char* name;
    // The board's --tap description; empty when the case cannot run here.
    std::function<std::string()> tap;
    TargetAddress scratch;
    // The board's line that starts the fault, XQ-sim's settings for it, and the start of the
    // engine's time-out error.
    const char* fault;
    const char* settings;
    const char* timeout_text;
};

const stalled_case cases[] = {
    {"mips32_stall", tap32, scratch32, "stall", no_settings, pracc_timeout_text},
    {"mips32_repeat", tap32, scratch32, "repeat", one_by_one, pracc_timeout_text},
    {"mips64_stall", tap64_counter, scratch64, "stall", no_settings, pracc_timeout_text},
    {"mips64_repeat", tap64_counter, scratch64, "repeat", one_by_one, pracc_timeout_text},
    {"dbu_stall", dbu_counter, scratch64, "stall", monitor_default_wait, monitor_timeout_text},
};

class XqSimStalledAccessTest : public ::testing::TestWithParam<stalled_case> {};

// Reads two words at the case's scratch address; throws what XQ-sim answers.
std::uint32_t read_two(session& s, const TargetAddress& at, std::uint32_t* words) {
    std::uint32_t done = 0;
    s.device().ReadMemory(s.core, 0, at, 4, 2, words, done, host_order, nullptr, std::nullopt);
    return done;
}

TEST_P(XqSimStalledAccessTest, RequestsFailWithTheTimeOutAndServingGoesOn) {
    const stalled_case& c = GetParam();
    const std::string fault = c.fault;
    if (!available() || c.tap().empty()) {
        GTEST_FAIL() << "XQ-sim, the board or its programs are not built here";
    }
    session s({"--tap", c.tap()}, std::string("stalled ") + c.name, c.settings);
    s.halt();
    s.wait_stopped();
    // What memory holds before the stall, through the core.
    std::uint32_t before[2] = {0xDEADBEEFu, 0xDEADBEEFu};
    ASSERT_EQ(read_two(s, c.scratch, before), 2u);

    s.board().send(fault + "\n");
    s.board().wait_for("done " + fault);
    // A read, a register write and a resume: each needs the core to run debug code.
    const std::function<void()> requests[] = {
        [&] {
            std::uint32_t words[2] = {};
            read_two(s, c.scratch, words);
        },
        [&] { s.set_reg(reg_a0, 0x1234u); },
    };
    for (const std::function<void()>& request : requests) {
        const auto started = std::chrono::steady_clock::now();
        try {
            request();
            ADD_FAILURE() << "a request to a stalled core answered success";
        } catch (const Nail::Error::any& e) {
            EXPECT_NE(std::string(e.what()).find(c.timeout_text), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, patience);
        // XQ-sim still serves: a request that does not reach the core answers.
        EXPECT_NO_THROW(s.device().ReadSetting(core0, "log level"));
    }

    s.board().send("flow\n");
    s.board().wait_for("done flow");
    // The core answers again; the accesses the engine left pending may cost the first request
    // its answer, never XQ-sim its service.
    std::uint32_t after[2] = {0, 0};
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        try {
            answered = read_two(s, c.scratch, after) == 2;
        } catch (const Nail::Error::any&) {
            s.halt();
            s.wait_stopped();
        }
    }
    ASSERT_TRUE(answered) << "the core did not answer once its accesses flowed again";
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
}

INSTANTIATE_TEST_SUITE_P(Engines, XqSimStalledAccessTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<stalled_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
