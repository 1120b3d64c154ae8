/*
 * Compares 128-bit arithmetic, shifts, ordering, text and floating conversion with results that
 * Python computes on its unbounded integers. The fixture runs the script once, splits its lines
 * into fields and files them under their first letter; each fixture test walks the rows of one
 * letter, rebuilds the operands and recomputes the result columns. The plain tests need no script
 * and fix word order, sign extension, accepted text and error texts with hand-picked values.
 */
#include "foundation/numbers/large_int.h"

#include "foundation/tests/support/python_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zel {
// GoogleTest finds this function by argument-dependent lookup, so it has to stay in namespace zel.
// With it, a failed comparison shows the operands as full-width hex.
template <unsigned B, bool S>
void PrintTo(const large_int<B, S>& v, std::ostream* os) {
    *os << "0x" << v.to_hex_string();
}
} // namespace zel

namespace {

using zel::int128;
using zel::uint128;

// Python draws operands (edge values and random ones of many sizes) and writes one line per case
// with its own results; the tests recompute each line.
const char* const reference_script = R"PY(
import random, sys
random.seed(int(sys.argv[1]))
M = 1 << 128
def s(v): return v - M if v >> 127 else v
def hx(v): return format(v % M, '032x')
def tdiv(a, b):
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0): q = -q
    return q, a - q * b
special = [0, 1, 2, 3, 7, 10, M - 1, M - 2, M - 7, 1 << 127, (1 << 127) - 1, (1 << 127) + 1,
           1 << 64, (1 << 64) - 1, 1 << 63, 1 << 32, (1 << 32) - 1, 1 << 96, (1 << 96) - 1]
def rnd():
    v = random.getrandbits(random.choice([1, 5, 8, 16, 31, 32, 33, 63, 64, 65, 96, 97, 127, 128]))
    return (-v) % M if random.random() < 0.3 else v
values = special + [rnd() for _ in range(120)]
for a in values:
    print('U', hx(a), hx(-a), format(int.from_bytes(a.to_bytes(16, 'big'), 'little'), '032x'),
          s(a), a, format(a, 'x'), repr(float(s(a))), repr(float(a)))
pairs = [(a, b) for a in special for b in special] + [(rnd(), rnd()) for _ in range(300)]
pairs += [(rnd(), random.choice(special)) for _ in range(60)]
for a, b in pairs:
    row = ['P', hx(a), hx(b), hx(a + b), hx(a - b), hx(a * b)]
    if b == 0:
        row += ['Z'] * 4
    else:
        q, r = tdiv(s(a), s(b))
        row += [hx(q), hx(r), hx(a // b), hx(a % b)]
    cmp = lambda x, y: (x > y) - (x < y)
    row += [str(cmp(s(a), s(b))), str(cmp(a, b))]
    print(*row)
for _ in range(300):
    a, n = random.choice(values), random.randint(-140, 140)
    print('S', hx(a), n, hx(a << n if n >= 0 else a >> -n))
for _ in range(400):
    big = random.random() < 0.1
    v = random.getrandbits(random.choice([1, 4, 60, 64, 100, 127, 128]))
    if big:
        v = M + random.getrandbits(random.choice([1, 10, 70]))
    neg = random.random() < 0.3
    base = random.choice('xbood')
    zeros = '0' * random.choice([0, 0, 1, 5, 40])
    body = {'x': '0x' + zeros + format(v, 'x'), 'b': '0b' + zeros + format(v, 'b'),
            'o': random.choice(['0o', '0']) + zeros + format(v, 'o'), 'd': str(v)}[base]
    if random.random() < 0.5:
        body = body.upper()
    text = random.choice(['', ' ', '\t', '\r\n']) + ('-' if neg else '') + body + \
        random.choice(['', ' ', '\v', '\n'])
    print('T', text.encode().hex(), 'E' if v >= M else hx(-v if neg else v))
)PY";

// Expects 32 digits, most significant first, and puts eight at a time into words 0 to 3, word 0
// being the top. "00000000000000010000000000000002" sets word 1 to 1 and word 3 to 2. It goes
// through set_word and not from_string, so expected values do not depend on the text reader under
// test.
uint128 from_hex(const std::string& h) {
    uint128 r;
    for (std::size_t i = 0; i < 4; ++i) {
        r.set_word(i, static_cast<std::uint32_t>(std::stoul(h.substr(8 * i, 8), nullptr, 16)));
    }
    return r;
}

// The T rows carry their text as hex because it may hold blanks, tabs and line ends, which would
// otherwise split the row; "2d35" gives back "-5".
std::string from_hex_bytes(const std::string& h) {
    std::string r;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
        r.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return r;
}

class LargeIntReferenceTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so one Python process serves the whole fixture
    // and its static rows.
    static void SetUpTestSuite() {
        std::istringstream in(test_support::run_python(reference_script, {"20240611"}));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::vector<std::string> row;
            std::string f;
            while (fields >> f) {
                row.push_back(f);
            }
            rows_[row.at(0)].push_back(row);
        }
    }
    static const std::vector<std::vector<std::string>>& rows(const std::string& kind) {
        // An unknown letter creates an empty list here, and a loop over it would pass with nothing
        // checked; the ASSERT_GT lines in several tests guard against that.
        return rows_[kind];
    }

private:
    static std::map<std::string, std::vector<std::vector<std::string>>> rows_;
};

std::map<std::string, std::vector<std::vector<std::string>>> LargeIntReferenceTest::rows_;

TEST_F(LargeIntReferenceTest, ArithmeticWrapsLikePythonModuloTwoTo128) {
    ASSERT_GT(rows("P").size(), 500u);
    for (const auto& r : rows("P")) {
        SCOPED_TRACE(r[1] + " " + r[2]);
        // Column 0 is the letter, 1 and 2 are the operands, 3 to 5 their sum, difference and
        // product modulo 2 to the 128. One column serves both types, since the low 128 bits are
        // the same for either reading: all ones plus 1 gives 0 both ways.
        const uint128 a = from_hex(r[1]);
        const uint128 b = from_hex(r[2]);
        EXPECT_EQ(a + b, from_hex(r[3]));
        EXPECT_EQ(a - b, from_hex(r[4]));
        EXPECT_EQ(a * b, from_hex(r[5]));
        const int128 sa(a);
        const int128 sb(b);
        EXPECT_EQ(uint128(sa + sb), from_hex(r[3]));
        EXPECT_EQ(uint128(sa - sb), from_hex(r[4]));
        EXPECT_EQ(uint128(sa * sb), from_hex(r[5]));
    }
}

TEST_F(LargeIntReferenceTest, DivisionTruncatesSignedAndIsExactUnsigned) {
    for (const auto& r : rows("P")) {
        SCOPED_TRACE(r[1] + " " + r[2]);
        const uint128 a = from_hex(r[1]);
        const uint128 b = from_hex(r[2]);
        // A zero divisor puts Z in the four result columns, so the comparison columns keep their
        // places at 10 and 11.
        if (r[6] == "Z") {
            EXPECT_THROW(a / b, zel::large_int_divide_by_zero_error);
            EXPECT_THROW(int128(a) % int128(b), zel::large_int_divide_by_zero_error);
            continue;
        }
        int128 q;
        int128 rem;
        // divide yields quotient and remainder together and must agree with the separate
        // operators. The pairs include the most negative value over -1: the quotient, 2 to the
        // 127, wraps back to the most negative value with remainder 0.
        int128::divide(int128(a), int128(b), q, rem);
        EXPECT_EQ(uint128(q), from_hex(r[6]));
        EXPECT_EQ(uint128(rem), from_hex(r[7]));
        EXPECT_EQ(uint128(int128(a) / int128(b)), from_hex(r[6]));
        EXPECT_EQ(uint128(int128(a) % int128(b)), from_hex(r[7]));
        EXPECT_EQ(a / b, from_hex(r[8]));
        EXPECT_EQ(a % b, from_hex(r[9]));
    }
}

TEST_F(LargeIntReferenceTest, ComparisonFollowsTheTypesReading) {
    for (const auto& r : rows("P")) {
        SCOPED_TRACE(r[1] + " " + r[2]);
        const uint128 a = from_hex(r[1]);
        const uint128 b = from_hex(r[2]);
        // The same bits can order both ways: all ones against 1 is -1 against 1 when signed, so -1
        // here, but the larger number when unsigned, so 1 in the next column. compare must return
        // exactly -1, 0 or 1.
        const int signed_order = std::stoi(r[10]);
        const int unsigned_order = std::stoi(r[11]);
        EXPECT_EQ(int128(a).compare(int128(b)), signed_order);
        EXPECT_EQ(int128(a) < int128(b), signed_order < 0);
        EXPECT_EQ(int128(a) >= int128(b), signed_order >= 0);
        EXPECT_EQ(a.compare(b), unsigned_order);
        EXPECT_EQ(a > b, unsigned_order > 0);
        EXPECT_EQ(a <= b, unsigned_order <= 0);
        EXPECT_EQ(a == b, unsigned_order == 0);
        EXPECT_EQ(a != b, unsigned_order != 0);
    }
}

TEST_F(LargeIntReferenceTest, ShiftsMoveBitsAndLetZerosIn) {
    ASSERT_GT(rows("S").size(), 100u);
    for (const auto& r : rows("S")) {
        SCOPED_TRACE(r[1] + " by " + r[2]);
        // A negative n stands for a right shift, so << n and >> -n must agree for both signs.
        // Counts go up to 140; from 128 on, every bit is moved out and the result is 0.
        const int n = std::stoi(r[2]);
        EXPECT_EQ(from_hex(r[1]) << n, from_hex(r[3]));
        EXPECT_EQ(from_hex(r[1]) >> -n, from_hex(r[3]));
        // Even for a negative signed value, zeros come in from the top.
        EXPECT_EQ(uint128(int128(from_hex(r[1])).shift(n)), from_hex(r[3]));
    }
}

TEST_F(LargeIntReferenceTest, NegationSwapAndTextMatchPython) {
    ASSERT_GT(rows("U").size(), 100u);
    for (const auto& r : rows("U")) {
        SCOPED_TRACE(r[1]);
        const uint128 a = from_hex(r[1]);
        EXPECT_EQ(-a, from_hex(r[2]));
        EXPECT_EQ(uint128(a).byte_swap(), from_hex(r[3]));
        EXPECT_EQ(int128(a).to_string(), r[4]);
        EXPECT_EQ(a.to_string(), r[5]);
        EXPECT_EQ(a.to_hex_string(), r[1]);
        EXPECT_EQ(a.to_short_hex_string(), r[6]);
        EXPECT_EQ(uint128::from_string("0x" + r[6]), a);
        EXPECT_EQ(int128::from_string(r[4]), int128(a));
        EXPECT_EQ(uint128::from_string(r[5]), a);
    }
}

TEST_F(LargeIntReferenceTest, FloatingValueIsWithinOneStepOfPythons) {
    for (const auto& r : rows("U")) {
        SCOPED_TRACE(r[1]);
        const uint128 a = from_hex(r[1]);
        const double expected_signed = std::stod(r[7]);
        const double expected_unsigned = std::stod(r[8]);
        const double got_signed = int128(a).to_double();
        const double got_unsigned = a.to_double();
        // One step toward zero or away from it is accepted; doubling the expected value gives
        // nextafter a target on the far side for either sign. For 0 both steps stay at 0, so there
        // the match must be exact.
        EXPECT_TRUE(got_signed == expected_signed ||
                    got_signed == std::nextafter(expected_signed, 0.0) ||
                    got_signed == std::nextafter(expected_signed, 2 * expected_signed))
            << got_signed << " vs " << expected_signed;
        EXPECT_TRUE(got_unsigned == expected_unsigned ||
                    got_unsigned == std::nextafter(expected_unsigned, 0.0) ||
                    got_unsigned == std::nextafter(expected_unsigned, 2 * expected_unsigned))
            << got_unsigned << " vs " << expected_unsigned;
    }
}

TEST_F(LargeIntReferenceTest, TextInEveryBaseReadsLikePython) {
    ASSERT_GT(rows("T").size(), 100u);
    int rejected = 0;
    for (const auto& r : rows("T")) {
        const std::string text = from_hex_bytes(r[1]);
        SCOPED_TRACE(text);
        // A magnitude of 2 to the 128 or more is refused, while a minus sign wraps: "-5" gives 2
        // to the 128 minus 5. The signed reader must produce the same bits, even for magnitudes
        // with the top bit set.
        if (r[2] == "E") {
            ++rejected;
            EXPECT_THROW(uint128::from_string(text), zel::large_int_bad_string_conversion_error);
        } else {
            EXPECT_EQ(uint128::from_string(text), from_hex(r[2]));
            EXPECT_EQ(uint128(int128::from_string(text)), from_hex(r[2]));
        }
    }
    EXPECT_GT(rejected, 0);
}

TEST(LargeIntTest, SixtyFourBitValuesSitInTheLowTwoWords) {
    const uint128 u(std::uint64_t{0x1122334455667788});
    EXPECT_EQ(u.word(0), 0u);
    EXPECT_EQ(u.word(1), 0u);
    EXPECT_EQ(u.word(2), 0x11223344u);
    EXPECT_EQ(u.word(3), 0x55667788u);
    // Words run from the most significant, 0, to the least, 3. The source type decides the fill,
    // not the target: the int32 -1 below fills a uint128 with ones, while the uint32 of all ones
    // leaves word 2 at 0.
    const int128 s(std::int64_t{-2});
    EXPECT_EQ(s.word(0), 0xFFFFFFFFu);
    EXPECT_EQ(s.word(1), 0xFFFFFFFFu);
    EXPECT_EQ(s.word(2), 0xFFFFFFFFu);
    EXPECT_EQ(s.word(3), 0xFFFFFFFEu);
    EXPECT_EQ(uint128(std::uint32_t{0xFFFFFFFF}).word(2), 0u);
    EXPECT_EQ(uint128(std::int32_t{-1}).word(0), 0xFFFFFFFFu);
    EXPECT_EQ(int128(true, 5).word(0), 0xFFFFFFFFu);
    EXPECT_EQ(int128(true, 5).word(3), 5u);
    EXPECT_TRUE(uint128::filled(false).is_zero());
    EXPECT_EQ(uint128::filled(true), uint128(-1));
}

TEST(LargeIntTest, ChangingSignednessKeepsTheBitsAndWideningFollowsTheReading) {
    const int128 minus_one(-1);
    EXPECT_EQ(uint128(minus_one).to_hex_string(), std::string(32, 'f'));
    const zel::large_int<160u, true> wide_signed(minus_one);
    EXPECT_EQ(wide_signed.word(0), 0xFFFFFFFFu);
    // Braces are needed: with parentheses this line would declare a function with a parameter
    // named minus_one. The extra word, at index 0, follows the source's own reading, so an
    // unsigned source brings zeros into a signed target.
    const zel::large_int<160u, true> wide_unsigned{uint128(minus_one)};
    EXPECT_EQ(wide_unsigned.word(0), 0u);
    EXPECT_EQ(wide_unsigned.word(1), 0xFFFFFFFFu);
    EXPECT_EQ(int128(wide_signed), minus_one);
}

struct text_case {
    const char* text;
    const char* hex; // nullptr: the text is refused
};

TEST(LargeIntTest, TextReaderAcceptsPrefixesAndRefusesStrayCharacters) {
    // The table stores c_str() pointers, so these strings must outlive it. Leading zeros do not
    // count toward the limit of 128 bits, but a 33rd significant hex digit exceeds it.
    const std::string forty_zeros(40, '0');
    const std::string thirty_two_digits(32, 'a');
    const std::string text_40_zeros = "0x" + forty_zeros + thirty_two_digits;
    const std::string text_33 = "0x1" + thirty_two_digits;
    // A leading 0 selects octal, so "0777" is 511 and "09" is refused. The last two cases have
    // equal length: 43 octal digits fit 128 bits if the first is at most 3, since the other 42
    // take 126.
    const text_case cases[] = {
        {" \t0x00FF\r\n", "ff"},
        {"-0x1", "ffffffffffffffffffffffffffffffff"},
        {"0777", "1ff"},
        {"0o777", "1ff"},
        {"0O777", "1ff"},
        {"0", "0"},
        {"-0", "0"},
        {"0b101", "5"},
        {"0x", nullptr},
        {"", nullptr},
        {"-", nullptr},
        {"   ", nullptr},
        {"09", nullptr},
        {"12a", nullptr},
        {"+5", nullptr},
        {"1_000", nullptr},
        {"1 0", nullptr},
        {"0xg", nullptr},
        {"5-", nullptr},
        {"--5", nullptr},
        {"0b2", nullptr},
        {"\f5", nullptr},
        {text_40_zeros.c_str(), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {text_33.c_str(), nullptr},
        {"340282366920938463463374607431768211455", "ffffffffffffffffffffffffffffffff"},
        {"340282366920938463463374607431768211456", nullptr},
        {"0o3777777777777777777777777777777777777777777", "ffffffffffffffffffffffffffffffff"},
        {"0o4000000000000000000000000000000000000000000", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.hex == nullptr) {
            EXPECT_THROW(uint128::from_string(c.text), zel::large_int_bad_string_conversion_error);
        } else {
            EXPECT_EQ(uint128::from_string(c.text).to_short_hex_string(), c.hex);
        }
    }
}

TEST(LargeIntTest, ErrorsCarryTheirTextsAndFamily) {
    // Catching the first error as large_int_error and the second as std::runtime_error fixes the
    // base types that callers can catch by.
    try {
        uint128::from_string("12a");
        FAIL() << "accepted";
    } catch (const zel::large_int_error& e) {
        EXPECT_STREQ(e.what(),
                     "large_int string conversion failure - unknown character encountered");
    }
    try {
        int128(7) / int128(0);
        FAIL() << "divided by zero";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "large_int error - divide by zero");
    }
}

TEST(LargeIntTest, DecimalAndHexadecimalFormsOfNotableValues) {
    EXPECT_EQ(int128(-1).to_string(), "-1");
    EXPECT_EQ((int128(1) << 127).to_string(), "-170141183460469231731687303715884105728");
    EXPECT_EQ(int128(0).to_string(), "0");
    EXPECT_EQ((uint128(1) << 32).to_short_hex_string(), "100000000");
    EXPECT_EQ(uint128(1).to_hex_string(), std::string(31, '0') + "1");
    EXPECT_EQ(uint128(0).to_short_hex_string(), "0");
}

TEST(LargeIntTest, DivisionOfSmallSignedValuesTruncatesTowardZero) {
    struct division {
        int a, b, q, r;
    };
    // Each row keeps q * b + r = a: for 7 and -2, -3 * -2 + 1 = 7. Rounding down would give -4 and
    // -1 instead. A nonzero remainder takes the sign of the dividend.
    const division cases[] = {{7, -2, -3, 1}, {-7, 2, -3, -1}, {-7, -2, 3, -1}, {0, 5, 0, 0}};
    for (const auto& c : cases) {
        int128 q;
        int128 r;
        int128::divide(c.a, c.b, q, r);
        EXPECT_EQ(q, int128(c.q)) << c.a << "/" << c.b;
        EXPECT_EQ(r, int128(c.r)) << c.a << "%" << c.b;
    }
}

} // namespace
