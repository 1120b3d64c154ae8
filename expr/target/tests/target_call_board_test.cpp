// Target function calls on the served board: XQ-sim serves the simulated board running the
// facade tests' board program, halted through the facade. The product's MIPS thread builds no
// call frame; the test thread class with the o32 call hook runs facade_add(2, 3) on the core and
// reads its result (returning to the start-up code's final loop), and a call of main, which
// never returns, times out. In every case the board's registers, read back through the facade,
// are those from before the call.

#include "expr/target/target_access.h"
#include "testing/facade_peer/facade_board_runs.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/mips_call_hook/o32_call_thread.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct call_board_case {
    bool bigEndian;
    bool hooked;
    const char* function;
    std::uint32_t timeout;
    bool read;
    const char* message;
    std::int64_t result;
};

class TargetCallBoardTest : public facade_board::served_board_runs,
                            public ::testing::TestWithParam<call_board_case> {
protected:
    void SetUp() override {
        if (!facade_board::programs_available() || !xq_sim_probe::available()) {
            GTEST_SKIP() << "XQ-sim, the board or its program is not built here";
        }
        if (GetParam().hooked) {
            hook = std::make_unique<thread_factory::ScopedModel>(
                thread_factory::ThreadModel::mips64, mips_call_hook::HookedMaker<CThreadMIPS64>());
        }
        start(GetParam().bigEndian, "expr_target_call_board");
    }
    void TearDown() override {
        if (server) {
            finish(HasFailure());
        }
    }

    std::unique_ptr<thread_factory::ScopedModel> hook;
};

TEST_P(TargetCallBoardTest, CallsLeaveTheRegistersAsBefore) {
    const call_board_case& c = GetParam();
    const std::vector<STPIDCore> targets = facade_board::connect_probe(
        facade, xq_sim_probe::served_probe::identifier(), server->options(), log);
    ASSERT_EQ(targets.size(), 1u) << log.text();
    const STPID id = facade_board::first_thread(targets.at(0));
    ASSERT_TRUE(ConnectThread(id));
    EXPECT_TRUE(Request(id, run_requests::kStop));
    facade.threadView.DisconnectThread(id);

    std::vector<std::string> names = {"pc", "r2", "r4", "r5", "r29", "r31"};
    ASSERT_TRUE(ConnectThread(id));
    const std::vector<integer_variant> before = facade.threadView.ReadRegisters(id, names);
    facade.threadView.DisconnectThread(id);
    ASSERT_EQ(before.size(), names.size());

    variant result;
    std::string message;
    bool read = false;
    {
        const auto held = facade.LockRegistry();
        CGenericThread* thread = facade.FindThread(id);
        ASSERT_NE(thread, nullptr);
        thread->SetExpressionFunctionCallTimeout(c.timeout);
        // The call returns to where the start-up code loops once main has returned: a place
        // neither function passes.
        if (auto* hooked = dynamic_cast<mips_call_hook::o32_call_thread<CThreadMIPS64>*>(thread))
            hooked->stopAddress = facade_board::core_address(symbols.at("_done"));
        const TargetAddress function(facade_board::core_address(symbols.at(c.function)),
                                     TargetAddress::kind_64);
        read = ExecuteFunctionCall(*thread, function, CGenericTypeHandle(),
                                   {variant(2), variant(3)}, result, message);
    }
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(message, c.message) << log.text();
    if (c.read) {
        EXPECT_EQ(result.to_int64(), c.result);
    }

    ASSERT_TRUE(ConnectThread(id));
    const std::vector<integer_variant> after = facade.threadView.ReadRegisters(id, names);
    facade.threadView.DisconnectThread(id);
    ASSERT_EQ(after.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(after[i].to_uint64(), before[i].to_uint64()) << names[i];
    }
}

const call_board_case kCallBoardCases[] = {
    {false, false, "facade_add", 5, false, "Failed to construct function call on user stack", 0},
    {false, true, "facade_add", 5, true, "", 5},
    {true, true, "facade_add", 5, true, "", 5},
    {false, true, "main", 1, false, "Time-out : Function call did not halt", 0},
};

INSTANTIATE_TEST_SUITE_P(Board, TargetCallBoardTest, ::testing::ValuesIn(kCallBoardCases));

} // namespace
