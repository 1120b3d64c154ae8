/*
 * Pins down the exact text and the state handling of the debug output helpers. Numbers, indents,
 * padding and memory dumps go to string streams and are compared character by character, since
 * column positions are part of the result. The scope and guard tests nest objects that change
 * shared debug settings and look at the setting inside and after the blocks. A setting left
 * changed would carry over into later tests of the same process.
 */
#include "objfile/support/debug_output.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <vector>

#include "foundation/tests/support/program_output.h"

namespace {

using namespace ObjFileDebug;

std::string Text(const FormattedInteger& number) {
    std::ostringstream out;
    out << number;
    return out.str();
}

TEST(FormattedInteger, WritesTheColumnOfItsStyleAndSize) {
    using F = FormattedInteger;
    struct Case {
        FormattedInteger number;
        const char* text;
    };
    // Hexadecimal takes two digits for each byte of the type, so a 16-bit 0x1a gives 001a.
    // Right-aligned decimals take six columns for 16 and 32 bits and more for 64.
    const Case cases[] = {
        {F(std::uint8_t{0x7}, F::hexadecimal), "07"},
        {F(std::uint16_t{0x1a}, F::hexadecimal), "001a"},
        {F(std::uint32_t{0xBEEF}, F::hexadecimal), "0000beef"},
        {F(std::uint64_t{0x12345678abcdefULL}, F::hexadecimal), "0012345678abcdef"},
        {F(std::uint32_t{7}, F::decimal_left), "7"},
        {F(std::uint64_t{1234567}, F::decimal_left), "1234567"},
        {F(std::uint32_t{7}, F::decimal_right), "     7"},
        {F(std::uint16_t{65535}, F::decimal_right), " 65535"},
        {F(std::uint64_t{7}, F::decimal_right), "           7"},
        // Wider than the column: nothing is cut.
        {F(std::uint32_t{4294967295u}, F::decimal_right), "4294967295"},
        // Written as unsigned numbers.
        {F(std::uint8_t{0xff}, F::decimal_left), "255"},
        {F(std::uint64_t{~0ULL}, F::decimal_left), "18446744073709551615"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.number), c.text) << c.text;
    }
}

TEST(FormattedInteger, PutsTheStreamsFormatBack) {
    std::ostringstream out;
    out << std::uppercase << std::showbase << std::hex << std::left << std::setfill('*');
    // An ordinary insertion resets the width to 0. The 9 set here must survive the number and
    // apply to the later 255: the four characters 0XFF plus five fill characters.
    out.width(9);
    const std::ios_base::fmtflags flags = out.flags();
    out << FormattedInteger(std::uint32_t{7}, FormattedInteger::decimal_right);
    EXPECT_EQ(out.str(), "     7");
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.width(), 9);
    EXPECT_EQ(out.fill(), '*');
    // The stream's own settings apply to what follows.
    out << 255;
    EXPECT_EQ(out.str(), "     70XFF*****");
}

TEST(DebugCategoryScope, RestoresTheMaskOnlyInModeOne) {
    ASSERT_EQ(DebugCategoryMask(), 0u);
    {
        DebugCategoryScope outer(0x5, 1);
        EXPECT_EQ(DebugCategoryMask(), 0x5u);
        {
            DebugCategoryScope inner(0x30, 1);
            EXPECT_EQ(DebugCategoryMask(), 0x30u);
        }
        EXPECT_EQ(DebugCategoryMask(), 0x5u);
        {
            // In mode 2 the requested 0x30 does not take effect: the mask is 0 inside the block as
            // well.
            DebugCategoryScope other_mode(0x30, 2);
            EXPECT_EQ(DebugCategoryMask(), 0u);
        }
        // Another mode leaves nothing enabled after it, whatever was enabled before.
        EXPECT_EQ(DebugCategoryMask(), 0u);
    }
    EXPECT_EQ(DebugCategoryMask(), 0u);
}

TEST(DebugFlagScope, RestoresTheFlag) {
    ASSERT_TRUE(DebugDisplayFlag());
    {
        DebugFlagScope off(false);
        EXPECT_FALSE(DebugDisplayFlag());
        {
            // Scopes end in reverse order, so each puts back the value of the block around it:
            // false after this one, true after the outer one.
            DebugFlagScope on(true);
            EXPECT_TRUE(DebugDisplayFlag());
        }
        EXPECT_FALSE(DebugDisplayFlag());
    }
    EXPECT_TRUE(DebugDisplayFlag());
}

TEST(DebugText, IndentAndTruthValues) {
    std::ostringstream out;
    WriteIndent(out, 2) << "x";
    WriteIndent(out, 0) << "y";
    EXPECT_EQ(out.str(), "      xy");
    EXPECT_STREQ(BoolText(true), "true");
    EXPECT_STREQ(BoolText(false), "false");
}

TEST(DebugIndent, WritesTheLevelWhileOnAndTheGuardRestoresItOnlyInModeOne) {
    std::ostringstream out;
    DebugIndent(out) << "a";
    {
        // The two scopes raise the level to 2, which gives six spaces before b and d. The guard
        // around c switches the writing of the indent and leaves the level alone.
        const DebugIndentScope outer;
        const DebugIndentScope inner;
        DebugIndent(out) << "b";
        {
            const DebugIndentGuard off(false, 1);
            DebugIndent(out) << "c";
        }
        DebugIndent(out) << "d";
        { const DebugIndentGuard off(false, 0); }
        // A guard in mode 0 leaves its setting behind, so e has no indent.
        EXPECT_FALSE(DebugIndentEnabled());
        DebugIndent(out) << "e";
        { const DebugIndentGuard on(true, 1); }
    }
    EXPECT_EQ(DebugIndentLevel(), 0);
    EXPECT_TRUE(DebugIndentEnabled());
    EXPECT_EQ(out.str(), "a      bc      de");
}

TEST(PadRight, FillsUpToTheWidthAndNeverCuts) {
    EXPECT_EQ(PadRight("ab", 5, ' '), "ab   ");
    EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
    EXPECT_EQ(PadRight("abcdef", 3, ' '), "abcdef");
    EXPECT_EQ(PadRight("", 2, ' '), "  ");
}

// Builds the start of a dump line at run time, because the address of the data can differ between
// runs. Offset 16 gives 00000010 and then 16 right-aligned in six columns.
std::string LinePrefix(const void* data, unsigned offset) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix,
                  "%08" PRIxPTR " %08x % 6d: ", reinterpret_cast<std::uintptr_t>(data) + offset,
                  offset, static_cast<int>(offset));
    return prefix;
}

TEST(DumpMemoryBlock, FoldsLinesAndAlignsThePartialLinesText) {
    unsigned char bytes[20];
    for (unsigned i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<unsigned char>('A' + i);
    }
    // One unprintable byte falls in the full line and one in the partial line; both show as a
    // space in the text.
    bytes[1] = 0x00;
    bytes[17] = 0x7f;
    std::ostringstream out;
    DumpMemoryBlock(out, "ident", bytes, 20, true);
    const std::vector<std::string> lines = test_support::output_lines(out.str());
    ASSERT_EQ(lines.size(), 3u) << out.str();
    EXPECT_EQ(lines[0], "ident memory block len =   20(00000014)");
    EXPECT_EQ(lines[1],
              LinePrefix(bytes, 0) + "41004344 45464748 494a4b4c 4d4e4f50 A CDEFGHIJKLMNOP");
    // A full line has four groups of eight digits with three spaces between them, 35 characters.
    // The four bytes here take 8, so 27 spaces follow before the text column.
    EXPECT_EQ(lines[2], LinePrefix(bytes, 16) +
                            "51"
                            "7f"
                            "5354" +
                            std::string(27, ' ') + " Q ST            ");
    // The text columns start at the same place.
    EXPECT_EQ(lines[1].find('A'), lines[2].find('Q'));
}

TEST(DumpMemoryBlock, WholeLinesEndWithAnEmptyLine) {
    std::vector<unsigned char> bytes(32, 0xab);
    std::ostringstream out;
    // 32 bytes fill two lines of 16, and a further newline closes the block. With a null label the
    // header starts at its fixed text.
    DumpMemoryBlock(out, nullptr, bytes.data(), 32, false);
    const std::string text = out.str();
    const std::vector<std::string> lines = test_support::output_lines(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "memory block len =   32(00000020)");
    EXPECT_EQ(lines[1], LinePrefix(bytes.data(), 0) + "abababab abababab abababab abababab");
    EXPECT_EQ(lines[2], LinePrefix(bytes.data(), 16) + "abababab abababab abababab abababab");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST(DumpMemoryBlock, WithoutTextAPartialLineIsStillPadded) {
    const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    std::ostringstream out;
    DumpMemoryBlock(out, "x", bytes, 5, false);
    const std::vector<std::string> lines = test_support::output_lines(out.str());
    ASSERT_EQ(lines.size(), 2u);
    // The digits and their one space take 11 characters, so 24 spaces fill up to 35; then come the
    // separator and 16 blanks in place of the text.
    EXPECT_EQ(lines[1], LinePrefix(bytes, 0) + "01020304 05" + std::string(24, ' ') + " " +
                            std::string(16, ' '));
}

TEST(DumpMemoryBlock, NullDataAndEmptyBlocks) {
    std::ostringstream debug;
    // The debug stream is redirected to a local one, so the previous stream has to be put back
    // before the test ends.
    std::ostream* previous = SetDebugStream(&debug);
    std::ostringstream out;
    DumpMemoryBlock(out, "none", nullptr, 16, true);
    EXPECT_EQ(debug.str(), "addr = <<0>>\n");
    EXPECT_EQ(out.str(), "\n");

    const unsigned char byte = 1;
    // With a valid pointer, zero and negative lengths write just the newline and add nothing to
    // the debug stream.
    for (int length : {0, -4}) {
        std::ostringstream empty;
        DumpMemoryBlock(empty, "empty", &byte, length, true);
        EXPECT_EQ(empty.str(), "\n") << length;
    }
    EXPECT_EQ(debug.str(), "addr = <<0>>\n");
    EXPECT_EQ(SetDebugStream(previous), &debug);
}

TEST(DumpMemoryBlock, ALongLabelIsCutToTheHeaderBuffer) {
    const std::string label(5000, 'L');
    const unsigned char byte = 0x41;
    std::ostringstream out;
    DumpMemoryBlock(out, label.c_str(), &byte, 1, true);
    const std::vector<std::string> lines = test_support::output_lines(out.str());
    ASSERT_EQ(lines.size(), 2u);
    // The label alone fills the 4095 characters, so the length text is lost, while the data line
    // below is complete.
    EXPECT_EQ(lines[0], std::string(4095, 'L'));
    EXPECT_EQ(lines[1].substr(lines[1].size() - 16), "A               ");
}

} // namespace
