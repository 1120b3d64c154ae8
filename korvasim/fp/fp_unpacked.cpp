/*
 * Supplies the constant zero and NaN records, 128-bit helpers on split halves, and the four
 * rounding precisions. The shifts join the halves, work on one 128-bit integer and split it again;
 * the rounding functions differ only in the arguments they give RoundAt.
 */
#include "korvasim/fp/fp_unpacked.h"

const FpUnpacked FP_NEG_ZERO_RECORD = {0, 1, 0, 1, 1, 0, 0, 0};
const FpUnpacked FP_POS_ZERO_RECORD = {0, 1, 0, 1, 0, 0, 0, 0};
// A quiet, positive NaN with significand bits 125 to 0 set.
const FpUnpacked FP_DEFAULT_NAN_RECORD = {
    1, 1, 0, 0, 0, 0, 0x3FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};

FpPair128 FpShiftLeft128(std::uint64_t hi, std::uint64_t lo, std::uint32_t count) {
    korva_fp::u128 v = (static_cast<korva_fp::u128>(hi) << 64) | lo;
    // The language leaves a shift by the full width undefined, so large counts are handled apart.
    v = count >= 128 ? 0 : v << count;
    return {static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)};
}

FpPair128 FpShiftRight128Sticky(std::uint64_t hi, std::uint64_t lo, std::uint32_t count) {
    korva_fp::u128 v =
        korva_fp::ShiftRightSticky((static_cast<korva_fp::u128>(hi) << 64) | lo, count);
    return {static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)};
}

std::uint32_t FpEqual128(std::uint64_t hi1, std::uint64_t lo1, std::uint64_t hi2,
                         std::uint64_t lo2) {
    return hi1 == hi2 && lo1 == lo2 ? 1 : 0;
}

std::uint32_t FpLess128(std::uint64_t hi1, std::uint64_t lo1, std::uint64_t hi2,
                        std::uint64_t lo2) {
    return hi1 < hi2 || (hi1 == hi2 && lo1 < lo2) ? 1 : 0;
}

namespace korva_fp {

FpUnpacked ZeroRecord(std::uint8_t sign) {
    return sign ? FP_NEG_ZERO_RECORD : FP_POS_ZERO_RECORD;
}

} // namespace korva_fp

// Bits 119 to 109 are the 11 significant bits of a half. Folding the low word into bit 64 is
// harmless while the last kept bit lies above it.
FpUnpacked FpRoundHalf(std::uint32_t tiny, FpUnpacked record, std::uint32_t mode,
                       FpStatus* status) {
    return korva_fp::RoundAt(109, true, tiny, record, mode, status);
}

FpUnpacked FpRoundSingle(std::uint32_t tiny, FpUnpacked record, std::uint32_t mode,
                         FpStatus* status) {
    return korva_fp::RoundAt(96, true, tiny, record, mode, status);
}

FpUnpacked FpRoundDouble(std::uint32_t tiny, FpUnpacked record, std::uint32_t mode,
                         FpStatus* status) {
    return korva_fp::RoundAt(67, true, tiny, record, mode, status);
}

// The last kept bit, 7, is inside the low word, so folding would destroy result bits.
FpUnpacked FpRoundQuad(std::uint32_t tiny, FpUnpacked record, std::uint32_t mode,
                       FpStatus* status) {
    return korva_fp::RoundAt(7, false, tiny, record, mode, status);
}
