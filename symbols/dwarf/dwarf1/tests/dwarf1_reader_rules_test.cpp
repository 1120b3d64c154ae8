// The version 1 reader's own small rules, as tables: the type kinds of the fundamental type
// codes (the producers' codes of the user range among them) and of the modifiers, the walk over
// a modifier string, the names of the finish steps, and the removal of scopes from the scope
// list, each search starting where the one before removed its index.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/reader/build_state_records.h"

namespace {

using symbols::CDWARF1;
using symbols::CDWARFEntry;

// Checks static rules of the reader against tables of inputs and expected results, and scope
// removal on a reader without a file. The kind tables and the modifier walk belong together: the
// walk finds a modifier in a string, and the kind says whether it makes a pointer, a reference or
// no type level at all. The removal test fills two lists in the reader's common state, runs
// RemoveScopes once and looks at what is left in both.
TEST(Dwarf1ReaderRules, FundamentalTypeCodesAndModifiersHaveTheirKinds) {
    const struct {
        std::uint32_t code;
        int kind;
    } codes[] = {
        {0x1, CDWARFEntry::tk_char},
        {0x9001, CDWARFEntry::tk_char},
        {0x2, CDWARFEntry::tk_schar},
        {0x9101, CDWARFEntry::tk_schar},
        {0x3, CDWARFEntry::tk_uchar},
        {0x9201, CDWARFEntry::tk_uchar},
        {0x4, CDWARFEntry::tk_short},
        {0x5, CDWARFEntry::tk_short},
        {0x9302, CDWARFEntry::tk_short},
        {0x9402, CDWARFEntry::tk_short},
        {0x6, CDWARFEntry::tk_ushort},
        {0x9502, CDWARFEntry::tk_ushort},
        {0x7, CDWARFEntry::tk_int},
        {0x8, CDWARFEntry::tk_int},
        {0x9604, CDWARFEntry::tk_int},
        {0x9704, CDWARFEntry::tk_int},
        {0x9, CDWARFEntry::tk_uint},
        {0x9804, CDWARFEntry::tk_uint},
        {0xA, CDWARFEntry::tk_long},
        {0xB, CDWARFEntry::tk_long},
        {0xC, CDWARFEntry::tk_ulong},
        {0xD, CDWARFEntry::tk_ptr},
        {0xE, CDWARFEntry::tk_float},
        {0xA004, CDWARFEntry::tk_float},
        {0xF, CDWARFEntry::tk_double},
        {0xA108, CDWARFEntry::tk_double},
        {0x10, CDWARFEntry::tk_ldouble},
        {0xA310, CDWARFEntry::tk_ldouble},
        {0x14, CDWARFEntry::tk_void},
        {0x15, CDWARFEntry::tk_bool},
        {0x17, CDWARFEntry::tk_label},
        {0x8008, CDWARFEntry::tk_llong},
        {0x8108, CDWARFEntry::tk_llong},
        {0x9908, CDWARFEntry::tk_llong},
        {0x9A08, CDWARFEntry::tk_llong},
        {0x8208, CDWARFEntry::tk_ullong},
        {0x9B08, CDWARFEntry::tk_ullong},
        // The complex types and codes no producer has are invalid.
        {0x11, CDWARFEntry::tk_invalid},
        {0x12, CDWARFEntry::tk_invalid},
        {0x16, CDWARFEntry::tk_invalid},
        {0x8308, CDWARFEntry::tk_invalid},
        {0, CDWARFEntry::tk_invalid},
    };
    // Several codes may share one kind, as 0x7, 0x8 and 0x9604 all give tk_int, so the code is
    // printed in hex to tell which row failed.
    for (const auto& c : codes)
        EXPECT_EQ(CDWARF1::FundamentalTypeKind(c.code), c.kind) << std::hex << c.code;
    EXPECT_EQ(CDWARF1::ModifierTypeKind(1), CDWARFEntry::tk_ptr);
    EXPECT_EQ(CDWARF1::ModifierTypeKind(2), CDWARFEntry::tk_ref);
    // Modifiers 3 and 4 are qualifiers. They change the type beside them and form no level, so
    // they have no kind of their own.
    EXPECT_EQ(CDWARF1::ModifierTypeKind(3), CDWARFEntry::tk_invalid);
    EXPECT_EQ(CDWARF1::ModifierTypeKind(4), CDWARFEntry::tk_invalid);
}

TEST(Dwarf1ReaderRules, TheModifierWalkStepsOverPointerLevelsAndQualifierRuns) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> modifiers;
        std::uint32_t levels;
        int reached;
        // The index of the modifier reached, or the length of the string when it runs out. For {1,
        // 3, 2} and one level, the walk passes the pointer at 0 and the qualifier at 1, and stops
        // at 2.
        std::uint32_t position;
    } cases[] = {
        {"no level: the first modifier", {1, 1}, 0, 1, 0},
        {"one level", {1, 2}, 1, 2, 1},
        {"a qualifier after a level goes with it", {1, 3, 2}, 1, 2, 2},
        {"a leading qualifier run is passed", {3, 4, 1}, 0, 1, 2},
        {"more levels than pointers", {1, 3}, 5, 0, 2},
        {"a qualifier stops the levels", {3, 1}, 1, 1, 1},
        {"an empty string", {}, 2, 0, 0},
    };
    for (const auto& c : cases) {
        // The argument works both ways: the number of levels goes in and the position comes out,
        // so it needs a fresh variable for each row.
        std::uint32_t position = c.levels;
        EXPECT_EQ(CDWARF1::NextModifier(static_cast<std::uint32_t>(c.modifiers.size()), position,
                                        c.modifiers.data()),
                  c.reached)
            << c.what;
        EXPECT_EQ(position, c.position) << c.what;
    }
}

TEST(Dwarf1ReaderRules, FinishStepsAreNamedInOrder) {
    EXPECT_EQ(CDWARF1::FinishFlagsText(0), "none");
    EXPECT_EQ(CDWARF1::FinishFlagsText(3), "set_member add_type");
    // 7 is 3 + 4, and its text is the texts of those two joined by a space.
    EXPECT_EQ(CDWARF1::FinishFlagsText(7), "set_member add_type fixup_refs");
    EXPECT_EQ(CDWARF1::FinishFlagsText(4), "fixup_refs");
}

TEST(Dwarf1ReaderRules, ScopesAreRemovedEachSearchFromTheLastRemoval) {
    const struct {
        // In the second row, removing 4 leaves the search at the end of the list, so the 2 before
        // it is not found and stays. In the third row, 5 is not found and does not move the start,
        // so 1 is still removed.
        std::vector<std::uint32_t> scopes, removed, left;
    } cases[] = {
        {{1, 2, 3, 4}, {2, 4}, {1, 3}},
        {{1, 2, 3, 4}, {4, 2}, {1, 2, 3}},
        {{1, 2, 3}, {5, 1}, {2, 3}},
        {{}, {1}, {}},
        {{7}, {}, {7}},
    };
    for (const auto& c : cases) {
        // The reader has no file here, so what this test calls must work without one.
        CDWARF1 reader(nullptr);
        reader.ResetTempState();
        reader.CommonState()->scopes.items = c.scopes;
        reader.CommonState()->remove_scopes.items = c.removed;
        reader.RemoveScopes();
        EXPECT_EQ(reader.CommonState()->scopes.items, c.left);
        EXPECT_TRUE(reader.CommonState()->remove_scopes.items.empty());
        // Starts at 0 so that the 1 expected below shows that LineTableCount sets it even when it
        // counts no tables.
        std::int64_t step = 0;
        EXPECT_EQ(reader.LineTableCount(step), 0);
        EXPECT_EQ(step, 1);
    }
}

} // namespace
