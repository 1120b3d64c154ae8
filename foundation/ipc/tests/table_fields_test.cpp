/*
 * Checks the fixed-size fields and arrays of a shared table through plain local arrays, comparing
 * raw bytes as well as the values read back.
 */
#include "foundation/ipc/table_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(table_fields, text_fields_stop_at_the_first_nul_or_the_end) {
    char field[4];
    const struct {
        std::string written;
        std::string raw;
        std::string read;
    } cases[] = {
        {"", std::string(4, '\0'), ""},
        {"ab", std::string("ab\0\0", 4), "ab"},
        {"abcd", "abcd", "abcd"},
        {"abcdef", "abcd", "abcd"},
        {std::string("a\0c", 3), std::string("a\0c\0", 4), "a"},
    };
    for (const auto& c : cases) {
        // Filling with 'x' first makes the raw comparison show that the writer zeroes the unused
        // tail, as in "ab" becoming "ab\0\0", and does not merely leave old zeros there.
        std::memset(field, 'x', sizeof field);
        zel::ipc::write_text_field(field, c.written);
        EXPECT_EQ(std::string(field, sizeof field), c.raw) << c.written;
        EXPECT_EQ(zel::ipc::read_text_field(field), c.read) << c.written;
    }
}

struct entry {
    std::uint32_t id;
    char name[3];
};

TEST(table_fields, removing_an_entry_closes_the_gap_and_zeroes_the_freed_slot) {
    entry entries[4] = {{1, "a"}, {2, "b"}, {3, "c"}, {9, "z"}};
    // With three entries in use, index 3 is the first one out of range although the array has a
    // fourth element.
    EXPECT_FALSE(zel::ipc::remove_table_entry(entries, 3, 3));
    EXPECT_EQ(entries[2].id, 3u);
    EXPECT_TRUE(zel::ipc::remove_table_entry(entries, 3, 0));
    EXPECT_EQ(entries[0].id, 2u);
    EXPECT_EQ(entries[1].id, 3u);
    EXPECT_STREQ(entries[1].name, "c");
    EXPECT_EQ(entries[2].id, 0u);
    EXPECT_EQ(entries[2].name[0], '\0');
    // Beyond the entries in use nothing moves.
    EXPECT_EQ(entries[3].id, 9u);
    // Removing the last entry in use leaves nothing to move, so only its slot is zeroed.
    EXPECT_TRUE(zel::ipc::remove_table_entry(entries, 2, 1));
    EXPECT_EQ(entries[0].id, 2u);
    EXPECT_EQ(entries[1].id, 0u);
}

} // namespace
