#include "scripting/operations/settings/settings_results.h"

#include "debug/targets/stpid.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Scripting::Any;

// The message and argument name of the InvalidArgError the call raises; empty when none.
template <typename Call>
std::pair<std::string, std::string> InvalidArgOf(Call&& call) {
    try {
        call();
    } catch (const Scripting::InvalidArgError& error) {
        return {error.message(), error.argument_name()};
    }
    return {};
}

// The value of the mapping's key; the empty value when there is none.
Any ValueOf(const Any& mapping, const std::string& key) {
    for (const auto& item : mapping.items()) {
        if (item.first.to_string() == key) {
            return item.second;
        }
    }
    return Any();
}

TEST(SettingsResultsTest, TeamNamesGiveTheProbesTeamNumbers) {
    const struct {
        const char* text;
        std::uint32_t number;
    } valid[] = {{"team0", 0},
                 {"team7", 7},
                 {"team007", 7},
                 {"team2147483647", 2147483647u},
                 {"all", 0xFFFFFFFFu}};
    for (const auto& item : valid) {
        EXPECT_EQ(Scripting::TeamNumber(item.text), item.number) << item.text;
    }
    // Digits beyond a team number never wrap round: not onto team 0 (2^32), nor onto every team
    // (2^32 - 1), nor onto another team.
    for (const std::string text :
         {"team4294967296", "team4294967295", "team18446744073709551617", "team2147483648", "team",
          "Team1", "TEAM1", "team1a", "team-1", "team 1", " team1", "All", "", "1"}) {
        EXPECT_EQ(InvalidArgOf([&] { Scripting::TeamNumber(text); }),
                  std::make_pair("Badly formatted team id: " + text, std::string("team_id")))
            << text;
    }
}

TEST(SettingsResultsTest, TeamsAreListedByNameText) {
    const STPID first = ParseThreadName("XQ-sim one s0c0t0");
    const STPID second = ParseThreadName("XQ-sim one s1c0t0");
    const TeamList teams{{2, {first, second}}, {10, {second}}};
    const Any mapping = Scripting::TeamMapping(teams);
    std::vector<std::string> names;
    for (const auto& item : mapping.items()) {
        names.push_back(item.first.to_string());
    }
    // Text order: the name of team 10 comes before that of team 2.
    EXPECT_EQ(names, (std::vector<std::string>{"team10", "team2"}));
    EXPECT_EQ(ValueOf(mapping, "team2").ToStringVector(),
              (std::vector<std::string>{first.ToString(), second.ToString()}));
    EXPECT_EQ(Scripting::TeamMapping(TeamList()).items().size(), 0u);
}

TEST(SettingsResultsTest, CapabilitiesThatAreWholeNumbersBecomeNumbers) {
    const Nail::OptionMap capabilities{{"count", "12"},
                                       {"minus", "-1"},
                                       {"plus", "+3"},
                                       {"trailing", "12kHz"},
                                       {"name", "XQ-sim"},
                                       {"empty", ""},
                                       {"huge", "99999999999999999999"}};
    const Any mapping = Scripting::CapabilityMapping(capabilities);
    const struct {
        const char* name;
        bool number;
        std::uint64_t value;
        const char* text;
    } expected[] = {{"count", true, 12, ""},
                    {"minus", true, 0xFFFFFFFFu, ""},
                    {"plus", true, 3, ""},
                    {"trailing", false, 0, "12kHz"},
                    {"name", false, 0, "XQ-sim"},
                    {"empty", false, 0, ""},
                    {"huge", false, 0, "99999999999999999999"}};
    ASSERT_EQ(mapping.items().size(), std::size(expected));
    for (const auto& item : expected) {
        const Any value = ValueOf(mapping, item.name);
        if (item.number) {
            EXPECT_EQ(value.kind(), Scripting::kind_integer) << item.name;
            EXPECT_EQ(Scripting::type_size(value.type()), 4u) << item.name;
            EXPECT_EQ(value.to_unsigned(), item.value) << item.name;
        } else {
            EXPECT_EQ(value.kind(), Scripting::kind_string) << item.name;
            EXPECT_EQ(value.to_string(), item.text) << item.name;
        }
    }
}

TEST(SettingsResultsTest, OptionDescriptionsAreCutToTheirFirstLineUnlessFull) {
    const Nail::OptionMap descriptions{
        {"a", "first\nsecond"}, {"b", "one line"}, {"c", "windows\r\nline"}, {"d", "\nlater"}};
    EXPECT_EQ(Scripting::OptionDescriptions(descriptions, true), descriptions);
    EXPECT_EQ(Scripting::OptionDescriptions(descriptions, false),
              (Nail::OptionMap{{"a", "first"}, {"b", "one line"}, {"c", "windows"}, {"d", ""}}));
}

TEST(SettingsResultsTest, ConfigItemsAndSettingValuesKeepTheirWidthAndBits) {
    ConfigItemMap items;
    items["b item"] = integer_variant(static_cast<std::uint16_t>(0xBEEF));
    items["A item"] = integer_variant(static_cast<std::int32_t>(-2));
    items["c item"] = integer_variant(static_cast<std::uint64_t>(0x123456789ABCDEF0u));
    const Any list = Scripting::ProbeConfigList(items);
    ASSERT_EQ(list.size(), 3u);
    // Names in case-blind order, values as unsigned 64-bit numbers.
    const std::vector<std::pair<std::string, std::uint64_t>> expected{
        {"A item", 0xFFFFFFFFFFFFFFFEu}, {"b item", 0xBEEF}, {"c item", 0x123456789ABCDEF0u}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Any pair = list.get_element(static_cast<std::int32_t>(i));
        EXPECT_EQ(pair.get_element(0).to_string(), expected[i].first);
        EXPECT_EQ(Scripting::type_size(pair.get_element(1).type()), 8u);
        EXPECT_EQ(pair.get_element(1).to_unsigned(), expected[i].second);
    }
    const Any setting = Scripting::ProbeSettingValue(items["b item"]);
    EXPECT_EQ(setting.get_element(0).to_unsigned(), 0xBEEFu);
    EXPECT_EQ(setting.get_element(1).ToInteger(), 2);
}

TEST(SettingsResultsTest, BoardFileInfoSaysWhichFilesTheCoresUse) {
    const std::vector<std::string> cores{"core one", "core two"};
    const Any user = Scripting::BoardFileInfo(Scripting::ScriptZizSettings(true, {}), cores);
    ASSERT_EQ(user.size(), 3u);
    EXPECT_EQ(user.get_element(0).to_string(), "user");
    EXPECT_EQ(user.get_element(1).ToStringVector(), cores);
    EXPECT_EQ(user.get_element(2).to_string(), "");
    const Any chosen =
        Scripting::BoardFileInfo(Scripting::ScriptZizSettings(true, {"a.xml", "b.xml"}), cores);
    EXPECT_EQ(chosen.get_element(2).to_string(), "a.xml");
    const Any defaults =
        Scripting::BoardFileInfo(Scripting::ScriptZizSettings(false, {"a.xml"}), cores);
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults.get_element(0).to_string(), "default");
    EXPECT_EQ(defaults.get_element(1).ToStringVector(), cores);
}

TEST(SettingsResultsTest, OnlyMipsThreadsCanBootFromAUhiCommandLine) {
    const Any none = Scripting::StartupOptionList(3);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none.get_element(0).get_element(0).to_string(), "None");
    EXPECT_EQ(none.get_element(0).get_element(1).to_unsigned(), 0u);
    EXPECT_FALSE(none.get_element(0).get_element(2).to_bool());
    const Any mips = Scripting::StartupOptionList(5);
    ASSERT_EQ(mips.size(), 2u);
    const Any uhi = mips.get_element(0);
    EXPECT_EQ(uhi.get_element(0).to_string(), "UHI command line boot (Status.BEV = 1)");
    EXPECT_EQ(uhi.get_element(1).to_unsigned(), 0x1000000u);
    EXPECT_EQ(Scripting::type_size(uhi.get_element(1).type()), 4u);
    EXPECT_TRUE(uhi.get_element(2).to_bool());
    EXPECT_EQ(mips.get_element(1).get_element(0).to_string(), "None");
}

} // namespace
