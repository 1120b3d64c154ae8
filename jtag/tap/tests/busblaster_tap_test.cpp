// The FTDI TAP, first over a recording device written here (reset pulses and side-band
// signals), then end to end over the stand-in libusb of testing/fake_libusb, whose FT2232H
// clocks the chain model "5:0x1234567f,4:none,7:0x0bad1001" (IR lengths 5, 4 and 7, position 0
// nearest TDO; IDCODE is instruction 1, all ones is BYPASS, the TAP at position 1 has no
// IDCODE). The stand-in is loaded by its path first, so the code under test finds it as
// "libusb-1.0.so.0".

#include "jtag/tap/busblaster_tap.h"

#include "foundation/log/server_log.h"
#include "foundation/tests/support/scoped_environment.h"
#include "jtag/tests/support/default_chain.h"
#include "jtag/tests/support/korva_fast_blocks.h"
#include "jtag/tests/support/stand_in.h"
#include "jtag/tests/support/target_settings.h"
#include "probe_server/server_exception.h"
#include "probe_server/tests/support/diagnostic_log.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using boost::logic::tribool;
using jtag_test::default_idcode_2;
using jtag_test::default_ir_lengths;
using log_test::diagnostic_log;

// The stand-in's one device as the device list names it.
const char* const fake_device_id = "Dual RS232-HS-FT000001";

std::unique_ptr<config::target_settings_impl> settings_for(const std::string& sim,
                                                           const std::string& jtag_clock = "") {
    return jtag_test::settings_with({{"sim", sim}, {"jtag-clock", jtag_clock}});
}

// Records the calls a TAP makes; signal values are kept as a chip's shadows are.
class recording_device : public ftdi::device {
public:
    std::vector<std::string> calls;
    std::uint32_t hz = 15000000;
    tribool values[3] = {false, false, false};

    std::uint32_t set_frequency(std::uint32_t requested) override {
        calls.push_back("set_frequency " + std::to_string(requested));
        hz = requested / 2;
        return hz;
    }
    std::uint32_t frequency() const override { return hz; }
    void set_signal(int index, tribool value) override {
        calls.push_back("set_signal " + std::to_string(index) + " " + text_of(value));
        values[index] = value;
    }
    void write_gpio() override { calls.push_back("write_gpio"); }
    void read_gpio() override { calls.push_back("read_gpio"); }
    tribool signal(int index) override { return values[index]; }
    void reset_tap() override { calls.push_back("reset_tap"); }
    void execute(ftdi::command_batch&) override { calls.push_back("execute"); }

private:
    static std::string text_of(tribool value) {
        return boost::logic::indeterminate(value) ? "released" : value ? "true" : "false";
    }
};

struct recorded {
    std::shared_ptr<recording_device> device = std::make_shared<recording_device>();
    std::shared_ptr<tap> t = make_busblaster_tap(fake_device_id, device);
};

TEST(busblaster_tap, trst_pulse_only_for_the_trst_modes) {
    const std::vector<std::string> pulse_and_reset = {
        "set_signal 0 false", "write_gpio", "set_signal 0 true", "write_gpio", "reset_tap"};
    const std::vector<std::string> tms_reset = {"reset_tap"};
    const struct {
        int mode;
        std::vector<std::string> calls;
    } cases[] = {{0, pulse_and_reset}, {1, tms_reset}, {2, pulse_and_reset}, {7, tms_reset}};
    for (const auto& c : cases) {
        recorded r;
        const int observer = r.t->add_reset_observer([](int) { ADD_FAILURE() << "notified"; });
        r.t->tap_reset(c.mode);
        EXPECT_EQ(c.calls, r.device->calls) << c.mode;
        r.t->remove_reset_observer(observer);
    }
}

TEST(busblaster_tap, side_band_lines_map_to_ftdi_signals) {
    // Line types 0 to 3: nSRST (signal 1), none, DINT (signal 2), nTRST (signal 0).
    const struct {
        int type;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {"set_signal 1 false", "write_gpio"}},
        {1, {}},
        {2, {"set_signal 2 false", "write_gpio"}},
        {3, {"set_signal 0 false", "write_gpio"}},
        {4, {}},
        {5, {}},
    };
    for (const auto& c : cases) {
        recorded r;
        r.t->set_sideband(c.type, false);
        EXPECT_EQ(c.calls, r.device->calls) << c.type;
    }
    recorded r;
    r.device->values[1] = true;
    r.device->values[2] = boost::logic::indeterminate;
    EXPECT_TRUE(r.t->get_sideband(0));
    EXPECT_FALSE(r.t->get_sideband(2));
    EXPECT_FALSE(r.t->get_sideband(3));
    EXPECT_EQ((std::vector<std::string>{"read_gpio", "read_gpio", "read_gpio"}), r.device->calls);
    EXPECT_FALSE(r.t->get_sideband(1));
    EXPECT_TRUE(r.t->get_sideband(4));
    EXPECT_FALSE(r.t->get_sideband(5));
}

TEST(busblaster_tap, clock_and_fixed_answers) {
    recorded r;
    EXPECT_EQ(15000000u, r.t->jtag_clock());
    EXPECT_EQ(3000000u, r.t->set_jtag_clock(6000000));
    // 0 only reports: the divider is not touched.
    EXPECT_EQ(3000000u, r.t->set_jtag_clock(0));
    EXPECT_EQ((std::vector<std::string>{"set_frequency 6000000"}), r.device->calls);
    EXPECT_TRUE(r.t->keeps_own_clock());
    EXPECT_FALSE(r.t->notifies_resets());
    EXPECT_FALSE(r.t->fpga_accelerated());
    EXPECT_TRUE(r.t->high_latency());
    EXPECT_EQ(1024u, r.t->max_block_words());
    EXPECT_EQ(0, r.t->adapter_kind());
    EXPECT_EQ(500u, r.t->timeout_factor());
    r.t->set_timeout_factor(3);
    EXPECT_EQ(3u, r.t->timeout_factor());
    EXPECT_NO_THROW(r.t->set_poll_bits(0x3F));
}

TEST(busblaster_tap, scans_outside_the_chain_or_of_no_bits_do_nothing) {
    recorded r;
    r.t->set_ir_lengths(default_ir_lengths);
    std::uint32_t word = 0x55;
    r.t->scan_sequence(3, 4, 32, 1, &word, &word, true);
    r.t->scan_sequence(0, 4, 0, 1, &word, &word, true);
    r.t->scan_sequence(0, 6, 5, 0, &word, &word, true);
    // Kinds the probe does not offer.
    r.t->scan_sequence(0, 13, 32, 1, &word, &word, true);
    r.t->ir_dr_scan(3, 1, 32, &word, &word);
    r.t->ir_dr_scan(0, 1, 0, &word, &word);
    EXPECT_TRUE(r.device->calls.empty());
    EXPECT_EQ(0x55u, word);
    // FASTDATA needs an addressed TAP.
    try {
        r.t->scan_sequence(3, 12, 32, 1, &word, &word, true);
        FAIL() << "no error";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(1, e.category());
        EXPECT_EQ(5, e.code());
    }
}

// End to end over the stand-in libusb.
class busblaster_probe : public jtag_test::stand_in_suite<jtag_test::stand_in::libusb> {
protected:
    void SetUp() override {
        stand_in_suite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        server_log_detail::reset_for_tests();
    }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    static std::shared_ptr<tap> open(const std::string& jtag_clock = "") {
        auto t = make_busblaster_tap(
            *settings_for(std::string("busblaster:") + fake_device_id, jtag_clock));
        t->set_ir_lengths(default_ir_lengths);
        return t;
    }

    static int line(const char* name) {
        return stand_in_function<int(int, const char*)>("fake_libusb_get_line")(0, name);
    }
};

TEST_F(busblaster_probe, opens_the_named_device_and_logs_the_connection) {
    const struct {
        const char* jtag_clock;
        std::uint32_t hz;
        const char* logged_clock;
    } cases[] = {
        // 0 takes the default of 15 MHz: 60 MHz / (2 * (1 + 1)).
        {"0", 15000000, "  jtag-clock=15000000Hz\n"},
        {"1000000", 1000000, "  jtag-clock=1000000Hz\n"},
    };
    for (const auto& c : cases) {
        server_log_detail::reset_for_tests();
        const auto t = open(c.jtag_clock);
        EXPECT_EQ(c.hz, t->jtag_clock());
        const std::string log = diagnostic_log("XQ Info Log");
        EXPECT_NE(std::string::npos, log.find("Found 1 devices:\n")) << log;
        EXPECT_NE(std::string::npos, log.find("  FT2232H(name=Dual RS232-HS, channel=A, ")) << log;
        EXPECT_NE(std::string::npos, log.find("Connecting to Dual RS232-HS-FT000001\n")) << log;
        EXPECT_NE(std::string::npos, log.find(c.logged_clock)) << log;
        EXPECT_NE(std::string::npos, log.find("  ftdi-layout=auto\n")) << log;
        EXPECT_NE(std::string::npos, log.find("  actual ftdi-layout=")) << log;
    }
}

TEST_F(busblaster_probe, an_unknown_device_is_refused) {
    try {
        make_busblaster_tap(*settings_for("busblaster:Dual RS232-HS-FT999999"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string("No such device Dual RS232-HS-FT999999"), e.what());
    }
    EXPECT_EQ((std::vector<std::string>{"BusBlaster Dual RS232-HS-FT000001"}),
              busblaster_probe_names(*std::make_unique<zel::null_progress>()));
}

TEST_F(busblaster_probe, reads_the_idcodes_of_the_whole_chain) {
    jtag_test::expect_whole_chain_after_reset(*open());
}

TEST_F(busblaster_probe, select_mode_addresses_one_tap_of_asymmetric_lengths) {
    jtag_test::expect_select_mode_addresses_one_tap(*open());
}

TEST_F(busblaster_probe, repeated_scans_and_ir_dr_scan) {
    const auto t = open();
    jtag_test::expect_repeated_idcode_scans(*t);
    jtag_test::expect_ir_dr_scans_read_idcodes(*t);
}

// The whole list goes to the chip in one batch: one USB read waited for.
TEST_F(busblaster_probe, a_scan_list_captures_as_single_scans_in_one_round_trip) {
    EXPECT_EQ(jtag_test::expect_scan_list_as_single_scans(*open()), 1u);
}

// The fast Korva blocks go to the chip as one batch each, and a port that is never ready fails
// them (they used to be dropped without a word).
TEST_F(busblaster_probe, fast_korva_blocks_move_the_ports_words) {
    {
        const test_support::scoped_environment chain("FAKE_LIBUSB_CHAIN",
                                                     jtag_test::korva_fast_chain);
        const auto t = open();
        jtag_test::expect_fast_blocks_move_words(*t);
        // Each block, read or written, is one batch: one round trip.
        std::uint32_t words[8] = {};
        std::uint32_t address = 0x300;
        std::uint64_t before = t->round_trips();
        t->scan_sequence(0, scan_kind::zel_fast_w, 32, 8, words, &address, true);
        EXPECT_EQ(t->round_trips() - before, 1u);
        before = t->round_trips();
        t->scan_sequence(0, scan_kind::zel_fast_r, 32, 8, &address, words, true);
        EXPECT_EQ(t->round_trips() - before, 1u);
    }
    const test_support::scoped_environment chain("FAKE_LIBUSB_CHAIN", jtag_test::korva_busy_chain);
    jtag_test::expect_busy_port_fails_fast_blocks(*open());
}

TEST_F(busblaster_probe, fastdata_reads_drop_the_access_flag) {
    const auto t = open();
    const std::uint32_t idcode_instruction = 1;
    t->scan_sequence(2, 6, 7, 1, &idcode_instruction, nullptr, true);
    // Each read is a 33-bit DR scan: the IDCODE register stands in for FASTDATA, so the word
    // read is the IDCODE without its bit 0, topped by the first zero shifted in.
    std::uint32_t words[2] = {0, 0};
    t->scan_sequence(2, 12, 32, 2, nullptr, words, true);
    EXPECT_EQ(default_idcode_2 >> 1, words[0]);
    EXPECT_EQ(default_idcode_2 >> 1, words[1]);
    // Writes leave the chain in step: the IDCODE still reads back afterwards.
    const std::uint32_t data[3] = {0xFFFFFFFF, 0x12345678, 0};
    std::uint32_t address = 0xA0000000;
    t->scan_sequence(2, 11, 32, 3, data, &address, true);
    std::uint32_t captured = 0;
    t->scan_sequence(2, 4, 32, 1, nullptr, &captured, true);
    EXPECT_EQ(default_idcode_2, captured);
}

// A round trip is a USB read the TAP waits for: every batch with reads and every pin read;
// writes alone, and scans the stack leaves out, cost none.
TEST_F(busblaster_probe, round_trips_count_the_reads_waited_for) {
    const auto t = open();
    const std::uint32_t idcode_instruction = 1;
    std::uint32_t words[4] = {};
    const struct {
        const char* operation;
        std::function<void()> run;
        std::uint64_t round_trips;
    } cases[] = {
        {"IR scan", [&] { t->scan_sequence(2, 6, 7, 1, &idcode_instruction, nullptr, true); }, 1},
        {"the same IR again",
         [&] { t->scan_sequence(2, 6, 7, 1, &idcode_instruction, nullptr, true); }, 0},
        {"four DR scans", [&] { t->scan_sequence(2, 4, 32, 4, nullptr, words, true); }, 1},
        {"FASTDATA reads", [&] { t->scan_sequence(2, 12, 32, 3, nullptr, words, true); }, 1},
        {"FASTDATA writes", [&] { t->scan_sequence(2, 11, 32, 3, words, nullptr, true); }, 0},
        {"IR and DR scan", [&] { t->ir_dr_scan(1, 1, 32, nullptr, words); }, 1},
        {"line change", [&] { t->set_sideband(2, true); }, 0},
        {"line read", [&] { t->get_sideband(2); }, 1},
    };
    for (const auto& c : cases) {
        const std::uint64_t before = t->round_trips();
        c.run();
        EXPECT_EQ(t->round_trips() - before, c.round_trips) << c.operation;
    }
}

TEST_F(busblaster_probe, side_band_lines_reach_the_chain) {
    const auto t = open();
    const struct {
        int type;
        const char* line;
    } cases[] = {{0, "hard_reset"}, {3, "trst"}, {2, "debug_interrupt"}};
    for (const auto& c : cases) {
        for (bool level : {false, true}) {
            t->set_sideband(c.type, level);
            EXPECT_EQ(level ? 1 : 0, line(c.line)) << c.line;
            EXPECT_EQ(level, t->get_sideband(c.type)) << c.line;
        }
    }
    EXPECT_TRUE(t->get_sideband(4));
}

TEST_F(busblaster_probe, tap_reset_brings_back_the_idcodes) {
    const auto t = open();
    for (int mode : {0, 1, 2}) {
        jtag_test::expect_reset_restores_idcodes(*t, mode);
    }
}

TEST_F(busblaster_probe, scan_logging) {
    const auto t = open();
    t->set_scan_logging(true);
    const std::uint32_t idcode_instruction = 1;
    t->scan_sequence(2, 6, 7, 1, &idcode_instruction, nullptr, true);
    std::uint32_t captured = 0;
    t->scan_sequence(2, 4, 32, 1, nullptr, &captured, true);
    const std::string log = diagnostic_log("XQ JTAG Log");
    // The caller's bits before the chain extension, the whole captured chain string after it.
    EXPECT_NE(std::string::npos, log.find("IR Scan 0000001\n")) << log;
    EXPECT_NE(std::string::npos, log.find("DR Scan " + std::string(32, '0') + "\n")) << log;
    EXPECT_NE(std::string::npos, log.find("----->:          0000101110101101000100000000000100\n"))
        << log;
}

} // namespace
