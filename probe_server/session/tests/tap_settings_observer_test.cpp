/*
 * Drives a settings manager with an observer attached and checks what each written setting does to
 * a TAP, to the stored value and to the probe's INI file. A write goes through the settings
 * manager to the observer, which may call the fake TAP; the value read back afterwards shows
 * whether the write was kept, adjusted or refused. The fake TAP logs its calls as text, so one
 * comparison covers order, arguments and the absence of extra calls. The tests also alter the
 * operating mode and the link protocol between writes, because the observer's answer depends on
 * their current state.
 */
#include "probe_server/session/tap_settings_observer.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::file_contents;
using test_support::scratch_directory;

// A TAP that notes the settings calls it gets, as text, and can make only clocks up to a limit.
class fake_tap : public dumb_tap {
public:
    std::vector<std::string> calls;
    // A request above this is cut to it: 40000000 gives 31250000, while 10000000 passes unchanged.
    std::uint32_t fastest_clock = 31250000;
    int link = jtag_protocol::jtag;
    bool fail_timeout_factor = false;

    void scan_sequence(unsigned, int, unsigned, unsigned, const std::uint32_t*, std::uint32_t*,
                       bool) override {}
    void tap_reset(int) override {}
    std::uint32_t set_jtag_clock(std::uint32_t hz) override {
        // Logs the requested rate before the cut, so a test can tell what was asked for from what
        // came into force.
        calls.push_back("clock " + std::to_string(hz));
        return dumb_tap::set_jtag_clock(std::min(hz, fastest_clock));
    }
    void set_sideband(int type, bool level) override {
        calls.push_back("sideband " + std::to_string(type) + " " + std::to_string(level));
    }
    void set_scan_logging(bool on) override { calls.push_back("logging " + std::to_string(on)); }
    void set_timeout_factor(unsigned factor) override {
        // Throws before logging, so a failed call leaves no entry in the list.
        if (fail_timeout_factor) {
            throw exceptions::probe_error(5, "probe not answering");
        }
        calls.push_back("timeout " + std::to_string(factor));
    }
    void set_protocol(int protocol) override {
        calls.push_back("protocol " + std::to_string(protocol));
        // Kept so that protocol() reports the last protocol set, as a real link would.
        link = protocol;
    }
    int protocol() const override { return link; }
    void set_jtag_edge(int which, int edge) override {
        calls.push_back("edge " + std::to_string(which) + " " + std::to_string(edge));
    }
};

// The defaults describe success: if the action does not throw, the text comparison fails showing
// "no error".
struct failure {
    int category = 0;
    int code = 0;
    std::string text = "no error";
};

// Runs the action and turns a base_exception into plain values; an exception of another type
// passes through and fails the test.
template <typename Action>
failure failure_of(Action action) {
    failure f;
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        f.category = e.category();
        f.code = e.code();
        f.text = e.what();
    }
    return f;
}

// A QB34 session whose INI file lies in a scratch directory, with the observer registered.
class TapSettingsObserverTest : public ::testing::Test {
protected:
    // Members are built in declaration order, not in the order written here: scratch must precede
    // identity, because places() uses its path, and observer comes last because it takes the
    // others.
    TapSettingsObserverTest()
        : identity("Quillbox 34", places()), jtag(std::make_shared<fake_tap>()),
          observer(jtag, settings, identity, mode) {
        settings.set_observer(&observer);
    }
    void SetUp() override { server_log_detail::reset_for_tests(); }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    probe_locations places() const {
        probe_locations l = probe_locations::defaults();
        l.qb34_ini = scratch.path() + "QB34.ini";
        return l;
    }
    void write(const char* name, std::uint32_t value) {
        settings.write_setting(0, 0, 0, name, value);
    }
    std::uint32_t read(const char* name) const { return settings.read_setting(0, 0, 0, name); }

    scratch_directory scratch;
    settings_manager settings;
    probe_identity identity;
    std::shared_ptr<fake_tap> jtag;
    operating_mode mode = operating_mode::uncommitted;
    tap_settings_observer observer;
};

TEST_F(TapSettingsObserverTest, TheClockInForceIsStoredAndSaved) {
    write("jtag clock", 40000000);
    EXPECT_EQ(jtag->calls, std::vector<std::string>{"clock 40000000"});
    EXPECT_EQ(read("jtag clock"), 31250000u);
    EXPECT_EQ(file_contents(scratch.path() + "QB34.ini"), "jtag_clock 31250000\n");
    EXPECT_EQ(identity.load_jtag_clock(), 31250000u);

    write("jtag clock", 10000000);
    EXPECT_EQ(read("jtag clock"), 10000000u);
    // The file holds a single line again, so a second save replaces the first instead of adding to
    // it.
    EXPECT_EQ(file_contents(scratch.path() + "QB34.ini"), "jtag_clock 10000000\n");
}

TEST_F(TapSettingsObserverTest, SidebandLinesTakeTheLevel) {
    // A level is reduced to on or off: 5 reaches the TAP as 1, and 1 is also what is stored.
    write("assert ntrst", 5);
    write("assert dint", 1);
    write("assert nhardreset", 0);
    EXPECT_EQ(jtag->calls,
              (std::vector<std::string>{"sideband 3 1", "sideband 2 1", "sideband 0 0"}));
    EXPECT_EQ(read("assert ntrst"), 1u);
}

TEST_F(TapSettingsObserverTest, LoggingTimeoutAndLogLevel) {
    // The logging switch is reduced in the same way, 9 to 1, whereas the timeout factor below
    // arrives unchanged.
    write("jtag logging", 9);
    write("timeout scale", 77);
    EXPECT_EQ(jtag->calls, (std::vector<std::string>{"logging 1", "timeout 77"}));
    write("log level", 6);
    EXPECT_EQ(global_log_level(), 6);
    write("log level", 2);
    EXPECT_EQ(global_log_level(), 2);
}

TEST_F(TapSettingsObserverTest, TheProtocolChangesOnlyBeforeTheChainIsDescribed) {
    mode = operating_mode::scan_only;
    // Setting 0 reaches the TAP as protocol 1, yet 0 stays stored; the 2 written later is passed
    // on as 2.
    write("tap protocol", 0);
    EXPECT_EQ(jtag->calls, std::vector<std::string>{"protocol 1"});
    EXPECT_EQ(read("tap protocol"), 0u);
    mode = operating_mode::uncommitted;
    write("tap protocol", 2);
    EXPECT_EQ(jtag->calls.back(), "protocol 2");

    for (operating_mode locked : {operating_mode::autodetect, operating_mode::table}) {
        mode = locked;
        jtag->calls.clear();
        const failure f = failure_of([&] { write("tap protocol", 1); });
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 9);
        EXPECT_EQ(f.text, "Cannot change tap protocol in autodetect or table mode");
        // The refusal comes before the TAP is touched, and the 2 accepted earlier remains the
        // stored value.
        EXPECT_TRUE(jtag->calls.empty());
        EXPECT_EQ(read("tap protocol"), 2u);
    }
}

TEST_F(TapSettingsObserverTest, EdgesChangeOnlyOnAJtagLink) {
    write("jtag input edge", 0);
    write("jtag output edge", 0);
    EXPECT_EQ(jtag->calls, (std::vector<std::string>{"edge 0 0", "edge 1 0"}));

    // Assigned directly rather than through set_protocol, so no call is logged.
    jtag->link = jtag_protocol::cjtag;
    jtag->calls.clear();
    for (const char* name : {"jtag input edge", "jtag output edge"}) {
        const failure f = failure_of([&] { write(name, 1); });
        EXPECT_EQ(f.code, 9);
        EXPECT_EQ(f.text, "Cannot change JTAG edge in non JTAG mode");
        // Still the 0 written while the link was JTAG, so the refused 1 was not stored.
        EXPECT_EQ(read(name), 0u);
    }
    EXPECT_TRUE(jtag->calls.empty());
}

TEST_F(TapSettingsObserverTest, TapErrorsPassThroughAndTheOldValueStays) {
    jtag->fail_timeout_factor = true;
    const failure f = failure_of([&] { write("timeout scale", 3); });
    EXPECT_EQ(f.category, 1);
    EXPECT_EQ(f.code, 5);
    EXPECT_EQ(f.text, "probe not answering");
    // Nothing was written successfully before, so 50 is the setting's initial value.
    EXPECT_EQ(read("timeout scale"), 50u);
}

// These names cause no TAP call, and the values read back are exactly those written.
TEST_F(TapSettingsObserverTest, OtherSettingsAreOnlyStored) {
    write("reset duration", 900);
    write("cjtag oac length", 4);
    write("pracc timeout", 800);
    EXPECT_TRUE(jtag->calls.empty());
    EXPECT_EQ(read("reset duration"), 900u);
    EXPECT_EQ(read("pracc timeout"), 800u);
}

} // namespace
