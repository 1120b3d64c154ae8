#include "objfile/handles.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <utility>

namespace {

TEST(NextOwnerNumber, SkipsTheReservedNumbers) {
    struct Case {
        std::uint32_t last, next;
    };
    const Case cases[] = {
        {0, 1},           {1, 2},           {2, 3},           {0xFFFFFFFBu, 0xFFFFFFFCu},
        {0xFFFFFFFCu, 2}, {0xFFFFFFFDu, 2}, {0xFFFFFFFEu, 2}, {0xFFFFFFFFu, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextOwnerNumber(c.last), c.next) << std::hex << c.last;
}

TEST(Handles, EqualByOwnerAndIndexAndPrintBoth) {
    const handles::SectionHandle a(3, 7), b(3, 7), c(4, 7), d(3, 8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    const handles::SectionHandle copy = a.Copy();
    EXPECT_EQ(copy, a);
    EXPECT_EQ(handles::NullSectionHandle().Owner(), 0u);
    EXPECT_EQ(handles::NullSectionHandle().Index(), ~std::uint64_t(0));
    EXPECT_EQ(handles::SectionHandle(), handles::NullSectionHandle());
    EXPECT_EQ(handles::AnyOverlayHandle().Owner(), 0xFFFFFFFFu);
    EXPECT_EQ(handles::AnyOverlayHandle().Index(), 0x80000000u);
    EXPECT_EQ(handles::AnyOverlayAreaHandle(),
              handles::OverlayAreaHandle(0xFFFFFFFFu, 0x80000000u));
    EXPECT_NE(handles::AnyOverlayHandle(), handles::NullOverlayHandle());
    std::ostringstream out;
    out << handles::SectionHandle(0x12, 0xabc);
    EXPECT_EQ(out.str(), "000000120000000000000abc");
}

TEST(Handles, OrderByOwnerThenIndex) {
    // Ascending: the owner decides before the index, so the null handle (owner 0) comes first
    // and the handles no file made (owner all ones) last.
    const handles::OverlayHandle ordered[] = {
        handles::NullOverlayHandle(), {1, 9}, {2, 0}, {2, 5}, {3, 1}, handles::AnyOverlayHandle(),
    };
    const std::size_t count = sizeof(ordered) / sizeof(ordered[0]);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_FALSE(ordered[i] < ordered[i].Copy()) << i;
        for (std::size_t j = i + 1; j < count; ++j) {
            EXPECT_TRUE(ordered[i] < ordered[j]) << i << " " << j;
            EXPECT_FALSE(ordered[j] < ordered[i]) << i << " " << j;
        }
    }
    // A map keyed by handles finds an entry by a copy that shares no object with its key.
    std::map<std::pair<handles::OverlayAreaHandle, handles::OverlayHandle>, int> slots;
    slots[{handles::OverlayAreaHandle(2, 1), handles::OverlayHandle(2, 4)}] = 7;
    slots[{handles::OverlayAreaHandle(2, 1), handles::OverlayHandle(2, 3)}] = 6;
    EXPECT_EQ(slots.size(), 2u);
    EXPECT_EQ((slots.at({handles::OverlayAreaHandle(2, 1), handles::OverlayHandle(2, 4)})), 7);
    EXPECT_EQ(slots.begin()->second, 6);
}

} // namespace
