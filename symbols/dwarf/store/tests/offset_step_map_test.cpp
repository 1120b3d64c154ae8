// The overlay placement of section offsets as a step function: look-ups below, between and
// above the keys, and the merging of neighbours that share an overlay.

#include "symbols/dwarf/store/offset_step_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using symbols::OffsetStepMap;
using symbols::OverlayPlacement;

OverlayPlacement Placement(std::uint64_t area, std::uint64_t overlay, std::int32_t language) {
    return OverlayPlacement{area, overlay, language};
}

// The map as (key, area, overlay, language) rows.
using StepRow = std::tuple<std::uint32_t, std::uint64_t, std::uint64_t, std::int32_t>;

std::vector<StepRow> Rows(const OffsetStepMap& m) {
    std::vector<StepRow> rows;
    for (auto e = m.Begin(); e != m.End(); ++e)
        rows.emplace_back(e->key, e->value.area, e->value.overlay, e->value.language);
    return rows;
}

TEST(OffsetStepMap, LookUpsOfAnEmptyMapAndBelowTheFirstKey) {
    OffsetStepMap m;
    EXPECT_EQ(m.Find(0), m.End());
    EXPECT_EQ(m.OverlayOf(0x10), symbols::kAnyOverlay);
    EXPECT_EQ(m.AreaOf(0x10), symbols::kNotInOverlayArea);
    EXPECT_EQ(m.LanguageOf(0x10), 0);
    EXPECT_FALSE(m.IsInArea(0x10));
    EXPECT_EQ(m.LastKey(), 0xFFFFFFFFu);
    EXPECT_EQ(m.Size(), 0u);
    // A default placement is none: all ones, language unknown.
    const OverlayPlacement none;
    EXPECT_EQ(none.area, ~std::uint64_t(0));
    EXPECT_EQ(none.overlay, ~std::uint64_t(0));
    EXPECT_EQ(none.language, 0);

    m.Set(0x100, Placement(0x1'8000'0000, 0x12, 2));
    m.Set(0x300, Placement(0x80000000, 0x80000000, 1));
    const struct {
        std::uint32_t key;
        bool found, in_area;
        std::uint64_t overlay;
        std::int32_t language;
    } cases[] = {
        {0x0ff, false, false, symbols::kAnyOverlay, 0},
        {0x100, true, true, 0x12, 2},
        {0x2ff, true, true, 0x12, 2},
        // An area of 0x80000000 with upper half 1 is an area; upper half 0 is none.
        {0x300, true, false, 0x80000000, 1},
        {0xFFFFFFFF, true, false, 0x80000000, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.Find(c.key) != m.End(), c.found) << std::hex << c.key;
        EXPECT_EQ(m.IsInArea(c.key), c.in_area) << std::hex << c.key;
        EXPECT_EQ(m.OverlayOf(c.key), c.overlay) << std::hex << c.key;
        EXPECT_EQ(m.LanguageOf(c.key), c.language) << std::hex << c.key;
    }
    EXPECT_EQ(m.AreaOf(0x100), 0x1'8000'0000u);
    EXPECT_EQ(m.LastKey(), 0x300u);
}

TEST(OffsetStepMap, SetMergesNeighboursOfOneOverlay) {
    const OverlayPlacement p = Placement(1, 0x10, 1);
    const OverlayPlacement q = Placement(2, 0x10, 2);
    const OverlayPlacement r = Placement(3, 0x20, 0);
    const OverlayPlacement s = Placement(4, 0x30, 0);
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, OverlayPlacement>> sets;
        std::vector<StepRow> rows;
    } cases[] = {
        {"a stretch continued", {{0x100, p}, {0x200, p}}, {{0x100, 1, 0x10, 1}}},
        {"a lower key of the same overlay replaces the first",
         {{0x100, p}, {0x80, q}},
         {{0x80, 2, 0x10, 2}}},
        {"another overlay is a step",
         {{0x100, p}, {0x200, r}},
         {{0x100, 1, 0x10, 1}, {0x200, 3, 0x20, 0}}},
        {"the same overlay after a step merges into the one before, which keeps its language",
         {{0x100, p}, {0x200, r}, {0x300, q}, {0x250, Placement(5, 0x20, 2)}},
         {{0x100, 1, 0x10, 1}, {0x200, 3, 0x20, 2}, {0x300, 2, 0x10, 2}}},
        {"an entry between two of its overlay joins them into the first",
         {{0x100, r}, {0x200, s}, {0x300, r}, {0x200, Placement(6, 0x20, 3)}},
         {{0x100, 3, 0x20, 3}}},
        {"the same key is overwritten",
         {{0x100, p}, {0x200, r}, {0x200, s}},
         {{0x100, 1, 0x10, 1}, {0x200, 4, 0x30, 0}}},
        {"a placement repeated at a lower key is a new step",
         {{0x200, r}, {0x100, r}},
         {{0x100, 3, 0x20, 0}}},
    };
    for (const Case& c : cases) {
        OffsetStepMap m;
        for (const auto& set : c.sets)
            m.Set(set.first, set.second);
        EXPECT_EQ(Rows(m), c.rows) << c.what;
    }
    // With duplicates allowed, a second placement at one key goes in before the first.
    OffsetStepMap dup;
    dup.allowDuplicates = true;
    dup.Set(0x100, p);
    dup.Set(0x200, r);
    dup.Set(0x200, s);
    EXPECT_EQ(Rows(dup), (std::vector<StepRow>{
                             {0x100, 1, 0x10, 1}, {0x200, 4, 0x30, 0}, {0x200, 3, 0x20, 0}}));
}

TEST(OffsetStepMap, WritePlacement) {
    const struct {
        OverlayPlacement placement;
        const char* text;
    } cases[] = {
        {Placement(0x80000000, 0x12, 2), " 80000000 00000012 cpp"},
        {Placement(0x1'0000'0001, 0x80000000, 0), " 100000001 80000000 unknown"},
        {Placement(0, 0, 1), " 00000000 00000000 c"},
        {Placement(0, 0, 3), " 00000000 00000000 asm"},
        {Placement(0, 0, 4), " 00000000 00000000 "},
        {Placement(0, 0, -1), " 00000000 00000000 "},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        symbols::WritePlacement(out, c.placement);
        EXPECT_EQ(out.str(), c.text);
    }
}

} // namespace
