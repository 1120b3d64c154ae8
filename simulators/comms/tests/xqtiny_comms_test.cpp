// The XQtiny comms over the stand-in library, loaded from its folder with dlopen as the server
// loads the real one. The stand-in's SoCs come from FAKE_XQTINY_SOCS, its faults from
// FAKE_XQTINY_FAIL.

#include "simulators/comms/xqtiny_comms.h"

#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "probe_server/server_exception.h"
#include "simulators/comms/tests/comms_test_support.h"
#include "simulators/simcore_comms.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using comms_test::failure_of;
using comms_test::recording_logger;
using simulator::xqtiny_comms;
using test_support::scoped_environment;

// Korva 2 threads (TXENABLE without the version), Korva whose TXENABLE holds the version, Quv,
// and on a second SoC a device of 4 words at 0x1000.
const char* const socs = "korva:2:0x1234567f:0:0x02050100,korva:1:0x1f:0x03070aa5,quv:3;"
                         "device:1:0x77:4:0x1000";

class XqtinyCommsTest : public ::testing::Test {
protected:
    std::unique_ptr<xqtiny_comms> connect(const std::string& probe = "probe7",
                                          const std::string& search_path = "") {
        settings_ = comms_test::settings_with(
            {{"search-path", search_path.empty() ? comms_test::stand_in_directory() : search_path},
             {"jtag-clock", "12345678"}});
        return std::make_unique<xqtiny_comms>(probe, logger_, 0, *settings_);
    }

    scoped_environment socs_{"FAKE_XQTINY_SOCS", socs};
    scoped_environment probes_{"FAKE_XQTINY_PROBES", nullptr};
    scoped_environment fail_{"FAKE_XQTINY_FAIL", nullptr};
    std::unique_ptr<config::target_settings_impl> settings_;
    recording_logger logger_;
};

zel::address_range range32(std::uint32_t start, std::uint32_t length) {
    return zel::make_range32(start, length);
}

TEST_F(XqtinyCommsTest, EveryCoreOfEverySocIsATargetWithItsThreads) {
    auto link = connect();
    EXPECT_TRUE(logger_.lines.empty());
    ASSERT_EQ(link->target_count(), 4);
    const struct {
        std::uint32_t family;
        std::array<std::uint8_t, 4> identity;
        std::uint32_t jtag_id;
        int threads;
    } expected[] = {
        {3, {0x02, 0x05, 0x01, 0x00}, 0x1234567f, 2},
        // (0xa5 & 0xF0) << 4 | 0x03070000
        {3, {0x03, 0x07, 0x0a, 0x00}, 0x1f, 1},
        {4, {1, 1, 0, 0}, 0x100f, 3},
        {255, {0, 0, 0, 0}, 0x77, 1},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& d = link->target(i).description();
        EXPECT_EQ(d.family, expected[i].family);
        EXPECT_EQ(d.identity, expected[i].identity);
        EXPECT_EQ(d.reserved, expected[i].jtag_id);
        EXPECT_EQ(d.kind, 0u);
        EXPECT_EQ(link->thread_count(i), expected[i].threads);
        EXPECT_EQ(link->target(i).thread_count(), expected[i].threads);
        // Korva and Quv targets move their registers through the library; Quv targets also
        // have their plain memory there.
        EXPECT_EQ(link->use_read_write_registers(i),
                  expected[i].family == 3 || expected[i].family == 4);
        EXPECT_EQ(link->has_memory_type(i, 0),
                  expected[i].family == 4 || expected[i].family == 255);
        EXPECT_FALSE(link->has_memory_type(i, 16));
        EXPECT_FALSE(link->bypass_read_write_registers(i));
    }
    EXPECT_EQ(link->max_transfer_size(), 1024);
    EXPECT_EQ(link->statistics(), "");
    EXPECT_FALSE(link->dcl_events_supported());
    EXPECT_FALSE(link->has_memory_type(0, 0));
    const auto no_target = failure_of([&] { link->thread_count(4); });
    EXPECT_EQ(no_target.category, 2u);
    EXPECT_EQ(no_target.code, 1u);
    EXPECT_EQ(no_target.message, "Invalid target number 4");
}

TEST_F(XqtinyCommsTest, TheJtagClockIsSetInWholeKilohertz) {
    connect();
    void* stand_in = dlopen(XQ_FAKE_XQTINY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(stand_in, nullptr);
    auto last_request =
        reinterpret_cast<double (*)()>(dlsym(stand_in, "fake_xqtiny_last_clock_request"));
    ASSERT_NE(last_request, nullptr);
    for (const auto& c : {std::make_pair("12345678", 12345.0), std::make_pair("999", 0.0)}) {
        settings_ = comms_test::settings_with(
            {{"search-path", comms_test::stand_in_directory()}, {"jtag-clock", c.first}});
        xqtiny_comms link("p", logger_, 0, *settings_);
        EXPECT_EQ(last_request(), c.second) << c.first;
    }
    dlclose(stand_in);
}

TEST_F(XqtinyCommsTest, RegistersSettingTurnsRegisterTransfersOff) {
    settings_ = comms_test::settings_with(
        {{"search-path", comms_test::stand_in_directory()}, {"use-read-write-registers", "false"}});
    xqtiny_comms link("p", logger_, 0, *settings_);
    ASSERT_EQ(link.target_count(), 4);
    EXPECT_FALSE(link.use_read_write_registers(0));
}

TEST_F(XqtinyCommsTest, MemoryOfAnyLengthArrivesWholeThroughTheWordsThatHoldIt) {
    auto link = connect();
    simulator::simcore_comms& korva = link->target(0);
    // Lengths around whole words, at aligned and unaligned starts; every byte written is read
    // back, and the bytes around the range keep their values.
    const struct {
        std::uint32_t start;
        std::uint32_t length;
    } cases[] = {{0x100, 4},  {0x100, 6}, {0x100, 1}, {0x100, 3},
                 {0x100, 13}, {0x101, 7}, {0x103, 2}, {0x100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
        std::vector<std::uint8_t> background(32, 0xEE);
        korva.write(memory::request(1, range32(0xF0, 32), background.data(), 0));
        std::vector<std::uint8_t> data(c.length);
        std::iota(data.begin(), data.end(), std::uint8_t(1));
        korva.write(memory::request(1, range32(c.start, c.length), data.data(), 0));
        std::vector<std::uint8_t> back(c.length, 0);
        memory::request read(1, range32(c.start, c.length), back.data(), 0);
        korva.read(read);
        EXPECT_EQ(back, data);
        std::vector<std::uint8_t> around(32);
        memory::request whole(1, range32(0xF0, 32), around.data(), 0);
        korva.read(whole);
        for (std::uint32_t a = 0xF0; a < 0x110; ++a) {
            const bool inside = a >= c.start && a < c.start + c.length;
            EXPECT_EQ(around[a - 0xF0], inside ? data[a - c.start] : 0xEE) << a;
        }
    }
    // Each thread has a memory of its own.
    std::vector<std::uint8_t> other(4, 0xAA);
    memory::request r(0, range32(0x100, 4), other.data(), 0);
    korva.read(r);
    EXPECT_EQ(other, std::vector<std::uint8_t>(4, 0));
}

TEST_F(XqtinyCommsTest, RangesThatWrapMoveTheirWholeLength) {
    auto link = connect();
    // From 0xFFFFFFF0 across the top to 0x10: 32 bytes, eight words.
    zel::address_range wrapping;
    wrapping.start = 0xFFFFFFF0u;
    wrapping.end = 0x10;
    wrapping.kind = TargetAddress::kind_32;
    std::vector<std::uint8_t> data(32);
    std::iota(data.begin(), data.end(), std::uint8_t(0x40));
    link->write_memory(2, 0, wrapping, data.data(), 0);
    std::vector<std::uint8_t> back(32);
    link->read_memory(2, 0, wrapping, back.data(), 0);
    EXPECT_EQ(back, data);
}

TEST_F(XqtinyCommsTest, FailuresReachTheCallerWithTheirCodes) {
    auto link = connect();
    std::uint8_t bytes[16] = {};
    const struct {
        const char* what;
        std::function<void()> call;
        std::uint32_t category;
        std::uint32_t code;
        std::string text;
    } cases[] = {
        {"memory type", [&] { link->read_memory(0, 0, range32(0, 4), bytes, 1); }, 255, 6,
         "Simulator does not support that memory type"},
        {"memory type of a write", [&] { link->write_memory(0, 0, range32(0, 4), bytes, 2); }, 255,
         6, "Simulator does not support that memory type"},
        {"target", [&] { link->read_memory(4, 0, range32(0, 4), bytes, 0); }, 2, 1,
         "Invalid target number 4"},
        {"thread", [&] { link->read_memory(0, 2, range32(0, 4), bytes, 0); }, 2, 1,
         "Invalid thread number 0:2"},
        {"control command", [&] { link->ioctl(0, 0, 5, 0, nullptr); }, 2, 9,
         "Command not available in this comms type"},
        // The device's four words end at 0x1010: a read past them stops short.
        {"short read", [&] { link->read_memory(3, 0, range32(0x1008, 16), bytes, 0); }, 2, 3,
         "XQtiny read 8 bytes of the requested 16 bytes from address 0x00001008"},
        {"tail past the device", [&] { link->read_memory(3, 0, range32(0x100C, 6), bytes, 0); },
         255, 6, "No memory at 0x1010"},
        {"write past the device", [&] { link->write_memory(3, 0, range32(0x100C, 8), bytes, 0); },
         255, 6, "No memory at 0x1010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failure = failure_of(c.call);
        EXPECT_EQ(failure.category, c.category);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.message, c.text);
    }
}

TEST_F(XqtinyCommsTest, RegistersAndResets) {
    auto link = connect();
    simulator::simcore_comms& korva = link->target(0);
    korva.write_registers(1, {40, 0x03000000}, {0x80001000u, 0x1234u});
    std::vector<std::uint64_t> values;
    korva.read_registers(1, {0x03000000, 40, 7}, values);
    EXPECT_EQ(values, (std::vector<std::uint64_t>{0x1234u, 0x80001000u, 0}));
    korva.read_registers(0, {40}, values);
    EXPECT_EQ(values, std::vector<std::uint64_t>{0});

    // The device's registers are its memory words.
    link->write_registers(3, 0, {2}, {0xCAFEF00Du});
    std::uint8_t word[4] = {};
    link->read_memory(3, 0, range32(0x1008, 4), word, 0);
    std::uint32_t value = 0;
    std::memcpy(&value, word, 4);
    EXPECT_EQ(value, 0xCAFEF00Du);

    // A target reset clears the core's registers; the link's own hard reset does nothing.
    link->hard_reset();
    korva.read_registers(1, {40}, values);
    EXPECT_EQ(values, std::vector<std::uint64_t>{0x80001000u});
    korva.reset_target();
    korva.read_registers(1, {40}, values);
    EXPECT_EQ(values, std::vector<std::uint64_t>{0});
}

TEST_F(XqtinyCommsTest, EveryFailedLibraryCallIsASimulatorError) {
    auto link = connect();
    std::uint8_t bytes[8] = {};
    std::vector<std::uint64_t> values;
    const struct {
        const char* entry_point;
        std::function<void()> call;
    } cases[] = {
        {"XQtiny_ReadMemoryBlock", [&] { link->read_memory(0, 0, range32(0, 8), bytes, 0); }},
        {"XQtiny_ReadMemory", [&] { link->read_memory(0, 0, range32(0, 3), bytes, 0); }},
        {"XQtiny_ReadMemory", [&] { link->write_memory(0, 0, range32(0, 3), bytes, 0); }},
        {"XQtiny_WriteMemoryBlock", [&] { link->write_memory(0, 0, range32(0, 8), bytes, 0); }},
        {"XQtiny_ReadRegistersByIndex", [&] { link->read_registers(0, 0, {1}, values); }},
        {"XQtiny_WriteRegistersByIndex", [&] { link->write_registers(0, 0, {1}, {2}); }},
        // A failed reset is checked like every other call.
        {"XQtiny_HardReset", [&] { link->reset_target(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry_point);
        scoped_environment fail("FAKE_XQTINY_FAIL", c.entry_point);
        const auto failure = failure_of(c.call);
        EXPECT_EQ(failure.category, 255u);
        EXPECT_EQ(failure.code, 6u);
        EXPECT_EQ(failure.message, std::string(c.entry_point) + " failed (injected fault)");
        EXPECT_EQ(exceptions::error_triple_of(exceptions::simulator_error(failure.message)).code,
                  1u);
    }
}

TEST_F(XqtinyCommsTest, AProbeThatFailsLeavesTheTargetsFoundBefore) {
    const struct {
        const char* entry_point;
        int targets;
    } cases[] = {
        {"XQtiny_ConnectProbe", 0},    {"XQtiny_XQReset", 0},        {"XQtiny_SetJTAGClock", 0},
        {"XQtiny_GetSoCCount", 0},     {"XQtiny_GetCoreCount", 0},   {"XQtiny_GetJTAGId", 0},
        {"XQtiny_GetTargetFamily", 0}, {"XQtiny_GetThreadCount", 1}, {"XQtiny_ReadMemory", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry_point);
        logger_.lines.clear();
        scoped_environment fail("FAKE_XQTINY_FAIL", c.entry_point);
        auto link = connect("probe9");
        EXPECT_EQ(link->target_count(), c.targets);
        ASSERT_EQ(logger_.lines.size(), 1u);
        EXPECT_EQ(logger_.lines[0].level, 40);
        EXPECT_EQ(logger_.lines[0].text,
                  "Failed to connect to probe9 : " + std::string(c.entry_point) +
                      " failed (injected fault)\n");
    }
    // A probe that refuses the connection.
    logger_.lines.clear();
    scoped_environment only("FAKE_XQTINY_PROBES", "other");
    auto link = connect("probe9");
    EXPECT_EQ(link->target_count(), 0);
    ASSERT_EQ(logger_.lines.size(), 1u);
    EXPECT_EQ(logger_.lines[0].text,
              "Failed to connect to probe9 : Cannot connect to probe probe9\n");
}

TEST_F(XqtinyCommsTest, AMissingLibraryLeavesNoTargets) {
    test_support::scratch_directory empty;
    auto link = connect("probe", empty.path());
    EXPECT_EQ(link->target_count(), 0);
    ASSERT_EQ(logger_.lines.size(), 1u);
    EXPECT_EQ(logger_.lines[0].level, 40);
    EXPECT_EQ(logger_.lines[0].text.rfind("Failed to load XQtiny library (", 0), 0u)
        << logger_.lines[0].text;
    EXPECT_NE(logger_.lines[0].text.find(empty.path() + "XQtinyscript.so"), std::string::npos)
        << logger_.lines[0].text;
    const auto failure = failure_of([&] { link->thread_count(0); });
    EXPECT_EQ(failure.message, "Invalid target number 0");
}

} // namespace
