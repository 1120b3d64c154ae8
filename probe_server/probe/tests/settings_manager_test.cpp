#include "probe_server/probe/settings_manager.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_core.h"
#include "probe_server/probe/tests/support/failure.h"
#include "probe_server/probe/tests/support/recording_observer.h"
#include "probe_server/probe/tests/support/settings_table.h"
#include "probe_server/tests/support/diagnostic_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using session_test::recording_core;
using session_test::recording_observer;
using session_test::setting_rows;

const std::uint32_t korva_kinds = 2;
const std::uint32_t mips_kinds = 4 | 8 | 16;

using session_test::failure;
using session_test::failure_of;

std::string error_log() {
    return log_test::diagnostic_log("XQ Error Log");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string names_of_kinds(std::uint32_t kinds) {
    std::string text;
    for (const auto& row : setting_rows()) {
        if ((session_test::kind_bit(row.kind) & kinds) != 0) {
            text += (text.empty() ? "" : "\n") + std::string(row.name);
        }
    }
    return text;
}

class SettingsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_log_detail::reset_for_tests();
        manager.set_observer(&observer);
    }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    std::uint32_t probe_read(const std::string& name) const {
        return manager.read_setting(0, 0, 0, name);
    }

    settings_manager manager;
    recording_observer observer;
};

// Every setting, from the one table: its id and name both ways, its default, a write at probe
// scope that reads back and reaches the observer, and its refusal of values it does not take.
TEST_F(SettingsManagerTest, EverySettingReadsWritesValidatesAndNotifies) {
    for (const auto& row : setting_rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(settings_manager::setting_id(row.name), row.id);
        EXPECT_EQ(settings_manager::setting_name(row.id), row.name);
        EXPECT_EQ(probe_read(row.name), row.default_value);
        EXPECT_EQ(settings_manager::get(manager.defaults(), row.id), row.default_value);

        observer.calls.clear();
        const std::uint32_t value = session_test::changed_value(row);
        manager.write_setting(0, 0, 0, row.name, value);
        const std::uint32_t expected = session_test::read_back(row, value);
        EXPECT_EQ(probe_read(row.name), expected);
        ASSERT_EQ(observer.calls.size(), 1u);
        EXPECT_EQ(observer.calls[0].first, row.name);
        EXPECT_EQ(observer.calls[0].second, expected);

        if (!row.accepted.empty()) {
            observer.calls.clear();
            const failure f = failure_of([&] { manager.write_setting(0, 0, 0, row.name, 7); });
            EXPECT_EQ(f.category, 2);
            EXPECT_EQ(f.code, 3);
            EXPECT_EQ(f.text, session_test::refusal_of(row.name));
            EXPECT_EQ(probe_read(row.name), expected);
            EXPECT_TRUE(observer.calls.empty());
        }
        // The defaults stay what they were.
        EXPECT_EQ(settings_manager::get(manager.defaults(), row.id), row.default_value);
    }
}

// Every setting appears in the list exactly when the registered cores can use its kind.
TEST_F(SettingsManagerTest, TheListFollowsTheKindsOfTheRegisteredCores) {
    EXPECT_EQ(manager.read_setting_list(false), names_of_kinds(31));
    for (std::uint32_t kind : {2u, 4u, 8u, 16u}) {
        SCOPED_TRACE(kind);
        settings_manager m;
        settings_core core(m, 0, 0, kind);
        EXPECT_EQ(m.read_setting_list(false), names_of_kinds(1 | kind));
        for (const auto& row : setting_rows()) {
            const bool usable = (session_test::kind_bit(row.kind) & (1 | kind)) != 0;
            const failure f = failure_of([&] { m.read_setting(0, 0, 0, row.name); });
            EXPECT_EQ(f.text == "no error", usable) << row.name;
        }
    }
}

TEST_F(SettingsManagerTest, ListWithValuesBeforeAnyCore) {
    const auto lines = lines_of(manager.read_setting_list(true));
    ASSERT_EQ(lines.size(), 80u);
    EXPECT_EQ(lines[0], "allow fixedmap accesses=0x0");
    EXPECT_EQ(lines[35], "jtag clock=0x1dcd650");
    EXPECT_EQ(lines[9], "calibrate trace=0xffffffff");
    EXPECT_EQ(lines[79], "using bev overlay=0x0");
    EXPECT_NE(manager.read_setting_list(true).back(), '\n');
}

TEST_F(SettingsManagerTest, ACoreValueThatDiffersAddsALine) {
    recording_core core(manager, 0, 1, mips_kinds);
    manager.write_setting(2, 0, 1, "lazy freeze", 2);
    const auto lines = lines_of(manager.read_setting_list(true));
    const auto at = std::find(lines.begin(), lines.end(), "lazy freeze=0x1");
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), "lazy freeze.s0c1=0x00000002");
    // Values equal to the probe value add nothing.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find(".s0c1=") != l.npos; }),
              1);
}

TEST_F(SettingsManagerTest, OnlyKorvaCoresLeaveOutTheOtherKinds) {
    recording_core a(manager, 0, 0, korva_kinds);
    recording_core b(manager, 1, 0, korva_kinds);
    const std::string list = manager.read_setting_list(false);
    EXPECT_EQ(list, names_of_kinds(1 | 2));
    EXPECT_EQ(list.find("pracc timeout"), std::string::npos);
    const failure f = failure_of([&] { probe_read("pracc timeout"); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, "Setting 'pracc timeout' is a mips setting and is not valid for any core "
                      "(available types are probe|korva)");
}

TEST_F(SettingsManagerTest, NamesAreExact) {
    for (const char* name : {"Jtag Clock", "jtag  clock", "jtag clock ", ""}) {
        const failure f = failure_of([&] { probe_read(name); });
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 3);
        EXPECT_EQ(f.text, "Unknown setting '" + std::string(name) + "'");
    }
    EXPECT_EQ(settings_manager::setting_name(80), "<setting unknown: 80>");
    EXPECT_EQ(settings_manager::setting_name(4000000000u), "<setting unknown: 4000000000>");
}

TEST_F(SettingsManagerTest, ProbeSettingsRefuseSocAndCoreScope) {
    recording_core core(manager, 0, 0, mips_kinds);
    for (int scope : {1, 2, 9}) {
        const failure w =
            failure_of([&] { manager.write_setting(scope, 0, 0, "tap protocol", 1); });
        EXPECT_EQ(w.code, 3);
        EXPECT_EQ(w.text, "Setting 'tap protocol' is a probe option and must not be used with " +
                              scope_text(scope) + " scope");
        const failure r = failure_of([&] { manager.read_setting(scope, 0, 0, "jtag clock"); });
        EXPECT_EQ(r.text, "Setting 'jtag clock' is a probe option and must not be used with " +
                              scope_text(scope) + " scope");
    }
    EXPECT_EQ(failure_of([&] { manager.write_setting(2, 0, 0, "tap protocol", 1); }).text,
              "Setting 'tap protocol' is a probe option and must not be used with core scope");
    EXPECT_EQ(failure_of([&] { manager.write_setting(0, 0, 0, "tap protocol", 5); }).text,
              "Bad value for setting Tap Protocol, must be one of {0, 1, 2, 3, 4}");
    EXPECT_EQ(probe_read("tap protocol"), 0u);
}

TEST_F(SettingsManagerTest, ARefusedValueAtCoreScopeIsLoggedAndTheWriteSucceeds) {
    recording_core core(manager, 0, 0, mips_kinds);
    EXPECT_NO_THROW(manager.write_setting(2, 0, 0, "lazy freeze", 7));
    EXPECT_EQ(manager.read_setting(2, 0, 0, "lazy freeze"), 1u);
    EXPECT_TRUE(core.calls.empty());
    EXPECT_NE(error_log().find("on_setting lazy freeze: Bad value for setting Lazy Freeze, must "
                               "be one of {0, 1, 2}"),
              std::string::npos);

    const failure f = failure_of([&] { manager.write_setting(0, 0, 0, "lazy freeze", 7); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, "Bad value for setting Lazy Freeze, must be one of {0, 1, 2}");
    EXPECT_EQ(probe_read("lazy freeze"), 1u);
    EXPECT_TRUE(observer.calls.empty());
}

TEST_F(SettingsManagerTest, FastMonCacheModeTakesThreeButNotOne) {
    EXPECT_NO_THROW(manager.write_setting(0, 0, 0, "fast mon cache mode", 3));
    EXPECT_EQ(probe_read("fast mon cache mode"), 3u);
    EXPECT_EQ(failure_of([&] { manager.write_setting(0, 0, 0, "fast mon cache mode", 1); }).text,
              "Bad value for setting Fast Mon Cache Mode, must be one of {0, 3}");
    EXPECT_EQ(probe_read("fast mon cache mode"), 3u);
}

TEST_F(SettingsManagerTest, ASettingNoCoreCanTakeIsRefusedAtProbeScopeWithoutNotice) {
    recording_core korva(manager, 0, 0, korva_kinds);
    const failure f = failure_of([&] { manager.write_setting(0, 0, 0, "pracc timeout", 9); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, "Setting 'pracc timeout' is a mips setting and is not valid for any core "
                      "(available types are probe|korva)");
    EXPECT_EQ(settings_manager::get(manager.probe_values(), 56), 500u);
    EXPECT_TRUE(observer.calls.empty());
    EXPECT_TRUE(korva.calls.empty());
}

TEST_F(SettingsManagerTest, CoreScopeReachesOnlyThatCore) {
    recording_core a(manager, 0, 0, mips_kinds);
    recording_core b(manager, 0, 1, mips_kinds);
    manager.write_setting(2, 0, 1, "pracc timeout", 900);
    EXPECT_EQ(manager.read_setting(2, 0, 1, "pracc timeout"), 900u);
    EXPECT_EQ(manager.read_setting(2, 0, 0, "pracc timeout"), 500u);
    EXPECT_EQ(probe_read("pracc timeout"), 500u);
    EXPECT_EQ(b.own_settings().mips.pracc_timeout, 900u);
    EXPECT_TRUE(a.calls.empty());
    ASSERT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(b.calls[0], std::make_pair(std::string("pracc timeout"), 900u));
    EXPECT_TRUE(observer.calls.empty());

    const failure missing = failure_of([&] { manager.write_setting(2, 0, 5, "lazy freeze", 2); });
    EXPECT_EQ(missing.code, 3);
    EXPECT_EQ(missing.text, "Setting 'lazy freeze' is a mips setting and is not valid for s0c5 "
                            "(available types are )");
    EXPECT_EQ(failure_of([&] { manager.read_setting(2, 3, 4, "lazy freeze"); }).text,
              "Setting 'lazy freeze' is a mips setting and is not valid for s3c4 (available "
              "types are )");
}

TEST_F(SettingsManagerTest, SocScopeReachesTheCoresOfThatSoc) {
    recording_core a(manager, 1, 0, mips_kinds);
    recording_core b(manager, 1, 3, korva_kinds);
    recording_core c(manager, 2, 0, mips_kinds);
    manager.write_setting(1, 1, 0, "pracc timeout", 777);
    EXPECT_EQ(a.own_settings().mips.pracc_timeout, 777u);
    EXPECT_EQ(b.own_settings().mips.pracc_timeout, 500u); // not concerned
    EXPECT_EQ(c.own_settings().mips.pracc_timeout, 500u);
    EXPECT_EQ(manager.read_setting(1, 1, 99, "pracc timeout"), 777u);
    EXPECT_EQ(manager.read_setting(1, 1, 0, "debug route"), 0u);
    EXPECT_EQ(failure_of([&] { manager.read_setting(1, 3, 0, "debug route"); }).text,
              "Setting 'debug route' is a korva setting and is not valid for soc3 (available "
              "types are )");
    EXPECT_EQ(failure_of([&] { manager.write_setting(1, 2, 0, "debug route", 1); }).text,
              "Setting 'debug route' is a korva setting and is not valid for soc2 (available "
              "types are mips|dbu|ejtag)");
}

TEST_F(SettingsManagerTest, ProbeScopeReachesEveryConcernedCore) {
    recording_core mips(manager, 0, 0, mips_kinds);
    recording_core korva(manager, 0, 1, korva_kinds);
    recording_core quv(manager, 0, 2, 0);
    manager.write_setting(0, 0, 0, "pracc timeout", 600);
    EXPECT_EQ(mips.own_settings().mips.pracc_timeout, 600u);
    EXPECT_EQ(korva.own_settings().mips.pracc_timeout, 500u);
    EXPECT_EQ(quv.own_settings().mips.pracc_timeout, 600u);
    EXPECT_EQ(mips.calls.size(), 1u);
    EXPECT_TRUE(korva.calls.empty());
    EXPECT_EQ(quv.calls.size(), 1u);
    ASSERT_EQ(observer.calls.size(), 1u);

    // A probe setting is told to every registered core; only kind-0 entries store it.
    manager.write_setting(0, 0, 0, "reset duration", 250);
    EXPECT_EQ(mips.calls.back(), std::make_pair(std::string("reset duration"), 250u));
    EXPECT_EQ(korva.calls.back(), std::make_pair(std::string("reset duration"), 250u));
    EXPECT_EQ(quv.calls.back(), std::make_pair(std::string("reset duration"), 250u));
    EXPECT_EQ(mips.core_settings().probe.reset_duration, 250u);
    const auto& entries = manager.core_entries();
    EXPECT_EQ(entries.at({0, 0}).record.probe.reset_duration, 500u);
    EXPECT_EQ(entries.at({0, 2}).record.probe.reset_duration, 250u);
}

TEST_F(SettingsManagerTest, AFailingObserverRestoresTheProbeValue) {
    observer.failing_setting = "jtag clock";
    EXPECT_THROW(manager.write_setting(0, 0, 0, "jtag clock", 1000), std::runtime_error);
    EXPECT_EQ(probe_read("jtag clock"), 31250000u);
    EXPECT_NE(error_log().find("on_setting jtag clock: refused by observer"), std::string::npos);
}

TEST_F(SettingsManagerTest, ProbeScopeFailsWhenEveryCoreFails) {
    recording_core a(manager, 0, 0, mips_kinds);
    recording_core b(manager, 1, 2, mips_kinds);
    a.failing_setting = b.failing_setting = "lazy freeze";
    a.failure_text = "core a busy";
    b.failure_text = "core b busy";
    const failure f = failure_of([&] { manager.write_setting(0, 0, 0, "lazy freeze", 2); });
    EXPECT_EQ(f.category, 2);
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.text, "on_setting lazy freeze all cores failed\n : s0c0 : core a busy\n : s1c2 "
                      ": core b busy");
    EXPECT_EQ(probe_read("lazy freeze"), 1u);
    EXPECT_EQ(a.own_settings().mips.lazy_freeze, 1u);
    EXPECT_EQ(b.own_settings().mips.lazy_freeze, 1u);
    const std::string log = error_log();
    EXPECT_NE(log.find("on_setting lazy freeze: core a busy"), std::string::npos);
    EXPECT_NE(log.find("on_setting lazy freeze: core b busy"), std::string::npos);
}

TEST_F(SettingsManagerTest, ProbeScopeSucceedsWhenOneCoreTakesTheValue) {
    recording_core a(manager, 0, 0, mips_kinds);
    recording_core b(manager, 0, 1, mips_kinds);
    a.failing_setting = "lazy freeze";
    EXPECT_NO_THROW(manager.write_setting(0, 0, 0, "lazy freeze", 2));
    EXPECT_EQ(probe_read("lazy freeze"), 2u);
    EXPECT_EQ(a.own_settings().mips.lazy_freeze, 1u);
    EXPECT_EQ(b.own_settings().mips.lazy_freeze, 2u);
    // A core not concerned counts as a success too.
    recording_core korva(manager, 0, 2, korva_kinds);
    b.failing_setting = "lazy freeze";
    EXPECT_NO_THROW(manager.write_setting(0, 0, 0, "lazy freeze", 0));
    EXPECT_EQ(probe_read("lazy freeze"), 0u);
}

TEST_F(SettingsManagerTest, CoreEntryIsMadeFromTheProbeValues) {
    manager.write_setting(0, 0, 0, "pracc timeout", 321);
    core_part& part = manager.core_entry(4, 5);
    EXPECT_EQ(part.mips.pracc_timeout, 321u);
    const auto& entry = manager.core_entries().at({4, 5});
    EXPECT_EQ(entry.owner, nullptr);
    EXPECT_EQ(entry.kinds, 0u);
    EXPECT_EQ(&manager.core_entry(4, 5), &part);
    // An unregistered entry has no say in the kinds.
    EXPECT_EQ(manager.read_setting_list(false), names_of_kinds(31));
}

TEST_F(SettingsManagerTest, EntriesAreVisitedInKeyOrder) {
    recording_core late(manager, 2, 0, mips_kinds);
    recording_core early(manager, 0, 7, mips_kinds);
    recording_core middle(manager, 1, 0, mips_kinds);
    manager.write_setting(2, 2, 0, "lazy freeze", 2);
    manager.write_setting(2, 0, 7, "lazy freeze", 0);
    const auto lines = lines_of(manager.read_setting_list(true));
    const auto at = std::find(lines.begin(), lines.end(), "lazy freeze=0x1");
    ASSERT_LT(at + 2, lines.end());
    EXPECT_EQ(*(at + 1), "lazy freeze.s0c7=0x00000000");
    EXPECT_EQ(*(at + 2), "lazy freeze.s2c0=0x00000002");
}

} // namespace
