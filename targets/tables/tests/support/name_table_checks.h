#pragma once

// Checks that every register name table passes: the binary search needs the names strictly
// ascending in byte order, which also means no name is given twice.

#include "targets/register_name_entry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace test_support {

// What register names are made of.
constexpr const char* register_name_characters = "abcdefghijklmnopqrstuvwxyz0123456789_.";

inline void expect_strictly_sorted(const targets::register_name_table& table) {
    for (std::size_t i = 1; i < table.count; ++i) {
        EXPECT_LT(std::strcmp(table.first[i - 1].name, table.first[i].name), 0)
            << table.first[i - 1].name << " before " << table.first[i].name;
    }
}

inline void expect_names_of_register_name_characters(const targets::register_name_table& table) {
    for (const targets::register_name_entry& entry : table) {
        EXPECT_EQ(std::strspn(entry.name, register_name_characters), std::strlen(entry.name))
            << entry.name;
    }
}

} // namespace test_support
