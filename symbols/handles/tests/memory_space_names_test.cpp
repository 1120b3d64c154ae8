// The written names of the address spaces and the conversions between names and numbers.

#include <gtest/gtest.h>

#include <string>

#include "objfile/section_table.h"
#include "symbols/handles/memory_space_names.h"

namespace {

TEST(MemorySpaceNames, NamesNumbersAndTheirConversions) {
    const struct {
        const char* name;
        std::int32_t space;
    } expected[] = {{"NoSpace", -1}, {"__A0", 4},   {"__B0", 5},     {"__A1", 6},
                    {"__B1", 7},     {"__Wide", 8}, {"__Narrow", 9}, {"__LRam", 17},
                    {"__CRam", 20},  {"__DRam", 22}};
    const auto& names = symbols::MemorySpaceNames();
    ASSERT_EQ(names.size(), std::size(expected));
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(names[i].name, expected[i].name);
        EXPECT_EQ(names[i].space, expected[i].space);
        EXPECT_EQ(AddressSpaceOfQualifier(expected[i].name), expected[i].space);
        // No qualifier is written for "no space".
        EXPECT_EQ(AddressSpaceQualifier(expected[i].space),
                  expected[i].space == -1 ? "" : expected[i].name);
    }
    const struct {
        const char* text;
        std::int32_t space;
    } others[] = {{"__a0", 0}, {"", 0}, {"nospace", 0}, {"__A0 ", 0}, {"Ram", 0}};
    for (const auto& o : others) {
        EXPECT_EQ(AddressSpaceOfQualifier(o.text), o.space) << o.text;
    }
    for (const std::int32_t space : {0, -2, 1, 23, 100}) {
        EXPECT_EQ(AddressSpaceQualifier(space), "") << space;
    }
}

} // namespace
