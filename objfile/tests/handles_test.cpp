#include "objfile/handles.h"

#include <gtest/gtest.h>

#include <sstream>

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

} // namespace
