/*
 * Implements multiply-add operations that differ in how much of the product survives until the
 * addition. The fused forms add to the unrounded product, the unfused forms round it to the
 * operand format first, and the accumulating forms carry it as a quad and keep their sum in the
 * wide format between calls. Fused operations, like quad addition and multiplication, first try a
 * shortcut on the encodings and turn to unpacked records when it declines. Option words select
 * subtraction, negation of the result and an addend of one. Two helpers move the accumulator
 * between the wide format and its four-register form.
 */
#include "korvasim/fp/fp_multiply_add.h"

#include "korvasim/fp/fp_encoding.h"
#include "korvasim/fp/fp_fast_paths.h"
#include "korvasim/fp/fp_formats.h"
#include "korvasim/fp/fp_operations.h"
#include "korvasim/fp/fp_record_arith.h"

namespace korva_fp {
namespace {

// Multiplies without a rounding mode. Two 53-bit significands need at most 106 bits, which fit in
// the places up to bit 119. Only a finite, nonzero product is normalised, since the other kinds
// have no leading bit to bring into place.
XQ_FP_INLINE FpUnpacked ExactProduct(const Encoding& f, std::uint64_t a, std::uint64_t b,
                                     FpStatus* status) {
    FpUnpacked p = FpMul(f.unpack(a), f.unpack(b), status);
    if (!p.isNaN && !p.isInf && !p.isZero)
        Normalise(p);
    return p;
}

// The second half of a fused operation: the addend is unpacked exactly, added to the unrounded
// product, and the sum is packed in the operand format.
XQ_FP_INLINE std::uint64_t AddToProduct(const Encoding& f, std::uint64_t c,
                                        const FpUnpacked& product, std::uint32_t mode,
                                        std::uint32_t detectTininess, FpStatus* status) {
    return f.pack(FpAdd(product, f.unpack(c), mode, status), mode, detectTininess, status);
}

// With a = b = 1 + 2^-52 in double and c = 1 + 2^-51 subtracted, the unrounded product 1 + 2^-51 +
// 2^-104 leaves 2^-104. Unfused, rounding to nearest, drops that last term from the product and
// returns zero.
XQ_FP_INLINE std::uint64_t Fused(const Encoding& f, std::uint64_t a, std::uint64_t b,
                                 std::uint64_t c, std::uint32_t subtract, std::uint32_t negate,
                                 std::uint32_t addOne, std::uint32_t defaultNaN, std::uint32_t mode,
                                 std::uint32_t detectTininess, FpStatus* status) {
    // The default-NaN form works on a cleared status word, so that the flags tested at the end
    // come from this operation alone. Each of its exits must put the saved word back.
    const FpStatus saved = *status;
    if (defaultNaN) {
        *status = 0;
        mode = FP_ROUND_NEAREST_EVEN;
    }
    // Replaced before the NaN tests, so whatever c held, a NaN included, has no effect.
    if (addOne)
        c = f.one;
    const std::uint64_t negation = negate ? SignOf(f) : 0;
    // c is listed before subtract changes its sign, so a NaN addend comes back with its own sign,
    // altered only by negation.
    const std::uint64_t operands[3] = {a, b, c};
    // Signalling NaNs are sought in all three operands before quiet ones. A signalling c therefore
    // wins over a quiet a; within one kind the order is a, b, c.
    for (std::uint64_t v : operands) {
        if (IsSignallingEncoding(f, v)) {
            if (defaultNaN) {
                *status = saved;
                return f.defaultNaN ^ negation;
            }
            RaiseInvalidClass(status, FP_INVALID);
            return (v | f.quietBit) ^ negation;
        }
    }
    // A quiet NaN passes through with its payload and raises nothing, in the default-NaN form too;
    // only signalling operands and the flags tested below give the default NaN there.
    for (std::uint64_t v : operands) {
        if (IsNaNEncoding(f, v)) {
            if (defaultNaN)
                *status = saved;
            return v ^ negation;
        }
    }
    // Of the flags present after the multiplication, including those set on entry, only invalid is
    // carried into the addition.
    const FpUnpacked product = ExactProduct(f, a, b, status);
    *status &= FP_INVALID;
    std::uint64_t result =
        AddToProduct(f, subtract ? c ^ SignOf(f) : c, product, mode, detectTininess, status);
    if (defaultNaN) {
        // Inexact is not in this list, so an ordinary rounded result stands. An overflow, for
        // example, gives the default NaN instead of an infinity, and negation then still flips its
        // sign.
        if ((*status & (FP_UNDERFLOW | FP_OVERFLOW | FP_INVALID)) != 0)
            result = f.defaultNaN;
        *status = saved;
    }
    return result ^ negation;
}

// Fused's shortcut for normal operands and a normal result; false leaves everything to Fused.
// Near takes double's common case only (FastFmaDoubleNear), and leaves the rest to the full
// shortcut.
template <typename Fmt, bool Near = false>
XQ_FP_INLINE bool FastFused(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                            std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
                            std::uint32_t defaultNaN, std::uint32_t mode, FpStatus* status,
                            std::uint64_t* out) {
    // The encoding of 1.0 has the bias as its exponent field and a zero fraction: 127 << 23 =
    // 0x3F800000 in single. It must be set before the sign flip below, so that subtract gives -1.
    if (addOne)
        c = static_cast<std::uint64_t>(Fmt::kBias) << Fmt::kFraction;
    if (subtract)
        c ^= Fmt::kSign;
    bool inexact = false;
    // The same rounding rule as in Fused. Its replacement by the default NaN has no counterpart
    // here, because a normal result from normal operands is neither invalid nor out of range.
    const std::uint32_t rounding = defaultNaN ? FP_ROUND_NEAREST_EVEN : mode;
    // On refusal the status word has not been touched and a, b and c were changed only as local
    // copies, so the caller can start again with the same arguments.
    if (!(Near ? FastFmaDoubleNear(a, b, c, rounding, out, &inexact)
               : FastFma<Fmt>(a, b, c, rounding, out, &inexact)))
        return false;
    // As in Fused: the product's step keeps only the invalid report, and the default-NaN form
    // reports nothing at all.
    if (!defaultNaN)
        *status = (*status & FP_INVALID) | (inexact ? FP_RESULT_MARK | FP_INEXACT : 0);
    if (negate)
        *out ^= Fmt::kSign;
    return true;
}

// True for both zeros, since the sign bit is masked off.
bool IsZeroMagnitude(const Encoding& f, std::uint64_t v) {
    return (v & ~SignOf(f)) == 0;
}

// Zero also has exponent field 0, so the fraction must be tested as well.
bool IsDenormal(const Encoding& f, std::uint64_t v) {
    return ExponentField(f, v) == 0 && (v & f.fractionMask) != 0;
}

// Rounds twice: the product goes through the operand format before c is added. A product that
// counts as too small, or that has a denormal factor, is replaced by a signed zero, and the
// addition still takes place.
std::uint64_t Unfused(const Encoding& f, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                      std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
                      std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status) {
    if (addOne)
        c = f.one;
    // Taken before the multiplication, so that a flushed product can discard all flags raised from
    // here on.
    const FpStatus saved = *status;
    std::uint64_t product =
        f.pack(FpMul(f.unpack(a), f.unpack(b), status), mode, detectTininess, status);
    // The largest exponent field, 255 in single and 2047 in double, which marks infinities and
    // NaNs. The shift is the fraction width, chosen by the position of the sign bit.
    const std::uint32_t maxField =
        static_cast<std::uint32_t>(f.exponentMask >> (f.signBit == 31 ? 23 : 52));
    bool flush = false;
    // Decided from the exponent fields alone. In single, fields 60 and 67 add up to 127, which
    // stands for 2^-67 * 2^-60 = 2^-127, below the normal range; the product is flushed even if
    // the significands would lift it back to 2^-126. An infinity or NaN has a field above the
    // bias, so it cannot pass this test.
    if (!IsZeroMagnitude(f, a) && !IsZeroMagnitude(f, b) &&
        ExponentField(f, a) + ExponentField(f, b) <= f.bias) {
        flush = true;
    } else {
        // A denormal factor flushes the product even when the other factor is large. Zero,
        // infinity and NaN as the other factor are left to the ordinary multiplication.
        flush = (IsDenormal(f, a) && !IsZeroMagnitude(f, b) && ExponentField(f, b) != maxField) ||
                (IsDenormal(f, b) && !IsZeroMagnitude(f, a) && ExponentField(f, a) != maxField);
    }
    if (flush) {
        RaiseInvalidClass(status, FP_UNIMPLEMENTED);
        // The zero keeps the sign the product would have had, which matters when c is a zero as
        // well.
        product = (a ^ b) & SignOf(f);
    }
    FpUnpacked x = f.unpack(product);
    FpUnpacked y = f.unpack(subtract ? c ^ SignOf(f) : c);
    std::uint64_t result;
    // Subtracting flipped the sign of c, even of a NaN. Where that NaN is the one to be returned,
    // because it signals against a quiet product or the product is a number, the flip is undone
    // and the addition is skipped.
    if (subtract &&
        ((x.isNaN && x.quiet != 0 && y.isNaN && y.quiet == 0) || (!x.isNaN && y.isNaN))) {
        y.sign ^= 1;
        result = f.pack(y, mode, detectTininess, status);
    } else {
        result = f.pack(FpAdd(x, y, mode, status), mode, detectTininess, status);
    }
    // Replaces whatever the multiplication and the addition reported, so a flushed operation adds
    // the unimplemented flag alone to the earlier ones and clears the result mark.
    if (flush)
        *status = (saved & ~FP_RESULT_MARK) | FP_UNIMPLEMENTED;
    return negate ? result ^ SignOf(f) : result;
}

// Adds or subtracts two quads, cuts the sum to the wide format's precision and returns it as a
// quad again. With subtract, a NaN operand bypasses the addition, so that it keeps its own sign
// and payload.
FpWords4 QuadToWide(const std::uint32_t x[4], const std::uint32_t y[4], bool subtract,
                    std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                    FpStatus* status) {
    const FpUnpacked xr = FpUnpackQuad(x[0], x[1], x[2], x[3]);
    // Word 3 holds the sign in its top bit, so flipping that bit turns the subtraction into an
    // addition of -y.
    FpUnpacked yr = FpUnpackQuad(y[0], y[1], y[2], y[3] ^ (subtract ? 0x80000000u : 0));
    FpWords4 out;
    // The same choice as in Unfused: y's NaN is returned when x is a number, or when x is quiet
    // and y signals.
    if (subtract &&
        ((xr.isNaN && xr.quiet != 0 && yr.isNaN && yr.quiet == 0) || (!xr.isNaN && yr.isNaN))) {
        yr.sign ^= 1;
        out = FpPackQuad(yr, mode, detectTininess, status);
    } else if (subtract && xr.isNaN) {
        out = FpPackQuad(xr, mode, detectTininess, status);
    } else {
        // Packing to the wide format leaves the status word alone, so the flags come from the
        // addition and from the quad packing.
        const FpWords4 wide =
            FpPackWide128(FpAddWide(xr, yr, mode, status), mode, detectTininess, status);
        out = FpPackQuad(UnpackWideWords(wide), mode, detectTininess, status);
    }
    if (negate)
        out[3] ^= 0x80000000u;
    return out;
}

// A NaN operand of the product as a quad, still signalling when it was.
FpWords4 NaNAsQuad(const FpUnpacked& nan, std::uint32_t mode, std::uint32_t detectTininess,
                   FpStatus* status) {
    // Packing sets the quiet bit, quad bit 111, which is bit 15 of word 3. It is cleared again so
    // that the later addition still sees a signalling NaN. The fraction stays nonzero, because a
    // signalling NaN has some other fraction bit set.
    FpWords4 q = FpPackQuad(nan, mode, detectTininess, status);
    if (nan.quiet == 0)
        q[3] &= ~0x8000u;
    return q;
}

// Computes product and addend as quads, adds them, and returns the sum twice: in the operand
// format, and in acc in the wide format. acc is read as the addend only when addendIsC is zero,
// but it is overwritten in either case.
std::uint64_t MulAcc(const Encoding& f, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                     std::uint32_t acc[4], std::uint32_t subtract, std::uint32_t negate,
                     std::uint32_t addendIsC, std::uint32_t addOne, std::uint32_t mode,
                     std::uint32_t detectTininess, FpStatus* status) {
    const FpUnpacked ar = f.unpack(a);
    const FpUnpacked br = f.unpack(b);
    FpWords4 product;
    if (ar.isNaN) {
        // a's NaN is taken first unless it is quiet and b's is signalling.
        product = NaNAsQuad(ar.quiet != 0 && br.isNaN && br.quiet == 0 ? br : ar, mode,
                            detectTininess, status);
    } else if (br.isNaN) {
        product = NaNAsQuad(br, mode, detectTininess, status);
    } else {
        product = FpPackQuad(FpMul(ar, br, status), mode, detectTininess, status);
    }
    FpWords4 addend;
    if (addendIsC == 0) {
        addend = FpPackQuad(FpUnpackWide128(acc[0], acc[1], acc[2], acc[3]), mode, detectTininess,
                            status);
    } else {
        // addOne replaces c only on this branch. With the accumulator as addend it affects just
        // the order of the operands below.
        addend = FpPackQuad(f.unpack(addOne ? f.one : c), mode, detectTininess, status);
    }
    // The order decides what subtract means: accumulator - product when the accumulator comes
    // first, product - addend otherwise. It also decides which NaN QuadToWide looks at first.
    const bool accumulatorFirst = addendIsC == 0 && addOne == 0;
    const FpWords4& first = accumulatorFirst ? addend : product;
    const FpWords4& second = accumulatorFirst ? product : addend;
    const FpWords4 sum = QuadToWide(first.data(), second.data(), subtract != 0, negate, mode,
                                    detectTininess, status);
    // The new accumulator value is fixed before rounding to the operand format, so a chain of
    // calls keeps the wide precision. The narrow result is then derived from that same wide value.
    FpWords4 wide = FpPackWide128(UnpackQuadWords(sum), mode, detectTininess, status);
    FpWords4 q = FpPackQuad(UnpackWideWords(wide), mode, detectTininess, status);
    std::uint64_t out;
    if (f.signBit == 31) {
        // The single-precision unit keeps 51 fraction bits of the sum before it rounds.
        q[0] = 0;
        // The quad fraction has 16 bits in word 3 and 32 in word 2; the top 3 of word 1 make 51.
        // The rest is cut off without a trace in a sticky bit.
        q[1] &= 0xE0000000u;
        out = FpPackSingle(UnpackQuadWords(q), mode, detectTininess, status);
    } else {
        out = FpPackDouble(UnpackQuadWords(q), mode, detectTininess, status);
    }
    // Any NaN, whatever its payload or sign, becomes the default NaN both in the result and in the
    // accumulator, so the two stay in step.
    if (IsNaNEncoding(f, out)) {
        out = f.defaultNaN;
        wide = FpPackWide128(f.unpack(out), mode, detectTininess, status);
    }
    for (int i = 0; i < 4; ++i)
        acc[i] = wide[i];
    return out;
}

// The register's exponent field has 13 bits, yet its mark for infinity and NaN is 0xFFF. Fields
// above it stand for exponents that wrapped below zero.
constexpr std::uint32_t kRegisterSpecial = 0xFFF;
constexpr std::uint32_t kWideSpecialField = 0x1FFF;

// The difference between the wide bias and the bias of the register form. With precision set, 4095
// - 3968 = 127, the bias of single; otherwise 4095 - 3072 = 1023, the bias of double.
std::uint32_t RegisterBias(std::uint32_t precision) {
    return precision ? 3968 : 3072;
}

} // namespace
} // namespace korva_fp

FpUnpacked FpNormaliseProductSingle(FpUnpacked product) {
    korva_fp::Normalise(product);
    return product;
}

FpUnpacked FpNormaliseProductDouble(FpUnpacked product) {
    korva_fp::Normalise(product);
    return product;
}

// Together with FpAddToProductSingle or FpSubFromProductSingle this splits a fused operation into
// two calls. The record carries the unrounded product between them, so it must not be packed on
// the way.
void FpExactMulSingle(std::uint32_t a, std::uint32_t b, FpUnpacked* product, FpStatus* status) {
    *product = korva_fp::ExactProduct(korva_fp::kSingleEncoding, a, b, status);
}

void FpExactMulDouble(const std::uint32_t a[2], const std::uint32_t b[2], FpUnpacked* product,
                      FpStatus* status) {
    *product = korva_fp::ExactProduct(korva_fp::kDoubleEncoding, korva_fp::Join(a),
                                      korva_fp::Join(b), status);
}

std::uint32_t FpAddToProductSingle(std::uint32_t c, FpUnpacked product, std::uint32_t mode,
                                   std::uint32_t detectTininess, FpStatus* status) {
    return static_cast<std::uint32_t>(korva_fp::AddToProduct(korva_fp::kSingleEncoding, c, product,
                                                             mode, detectTininess, status));
}

// Gives product - c by flipping the sign bit of c, which also flips the sign of a NaN addend.
std::uint32_t FpSubFromProductSingle(std::uint32_t c, FpUnpacked product, std::uint32_t mode,
                                     std::uint32_t detectTininess, FpStatus* status) {
    return FpAddToProductSingle(c ^ 0x80000000u, product, mode, detectTininess, status);
}

std::uint64_t FpAddToProductDouble(const std::uint32_t c[2], FpUnpacked product, std::uint32_t mode,
                                   std::uint32_t detectTininess, FpStatus* status) {
    return korva_fp::AddToProduct(korva_fp::kDoubleEncoding, korva_fp::Join(c), product, mode,
                                  detectTininess, status);
}

std::uint64_t FpSubFromProductDouble(const std::uint32_t c[2], FpUnpacked product,
                                     std::uint32_t mode, std::uint32_t detectTininess,
                                     FpStatus* status) {
    // Word 1 is the high half of a double, so the sign is its top bit. A copy is changed, as the
    // caller's c is const.
    const std::uint32_t negated[2] = {c[0], c[1] ^ 0x80000000u};
    return FpAddToProductDouble(negated, product, mode, detectTininess, status);
}

namespace korva_fp {
namespace {

// The record path of the fused forms, out of line and with the operations' own arguments, so
// that the shortcut hands over to it by a jump.
__attribute__((noinline)) std::uint32_t
FusedSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t* out,
            std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
            std::uint32_t defaultNaN, std::uint32_t mode, std::uint32_t detectTininess,
            FpStatus* status) {
    *out = static_cast<std::uint32_t>(Fused(kSingleEncoding, a, b, c, subtract, negate, addOne,
                                            defaultNaN, mode, detectTininess, status));
    // The status of the operation travels through the status word; the return value is zero on
    // every path of these functions.
    return 0;
}

// Whatever FpFmaDouble's common case leaves: the full shortcut, then the record path. Called
// rather than jumped to, so that the common case need not keep the arguments that come on the
// stack: the call reads them from there.
__attribute__((noinline, cold)) void FusedDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                                 const std::uint32_t c[2], std::uint32_t out[2],
                                                 std::uint32_t subtract, std::uint32_t negate,
                                                 std::uint32_t addOne, std::uint32_t defaultNaN,
                                                 std::uint32_t mode, std::uint32_t detectTininess,
                                                 FpStatus* status) {
    // The result is written only after the operands have been joined into values, so out may be
    // the same array as a, b or c.
    std::uint64_t fast;
    if (FastFused<FastDouble>(Join(a), Join(b), Join(c), subtract, negate, addOne, defaultNaN, mode,
                              status, &fast)) {
        Split(fast, out);
        return;
    }
    Split(Fused(kDoubleEncoding, Join(a), Join(b), Join(c), subtract, negate, addOne, defaultNaN,
                mode, detectTininess, status),
          out);
}

} // namespace
} // namespace korva_fp

// Tries the shortcut and, if it declines, runs the record path with the original arguments.
// detectTininess is needed only there, because the shortcut delivers normal results only.
std::uint32_t FpFmaSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t* out,
                          std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
                          std::uint32_t defaultNaN, std::uint32_t mode,
                          std::uint32_t detectTininess, FpStatus* status) {
    std::uint64_t fast;
    if (korva_fp::FastFused<korva_fp::FastSingle>(a, b, c, subtract, negate, addOne, defaultNaN,
                                                  mode, status, &fast)) {
        *out = static_cast<std::uint32_t>(fast);
        return 0;
    }
    return korva_fp::FusedSingle(a, b, c, out, subtract, negate, addOne, defaultNaN, mode,
                                 detectTininess, status);
}

// Goes through up to three stages: the near common case, the full shortcut, then the record path.
// Each gets the operands and options unchanged, so a stage that declines leaves no trace in the
// result.
std::uint32_t FpFmaDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                          const std::uint32_t c[2], std::uint32_t out[2], std::uint32_t subtract,
                          std::uint32_t negate, std::uint32_t addOne, std::uint32_t defaultNaN,
                          std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status) {
    using korva_fp::FastDouble;
    using korva_fp::FastFused;
    using korva_fp::Join;
    std::uint64_t fast;
    // The plain form, with none of the options, has a common case of its own, which tests none
    // of them, and hands the rest over with them as constants, so that it need not keep them.
    const bool plain = (subtract | negate | addOne | defaultNaN) == 0;
    if (__builtin_expect(plain, 1)
            ? FastFused<FastDouble, true>(Join(a), Join(b), Join(c), 0, 0, 0, 0, mode, status,
                                          &fast)
            : FastFused<FastDouble, true>(Join(a), Join(b), Join(c), subtract, negate, addOne,
                                          defaultNaN, mode, status, &fast)) {
        korva_fp::Split(fast, out);
        return 0;
    }
    if (plain)
        korva_fp::FusedDouble(a, b, c, out, 0, 0, 0, 0, mode, detectTininess, status);
    else
        korva_fp::FusedDouble(a, b, c, out, subtract, negate, addOne, defaultNaN, mode,
                              detectTininess, status);
    return 0;
}

// The unfused counterpart of FpFmaSingle. It has no shortcut and no default-NaN form.
std::uint32_t FpMulAddSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t* out,
                             std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
                             std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status) {
    *out =
        static_cast<std::uint32_t>(korva_fp::Unfused(korva_fp::kSingleEncoding, a, b, c, subtract,
                                                     negate, addOne, mode, detectTininess, status));
    return 0;
}

std::uint32_t FpMulAddDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                             const std::uint32_t c[2], std::uint32_t out[2], std::uint32_t subtract,
                             std::uint32_t negate, std::uint32_t addOne, std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status) {
    korva_fp::Split(korva_fp::Unfused(korva_fp::kDoubleEncoding, korva_fp::Join(a),
                                      korva_fp::Join(b), korva_fp::Join(c), subtract, negate,
                                      addOne, mode, detectTininess, status),
                    out);
    return 0;
}

// out receives a quad encoding, not a wide one; only the precision of the sum is that of the wide
// format.
std::uint32_t FpAddQuadToWide(const std::uint32_t x[4], const std::uint32_t y[4],
                              std::uint32_t out[4], std::uint32_t negate, std::uint32_t mode,
                              std::uint32_t detectTininess, FpStatus* status) {
    const FpWords4 sum = korva_fp::QuadToWide(x, y, false, negate, mode, detectTininess, status);
    for (int i = 0; i < 4; ++i)
        out[i] = sum[i];
    return 0;
}

std::uint32_t FpSubQuadToWide(const std::uint32_t x[4], const std::uint32_t y[4],
                              std::uint32_t out[4], std::uint32_t negate, std::uint32_t mode,
                              std::uint32_t detectTininess, FpStatus* status) {
    const FpWords4 sum = korva_fp::QuadToWide(x, y, true, negate, mode, detectTininess, status);
    for (int i = 0; i < 4; ++i)
        out[i] = sum[i];
    return 0;
}

std::uint32_t FpMulAccSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                             std::uint32_t acc[4], std::uint32_t* out, std::uint32_t subtract,
                             std::uint32_t negate, std::uint32_t addendIsC, std::uint32_t addOne,
                             std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status) {
    *out = static_cast<std::uint32_t>(korva_fp::MulAcc(korva_fp::kSingleEncoding, a, b, c, acc,
                                                       subtract, negate, addendIsC, addOne, mode,
                                                       detectTininess, status));
    return 0;
}

std::uint32_t FpMulAccDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                             const std::uint32_t c[2], std::uint32_t acc[4], std::uint32_t out[2],
                             std::uint32_t subtract, std::uint32_t negate, std::uint32_t addendIsC,
                             std::uint32_t addOne, std::uint32_t mode, std::uint32_t detectTininess,
                             FpStatus* status) {
    korva_fp::Split(korva_fp::MulAcc(korva_fp::kDoubleEncoding, korva_fp::Join(a),
                                     korva_fp::Join(b), korva_fp::Join(c), acc, subtract, negate,
                                     addendIsC, addOne, mode, detectTininess, status),
                    out);
    return 0;
}

// Moves the fields up by one bit: the register form has the precision tag at bit 31 of r0 and the
// sign at bit 30, while the wide form starts with the sign. The tag is not read here, so the
// caller must pass the matching precision. acc must not overlap the registers, as its words are
// written while r2 and r3 are still to be read.
void FpWideFromRegisters(const std::uint32_t* r0, const std::uint32_t* r1, const std::uint32_t* r2,
                         const std::uint32_t* r3, std::uint32_t acc[4], std::uint32_t precision) {
    const std::uint32_t e = (*r0 >> 17) & 0x1FFF;
    std::uint32_t exponent;
    if (e == 0) {
        exponent = 0;
    } else if (e == korva_fp::kRegisterSpecial) {
        exponent = korva_fp::kWideSpecialField;
    } else {
        // The mask also brings back exponents that wrapped when they were stored. With bias 3072,
        // wide field 3000 is stored as 8120, and 8120 + 3072 = 11192 masks to 3000 again.
        exponent = (e + korva_fp::RegisterBias(precision)) & korva_fp::kWideSpecialField;
    }
    std::uint32_t w3 = (*r0 & 0x40000000u) << 1 | exponent << 18 | (*r0 & 0x1FFFF) << 1 | *r1 >> 31;
    // Bit 17 is the integer bit. It is set in a register infinity but must be clear in the wide
    // form, where a nonzero significand under this exponent means NaN.
    if (exponent == korva_fp::kWideSpecialField)
        w3 &= ~(1u << 17);
    acc[3] = w3;
    acc[2] = *r1 << 1 | *r2 >> 31;
    acc[1] = *r2 << 1 | *r3 >> 31;
    acc[0] = (*r3 << 1) & 0xFFFFFF80u;
}

void FpWideToRegisters(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3,
                       std::uint32_t* r0, std::uint32_t* r1, std::uint32_t* r2, std::uint32_t* r3,
                       std::uint32_t precision) {
    *r0 = *r1 = *r2 = *r3 = 0;
    // Must be the same bias that is later used to read the registers back, so precision has to
    // match in both directions.
    const std::uint32_t bias = korva_fp::RegisterBias(precision);
    const std::uint32_t exponent = (w3 >> 18) & korva_fp::kWideSpecialField;
    std::uint32_t e;
    std::uint32_t r0Low = 0;
    // Exponent fields 0 and 0x1FFF are mapped by themselves, as subtracting the bias would turn
    // zero or infinity into an ordinary number. The integer bit that FpWideFromRegisters clears
    // for the special field is set again through r0Low.
    if (exponent == 0) {
        e = 0;
    } else if (exponent == korva_fp::kWideSpecialField) {
        e = korva_fp::kRegisterSpecial;
        r0Low = 1u << 16;
    } else if (exponent >= bias + korva_fp::kRegisterSpecial) {
        // Beyond the register form's range: an infinity, keeping only the integer bit.
        e = korva_fp::kRegisterSpecial;
        w3 &= 1u << 17;
        w2 = w1 = w0 = 0;
    } else {
        // Exponents at or below the bias wrap within the 13-bit field, so that the sign and the
        // precision tag stay intact and reading the registers back gives the same exponent.
        e = (exponent - bias) & 0x1FFF;
    }
    *r0 = (precision ? 1u : 0u) << 31 | (w3 & 0x80000000u) >> 1 | e << 17 | r0Low |
          (w3 >> 1 & 0x1FFFF);
    *r1 = (w3 & 1) << 31 | w2 >> 1;
    *r2 = (w2 & 1) << 31 | w1 >> 1;
    *r3 = ((w1 & 1) << 31 | w0 >> 1) & 0xFFFFFFC0u;
}

namespace korva_fp {
namespace {

// The general path for quad addition and multiplication, through unpacked records; it handles the
// operands and results that the shortcuts decline.
__attribute__((noinline)) FpWords4 RecordQuad(bool multiply, const FpWords4& x, const FpWords4& y,
                                              std::uint32_t mode, std::uint32_t detectTininess,
                                              FpStatus* status) {
    const FpUnpacked a = UnpackQuadWords(x);
    const FpUnpacked b = UnpackQuadWords(y);
    return FpPackQuad(multiply ? FpMul(a, b, status) : FpAdd(a, b, mode, status), mode,
                      detectTininess, status);
}

XQ_FP_INLINE FpWords4 QuadOperation(bool multiply, const FpWords4& x, const FpWords4& y,
                                    std::uint32_t mode, std::uint32_t detectTininess,
                                    FpStatus* status) {
    u128 result;
    // Turned into an all-ones or all-zero mask below, so the flags are added without a branch.
    // Earlier flags stay set, unlike in FastFused, which keeps only invalid.
    bool inexact = false;
    const u128 a = FromWords(x), b = FromWords(y);
    if (!(multiply ? FastQuadMul(a, b, mode, &result, &inexact)
                   : FastAdd<FastQuad>(a, b, mode, &result, &inexact)))
        return RecordQuad(multiply, x, y, mode, detectTininess, status);
    *status |= (0 - static_cast<FpStatus>(inexact)) & (FP_RESULT_MARK | FP_INEXACT);
    return ToWords(result);
}

} // namespace

// Passes the operation as a constant, so the inlined helper can drop the multiplication path.
FpWords4 AddQuad(const FpWords4& x, const FpWords4& y, std::uint32_t mode,
                 std::uint32_t detectTininess, FpStatus* status) {
    return QuadOperation(false, x, y, mode, detectTininess, status);
}

FpWords4 MulQuad(const FpWords4& x, const FpWords4& y, std::uint32_t mode,
                 std::uint32_t detectTininess, FpStatus* status) {
    return QuadOperation(true, x, y, mode, detectTininess, status);
}

} // namespace korva_fp
