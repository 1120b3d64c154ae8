// The XQtiny TAP over the stand-in XQtiny library of testing/fake_xqtiny, whose probe is the
// chain model: by default three TAPs "5:0x1234567f,4:none,7:0x0bad1001" (IR lengths 5, 4 and 7,
// position 0 nearest TDO; IDCODE is instruction 1, all ones is BYPASS, and the TAP at position
// 1 has no IDCODE). The stand-in is loaded by its path first, so the TAP also finds it through
// the system's own search (its soname is the library's file name).

#include "jtag/tap/tinyscript_tap.h"

#include "foundation/log/server_log.h"
#include "foundation/os/file_system.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "jtag/tests/support/default_chain.h"
#include "jtag/tests/support/korva_fast_blocks.h"
#include "jtag/tests/support/stand_in.h"
#include "jtag/tests/support/target_settings.h"
#include "probe_server/server_exception.h"
#include "probe_server/tests/support/diagnostic_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using jtag_test::default_idcode_0;
using jtag_test::default_idcode_2;
using jtag_test::default_ir_lengths;
using test_support::scoped_environment;

std::unique_ptr<config::target_settings_impl> settings_for(const std::string& sim,
                                                           const std::string& search_path) {
    return jtag_test::settings_with({{"sim", sim}, {"search-path", search_path}});
}

class tinyscript_tap_test : public jtag_test::stand_in_suite<jtag_test::stand_in::xqtiny> {
protected:
    void SetUp() override {
        stand_in_suite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        server_log_detail::reset_for_tests();
    }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    static std::string fake_directory() {
        return std::filesystem::path(jtag_test::stand_in_file(jtag_test::stand_in::xqtiny))
            .parent_path()
            .string();
    }

    // Builds the TAP for "tinytap:<device>" from the stand-in's folder and declares the chain;
    // remembers the stand-in's handle of it (handles are numbered in order of creation).
    std::shared_ptr<tap> open(const std::string& device = "sim") {
        const int probe = stand_in_function<int()>("XQtiny_Create")();
        stand_in_function<int(int)>("XQtiny_Delete")(probe);
        handle_ = probe + 1;
        std::shared_ptr<tap> t =
            make_tinyscript_tap(*settings_for("tinytap:" + device, fake_directory()));
        t->set_ir_lengths(default_ir_lengths);
        return t;
    }

    int line(const char* name) const {
        return stand_in_function<int(int, const char*)>("fake_xqtiny_get_line")(handle_, name);
    }

    std::uint64_t trst_pulses() const {
        struct counts {
            std::uint64_t clocks, trst_pulses, ir_scans, dr_scans;
        } c{};
        EXPECT_EQ(0, stand_in_function<int(int, counts*)>("fake_xqtiny_get_counts")(handle_, &c));
        return c.trst_pulses;
    }

    int handle_ = 0;
};

TEST_F(tinyscript_tap_test, reads_the_idcodes_of_the_whole_chain) {
    jtag_test::expect_whole_chain_after_reset(*open());
}

TEST_F(tinyscript_tap_test, select_mode_addresses_one_tap_of_asymmetric_lengths) {
    jtag_test::expect_select_mode_addresses_one_tap(*open());
}

TEST_F(tinyscript_tap_test, ir_dr_scan_in_one_call) {
    const auto t = open();
    jtag_test::expect_ir_dr_scans_read_idcodes(*t);
    // Outside the chain nothing is scanned.
    std::uint32_t untouched = 0xAAAA5555;
    t->ir_dr_scan(3, 1, 32, nullptr, &untouched);
    EXPECT_EQ(0xAAAA5555u, untouched);
}

// The library takes an IR scan with the DR scan after it in one call: of the list's eight scans,
// the IR cache leaves out the first (the scans one by one left IDCODE selected) and the two IR
// scans whose capture is not wanted go with their DR scans (five calls).
TEST_F(tinyscript_tap_test, a_scan_list_pairs_ir_with_dr_scans) {
    EXPECT_EQ(jtag_test::expect_scan_list_as_single_scans(*open()), 5u);
}

TEST_F(tinyscript_tap_test, repeated_scans_are_split_into_single_ones) {
    jtag_test::expect_repeated_idcode_scans(*open());
}

TEST_F(tinyscript_tap_test, scan_logging_writes_the_chain_strings) {
    const auto t = open();
    t->set_scan_logging(true);
    EXPECT_EQ(default_idcode_2, jtag_test::select_dr32(*t, 2, 1));
    const std::string log = log_test::diagnostic_log("XQ JTAG Log");
    // The addressed TAP's 7 bits sit above the nine BYPASS bits of the TAPs nearer TDO; the
    // most significant bit is written first.
    EXPECT_NE(std::string::npos, log.find("TAP 2: IR Scan 0000001111111111 bits\n")) << log;
    // DR: two bypass bits below the 32 data bits.
    EXPECT_NE(std::string::npos,
              log.find("TAP 2: DR Scan " + std::string(34, '0') + " (34 bits)\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("----->:        0000101110101101000100000000000100"))
        << log;
}

TEST_F(tinyscript_tap_test, unsupported_scan_kinds_are_refused) {
    const auto t = open();
    std::uint32_t word = 0;
    try {
        t->scan_sequence(0, 11, 32, 1, &word, &word, true);
        FAIL() << "no error";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(255, e.category());
        EXPECT_EQ(6, e.code());
        EXPECT_EQ(std::string("tinyscript_tap does not support this scan type : 11"), e.what());
    }
    // A bit count of 0 or a position outside the chain does nothing, whatever the kind.
    EXPECT_NO_THROW(t->scan_sequence(0, 11, 0, 1, &word, &word, true));
    EXPECT_NO_THROW(t->scan_sequence(3, 4, 32, 1, &word, &word, true));
}

// The fast Korva blocks travel as lists of plain scans, and a port that is never ready fails
// them.
TEST_F(tinyscript_tap_test, fast_korva_blocks_move_the_ports_words) {
    {
        const scoped_environment chain("FAKE_XQTINY_CHAIN", jtag_test::korva_fast_chain);
        jtag_test::expect_fast_blocks_move_words(*open());
    }
    const scoped_environment chain("FAKE_XQTINY_CHAIN", jtag_test::korva_busy_chain);
    jtag_test::expect_busy_port_fails_fast_blocks(*open());
}

TEST_F(tinyscript_tap_test, resets_by_mode) {
    const auto t = open();
    const struct {
        int mode;
        std::uint64_t pulses;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}};
    for (const auto& c : cases) {
        // BYPASS everywhere, then the reset brings IDCODE back; scans pulse no nTRST.
        const std::uint64_t before = trst_pulses();
        jtag_test::expect_reset_restores_idcodes(*t, c.mode);
        EXPECT_EQ(c.pulses, trst_pulses() - before) << c.mode;
    }
    try {
        t->tap_reset(5);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string("TinyTap - Unknown reset_type : 5"), e.what());
    }
}

TEST_F(tinyscript_tap_test, side_band_lines_are_library_settings) {
    const auto t = open();
    // The level is handed to the library's "assert ..." setting as it is.
    t->set_sideband(3, true);
    EXPECT_TRUE(t->get_sideband(3));
    EXPECT_EQ(0, line("trst"));
    t->set_sideband(3, false);
    EXPECT_FALSE(t->get_sideband(3));
    EXPECT_EQ(1, line("trst"));
    t->set_sideband(0, true);
    EXPECT_EQ(0, line("hard_reset"));
    t->set_sideband(2, true);
    EXPECT_EQ(1, line("debug_interrupt"));
    // Lines without a setting: nothing to drive; power reads as present.
    t->set_sideband(1, false);
    EXPECT_FALSE(t->get_sideband(1));
    EXPECT_TRUE(t->get_sideband(4));
    EXPECT_FALSE(t->get_sideband(5));
}

// Each library call that reaches the probe is one round trip; the stack above splits a repeated
// scan into single calls.
TEST_F(tinyscript_tap_test, round_trips_count_the_library_calls) {
    const auto t = open();
    std::uint32_t words[3] = {};
    const std::uint32_t bypass = 0xFFFFFFFF;
    const struct {
        const char* operation;
        std::function<void()> run;
        std::uint64_t round_trips;
    } cases[] = {
        {"IR scan", [&] { t->scan_sequence(0, scan_kind::ir_scan, 5, 1, &bypass, nullptr, true); },
         1},
        {"three DR scans",
         [&] { t->scan_sequence(0, scan_kind::dr_scan, 32, 3, nullptr, words, true); }, 3},
        {"IR and DR scan", [&] { t->ir_dr_scan(1, 1, 32, nullptr, words); }, 1},
        {"line change", [&] { t->set_sideband(sideband::trst, true); }, 1},
        {"line read", [&] { t->get_sideband(sideband::trst); }, 1},
        {"line without a setting", [&] { t->set_sideband(sideband::none, true); }, 0},
    };
    for (const auto& c : cases) {
        const std::uint64_t before = t->round_trips();
        c.run();
        EXPECT_EQ(t->round_trips() - before, c.round_trips) << c.operation;
    }
}

TEST(tinyscript_sideband_setting, names_depend_on_the_device_name) {
    const struct {
        const char* device;
        int type;
        const char* setting;
    } cases[] = {
        {"xq-probe", 3, "Assert nTRST"},
        {"XQ1", 0, "Assert nHardReset"},
        {"xQ", 2, ""},
        {"sim", 3, "assert ntrst"},
        {"sim", 0, "assert nhardreset"},
        {"sim", 2, "assert dint"},
        {"sim", 1, ""},
        {"sim", 4, ""},
        {"exq", 3, "assert ntrst"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.setting, tinyscript_sideband_setting(c.device, c.type))
            << c.device << " " << c.type;
    }
}

TEST_F(tinyscript_tap_test, clock_is_set_in_khz_and_reported_in_hz) {
    const auto t = open();
    // The stand-in divides 50 MHz by a whole number, never above the request.
    EXPECT_EQ(12500000u, t->set_jtag_clock(15000000));
    EXPECT_EQ(12500000u, t->jtag_clock());
    // 0 only reports.
    EXPECT_EQ(12500000u, t->set_jtag_clock(0));
    EXPECT_EQ(1000000u, t->set_jtag_clock(1000000));
    EXPECT_TRUE(t->keeps_own_clock());
    EXPECT_FALSE(t->notifies_resets());
    EXPECT_TRUE(t->high_latency());
    EXPECT_FALSE(t->fpga_accelerated());
    EXPECT_EQ(500u, t->timeout_factor());
    t->set_timeout_factor(9);
    EXPECT_EQ(9u, t->timeout_factor());
}

TEST_F(tinyscript_tap_test, library_failures_become_simulator_errors) {
    const auto t = open();
    const scoped_environment fail("FAKE_XQTINY_FAIL", "XQtiny_Scan");
    std::uint32_t out = 0;
    try {
        t->scan_sequence(0, 4, 32, 1, nullptr, &out, true);
        FAIL() << "no error";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(255, e.category());
        EXPECT_EQ(6, e.code());
        EXPECT_NE(std::string::npos, std::string(e.what()).find("XQtiny_Scan")) << e.what();
    }
}

TEST_F(tinyscript_tap_test, construction_failures) {
    {
        const scoped_environment probes("FAKE_XQTINY_PROBES", "other");
        try {
            make_tinyscript_tap(*settings_for("tinytap:sim", fake_directory()));
            FAIL() << "no error";
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(255, e.category());
            EXPECT_EQ(6, e.code());
        }
    }
    test_support::scratch_directory empty;
    EXPECT_THROW(make_tinyscript_tap(*settings_for("tinytap:sim", empty.path())),
                 zel::dynamic::error);
}

TEST_F(tinyscript_tap_test, library_directories) {
    EXPECT_EQ((std::vector<std::string>{"/a/b", "c"}),
              tinyscript_library_directories(*settings_for("tinytap:sim", "/a/b:c")));
    const std::string program_folder = file_ops::executable_directory();
    const std::string expected =
        (std::filesystem::path(program_folder) / "../../tinyxqscript/release/c")
            .lexically_normal()
            .string();
    EXPECT_EQ((std::vector<std::string>{expected, ""}),
              tinyscript_library_directories(*settings_for("tinytap:sim", "")));
    // The empty entry is the system's own search, which finds the library already loaded.
    const auto t = make_tinyscript_tap(*settings_for("tinytap:sim", ""));
    t->set_ir_lengths(default_ir_lengths);
    std::uint32_t out = 0;
    t->ir_dr_scan(0, 1, 32, nullptr, &out);
    EXPECT_EQ(default_idcode_0, out);
}

} // namespace
