// The MIPS32 core model against the simulated board core through the real EJTAG transport:
// connecting reads the core's identity, the host's halt shows the program counter, registers
// and memory move through the model, and the core runs again.

#include "testing/mips_board/tests/board_chain.h"
#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include "cores/mips/model/mips32_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace ejtag_comms_scenario;

class core_board : public ::testing::TestWithParam<xq_testing::cpu_byte_order> {
protected:
    void SetUp() override {
        if (ejtag_board::programs_dir().empty()) {
            GTEST_SKIP() << "the board programs were not built";
        }
        bench = std::make_unique<board_chain>(GetParam());
        comms = make_ejtag_transport(bench->request());
        ASSERT_NE(comms, nullptr);
        core = bench->connect_model(comms);
        ASSERT_EQ(core->status().state(), core_life::online);
    }

    void TearDown() override {
        core.reset();
        comms.reset();
    }

    std::unique_ptr<board_chain> bench;
    std::shared_ptr<target_comms> comms;
    std::unique_ptr<mips32_core> core;
};

std::vector<std::uint8_t> entry_bytes(std::uint32_t index) {
    std::vector<std::uint8_t> bytes(8, 0);
    const std::uint32_t words[2] = {index, 4};
    std::memcpy(bytes.data(), words, 8);
    return bytes;
}

TEST_P(core_board, connecting_reads_the_identity) {
    const xq_testing::cpu_profile& profile =
        xq_testing::find_cpu_profile(bench->config.profile, bench->config.byte_order);
    EXPECT_EQ(core->prid(), profile.prid);
    EXPECT_EQ(core->config_record().prid, profile.prid);
    EXPECT_EQ(core->config(0), profile.config[0]);
    EXPECT_EQ(core->read_core_config(), GetParam() == xq_testing::cpu_byte_order::big ? 1u : 0u);
    EXPECT_EQ(core->thread_count(), 1u);
    EXPECT_FALSE(core->mt_present());
}

TEST_P(core_board, halted_thread_reports_its_pc_and_runs_again) {
    core->suspend(0, 0);
    core_state state = core->get_state(0, -1, true);
    EXPECT_NE(state.state, core_state_code::running);
    EXPECT_GE(state.pc, 0x80001000u) << "the pc lies in the program";

    const auto entries = entry_bytes(reg_pc);
    std::uint32_t pc = 0;
    core->read_register_list(0, 0, 0xFFFF,
                             register_list_out{{entries.data(), entries.size()},
                                               {reinterpret_cast<std::uint8_t*>(&pc), 4}});
    EXPECT_EQ(pc, state.pc);

    EXPECT_EQ(core->resume({thread_selector{0, 0, 0, -1}}, false, false), 1u);
    state = core->get_state(0, -1, true);
    EXPECT_EQ(state.state, core_state_code::running);
    EXPECT_EQ(state.pc, 0u);
}

TEST_P(core_board, memory_moves_through_the_memory_model) {
    core->suspend(0, 0);
    const std::vector<std::uint32_t> words = pattern(64, 0x600DF00Du);
    ASSERT_TRUE(core->write_memory(
        0, 0, 0, 0, 0, 64, 4, scratch,
        request_bytes{reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4}));
    std::vector<std::uint32_t> back(64, 0);
    ASSERT_TRUE(core->read_memory(
        0, 0, 0, 0, 0, 64, 4, scratch,
        reply_area{reinterpret_cast<std::uint8_t*>(back.data()), back.size() * 4}));
    EXPECT_EQ(back, words);
    EXPECT_EQ(read_memory(*comms, scratch, 64, false), words);
}

INSTANTIATE_TEST_SUITE_P(orders, core_board,
                         ::testing::Values(xq_testing::cpu_byte_order::big,
                                           xq_testing::cpu_byte_order::little));

} // namespace
