#include "protocol/messages/hex_dump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/messages/tests/support/printed_text.h"

namespace {

using messages_test::lines_of;

std::string dump(const std::vector<uint8_t>& bytes, unsigned indent, unsigned group, int order,
                 const TargetAddress& start = TargetAddress()) {
    std::string text;
    Nail::hex_dump(text, bytes.data(), bytes.size(), indent, group, order, start);
    return text;
}

// The groups and the character column of our dump, laid beside what od and xxd print for the
// same bytes: od's words are host-order numbers (little-endian here), which is what a byte
// order other than 1 shows.
TEST(HexDump, GroupsAndCharactersMatchOdAndXxd) {
    test_support::scratch_directory scratch;
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(16 * 9);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    const std::string file = scratch.path() + "bytes";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    struct Case {
        unsigned group;
        int order;
        std::string od_type;
    };
    const Case cases[] = {{1, 1, "x1"}, {1, 0, "x1"}, {2, 0, "x2"}, {4, 0, "x4"}, {8, 0, "x8"}};
    for (const Case& c : cases) {
        const auto ours = lines_of(dump(bytes, 0, c.group, c.order));
        const auto theirs =
            lines_of(test_support::shell_output("od -An -v -t" + c.od_type + " " + file));
        ASSERT_EQ(ours.size(), theirs.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // Our line: address, the groups, two blanks and the characters.
            const std::string groups = ours[i].substr(10, ours[i].size() - 10 - 18);
            std::istringstream a(groups), b(theirs[i]);
            std::vector<std::string> ours_words, od_words;
            for (std::string w; a >> w;) {
                ours_words.push_back(w);
            }
            for (std::string w; b >> w;) {
                od_words.push_back(w);
            }
            EXPECT_EQ(ours_words, od_words) << "group " << c.group << " line " << i;
        }
    }
    const auto ours = lines_of(dump(bytes, 0, 1, 1));
    const auto xxd = lines_of(test_support::shell_output("xxd -c16 " + file));
    ASSERT_EQ(ours.size(), xxd.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].substr(ours[i].size() - 16), xxd[i].substr(xxd[i].size() - 16));
    }
    // Groups of 1 in memory order read as xxd's plain dump.
    const auto plain = lines_of(test_support::shell_output("xxd -p -c16 " + file));
    for (std::size_t i = 0; i < ours.size(); ++i) {
        std::string digits;
        for (char ch : ours[i].substr(10, 48)) {
            if (ch != ' ') {
                digits += ch;
            }
        }
        EXPECT_EQ(digits, plain[i]);
    }
}

TEST(HexDump, FoldsRepeatedLines) {
    EXPECT_EQ(dump({}, 2, 1, 1), "");
    std::string zeros;
    for (int i = 0; i < 16; ++i) {
        zeros += " 00";
    }
    EXPECT_EQ(
        dump(std::vector<uint8_t>(48, 0), 2, 1, 1, TargetAddress(0x1000, TargetAddress::kind_32)),
        "  0x00001000" + zeros + "  ................\n" + "  0x00001010-0x0000102f as above\n");

    // One repeated line is written again in full.
    std::vector<uint8_t> bytes(32, 'A');
    bytes.resize(48, 'B');
    const auto lines = lines_of(dump(bytes, 0, 16, 1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0x00000000 41414141414141414141414141414141  AAAAAAAAAAAAAAAA");
    EXPECT_EQ(lines[1], "0x00000010 41414141414141414141414141414141  AAAAAAAAAAAAAAAA");
    EXPECT_EQ(lines[2], "0x00000020 42424242424242424242424242424242  BBBBBBBBBBBBBBBB");
}

TEST(HexDump, GroupOrderPaddingAndAddresses) {
    EXPECT_EQ(dump({1, 2, 3, 4}, 0, 4, 0),
              "0x00000000 04030201" + std::string(27, ' ') + "  ....\n");
    EXPECT_EQ(dump({1, 2, 3, 4}, 0, 4, 1),
              "0x00000000 01020304" + std::string(27, ' ') + "  ....\n");
    EXPECT_EQ(dump({'a', 'b', 'c', 'd', 'e'}, 0, 1, 1),
              "0x00000000 61 62 63 64 65" + std::string(33, ' ') + "  abcde\n");
    // A 32-bit address wraps to 0 after the top line.
    std::vector<uint8_t> two_lines(32);
    for (std::size_t i = 0; i < two_lines.size(); ++i) {
        two_lines[i] = static_cast<uint8_t>(i);
    }
    auto lines =
        lines_of(dump(two_lines, 0, 1, 1, TargetAddress(0xFFFFFFF0u, TargetAddress::kind_32)));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 10), "0xfffffff0");
    EXPECT_EQ(lines[1].substr(0, 10), "0x00000000");
    lines = lines_of(dump(two_lines, 0, 1, 1, TargetAddress(0xFFFFFFF0u, TargetAddress::kind_64)));
    EXPECT_EQ(lines[1].substr(0, 18), "0x0000000100000000");
    std::ostringstream stream;
    Nail::hex_dump(stream, two_lines.data(), 16, 1, 2, 1);
    EXPECT_EQ(stream.str(),
              " 0x00000000 0001 0203 0405 0607 0809 0a0b 0c0d 0e0f  ................\n");
}

} // namespace

namespace {

// Any group size a message may carry lays out by the same rule: groups cut at the 16th byte,
// the hex column padded to 32 characters plus one per group of a full line.
TEST(HexDump, GroupSizesThatDoNotDivideALine) {
    std::vector<uint8_t> line(16);
    for (std::size_t i = 0; i < line.size(); ++i) {
        line[i] = static_cast<uint8_t>(i);
    }
    const std::vector<uint8_t> five(line.begin(), line.begin() + 5);
    struct Case {
        std::vector<uint8_t> bytes;
        unsigned group;
        int order;
        std::string hex; // between the address and the two blanks of the character column
    };
    const Case cases[] = {
        {line, 3, 1, " 000102 030405 060708 090a0b 0c0d0e 0f"},
        {line, 3, 0, " 020100 050403 080706 0b0a09 0e0d0c 0f"},
        {five, 3, 1, " 000102 0304" + std::string(26, ' ')},
        {five, 3, 0, " 020100 0403" + std::string(26, ' ')},
        {line, 5, 0, " 0403020100 0908070605 0e0d0c0b0a 0f"},
        {line, 32, 1, " 000102030405060708090a0b0c0d0e0f"},
        {line, 32, 0, " 0f0e0d0c0b0a09080706050403020100"},
        {five, 32, 1, " 0001020304" + std::string(22, ' ')},
        {five, 0xFFFFFFFFu, 1, " 0001020304" + std::string(22, ' ')},
        // A group size of 0 shows single bytes.
        {five, 0, 0, " 00 01 02 03 04" + std::string(33, ' ')},
    };
    for (const Case& c : cases) {
        const std::string text = dump(c.bytes, 0, c.group, c.order);
        EXPECT_EQ(text, "0x00000000" + c.hex + "  " + std::string(c.bytes.size(), '.') + "\n")
            << "group " << c.group << " order " << c.order;
    }
}

// The character column shows what the C locale calls printable, whatever locale is set.
TEST(HexDump, CharacterColumnIsPlainAscii) {
    std::vector<uint8_t> bytes;
    for (unsigned b : {0x1fu, 0x20u, 0x41u, 0x7eu, 0x7fu, 0x80u, 0xa9u, 0xffu}) {
        bytes.push_back(static_cast<uint8_t>(b));
    }
    const std::string text = dump(bytes, 0, 1, 1);
    EXPECT_EQ(text.substr(text.size() - 11), "  . A~....\n");
}

} // namespace
