#include "foundation/numbers/target_address.h"

#include "foundation/tests/support/python_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

struct text_case {
    TargetAddress address;
    const char* text;
};

TEST(TargetAddressTest, PrintsEightOrSixteenDigitsBySize) {
    const std::vector<text_case> cases = {
        {TargetAddress(0x1234, TargetAddress::kind_32), "0x00001234"},
        {TargetAddress(0x1234, TargetAddress::kind_64), "0x0000000000001234"},
        {TargetAddress(0, TargetAddress::kind_32), "0x00000000"},
        {TargetAddress(0xABCDEF01, TargetAddress::kind_32), "0xabcdef01"},
        {TargetAddress(0x1234, TargetAddress::kind_unset), "0x0000000000001234"},
        {TargetAddress(0xFFFFFFFFFFFFFFFFu, TargetAddress::kind_64), "0xffffffffffffffff"},
        // A 32-bit address keeps only its lower half.
        {TargetAddress(0x500000010, TargetAddress::kind_32), "0x00000010"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.address.ToString(), c.text);
        EXPECT_EQ(TargetAddress::ToString(c.address), c.text);
    }
    // Digits are never cut, even where a producer broke the 32-bit rule.
    TargetAddress wide(0, TargetAddress::kind_32);
    wide.value = 0x123456789;
    EXPECT_EQ(wide.ToString(), "0x123456789");
}

TEST(TargetAddressTest, EqualityAndOrderIgnoreTheKind) {
    const TargetAddress a32(0x10, TargetAddress::kind_32);
    const TargetAddress a64(0x10, TargetAddress::kind_64);
    EXPECT_EQ(a32, a64);
    EXPECT_FALSE(a32 < a64 || a64 < a32);

    const TargetAddress flagged(0x10, TargetAddress::kind_32, 0, 1);
    EXPECT_NE(a32, flagged);
    EXPECT_FALSE(a32 < flagged || flagged < a32);
    // An ordered set keeps only one of two addresses that differ only in the flag.
    EXPECT_EQ((std::set<TargetAddress>{a32, flagged}.size()), 1u);

    const TargetAddress other_space(0x08, TargetAddress::kind_32, 1);
    EXPECT_NE(a32, other_space);
    EXPECT_TRUE(a32 < other_space); // the space decides before the value
    EXPECT_TRUE(TargetAddress(0x08, 1) < a32);
}

TEST(TargetAddressTest, ArithmeticWrapsAtTheAddressSize) {
    TargetAddress a32(0xFFFFFFFF, TargetAddress::kind_32);
    a32 += 1;
    EXPECT_EQ(a32.value, 0u);
    TargetAddress b32(0xFFFFFFFC, TargetAddress::kind_32);
    b32 += 8;
    EXPECT_EQ(b32.value, 4u);
    TargetAddress a64(0xFFFFFFFF, TargetAddress::kind_64);
    a64 += 1;
    EXPECT_EQ(a64.value, 0x100000000u);

    EXPECT_EQ(TargetAddress(0x1005, TargetAddress::kind_32).AlignUp(4).value, 0x1008u);
    EXPECT_EQ(TargetAddress(0x1008, TargetAddress::kind_32).AlignUp(4).value, 0x1008u);
    EXPECT_EQ(TargetAddress(0xFFFFFFFD, TargetAddress::kind_32).AlignUp(4).value, 0u);
    EXPECT_EQ(TargetAddress(0xFFFFFFFD, TargetAddress::kind_64).AlignUp(4).value, 0x100000000u);
    const TargetAddress aligned = TargetAddress(0x11, TargetAddress::kind_32, 3, 1).AlignUp(16);
    EXPECT_EQ(aligned.space, 0u);
    EXPECT_EQ(aligned.flag, 0u);
    EXPECT_EQ(aligned.kind, TargetAddress::kind_32);
    EXPECT_THROW(aligned.AlignUp(0), std::invalid_argument);
}

// Python draws the operands (the edges of both halves and random values of 32 and 64 bits) and
// works the differences and sums out with its unbounded integers reduced modulo 2^32 or 2^64.
// Each line: left kind, right kind, left value, right value, signed offset, difference, sum with
// the right value as an unsigned offset, sum with the signed offset.
const char* const address_arithmetic_script = R"py(
import random, sys
draw = random.Random(int(sys.argv[1]))
values = [0, 1, 2, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff, 0x100000000, 0x1ffffffff,
          0x7fffffffffffffff, 0x8000000000000000, 0xffffffffffffffff, 0x123456789abcdef0]
values += [draw.getrandbits(64) for _ in range(24)] + [draw.getrandbits(32) for _ in range(24)]
for left_kind, right_kind in ((1, 1), (2, 2), (1, 2), (2, 1)):
    for a in values:
        for b in values:
            a_held = a % 2**32 if left_kind == 1 else a
            b_held = b % 2**32 if right_kind == 1 else b
            modulus = 2**32 if left_kind == 1 else 2**64
            signed = b - 2**64 if b >= 2**63 else b
            print(left_kind, right_kind, a, b, signed, (a_held - b_held) % modulus,
                  (a_held + b) % modulus, (a_held + signed) % modulus)
)py";

TEST(TargetAddressTest, DifferencesAndOffsetsAgreeWithPythonsModularIntegers) {
    std::istringstream rows(test_support::run_python(address_arithmetic_script, {"74"}));
    std::uint32_t left_kind = 0, right_kind = 0;
    std::uint64_t a = 0, b = 0, difference = 0, unsigned_sum = 0, signed_sum = 0;
    std::int64_t signed_offset = 0;
    int count = 0;
    while (rows >> left_kind >> right_kind >> a >> b >> signed_offset >> difference >>
           unsigned_sum >> signed_sum) {
        ++count;
        SCOPED_TRACE(std::to_string(left_kind) + " " + std::to_string(a) + " " +
                     std::to_string(right_kind) + " " + std::to_string(b));
        const TargetAddress left(a, left_kind);
        const TargetAddress right(b, right_kind);
        const integer_variant d = TargetAddress::Difference(left, right);
        EXPECT_EQ(d.kind(), integer_variant::kind_unsigned);
        EXPECT_EQ(d.width(), left_kind == TargetAddress::kind_32 ? 4u : 8u);
        EXPECT_EQ(d.to_uint64(), difference);
        EXPECT_TRUE(d.to_large_unsigned() == (zel::large_int<128u, false>(difference)));

        TargetAddress moved = left;
        moved += integer_variant(b);
        EXPECT_EQ(moved.value, unsigned_sum);
        EXPECT_EQ(moved.kind, left_kind);
        TargetAddress back = left;
        back += integer_variant(signed_offset);
        EXPECT_EQ(back.value, signed_sum);
        // Four-byte offsets count by their own width too.
        TargetAddress small = left;
        small += integer_variant(static_cast<std::uint32_t>(b));
        TargetAddress expected = left;
        expected += integer_variant(b & 0xFFFFFFFFu);
        EXPECT_EQ(small.value, expected.value);
    }
    EXPECT_EQ(count, 4 * 61 * 61);
}

TEST(TargetAddressTest, OffsetsAndDifferencesAtTheEdges) {
    TargetAddress top32(0xFFFFFFFF, TargetAddress::kind_32);
    top32 += integer_variant(std::uint32_t{1});
    EXPECT_EQ(top32.value, 0u);
    EXPECT_EQ(top32.kind, TargetAddress::kind_32);
    TargetAddress top64(0xFFFFFFFF, TargetAddress::kind_64);
    top64 += integer_variant(std::uint32_t{1});
    EXPECT_EQ(top64.value, 0x100000000u);
    // An empty offset moves nothing.
    TargetAddress still(0x1234, TargetAddress::kind_64);
    still += integer_variant();
    EXPECT_EQ(still.value, 0x1234u);
    // A 16-byte offset adds its low bits.
    TargetAddress wide(0x10, TargetAddress::kind_32);
    wide += integer_variant(zel::large_int<128u, false>(0x1FFFFFFF0ull));
    EXPECT_EQ(wide.value, 0u);

    const integer_variant below = TargetAddress::Difference(
        TargetAddress(0x10, TargetAddress::kind_32), TargetAddress(0x20, TargetAddress::kind_32));
    EXPECT_TRUE(below.is_uint32());
    EXPECT_EQ(below.to_uint64(), 0xFFFFFFF0u);
    const integer_variant unset =
        TargetAddress::Difference(TargetAddress(0x10, TargetAddress::kind_unset),
                                  TargetAddress(0x20, TargetAddress::kind_32));
    EXPECT_TRUE(unset.is_uint64());
    EXPECT_EQ(unset.to_uint64(), 0xFFFFFFFFFFFFFFF0u);
}

} // namespace
