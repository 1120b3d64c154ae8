// A debugger's session with a simulated MIPS board core through the EJTAG transport over the
// FTDI probe: the FTDI TAP (comms kind "busblaster") opens the stand-in libusb's FT2232H, whose
// chain holds the board core running its demo program (nearest TDO) and a plain TAP behind it.
// The transport halts the core, reads its registers, moves memory slowly and through the fast
// monitor, single-steps and resumes it, with "use all register" off and on.

#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include "jtag/tap/busblaster_tap.h"
#include "jtag/tests/support/stand_in.h"
#include "jtag/tests/support/target_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace ejtag_comms_scenario;

const char* const device_id = "Dual RS232-HS-FT000001";

class ejtag_comms_ftdi : public jtag_test::stand_in_suite<jtag_test::stand_in::libusb>,
                         public ::testing::WithParamInterface<std::uint32_t> {
protected:
    void SetUp() override {
        stand_in_suite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (ejtag_board::programs_dir().empty()) {
            GTEST_FAIL() << "the board programs were not built (no MIPS cross compiler)";
        }
        config_ = ejtag_board::board_config();
        const std::string chain =
            "mips32,profile=" + config_.profile + ",elf=" + config_.elf + ";5:0x1234567f";
        ::setenv("FAKE_LIBUSB_CHAIN", chain.c_str(), 1);
        tap_ = make_busblaster_tap(
            *jtag_test::settings_with({{"sim", std::string("busblaster:") + device_id}}));
        tap_->set_ir_lengths({5, 5});
        table_ = board_table(config_, 0, 2);
    }
    void TearDown() override {
        tap_.reset();
        ::unsetenv("FAKE_LIBUSB_CHAIN");
    }

    xq_testing::mips_core_config config_;
    std::shared_ptr<tap> tap_;
    tdd::chain_table table_;
    settings_manager settings_;
};

TEST_P(ejtag_comms_ftdi, halts_reads_moves_memory_steps_and_resumes) {
    configure(settings_.core_entry(0, 0), GetParam());
    const std::shared_ptr<target_comms> comms =
        make_ejtag_transport(board_request(tap_, table_, settings_));
    ASSERT_NE(comms, nullptr);
    run_session(*comms, config_, 200);
}

INSTANTIATE_TEST_SUITE_P(use_all_register, ejtag_comms_ftdi, ::testing::Values(0u, 1u));

} // namespace
