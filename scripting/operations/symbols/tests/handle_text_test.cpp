// Handle texts: the printed form and the forms read back, with and without the prefix.

#include "scripting/operations/symbols/handle_text.h"

#include <gtest/gtest.h>

namespace {

using symbol_texts::HandleDigits;
using symbol_texts::HandleText;
using symbol_texts::ReadHandle;

TEST(HandleTextTest, PrintsOwnerAndIndexAsFixedWidthLowerCaseDigits) {
    EXPECT_EQ(HandleText(handles::HiSymHandle(1, 0x2a)), "##0x00000001000000000000002a");
    EXPECT_EQ(HandleText(handles::HiTypeHandle(handles::io_owner, 0xABCDEF0123456789ull)),
              "##0xfffffffeabcdef0123456789");
    EXPECT_EQ(HandleDigits(handles::FileHandle(0, 0)), "000000000000000000000000");
    EXPECT_EQ(HandleDigits(handles::NullHiSymHandle()), "00000000ffffffffffffffff");
}

// Every kind a script hands back reads what it printed, with and without the prefix.
template <class H>
void ExpectReadsWhatItPrints(const H& handle) {
    for (const std::string& text : {HandleText(handle), HandleDigits(handle)}) {
        H read;
        ASSERT_TRUE(ReadHandle(text, read)) << text;
        EXPECT_EQ(read, handle) << text;
        EXPECT_EQ(HandleDigits(read), HandleDigits(handle)) << text;
    }
}

TEST(HandleTextTest, ReadsWhatItPrints) {
    const std::pair<std::uint32_t, std::uint64_t> values[] = {
        {1, 0x2a},
        {handles::io_owner, 0xffffffffffffffffull},
        {0x7fffffff, 0},
        {2, 0x123456789abcdef0ull},
    };
    for (const auto& value : values) {
        ExpectReadsWhatItPrints(handles::HiSymHandle(value.first, value.second));
        ExpectReadsWhatItPrints(handles::HiTypeHandle(value.first, value.second));
        ExpectReadsWhatItPrints(handles::FileHandle(value.first, value.second));
    }
    // The shared handles that no file made read back too.
    ExpectReadsWhatItPrints(handles::OverlayedFileHandle());
    ExpectReadsWhatItPrints(handles::NoMatchFileHandle());
    ExpectReadsWhatItPrints(handles::FileHandleLimit());
}

TEST(HandleTextTest, ReadsTheShorterFormsAndEitherCase) {
    const struct {
        const char* text;
        std::uint32_t owner;
        std::uint64_t index;
    } cases[] = {
        // Eight digits: an index of the first member file.
        {"0000002a", 1, 0x2a},
        {"##0x0000002a", 1, 0x2a},
        {"FFFFFFFF", 1, 0xffffffff},
        // Sixteen: the owner in the high half, the index in the low one.
        {"000000030000002a", 3, 0x2a},
        {"##0xFFFFFFFE0000002A", handles::io_owner, 0x2a},
        // Twenty-four, in upper, lower and mixed case.
        {"##0x0000000A00000000000000FF", 10, 0xff},
        {"0000000a00000000000000ff", 10, 0xff},
        {"##0x0000000a00000000000000Ff", 10, 0xff},
    };
    for (const auto& c : cases) {
        handles::HiTypeHandle read;
        ASSERT_TRUE(ReadHandle(c.text, read)) << c.text;
        EXPECT_EQ(read, handles::HiTypeHandle(c.owner, c.index)) << c.text;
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
        // A 0x prefix before eight digits, and lengths between the forms.
        "0x0000002a",
        "000000002a",
        "0000002",
        "##0x000000030000002",
        // Owner 0 names no table's handle: the null handle's text and sixteen digits of owner 0.
        "00000000ffffffffffffffff",
        "##0x000000000000000000000007",
        "000000000000002a",
    };
    for (const char* text : texts) {
        handles::FileHandle read(5, 6);
        EXPECT_FALSE(ReadHandle(text, read)) << '"' << text << '"';
        EXPECT_EQ(read, handles::FileHandle(5, 6)) << "left alone by \"" << text << '"';
    }
}

} // namespace
