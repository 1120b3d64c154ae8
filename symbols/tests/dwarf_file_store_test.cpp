#include "symbols/dwarf_file_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

using symbols::CDWARFFileStore;

TEST(DWARFFileStore, NamesKeysAndRawTexts) {
    CDWARFFileStore store;
    int a = 1, b = 2;
    EXPECT_EQ(store.AddFile(nullptr, 1, nullptr, nullptr), -1);
    EXPECT_EQ(store.AddFile("", 1, nullptr, nullptr), -1);
    EXPECT_EQ(store.AddFile("src/a.c", 7, &a, "src\\a.c"), 0);
    EXPECT_EQ(store.AddFile("b.h", 3, nullptr, nullptr), 1);
    // Another case of a known name: its index, the first raw text, a further record.
    EXPECT_EQ(store.AddFile("SRC/A.C", 9, &b, "other"), 0);
    EXPECT_EQ(store.Count(), 2u);
    EXPECT_STREQ(store.NameAt(0), "src/a.c");
    EXPECT_STREQ(store.RawNameAt(0), "src/a.c");
    EXPECT_STREQ(store.RawNameAt(1), "b.h");
    for (const std::uint64_t outside : {std::uint64_t(2), ~std::uint64_t(0)}) {
        EXPECT_STREQ(store.NameAt(outside), "");
        EXPECT_STREQ(store.RawNameAt(outside), "");
    }
    EXPECT_EQ(store.IndexOfName("Src/A.c"), 0);
    EXPECT_EQ(store.IndexOfName("c.s"), -1);
    EXPECT_EQ(store.IndexOfName(nullptr), -1);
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

TEST(DWARFFileStore, FindTakesTheFirstRecordFromTheKeyOn) {
    CDWARFFileStore store;
    int a = 1, b = 2;
    store.AddFile("a.c", 7, &a, nullptr);
    store.AddFile("A.c", 9, &b, nullptr);
    const struct {
        const char* name;
        std::uint32_t key;
        std::uint32_t found_key; // all ones: the not-found record
    } cases[] = {{"a.c", 7, 7},   {"a.C", 9, 9},    {"a.c", 0, 7},
                 {"a.c", 8, 9},   {"a.c", 10, ~0u}, {"a.c", ~0u, 7},
                 {"b.c", 7, ~0u}, {"", 7, ~0u},     {nullptr, 7, ~0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " " + std::to_string(c.key));
        const CDWARFFileStore::Record* r = store.Find(c.name, c.key);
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

TEST(DWARFFileStore, PrintListsEveryNameWithItsRecords) {
    CDWARFFileStore store;
    store.AddFile("a.c", 7, nullptr, nullptr);
    store.AddFile("b.h", 12, nullptr, nullptr);
    store.AddFile("A.C", 8, nullptr, nullptr);
    std::ostringstream out;
    store.Print(out);
    std::ostringstream null_pointer;
    null_pointer << static_cast<void*>(nullptr);
    const std::string none = null_pointer.str();
    EXPECT_EQ(out.str(), "\nCDWARFFileTable\nIndex  -> Name map\na.c\n   0: (7, " + none +
                             ") (8, " + none + ")\nb.h\n   1: (12, " + none + ")\n");
}

} // namespace
