/*
 * Checks integer_variant against results computed by a Python script and against tables written by
 * hand. The script prints nine fields for each random byte image; the first test rebuilds the
 * value from the image and compares its readings, text, swapping and parsing with that row. The
 * other tests fix constructors, type predicates, the empty value, refused widths and error texts.
 * Widths are byte counts, and byte images have the least significant byte first.
 */
#include "foundation/numbers/integer_variant.h"

#include "foundation/tests/support/python_script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zel::int128;
using zel::uint128;

// Turns two hex digits at a time into one byte and keeps the order of the text, so "ff01" becomes
// 0xff, 0x01. A lone digit at the end is dropped, since the loop needs i + 1 inside the string.
std::vector<std::uint8_t> bytes_of_hex(const std::string& h) {
    std::vector<std::uint8_t> r;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
        r.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return r;
}

// For random little-endian byte images of every width and both signednesses, Python writes the
// text form, the low 64 bits in both readings, the byte-swapped text and one number text with
// whether it fits the width.
const char* const reference_script = R"PY(
import random, sys
random.seed(int(sys.argv[1]))
for _ in range(400):
    w = random.choice([1, 2, 4, 8, 16])
    signed = random.random() < 0.5
    raw = random.getrandbits(8 * w)
    if random.random() < 0.2:
        raw = random.choice([0, (1 << (8 * w)) - 1, 1 << (8 * w - 1)])
    b = raw.to_bytes(w, 'little')
    is_signed = signed and w != 16
    v = int.from_bytes(b, 'little', signed=is_signed)
    text = str(v) if is_signed else '0x%0*x' % (2 * w, v)
    low = v % (1 << 64)
    swapped = '0x%0*x' % (2 * w, int.from_bytes(b, 'big'))
    n = random.getrandbits(8 * w + random.choice([-3, 0, 0, 1, 8]))
    number = random.choice([str(n), hex(n), oct(n).replace('0o', '0'), bin(n)])
    fits = 'fits' if w != 16 and n < (1 << (8 * w)) else 'refused'
    print(b.hex(), w, int(signed), text, low, low - (1 << 64) if low >> 63 else low, swapped,
          number, fits)
)PY";

TEST(IntegerVariantTest, ByteImagesMatchPythonsReadingOfThem) {
    std::istringstream in(test_support::run_python(reference_script, {"7"}));
    std::string hex, text, low_unsigned, low_signed, swapped, number, fits;
    std::uint32_t width = 0;
    int is_signed = 0;
    int rows = 0;
    // The nine fields hold no spaces, so plain extraction reads one row per pass. It also stops
    // silently at a malformed or missing field, which is why the rows are counted.
    while (in >> hex >> width >> is_signed >> text >> low_unsigned >> low_signed >> swapped >>
           number >> fits) {
        ++rows;
        SCOPED_TRACE(hex + " width " + std::to_string(width));
        const std::vector<std::uint8_t> image = bytes_of_hex(hex);
        // The flag can be 1 for a sixteen-byte image, yet the script then expects the unsigned
        // reading and hex text: from_bytes makes unsigned values of that width whatever the flag
        // says.
        integer_variant v = integer_variant::from_bytes(image.data(), width, is_signed != 0);
        EXPECT_EQ(v.width(), width);
        EXPECT_EQ(v.to_string(), text);
        // The low 64 bits are taken after extension: signed byte ff reads as 18446744073709551615
        // here and as -1 below, while unsigned ff reads as 255 both times.
        EXPECT_EQ(v.to_uint64(), std::stoull(low_unsigned));
        EXPECT_EQ(v.to_int64(), std::stoll(low_signed));
        std::uint8_t back[16] = {};
        v.to_bytes(back, width);
        EXPECT_EQ(0, std::memcmp(back, image.data(), width));
        if (width <= 8) {
            // Starts at zero because memcpy fills just the first width bytes, the low ones on a
            // little-endian host. low_bytes must return the same number, so sign extension may not
            // show: signed ff gives 0xff, not all ones.
            std::uint64_t value = 0;
            std::memcpy(&value, image.data(), width);
            EXPECT_EQ(integer_variant::from_bytes(value, width, is_signed != 0), v);
            EXPECT_EQ(v.low_bytes(width), value);
        }
        integer_variant swapped_value = v;
        swapped_value.byte_swap();
        EXPECT_EQ(swapped_value.to_string(), swapped);
        EXPECT_EQ(swapped_value.kind(), integer_variant::kind_unsigned);
        if (fits == "fits") {
            // Parsing takes no signedness and yields an unsigned value even in rows whose flag is
            // 1. The script calls every sixteen-byte row refused, however small its number, so
            // those take the other branch.
            const integer_variant parsed = integer_variant::from_string(number, width);
            EXPECT_EQ(parsed.kind(), integer_variant::kind_unsigned);
            EXPECT_EQ(parsed.width(), width);
            EXPECT_EQ(parsed.to_large_unsigned(), uint128::from_string(number));
        } else {
            EXPECT_THROW(integer_variant::from_string(number, width),
                         zel::large_int_bad_string_conversion_error);
        }
    }
    // Without this count, a script that printed nothing would pass with no check made.
    EXPECT_EQ(rows, 400);
}

TEST(IntegerVariantTest, ConstructorsFixKindWidthAndExtension) {
    struct construction {
        integer_variant value;
        std::uint32_t kind, width;
        const char* hex; // the stored 128-bit value
    };
    // Signed sources fill the upper bits with copies of the sign, unsigned ones with zeros. The
    // first from_bytes case keeps just the low byte of 0x1FF, which reads as -1; the second gives
    // the unsigned kind at width 16, with the 64-bit argument zero-extended.
    const construction cases[] = {
        {integer_variant(std::uint8_t{0xFF}), 1, 1, "000000000000000000000000000000ff"},
        {integer_variant(std::int8_t{-1}), 2, 1, "ffffffffffffffffffffffffffffffff"},
        {integer_variant(std::uint16_t{0x8000}), 1, 2, "00000000000000000000000000008000"},
        {integer_variant(std::int16_t{-2}), 2, 2, "fffffffffffffffffffffffffffffffe"},
        {integer_variant(std::uint32_t{0x80000000}), 1, 4, "00000000000000000000000080000000"},
        {integer_variant(std::int32_t{5}), 2, 4, "00000000000000000000000000000005"},
        {integer_variant(~std::uint64_t{0}), 1, 8, "0000000000000000ffffffffffffffff"},
        {integer_variant(std::int64_t{-3}), 2, 8, "fffffffffffffffffffffffffffffffd"},
        {integer_variant(uint128(-1)), 1, 16, "ffffffffffffffffffffffffffffffff"},
        {integer_variant(int128(-1)), 2, 16, "ffffffffffffffffffffffffffffffff"},
        {integer_variant::from_bytes(std::uint64_t{0x1FF}, 1, true), 2, 1,
         "ffffffffffffffffffffffffffffffff"},
        {integer_variant::from_bytes(~std::uint64_t{0}, 16, true), 1, 16,
         "0000000000000000ffffffffffffffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_TRUE(c.value.valid());
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.width(), c.width);
        EXPECT_EQ(c.value.to_large_unsigned().to_hex_string(), c.hex);
    }
}

TEST(IntegerVariantTest, EachKindAndWidthTestAnswersForItsOwnPairOnly) {
    const integer_variant values[] = {std::uint8_t{1},  std::uint16_t{1}, std::uint32_t{1},
                                      std::uint64_t{1}, uint128(1),       std::int8_t{1},
                                      std::int16_t{1},  std::int32_t{1},  std::int64_t{1},
                                      int128(1),        integer_variant()};
    // Value i must satisfy test i and no other, so both lists keep the same order. The
    // default-constructed value comes eleventh, past the ten tests, and so must fail them all.
    for (std::size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        const integer_variant& v = values[i];
        const bool tests[] = {v.is_uint8(),   v.is_uint16(), v.is_uint32(), v.is_uint64(),
                              v.is_uint128(), v.is_int8(),   v.is_int16(),  v.is_int32(),
                              v.is_int64(),   v.is_int128()};
        for (std::size_t t = 0; t < sizeof tests / sizeof tests[0]; ++t) {
            EXPECT_EQ(tests[t], t == i) << "value " << i << " test " << t;
        }
        EXPECT_EQ(v.is_byte(), v.is_uint8());
    }
}

TEST(IntegerVariantTest, EmptyValueReadsAsZeroEverywhere) {
    const integer_variant empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(empty.kind(), 0u);
    EXPECT_EQ(empty.width(), 0u);
    EXPECT_EQ(empty.to_uint64(), 0u);
    EXPECT_EQ(empty.to_int8(), 0);
    EXPECT_TRUE(empty.to_large_signed().is_zero());
    EXPECT_FALSE(empty.to_bool());
    // An empty value is unequal even to itself, so emptiness has to be found with valid() and not
    // by comparing with an empty value.
    EXPECT_FALSE(empty == empty);
    EXPECT_EQ(empty.to_string(), "<invalid integer_variant>");
    std::ostringstream os;
    os << empty << '|' << integer_variant(std::int8_t{-1});
    EXPECT_EQ(os.str(), "<invalid integer_variant>|-1");
    integer_variant swapped = empty;
    swapped.byte_swap();
    EXPECT_FALSE(swapped.valid());
}

TEST(IntegerVariantTest, TextForms) {
    struct text_case {
        integer_variant value;
        const char* text;
    };
    // Signed values print in decimal, unsigned ones in hex padded to two digits per byte. The
    // smallest 64-bit number is written as a subtraction because 9223372036854775808 does not fit
    // a signed 64-bit literal.
    const text_case cases[] = {
        {std::int8_t{-1}, "-1"},
        {std::uint8_t{0xFF}, "0xff"},
        {std::uint16_t{0x1234}, "0x1234"},
        {std::uint64_t{0xAB}, "0x00000000000000ab"},
        {std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
        {uint128(1), "0x00000000000000000000000000000001"},
        {int128(1) << 127, "-170141183460469231731687303715884105728"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.to_string(), c.text);
    }
}

TEST(IntegerVariantTest, EqualityComparesNumbersNotKindsOrWidths) {
    EXPECT_EQ(integer_variant(std::uint8_t{255}), integer_variant(std::uint16_t{255}));
    EXPECT_EQ(integer_variant(std::int32_t{7}), integer_variant(std::uint64_t{7}));
    // -1 is extended through 128 bits while the other operand has ones in its low 64 bits alone,
    // so the numbers differ.
    EXPECT_NE(integer_variant(std::int8_t{-1}), integer_variant(~std::uint64_t{0}));
    EXPECT_NE(integer_variant(std::uint8_t{0}), integer_variant());
    EXPECT_TRUE(integer_variant(std::uint8_t{2}).to_bool());
    EXPECT_FALSE(integer_variant(std::int32_t{0}).to_bool());
}

TEST(IntegerVariantTest, ByteSwapWithinTheWidth) {
    integer_variant v(std::uint32_t{0x11223344});
    v.byte_swap();
    EXPECT_EQ(v.to_uint32(), 0x44332211u);
    // 0x0180 becomes 0x8001; as the kind turns unsigned, this reads as 32769 and not as a negative
    // number. At one byte nothing moves, but the kind still changes, so -1 turns into 0xff.
    integer_variant s(std::int16_t{0x0180});
    s.byte_swap();
    EXPECT_TRUE(s.is_uint16());
    EXPECT_EQ(s.to_uint16(), 0x8001u);
    integer_variant one(std::int8_t{-1});
    one.byte_swap();
    EXPECT_TRUE(one.is_uint8());
    EXPECT_EQ(one.to_string(), "0xff");
}

TEST(IntegerVariantTest, FromStringKeepsToNarrowWidths) {
    EXPECT_EQ(integer_variant::from_string("255", 1).to_uint8(), 255u);
    EXPECT_EQ(integer_variant::from_string("0xff", 1).to_string(), "0xff");
    for (const char* text : {"256", "-1", "x", ""}) {
        EXPECT_THROW(integer_variant::from_string(text, 1),
                     zel::large_int_bad_string_conversion_error)
            << text;
    }
    // Width 16 is refused here although values of that width exist, with the same exception type
    // as bad text.
    for (std::uint32_t width : {0u, 3u, 16u}) {
        EXPECT_THROW(integer_variant::from_string("1", width),
                     zel::large_int_bad_string_conversion_error)
            << width;
    }
    EXPECT_EQ(integer_variant::from_string("0xffffffffffffffff", 8).to_uint64(), ~0ull);
    EXPECT_THROW(integer_variant::from_string("0x10000000000000000", 8),
                 zel::large_int_bad_string_conversion_error);
}

TEST(IntegerVariantTest, UnsupportedWidthsFailWithTheirOwnTexts) {
    struct width_failure {
        void (*call)();
        const char* text;
    };
    const width_failure cases[] = {
        {[] {
             std::uint8_t bytes[4] = {};
             integer_variant::from_bytes(bytes, 3, false);
         },
         "Only 8, 16, 32, 64 and 128 bit types supported"},
        {[] { integer_variant::from_bytes(std::uint64_t{1}, 0, true); },
         "Only 8, 16, 32, 64 and 128 bit types supported"},
        {[] {
             std::uint8_t bytes[4] = {};
             integer_variant(std::uint8_t{1}).to_bytes(bytes, 3);
         },
         "Only 8, 16, 32, 64  and 128 bit types supported"},
        {[] { integer_variant(std::uint8_t{1}).low_bytes(16); },
         "Only 8, 16, 32, and 64 bit types supported"},
    };
    // EXPECT_STREQ compares whole texts, so the double space in the to_bytes message counts.
    // ADD_FAILURE lets the loop go on to the next case.
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(IntegerVariantTest, SixteenBytesTravelLeastSignificantFirst) {
    std::uint8_t image[16];
    for (std::uint8_t i = 0; i < 16; ++i) {
        image[i] = i;
    }
    const integer_variant v = integer_variant::from_bytes(image, 16, true);
    EXPECT_TRUE(v.is_uint128());
    EXPECT_EQ(v.to_string(), "0x0f0e0d0c0b0a09080706050403020100");
    std::uint8_t narrow[8] = {};
    // A width below the value's own writes the low bytes: 00 01 02 03 here.
    v.to_bytes(narrow, 4);
    EXPECT_EQ(0, std::memcmp(narrow, image, 4));
}

} // namespace
