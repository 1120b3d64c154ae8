#include "foundation/numbers/bitstream.h"

#include "foundation/tests/support/python_script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zel::bitstream;
using zel::small_buffer;

small_buffer buffer(std::vector<std::uint8_t> bytes) {
    return small_buffer(bytes.data(), bytes.size());
}

std::vector<std::uint8_t> bytes_of(const small_buffer& b) {
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// Python keeps a stream as (length, value) and writes, per random case, the operands in binary
// and the results of every operation the way the stream defines them.
const char* const reference_script = R"PY(
import random, sys
random.seed(int(sys.argv[1]))
def b(n, v): return format(v, '0%db' % n) if n else '-'
def hx(n, v):
    k = (n + 7) // 8
    raw = v.to_bytes(k, 'big')
    if not raw: return "%d'x" % n
    parts = ['%x' % raw[0]] + ['%02x' % x for x in raw[1:]]
    text = ''.join(p if i == 0 or i % 4 else '_' + p for i, p in enumerate(parts))
    return "%d'x%s" % (n, text)
for _ in range(300):
    n = random.choice([0, 1, 7, 8, 31, 32, 33, 40, 63, 64, 65, 100, 129])
    v = random.getrandbits(n) if n else 0
    m = random.choice([0, 1, 5, 31, 32, 33, 70, 140])
    fill = random.randint(0, 1)
    ones = lambda k: (1 << k) - 1 if fill else 0
    grown = v & ((1 << m) - 1) | ((ones(m) >> n) << n if m > n else 0)
    low = ((v << (m - n)) | ones(m - n)) if m >= n else v >> (n - m)
    k = random.choice([0, 3, 32, 50])
    w = random.getrandbits(k) if k else 0
    start, count = random.randint(0, n + 3), random.randint(0, n + 3)
    s0 = min(start, n); c0 = min(count, n - s0)
    print(n, b(n, v), hx(n, v), m, fill, b(m, grown), b(m, low), k, b(k, w), b(n + k, (v << k) | w),
          start, count, c0, b(c0, (v >> s0) & ((1 << c0) - 1)),
          v.to_bytes((n + 7) // 8, 'little').hex() or '-')
)PY";

std::string bits_field(const std::string& field) {
    return field == "-" ? std::string() : field;
}

TEST(BitstreamTest, OperationsMatchPythonsIntegers) {
    std::istringstream in(test_support::run_python(reference_script, {"3"}));
    std::string value, hex, grown, low, other, appended, sliced, le_bytes;
    std::uint32_t n, m, k, start, count, sliced_length;
    int fill;
    int rows = 0;
    while (in >> n >> value >> hex >> m >> fill >> grown >> low >> k >> other >> appended >>
           start >> count >> sliced_length >> sliced >> le_bytes) {
        ++rows;
        const bitstream s = bitstream::from_binary_text(bits_field(value));
        SCOPED_TRACE(hex);
        ASSERT_EQ(s.length(), n);
        EXPECT_EQ(s.to_binary_text(), bits_field(value));
        EXPECT_EQ(s.to_hex_text(), hex);
        EXPECT_EQ(bitstream::parse(hex), s);

        bitstream r = s;
        r.resize(m, fill != 0);
        EXPECT_EQ(r.to_binary_text(), bits_field(grown)) << "resize " << m << " " << fill;
        EXPECT_EQ(s.to_binary_text(), bits_field(value)) << "the copy changed the original";
        r = s;
        r.resize_low(m, fill != 0);
        EXPECT_EQ(r.to_binary_text(), bits_field(low)) << "resize_low " << m << " " << fill;

        r = s;
        r.append(bitstream::from_binary_text(bits_field(other)));
        EXPECT_EQ(r.length(), n + k);
        EXPECT_EQ(r.to_binary_text(), bits_field(appended));

        const bitstream part = s.slice(start, count);
        EXPECT_EQ(part.length(), sliced_length);
        EXPECT_EQ(part.to_binary_text(), bits_field(sliced));

        const small_buffer bytes = s.to_bytes();
        std::string bytes_hex;
        for (std::uint8_t byte : bytes) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            bytes_hex += two;
        }
        EXPECT_EQ(bytes_hex.empty() ? "-" : bytes_hex, le_bytes);
        EXPECT_EQ(bitstream::from_bytes(bytes, n, true), s);
        EXPECT_EQ(bitstream::from_bytes_reversed(s.to_bytes_reversed(), n, false), s);
        std::vector<std::uint32_t> words(s.word_count() + 1, 0xDEADBEEF);
        s.copy_words(words.data());
        EXPECT_EQ(words.back(), 0xDEADBEEFu);
        EXPECT_EQ(bitstream(words.data(), n), s);
    }
    EXPECT_EQ(rows, 300);
}

TEST(BitstreamTest, SizedLiterals) {
    struct literal {
        const char* text;
        std::uint32_t length;
        const char* bits;
    };
    const literal cases[] = {
        {"9'b1_0000_0001", 9, "100000001"},
        {"8'xfff", 8, "11111111"},
        {"8'xF0", 8, "11110000"},
        {"12'x 0_0a", 12, "000000001010"},
        {"4'b", 4, "0000"},
        {"0'x", 0, ""},
        {"0'xzz", 0, ""},
        {"36'x1_2345_6789", 36, "000100100011010001010110011110001001"},
        {"32'x0000000000000001", 32, "00000000000000000000000000000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const bitstream s = bitstream::parse(c.text);
        EXPECT_EQ(s.length(), c.length);
        EXPECT_EQ(s.to_binary_text(), c.bits);
    }
    const std::string text = "16'xabcd";
    const char* position = text.data();
    bitstream::parse(position, text.data() + text.size());
    EXPECT_EQ(position, text.data() + text.size());
}

TEST(BitstreamTest, SizedLiteralErrors) {
    struct failure {
        const char* text;
        const char* message;
    };
    const failure cases[] = {
        {"12'd5", "Expected one of 'x or 'b (decimal and octal not supported)"},
        {"12", "Expected one of 'x or 'b (decimal and octal not supported)"},
        {"12'", "Expected one of 'x or 'b (decimal and octal not supported)"},
        {"8'B1", "Expected one of 'x or 'b (decimal and octal not supported)"},
        {"8'b102", "Invalid character for bitstream in radix 2"},
        {"8'xg", "Invalid character for bitstream in radix 16"},
        {"'b1", "No valid characters found for integer in base 10"},
    };
    for (const auto& c : cases) {
        try {
            bitstream::parse(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
    EXPECT_THROW(bitstream::parse("4294967296'b1"), std::overflow_error);
}

TEST(BitstreamTest, NotableForms) {
    const bitstream five = bitstream::from_binary_text("1 0110");
    EXPECT_EQ(five.length(), 5u);
    EXPECT_EQ(five.to_binary_text(), "10110");
    EXPECT_EQ(bytes_of(five.to_bytes()), std::vector<std::uint8_t>{0x16});
    const std::uint32_t ab = 0xAB;
    EXPECT_EQ(bitstream(&ab, 32).to_hex_text(), "32'x00000ab");
    const std::uint64_t forty = 0x123456789A;
    const std::uint32_t words[2] = {static_cast<std::uint32_t>(forty), 0x12};
    std::ostringstream os;
    os << bitstream(words, 40);
    EXPECT_EQ(os.str(), "40'x12345678_9a");
    EXPECT_EQ(bitstream().to_hex_text(), "0'x");
    EXPECT_TRUE(bitstream().to_bytes().empty());
    EXPECT_EQ(bitstream(nullptr, 40, true).to_binary_text(), std::string(40, '0'));
}

TEST(BitstreamTest, ResizingAppendingAndSlicing) {
    const std::uint32_t x81 = 0x81;
    bitstream s(&x81, 8);
    s.resize(40, true);
    EXPECT_EQ(s.to_binary_text(), std::string(32, '1') + "10000001");
    bitstream low(&x81, 8);
    low.resize_low(12, false);
    EXPECT_EQ(low.to_binary_text(), "100000010000");
    low = bitstream(&x81, 8);
    low.resize_low(4, false);
    EXPECT_EQ(low.to_binary_text(), "1000");
    const std::uint32_t a = 0xA;
    const std::uint32_t c = 0x5C;
    bitstream joined(&a, 4);
    joined.append(bitstream(&c, 8));
    EXPECT_EQ(joined.to_hex_text(), "12'xa5c");
    EXPECT_EQ(joined.slice(4, 100).to_hex_text(), "8'xa5");
    EXPECT_EQ(joined.slice(20, 5).length(), 0u);
}

TEST(BitstreamTest, WordListConstructorFillsMissingWords) {
    const bitstream s(bitstream::word_list{0x1}, 70, true);
    EXPECT_EQ(s.to_binary_text(), std::string(38, '1') + std::string(31, '0') + "1");
    const bitstream cut(bitstream::word_list{0xFFFFFFFF, 0xFFFFFFFF}, 4, false);
    EXPECT_EQ(cut.to_binary_text(), "1111");
}

TEST(BitstreamTest, FromBytesFillsAndDropsBytesBeyondTheLength) {
    EXPECT_EQ(bitstream::from_bytes(small_buffer(), 10, true).to_binary_text(), "1111111111");
    EXPECT_EQ(bitstream::from_bytes(buffer({0xAB}), 12, true).to_binary_text(), "111110101011");
    EXPECT_EQ(bitstream::from_bytes(buffer({0xAB}), 12, false).to_binary_text(), "000010101011");
    EXPECT_EQ(bitstream::from_bytes(buffer({1, 2, 3, 4, 5, 6}), 8, false).to_binary_text(),
              "00000001");
    EXPECT_EQ(bitstream::from_bytes_reversed(buffer({0x01, 0x02}), 16, false).to_hex_text(),
              "16'x102");
}

TEST(BitstreamTest, IntegerReader) {
    struct reading {
        const char* text;
        const char* format;
        std::uint32_t value;
        std::size_t consumed;
    };
    const reading cases[] = {
        {"0x1f", "", 31, 4},
        {"017", "", 15, 3},
        {"0", "", 0, 1},
        {"0x1f", "x", 0, 1},
        {"0b101z", "", 5, 5},
        {"0o17", "", 15, 4},
        {"ff'", "x", 255, 2},
        {"4294967295", "", 0xFFFFFFFF, 10},
        {"ffffffff", "x", 0xFFFFFFFF, 8},
        {"37777777777", "o", 0xFFFFFFFF, 11},
        {"11111111111111111111111111111111", "b", 0xFFFFFFFF, 32},
        {"12ab", "d", 12, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const char* position = text.data();
        EXPECT_EQ(zel::parse_uint32(position, text.data() + text.size(), c.format), c.value);
        EXPECT_EQ(static_cast<std::size_t>(position - text.data()), c.consumed);
    }
}

TEST(BitstreamTest, IntegerReaderErrors) {
    struct failure {
        const char* text;
        const char* format;
        const char* message; // nullptr: out of range
    };
    const failure cases[] = {
        {"08", "", "No valid characters found for integer in base 8"},
        {"0X1F", "", "No valid characters found for integer in base 8"},
        {"", "", "No valid characters found for integer in base 10"},
        {"0x", "", "No valid characters found for integer in base 16"},
        {"1", "q", "Invalid formatspec 'q', expected one of x,d,o,b or none"},
        {"4294967296", "", nullptr},
        {"100000000", "x", nullptr},
        {"40000000000", "o", nullptr},
        {"111111111111111111111111111111111", "b", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const char* position = text.data();
        if (c.message == nullptr) {
            try {
                zel::parse_uint32(position, text.data() + text.size(), c.format);
                ADD_FAILURE() << "no overflow";
            } catch (const std::overflow_error& e) {
                EXPECT_STREQ(e.what(), "Integer out of range");
            }
        } else {
            try {
                zel::parse_uint32(position, text.data() + text.size(), c.format);
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST(BitstreamTest, DigitValues) {
    EXPECT_EQ(zel::digit_value('7', 8), 7);
    EXPECT_EQ(zel::digit_value('8', 8), -1);
    EXPECT_EQ(zel::digit_value('F', 16), 15);
    EXPECT_EQ(zel::digit_value('g', 16), -1);
    EXPECT_EQ(zel::digit_value('a', 10), -1);
    EXPECT_EQ(zel::digit_value('-', 10), -1);
}

TEST(BitstreamTest, PlainBitStrings) {
    EXPECT_EQ(zel::strip_bits(" 1\t0\r\n1\v"), "101");
    EXPECT_EQ(zel::bit_count("1010 1"), 5u);
    EXPECT_EQ(zel::group_bits("10110111011"), "101 1011 1011");
    EXPECT_EQ(zel::group_bits("1011 0111"), "1011 0111");
    EXPECT_EQ(zel::group_bits(""), "");
    EXPECT_EQ(zel::pad_bits_left("101"), "00000101");
    EXPECT_EQ(zel::pad_bits_right("101"), "10100000");
    EXPECT_EQ(zel::pad_bits_left("10100101"), "10100101");
    EXPECT_EQ(bytes_of(zel::bits_to_bytes("1 0110")), std::vector<std::uint8_t>{0x16});
    EXPECT_EQ(bytes_of(zel::bits_to_bytes("1x00000001")), (std::vector<std::uint8_t>{0x2, 0x1}));
    EXPECT_EQ(zel::bytes_to_bits(buffer({0x05, 0xFF}), 11), "10111111111");
    EXPECT_EQ(zel::bytes_to_bits(buffer({0x05, 0xFF}), 0), "");
    try {
        zel::bytes_to_bits(buffer({0x05, 0xFF}), 17);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Expected string length exceeds the number of bits given.");
    }
    EXPECT_EQ(zel::fill_text("ab", 5, '.'), "...");
    EXPECT_EQ(zel::fill_text("abcdef", 5, '.'), "");
}

} // namespace
