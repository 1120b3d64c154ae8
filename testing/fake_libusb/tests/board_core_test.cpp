// A simulated MIPS32 board core behind the stand-in libusb, reached as the debugger reaches it:
// the FTDI TAP (comms kind "busblaster") opens the stand-in's FT2232H, whose chain holds the
// core's EJTAG TAP (IR 5 bits, nearest TDO) and a plain TAP (IR 5 bits, IDCODE 0x1234567f).
// The stand-in is loaded by its path first, so the FTDI layer finds it as "libusb-1.0.so.0".

#include "jtag/tap/busblaster_tap.h"
#include "jtag/tests/support/stand_in.h"
#include "jtag/tests/support/target_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// EJTAG instructions and values as the MIPS EJTAG architecture defines them.
constexpr std::uint32_t ir_idcode = 0x01;
constexpr std::uint32_t ir_impcode = 0x03;
constexpr std::uint32_t ir_address = 0x08;
constexpr std::uint32_t ir_control = 0x0A;
constexpr std::uint32_t board_idcode = 0x1000124F;
constexpr std::uint32_t board_impcode = 0x61404000;
constexpr std::uint32_t other_idcode = 0x1234567F;
// Control: ProbEn | ProbTrap with PrAcc written 1 (a pending access stays pending), then the
// same with EjtagBrk.
constexpr std::uint32_t control_probe = 0x0004C000;
constexpr std::uint32_t control_break = 0x0004D000;
constexpr std::uint32_t control_dm = 1u << 3;
constexpr std::uint32_t control_pracc = 1u << 18;
constexpr std::uint32_t control_prnw = 1u << 19;
// With ProbTrap the debug exception fetches from the probe's vector in dmseg.
constexpr std::uint32_t probe_vector = 0xFF200200;

const char* const device_id = "Dual RS232-HS-FT000001";

class board_core_test : public jtag_test::stand_in_suite<jtag_test::stand_in::libusb> {
protected:
    void SetUp() override {
        stand_in_suite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        set_chain("mips32;5:0x1234567f");
    }
    void TearDown() override { ::unsetenv("FAKE_LIBUSB_CHAIN"); }

    static void set_chain(const char* text) { ::setenv("FAKE_LIBUSB_CHAIN", text, 1); }

    static std::shared_ptr<tap> open() {
        auto t = make_busblaster_tap(
            *jtag_test::settings_with({{"sim", std::string("busblaster:") + device_id}}));
        t->set_ir_lengths({5, 5});
        return t;
    }

    // An IR scan of the core's instruction, then a 32-bit DR scan, both in select mode.
    static std::uint32_t core_scan(tap& t, std::uint32_t instruction, std::uint32_t in) {
        std::uint32_t out = 0;
        t.ir_dr_scan(0, instruction, 32, &in, &out);
        return out;
    }
};

TEST_F(board_core_test, the_core_answers_idcode_and_impcode_through_the_ftdi_probe) {
    const auto t = open();
    // After the reset both TAPs have IDCODE selected: 64 bits, the core's first.
    t->tap_reset(0);
    std::uint32_t both[2] = {0, 0};
    t->scan_sequence(0, scan_kind::dr_scan, 64, 1, nullptr, both, false);
    EXPECT_EQ(both[0], board_idcode);
    EXPECT_EQ(both[1], other_idcode);

    EXPECT_EQ(core_scan(*t, ir_impcode, 0), board_impcode);
    EXPECT_EQ(core_scan(*t, ir_idcode, 0), board_idcode);
}

TEST_F(board_core_test, ejtag_break_takes_the_core_into_debug_mode_fetching_from_the_probe) {
    const auto t = open();
    // The core starts from a hard reset with DINT low, so only the break can stop it.
    t->set_sideband(sideband::debug_interrupt, false);
    t->set_sideband(sideband::hard_reset, false);
    t->set_sideband(sideband::hard_reset, true);
    t->tap_reset(0);
    std::uint32_t control = core_scan(*t, ir_control, control_probe);
    control = core_scan(*t, ir_control, control_probe);
    EXPECT_EQ(control & control_dm, 0u) << std::hex << control;
    core_scan(*t, ir_control, control_break);
    // The core takes the break on its own thread: poll as a debugger does (bounded, no clock).
    bool in_debug_mode = false;
    for (int i = 0; i < 10000 && !in_debug_mode; ++i) {
        control = core_scan(*t, ir_control, control_probe);
        in_debug_mode = (control & control_dm) != 0;
    }
    ASSERT_TRUE(in_debug_mode) << std::hex << control;
    // The debug exception's first fetch waits for the probe at the vector.
    EXPECT_NE(control & control_pracc, 0u) << std::hex << control;
    EXPECT_EQ(control & control_prnw, 0u) << std::hex << control;
    EXPECT_EQ(core_scan(*t, ir_address, 0), probe_vector);
}

TEST_F(board_core_test, a_core_whose_program_cannot_load_fails_libusb_init) {
    set_chain("mips32,elf=/nonexistent/program.elf;5:0x1234567f");
    using init_function = int(void**);
    void* context = nullptr;
    // LIBUSB_ERROR_INVALID_PARAM, as for any chain the stand-in cannot build.
    EXPECT_EQ(stand_in_function<init_function>("libusb_init")(&context), -2);
    EXPECT_THROW(open(), std::exception);
    // A good description afterwards builds the bus again.
    set_chain("mips32,halted;");
    ASSERT_EQ(stand_in_function<init_function>("libusb_init")(&context), 0);
    stand_in_function<void(void*)>("libusb_exit")(context);
    const auto t = open();
    t->set_ir_lengths({5});
    EXPECT_EQ(core_scan(*t, ir_impcode, 0), board_impcode);
}

} // namespace
