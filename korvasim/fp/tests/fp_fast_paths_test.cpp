// The operations' shortcuts for normal operands against the record path (unpack, record
// arithmetic, pack), which every other operand takes: the same bits and the same status word, in
// every rounding mode, from status words that already hold reports, at the edges where the
// shortcut must hand over (a result that overflows, is tiny before rounding, or cancels to zero).

#include "korvasim/fp/fp_formats.h"
#include "korvasim/fp/fp_multiply_add.h"
#include "korvasim/fp/fp_operations.h"
#include "korvasim/fp/fp_record_arith.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace {

constexpr std::uint32_t kModes[] = {FP_ROUND_NEAREST_EVEN, FP_ROUND_TO_ZERO, FP_ROUND_UP,
                                    FP_ROUND_DOWN};
constexpr FpStatus kEntryStatus[] = {0, FP_RESULT_MARK | FP_INEXACT, FP_INVALID | FP_UNDERFLOW,
                                     0x7FFFFFFFu};

// Normal operands whose exponents meet at the edges of the range, near each other (so that sums
// cancel) or anywhere, with significands that are random, all ones or halfway patterns.
class EdgeOperands {
public:
    EdgeOperands(std::uint64_t seed, unsigned fractionBits, unsigned exponentBits)
        : engine_(seed), fraction_(fractionBits), exponent_(exponentBits),
          maxField_((1u << exponentBits) - 1), bias_((1u << (exponentBits - 1)) - 1) {}

    std::uint64_t Any() { return Make(Field(1 + Pick(maxField_ - 1))); }
    // An exponent field near other's, or one that puts a product of other with it at an edge.
    std::uint64_t Partner(std::uint64_t other) {
        const std::int64_t e = static_cast<std::int64_t>((other >> fraction_) & maxField_);
        const std::int64_t k = static_cast<std::int64_t>(Pick(7)) - 3;
        switch (Pick(6)) {
        case 4:
            return WithSignificand(Field(static_cast<std::int64_t>(bias_) + k - e),
                                   Reciprocal(other));
        case 5:
            return WithSignificand(
                Field(static_cast<std::int64_t>(bias_ + maxField_) - 2 - e + k % 2),
                Reciprocal(other));
        case 0:
            return Make(
                Field(e + static_cast<std::int64_t>(Pick(2 * fraction_ + 8)) - fraction_ - 4));
        case 1:
            return Make(Field(static_cast<std::int64_t>(bias_) + 1 - e + k));
        case 2:
            return Make(Field(static_cast<std::int64_t>(bias_ + maxField_) - 1 - e + k));
        default:
            return Any();
        }
    }
    std::uint64_t Near(std::uint64_t field) {
        return Make(
            Field(static_cast<std::int64_t>(field) + static_cast<std::int64_t>(Pick(9)) - 4));
    }
    std::uint32_t Pick(std::uint64_t n) { return static_cast<std::uint32_t>(engine_() % n); }

private:
    // The significand whose product with other's falls just below a power of two, so that
    // rounding carries it into the next binade.
    std::uint64_t Reciprocal(std::uint64_t other) const {
        const std::uint64_t mask = (1ull << fraction_) - 1;
        const unsigned __int128 m = (other & mask) | (1ull << fraction_);
        const unsigned __int128 top =
            (static_cast<unsigned __int128>(1) << (2 * fraction_ + 2)) - 1;
        return static_cast<std::uint64_t>(top / m);
    }
    std::uint64_t WithSignificand(std::uint64_t field, std::uint64_t significand) {
        if ((significand >> (fraction_ + 1)) != 0)
            significand >>= 1;
        return static_cast<std::uint64_t>(Pick(2)) << (fraction_ + exponent_) | field << fraction_ |
               (significand & ((1ull << fraction_) - 1));
    }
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
        const auto fn = op == 0 ? FpAddSingle : op == 1 ? FpSubSingle : FpMulSingle;
        fn(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), &out, negate, mode, 1,
           status);
        return out;
    }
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

// The operation against the record path: unpack, record arithmetic, pack, then the negation.
void ExpectRecordPathResult(const Width& w, int op, std::uint64_t a, std::uint64_t b,
                            std::uint32_t negate, std::uint32_t mode, FpStatus entry) {
    FpStatus expectedStatus = entry;
    const FpUnpacked x = Unpack(w.bits, a);
    const FpUnpacked y = Unpack(w.bits, op == 1 ? b ^ w.sign : b);
    std::uint64_t expected =
        Pack(w.bits, op == 2 ? FpMul(x, y, &expectedStatus) : FpAdd(x, y, mode, &expectedStatus),
             mode, &expectedStatus);
    if (negate)
        expected ^= w.sign;
    FpStatus status = entry;
    const std::uint64_t got = Operate(w.bits, op, a, b, negate, mode, &status);
    ASSERT_EQ(got, expected) << w.bits << " op " << op << " mode " << mode << std::hex << " a " << a
                             << " b " << b;
    ASSERT_EQ(status, expectedStatus)
        << w.bits << " op " << op << " mode " << mode << std::hex << " a " << a << " b " << b;
}

TEST(FpFastPathsTest, AddSubMulAgreeWithTheRecordPath) {
    for (const Width& w : kWidths) {
        EdgeOperands gen(0xFA57 + w.bits, w.fraction, w.exponent);
        for (int i = 0; i < 40000; ++i) {
            const std::uint64_t a = gen.Any();
            const std::uint64_t b = gen.Partner(a);
            const int op = static_cast<int>(gen.Pick(3));
            const std::uint32_t mode = kModes[gen.Pick(4)];
            const std::uint32_t negate = gen.Pick(2);
            ASSERT_NO_FATAL_FAILURE(
                ExpectRecordPathResult(w, op, a, b, negate, mode, kEntryStatus[gen.Pick(4)]));
        }
    }
}

// The sum's alignment at every distance of the exponents up to past the whole working word:
// exact shifts, the last shift that keeps every bit, the first that loses some, and the far
// operand that only counts as a sticky bit; with significands that put the lost bits at half an
// ulp, just below or above it, or at the very bottom, for sums and differences in every mode.
TEST(FpFastPathsTest, AddAgreesWithTheRecordPathAtEveryExponentDistance) {
    for (const Width& w : kWidths) {
        const std::uint64_t fraction = (1ull << w.fraction) - 1;
        const std::uint64_t bigFraction[] = {0, fraction, 1, fraction >> 1};
        const std::uint64_t smallFraction[] = {0, fraction, 1, 1ull << (w.fraction - 1),
                                               (1ull << (w.fraction - 1)) - 1};
        const std::uint64_t bigField = (1ull << (w.exponent - 1)) + 3;
        for (std::uint64_t distance = 0; distance <= 70; ++distance) {
            for (std::uint64_t bf : bigFraction) {
                for (std::uint64_t sf : smallFraction) {
                    const std::uint64_t a = bigField << w.fraction | bf;
                    const std::uint64_t b = (bigField - distance) << w.fraction | sf;
                    for (int op = 0; op < 2; ++op) {
                        for (std::uint32_t mode : kModes) {
                            for (std::uint64_t signs = 0; signs < 4; ++signs) {
                                const std::uint64_t x = a | ((signs & 1) != 0 ? w.sign : 0);
                                const std::uint64_t y = b | ((signs & 2) != 0 ? w.sign : 0);
                                ASSERT_NO_FATAL_FAILURE(
                                    ExpectRecordPathResult(w, op, x, y, 0, mode, 0));
                                ASSERT_NO_FATAL_FAILURE(
                                    ExpectRecordPathResult(w, op, y, x, 1, mode, FP_INVALID));
                            }
                        }
                    }
                }
            }
        }
    }
}

// The fused operation against the record path: the exact product, the invalid report kept
// alone, one rounding.
void ExpectFusedRecordPathResult(const Width& w, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                 std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
                                 std::uint32_t defaultNaN, std::uint32_t mode, FpStatus entry) {
    const std::uint32_t m = defaultNaN ? FP_ROUND_NEAREST_EVEN : mode;
    FpStatus expectedStatus = defaultNaN ? 0 : entry;
    std::uint64_t addend = addOne ? w.one : c;
    if (subtract)
        addend ^= w.sign;
    FpUnpacked product = FpMul(Unpack(w.bits, a), Unpack(w.bits, b), &expectedStatus);
    product = w.bits == 32 ? FpNormaliseProductSingle(product) : FpNormaliseProductDouble(product);
    expectedStatus &= FP_INVALID;
    std::uint64_t expected = Pack(
        w.bits, FpAdd(product, Unpack(w.bits, addend), m, &expectedStatus), m, &expectedStatus);
    if (defaultNaN) {
        if ((expectedStatus & (FP_UNDERFLOW | FP_OVERFLOW | FP_INVALID)) != 0)
            expected = w.defaultNaN;
        expectedStatus = entry;
    }
    if (negate)
        expected ^= w.sign;
    FpStatus status = entry;
    const std::uint64_t got =
        Fma(w.bits, a, b, c, subtract, negate, addOne, defaultNaN, mode, &status);
    ASSERT_EQ(got, expected) << w.bits << " mode " << mode << std::hex << " a " << a << " b " << b
                             << " c " << c << " sub " << subtract << " one " << addOne << " dn "
                             << defaultNaN;
    ASSERT_EQ(status, expectedStatus)
        << w.bits << " mode " << mode << std::hex << " a " << a << " b " << b << " c " << c;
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
            ASSERT_NO_FATAL_FAILURE(ExpectFusedRecordPathResult(
                w, a, b, c, subtract, negate, addOne, defaultNaN, mode, kEntryStatus[gen.Pick(4)]));
        }
    }
}

// The addend at every distance from the product's exponent, across the exact and the sticky
// alignment of either term, and the product less its own rounding in every mode and a unit
// either side of it: a cancellation so deep that only the product's last bits are left.
TEST(FpFastPathsTest, FusedMultiplyAddAgreesWithTheRecordPathAtEveryDistanceAndCancellation) {
    for (const Width& w : kWidths) {
        const std::uint64_t fraction = (1ull << w.fraction) - 1;
        const std::uint64_t bias = (1ull << (w.exponent - 1)) - 1;
        const std::uint64_t fractions[] = {0,
                                           1,
                                           3,
                                           fraction,
                                           fraction - 1,
                                           1ull << (w.fraction - 1),
                                           (1ull << (w.fraction - 1)) | 1};
        for (std::uint64_t fa : fractions) {
            for (std::uint64_t fb : fractions) {
                const std::uint64_t a = bias << w.fraction | fa;
                const std::uint64_t b = (bias + 1) << w.fraction | fb;
                for (std::uint32_t mode : kModes) {
                    FpStatus ignored = 0;
                    const std::uint64_t rounded =
                        Pack(w.bits, FpMul(Unpack(w.bits, a), Unpack(w.bits, b), &ignored), mode,
                             &ignored);
                    for (std::uint64_t c : {rounded, rounded + 1, rounded - 1}) {
                        for (std::uint32_t subtract = 0; subtract < 2; ++subtract) {
                            ASSERT_NO_FATAL_FAILURE(ExpectFusedRecordPathResult(
                                w, a, b, c, subtract, 0, 0, 0, mode, 0));
                        }
                    }
                    for (std::int64_t k = -2 * static_cast<std::int64_t>(w.fraction) - 8;
                         k <= 2 * static_cast<std::int64_t>(w.fraction) + 8; ++k) {
                        for (std::uint64_t fc : {std::uint64_t{0}, fraction, fa ^ fb}) {
                            const std::uint64_t c =
                                static_cast<std::uint64_t>(static_cast<std::int64_t>(bias) + 1 + k)
                                    << w.fraction |
                                fc;
                            for (std::uint32_t subtract = 0; subtract < 2; ++subtract) {
                                ASSERT_NO_FATAL_FAILURE(ExpectFusedRecordPathResult(
                                    w, a, b, c, subtract, 1, 0, 0, mode, FP_INVALID));
                            }
                        }
                    }
                }
            }
        }
    }
}

using u128 = unsigned __int128;

constexpr u128 kQuadFraction = (static_cast<u128>(1) << 112) - 1;

FpWords4 QuadWords(u128 v) {
    return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32),
            static_cast<std::uint32_t>(v >> 64), static_cast<std::uint32_t>(v >> 96)};
}

u128 QuadOf(std::uint64_t negative, std::uint64_t field, u128 fraction) {
    return static_cast<u128>(negative) << 127 | static_cast<u128>(field) << 112 |
           (fraction & kQuadFraction);
}

// The quad operation against unpack, record arithmetic and pack.
void ExpectQuadRecordPathResult(bool multiply, u128 a, u128 b, std::uint32_t mode, FpStatus entry) {
    FpStatus expectedStatus = entry;
    const FpUnpacked x = korva_fp::UnpackQuadWords(QuadWords(a));
    const FpUnpacked y = korva_fp::UnpackQuadWords(QuadWords(b));
    const FpWords4 expected =
        FpPackQuad(multiply ? FpMul(x, y, &expectedStatus) : FpAdd(x, y, mode, &expectedStatus),
                   mode, 1, &expectedStatus);
    FpStatus status = entry;
    const FpWords4 got = multiply ? korva_fp::MulQuad(QuadWords(a), QuadWords(b), mode, 1, &status)
                                  : korva_fp::AddQuad(QuadWords(a), QuadWords(b), mode, 1, &status);
    const auto show = [&] {
        return ::testing::Message()
               << (multiply ? "mul" : "add") << " mode " << mode << std::hex << " a "
               << static_cast<std::uint64_t>(a >> 64) << ":" << static_cast<std::uint64_t>(a)
               << " b " << static_cast<std::uint64_t>(b >> 64) << ":"
               << static_cast<std::uint64_t>(b);
    };
    ASSERT_EQ(got, expected) << show();
    ASSERT_EQ(status, expectedStatus) << show();
}

// Quad operands at the hand-over edges: sums of close exponents that cancel, exponents far apart,
// products at the top and the bottom of the range and just below a power of two, zeros,
// subnormals, infinities and NaNs among them.
TEST(FpFastPathsTest, QuadAddAndMultiplyAgreeWithTheRecordPath) {
    std::mt19937_64 engine(0x0ADD);
    const auto fraction = [&] {
        const u128 bits = static_cast<u128>(engine()) << 64 | engine();
        switch (engine() % 5) {
        case 0:
            return kQuadFraction;
        case 1:
            return static_cast<u128>(1) << 111;
        case 2:
            return bits & ~static_cast<u128>(0xFFFF);
        case 3:
            return bits & 0xFF;
        default:
            return bits;
        }
    };
    const auto field = [&](std::int64_t e) {
        return static_cast<std::uint64_t>(e < 0 ? 0 : e > 0x7FFF ? 0x7FFF : e);
    };
    for (int i = 0; i < 40000; ++i) {
        const std::uint64_t fa = 1 + engine() % 0x7FFE;
        const u128 a =
            QuadOf(engine() & 1, engine() % 64 == 0 ? 0x7FFF * (engine() & 1) : fa, fraction());
        const std::int64_t k = static_cast<std::int64_t>(engine() % 9) - 4;
        std::uint64_t fb;
        switch (engine() % 5) {
        case 0:
            fb = field(static_cast<std::int64_t>(fa) + static_cast<std::int64_t>(engine() % 240) -
                       120);
            break;
        case 1:
            fb = field(16383 + 1 - static_cast<std::int64_t>(fa) + k);
            break;
        case 2:
            fb = field(16383 + 0x7FFF - 1 - static_cast<std::int64_t>(fa) + k);
            break;
        case 3:
            fb = field(static_cast<std::int64_t>(fa) + k);
            break;
        default:
            fb = engine() % 0x8000;
            break;
        }
        u128 fractionB = fraction();
        if (engine() % 4 == 0) {
            // The reciprocal's significand: the product rounds up to a power of two.
            // The quotient (2^226 - 1) / m by long division, bit by bit.
            const u128 m = (a & kQuadFraction) | (static_cast<u128>(1) << 112);
            u128 q = 0, rest = 0;
            for (int bit = 225; bit >= 0; --bit) {
                rest = rest << 1 | 1;
                q <<= 1;
                if (rest >= m) {
                    rest -= m;
                    q |= 1;
                }
            }
            fractionB = (q >> 113 != 0 ? q >> 1 : q) & kQuadFraction;
        }
        const u128 b = QuadOf(engine() & 1, fb, fractionB);
        const std::uint32_t mode = kModes[engine() % 4];
        const FpStatus entry = kEntryStatus[engine() % 4];
        ASSERT_NO_FATAL_FAILURE(ExpectQuadRecordPathResult((engine() & 1) != 0, a, b, mode, entry));
    }
}

TEST(FpFastPathsTest, QuadAddAgreesWithTheRecordPathAtEveryExponentDistance) {
    const u128 bigFraction[] = {0, kQuadFraction, 1, kQuadFraction >> 1};
    const u128 smallFraction[] = {0, kQuadFraction, 1, static_cast<u128>(1) << 111,
                                  (static_cast<u128>(1) << 111) - 1};
    for (std::uint64_t distance = 0; distance <= 130; ++distance) {
        for (u128 bf : bigFraction) {
            for (u128 sf : smallFraction) {
                for (std::uint32_t mode : kModes) {
                    for (std::uint64_t signs = 0; signs < 4; ++signs) {
                        const u128 a = QuadOf(signs & 1, 16390, bf);
                        const u128 b = QuadOf(signs >> 1, 16390 - distance, sf);
                        ASSERT_NO_FATAL_FAILURE(ExpectQuadRecordPathResult(false, a, b, mode, 0));
                        ASSERT_NO_FATAL_FAILURE(
                            ExpectQuadRecordPathResult(false, b, a, mode, FP_INVALID));
                    }
                }
            }
        }
    }
}

// Products whose only non-zero bits below the result's last place lie in their low 128 bits,
// so that the sticky bit alone decides inexact and the direction of rounding, and products that
// are exact, halfway or round up into the next binade.
TEST(FpFastPathsTest, QuadMultiplyAgreesWithTheRecordPathAtTheBottomOfTheProduct) {
    const u128 half = static_cast<u128>(1) << 111;
    const u128 fractions[] = {
        0, 1, 3, half, half | 1, kQuadFraction, kQuadFraction >> 1, kQuadFraction - 1};
    for (u128 fa : fractions) {
        for (u128 fb : fractions) {
            for (std::uint32_t mode : kModes) {
                for (std::uint64_t signs = 0; signs < 4; ++signs) {
                    const u128 a = QuadOf(signs & 1, 16383, fa);
                    const u128 b = QuadOf(signs >> 1, 16390, fb);
                    ASSERT_NO_FATAL_FAILURE(ExpectQuadRecordPathResult(true, a, b, mode, 0));
                }
            }
        }
    }
}

} // namespace
