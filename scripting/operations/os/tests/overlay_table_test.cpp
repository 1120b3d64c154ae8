// The overlay table as scripts index it: counts, current and resident overlays, the texts of
// areas and overlays and of indices outside them, and the area and overlay of an address.

#include "scripting/operations/os/overlay_table.h"

#include <gtest/gtest.h>

namespace {

using Scripting::OverlayTable;

// The handles of the first program file's overlay areas and overlays.
handles::OverlayAreaHandle AreaHandleOf(std::uint64_t index) {
    return {1, index};
}
handles::OverlayHandle OverlayHandleOf(std::uint64_t index) {
    return {1, index};
}

// Two areas: the first with three overlays (the second current, the third resident), the
// second with none.
OverlayTable TwoAreas() {
    OverlayTable table;
    OverlayTable::Area first;
    first.handle = AreaHandleOf(7);
    first.start = 0x80010000;
    first.size = 0x400;
    first.overlays = {{OverlayHandleOf(11), 0x100, "alpha"},
                      {OverlayHandleOf(12), 0x80, ""},
                      {OverlayHandleOf(13), 0x20, "gamma"}};
    first.current = 1;
    first.resident = 2;
    OverlayTable::Area second;
    second.handle = AreaHandleOf(8);
    second.start = 0x80020000;
    second.size = 0x10;
    table.areas() = {first, second};
    return table;
}

TEST(OverlayTableTest, AProgramWithoutOverlays) {
    const OverlayTable table;
    EXPECT_EQ(table.AreaCount(), 0);
    EXPECT_EQ(table.OverlayCount(0), -1);
    EXPECT_EQ(table.CurrentOverlay(0), -1);
    EXPECT_EQ(table.ActiveOverlay(0), -1);
    EXPECT_EQ(table.AreaText(0), "No Overlay Areas");
    EXPECT_EQ(table.OverlayText(0, 0), "No Overlays for Area 0");
}

TEST(OverlayTableTest, IndicesAndTexts) {
    const OverlayTable table = TwoAreas();
    EXPECT_EQ(table.AreaCount(), 2);
    struct index_case {
        std::int32_t area;
        std::int32_t count;
        std::int32_t current;
        std::int32_t active;
        std::string text;
    };
    const index_case cases[] = {
        {0, 3, 1, 2, "0x80010000 [0x400]"},
        {1, 0, -1, -1, "0x80020000 [0x10]"},
        {2, -1, -1, -1, "Overlay Area Index 2 out of range [0-1]"},
        {-1, -1, -1, -1, "No Overlay Areas"},
    };
    for (const index_case& c : cases) {
        EXPECT_EQ(table.OverlayCount(c.area), c.count) << c.area;
        EXPECT_EQ(table.CurrentOverlay(c.area), c.current) << c.area;
        EXPECT_EQ(table.ActiveOverlay(c.area), c.active) << c.area;
        EXPECT_EQ(table.AreaText(c.area), c.text);
    }
    struct text_case {
        std::int32_t area;
        std::int32_t overlay;
        std::string text;
    };
    const text_case texts[] = {
        {0, 0, "[0x100] alpha"},
        {0, 1, "[0x80] "},
        {0, 3, "Overlay Index 3 out of range [0-2] for Area 0"},
        {0, -1, "No Overlays for Area 0"},
        {1, 0, "No Overlays for Area 1"},
        {5, 0, "No Overlays for Area 5"},
    };
    for (const text_case& c : texts) {
        EXPECT_EQ(table.OverlayText(c.area, c.overlay), c.text);
    }
}

TEST(OverlayTableTest, CurrentOverlaysChangeWithinTheirLists) {
    OverlayTable table = TwoAreas();
    EXPECT_TRUE(table.SetCurrentOverlay(0, 2));
    EXPECT_EQ(table.CurrentOverlay(0), 2);
    EXPECT_TRUE(table.SetCurrentOverlay(0, -1));
    EXPECT_EQ(table.CurrentOverlay(0), -1);
    // Outside the area's list, or no such area: nothing changes.
    for (const auto& c : {std::make_pair(0, 3), std::make_pair(0, -2), std::make_pair(2, 0),
                          std::make_pair(-1, 0)}) {
        EXPECT_FALSE(table.SetCurrentOverlay(c.first, c.second));
    }
    EXPECT_EQ(table.CurrentOverlay(0), -1);
    // A resident or current index that the list does not hold reads as none.
    table.areas()[0].resident = 9;
    EXPECT_EQ(table.ActiveOverlay(0), -1);
}

// Program files that place addresses by a table of (first address, area handle).
class placed_files : public ProgramFileContainer {
public:
    handles::OverlayAreaHandle OverlayAreaOf(const TargetAddress& address) override {
        if (address.value >= 0x80010000 && address.value < 0x80010400) {
            return AreaHandleOf(7);
        }
        if (address.value >= 0x80020000 && address.value < 0x80020010) {
            return AreaHandleOf(8);
        }
        if (address.value == 0xFFFFFFF0) {
            return handles::AnyOverlayAreaHandle();
        }
        if (address.value == 0xFFFFFFF4) {
            return AreaHandleOf(99);
        }
        return handles::NullOverlayAreaHandle();
    }
    handles::OverlayHandle LoadedOverlayIn(const handles::OverlayAreaHandle&) override {
        return handles::NullOverlayHandle();
    }
};

TEST(OverlayTableTest, AnAddressGivesItsAreaAndTheAreasCurrentOverlay) {
    const OverlayTable table = TwoAreas();
    placed_files files;
    using answer = std::pair<std::int32_t, std::int32_t>;
    const std::pair<std::uint64_t, answer> cases[] = {
        {0x80010010, {0, 1}},   {0x80020004, {1, -1}},  {0x80000000, {-1, -1}},
        {0xFFFFFFF0, {-1, -1}}, {0xFFFFFFF4, {-1, -1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.Locate(files, TargetAddress(c.first, 1)), c.second) << c.first;
    }
}

} // namespace
