/*
 * Pins down the in-memory section store made by make_section_impl and the two parsers beside it,
 * parse_uint32 and parse_settings. The store keeps several values per key and compares names byte
 * by byte, where a loaded INI document keeps one value and ignores case. Children are shared
 * stores: descending twice to one name gives the same object, and a holder keeps it alive after
 * its removal from the parent.
 */
#include "foundation/settings/section_impl.h"

#include <boost/optional/optional_io.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zel::persistence::iosection;
using zel::persistence::isection;

TEST(SectionImplTest, NumbersAreWrittenInHexadecimal) {
    iosection s = zel::persistence::make_section_impl();
    const struct {
        std::uint32_t value;
        const char* text;
    } cases[] = {{0, "0x0"}, {255, "0xff"}, {0xDEADBEEF, "0xdeadbeef"}};
    for (const auto& c : cases) {
        // set replaces the value of the previous pass, so get sees the current number.
        s.set_uint32("n", c.value);
        EXPECT_EQ(s.get("n"), c.text);
        EXPECT_EQ(s.get_uint32("n"), c.value);
    }
}

// A leading 0x means hexadecimal, a leading 0 octal, and anything else decimal: "017" is 1 * 8 + 7
// = 15, and "09" is refused because 9 is no octal digit. White space is accepted around the number
// but not inside it. 4294967295 is the largest value that fits, and one more gives none instead of
// wrapping to 0.
TEST(SectionImplTest, NumbersAreReadInTheBaseTheirTextShows) {
    const struct {
        const char* text;
        boost::optional<std::uint32_t> value;
    } cases[] = {
        {"0x1F", 31u},
        {"0X1f", 31u},
        {"017", 15u},
        {" 42 ", 42u},
        {"42", 42u},
        {"\t7\n", 7u},
        {"4294967295", 4294967295u},
        {"0", 0u},
        {"42x", boost::none},
        {"", boost::none},
        {"4294967296", boost::none},
        {"abc", boost::none},
        {"4 2", boost::none},
        {"09", boost::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zel::persistence::parse_uint32(c.text), c.value) << '"' << c.text << '"';
    }
    iosection s = zel::persistence::make_section_impl();
    s.set("k", "0x1F");
    EXPECT_EQ(s.find_uint32("k"), 31u);
    EXPECT_FALSE(s.find_uint32("missing"));
}

TEST(SectionImplTest, KeysKeepTheirValuesInInsertionOrder) {
    iosection s = zel::persistence::make_section_impl();
    s.add("k", "a");
    s.add("k", "b");
    s.set("k", "c");
    // set replaces the first of the values and leaves the rest, so a, b becomes c, b; get returns
    // the first.
    EXPECT_THAT(s.get_all("k"), ElementsAre("c", "b"));
    EXPECT_EQ(s.get("k"), "c");
    s.set("new", "x");
    EXPECT_THAT(s.get_all("new"), ElementsAre("x"));
    EXPECT_THAT(s.value_names(), ElementsAre("k", "new"));
    s.erase("k");
    // Erasing a key that does not exist does nothing.
    s.erase("never there");
    EXPECT_THAT(s.value_names(), ElementsAre("new"));
    EXPECT_THAT(s.get_all("k"), IsEmpty());
}

TEST(SectionImplTest, KeysAndSectionsAreOrderedByteWise) {
    iosection s = zel::persistence::make_section_impl();
    s.set("a", "1");
    s.set("B", "2");
    s.set("b", "3");
    EXPECT_THAT(s.value_names(), ElementsAre("B", "a", "b"));
    EXPECT_FALSE(s.find("A"));
    // Descending through an iosection is enough to create the child in this store; no value is
    // needed.
    s / "z";
    s / "Z";
    s / "m";
    EXPECT_THAT(s.section_names(), ElementsAre("Z", "m", "z"));
}

TEST(SectionImplTest, ChildrenAreTheSameStoreEveryTimeAndOutliveTheirRemoval) {
    iosection s = zel::persistence::make_section_impl();
    iosection first = s / "c";
    iosection second = s / "c";
    EXPECT_EQ(first.impl(), second.impl());
    first.set("k", "v");
    // This calls the store itself, which only detaches the child, so second can still read its
    // value. The erase_section of an iosection also empties the removed sections.
    s.impl()->erase_section("c");
    s.impl()->erase_section("never there");
    EXPECT_THAT(s.section_names(), IsEmpty());
    EXPECT_EQ(second.get("k"), "v");
    EXPECT_THROW(isection(s) / "c", zel::persistence::section_not_found);
}

TEST(SectionImplTest, ParseSettingsFillsSectionsFromCompactText) {
    // Repeated keys are added, not replaced, so y holds 2 and 3. A piece without an equals sign,
    // such as z, becomes a key with an empty value.
    iosection s = zel::persistence::parse_settings("x=1;core/y=2;core/y=3;z", ";");
    EXPECT_EQ(s.get("x"), "1");
    EXPECT_EQ(s.get("z"), "");
    EXPECT_THAT(s.section_names(), ElementsAre("core"));
    EXPECT_THAT((isection(s) / "core").get_all("y"), ElementsAre("2", "3"));
}

TEST(SectionImplTest, ParseSettingsSplitsOnlyAtTheFirstSlashAndEquals) {
    // The characters of the second argument are separate delimiters, and empty pieces between them
    // are skipped. "a/=v" has nothing after its slash, so it sets the top-level key "a";
    // "s/deep/key=w" sets "deep/key" in section "s".
    iosection s = zel::persistence::parse_settings(";; a/=v ,k=a=b, s/deep/key=w;;", ";, ");
    EXPECT_EQ(s.get("a"), "v");
    EXPECT_EQ(s.get("k"), "a=b");
    EXPECT_EQ((isection(s) / "s").get("deep/key"), "w");
    EXPECT_THAT(s.section_names(), ElementsAre("s"));
    EXPECT_THAT(zel::persistence::parse_settings("", ";").value_names(), IsEmpty());
    try {
        zel::persistence::parse_settings("/k=v", ";");
        FAIL() << "accepted an empty section name";
    } catch (const zel::persistence::error& e) {
        EXPECT_STREQ(e.what(), "Section names must not be empty");
    }
}

} // namespace
