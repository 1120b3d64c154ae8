#include "foundation/numbers/variant.h"

#include "foundation/tests/support/python_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

namespace {

using zel::int128;
using zel::uint128;

double double_of(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// For edge doubles and random ones of every magnitude, Python gives the IEEE bits (struct), the
// single-precision bits of the value rounded to single, and the integers that the conversion
// rules give: the unsigned 64-bit pattern, the signed 64-bit value, and the same for the value
// after the round trip through single precision.
const char* const reference_script = R"PY(
import math, random, struct, sys
random.seed(int(sys.argv[1]))
def dbits(x): return struct.unpack('<Q', struct.pack('<d', x))[0]
def sbits(x):
    try:
        return struct.unpack('<I', struct.pack('<f', x))[0]
    except OverflowError:
        return 0xff800000 if x < 0 else 0x7f800000
def single(b): return struct.unpack('<f', struct.pack('<I', b))[0]
def u64(x):
    if math.isnan(x) or abs(x) >= 2.0 ** 64: return 1 << 63
    return int(x) % (1 << 64)
def i64(x):
    if math.isnan(x): return -(1 << 63)
    if math.isinf(x): return -(1 << 63)
    t = int(x)
    return t if -(1 << 63) <= t < (1 << 63) else -(1 << 63)
values = [0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 300.7, -300.7, 1e19, -1e19, 2.0 ** 63, -2.0 ** 63,
          2.0 ** 64, -2.0 ** 64, 2.0 ** 64 - 2048, -(2.0 ** 64 - 2048), 1e30, -1e300,
          float('inf'), float('-inf'), float('nan'), 5e-324, 3.4028235e38, 3.5e38,
          1.401298464324817e-45, 16777217.0]
for _ in range(300):
    k = random.random()
    if k < 0.4:
        x = struct.unpack('<d', struct.pack('<Q', random.getrandbits(64)))[0]
    elif k < 0.8:
        x = random.uniform(-1, 1) * 2.0 ** random.randint(-30, 70)
    else:
        x = float(random.randint(-(1 << 65), 1 << 65))
    values.append(x)
for x in values:
    s = sbits(x)
    y = single(s)
    print('%016x %08x %d %d %016x %d %d %d' % (dbits(x), s, u64(x), i64(x), dbits(y), u64(y),
          i64(y), int(not math.isnan(x) and u64(x) != 0 or math.isnan(x))))
)PY";

TEST(VariantTest, FloatingBitsAndIntegerConversionsMatchPython) {
    std::istringstream in(test_support::run_python(reference_script, {"11"}));
    std::string double_hex, single_hex, single_as_double_hex;
    unsigned long long expected_u64 = 0, expected_single_u64 = 0;
    long long expected_i64 = 0, expected_single_i64 = 0;
    int expected_bool = 0;
    int rows = 0;
    while (in >> double_hex >> single_hex >> expected_u64 >> expected_i64 >> single_as_double_hex >>
           expected_single_u64 >> expected_single_i64 >> expected_bool) {
        ++rows;
        SCOPED_TRACE(double_hex);
        const std::uint64_t bits = std::stoull(double_hex, nullptr, 16);
        const auto single_bits = static_cast<std::uint32_t>(std::stoul(single_hex, nullptr, 16));
        const double x = double_of(bits);

        const variant number(x);
        EXPECT_TRUE(number.is_double());
        EXPECT_EQ(number.raw_double_bits(), bits);
        if (!std::isnan(x)) {
            EXPECT_EQ(number.raw_single_bits(), single_bits);
        }
        EXPECT_EQ(number.to_uint64(), expected_u64);
        EXPECT_EQ(number.to_uint32(), static_cast<std::uint32_t>(expected_u64));
        EXPECT_EQ(number.to_uint8(), static_cast<std::uint8_t>(expected_u64));
        EXPECT_EQ(number.to_int64(), expected_i64);
        EXPECT_EQ(number.to_int16(), static_cast<std::int16_t>(expected_i64));
        EXPECT_EQ(number.to_large_unsigned(), uint128(std::uint64_t{expected_u64}));
        EXPECT_EQ(number.to_large_signed(), int128(std::int64_t{expected_i64}));
        EXPECT_EQ(number.to_bool(), expected_bool != 0);

        const variant raw_double = variant::from_raw_double(bits);
        EXPECT_EQ(raw_double.raw_double_bits(), bits);
        EXPECT_EQ(raw_double.to_uint64(), expected_u64);
        EXPECT_EQ(raw_double.to_int64(), expected_i64);
        if (!std::isnan(x)) {
            EXPECT_EQ(raw_double.to_double(), x);
            EXPECT_EQ(raw_double, number);
        }

        const variant raw_single = variant::from_raw_single(single_bits);
        EXPECT_EQ(raw_single.raw_single_bits(), single_bits);
        if (!std::isnan(x)) {
            EXPECT_EQ(raw_single.raw_double_bits(), std::stoull(single_as_double_hex, nullptr, 16));
            EXPECT_EQ(raw_single.to_uint64(), expected_single_u64);
            EXPECT_EQ(raw_single.to_int64(), expected_single_i64);
            EXPECT_EQ(variant(static_cast<float>(x)).raw_single_bits(), single_bits);
        }
    }
    EXPECT_GT(rows, 300);
}

TEST(VariantTest, ConstructorsSetKindAndWidth) {
    struct construction {
        variant value;
        std::uint32_t kind, width;
    };
    const construction cases[] = {
        {variant(), 0, 0},
        {variant(std::uint8_t{1}), 1, 1},
        {variant(std::uint16_t{1}), 1, 2},
        {variant(std::uint32_t{1}), 1, 4},
        {variant(std::uint64_t{1}), 1, 8},
        {variant(std::int8_t{-1}), 2, 1},
        {variant(std::int16_t{-1}), 2, 2},
        {variant(std::int32_t{-1}), 2, 4},
        {variant(std::int64_t{-1}), 2, 8},
        {variant(1.5f), 3, 4},
        {variant(1.5), 3, 8},
        {variant::from_raw_single(0x3f800000u), 4, 4},
        {variant::from_raw_double(0x3ff0000000000000u), 5, 8},
        {variant(uint128(1)), 6, 16},
        {variant::from_large_signed(int128(-1)), 7, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.width(), c.width);
        EXPECT_EQ(c.value.valid(), c.kind != 0);
    }
    EXPECT_TRUE(variant(1.5f).is_float());
    EXPECT_TRUE(variant(std::uint8_t{1}).is_byte());
    EXPECT_TRUE(variant(uint128(1)).is_uint128());
    EXPECT_TRUE(variant(int128(1)).is_int128());
    EXPECT_TRUE(variant::from_raw_single(0).is_raw_single());
    EXPECT_FALSE(variant::from_raw_single(0).is_float());
    EXPECT_EQ(variant(std::int8_t{-1}).to_uint64(), ~0ull);
}

TEST(VariantTest, NotableConversions) {
    EXPECT_EQ(variant(300.7).to_uint8(), 44u);
    EXPECT_EQ(variant(-1.0).to_uint64(), ~0ull);
    const variant infinity = variant::from_raw_single(0x7f800000u);
    EXPECT_EQ(infinity.to_uint32(), 0u);
    EXPECT_EQ(infinity.to_uint64(), 0x8000000000000000ull);
    EXPECT_FALSE(variant(0.5).to_bool());
    EXPECT_TRUE(variant::from_raw_single(0x3f000000u).to_bool());
    EXPECT_TRUE(variant::from_raw_double(0x7ff8000000000000u).to_bool());
    EXPECT_FALSE(variant::from_raw_double(0x8000000000000000u).to_bool());
    EXPECT_EQ(variant(std::uint64_t{0x8000000000000000}).to_large_signed(),
              int128(std::int64_t{-9223372036854775807 - 1}));
    EXPECT_EQ(variant(std::int8_t{-1}).to_large_unsigned(), uint128(~std::uint64_t{0}));
    EXPECT_EQ(variant(int128(-5)).to_int64(), -5);
    EXPECT_EQ(variant(int128(-5)).to_long_double(), -5.0L);
    EXPECT_EQ(variant(uint128(-1)).to_double(), std::ldexp(1.0, 128));
    const variant empty;
    EXPECT_EQ(empty.to_double(), 0.0);
    EXPECT_EQ(empty.to_int64(), 0);
    EXPECT_FALSE(empty.to_bool());
    EXPECT_TRUE(empty.to_large_unsigned().is_zero());
}

TEST(VariantTest, Equality) {
    const variant nan = variant::from_raw_double(0x7ff8000000000000u);
    struct comparison {
        variant a, b;
        bool equal;
    };
    const comparison cases[] = {
        {variant(), variant(), true},
        {variant(), variant(std::uint8_t{0}), false},
        {nan, nan, false},
        {variant::from_raw_single(0x7fc00000u), variant::from_raw_single(0x7fc00000u), false},
        {variant(1.0), variant(std::uint32_t{1}), true},
        {variant(1.0f), variant::from_raw_double(0x3ff0000000000000u), true},
        {variant(uint128(-1)), variant(uint128(-1)), true},
        {variant(uint128(1) << 64), variant(uint128(2) << 64), false},
        // Mixed 128-bit kinds fall back to the low 64 bits.
        {variant(uint128(1) << 64), variant(int128(2) << 64), true},
        {variant(std::uint8_t{255}), variant(std::uint64_t{255}), true},
        {variant(std::int8_t{-1}), variant(std::uint64_t{~0ull}), true},
        {variant(std::int8_t{-1}), variant(std::uint8_t{255}), false},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
        EXPECT_EQ(cases[i].a != cases[i].b, !cases[i].equal) << "case " << i;
    }
}

TEST(VariantTest, StreamOutputByKind) {
    struct output {
        variant value;
        const char* text;
    };
    const output cases[] = {
        {variant(), "<invalid variant>"},
        {variant(300.7), "300.7"},
        {variant::from_raw_single(0x3f000000u), "0.5"},
        {variant(std::int16_t{-12}), "-12"},
        {variant(std::uint64_t{~0ull}), "18446744073709551615"},
        {variant(uint128(1)), "0x00000000000000000000000000000001"},
        {variant(int128(-1)), "0xffffffffffffffffffffffffffffffff"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        os << c.value;
        EXPECT_EQ(os.str(), c.text);
    }
    std::ostringstream hex;
    hex << std::hex << variant(std::uint32_t{255});
    EXPECT_EQ(hex.str(), "ff");
}

TEST(VariantTest, FromIntegerVariant) {
    struct from_case {
        integer_variant source;
        bool as_floating;
        std::uint32_t width;
        std::uint32_t kind, result_width;
        std::uint64_t low_bits;
    };
    const from_case cases[] = {
        {integer_variant(std::int8_t{-2}), false, 0, 2, 1, ~1ull},
        {integer_variant(std::int8_t{-2}), false, 4, 2, 4, ~1ull},
        {integer_variant(std::int32_t{-2}), false, 1, 2, 1, ~1ull},
        {integer_variant(std::uint32_t{0x1FF}), false, 1, 1, 1, 0xFF},
        {integer_variant(std::uint8_t{0xFF}), false, 8, 1, 8, 0xFF},
        {integer_variant(int128(-3)), false, 0, 7, 16, ~2ull},
        {integer_variant(std::uint64_t{5}), false, 16, 6, 16, 5},
        {integer_variant(std::uint64_t{5}), false, 3, 0, 0, 0},
        {integer_variant(std::uint32_t{0x3f800000}), true, 0, 4, 4, 0},
        {integer_variant(std::uint64_t{0x3ff0000000000000}), true, 0, 5, 8, 0},
        {integer_variant(std::uint64_t{0x3ff0000000000000}), true, 16, 5, 8, 0},
        {integer_variant(), false, 4, 0, 0, 0},
        {integer_variant(), true, 4, 0, 0, 0},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        const variant v = variant::from_integer_variant(c.source, c.as_floating, c.width);
        EXPECT_EQ(v.kind(), c.kind) << "case " << i;
        EXPECT_EQ(v.width(), c.result_width) << "case " << i;
        if (c.as_floating && c.kind != 0) {
            EXPECT_EQ(v.to_double(), 1.0) << "case " << i;
        } else {
            EXPECT_EQ(v.to_uint64(), c.low_bits) << "case " << i;
        }
    }
    EXPECT_EQ(
        variant::from_integer_variant(integer_variant(int128(-3)), false, 0).to_large_signed(),
        int128(-3));
}

TEST(VariantTest, ToIntegerVariant) {
    struct to_case {
        variant source;
        bool as_floating;
        std::uint32_t width;
        const char* text;
    };
    const to_case cases[] = {
        {variant(1.0), true, 0, "0x3ff0000000000000"},
        {variant(1.0f), true, 0, "0x3f800000"},
        {variant(1.0), true, 4, "0x3f800000"},
        {variant(std::int16_t{-2}), false, 0, "-2"},
        {variant(std::int16_t{-2}), false, 8, "-2"},
        {variant(std::int16_t{-2}), false, 16, "-2"},
        {variant(std::uint16_t{0xFFFE}), false, 1, "0xfe"},
        {variant(-1.0), false, 0, "0xffffffffffffffff"},
        {variant(int128(-1)), false, 0, "0xffffffffffffffffffffffffffffffff"},
        {variant(std::uint8_t{1}), false, 3, "<invalid integer_variant>"},
        {variant(), true, 4, "<invalid integer_variant>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(variant::to_integer_variant(c.source, c.as_floating, c.width).to_string(),
                  c.text);
    }
}

} // namespace
