/*
 * Checks the section classes on top of the in-memory store: how paths are split, how missing names
 * and values are reported, and how lists, copies and removals behave. An isection reads and throws
 * for what is missing, an osection writes and creates, and an iosection does both. Objects made
 * from one another share a store, so the tests often write through one and read through another.
 */
#include "foundation/settings/section.h"
#include "foundation/settings/section_impl.h"

#include "foundation/tests/support/thrown_message.h"
#include <boost/format.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::message_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zel::persistence::iosection;
using zel::persistence::isection;
using zel::persistence::osection;
using zel::persistence::string_list;

class SectionTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so root starts out empty every time.
    iosection root = zel::persistence::make_section_impl();
};

TEST_F(SectionTest, PathsDescendOneNamePerSeparator) {
    (root / "a" / "b").set("k", "two levels");
    (root / "a/b\\/c").set("k", "slash inside");
    EXPECT_EQ((isection(root) / "a/b").get("k"), "two levels");
    // A single trailing "/" adds no empty name, so "a/" reaches "a". The second child is named
    // "b/c", since "\/" in a path puts a plain slash into the name.
    EXPECT_EQ((isection(root) / "a/").section_names(), (string_list{"b", "b/c"}));
    EXPECT_EQ((isection(root) / "a" / "b\\/c").get("k"), "slash inside");
    EXPECT_THAT(root.section_names(), ElementsAre("a"));
    // A backslash that is not before a "/" stays in the name.
    (root / "x\\").set("k", "backslash");
    EXPECT_EQ((isection(root) / "x\\").get("k"), "backslash");
    EXPECT_THAT(root.section_names(), ElementsAre("a", "x\\"));
}

TEST_F(SectionTest, EmptyNamesAreRefusedInBothForms) {
    // With "a" in place, the read of "a//b" gets past its first name and fails on the empty one,
    // not on a missing "a".
    root / "a";
    for (const char* path : {"", "/a", "a//b", "/"}) {
        EXPECT_EQ(message_of<zel::persistence::error>([&] { isection(root) / path; }),
                  "Section names must not be empty")
            << path;
        EXPECT_EQ(message_of<zel::persistence::error>([&] { root / path; }),
                  "Section names must not be empty")
            << path;
    }
}

TEST_F(SectionTest, ReadDescentNeverCreatesWriteDescentDoes) {
    isection reader(root);
    EXPECT_THROW(reader / "x", zel::persistence::section_not_found);
    EXPECT_EQ(message_of<zel::persistence::error>([&] { reader / "x"; }), "Section 'x' not found");
    EXPECT_THAT(root.section_names(), IsEmpty());
    osection writer(root);
    // Moves writer itself down two levels, creating both sections. The reader was made earlier but
    // shares the store, so it sees them.
    writer /= "x/y";
    writer.set("k", "v");
    EXPECT_EQ((reader / "x/y").get("k"), "v");
    EXPECT_EQ(message_of<zel::persistence::error>([&] { reader / "x/z"; }),
              "Section 'z' not found");
}

TEST_F(SectionTest, CopiesShareTheStoreUntilOneDescends) {
    iosection copy = root;
    copy.set("k", "1");
    EXPECT_EQ(root.get("k"), "1");
    // Descending points copy at the child and leaves root where it was, so the two sets of "k"
    // land in different sections.
    copy /= "child";
    copy.set("k", "2");
    EXPECT_EQ(root.get("k"), "1");
    EXPECT_EQ((root / "child").get("k"), "2");
}

TEST_F(SectionTest, MissingValuesRaiseOnlyWithoutADefault) {
    root.set("n", "abc");
    root.set("h", "0x10");
    EXPECT_EQ(message_of<zel::persistence::error>([&] { root.get("k"); }), "Value 'k' not found");
    EXPECT_THROW(root.get("k"), zel::persistence::value_not_found);
    EXPECT_EQ(root.get("k", "d"), "d");
    EXPECT_FALSE(root.find("k"));
    // Text that is not a number counts as a missing value: "abc" raises the same error as an
    // absent key, and with a default given the default is returned.
    EXPECT_EQ(message_of<zel::persistence::error>([&] { root.get_uint32("n"); }),
              "Value 'n' not found");
    EXPECT_EQ(message_of<zel::persistence::error>([&] { root.get_uint32("k"); }),
              "Value 'k' not found");
    EXPECT_EQ(root.get_uint32("n", 7), 7u);
    EXPECT_FALSE(root.find_uint32("n"));
    EXPECT_EQ(root.get_uint32("h"), 16u);
    EXPECT_EQ(root.get_uint32("h", 7), 16u);
}

TEST_F(SectionTest, GetListStopsAtTheFirstMissingIndex) {
    for (const char* key : {"item1", "item2", "item4"}) {
        root.set(key, key);
    }
    // The index is formatted into the pattern, counting up from the second argument. item3 is
    // missing, so item4 is not reached; starting at 0 gives an empty list because there is no
    // item0.
    EXPECT_THAT(root.get_list("item%d", 1), ElementsAre("item1", "item2"));
    EXPECT_THAT(root.get_list("item%d", 0), IsEmpty());
    // The pattern has no place for the index, which boost::format reports by throwing.
    EXPECT_THROW(root.get_list("item", 0), boost::io::too_many_args);
}

TEST_F(SectionTest, SetListReplacesAndRemovesTheTail) {
    for (const char* key : {"item0", "item1", "item2", "item3", "item5"}) {
        root.set(key, "old");
    }
    // After writing item0 and item1, the old item2 and item3 are removed up to the first gap, at
    // index 4. Without that, get_list would run on into the old values. item5 lies beyond the gap
    // and stays.
    root.set_list("item%d", {"a", "b"}, 0);
    EXPECT_THAT(root.value_names(), ElementsAre("item0", "item1", "item5"));
    EXPECT_THAT(root.get_list("item%d", 0), ElementsAre("a", "b"));
}

TEST_F(SectionTest, CopySectionCarriesValuesAndSubSectionsAndKeepsTheLastValue) {
    root.add("k", "a");
    root.add("k", "b");
    (root / "s/t").set("x", "1");
    (root / "a\\/b").set("y", "2");
    iosection destination = zel::persistence::make_section_impl();
    zel::persistence::copy_section(destination, root);
    // The copy sets each value in turn instead of adding it, so of a and b the last one remains.
    EXPECT_THAT(destination.get_all("k"), ElementsAre("b"));
    EXPECT_EQ((destination / "s/t").get("x"), "1");
    // A name with a "/" in it is copied as one name, not taken for a path.
    EXPECT_THAT(destination.section_names(), ElementsAre("a/b", "s"));
    EXPECT_EQ((destination / "a\\/b").get("y"), "2");
}

TEST_F(SectionTest, EraseSectionEmptiesTheWholeSubTree) {
    iosection child = root / "c";
    child.set("k", "v");
    iosection grandchild = child / "g";
    grandchild.set("k", "v");
    (root / "other").set("k", "v");
    // Removal reaches down through the sub-tree, so grandchild is emptied as well as child,
    // although both objects still hold their stores.
    root.erase_section("c");
    EXPECT_THAT(root.section_names(), ElementsAre("other"));
    // Objects that still hold the removed sections see them emptied.
    EXPECT_THAT(child.value_names(), IsEmpty());
    EXPECT_THAT(child.section_names(), IsEmpty());
    EXPECT_THAT(grandchild.value_names(), IsEmpty());
    root.clear_sections();
    root.set("a", "1");
    root.set("b", "2");
    root.clear_values();
    EXPECT_THAT(root.section_names(), IsEmpty());
    EXPECT_THAT(root.value_names(), IsEmpty());
}

TEST_F(SectionTest, ValueLookupReadsThroughTheObject) {
    root.set("name", "value");
    const auto lookup = root.value_lookup();
    EXPECT_EQ(lookup("name"), "value");
    // The lookup gives an empty string for a missing name, so its caller cannot tell missing from
    // empty.
    EXPECT_EQ(lookup("missing"), "");
    root.set("name", "changed");
    // The value is read at the time of the call, not when the lookup was made, so the later set
    // shows.
    EXPECT_EQ(lookup("name"), "changed");
}

} // namespace
