// The reader's hash functions against their definitions: the ELF hash computed here the way
// the System V ABI gives it, and by Python over the same bytes.

#include "symbols/dwarf/dwarf_hashes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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
    EXPECT_TRUE(symbols::NameEqual()(nullptr, nullptr));
    EXPECT_FALSE(symbols::NameEqual()("", nullptr));
    EXPECT_FALSE(symbols::NameEqual()("ab", "abc"));
}

// A table of names that reach every byte value, alone and in runs long enough for the high
// nibble to fold back many times, hashed by one Python run over all of them.
TEST(DWARFHashes, NameHashTableAgainstPython) {
    std::vector<std::string> names;
    for (int b = 1; b < 256; ++b)
        names.push_back(std::string(1, char(b)));
    for (int length = 2; length <= 40; length += 3)
        for (int b : {0x41, 0x7f, 0x80, 0xc3, 0xff})
            names.push_back(std::string(std::size_t(length), char(b)));
    names.push_back("_ZN9namespace5ClassC2ERKS0_");
    std::string hex_list;
    for (const std::string& name : names) {
        hex_list += ' ';
        for (unsigned char c : name) {
            char h[3];
            snprintf(h, sizeof(h), "%02x", c);
            hex_list += h;
        }
    }
    const std::string script = "import sys\n"
                               "for a in sys.argv[1:]:\n"
                               "  h = 0\n"
                               "  for c in bytes.fromhex(a):\n"
                               "    c = c - 256 if c > 127 else c\n"
                               "    h = ((h << 4) + c) & 0xffffffff\n"
                               "    g = h & 0xf0000000\n"
                               "    if g: h ^= g >> 24\n"
                               "    h &= ~g & 0xffffffff\n"
                               "  print(h)\n";
    const std::string out =
        test_support::shell_output("/usr/bin/python3 -c '" + script + "'" + hex_list);
    std::istringstream lines(out);
    const symbols::NameHash hash;
    std::size_t compared = 0;
    for (const std::string& name : names) {
        std::uint64_t expected = 0;
        ASSERT_TRUE(lines >> expected) << "python gave " << compared << " hashes";
        EXPECT_EQ(hash(name.c_str()), expected) << compared;
        ++compared;
    }
    EXPECT_EQ(compared, names.size());
}

} // namespace
