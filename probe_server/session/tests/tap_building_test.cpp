// TAP building for every comms kind: a simulated chain served by the jtag_chain_server program,
// the FTDI probe of the stand-in libusb and the probe of the stand-in XQtiny library (both
// loaded by their paths first, so the code under test finds them by their names), the QB34
// engine (absent here, or the scan engine stand-in given by a node provider), and kinds no TAP
// serves. Every chain has an IDCODE at position 0.

#include "probe_server/session/tap_building.h"

#include "jtag/tap/j3_tap_faulty.h"
#include "jtag/tap/j_tap.h"
#include "jtag/tap/socket_tap.h"
#include "jtag/tap/tap_adaptor.h"

#include "foundation/log/server_log.h"
#include "foundation/net/tcp.h"
#include "foundation/os/dynamic_library.h"
#include "foundation/settings/section_impl.h"
#include "foundation/tests/support/scratch_directory.h"
#include "jtag/tests/support/chain_server_process.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/tests/support/diagnostic_logs.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/qb34_engine/qb34_engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

#ifdef XQ_FAKE_LIBUSB
const char* const fake_libusb_file = XQ_FAKE_LIBUSB;
#else
const char* const fake_libusb_file = nullptr;
#endif
#ifdef XQ_FAKE_XQTINY
const char* const fake_xqtiny_file = XQ_FAKE_XQTINY;
#else
const char* const fake_xqtiny_file = nullptr;
#endif

// The TAP nearest TDO of the stand-ins' default chains, and of the chain served here.
constexpr std::uint32_t stand_in_idcode = 0x1234567f;
const std::vector<std::uint8_t> stand_in_ir_lengths = {5, 4, 7};
constexpr std::uint32_t served_idcode = 0x1000a001;
const std::vector<std::uint8_t> served_ir_lengths = {4, 7};

using session_test::diagnostic_log;

std::unique_ptr<config::target_settings_impl> settings_for(const std::string& sim,
                                                           const std::string& search_path = "") {
    auto settings = std::make_unique<config::target_settings_impl>("", "false", "false");
    zel::persistence::iosection section = zel::persistence::make_section_impl();
    section.set("sim", sim);
    if (!search_path.empty()) {
        section.set("search-path", search_path);
    }
    settings->apply(section);
    return settings;
}

std::uint32_t first_idcode(tap& t, const std::vector<std::uint8_t>& ir_lengths) {
    t.set_ir_lengths(ir_lengths);
    std::uint32_t idcode = 0;
    t.ir_dr_scan(0, 1, 32, nullptr, &idcode);
    return idcode;
}

// A port that was just free: nothing listens there.
std::uint16_t unused_port() {
    zel::sockets::tcp::listener l(zel::sockets::ip_address_with_port(zel::ip_address::loopback(),
                                                                     zel::sockets::port_number(0)));
    return l.local_port().get();
}

// The options of the chain served here, on this port (0: the system chooses).
std::vector<std::string> served_chain(std::uint16_t port = 0) {
    return {"--port", std::to_string(port),       "--tap", "irlen=4,idcode=0x1000a001",
            "--tap",  "irlen=7,idcode=0xb000c003"};
}

class tap_building_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (fake_libusb_file != nullptr) {
            fake_libusb_ = new zel::dynamic::library(fake_libusb_file);
        }
        if (fake_xqtiny_file != nullptr) {
            fake_xqtiny_ = new zel::dynamic::library(fake_xqtiny_file);
        }
    }
    static void TearDownTestSuite() {
        delete fake_libusb_;
        delete fake_xqtiny_;
        fake_libusb_ = nullptr;
        fake_xqtiny_ = nullptr;
    }
    void SetUp() override { server_log_detail::reset_for_tests(); }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    static zel::dynamic::library* fake_libusb_;
    static zel::dynamic::library* fake_xqtiny_;
    settings_manager probe_settings_;
};

zel::dynamic::library* tap_building_test::fake_libusb_ = nullptr;
zel::dynamic::library* tap_building_test::fake_xqtiny_ = nullptr;

// The adaptors from the outside in, then the raw TAP.
std::vector<tap*> layers(const std::shared_ptr<tap>& outer) {
    std::vector<tap*> result;
    tap* t = outer.get();
    while (t != nullptr) {
        result.push_back(t);
        auto* adaptor = dynamic_cast<tap_adaptor*>(t);
        t = adaptor != nullptr ? adaptor->inner().get() : nullptr;
    }
    return result;
}

TEST_F(tap_building_test, sockettap_builds_the_socket_tap_stack) {
    if (jtag_test::chain_server_program() == nullptr) {
        GTEST_FAIL() << "built without the chain server";
    }
    jtag_test::chain_server_process server(served_chain());
    const auto t = build_tap(*settings_for("sockettap:" + server.address()), probe_settings_);
    const std::vector<tap*> stack = layers(t);
    ASSERT_EQ(5u, stack.size());
    EXPECT_NE(nullptr, dynamic_cast<zel_slow_tap_adaptor*>(stack[0]));
    EXPECT_NE(nullptr, dynamic_cast<repeatable_scan_adaptor*>(stack[1]));
    EXPECT_NE(nullptr, dynamic_cast<ir_caching_tap_adaptor*>(stack[2]));
    EXPECT_NE(nullptr, dynamic_cast<counting_tap_adaptor*>(stack[3]));
    EXPECT_NE(nullptr, dynamic_cast<socket_tap*>(stack[4]));
    EXPECT_EQ(served_idcode, first_idcode(*t, served_ir_lengths));
}

TEST_F(tap_building_test, busblaster_builds_the_ftdi_tap_stack) {
    if (fake_libusb_ == nullptr) {
        GTEST_FAIL() << "built without the stand-in libusb";
    }
    const auto t =
        try_build_tap(*settings_for("busblaster:Dual RS232-HS-FT000001"), probe_settings_);
    const std::vector<tap*> stack = layers(t);
    ASSERT_EQ(4u, stack.size());
    EXPECT_NE(nullptr, dynamic_cast<zel_slow_tap_adaptor*>(stack[0]));
    EXPECT_NE(nullptr, dynamic_cast<ir_caching_tap_adaptor*>(stack[1]));
    EXPECT_NE(nullptr, dynamic_cast<counting_tap_adaptor*>(stack[2]));
    EXPECT_EQ(15000000u, t->jtag_clock());
    EXPECT_EQ(stand_in_idcode, first_idcode(*t, stand_in_ir_lengths));
}

TEST_F(tap_building_test, tinytap_builds_the_xqtiny_tap_stack) {
    if (fake_xqtiny_ == nullptr) {
        GTEST_FAIL() << "built without the stand-in XQtiny library";
    }
    const std::string folder = std::filesystem::path(fake_xqtiny_file).parent_path().string();
    const auto t = build_tap(*settings_for("tinytap:sim", folder), probe_settings_);
    EXPECT_EQ(5u, layers(t).size());
    EXPECT_EQ(nullptr, dynamic_cast<retryable_tap*>(t.get()));
    EXPECT_EQ(stand_in_idcode, first_idcode(*t, stand_in_ir_lengths));
}

TEST_F(tap_building_test, failures_become_a_retrying_tap_that_reports_them) {
    test_support::scratch_directory empty;
    const std::string closed = "127.0.0.1:" + std::to_string(unused_port());
    const struct {
        std::string sim;
        std::string search_path;
        // The text after "Failed to create <sim> : ", or its beginning.
        std::string cause;
    } cases[] = {
        {"/opt/simulators/bin/korva-sim", "", "Unknown protocol: exec"},
        {"frobnicate:x", "", "Unknown protocol: frobnicate"},
        // Kinds are compared as the comms-kind rule gives them: capitals make no kind.
        {"SocketTap:" + closed, "", "Unknown protocol: exec"},
        {"sockettap:" + closed, "", ""},
        {"sockettap:nowhere", "", "Did not recognise \"nowhere\" as a valid host:port"},
        {"busblaster:nobody-FT999999", "", "No such device nobody-FT999999"},
        {"tinytap:sim", empty.path(), ""},
    };
    for (const auto& c : cases) {
        server_log_detail::reset_for_tests();
        const std::string text = "Failed to create " + c.sim + " : " + c.cause;
        // The retry refers to the settings: they live as long as the TAP.
        const auto settings = settings_for(c.sim, c.search_path);
        std::shared_ptr<tap> t;
        ASSERT_NO_THROW(t = build_tap(*settings, probe_settings_)) << c.sim;
        ASSERT_NE(nullptr, dynamic_cast<retryable_tap*>(t.get())) << c.sim;
        EXPECT_NE(std::string::npos, diagnostic_log("XQ Error Log").find(text)) << c.sim;
        // Every use that needs the chain reports the failure as a probe error.
        try {
            t->set_ir_lengths({5});
            ADD_FAILURE() << c.sim << ": no error";
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(1, e.category());
            EXPECT_EQ(5, e.code());
            EXPECT_EQ(0u, std::string(e.what()).find(text)) << e.what();
        }
        // A retry fails the same way, and the failure is still reported afterwards.
        EXPECT_THROW(t->reconnect(), std::runtime_error) << c.sim;
        EXPECT_THROW(t->tap_reset(2), exceptions::base_exception) << c.sim;
    }
}

TEST_F(tap_building_test, try_build_tap_refuses_unknown_kinds) {
    try {
        try_build_tap(*settings_for("/usr/bin/sim"), probe_settings_);
        FAIL() << "no error";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(255, e.category());
        EXPECT_EQ(6, e.code());
        EXPECT_EQ(std::string("Unknown protocol: exec"), e.what());
    }
}

TEST_F(tap_building_test, a_retry_builds_the_tap_once_it_can) {
    if (jtag_test::chain_server_program() == nullptr) {
        GTEST_FAIL() << "built without the chain server";
    }
    const std::uint16_t port = unused_port();
    const auto settings = settings_for("sockettap:127.0.0.1:" + std::to_string(port));
    const auto t = build_tap(*settings, probe_settings_);
    ASSERT_NE(nullptr, dynamic_cast<retryable_tap*>(t.get()));
    jtag_test::chain_server_process server(served_chain(port));
    t->reconnect();
    EXPECT_EQ(served_idcode, first_idcode(*t, served_ir_lengths));
}

TEST_F(tap_building_test, qb34_without_its_engine_runs_on_the_faulty_tap) {
    struct stat info;
    if (::stat("/dev/qb34", &info) == 0) {
        GTEST_SKIP() << "this machine has a QB34 engine";
    }
    const auto t = build_tap(*settings_for("qb34:"), probe_settings_);
    ASSERT_NE(nullptr, dynamic_cast<j3_tap_faulty*>(t.get()));
    EXPECT_NE(std::string::npos,
              diagnostic_log("XQ Info Log")
                  .find("FPGA upgrade needed. Please fit FPGA programming loopback cable.\n"));
    EXPECT_THROW(t->set_ir_lengths({5}), exceptions::base_exception);
    EXPECT_EQ(1000000u, t->set_jtag_clock(1000000));
}

TEST_F(tap_building_test, qb34_opens_the_nodes_a_provider_gives) {
    xq_testing::device_config config;
    config.ir_length = 4;
    config.idcode = served_idcode;
    xq_testing::qb34_engine engine(
        std::shared_ptr<xq_testing::chain_model>(xq_testing::chain_model::from_configs({config})));
    int provided = 0;
    set_qb34_nodes_provider([&] {
        ++provided;
        return engine.nodes();
    });
    const auto t = build_tap(*settings_for("qb34:"), probe_settings_);
    EXPECT_EQ(provided, 1);
    ASSERT_NE(nullptr, dynamic_cast<j3_tap*>(t.get()));
    EXPECT_EQ(nullptr, dynamic_cast<j3_tap_faulty*>(t.get()));
    // The TAP scans the provider's chain, through the engine.
    EXPECT_EQ(served_idcode, first_idcode(*t, {4}));
    EXPECT_FALSE(engine.commands().empty());

    // A provider without nodes is a failure to build, reported and retried like any other.
    set_qb34_nodes_provider([] { return std::unique_ptr<qb34::device_nodes>(); });
    const auto failed = build_tap(*settings_for("qb34:"), probe_settings_);
    EXPECT_NE(nullptr, dynamic_cast<retryable_tap*>(failed.get()));
    set_qb34_nodes_provider(nullptr);
}

} // namespace
