// The operations' shortcuts for normal operands against the record path (unpack, record
// arithmetic, pack), which every other operand takes: the same bits and the same status word, in
// every rounding mode, from status words that already hold reports, at the edges where the
// shortcut must hand over (a result that overflows, is tiny before rounding, or cancels to zero).

#include "korvasim/fp/fp_formats.h"
#include "korvasim/fp/fp_multiply_add.h"
#include "korvasim/fp/fp_operations.h"
#include "korvasim/fp/fp_record_arith.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

constexpr std::uint32_t kModes[] = {FP_ROUND_NEAREST_EVEN, FP_ROUND_TO_ZERO, FP_ROUND_UP,
                                    FP_ROUND_DOWN};
// The last word sets every bit but bit 31, so a shortcut that assigns the status word instead of
// merging into it ends with a different word from the record path's. Pick(4) indexes both this
// table and kModes, so a change to either length must change the draws too.
constexpr FpStatus kEntryStatus[] = {0, FP_RESULT_MARK | FP_INEXACT, FP_INVALID | FP_UNDERFLOW,
                                     0x7FFFFFFFu};

// Normal operands whose exponents meet at the edges of the range, near each other (so that sums
// cancel) or anywhere, with significands that are random, all ones or halfway patterns.
class EdgeOperands {
public:
    // maxField_ is the all-ones exponent field, which encodes infinities and NaNs: 8 exponent bits
    // give 255, with a bias of 127.
    EdgeOperands(std::uint64_t seed, unsigned fractionBits, unsigned exponentBits)
        : engine_(seed), fraction_(fractionBits), exponent_(exponentBits),
          maxField_((1u << exponentBits) - 1), bias_((1u << (exponentBits - 1)) - 1) {}

    // For single, Pick(254) gives 0 to 253, so the field runs from 1 to 254 and the operand is
    // never a zero, subnormal, infinity or NaN.
    std::uint64_t Any() { return Make(Field(1 + Pick(maxField_ - 1))); }
    // An exponent field near other's, or one that puts a product of other with it at an edge.
    std::uint64_t Partner(std::uint64_t other) {
        const std::int64_t e = static_cast<std::int64_t>((other >> fraction_) & maxField_);
        // A product's exponent field is the sum of the two fields less the bias, before any carry
        // from the significands. Most cases below solve that for the partner's field, and k, from
        // -3 to 3, spreads the result around the edge.
        const std::int64_t k = static_cast<std::int64_t>(Pick(7)) - 3;
        switch (Pick(6)) {
        // The product's field comes out as k. In single with e = 100 and k = 0 the partner's field
        // is 27, and 100 + 27 - 127 = 0 lies one binade below the smallest normal, where a carry
        // in rounding reaches field 1. For e = 200 Field clamps the partner to 1, and the
        // product's field is 74, well inside the range.
        case 4:
            return WithSignificand(Field(static_cast<std::int64_t>(bias_) + k - e),
                                   Reciprocal(other));
        // k % 2 is -1, 0 or 1, so single products land in fields 252 to 254; at 254 a carry in
        // rounding overflows.
        case 5:
            return WithSignificand(
                Field(static_cast<std::int64_t>(bias_ + maxField_) - 2 - e + k % 2),
                Reciprocal(other));
        // The offset runs from -(fraction_ + 4) to fraction_ + 3, which is -27 to 26 for single,
        // so the smaller operand of a sum may be aligned with the larger or lie wholly below its
        // last bit.
        case 0:
            return Make(
                Field(e + static_cast<std::int64_t>(Pick(2 * fraction_ + 8)) - fraction_ - 4));
        case 1:
            return Make(Field(static_cast<std::int64_t>(bias_) + 1 - e + k));
        // Unless clamped, single products get fields 251 to 257, on both sides of the largest
        // finite field, 254.
        case 2:
            return Make(Field(static_cast<std::int64_t>(bias_ + maxField_) - 1 - e + k));
        default:
            return Any();
        }
    }
    // The caller's field may have wrapped below zero in unsigned arithmetic, as with 10 + 20 -
    // 127. The cast gives back -97, and Field then lifts it to 1.
    std::uint64_t Near(std::uint64_t field) {
        return Make(
            Field(static_cast<std::int64_t>(field) + static_cast<std::int64_t>(Pick(9)) - 4));
    }
    // The standard fixes the engine's sequence but not the algorithms of its distributions, so a
    // plain modulo keeps the operands of a seed the same with every library. n must not be zero.
    std::uint32_t Pick(std::uint64_t n) { return static_cast<std::uint32_t>(engine_() % n); }

private:
    // The significand whose product with other's falls just below a power of two, so that
    // rounding carries it into the next binade.
    std::uint64_t Reciprocal(std::uint64_t other) const {
        const std::uint64_t mask = (1ull << fraction_) - 1;
        const unsigned __int128 m = (other & mask) | (1ull << fraction_);
        // This bound needs 106 bits for double, hence the 128-bit type. The quotient has fraction_
        // + 2 bits, one more than a significand: for m = 2^23 in single it is 2^25 - 1, which
        // WithSignificand halves to 2^24 - 1, all ones.
        const unsigned __int128 top =
            (static_cast<unsigned __int128>(1) << (2 * fraction_ + 2)) - 1;
        return static_cast<std::uint64_t>(top / m);
    }
    std::uint64_t WithSignificand(std::uint64_t field, std::uint64_t significand) {
        if ((significand >> (fraction_ + 1)) != 0)
            significand >>= 1;
        // The mask removes the integer bit, which the encoding of a normal operand only implies.
        return static_cast<std::uint64_t>(Pick(2)) << (fraction_ + exponent_) | field << fraction_ |
               (significand & ((1ull << fraction_) - 1));
    }
    // Clamps to the normal fields, 1 to maxField_ - 1. The argument is signed because the callers'
    // differences can be negative.
    std::uint64_t Field(std::int64_t e) const {
        if (e < 1)
            return 1;
        if (e > static_cast<std::int64_t>(maxField_) - 1)
            return maxField_ - 1;
        return static_cast<std::uint64_t>(e);
    }
    std::uint64_t Make(std::uint64_t field) {
        const std::uint64_t mask = (1ull << fraction_) - 1;
        std::uint64_t f = engine_() & mask;
        switch (Pick(6)) {
        case 0:
            f = mask;
            break;
        case 1:
            f = 1ull << (fraction_ - 1);
            break;
        case 2:
            // With eight low bits clear, an addend shifted right by up to eight places loses
            // nothing, so exact results turn up as well.
            f &= ~0xFFull;
            break;
        default:
            break;
        }
        return static_cast<std::uint64_t>(Pick(2)) << (fraction_ + exponent_) | field << fraction_ |
               f;
    }

    std::mt19937_64 engine_;
    unsigned fraction_;
    unsigned exponent_;
    std::uint32_t maxField_;
    std::uint32_t bias_;
};

std::uint64_t Pack(unsigned bits, const FpUnpacked& r, std::uint32_t mode, FpStatus* status) {
    return bits == 32 ? FpPackSingle(r, mode, 1, status) : FpPackDouble(r, mode, 1, status);
}

FpUnpacked Unpack(unsigned bits, std::uint64_t v) {
    FpUnpacked r;
    if (bits == 32) {
        r = FpUnpackSingle(static_cast<std::uint32_t>(v));
    } else {
        FpUnpackDouble(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32), &r);
    }
    return r;
}

// The operation under test on encodings of the given width.
std::uint64_t Operate(unsigned bits, int op, std::uint64_t a, std::uint64_t b, std::uint32_t negate,
                      std::uint32_t mode, FpStatus* status) {
    if (bits == 32) {
        std::uint32_t out = 0;
        // op is 0 for add, 1 for subtract and 2 for multiply, matching the draw of Pick(3) in the
        // test.
        const auto fn = op == 0 ? FpAddSingle : op == 1 ? FpSubSingle : FpMulSingle;
        fn(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), &out, negate, mode, 1,
           status);
        return out;
    }
    // Word 0 is the low half, for the operands and for the result.
    const std::uint32_t x[2] = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a >> 32)};
    const std::uint32_t y[2] = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
    std::uint32_t out[2] = {0, 0};
    const auto fn = op == 0 ? FpAddDouble : op == 1 ? FpSubDouble : FpMulDouble;
    fn(x, y, out, negate, mode, 1, status);
    return static_cast<std::uint64_t>(out[1]) << 32 | out[0];
}

std::uint64_t Fma(unsigned bits, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                  std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
                  std::uint32_t defaultNaN, std::uint32_t mode, FpStatus* status) {
    if (bits == 32) {
        std::uint32_t out = 0;
        FpFmaSingle(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
                    static_cast<std::uint32_t>(c), &out, subtract, negate, addOne, defaultNaN, mode,
                    1, status);
        return out;
    }
    const std::uint32_t x[2] = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a >> 32)};
    const std::uint32_t y[2] = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
    const std::uint32_t z[2] = {static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(c >> 32)};
    std::uint32_t out[2] = {0, 0};
    FpFmaDouble(x, y, z, out, subtract, negate, addOne, defaultNaN, mode, 1, status);
    return static_cast<std::uint64_t>(out[1]) << 32 | out[0];
}

struct Width {
    unsigned bits, fraction, exponent;
    std::uint64_t sign, one, defaultNaN;
};

constexpr Width kWidths[] = {
    {32, 23, 8, 0x80000000ull, 0x3F800000ull, 0x7FC00000ull},
    {64, 52, 11, 0x8000000000000000ull, 0x3FF0000000000000ull, 0x7FF8000000000000ull},
};

TEST(FpFastPathsTest, AddSubMulAgreeWithTheRecordPath) {
    for (const Width& w : kWidths) {
        EdgeOperands gen(0xFA57 + w.bits, w.fraction, w.exponent);
        for (int i = 0; i < 40000; ++i) {
            const std::uint64_t a = gen.Any();
            const std::uint64_t b = gen.Partner(a);
            const int op = static_cast<int>(gen.Pick(3));
            const std::uint32_t mode = kModes[gen.Pick(4)];
            const std::uint32_t negate = gen.Pick(2);
            const FpStatus entry = kEntryStatus[gen.Pick(4)];
            FpStatus expectedStatus = entry;
            const FpUnpacked x = Unpack(w.bits, a);
            // The record path subtracts by flipping b's sign before unpacking and then adding.
            const FpUnpacked y = Unpack(w.bits, op == 1 ? b ^ w.sign : b);
            // The arithmetic call is an argument of Pack, so it finishes before Pack starts, and
            // both report into expectedStatus.
            std::uint64_t expected = Pack(
                w.bits, op == 2 ? FpMul(x, y, &expectedStatus) : FpAdd(x, y, mode, &expectedStatus),
                mode, &expectedStatus);
            // The sign flips after rounding. In single, 1 + 2^-30 rounded up is 1 + 2^-23 and
            // becomes -(1 + 2^-23), whereas rounding -(1 + 2^-30) up would give -1.
            if (negate)
                expected ^= w.sign;
            FpStatus status = entry;
            const std::uint64_t got = Operate(w.bits, op, a, b, negate, mode, &status);
            ASSERT_EQ(got, expected) << w.bits << " op " << op << " mode " << mode << std::hex
                                     << " a " << a << " b " << b;
            ASSERT_EQ(status, expectedStatus) << w.bits << " op " << op << " mode " << mode
                                              << std::hex << " a " << a << " b " << b;
        }
    }
}

TEST(FpFastPathsTest, FusedMultiplyAddAgreesWithTheRecordPath) {
    for (const Width& w : kWidths) {
        EdgeOperands gen(0xF3A + w.bits, w.fraction, w.exponent);
        const std::uint64_t bias = (1ull << (w.exponent - 1)) - 1;
        for (int i = 0; i < 40000; ++i) {
            const std::uint64_t a = gen.Any();
            const std::uint64_t b = gen.Partner(a);
            // c near the product's exponent (cancellation), at the bottom of the range, or
            // anywhere.
            const std::uint64_t productField = ((a >> w.fraction) & ((1ull << w.exponent) - 1)) +
                                               ((b >> w.fraction) & ((1ull << w.exponent) - 1)) -
                                               bias;
            const std::uint32_t pick = gen.Pick(3);
            const std::uint64_t c = pick == 0   ? gen.Near(productField)
                                    : pick == 1 ? gen.Near(1)
                                                : gen.Any();
            const std::uint32_t mode = kModes[gen.Pick(4)];
            const std::uint32_t subtract = gen.Pick(2), negate = gen.Pick(2);
            const std::uint32_t addOne = gen.Pick(8) == 0 ? 1 : 0;
            const std::uint32_t defaultNaN = gen.Pick(4) == 0 ? 1 : 0;
            const FpStatus entry = kEntryStatus[gen.Pick(4)];
            // The record path: the exact product, the invalid report kept alone, one rounding.
            const std::uint32_t m = defaultNaN ? FP_ROUND_NEAREST_EVEN : mode;
            // With defaultNaN the word starts at zero so that the check further down sees this
            // operation's reports alone. An entry of FP_INVALID | FP_UNDERFLOW would otherwise
            // turn every such result into a NaN.
            FpStatus expectedStatus = defaultNaN ? 0 : entry;
            std::uint64_t addend = addOne ? w.one : c;
            // The flip comes after addOne has replaced c, so the two together give a * b - 1.
            if (subtract)
                addend ^= w.sign;
            FpUnpacked product = FpMul(Unpack(w.bits, a), Unpack(w.bits, b), &expectedStatus);
            product = w.bits == 32 ? FpNormaliseProductSingle(product)
                                   : FpNormaliseProductDouble(product);
            // Earlier reports other than invalid go too: an entry of 0x7FFFFFFF is down to
            // FP_INVALID before the addition.
            expectedStatus &= FP_INVALID;
            std::uint64_t expected =
                Pack(w.bits, FpAdd(product, Unpack(w.bits, addend), m, &expectedStatus), m,
                     &expectedStatus);
            if (defaultNaN) {
                // Inexact alone leaves the value as it is. Whether or not the NaN replaces it, the
                // caller's status word comes back unchanged.
                if ((expectedStatus & (FP_UNDERFLOW | FP_OVERFLOW | FP_INVALID)) != 0)
                    expected = w.defaultNaN;
                expectedStatus = entry;
            }
            // This reaches the default NaN as well: 0x7FC00000 becomes 0xFFC00000.
            if (negate)
                expected ^= w.sign;
            FpStatus status = entry;
            const std::uint64_t got =
                Fma(w.bits, a, b, c, subtract, negate, addOne, defaultNaN, mode, &status);
            ASSERT_EQ(got, expected)
                << w.bits << " mode " << mode << std::hex << " a " << a << " b " << b << " c " << c
                << " sub " << subtract << " one " << addOne << " dn " << defaultNaN;
            ASSERT_EQ(status, expectedStatus)
                << w.bits << " mode " << mode << std::hex << " a " << a << " b " << b << " c " << c;
        }
    }
}

} // namespace
