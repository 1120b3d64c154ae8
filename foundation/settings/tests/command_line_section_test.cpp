#include "foundation/settings/command_line_section.h"
#include "foundation/settings/section_impl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zel::persistence::isection;
using zel::persistence::osection;
using zel::persistence::parse_command_line;
using zel::persistence::string_list;

TEST(CommandLineSectionTest, EachArgumentBecomesOneKeyAndValue) {
    const struct {
        const char* argument;
        const char* key;
        const char* value;
    } cases[] = {
        {"-port=8000", "port", "8000"},
        {"-verbose", "verbose", ""},
        {"--x=1", "-x", "1"},
        {"settings.ini", "", "settings.ini"},
        {"a=b", "b", "a"},
        {"-name=\"a b\"", "name", "a b"},
        {"-name=\"", "name", "\""},
        {"-name=\"\"", "name", ""},
        {"-", "", ""},
        {"=", "", ""},
        {"=v", "", "v"},
        {"-k=a=b", "k", "a=b"},
        {"-Key= spaced ", "Key", " spaced "},
        // A backslash is an ordinary character, also at the end and inside quotes.
        {"-dir=C:\\tools\\", "dir", "C:\\tools\\"},
        {"-name=\"x\\\"", "name", "x\\"},
    };
    for (const auto& c : cases) {
        const isection s = parse_command_line({c.argument});
        EXPECT_THAT(s.value_names(), ElementsAre(c.key)) << c.argument;
        EXPECT_THAT(s.get_all(c.key), ElementsAre(c.value)) << c.argument;
    }
}

TEST(CommandLineSectionTest, RepeatedKeysKeepArgumentOrder) {
    const isection s =
        parse_command_line({"-port=1", "one.ini", "-b=1", "-port=2", "two.ini", "-a=2", "-b=3"});
    EXPECT_EQ(s.get("port"), "1");
    EXPECT_THAT(s.get_all("port"), ElementsAre("1", "2"));
    EXPECT_THAT(s.get_all(""), ElementsAre("one.ini", "two.ini"));
    EXPECT_THAT(s.value_names(), ElementsAre("", "a", "b", "port"));
    EXPECT_THAT(s.section_names(), IsEmpty());
    EXPECT_FALSE(s.find("PORT"));
    EXPECT_EQ(s.get_uint32("port"), 1u);
    EXPECT_THAT(parse_command_line({}).value_names(), IsEmpty());
}

TEST(CommandLineSectionTest, RefusesEveryChangeButRemovingAKey) {
    const isection s = parse_command_line({"-port=1", "-x=0x10"});
    osection writer(s.impl());
    EXPECT_THROW(writer.set("port", "2"), zel::persistence::value_not_found);
    EXPECT_THROW(writer.add("new", "2"), zel::persistence::value_not_found);
    EXPECT_THROW(writer.set_uint32("n", 2), zel::persistence::value_not_found);
    try {
        writer.set("port", "2");
    } catch (const zel::persistence::error& e) {
        EXPECT_STREQ(e.what(), "Value 'port' not found");
    }
    EXPECT_THROW(writer / "sub", zel::persistence::section_not_found);
    EXPECT_THROW(isection(s) / "sub", zel::persistence::section_not_found);
    EXPECT_THROW(s.impl()->erase_section("sub"), zel::persistence::section_not_found);
    writer.erase("port");
    EXPECT_THAT(s.value_names(), ElementsAre("x"));
    EXPECT_EQ(s.get_uint32("x"), 16u);
}

TEST(CommandLineSectionTest, CopiesIntoAWritableSectionWithTheLastValue) {
    const isection s = parse_command_line({"-port=1", "-port=2", "file"});
    auto copy = zel::persistence::make_section_impl();
    zel::persistence::copy_section(copy, s);
    EXPECT_THAT(copy.get_all("port"), ElementsAre("2"));
    EXPECT_EQ(copy.get(""), "file");
}

} // namespace
