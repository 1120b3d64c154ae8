/*
 * Converts between storage encodings and unpacked records that hold the integer bit of a
 * normalised significand at bit 119, whatever the format. The IEEE formats share one unpack and
 * one pack routine, each driven by a constant row of parameters; the wide format has its own pair
 * because it stores its integer bit. Unpacking moves the fraction up to that common position and
 * normalises denormals. Packing settles NaN, infinity and zero first, then rounds as if the
 * exponent had no lower limit, and returns to the unrounded value for a second rounding when the
 * result proves denormal.
 */
#include "korvasim/fp/fp_formats.h"

namespace korva_fp {
namespace {

// What differs between the IEEE formats; encodings are handled as 128-bit integers.
struct IeeeFormat {
    // The fields depend on each other: keep equals 119 - fractionBits, bias equals emax and emin
    // equals 1 - emax. A new row has to hold to this, since PackIeee shifts by the first and
    // rounds at the second.
    unsigned fractionBits;
    unsigned exponentBits;
    std::int32_t bias;
    std::int32_t emin;
    std::int32_t emax;
    // The last kept bit of sig.
    unsigned keep;
    // Denormalising by more shifts than this leaves a lone sticky bit.
    std::uint32_t threshold;
    // Half, single and double fold the low half of the significand into the sticky bit.
    bool fold;
    // Half precision reports overflow as inexact only.
    FpStatus overflowFlags;
};

constexpr IeeeFormat kHalf = {10, 5, 15, -14, 15, 109, 15, true, FP_INEXACT};
constexpr IeeeFormat kSingle = {23, 8, 127, -126, 127, 96, 28, true, FP_INEXACT | FP_OVERFLOW};
constexpr IeeeFormat kDouble = {52, 11, 1023, -1022, 1023, 67, 57, true, FP_INEXACT | FP_OVERFLOW};
constexpr IeeeFormat kQuad = {
    112, 15, 16383, -16382, 16383, 7, 121, false, FP_INEXACT | FP_OVERFLOW};

XQ_FP_INLINE u128 Mask(unsigned bits) {
    return Bit(bits) - 1;
}

// Splits v by the widths in f and raises no flag, even for a signalling NaN. Single 0x3FC00000
// (1.5) has exponent field 127, so exp is 0, and its fraction 0x400000 moves up by 96 to bit 118;
// with the implied bit 119 that reads as binary 1.1.
XQ_FP_INLINE FpUnpacked UnpackIeee(const IeeeFormat& f, u128 v) {
    FpUnpacked r = {0, 1, 0, 0, 0, 0, 0, 0};
    unsigned signBit = f.fractionBits + f.exponentBits;
    r.sign = static_cast<std::uint8_t>((v >> signBit) & 1);
    std::uint32_t e = static_cast<std::uint32_t>((v >> f.fractionBits) & Mask(f.exponentBits));
    u128 fraction = v & Mask(f.fractionBits);
    unsigned place = 119 - f.fractionBits;
    if (e == Mask(f.exponentBits)) {
        if (fraction == 0) {
            r.isInf = 1;
        } else {
            // The payload is kept at the fraction's usual place, so packing into another format
            // retains its leading bits. Quiet is the top fraction bit.
            r.isNaN = 1;
            r.quiet = static_cast<std::uint32_t>((fraction >> (f.fractionBits - 1)) & 1);
            SetSig(r, fraction << place);
        }
    } else if (e == 0) {
        if (fraction == 0) {
            r.isZero = 1;
        } else {
            // A denormal has the exponent of the smallest normal but no implied bit. Single
            // 0x00000001 starts as bit 96 with exp -126, and bringing that bit to 119 takes 23
            // places, which gives 2^-149.
            r.exp = f.emin;
            SetSig(r, fraction << place);
            Normalise(r);
        }
    } else {
        r.exp = static_cast<std::int32_t>(e) - f.bias;
        SetSig(r, (fraction << place) | Bit(119));
    }
    return r;
}

// Takes the record by value, so normalising it here leaves the caller's copy alone. The order of
// the tests matters: exp and the significand are used as a finite number only after NaN, infinity
// and zero have returned.
XQ_FP_INLINE u128 PackIeee(const IeeeFormat& f, FpUnpacked r, std::uint32_t mode,
                           std::uint32_t detectTininess, FpStatus* status) {
    unsigned signBit = f.fractionBits + f.exponentBits;
    u128 sign = static_cast<u128>(r.sign & 1) << signBit;
    u128 expAllOnes = Mask(f.exponentBits) << f.fractionBits;
    u128 place = 119 - f.fractionBits;
    if (r.isNaN) {
        if (r.quiet == 0)
            RaiseInvalidClass(status, FP_INVALID);
        u128 fraction = (Sig(r) >> place) & Mask(f.fractionBits);
        // Quad is the only format with keep 7. Payload bits that fall below its fraction are
        // folded into the lowest fraction bit instead of being lost.
        if (f.keep == 7 && (Sig(r) & 0x7F) != 0)
            fraction |= 1;
        // The quiet bit is set for every NaN, which also keeps the fraction from being zero and
        // the encoding from reading as an infinity.
        return sign | expAllOnes | Bit(f.fractionBits - 1) | fraction;
    }
    if (r.isInf)
        return sign | expAllOnes;
    if (r.isZero || !Normalise(r))
        return sign;
    // Kept for the denormal path, which must round from the original bits; rounding the already
    // rounded value again could give a different result.
    FpUnpacked normalised = r;
    std::uint32_t tiny = detectTininess == 1 && r.exp < f.emin ? 1 : 0;
    FpUnpacked rounded = RoundAt(f.keep, f.fold, tiny, r, mode, status);
    // Tested after rounding, so a carry out of the largest finite significand counts as overflow
    // too.
    if (rounded.exp > f.emax) {
        RaiseInexactClass(status, f.overflowFlags);
        bool toInfinity = mode == FP_ROUND_NEAREST_EVEN || (mode == FP_ROUND_UP && r.sign == 0) ||
                          (mode == FP_ROUND_DOWN && r.sign != 0);
        // One less than infinity is the largest finite number: in single, 0x7F800000 - 1 =
        // 0x7F7FFFFF.
        return toInfinity ? sign | expAllOnes : sign | (expAllOnes - 1);
    }
    if (rounded.exp >= f.emin) {
        u128 biased = static_cast<u128>(rounded.exp + f.bias) << f.fractionBits;
        return sign | biased | ((Sig(rounded) >> place) & Mask(f.fractionBits));
    }
    // Positive here, because rounding does not lower the exponent and the rounded one is already
    // below emin. For 2^-127 in single the count is 1: the leading bit goes to 118 and the
    // fraction field becomes 0x400000.
    std::uint32_t count = static_cast<std::uint32_t>(f.emin - normalised.exp);
    SetSig(normalised, count > f.threshold ? 1 : ShiftRightSticky(Sig(normalised), count));
    FpUnpacked denormal = RoundAt(f.keep, f.fold, 1, normalised, mode, status);
    // Rounding can carry a denormal up to bit 119. The exponent field must then be 1, which makes
    // it the smallest normal number.
    u128 field = (Sig(denormal) & Bit(119)) != 0 ? Bit(f.fractionBits) : 0;
    return sign | field | ((Sig(denormal) >> place) & Mask(f.fractionBits));
}

// The bias is also the largest finite exponent: field 0x1FFE is 8190, and 8190 - 4095 = 4095.
// FpPackWide128 uses it as its overflow limit.
constexpr std::int32_t kWideBias = 4095;
constexpr std::int32_t kWideEmin = -4094;
constexpr std::uint32_t kWideSpecial = 0x1FFF;

} // namespace
} // namespace korva_fp

FpUnpacked FpUnpackHalf(std::uint32_t encoding) {
    return korva_fp::UnpackIeee(korva_fp::kHalf, encoding & 0xFFFF);
}

FpUnpacked FpUnpackSingle(std::uint32_t encoding) {
    return korva_fp::UnpackIeee(korva_fp::kSingle, encoding);
}

void FpUnpackDouble(std::uint32_t lo, std::uint32_t hi, FpUnpacked* record) {
    *record = korva_fp::UnpackIeee(korva_fp::kDouble, (static_cast<std::uint64_t>(hi) << 32) | lo);
}

FpUnpacked FpUnpackQuad(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
    return korva_fp::UnpackIeee(korva_fp::kQuad, korva_fp::FromWords({w0, w1, w2, w3}));
}

std::uint32_t FpPackHalf(FpUnpacked record, std::uint32_t mode, std::uint32_t detectTininess,
                         FpStatus* status) {
    return static_cast<std::uint32_t>(
        korva_fp::PackIeee(korva_fp::kHalf, record, mode, detectTininess, status));
}

std::uint32_t FpPackSingle(FpUnpacked record, std::uint32_t mode, std::uint32_t detectTininess,
                           FpStatus* status) {
    return static_cast<std::uint32_t>(
        korva_fp::PackIeee(korva_fp::kSingle, record, mode, detectTininess, status));
}

std::uint64_t FpPackDouble(FpUnpacked record, std::uint32_t mode, std::uint32_t detectTininess,
                           FpStatus* status) {
    return static_cast<std::uint64_t>(
        korva_fp::PackIeee(korva_fp::kDouble, record, mode, detectTininess, status));
}

FpWords4 FpPackQuad(FpUnpacked record, std::uint32_t mode, std::uint32_t detectTininess,
                    FpStatus* status) {
    return korva_fp::ToWords(
        korva_fp::PackIeee(korva_fp::kQuad, record, mode, detectTininess, status));
}

FpUnpacked FpUnpackWide128(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
    using korva_fp::u128;
    u128 v = korva_fp::FromWords({w0, w1, w2, w3});
    FpUnpacked r = {0, 1, 0, 0, 0, 0, 0, 0};
    r.sign = static_cast<std::uint8_t>(w3 >> 31);
    std::uint32_t e = (w3 >> 18) & korva_fp::kWideSpecial;
    // The low 114 bits include the stored integer bit at 113, so a shift by 6 brings it to bit
    // 119.
    u128 m = v & (korva_fp::Bit(114) - 1);
    if (e == korva_fp::kWideSpecial) {
        if (m == 0) {
            r.isInf = 1;
        } else {
            r.isNaN = 1;
            r.quiet = static_cast<std::uint32_t>((m >> 112) & 1);
            korva_fp::SetSig(r, m << 6);
        }
    } else if (e != 0) {
        r.exp = static_cast<std::int32_t>(e) - korva_fp::kWideBias;
        // Bit 119 is set for any ordinary exponent, even if the stored integer bit is clear.
        korva_fp::SetSig(r, (m << 6) | korva_fp::Bit(119));
    } else if (m == 0) {
        r.isZero = 1;
    } else {
        r.exp = korva_fp::kWideEmin;
        korva_fp::SetSig(r, m << 6);
        korva_fp::Normalise(r);
    }
    return r;
}

FpWords4 FpPackWide128(FpUnpacked record, std::uint32_t mode, std::uint32_t detectTininess,
                       FpStatus* status) {
    using korva_fp::u128;
    (void)detectTininess;
    const FpStatus saved = *status;
    const u128 sign = static_cast<u128>(record.sign & 1) << 127;
    const u128 special = static_cast<u128>(korva_fp::kWideSpecial) << 114;
    const u128 fieldMask = (korva_fp::Bit(114) - 1) & ~static_cast<u128>(0x7F);
    u128 out;
    if (record.isNaN) {
        out = sign | special | korva_fp::Bit(112) |
              (((korva_fp::Sig(record) >> 13) << 7) & fieldMask);
    } else if (record.isInf) {
        out = sign | special;
    } else if (record.isZero || !korva_fp::Normalise(record)) {
        out = sign;
    } else {
        FpUnpacked normalised = record;
        // Leaves 62 significant bits: 56 in the high word up to bit 119 and the top 6 of the low
        // word. The cut comes before FpRoundQuad, so the bits dropped here cannot round the result
        // up.
        record.sigLo &= 0xFC00000000000000ull;
        FpUnpacked rounded = FpRoundQuad(0, record, mode, status);
        if (rounded.exp > korva_fp::kWideBias) {
            bool toInfinity = mode == FP_ROUND_NEAREST_EVEN ||
                              (mode == FP_ROUND_UP && record.sign == 0) ||
                              (mode == FP_ROUND_DOWN && record.sign != 0);
            out = toInfinity ? sign | special : sign | ((special - 1) & ~static_cast<u128>(0x7F));
        } else if (rounded.exp >= korva_fp::kWideEmin) {
            out = sign | (static_cast<u128>(rounded.exp + korva_fp::kWideBias) << 114) |
                  (((korva_fp::Sig(rounded) >> 13) << 7) & fieldMask);
        } else {
            std::uint32_t count = static_cast<std::uint32_t>(korva_fp::kWideEmin - normalised.exp);
            korva_fp::SetSig(
                normalised,
                count > 121 ? 1 : korva_fp::ShiftRightSticky(korva_fp::Sig(normalised), count));
            FpUnpacked denormal = FpRoundQuad(1, normalised, mode, status);
            // As in PackIeee, a carry into bit 119 turns the exponent field from 0 to 1.
            u128 field =
                (korva_fp::Sig(denormal) & korva_fp::Bit(119)) != 0 ? korva_fp::Bit(114) : 0;
            out = sign | field | (((korva_fp::Sig(denormal) >> 13) << 7) & fieldMask);
        }
    }
    *status = saved;
    return korva_fp::ToWords(out);
}
