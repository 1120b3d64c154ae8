/*
 * Checks the store that gives each distinct file name, compared without regard to case, an index
 * in order of first registration, and keeps records of key, index and data under that name. Names
 * and keys both lead to an index, and Find steps through the records of one name by key. The order
 * of the AddFile calls matters in these tests, as the first one for a name fixes its spelling, its
 * raw text and its index.
 */
#include "symbols/dwarf_file_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using symbols::CDWARFFileStore;

TEST(DWARFFileStore, NamesKeysAndRawTexts) {
    CDWARFFileStore store;
    int a = 1, b = 2;
    // A refused name uses up no index: the first real file below still gets 0.
    EXPECT_EQ(store.AddFile(nullptr, 1, nullptr, nullptr), -1);
    EXPECT_EQ(store.AddFile("", 1, nullptr, nullptr), -1);
    EXPECT_EQ(store.AddFile("src/a.c", 7, &a, "src\\a.c"), 0);
    EXPECT_EQ(store.AddFile("b.h", 3, nullptr, nullptr), 1);
    // Another case of a known name: its index, the first raw text, a further record.
    EXPECT_EQ(store.AddFile("SRC/A.C", 9, &b, "other"), 0);
    EXPECT_EQ(store.Count(), 2u);
    EXPECT_STREQ(store.NameAt(0), "src/a.c");
    // The raw text was given with a backslash and comes back with a slash. For b.h no raw text was
    // given, so the name stands in.
    EXPECT_STREQ(store.RawNameAt(0), "src/a.c");
    EXPECT_STREQ(store.RawNameAt(1), "b.h");
    // One past the last index, and the largest 64-bit value, which is what -1 becomes when
    // converted. Both give an empty text and not null.
    for (const std::uint64_t outside : {std::uint64_t(2), ~std::uint64_t(0)}) {
        EXPECT_STREQ(store.NameAt(outside), "");
        EXPECT_STREQ(store.RawNameAt(outside), "");
    }
    EXPECT_EQ(store.IndexOfName("Src/A.c"), 0);
    EXPECT_EQ(store.IndexOfName("c.s"), -1);
    EXPECT_EQ(store.IndexOfName(nullptr), -1);
    // Both keys of the first file, 7 and 9, lead to index 0; 8 was never registered.
    const struct {
        std::uint32_t key;
        int index;
    } keys[] = {{7, 0}, {3, 1}, {9, 0}, {8, -1}};
    for (const auto& k : keys)
        EXPECT_EQ(store.IndexOfKey(k.key), k.index) << k.key;
    // A key keeps the first index it led to.
    EXPECT_EQ(store.AddFile("c.s", 3, nullptr, nullptr), 2);
    EXPECT_EQ(store.IndexOfKey(3), 1);
}

TEST(DWARFFileStore, FindContinuesAfterTheGivenKey) {
    CDWARFFileStore store;
    int a = 1, b = 2;
    store.AddFile("a.c", 7, &a, nullptr);
    store.AddFile("A.c", 9, &b, nullptr);
    // Find answers the record with the smallest key above the given one. With 7 and 9 held, 0 and
    // 6 give 7, 7 and 8 give 9, while 9 and 10 find nothing. All ones as the key starts from the
    // beginning and gives 7.
    const struct {
        const char* name;
        std::uint32_t key;
        std::uint32_t found_key; // all ones: the not-found record
    } cases[] = {{"a.c", 7, 9},    {"a.C", 9, ~0u},  {"a.c", 0, 7}, {"a.c", 8, 9},
                 {"a.c", 10, ~0u}, {"a.c", ~0u, 7},  {"a.c", 6, 7}, {"b.c", 7, ~0u},
                 {"", 7, ~0u},     {nullptr, 7, ~0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " " + std::to_string(c.key));
        const CDWARFFileStore::Record* r = store.Find(c.name, c.key);
        // Even a null or unknown name gets a record, so a failed search is recognised by comparing
        // with NotFound() and not with null.
        ASSERT_NE(r, nullptr);
        if (c.found_key == ~0u) {
            EXPECT_EQ(r, store.NotFound());
            EXPECT_EQ(r->index, -1);
        } else {
            EXPECT_EQ(r->key, c.found_key);
            EXPECT_EQ(r->index, 0);
            EXPECT_EQ(r->data, c.found_key == 7 ? static_cast<void*>(&a) : &b);
        }
    }
}

TEST(DWARFFileStore, TheFileTableCasesAndAWalkOverMixedKeys) {
    CDWARFFileStore store;
    EXPECT_EQ(store.AddFile("a.c", 1, nullptr, nullptr), 0);
    EXPECT_EQ(store.AddFile("a.c", 2, nullptr, nullptr), 0);
    EXPECT_EQ(store.AddFile("A.C", 3, nullptr, nullptr), 0);
    EXPECT_EQ(store.IndexOfKey(3), 0);
    EXPECT_EQ(store.DistinctNameCount(), 1u);
    EXPECT_EQ(store.AddFile("b.c", 4, nullptr, "x\\b.c"), 1);
    EXPECT_EQ(store.AddFile("c.c", 5, nullptr, nullptr), 2);
    EXPECT_STREQ(store.NameAt(1), "b.c");
    EXPECT_STREQ(store.RawNameAt(1), "x/b.c");
    EXPECT_STREQ(store.RawNameAt(2), "c.c");
    EXPECT_STREQ(store.EntryAt(1).first, "b.c");
    EXPECT_STREQ(store.EntryAt(1).second, "x/b.c");
    // EntryAt shows that no raw text is held, where RawNameAt above falls back to the name.
    EXPECT_EQ(store.EntryAt(2).second, nullptr);
    EXPECT_STREQ(store.NameAt(3), "");
    EXPECT_STREQ(store.RawNameAt(3), "");
    EXPECT_EQ(store.AddFile("", 6, nullptr, nullptr), -1);
    EXPECT_EQ(store.Find("a.c", ~0u)->key, 1u);
    EXPECT_EQ(store.Find("a.c", 1)->key, 2u);
    EXPECT_EQ(store.Find("a.c", 2)->key, 3u);
    EXPECT_EQ(store.Find("a.c", 3), store.NotFound());
    EXPECT_EQ(store.NotFound()->key, 0xffffffffu);

    // A unity build: one name registered under a unit's .debug_info offsets and under automatic
    // keys from 0xf0000000, out of order. The walk by previous key meets each record once, in
    // ascending order, and ends.
    const std::uint32_t keys[] = {0x40, 0xf0000001u, 0x10, 0xf0000000u, 0x2c0, 0x10};
    for (const std::uint32_t k : keys)
        store.AddFile("unity.c", k, nullptr, nullptr);
    std::vector<std::uint32_t> walked;
    // Each key found becomes the start of the next search. The limit of 16, well above the five
    // distinct keys, ends the loop even if the walk goes in circles.
    for (const CDWARFFileStore::Record* r = store.Find("unity.c", ~0u);
         r != store.NotFound() && walked.size() < 16; r = store.Find("unity.c", r->key))
        walked.push_back(r->key);
    // Six calls leave five records, because 0x10 was given twice. Keys are ordered as unsigned
    // numbers; as signed ones, those from 0xf0000000 would come first.
    EXPECT_EQ(walked, (std::vector<std::uint32_t>{0x10, 0x40, 0x2c0, 0xf0000000u, 0xf0000001u}));
}

TEST(DWARFFileStore, PrintListsEveryNameWithItsRecords) {
    CDWARFFileStore store;
    store.AddFile("a.c", 7, nullptr, nullptr);
    store.AddFile("b.h", 12, nullptr, nullptr);
    store.AddFile("A.C", 8, nullptr, nullptr);
    std::ostringstream out;
    store.Print(out);
    // How a stream prints a null pointer depends on the library, so the expected text is taken
    // from the stream itself.
    std::ostringstream null_pointer;
    null_pointer << static_cast<void*>(nullptr);
    const std::string none = null_pointer.str();
    // A.C was added last but is listed under a.c, because it shares index 0.
    EXPECT_EQ(out.str(), "\nCDWARFFileTable\nIndex  -> Name map\na.c\n   0: (7, " + none +
                             ") (8, " + none + ")\nb.h\n   1: (12, " + none + ")\n");
}

} // namespace
