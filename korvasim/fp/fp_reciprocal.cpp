#include "korvasim/fp/fp_reciprocal.h"

#include "korvasim/fp/fp_encoding.h"
#include "korvasim/fp/fp_operations.h"

namespace korva_fp {
namespace {

// The finite non-zero operand as m * 2^(exp - 63) with bit 63 of m set. Single and double
// operands have at most 53 significant bits, so the top 64 bits of the normalised significand
// hold all of them.
struct RecipOperand {
    std::uint64_t m;
    std::int32_t exp;
};

RecipOperand RecipNormalised(FpUnpacked r) {
    Normalise(r);
    return {static_cast<std::uint64_t>(Sig(r) >> 56), r.exp};
}

// A positive record of value (sig >> 1) * 2^scale, bit 0 of sig being the sticky bit.
FpUnpacked RecipRecord(std::uint8_t sign, u128 sig, std::int32_t scale) {
    FpUnpacked r = ZeroRecord(sign);
    r.isZero = 0;
    SetSig(r, sig);
    r.exp = scale + 119 - 1;
    return r;
}

// 1/x: 2^127 / m is within (2^63, 2^64], with 64 or 65 bits, and 1/x = (2^127 / m) * 2^(-64 - exp).
FpUnpacked RecipOf(const FpUnpacked& x) {
    const RecipOperand op = RecipNormalised(x);
    const u128 numerator = Bit(127);
    const u128 q = numerator / op.m;
    const bool rest = numerator % op.m != 0;
    return RecipRecord(x.sign, (q << 1) | (rest ? 1 : 0), -64 - op.exp);
}

// 1/sqrt(x) with x = f * 2^e, e even and f = m / 2^63 in [1, 4) (m of 64 or 65 bits): the root
// y = floor(sqrt(2^187 / m)) lies in (2^61, 2^62], found bit by bit as the largest y with
// y^2 * m <= 2^187; then 1/sqrt(x) is about y * 2^(-62 - e/2).
FpUnpacked RecipSqrtOf(const FpUnpacked& x) {
    const RecipOperand op = RecipNormalised(x);
    u128 m = op.m;
    std::int32_t e = op.exp;
    if (e & 1) {
        m <<= 1;
        e -= 1;
    }
    const u128 limitHigh = Bit(187 - 128);
    auto fits = [&](u128 y) {
        const Product256 p = Multiply256(y * y, m);
        return p.high < limitHigh || (p.high == limitHigh && p.low == 0);
    };
    u128 y = 0;
    for (int bit = 62; bit >= 0; --bit) {
        if (fits(y | Bit(static_cast<unsigned>(bit))))
            y |= Bit(static_cast<unsigned>(bit));
    }
    const Product256 p = Multiply256(y * y, m);
    const bool rest = !(p.high == limitHigh && p.low == 0);
    return RecipRecord(0, (y << 1) | (rest ? 1 : 0), -62 - e / 2);
}

std::uint64_t Reciprocal(const Encoding& f, std::uint64_t a, std::uint32_t negate,
                         std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status) {
    const FpUnpacked x = f.unpack(a);
    std::uint64_t result;
    if (x.isNaN) {
        result = f.pack(x, mode, detectTininess, status);
    } else if (x.isInf) {
        result = x.sign ? SignOf(f) : 0;
    } else if (x.isZero || (x.sigHi == 0 && x.sigLo == 0)) {
        result = (x.sign ? SignOf(f) : 0) | f.exponentMask;
    } else {
        result = f.pack(RecipOf(x), mode, detectTininess, status);
    }
    return negate ? result ^ SignOf(f) : result;
}

std::uint64_t RecipSqrt(const Encoding& f, std::uint64_t a, std::uint32_t negate,
                        std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status) {
    const FpUnpacked x = f.unpack(a);
    const bool zero = !x.isNaN && !x.isInf && (x.isZero || (x.sigHi == 0 && x.sigLo == 0));
    std::uint64_t result;
    if (x.isNaN) {
        result = f.pack(x, mode, detectTininess, status);
    } else if (zero) {
        result = f.exponentMask;
    } else if (x.sign) {
        RaiseInvalidClass(status, FP_INVALID);
        result = f.defaultNaN;
    } else if (x.isInf) {
        result = 0;
    } else {
        result = f.pack(RecipSqrtOf(x), mode, detectTininess, status);
    }
    return negate ? result ^ SignOf(f) : result;
}

} // namespace
} // namespace korva_fp

std::uint32_t FpRecipSingle(std::uint32_t a, std::uint32_t* out, std::uint32_t squareRoot,
                            std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                            FpStatus* status) {
    const auto op = squareRoot ? korva_fp::RecipSqrt : korva_fp::Reciprocal;
    *out = static_cast<std::uint32_t>(
        op(korva_fp::kSingleEncoding, a, negate, mode, detectTininess, status));
    return 0;
}

std::uint32_t FpRecipDouble(const std::uint32_t a[2], std::uint32_t out[2],
                            std::uint32_t squareRoot, std::uint32_t negate, std::uint32_t mode,
                            std::uint32_t detectTininess, FpStatus* status) {
    const auto op = squareRoot ? korva_fp::RecipSqrt : korva_fp::Reciprocal;
    korva_fp::Split(
        op(korva_fp::kDoubleEncoding, korva_fp::Join(a), negate, mode, detectTininess, status),
        out);
    return 0;
}
