// The Galnor comms over the stand-in library, loaded from its folder with dlopen as the server
// loads the real one. The stand-in's cores come from GALNOR_STAND_IN_CORES, its faults from
// GALNOR_STAND_IN_FAIL; its call counters are read through the same loaded library.

#include "simulators/galnor/galnor_comms.h"

#include "foundation/os/file_system.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "probe_server/server_exception.h"
#include "simulators/comms/tests/comms_test_support.h"
#include "simulators/comms/typed_comms_factory.h"
#include "simulators/simcore_comms.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using comms_test::failure_of;
using comms_test::recording_logger;
using simulator::galnor_comms;
using test_support::scoped_environment;

std::string stand_in_directory() {
    const std::string file = XQ_GALNOR_STAND_IN;
    return file.substr(0, file.rfind('/'));
}

// How often the stand-in ran one of its operations.
long calls(const char* operation) {
    static void* library = ::dlopen(XQ_GALNOR_STAND_IN, RTLD_NOW);
    static auto count =
        reinterpret_cast<long (*)(const char*)>(::dlsym(library, "galnor_stand_in_calls"));
    return count(operation);
}

class GalnorCommsTest : public ::testing::Test {
protected:
    std::unique_ptr<galnor_comms> connect(std::map<std::string, std::string> keys = {}) {
        keys.emplace("search-path", stand_in_directory());
        settings_ = comms_test::settings_with(keys);
        return std::make_unique<galnor_comms>("board", logger_, 0, *settings_);
    }
    bool logged(const std::string& text) const {
        for (const auto& line : logger_.lines) {
            if (line.text == text) {
                return true;
            }
        }
        return false;
    }

    scoped_environment cores_{"GALNOR_STAND_IN_CORES", nullptr};
    scoped_environment fail_{"GALNOR_STAND_IN_FAIL", nullptr};
    std::unique_ptr<config::target_settings_impl> settings_;
    recording_logger logger_;
};

std::array<std::uint8_t, 4> identity(galnor_comms& link, int target) {
    return link.target(target).description().identity;
}

TEST_F(GalnorCommsTest, EveryRecentCoreIsAKorvaTargetWithItsVersionAsIdentity) {
    auto link = connect({{"use-read-write-registers", "false"}});
    ASSERT_EQ(link->target_count(), 2);
    for (int t = 0; t < 2; ++t) {
        const auto& d = link->target(t).description();
        EXPECT_EQ(d.family, 3u);
        EXPECT_EQ(d.kind, 3u);
        EXPECT_EQ(d.big_endian, 0u);
        EXPECT_EQ(link->thread_count(t), 1);
    }
    // KorvaA keeps its version in the identification word, KorvaB in its thread-enable word.
    EXPECT_EQ(identity(*link, 0), (std::array<std::uint8_t, 4>{1, 2, 0, 0}));
    EXPECT_EQ(identity(*link, 1), (std::array<std::uint8_t, 4>{1, 3, 7, 0}));
    EXPECT_TRUE(logged("Connecting to board"));
    EXPECT_TRUE(logged("Found korva \"KorvaB\""));
    EXPECT_TRUE(logged("  KORVA version = 0x01030700"));
    EXPECT_TRUE(logged("Trying to load libGalnorDyn.so from " + stand_in_directory() + ":" +
                       file_ops::executable_directory() + ":"));
    EXPECT_EQ(logger_.lines.back().text, "  use_read_write_registers = false");
    EXPECT_FALSE(link->use_read_write_registers(0));
}

TEST_F(GalnorCommsTest, TheFactoryConnectsToTheNameAfterTheKind) {
    simulator::typed_comms_factory<galnor_comms> factory;
    for (const auto& sim : std::vector<std::pair<std::string, std::string>>{
             {"galnor:board7", "board7"}, {"Galnor:x", "Galnor:x"}, {"galnor:", ""}}) {
        logger_.lines.clear();
        auto link = factory.create(
            *comms_test::settings_with({{"sim", sim.first}, {"search-path", stand_in_directory()}}),
            logger_, 0);
        EXPECT_EQ(link->target_count(), 2) << sim.first;
        EXPECT_TRUE(logged("Connecting to " + sim.second)) << sim.first;
    }
}

TEST_F(GalnorCommsTest, TheFilterAndTheOldestVersionChooseTheCores) {
    scoped_environment cores("GALNOR_STAND_IN_CORES",
                             "kOrVa1=1/0x01020000;other=1/0x01020000;korvaOld=1/0x0101ffff;"
                             "KORVAtx=0x01040853/0x7f7f7f7f;korv=1/0x01020000");
    auto link = connect({{"filter-cores", "korva"}, {"use-read-write-registers", "true"}});
    ASSERT_EQ(link->target_count(), 2);
    EXPECT_EQ(identity(*link, 0), (std::array<std::uint8_t, 4>{1, 2, 0, 0}));
    // The version comes from the thread-enable word alone: the identification word is not read.
    EXPECT_EQ(identity(*link, 1), (std::array<std::uint8_t, 4>{1, 4, 5, 0}));
    EXPECT_TRUE(logged("  ignoring this core because the version is < 0x01020000"));
    EXPECT_TRUE(
        logged("  ignoring core because name does not match filter-cores \"korva\", ignoring"));
    EXPECT_TRUE(link->use_read_write_registers(0));
}

TEST_F(GalnorCommsTest, MemoryMovesWholeWordsAndTheTailThroughItsWord) {
    auto link = connect();
    std::vector<std::uint8_t> fill(16, 0xEE);
    link->write_memory(0, 0, zel::make_range32(0x1000, 16), fill.data(), 0);
    // Lengths around the word size, each written over the fill and read back with one more word.
    for (std::uint32_t length = 0; length <= 9; ++length) {
        link->write_memory(0, 0, zel::make_range32(0x1000, 16), fill.data(), 0);
        std::vector<std::uint8_t> data(length);
        for (std::uint32_t i = 0; i < length; ++i) {
            data[i] = static_cast<std::uint8_t>(0x10 + i);
        }
        link->write_memory(0, 0, zel::make_range32(0x1000, length), data.data(), 0);
        std::vector<std::uint8_t> read(length + 4, 0);
        link->read_memory(0, 0, zel::make_range32(0x1000, length + 4), read.data(), 0);
        std::vector<std::uint8_t> expected = data;
        expected.resize(length + 4, 0xEE);
        EXPECT_EQ(read, expected) << length;
        // A short read fills exactly its bytes.
        std::vector<std::uint8_t> shorter(length + 1, 0x55);
        link->read_memory(0, 0, zel::make_range32(0x1000, length), shorter.data(), 0);
        EXPECT_EQ(std::vector<std::uint8_t>(shorter.begin(), shorter.begin() + length), data);
        EXPECT_EQ(shorter[length], 0x55);
    }
    // The cores have memories of their own; a write of nothing makes no call.
    std::vector<std::uint8_t> other(4, 0xFF);
    link->read_memory(1, 0, zel::make_range32(0x1000, 4), other.data(), 0);
    EXPECT_EQ(other, std::vector<std::uint8_t>(4, 0));
    const long writes = calls("writeblock");
    link->write_memory(0, 0, zel::make_range32(0x1000, 0), other.data(), 0);
    EXPECT_EQ(calls("writeblock"), writes);
    EXPECT_FALSE(link->has_memory_type(0, 0));
    EXPECT_EQ(failure_of([&] {
                  link->read_memory(0, 0, zel::make_range32(0x1000, 4), other.data(), 1);
              }).message,
              "Simulator does not support that memory type");
}

TEST_F(GalnorCommsTest, RegistersArePerThreadAndAThreadIsSelectedOnceUntilItChanges) {
    auto link = connect();
    const long selections = calls("set_thread");
    link->write_registers(0, 0, {5, 6}, {11, 12});
    link->write_registers(0, 0, {5}, {13});
    EXPECT_EQ(calls("set_thread"), selections + 1);
    link->write_registers(0, 1, {5}, {22});
    EXPECT_EQ(calls("set_thread"), selections + 2);
    std::vector<std::uint64_t> values;
    link->read_registers(0, 0, {5, 6, 7}, values);
    EXPECT_EQ(values, (std::vector<std::uint64_t>{13, 12, 0}));
    link->read_registers(0, 1, {5}, values);
    EXPECT_EQ(values, (std::vector<std::uint64_t>{22}));
    EXPECT_EQ(calls("set_thread"), selections + 4);
}

TEST_F(GalnorCommsTest, LibraryFailuresOfRequestsRaiseTheirCategories) {
    struct failure_case {
        const char* fail;
        std::uint32_t category;
        std::uint32_t code;
        const char* message;
    };
    const failure_case cases[] = {
        {"readblock=-16", 255, 8, "Simulator is in use"},
        {"readblock=-12", 3, 2,
         "board : Failed to read memory, error = -12 (TIMEOUT : Command timed out)"},
        {"readblock=-99", 255, 6, "board : Failed to read memory, error = -99 (Unknown error)"},
        {"writereg=-15", 3, 2,
         "board : Failed to write register, error = -15 (TGTLOST : Target no longer responding)"},
        {"readreg=-6", 255, 6,
         "board : Failed to read register, error = -6 (INVAL : Invalid parameter)"},
        {"set_thread=-99", 255, 6, "board : Failed to set thread, error = -99 (Unknown error)"},
        {"writeblock=-16", 255, 8, "Simulator is in use"},
    };
    auto link = connect();
    std::uint32_t thread = 0;
    for (const auto& c : cases) {
        scoped_environment fail("GALNOR_STAND_IN_FAIL", c.fail);
        std::vector<std::uint8_t> bytes(8, 1);
        std::vector<std::uint64_t> values{1};
        // A new thread each time, so that its selection is part of the request.
        ++thread;
        const auto f = failure_of([&] {
            link->read_memory(0, thread, zel::make_range32(0x2000, 8), bytes.data(), 0);
            link->write_memory(0, thread, zel::make_range32(0x2000, 8), bytes.data(), 0);
            link->read_registers(0, thread, {1}, values);
            link->write_registers(0, thread, {1}, values);
        });
        EXPECT_EQ(f.category, c.category) << c.fail;
        EXPECT_EQ(f.code, c.code) << c.fail;
        EXPECT_EQ(f.message, c.message) << c.fail;
    }
    // The link still serves once the library answers again.
    std::vector<std::uint8_t> bytes(4, 0);
    link->read_memory(0, 0, zel::make_range32(0x2000, 4), bytes.data(), 0);
    const auto ioctl = failure_of([&] { link->ioctl(0, 0, 3, 0, nullptr); });
    EXPECT_EQ(ioctl.category, 2u);
    EXPECT_EQ(ioctl.code, 9u);
    EXPECT_EQ(ioctl.message, "Command not available in this comms type");
}

TEST_F(GalnorCommsTest, ConnectionFailuresAreLoggedOrReachTheCaller) {
    struct failure_case {
        const char* fail;
        // 0 when the failure is logged and the link has no targets.
        std::uint32_t category;
        std::uint32_t code;
        const char* text;
    };
    const failure_case cases[] = {
        {"connect=-99", 0, 0,
         "Failed to connect to board : board : Failed to conn_connect, error = -99 (Unknown "
         "error)\n"},
        {"explore=-11", 0, 0,
         "Failed to connect to board : board : Failed to jtag_explore, error = -11 (NOTEXPLORED : "
         "JTAG chain not yet explored)\n"},
        {"settck=-6", 0, 0,
         "Failed to connect to board : board : Failed to jtag_settck, error = -6 (INVAL : Invalid "
         "parameter)\n"},
        {"connect=-12", 3, 2,
         "board : Failed to conn_connect, error = -12 (TIMEOUT : Command timed out)"},
        {"explore=-16", 255, 8, "Simulator is in use"},
    };
    for (const auto& c : cases) {
        scoped_environment fail("GALNOR_STAND_IN_FAIL", c.fail);
        logger_.lines.clear();
        const long destroyed = calls("destroy");
        const long released = calls("release");
        std::unique_ptr<galnor_comms> link;
        const auto f = failure_of([&] { link = connect({{"jtag-clock", "1000"}}); });
        EXPECT_EQ(f.category, c.category) << c.fail;
        EXPECT_EQ(f.code, c.code) << c.fail;
        if (c.category == 0) {
            ASSERT_TRUE(link) << c.fail;
            EXPECT_EQ(link->target_count(), 0) << c.fail;
            EXPECT_EQ(logger_.lines.back().text, c.text) << c.fail;
            link.reset();
        } else {
            EXPECT_EQ(f.message, c.text) << c.fail;
        }
        // A connection that was made is released and destroyed either way.
        EXPECT_EQ(calls("release"), released + 1) << c.fail;
        EXPECT_EQ(calls("destroy"), destroyed + 1) << c.fail;
    }
}

TEST_F(GalnorCommsTest, WithoutTheLibraryTheLinkHasNoTargets) {
    test_support::scratch_directory empty;
    settings_ = comms_test::settings_with({{"search-path", empty.path()}});
    const long released = calls("release");
    {
        galnor_comms link("board", logger_, 0, *settings_);
        EXPECT_EQ(link.target_count(), 0);
        EXPECT_EQ(logger_.lines.back().text.rfind("Failed to load galnor library (", 0), 0u);
        std::vector<std::uint8_t> bytes(4);
        const auto f =
            failure_of([&] { link.read_memory(0, 0, zel::make_range32(0, 4), bytes.data(), 0); });
        EXPECT_EQ(f.category, 255u);
        std::vector<std::uint64_t> values;
        EXPECT_EQ(failure_of([&] { link.read_registers(0, 0, {1}, values); }).category, 255u);
    }
    EXPECT_EQ(calls("release"), released);
}

} // namespace
