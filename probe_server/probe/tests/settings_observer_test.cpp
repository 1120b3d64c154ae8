/*
 * Checks how notify_setting turns a setting id and a raw value into one notification on a
 * settings_observer. The shared table supplies the ids and names, and recording_observer notes
 * what arrived, so the tests compare the two. The remaining cases cover zero flags, ids past the
 * table, an observer without overrides, and one that throws.
 */
#include "probe_server/probe/settings_observer.h"

#include "probe_server/probe/tests/support/recording_observer.h"
#include "probe_server/probe/tests/support/settings_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using session_test::recording_observer;
using session_test::setting_rows;

TEST(SettingsObserverTest, EveryIdReachesTheNotificationOfItsSetting) {
    for (const auto& row : setting_rows()) {
        SCOPED_TRACE(row.name);
        recording_observer observer;
        notify_setting(observer, row.id, 0x12345678);
        // Asserted, because calls[0] below must not be read from an empty vector.
        ASSERT_EQ(observer.calls.size(), 1u);
        EXPECT_EQ(observer.calls[0].first, row.name);
        // A boolean arrives as 1 or 0, a number as written.
        EXPECT_EQ(observer.calls[0].second, row.type == session_test::flag ? 1u : 0x12345678u);
    }
}

TEST(SettingsObserverTest, BooleanZeroArrivesAsZero) {
    recording_observer observer;
    notify_setting(observer, 8, 0);  // assert ntrst
    notify_setting(observer, 35, 0); // jtag clock
    ASSERT_EQ(observer.calls.size(), 2u);
    EXPECT_EQ(observer.calls[0], std::make_pair(std::string("assert ntrst"), 0u));
    EXPECT_EQ(observer.calls[1], std::make_pair(std::string("jtag clock"), 0u));
}

TEST(SettingsObserverTest, IdsFromEightyOnCallNothing) {
    recording_observer observer;
    // The table ends at id 79, so 80 is the first id past it and 0xffffffff the largest.
    for (std::uint32_t id : {80u, 81u, 1000u, 0xffffffffu}) {
        notify_setting(observer, id, 1);
    }
    EXPECT_TRUE(observer.calls.empty());
}

TEST(SettingsObserverTest, TheDefaultNotificationsDoNothing) {
    class silent : public settings_observer {};
    silent observer;
    for (std::uint32_t id = 0; id < 80; ++id) {
        EXPECT_NO_THROW(notify_setting(observer, id, 3));
    }
}

TEST(SettingsObserverTest, AFailingNotificationPassesItsErrorOn) {
    recording_observer observer;
    observer.failing_setting = "timeout scale";
    EXPECT_THROW(notify_setting(observer, 70, 9), std::runtime_error);
    // Id 69 is another setting, so the refusal armed for "timeout scale" does not touch it.
    EXPECT_NO_THROW(notify_setting(observer, 69, 9));
}

} // namespace
