#include "protocol/client/ziz_settings_list.h"

#include "foundation/settings/section_impl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Nail::ZizSettingsList;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zel::persistence::iosection;

std::vector<std::string> entries_of(const ZizSettingsList& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

ZizSettingsList filled(std::uint32_t max_size, std::initializer_list<const char*> texts) {
    ZizSettingsList list(max_size);
    for (const char* text : texts) {
        list.Add(text);
    }
    return list;
}

TEST(ZizSettingsListTest, StartsEmptyAndInactive) {
    const ZizSettingsList list;
    EXPECT_EQ(list.MaxSize(), 10u);
    EXPECT_FALSE(list.Active());
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_EQ(list.First(), "");
}

TEST(ZizSettingsListTest, AddKeepsMostRecentFirstWithinBound) {
    ZizSettingsList list = filled(3, {"a", "b", "c", "d"});
    EXPECT_THAT(entries_of(list), ElementsAre("d", "c", "b"));
    list.Add("c");
    EXPECT_THAT(entries_of(list), ElementsAre("c", "d", "b"));
    list.Remove("d");
    EXPECT_THAT(entries_of(list), ElementsAre("c", "b"));
    list.Remove("absent");
    EXPECT_EQ(list.Size(), 2u);
}

TEST(ZizSettingsListTest, FirstOnlyWhenActive) {
    ZizSettingsList list = filled(3, {"a", "b"});
    EXPECT_EQ(list.First(), "");
    list.SetActive(true);
    EXPECT_EQ(list.First(), "b");
    list.Remove("b");
    list.Remove("a");
    EXPECT_EQ(list.First(), "");
}

TEST(ZizSettingsListTest, AssignTrimsAndDropsRepeats) {
    ZizSettingsList list;
    list.Assign(2, true, {"x", "y", "x", "z"});
    EXPECT_EQ(list.MaxSize(), 2u);
    EXPECT_TRUE(list.Active());
    EXPECT_THAT(entries_of(list), ElementsAre("x", "y"));
    list.Assign(0, false, {"x"});
    EXPECT_THAT(entries_of(list), IsEmpty());
}

TEST(ZizSettingsListTest, SavesOldestFirstAndLoadsBack) {
    ZizSettingsList list = filled(3, {"a", "b", "c", "d"});
    list.Add("c");
    list.SetActive(true);
    iosection section(zel::persistence::make_section_impl());
    list.Save(section);
    EXPECT_EQ(section.get_uint32("max_size"), 3u);
    EXPECT_EQ(section.get_uint32("active"), 1u);
    EXPECT_EQ(section.get("@0"), "b");
    EXPECT_EQ(section.get("@1"), "d");
    EXPECT_EQ(section.get("@2"), "c");

    const ZizSettingsList loaded = ZizSettingsList::Load(section);
    EXPECT_THAT(entries_of(loaded), ElementsAre("c", "d", "b"));
    EXPECT_EQ(loaded.MaxSize(), 3u);
    EXPECT_TRUE(loaded.Active());

    // A shorter list leaves none of the longer one's entries behind.
    filled(3, {"only"}).Save(section);
    EXPECT_EQ(section.get_uint32("active"), 0u);
    EXPECT_EQ(section.get("@0"), "only");
    EXPECT_FALSE(section.find("@1"));
    EXPECT_FALSE(section.find("@2"));
}

TEST(ZizSettingsListTest, LoadKeepsTheEntriesStoredLast) {
    iosection section(zel::persistence::make_section_impl());
    section.set("max_size", "2");
    section.set_list("@%d", {"e0", "e1", "e2", "e3", "e4"}, 0);
    const ZizSettingsList loaded = ZizSettingsList::Load(section);
    EXPECT_THAT(entries_of(loaded), ElementsAre("e4", "e3"));
    EXPECT_FALSE(loaded.Active());
}

TEST(ZizSettingsListTest, LoadWithoutBoundOrEntries) {
    iosection section(zel::persistence::make_section_impl());
    section.set("@0", "one");
    EXPECT_EQ(ZizSettingsList::Load(section).MaxSize(), 10u);

    iosection empty(zel::persistence::make_section_impl());
    empty.set("max_size", "4");
    empty.set("active", "1");
    ZizSettingsList fallback = filled(7, {"f"});
    fallback.SetActive(true);
    const ZizSettingsList loaded = ZizSettingsList::Load(empty, fallback);
    EXPECT_EQ(loaded.MaxSize(), 7u);
    EXPECT_TRUE(loaded.Active());
    EXPECT_THAT(entries_of(loaded), ElementsAre("f"));

    const ZizSettingsList plain = ZizSettingsList::Load(empty);
    EXPECT_EQ(plain.MaxSize(), 10u);
    EXPECT_FALSE(plain.Active());
    EXPECT_EQ(plain.Size(), 0u);
}

} // namespace
