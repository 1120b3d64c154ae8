/*
 * Checks the text helpers, the setting definitions and the default record against values written
 * out by hand. The shared table gives id, name, kind, type, default and accepted values, while the
 * field accessors are tested for pointing at distinct members of settings_record. The table knows
 * nothing of member names, so the defaults test spells out a number of members itself.
 */
#include "probe_server/probe/settings_record.h"

#include "probe_server/probe/tests/support/settings_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using session_test::setting_rows;

TEST(SettingsRecordTest, KindsText) {
    // Names follow ascending bits: 28 is 4 + 8 + 16 and gives "mips|dbu|ejtag". The last case sets
    // 0x20, a bit without a name, and expects it to be left out of the text.
    const struct {
        std::uint32_t kinds;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "probe"},
        {2, "korva"},
        {3, "probe|korva"},
        {28, "mips|dbu|ejtag"},
        {31, "probe|korva|mips|dbu|ejtag"},
        {0x20 | 4, "mips"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kinds_text(c.kinds), c.text) << c.kinds;
    }
}

TEST(SettingsRecordTest, ScopeText) {
    EXPECT_EQ(scope_text(0), "probe");
    EXPECT_EQ(scope_text(1), "soc");
    EXPECT_EQ(scope_text(2), "core");
    EXPECT_EQ(scope_text(3), "<unknown value for scope : 00000003>");
    EXPECT_EQ(scope_text(0x1234abcd), "<unknown value for scope : 1234abcd>");
    // As a 32-bit pattern -1 is ffffffff, so it reads like other unknown values, in eight hex
    // digits.
    EXPECT_EQ(scope_text(-1), "<unknown value for scope : ffffffff>");
}

TEST(SettingsRecordTest, TheTableMatchesTheSettings) {
    // With equal sizes, the loop over the rows visits as many settings as the code defines.
    ASSERT_EQ(setting_rows().size(), setting_count);
    for (const auto& row : setting_rows()) {
        SCOPED_TRACE(row.name);
        const setting_definition& s = setting_at(row.id);
        EXPECT_EQ(s.id, row.id);
        EXPECT_STREQ(s.name, row.name);
        EXPECT_EQ(s.kind, session_test::kind_bit(row.kind));
        EXPECT_EQ(s.boolean, row.type == session_test::flag);
        EXPECT_EQ(s.default_value, row.default_value);
        EXPECT_EQ(std::vector<std::uint32_t>(s.accepted, s.accepted + s.accepted_count),
                  row.accepted);
    }
    EXPECT_THROW(setting_at(80), std::out_of_range);
}

TEST(SettingsRecordTest, EverySettingHasAFieldOfItsOwnAndType) {
    settings_record record;
    std::set<const void*> fields;
    for (const auto& row : setting_rows()) {
        SCOPED_TRACE(row.name);
        const setting_field f = setting_at(row.id).field(record);
        // Exactly one of the two pointers must be set; both null or both set makes the two
        // comparisons equal and fails.
        EXPECT_NE(f.number == nullptr, f.flag == nullptr);
        EXPECT_EQ(f.flag != nullptr, row.type == session_test::flag);
        // Addresses go into a set, so two settings that shared a field would leave fewer than
        // setting_count entries.
        fields.insert(f.flag != nullptr ? static_cast<const void*>(f.flag)
                                        : static_cast<const void*>(f.number));
    }
    EXPECT_EQ(fields.size(), setting_count);
}

TEST(SettingsRecordTest, DefaultsLandInTheNamedFields) {
    // A default stored in a wrong member of the right type shows up here, since the members are
    // named directly.
    const settings_record r = default_settings();
    EXPECT_EQ(r.probe.jtag_clock, 31250000u);
    EXPECT_TRUE(r.probe.assert_nhardreset);
    EXPECT_EQ(r.probe.reset_duration, 500u);
    EXPECT_EQ(r.probe.post_reset_delay, 0u);
    EXPECT_EQ(r.probe.cjtag_oac_data_0, 140u);
    EXPECT_EQ(r.probe.cjtag_oac_length, 12u);
    EXPECT_EQ(r.probe.timeout_scale, 50u);
    EXPECT_EQ(r.probe.mdh_valid_retry_step, 100u);
    EXPECT_TRUE(r.core.korva.zel_jtag_v1_2);
    EXPECT_TRUE(r.core.korva.force_availability);
    EXPECT_FALSE(r.core.korva.allow_intrusive_debug);
    EXPECT_EQ(r.core.mips.calibrate_trace, 0xffffffffu);
    EXPECT_EQ(r.core.mips.fast_monitor_address, 0x80000000u);
    EXPECT_EQ(r.core.mips.lazy_freeze, 1u);
    EXPECT_EQ(r.core.mips.pracc_timeout, 500u);
    EXPECT_EQ(r.core.mips.trace_plls, 2u);
    EXPECT_EQ(r.core.mips.enter_debug_timeout, 100u);
    EXPECT_EQ(r.core.dbu.monitor_command_timeout, 500u);
    EXPECT_EQ(r.core.ejtag.fast_reads, 2u);
    EXPECT_TRUE(r.core.ejtag.lock_monitor_in_cache);
}

} // namespace
