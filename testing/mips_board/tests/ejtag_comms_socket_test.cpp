// A debugger's session with the mips_board program through the EJTAG transport over the socket
// TAP: the board runs its demo program freely in its own process, the transport halts it, reads
// its registers, moves memory slowly and through the fast monitor, single-steps and resumes it,
// with "use all register" off and on, in both byte orders.

#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include "foundation/tests/support/peer_program.h"
#include "jtag/tap/socket_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace ejtag_comms_scenario;
using test_support::peer_program;

#ifdef XQ_MIPS_BOARD_PROGRAM
const char* const board_file = XQ_MIPS_BOARD_PROGRAM;
#else
const char* const board_file = nullptr;
#endif

struct session_case {
    xq_testing::cpu_byte_order order;
    std::uint32_t use_all_register;
};

class ejtag_comms_socket : public ::testing::TestWithParam<session_case> {
protected:
    void SetUp() override {
        if (board_file == nullptr || ejtag_board::programs_dir().empty()) {
            GTEST_FAIL() << "the mips_board program or its programs are not built here";
        }
        config_ = ejtag_board::board_config(GetParam().order);
        const std::string endian =
            GetParam().order == xq_testing::cpu_byte_order::big ? "big" : "little";
        board_ = std::make_unique<peer_program>(ipc::process::argument_list{
            board_file, "--tap", "mips32,profile=" + config_.profile + ",endian=" + endian,
            "--port", "0", "--bitbang-port", "0"});
        const std::string port = board_->wait_for("ready ");
        ASSERT_FALSE(port.empty());
        tap_ = std::make_shared<socket_tap>("127.0.0.1:" + port);
        tap_->set_ir_lengths({static_cast<std::uint8_t>(xq_testing::ejtag_ir_length)});
        table_ = board_table(config_);
    }
    void TearDown() override {
        tap_.reset();
        board_.reset();
    }

    xq_testing::mips_core_config config_;
    std::unique_ptr<peer_program> board_;
    std::shared_ptr<socket_tap> tap_;
    tdd::chain_table table_;
    settings_manager settings_;
};

TEST_P(ejtag_comms_socket, halts_reads_moves_memory_steps_and_resumes) {
    configure(settings_.core_entry(0, 0), GetParam().use_all_register);
    const std::shared_ptr<target_comms> comms =
        make_ejtag_transport(board_request(tap_, table_, settings_));
    ASSERT_NE(comms, nullptr);
    run_session(*comms, config_, 500);
}

INSTANTIATE_TEST_SUITE_P(orders_and_all_register, ejtag_comms_socket,
                         ::testing::Values(session_case{xq_testing::cpu_byte_order::big, 0},
                                           session_case{xq_testing::cpu_byte_order::big, 1},
                                           session_case{xq_testing::cpu_byte_order::little, 0},
                                           session_case{xq_testing::cpu_byte_order::little, 1}));

} // namespace
