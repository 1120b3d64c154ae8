// Handle texts: the printed form and the forms read back, with and without the prefix.

#include "scripting/operations/symbols/handle_text.h"

#include <gtest/gtest.h>

namespace {

using symbol_texts::HandleDigits;
using symbol_texts::HandleText;
using symbol_texts::ReadHandle;

TEST(HandleTextTest, PrintsOwnerAndIndexAsFixedWidthLowerCaseDigits) {
    EXPECT_EQ(HandleText(ProgramTableHandle{1, 0x2a}), "##0x00000001000000000000002a");
    EXPECT_EQ(HandleText(ProgramTableHandle{-2, 0xABCDEF0123456789ull}),
              "##0xfffffffeabcdef0123456789");
    EXPECT_EQ(HandleDigits(ProgramTableHandle{0, 0}), "000000000000000000000000");
}

TEST(HandleTextTest, ReadsWhatItPrints) {
    const ProgramTableHandle handles[] = {{1, 0x2a}, {-2, 0xffffffffffffffffull}, {0x7fffffff, 0}};
    for (const ProgramTableHandle& handle : handles) {
        for (const std::string& text : {HandleText(handle), HandleDigits(handle)}) {
            ProgramTableHandle read;
            ASSERT_TRUE(ReadHandle(text, read)) << text;
            EXPECT_EQ(read, handle) << text;
        }
    }
}

TEST(HandleTextTest, RefusesTextsThatAreNotExactlyAHandle) {
    const char* const texts[] = {
        "",
        "##0x",
        "##0x00000001000000000000002a ",
        " 00000001000000000000002a",
        "00000001000000000000002",
        "00000001000000000000002a0",
        "0000000100000000000000g2",
        "0x00000001000000000000002a",
        "##0x##0x00000001000000000000002a",
    };
    for (const char* text : texts) {
        ProgramTableHandle read;
        EXPECT_FALSE(ReadHandle(text, read)) << '"' << text << '"';
    }
}

TEST(HandleTextTest, ReadsUpperCaseDigits) {
    ProgramTableHandle read;
    ASSERT_TRUE(ReadHandle("##0x0000000A00000000000000FF", read));
    EXPECT_EQ(read, (ProgramTableHandle{10, 0xff}));
}

} // namespace
