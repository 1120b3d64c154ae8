// The two measures of the section views: how much of a section's contents a table holds, and
// whether a segment's memory image holds a section, at the ends of the 64-bit address space.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "symbols/program_file/section_views.h"

namespace {

constexpr std::uint64_t top = ~std::uint64_t(0);

TEST(SectionContents, OnlyTheHeldPrefixOfASectionIsGiven) {
    struct Case {
        std::string what;
        std::int64_t size;
        std::uint64_t held;
        std::uint64_t expected;
    } cases[] = {
        {"all held", 100, 100, 100},
        {"more held than the header says", 100, 1000, 100},
        {"none held", 100, 0, 0},
        {"one byte held", 100, 1, 1},
        {"all but the last byte held", 100, 99, 99},
        {"a size of 0", 0, 50, 0},
        {"a negative size", -1, 50, 0},
        {"a size past the offsets the table takes", 0x100000000, top, 0x80000000},
        {"a large section cut short", 0x7FFFFFFF, 12345, 12345},
    };
    for (const Case& c : cases) {
        int asked = 0;
        const std::uint64_t got = program_file::HeldPrefixLength(c.size, [&](std::uint64_t offset) {
            ++asked;
            EXPECT_LT(offset, 0x80000000u) << c.what;
            return offset < c.held;
        });
        EXPECT_EQ(got, c.expected) << c.what;
        // A cut section is measured by halving, not byte by byte.
        EXPECT_LE(asked, 33) << c.what;
    }
}

TEST(SectionContainment, SegmentsHoldSectionsWithoutWrappingAround) {
    struct Case {
        std::string what;
        std::uint64_t outer, outer_size, inner, inner_size;
        bool holds;
    } cases[] = {
        {"same start and size", 0x1000, 0x100, 0x1000, 0x100, true},
        {"inside", 0x1000, 0x100, 0x1010, 0x10, true},
        {"one byte before", 0x1000, 0x100, 0xFFF, 0x10, false},
        {"one byte past the end", 0x1000, 0x100, 0x10F1, 0x10, false},
        {"empty section at the end", 0x1000, 0x100, 0x1100, 0, true},
        {"empty segment", 0x1000, 0, 0x1000, 1, false},
        // The sums would wrap around to small numbers.
        {"section running past the top", 0x1000, 0x100, 0x1010, top, false},
        {"segment up to the top", top - 0xFF, 0x100, top - 0x10, 0x11, true},
        {"section past a segment at the top", top - 0xFF, 0x100, top - 0x10, 0x12, false},
        {"segment size past the top", 0x1000, top, top, 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program_file::RangeHolds(c.outer, c.outer_size, c.inner, c.inner_size), c.holds)
            << c.what;
    }
}

TEST(SectionKinds, KindsHaveTheirNames) {
    EXPECT_STREQ(program_file::SectionKindName(0), "Other");
    EXPECT_STREQ(program_file::SectionKindName(2), "Uninitialised");
    EXPECT_STREQ(program_file::SectionKindName(11), "Interpreter");
    EXPECT_STREQ(program_file::SectionKindName(12), "Invalid Type value");
    EXPECT_STREQ(program_file::SectionKindName(-1), "Invalid Type value");
}

} // namespace
