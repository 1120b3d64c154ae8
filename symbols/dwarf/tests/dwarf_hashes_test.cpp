// The reader's hash functions against their definitions: the ELF hash computed here the way
// the System V ABI gives it, and by Python over the same bytes.

#include "symbols/dwarf/dwarf_hashes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/tests/support/program_output.h"

namespace {

TEST(DWARFHashes, OffsetKeyHash) {
    const symbols::OffsetKeyHash h;
    EXPECT_EQ(h(0x12345678u), 0x1233D678u);
    EXPECT_EQ(h(0x100u), 0x100u);
    EXPECT_EQ(h(0u), 0u);
    EXPECT_EQ(h(0xFFu), 0xFFu ^ 0xFF000u);
}

TEST(DWARFHashes, NameHashMatchesTheElfHashWithSignedBytes) {
    const symbols::NameHash h;
    EXPECT_EQ(h(nullptr), 0u);
    EXPECT_EQ(h(""), 0u);
    // Python computes the same hash over the same bytes, each read as a signed byte.
    const char* names[] = {"main", "printf", "a_rather_long_name_for_the_hash_to_wrap",
                           "\xc3\xa9t\xc3\xa9", "\x80\xff\x7f"};
    for (const char* name : names) {
        std::string hex;
        for (const char* p = name; *p; ++p) {
            char b[3];
            snprintf(b, sizeof(b), "%02x", static_cast<unsigned char>(*p));
            hex += b;
        }
        const std::string script =
            "h=0\nfor c in bytes.fromhex('" + hex +
            "'):\n  c = c - 256 if c > 127 else c\n  h = ((h << 4) + c) & 0xffffffff\n"
            "  g = h & 0xf0000000\n  h ^= g >> 24 if g else 0\n  h &= ~g & 0xffffffff\n"
            "print(h)\n";
        const std::string out =
            test_support::shell_output("/usr/bin/python3 -c \"" + script + "\"");
        EXPECT_EQ(std::to_string(h(name)) + "\n", out) << name;
    }
    EXPECT_TRUE(symbols::NameEqual()("ab", std::string("ab").c_str()));
    EXPECT_FALSE(symbols::NameEqual()("ab", "abc"));
}

} // namespace
