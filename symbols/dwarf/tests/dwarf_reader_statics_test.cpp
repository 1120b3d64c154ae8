// The reader-wide constants, and the producer version of the fixtures' units against the
// compiler that built them.

#include "symbols/dwarf/dwarf_reader_statics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/tests/support/program_output.h"

namespace {

// The whole component is compared with letter case ignored, so a longer or shorter word fails. The
// unit name is judged by a final .s in either case: a lone "s" or ".sx" does not count.
TEST(DWARFReaderStatics, Texts) {
    EXPECT_STREQ(symbols::kFileExtensionSeparator, "|");
    for (const char* yes : {"cygdrive", "CygDrive", "CYGDRIVE"})
        EXPECT_TRUE(symbols::IsCygdriveComponent(yes)) << yes;
    for (const char* no : {"cygdrive2", "cyg", ""})
        EXPECT_FALSE(symbols::IsCygdriveComponent(no)) << no;
    for (const char* yes : {"start.s", "START.S", "a/b/c.S"})
        EXPECT_TRUE(symbols::IsAssemblerUnitName(yes)) << yes;
    for (const char* no : {"start.c", "s", ".sx", ""})
        EXPECT_FALSE(symbols::IsAssemblerUnitName(no)) << no;
}

TEST(DWARFReaderStatics, ProducerVersions) {
    struct Case {
        const char* producer;
        std::uint32_t word;
    } cases[] = {
        {"GNU C17 12.2.0 -meb -mabi=32", 0x0C0200},
        {"clang version 14.0.6", 0x0E0006},
        {"GNU AS 2.40", 0},
        {"tools 1.2.3.4 build 5.6.7", 0x010203},
        {"v12.2.0x", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(symbols::ProducerVersionWord(c.producer), c.word) << c.producer;
    // The compiler that built the fixtures names its version the same way.
    const std::string full =
        test_support::shell_output("mips-linux-gnu-gcc -dumpfullversion 2>/dev/null || true");
    // The command hides its error text and always succeeds, so empty output is the one sign of an
    // absent compiler.
    if (full.empty())
        GTEST_FAIL() << "no mips-linux-gnu-gcc";
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(full.c_str(), "%u.%u.%u", &major, &minor, &patch), 3) << full;
    EXPECT_EQ(symbols::ProducerVersionWord("GNU C17 " + full + " -O1"),
              major << 16 | minor << 8 | patch);
}

} // namespace
