// The next unit after a unit, over a store built by hand: of the same parent, of the same
// parent and name, and again after the store has grown.

#include <gtest/gtest.h>

#include <cstdint>

#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using namespace symbols;
using dwarf_testing::ReaderFixture;

const CDWARFEntry* NextUnitOf(ReaderFixture& f, std::uint32_t unit, bool same_name) {
    return f.reader->NextUnitAfter(f.At(unit), same_name);
}

std::uint32_t NumberOf(const CDWARFEntry* entry) {
    return entry == nullptr ? kNoEntry : entry->index;
}

TEST(UnitOrder, NextUnitsOfTheSameParentAndName) {
    ReaderFixture f;
    f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "a.c"); // 0
    f.Add(0x20, CDWARFEntry::ek_var, 0, "x");               // 1
    f.Add(0x40, CDWARFEntry::ek_src_file, kNoEntry, "b.c"); // 2
    f.Add(0x60, CDWARFEntry::ek_src_file, 1, "a.c");        // 3: another parent
    f.Add(0x80, CDWARFEntry::ek_src_file, kNoEntry, "a.c"); // 4
    f.Add(0xa0, CDWARFEntry::ek_src_file, kNoEntry);        // 5: no name
    const struct {
        std::uint32_t unit;
        bool same_name;
        std::uint32_t next;
    } cases[] = {
        {0, false, 2},
        {0, true, 4},
        {2, false, 4},
        {2, true, kNoEntry},
        {3, false, kNoEntry},
        {4, false, 5},
        {4, true, kNoEntry},
        {5, false, kNoEntry},
        // An entry that is not a unit: the next unit of its parent, none here.
        {1, false, kNoEntry},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberOf(NextUnitOf(f, c.unit, c.same_name)), c.next)
            << c.unit << (c.same_name ? " by name" : "");

    // Units appended after the first answers are found too.
    f.Add(0xc0, CDWARFEntry::ek_src_file, kNoEntry, "a.c"); // 6
    f.Add(0xe0, CDWARFEntry::ek_src_file, kNoEntry, "");    // 7: the empty name is no name
    EXPECT_EQ(NumberOf(NextUnitOf(f, 4, true)), 6u);
    EXPECT_EQ(NumberOf(NextUnitOf(f, 5, false)), 6u);
    EXPECT_EQ(NumberOf(NextUnitOf(f, 5, true)), 7u);
    EXPECT_EQ(NumberOf(NextUnitOf(f, 3, false)), kNoEntry);
}

} // namespace
