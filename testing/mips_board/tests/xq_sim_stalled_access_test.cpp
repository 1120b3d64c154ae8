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
#include <tuple>

namespace {

using namespace xq_sim_board;

// The time-out error of both EJTAG engines, as the host receives it.
const char* const pracc_timeout_text = "Timeout waiting for PrACC";
// Far more than the engines' bound (the default processor-access time-out of half a second, a
// few times over); the test asserts the error, not how quickly it came.
constexpr auto patience = std::chrono::seconds(60);

struct stalled_case {
    const char* name;
    // The board's --tap description; empty when the case cannot run here.
    std::function<std::string()> tap;
    TargetAddress scratch;
};

std::string tap32() {
    return "mips32,endian=little";
}

std::string tap64_counter() {
    if (!available64()) {
        return std::string();
    }
    return tap64(attachment64::ejtag, false, program64("dbu_counter", false), 1);
}

const stalled_case cases[] = {
    {"mips32", tap32, TargetAddress(scratch_area, 0)},
    {"mips64", tap64_counter, TargetAddress(0xFFFFFFFFA0400000ull, TargetAddress::kind_64)},
};

// The board's line that starts the fault, and XQ-sim's settings for it. A core that keeps an
// answered access pending is met one access per wait: queued scans would take its access, shown
// again, for one that the clear completed unseen, and fail on that first.
struct fault_case {
    const char* line;
    const char* settings;
};
const fault_case faults[] = {
    {"stall", ""},
    {"repeat", "ejtag-queued-scans=false\n"},
};

class XqSimStalledAccessTest
    : public ::testing::TestWithParam<std::tuple<stalled_case, fault_case>> {};

// Reads two words at the case's scratch address; throws what XQ-sim answers.
std::uint32_t read_two(session& s, const TargetAddress& at, std::uint32_t* words) {
    std::uint32_t done = 0;
    s.device().ReadMemory(s.core, 0, at, 4, 2, words, done, host_order, nullptr, std::nullopt);
    return done;
}

TEST_P(XqSimStalledAccessTest, RequestsFailWithTheTimeOutAndServingGoesOn) {
    const stalled_case& c = std::get<0>(GetParam());
    const std::string fault = std::get<1>(GetParam()).line;
    if (!available() || c.tap().empty()) {
        GTEST_SKIP() << "XQ-sim, the board or its programs are not built here";
    }
    session s({"--tap", c.tap()}, std::string("stalled ") + c.name + " " + fault,
              std::get<1>(GetParam()).settings);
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
            EXPECT_NE(std::string(e.what()).find(pracc_timeout_text), std::string::npos)
                << e.what();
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

INSTANTIATE_TEST_SUITE_P(
    Engines, XqSimStalledAccessTest,
    ::testing::Combine(::testing::ValuesIn(cases), ::testing::ValuesIn(faults)),
    [](const ::testing::TestParamInfo<std::tuple<stalled_case, fault_case>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).line;
    });

} // namespace
