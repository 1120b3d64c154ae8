#include "protocol/client/register_value_block.h"

#include "foundation/tests/support/python_script.h"
#include "protocol/errors/error.h"
#include "targets/abi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Nail::RegisterList;
using u128 = zel::large_int<128u, false>;

// Kind, width and value in one text, so that a table can compare whole values.
std::string describe(const integer_variant& value) {
    if (!value.valid()) {
        return "empty";
    }
    const char* kind = value.kind() == integer_variant::kind_signed ? "s" : "u";
    return kind + std::to_string(value.width()) + ":" + value.to_string();
}

std::vector<std::string> describe(const std::vector<integer_variant>& values) {
    std::vector<std::string> texts;
    for (const integer_variant& value : values) {
        texts.push_back(describe(value));
    }
    return texts;
}

std::vector<uint8_t> hex(const std::string& digits) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The bytes of each Python expression, from one run of the interpreter.
std::vector<std::vector<uint8_t>> python_bytes(const std::vector<std::string>& expressions) {
    const char* const script = "import struct, sys\n"
                               "for expression in sys.argv[1:]:\n"
                               "    print(eval(expression).hex())\n";
    std::istringstream lines(test_support::run_python(script, expressions));
    std::vector<std::vector<uint8_t>> results;
    std::string line;
    while (std::getline(lines, line)) {
        results.push_back(hex(line));
    }
    EXPECT_EQ(results.size(), expressions.size());
    results.resize(expressions.size());
    return results;
}

// The block as it lies in memory, which is the order it travels in.
std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    if (!words.empty()) {
        std::memcpy(bytes.data(), words.data(), bytes.size());
    }
    return bytes;
}

std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) {
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    }
    return words;
}

std::vector<integer_variant> decode(const RegisterList& registers,
                                    const std::vector<uint32_t>& words, bool big_endian) {
    return Nail::DecodeRegisterValues(registers, words.data(), words.data() + words.size(),
                                      big_endian);
}

RegisterList sized(const std::vector<uint32_t>& sizes) {
    RegisterList registers;
    for (uint32_t size : sizes) {
        registers.push_back({static_cast<uint32_t>(registers.size() + 40), size});
    }
    return registers;
}

struct raised {
    uint32_t number = 0;
    std::string detail;
};

raised raised_by(const std::function<void()>& action) {
    raised result;
    try {
        action();
    } catch (const Nail::Error::any& e) {
        result.number = e.Number();
        result.detail = e.detail;
        EXPECT_EQ(e.previous_command, 0);
    }
    return result;
}

u128 u128_of(uint64_t high, uint64_t low) {
    u128 value;
    value.set_word(0, static_cast<uint32_t>(high >> 32));
    value.set_word(1, static_cast<uint32_t>(high));
    value.set_word(2, static_cast<uint32_t>(low >> 32));
    value.set_word(3, static_cast<uint32_t>(low));
    return value;
}

// ---------------------------------------------------------------------------------------------

TEST(RegisterBlock, SlotsOfOneAndTwoByteRegistersTakeAWord) {
    EXPECT_EQ(Nail::RegisterBlockSize(sized({1, 2, 4, 8})), 20u);
    EXPECT_EQ(Nail::RegisterBlockSize(sized({16, 1})), 20u);
    EXPECT_EQ(Nail::RegisterBlockSize(sized({})), 0u);
}

TEST(RegisterBlock, SizesWithoutALayoutAreRefused) {
    for (uint32_t size : {0u, 3u, 5u, 12u, 32u}) {
        const raised got = raised_by([&] { Nail::RegisterBlockSize(sized({4, size})); });
        EXPECT_EQ(got.number, 0x80003u) << size;
        EXPECT_EQ(got.detail,
                  "Register 41 has size " + std::to_string(size) + ", which has no slot layout");
        EXPECT_EQ(raised_by([&] { Nail::EncodeRegisterValues(sized({size}), {1u}, false); }).number,
                  0x80003u);
        const uint32_t words[4] = {};
        EXPECT_EQ(raised_by([&] {
                      Nail::DecodeRegisterValues(sized({size}), words, words + 4, false);
                  }).number,
                  0x80003u);
    }
}

TEST(RegisterBlock, EntriesTakeTheirSizeFromTheRegisterTables) {
    const RegisterList jov = Nail::MakeRegisterEntries({165, 32, 7}, targets::abi::jov);
    const RegisterList expected_jov{{165, 2}, {32, 1}, {7, 4}};
    EXPECT_EQ(jov, expected_jov);

    const RegisterList untabled = Nail::MakeRegisterEntries({32, 165}, targets::abi::unknown);
    const RegisterList expected_untabled{{32, 4}, {165, 4}};
    EXPECT_EQ(untabled, expected_untabled);

    EXPECT_TRUE(Nail::MakeRegisterEntries({}, targets::abi::jov).empty());
}

// Values written to registers of each size, the block checked against Python's packing and
// decoded back to unsigned values of the registers' widths.
TEST(RegisterBlock, BlocksMatchPythonsPackingAndDecodeBack) {
    const u128 wide = u128_of(0x0011223344556677u, 0x8899AABBCCDDEEFFu);
    const struct {
        const char* name;
        std::vector<uint32_t> sizes;
        std::vector<integer_variant> values;
        const char* little; // Python expression of the little-endian block
        const char* big;    // and of the big-endian one
        std::vector<std::string> decoded;
    } cases[] = {
        {"mixed sizes",
         {1, 2, 4, 8},
         {uint8_t{0x5A}, uint16_t{0x1234}, uint32_t{0xDEADBEEF}, uint64_t{0x0102030405060708}},
         "struct.pack('<IIIQ', 0x5a, 0x1234, 0xdeadbeef, 0x0102030405060708)",
         "struct.pack('>IIIQ', 0x5a, 0x1234, 0xdeadbeef, 0x0102030405060708)",
         {"u1:0x5a", "u2:0x1234", "u4:0xdeadbeef", "u8:0x0102030405060708"}},
        {"128 bits",
         {16, 4},
         {wide, uint32_t{7}},
         "(0x00112233445566778899aabbccddeeff).to_bytes(16, 'little') + struct.pack('<I', 7)",
         "(0x00112233445566778899aabbccddeeff).to_bytes(16, 'big') + struct.pack('>I', 7)",
         {"u16:0x00112233445566778899aabbccddeeff", "u4:0x00000007"}},
        {"128-bit one",
         {16},
         {uint8_t{1}},
         "(1).to_bytes(16, 'little')",
         "(1).to_bytes(16, 'big')",
         {"u16:0x00000000000000000000000000000001"}},
        {"signed values arrive sign-extended",
         {4, 8, 2},
         {int8_t{-1}, int16_t{-2}, int32_t{-3}},
         "struct.pack('<IqI', 0xffffffff, -2, 0xfffd)",
         "struct.pack('>IqI', 0xffffffff, -2, 0xfffd)",
         {"u4:0xffffffff", "u8:0xfffffffffffffffe", "u2:0xfffd"}},
        {"wider values are cut",
         {1, 2, 4},
         {uint32_t{0x12345678}, uint64_t{0xAABBCCDDEEFF}, wide},
         "struct.pack('<III', 0x78, 0xeeff, 0xccddeeff)",
         "struct.pack('>III', 0x78, 0xeeff, 0xccddeeff)",
         {"u1:0x78", "u2:0xeeff", "u4:0xccddeeff"}},
        {"empty values write zeros",
         {4, 16},
         {integer_variant(), integer_variant()},
         "bytes(20)",
         "bytes(20)",
         {"u4:0x00000000", "u16:0x00000000000000000000000000000000"}},
        {"no registers", {}, {}, "b''", "b''", {}},
    };
    std::vector<std::string> expressions;
    for (const auto& c : cases) {
        expressions.push_back(c.little);
        expressions.push_back(c.big);
    }
    const std::vector<std::vector<uint8_t>> blocks = python_bytes(expressions);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const RegisterList registers = sized(c.sizes);
        for (const bool big_endian : {false, true}) {
            const std::vector<uint8_t>& expected = blocks[2 * i + (big_endian ? 1 : 0)];
            const std::vector<uint32_t> block =
                Nail::EncodeRegisterValues(registers, c.values, big_endian);
            EXPECT_EQ(bytes_of(block), expected) << c.name << " big-endian " << big_endian;
            EXPECT_EQ(describe(decode(registers, words_of(expected), big_endian)), c.decoded)
                << c.name << " big-endian " << big_endian;
        }
    }
}

TEST(RegisterBlock, AOneByteValueSitsAtTheEndOfItsSlotWhenBigEndian) {
    const RegisterList one = sized({1});
    EXPECT_EQ(bytes_of(Nail::EncodeRegisterValues(one, {uint8_t{0x5A}}, false)), hex("5a000000"));
    EXPECT_EQ(bytes_of(Nail::EncodeRegisterValues(one, {uint8_t{0x5A}}, true)), hex("0000005a"));
    // Bytes of the slot beyond the register's width are not part of its value.
    EXPECT_EQ(describe(decode(one, words_of(hex("5affffff")), false)),
              std::vector<std::string>{"u1:0x5a"});
    EXPECT_EQ(describe(decode(sized({2}), words_of(hex("ffff1234")), true)),
              std::vector<std::string>{"u2:0x1234"});
}

TEST(RegisterBlock, CountMismatchRaisesBeforeAnythingIsMade) {
    const raised got = raised_by([] {
        Nail::EncodeRegisterValues(sized({4, 4, 4}), {1u, 2u}, false);
    });
    EXPECT_EQ(got.number, 0x80003u);
    EXPECT_EQ(got.detail, "WriteRegisters len(regs)=3 is different from len(values)=2");
}

TEST(RegisterBlock, DecodingNeedsTheWholeBlock) {
    const RegisterList two_wide = sized({8, 8});
    const std::vector<uint32_t> five{1, 0, 2, 0, 99};

    const raised got = raised_by(
        [&] { Nail::DecodeRegisterValues(two_wide, five.data(), five.data() + 3, false); });
    EXPECT_EQ(got.number, 0x80003u);
    EXPECT_EQ(got.detail,
              "regdata buffer size too small for given register list, expected size=4 actual=3");

    const raised none =
        raised_by([&] { Nail::DecodeRegisterValues(two_wide, nullptr, nullptr, false); });
    EXPECT_EQ(none.detail,
              "regdata buffer size too small for given register list, expected size=4 actual=0");

    EXPECT_EQ(describe(decode(two_wide, five, false)),
              (std::vector<std::string>{"u8:0x0000000000000001", "u8:0x0000000000000002"}));
    EXPECT_TRUE(Nail::DecodeRegisterValues(sized({}), nullptr, nullptr, true).empty());
}

// ---------------------------------------------------------------------------------------------

constexpr uint32_t new_values = 0x100;
constexpr uint32_t old_values = 0x10000;

TEST(ReadModWriteSplit, CutsTheElementsIntoTheRequestedGroups) {
    const std::vector<uint32_t> six{10, 11, 12, 13, 14, 15};
    const struct {
        uint32_t flags;
        uint32_t count;
        std::vector<std::string> first;
        std::vector<std::string> second;
    } cases[] = {
        {old_values | new_values,
         3,
         {"u4:0x0000000a", "u4:0x0000000b", "u4:0x0000000c"},
         {"u4:0x0000000d", "u4:0x0000000e", "u4:0x0000000f"}},
        {new_values, 3, {}, {"u4:0x0000000a", "u4:0x0000000b", "u4:0x0000000c"}},
        {old_values, 2, {"u4:0x0000000a", "u4:0x0000000b"}, {}},
        {0, 3, {}, {}},
        // Any non-zero byte sets a flag; the other bytes are not flags.
        {0xFF0000FF | 0x8000, 1, {}, {"u4:0x0000000a"}},
        {old_values | new_values, 0, {}, {}},
    };
    for (const auto& c : cases) {
        const Nail::ReadModWriteResult result =
            Nail::SplitReadModWriteResult(six, c.flags, c.count);
        EXPECT_EQ(describe(result.first), c.first) << std::hex << c.flags;
        EXPECT_EQ(describe(result.second), c.second) << std::hex << c.flags;
    }
}

TEST(ReadModWriteSplit, RegisterValuesPassUnchanged) {
    const std::vector<integer_variant> values{int16_t{-5}, uint64_t{7}};
    const Nail::ReadModWriteResult result =
        Nail::SplitReadModWriteResult(values, old_values | new_values, 1);
    EXPECT_EQ(describe(result.first), std::vector<std::string>{"s2:-5"});
    EXPECT_EQ(describe(result.second), std::vector<std::string>{"u8:0x0000000000000007"});
}

TEST(ReadModWriteSplit, TooFewElementsRaise) {
    const std::vector<uint32_t> five{1, 2, 3, 4, 5};
    const raised got =
        raised_by([&] { Nail::SplitReadModWriteResult(five, old_values | new_values, 3); });
    EXPECT_EQ(got.number, 0x100003u);
    EXPECT_EQ(got.detail,
              "read mod write result was shorted than expected (required 6 entries, but only 5 "
              "present)");

    // Counts so large that the two groups together pass 32 bits are still counted right.
    const raised huge = raised_by(
        [&] { Nail::SplitReadModWriteResult(five, old_values | new_values, 0x80000000u); });
    EXPECT_EQ(huge.detail, "read mod write result was shorted than expected (required "
                           "4294967296 entries, but only 5 present)");
}

TEST(ReadModWriteSplit, RepliesGiveWholeWordsInTheCallersOrder) {
    const std::vector<uint8_t> reply = hex("0102030405060708090a");
    const Nail::ReadModWriteResult same =
        Nail::SplitReadModWriteReply(reply.data(), reply.size(), 1, 1, old_values | new_values, 1);
    EXPECT_EQ(describe(same.first), std::vector<std::string>{"u4:0x04030201"});
    EXPECT_EQ(describe(same.second), std::vector<std::string>{"u4:0x08070605"});

    const Nail::ReadModWriteResult swapped =
        Nail::SplitReadModWriteReply(reply.data(), reply.size(), 0, 1, new_values, 2);
    EXPECT_EQ(describe(swapped.second),
              (std::vector<std::string>{"u4:0x01020304", "u4:0x05060708"}));

    // The trailing part word does not count as an element.
    EXPECT_EQ(raised_by([&] {
                  Nail::SplitReadModWriteReply(reply.data(), reply.size(), 0, 0, new_values, 3);
              }).number,
              0x100003u);
    EXPECT_TRUE(Nail::SplitReadModWriteReply(nullptr, 0, 0, 0, 0, 5).first.empty());
}

} // namespace
