#include "korvasim/fp/fp_operations.h"

#include "korvasim/fp/fp_encoding.h"
#include "korvasim/fp/fp_fast_paths.h"
#include "korvasim/fp/fp_formats.h"
#include "korvasim/fp/fp_record_arith.h"

namespace korva_fp {
namespace {

FpCompareResult CompareRecords(const FpUnpacked& a, const FpUnpacked& b, std::uint32_t quiet,
                               FpStatus* status) {
    if (a.isNaN) {
        if (quiet == 0 || a.quiet == 0 || (b.isNaN && b.quiet == 0))
            RaiseInvalidClass(status, FP_INVALID);
        return FP_COMPARE_UNORDERED;
    }
    if (b.isNaN) {
        if (quiet == 0 || b.quiet == 0)
            RaiseInvalidClass(status, FP_INVALID);
        return FP_COMPARE_UNORDERED;
    }
    if (a.isZero && b.isZero)
        return FP_COMPARE_EQUAL;
    const bool equal = a.sign == b.sign && ((a.isInf && b.isInf) ||
                                            (!a.isInf && !b.isInf && a.exp == b.exp &&
                                             FpEqual128(a.sigHi, a.sigLo, b.sigHi, b.sigLo) != 0));
    FpCompareResult code = equal ? FP_COMPARE_EQUAL : FP_COMPARE_GREATER;
    if (a.sign != b.sign)
        return a.sign ? FP_COMPARE_LESS : code;
    if (a.isInf)
        return b.isInf ? FP_COMPARE_EQUAL : (a.sign ? FP_COMPARE_LESS : FP_COMPARE_GREATER);
    const bool aLess = FpLess128(a.sigHi, a.sigLo, b.sigHi, b.sigLo) != 0;
    const bool bLess = FpLess128(b.sigHi, b.sigLo, a.sigHi, a.sigLo) != 0;
    if (a.sign == 0) {
        if (b.isInf || a.isZero)
            return FP_COMPARE_LESS;
        if (b.isZero)
            return FP_COMPARE_GREATER;
        if (a.exp != b.exp)
            return a.exp < b.exp ? FP_COMPARE_LESS : FP_COMPARE_GREATER;
        return aLess ? FP_COMPARE_LESS : bLess ? FP_COMPARE_GREATER : code;
    }
    if (b.isZero)
        return FP_COMPARE_LESS;
    if (b.isInf || a.isZero)
        return FP_COMPARE_GREATER;
    if (a.exp != b.exp)
        return a.exp > b.exp ? FP_COMPARE_LESS : FP_COMPARE_GREATER;
    return bLess ? FP_COMPARE_LESS : aLess ? FP_COMPARE_GREATER : code;
}

XQ_FP_INLINE FpCompareResult Compare(const Encoding& f, std::uint64_t a, std::uint64_t b,
                                     std::uint32_t magnitudes, std::uint32_t againstZero,
                                     std::uint32_t quiet, FpStatus* status) {
    if (magnitudes) {
        a &= ~SignOf(f);
        b &= ~SignOf(f);
    }
    if (againstZero)
        b = 0;
    return CompareRecords(f.unpack(a), f.unpack(b), quiet, status);
}

FpCompareResult MinMax(const Encoding& f, std::uint64_t a, std::uint64_t b, bool max,
                       std::uint64_t* out, FpStatus* status) {
    const FpCompareResult code = Compare(f, a, b, 0, 0, 1, status);
    if (IsSignallingEncoding(f, a) || IsSignallingEncoding(f, b)) {
        RaiseInvalidClass(status, FP_INVALID);
        *out = (IsSignallingEncoding(f, a) ? a : b) | f.quietBit;
        return code;
    }
    if (IsNaNEncoding(f, a)) {
        *out = IsNaNEncoding(f, b) ? a : b;
        return code;
    }
    if (IsNaNEncoding(f, b)) {
        *out = a;
        return code;
    }
    const std::uint64_t sign = SignOf(f);
    if ((a & sign) != (b & sign)) {
        if (((a | b) & ~sign) == 0) {
            *out = a;
        } else {
            const bool aNegative = (a & sign) != 0;
            *out = aNegative != max ? a : b;
        }
        return code;
    }
    const std::uint64_t ma = a & ~sign, mb = b & ~sign;
    const bool negative = (a & sign) != 0;
    const bool aNotAbove = negative ? ma >= mb : ma <= mb;
    const bool aNotBelow = negative ? ma <= mb : ma >= mb;
    *out = (max ? aNotBelow : aNotAbove) ? a : b;
    return code;
}

enum class Arith { add, sub, mul };

XQ_FP_INLINE std::uint64_t Arithmetic(const Encoding& f, Arith op, std::uint64_t a, std::uint64_t b,
                                      std::uint32_t negate, std::uint32_t mode,
                                      std::uint32_t detectTininess, FpStatus* status) {
    const FpUnpacked x = f.unpack(a);
    std::uint64_t result;
    if (op == Arith::mul) {
        result = f.pack(FpMul(x, f.unpack(b), status), mode, detectTininess, status);
    } else {
        FpUnpacked y = f.unpack(op == Arith::sub ? b ^ SignOf(f) : b);
        if (op == Arith::sub &&
            ((x.isNaN && x.quiet != 0 && y.isNaN && y.quiet == 0) || (!x.isNaN && y.isNaN))) {
            y.sign ^= 1;
            result = f.pack(y, mode, detectTininess, status);
        } else {
            result = f.pack(FpAdd(x, y, mode, status), mode, detectTininess, status);
        }
    }
    return negate ? result ^ SignOf(f) : result;
}

// The record path, out of line so that the shortcut's callers stay small.
__attribute__((noinline)) std::uint64_t ArithmeticSingle(Arith op, std::uint64_t a, std::uint64_t b,
                                                         std::uint32_t negate, std::uint32_t mode,
                                                         std::uint32_t detectTininess,
                                                         FpStatus* status) {
    return Arithmetic(kSingleEncoding, op, a, b, negate, mode, detectTininess, status);
}

__attribute__((noinline)) std::uint64_t ArithmeticDouble(Arith op, std::uint64_t a, std::uint64_t b,
                                                         std::uint32_t negate, std::uint32_t mode,
                                                         std::uint32_t detectTininess,
                                                         FpStatus* status) {
    return Arithmetic(kDoubleEncoding, op, a, b, negate, mode, detectTininess, status);
}

// The shortcut for normal operands and a normal result; false leaves everything to Arithmetic.
template <typename Fmt>
XQ_FP_INLINE bool FastArithmetic(Arith op, std::uint64_t a, std::uint64_t b, std::uint32_t negate,
                                 std::uint32_t mode, FpStatus* status, std::uint64_t* out) {
    bool inexact = false;
    const bool done = op == Arith::mul ? FastMul<Fmt>(a, b, mode, out, &inexact)
                                       : FastAdd<Fmt>(a, op == Arith::sub ? b ^ Fmt::kSign : b,
                                                      mode, out, &inexact);
    if (!done)
        return false;
    if (inexact)
        RaiseInexactClass(status, FP_INEXACT);
    if (negate)
        *out ^= Fmt::kSign;
    return true;
}

XQ_FP_INLINE std::uint32_t ArithSingle(Arith op, std::uint32_t a, std::uint32_t b,
                                       std::uint32_t* out, std::uint32_t negate, std::uint32_t mode,
                                       std::uint32_t detectTininess, FpStatus* status) {
    std::uint64_t fast;
    if (FastArithmetic<FastSingle>(op, a, b, negate, mode, status, &fast)) {
        *out = static_cast<std::uint32_t>(fast);
        return 0;
    }
    *out = static_cast<std::uint32_t>(
        ArithmeticSingle(op, a, b, negate, mode, detectTininess, status));
    return 0;
}

XQ_FP_INLINE std::uint32_t ArithDouble(Arith op, const std::uint32_t a[2], const std::uint32_t b[2],
                                       std::uint32_t out[2], std::uint32_t negate,
                                       std::uint32_t mode, std::uint32_t detectTininess,
                                       FpStatus* status) {
    std::uint64_t fast;
    if (FastArithmetic<FastDouble>(op, Join(a), Join(b), negate, mode, status, &fast)) {
        Split(fast, out);
        return 0;
    }
    Split(ArithmeticDouble(op, Join(a), Join(b), negate, mode, detectTininess, status), out);
    return 0;
}

std::uint32_t ConvertMode(std::uint32_t truncate, std::uint32_t mode) {
    return truncate ? FP_ROUND_TO_ZERO : mode;
}

std::uint16_t PackHalfQuietly(const FpUnpacked& r, std::uint32_t mode, std::uint32_t detectTininess,
                              FpStatus* status) {
    const std::uint32_t half = FpPackHalf(r, mode, detectTininess, status);
    *status &= ~(FP_UNDERFLOW | FP_OVERFLOW);
    return static_cast<std::uint16_t>(half);
}

} // namespace
} // namespace korva_fp

FpCompareResult FpCompareSingle(std::uint32_t a, std::uint32_t b, std::uint32_t magnitudes,
                                std::uint32_t againstZero, std::uint32_t quiet, FpStatus* status) {
    return korva_fp::Compare(korva_fp::kSingleEncoding, a, b, magnitudes, againstZero, quiet,
                             status);
}

FpCompareResult FpCompareDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                std::uint32_t magnitudes, std::uint32_t againstZero,
                                std::uint32_t quiet, FpStatus* status) {
    return korva_fp::Compare(korva_fp::kDoubleEncoding, korva_fp::Join(a), korva_fp::Join(b),
                             magnitudes, againstZero, quiet, status);
}

FpCompareResult FpMinSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                            FpStatus* status) {
    std::uint64_t chosen;
    FpCompareResult code =
        korva_fp::MinMax(korva_fp::kSingleEncoding, a, b, false, &chosen, status);
    *out = static_cast<std::uint32_t>(chosen);
    return code;
}

FpCompareResult FpMaxSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                            FpStatus* status) {
    std::uint64_t chosen;
    FpCompareResult code = korva_fp::MinMax(korva_fp::kSingleEncoding, a, b, true, &chosen, status);
    *out = static_cast<std::uint32_t>(chosen);
    return code;
}

FpCompareResult FpMinDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                            std::uint32_t out[2], FpStatus* status) {
    std::uint64_t chosen;
    FpCompareResult code = korva_fp::MinMax(korva_fp::kDoubleEncoding, korva_fp::Join(a),
                                            korva_fp::Join(b), false, &chosen, status);
    korva_fp::Split(chosen, out);
    return code;
}

FpCompareResult FpMaxDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                            std::uint32_t out[2], FpStatus* status) {
    std::uint64_t chosen;
    FpCompareResult code = korva_fp::MinMax(korva_fp::kDoubleEncoding, korva_fp::Join(a),
                                            korva_fp::Join(b), true, &chosen, status);
    korva_fp::Split(chosen, out);
    return code;
}

std::uint32_t FpAbsSingle(std::uint32_t a, std::uint32_t* out) {
    *out = a & 0x7FFFFFFFu;
    return 0;
}

std::uint32_t FpAbsDouble(const std::uint32_t a[2], std::uint32_t out[2]) {
    out[0] = a[0];
    out[1] = a[1] & 0x7FFFFFFFu;
    return 0;
}

std::uint32_t FpNegSingle(std::uint32_t a, std::uint32_t* out) {
    *out = a ^ 0x80000000u;
    return 0;
}

std::uint32_t FpNegDouble(const std::uint32_t a[2], std::uint32_t out[2]) {
    out[0] = a[0];
    out[1] = a[1] ^ 0x80000000u;
    return 0;
}

std::uint32_t FpAddSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status) {
    return korva_fp::ArithSingle(korva_fp::Arith::add, a, b, out, negate, mode, detectTininess,
                                 status);
}

std::uint32_t FpSubSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status) {
    return korva_fp::ArithSingle(korva_fp::Arith::sub, a, b, out, negate, mode, detectTininess,
                                 status);
}

std::uint32_t FpMulSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status) {
    return korva_fp::ArithSingle(korva_fp::Arith::mul, a, b, out, negate, mode, detectTininess,
                                 status);
}

std::uint32_t FpAddDouble(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t out[2],
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status) {
    return korva_fp::ArithDouble(korva_fp::Arith::add, a, b, out, negate, mode, detectTininess,
                                 status);
}

std::uint32_t FpSubDouble(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t out[2],
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status) {
    return korva_fp::ArithDouble(korva_fp::Arith::sub, a, b, out, negate, mode, detectTininess,
                                 status);
}

std::uint32_t FpMulDouble(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t out[2],
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status) {
    return korva_fp::ArithDouble(korva_fp::Arith::mul, a, b, out, negate, mode, detectTininess,
                                 status);
}

std::uint32_t FpSingleToDouble(std::uint32_t a, std::uint32_t out[2], std::uint32_t mode,
                               std::uint32_t detectTininess, FpStatus* status) {
    korva_fp::Split(FpPackDouble(FpUnpackSingle(a), mode, detectTininess, status), out);
    return 0;
}

std::uint32_t FpDoubleToSingle(const std::uint32_t a[2], std::uint32_t* out, std::uint32_t mode,
                               std::uint32_t detectTininess, FpStatus* status) {
    *out = FpPackSingle(korva_fp::UnpackDouble64(korva_fp::Join(a)), mode, detectTininess, status);
    return 0;
}

std::uint32_t FpSingleToHalf(std::uint32_t a, std::uint16_t* out, std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status) {
    *out = korva_fp::PackHalfQuietly(FpUnpackSingle(a), mode, detectTininess, status);
    return 0;
}

std::uint32_t FpDoubleToHalf(const std::uint32_t a[2], std::uint16_t* out, std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status) {
    *out = korva_fp::PackHalfQuietly(korva_fp::UnpackDouble64(korva_fp::Join(a)), mode,
                                     detectTininess, status);
    return 0;
}

std::uint32_t FpHalfToSingle(std::uint32_t a, std::uint32_t* out, std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status) {
    *out = FpPackSingle(FpUnpackHalf(a), mode, detectTininess, status);
    return 0;
}

std::uint32_t FpHalfToDouble(std::uint32_t a, std::uint32_t out[2], std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status) {
    korva_fp::Split(FpPackDouble(FpUnpackHalf(a), mode, detectTininess, status), out);
    return 0;
}

std::uint32_t FpSingleToInt32(std::uint32_t a, std::int32_t* out, std::uint32_t truncate,
                              std::uint32_t mode, FpStatus* status) {
    *out = FpToInt32(FpUnpackSingle(a), korva_fp::ConvertMode(truncate, mode), status);
    return 0;
}

std::uint32_t FpDoubleToInt32(const std::uint32_t a[2], std::int32_t* out, std::uint32_t truncate,
                              std::uint32_t mode, FpStatus* status) {
    *out = FpToInt32(korva_fp::UnpackDouble64(korva_fp::Join(a)),
                     korva_fp::ConvertMode(truncate, mode), status);
    return 0;
}

std::uint32_t FpDoubleToInt64(const std::uint32_t a[2], std::uint32_t out[2],
                              std::uint32_t truncate, std::uint32_t mode, FpStatus* status) {
    korva_fp::Split(
        static_cast<std::uint64_t>(FpToInt64(korva_fp::UnpackDouble64(korva_fp::Join(a)),
                                             korva_fp::ConvertMode(truncate, mode), status)),
        out);
    return 0;
}

std::uint32_t FpSingleToFixed32(std::uint32_t a, std::uint32_t fracBits, std::int32_t* out,
                                std::uint32_t mode, FpStatus* status) {
    *out = FpToInt32Scaled(FpUnpackSingle(a), fracBits, mode, status);
    return 0;
}

std::uint32_t FpDoubleToFixed32(const std::uint32_t a[2], std::uint32_t fracBits, std::int32_t* out,
                                std::uint32_t mode, FpStatus* status) {
    *out = FpToInt32Scaled(korva_fp::UnpackDouble64(korva_fp::Join(a)), fracBits, mode, status);
    return 0;
}

std::uint32_t FpDoubleToFixed64(const std::uint32_t a[2], std::uint32_t fracBits,
                                std::uint32_t out[2], std::uint32_t mode, FpStatus* status) {
    korva_fp::Split(static_cast<std::uint64_t>(FpToInt64Scaled(
                        korva_fp::UnpackDouble64(korva_fp::Join(a)), fracBits, mode, status)),
                    out);
    return 0;
}

std::uint32_t FpInt32ToSingle(std::int32_t a, std::uint32_t* out, std::uint32_t mode,
                              std::uint32_t detectTininess, FpStatus* status) {
    *out = FpPackSingle(FpFromInt32(a), mode, detectTininess, status);
    return 0;
}

std::uint32_t FpInt32ToDouble(std::int32_t a, std::uint32_t out[2], std::uint32_t mode,
                              std::uint32_t detectTininess, FpStatus* status) {
    korva_fp::Split(FpPackDouble(FpFromInt32(a), mode, detectTininess, status), out);
    return 0;
}

std::uint32_t FpInt64ToDouble(const std::uint32_t a[2], std::uint32_t out[2], std::uint32_t mode,
                              std::uint32_t detectTininess, FpStatus* status) {
    korva_fp::Split(FpPackDouble(FpFromInt64(static_cast<std::int64_t>(korva_fp::Join(a))), mode,
                                 detectTininess, status),
                    out);
    return 0;
}

std::uint32_t FpFixed32ToSingle(std::int32_t a, std::uint32_t fracBits, std::uint32_t* out,
                                std::uint32_t mode, std::uint32_t detectTininess,
                                FpStatus* status) {
    *out = FpPackSingle(FpFromInt32Scaled(a, fracBits), mode, detectTininess, status);
    return 0;
}

std::uint32_t FpFixed32ToDouble(std::int32_t a, std::uint32_t fracBits, std::uint32_t out[2],
                                std::uint32_t mode, std::uint32_t detectTininess,
                                FpStatus* status) {
    korva_fp::Split(FpPackDouble(FpFromInt32Scaled(a, fracBits), mode, detectTininess, status),
                    out);
    return 0;
}

std::uint32_t FpFixed64ToDouble(const std::uint32_t a[2], std::uint32_t fracBits,
                                std::uint32_t out[2], std::uint32_t mode,
                                std::uint32_t detectTininess, FpStatus* status) {
    korva_fp::Split(
        FpPackDouble(FpFromInt64Scaled(static_cast<std::int64_t>(korva_fp::Join(a)), fracBits),
                     mode, detectTininess, status),
        out);
    return 0;
}

std::uint32_t FpQuadToSingle(const std::uint32_t a[4], std::uint32_t* out, std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status) {
    *out = FpPackSingle(FpUnpackQuad(a[0], a[1], a[2], a[3]), mode, detectTininess, status);
    return 0;
}

std::uint32_t FpQuadToDouble(const std::uint32_t a[4], std::uint32_t out[2], std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status) {
    korva_fp::Split(
        FpPackDouble(FpUnpackQuad(a[0], a[1], a[2], a[3]), mode, detectTininess, status), out);
    return 0;
}
