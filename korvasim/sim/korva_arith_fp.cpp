/*
 * Bridges the executor's floating-point calls to the Fp operations, converting between the two
 * word orders and filling in arguments the executor does not choose. A double operand is swapped
 * into a local pair, the operation fills a second local pair, and that pair is swapped back into
 * the caller's array. Single and 32-bit integer values need no swap and pass almost straight
 * through. Comparisons, minimum and maximum return the code of the operation; the remaining
 * adaptors return 0 whatever happened, so their return value says nothing about the result. No
 * state is kept between calls.
 */
#include "korvasim/fp/fp_multiply_add.h"
#include "korvasim/fp/fp_operations.h"
#include "korvasim/sim/korva_arith.h"

#include <cstdint>

// The executor keeps 64-bit values high word first, the operations low word first; every
// adaptor copies its operands before the call, so an output may share storage with an input.

namespace {

using u32 = std::uint32_t;

// Passed to arithmetic, to conversions between floating formats and to conversions from integer or
// fixed point; the executor has no say in it. Comparisons, minimum, maximum and conversions to
// integer or fixed point take no such argument.
constexpr u32 kFpAdaptorTininess = 1;

// A 64-bit value in the order of the operations: w[0] is the low word, w[1] the high word. Keeping
// it a separate type from the executor's plain arrays makes a forgotten swap easier to see.
struct FpAdaptorPair {
    u32 w[2];
};

// The double 1.0 arrives as {0x3FF00000, 0} and leaves as w = {0, 0x3FF00000}. The result is a
// copy, so later writes to the caller's array do not reach it.
FpAdaptorPair FpAdaptorIn(const u32 highFirst[2]) {
    return {{highFirst[1], highFirst[0]}};
}

// The inverse of FpAdaptorIn. It must run after the operation has finished, because highFirst may
// be the array an operand came from.
void FpAdaptorOut(const FpAdaptorPair& lowFirst, u32 highFirst[2]) {
    highFirst[0] = lowFirst.w[1];
    highFirst[1] = lowFirst.w[0];
}

// Takes the fraction-bit count as a signed byte and ignores the upper 24 bits of the word. 0x7F
// stays 127, while 0xF8 becomes -8, handed on as 0xFFFFFFF8. Without the sign extension a negative
// count would arrive as a large positive one.
u32 FpAdaptorFracBits(u32 word) {
    return static_cast<u32>(static_cast<std::int32_t>(static_cast<std::int8_t>(word & 0xff)));
}

// The conversions to half precision always truncate.
constexpr u32 kFpAdaptorHalfMode = FP_ROUND_TO_ZERO;

} // namespace

// The return value is the comparison's result itself, so it must reach the caller unchanged.
std::uint32_t PelnoxFpCompareSingle(std::uint32_t a, std::uint32_t b, std::uint32_t magnitudes,
                                    std::uint32_t againstZero, std::uint32_t quiet,
                                    FpStatus* status) {
    return FpCompareSingle(a, b, magnitudes, againstZero, quiet, status);
}

// Both operands need the swap: passing one unswapped would compare a high word with a low one.
// There is no output array, so nothing is swapped back.
std::uint32_t PelnoxFpCompareDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                    std::uint32_t magnitudes, std::uint32_t againstZero,
                                    std::uint32_t quiet, FpStatus* status) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    const FpAdaptorPair y = FpAdaptorIn(b);
    return FpCompareDouble(x.w, y.w, magnitudes, againstZero, quiet, status);
}

// The minimum goes to out and the operation's code is returned. Both operands are passed by value,
// so out may point at the register either came from.
std::uint32_t PelnoxFpMinSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                                FpStatus* status) {
    return FpMinSingle(a, b, out, status);
}

// Same contract as PelnoxFpMinSingle: value through out, code through the return.
std::uint32_t PelnoxFpMaxSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                                FpStatus* status) {
    return FpMaxSingle(a, b, out, status);
}

std::uint32_t PelnoxFpMinDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                std::uint32_t out[2], FpStatus* status) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    const FpAdaptorPair y = FpAdaptorIn(b);
    // Starting from zero means out never receives indeterminate words, even if the operation were
    // to leave the pair alone.
    FpAdaptorPair r{};
    // The code is held until the result has been swapped out, since both must reach the caller.
    const u32 code = FpMinDouble(x.w, y.w, r.w, status);
    FpAdaptorOut(r, out);
    return code;
}

std::uint32_t PelnoxFpMaxDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                std::uint32_t out[2], FpStatus* status) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    const FpAdaptorPair y = FpAdaptorIn(b);
    FpAdaptorPair r{};
    // As in the minimum, out is written whatever the code is.
    const u32 code = FpMaxDouble(x.w, y.w, r.w, status);
    FpAdaptorOut(r, out);
    return code;
}

// Takes neither mode nor status: the caller gets a value and a constant 0.
std::uint32_t PelnoxFpAbsSingle(std::uint32_t a, std::uint32_t* out) {
    FpAbsSingle(a, out);
    return 0;
}

// The swap matters even for a sign operation, because the sign bit sits in the high word: w[1]
// here, but element 0 of the caller's array.
std::uint32_t PelnoxFpAbsDouble(const std::uint32_t a[2], std::uint32_t out[2]) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    FpAdaptorPair r{};
    FpAbsDouble(x.w, r.w);
    FpAdaptorOut(r, out);
    return 0;
}

// Like the absolute value, this has no status to report through.
std::uint32_t PelnoxFpNegSingle(std::uint32_t a, std::uint32_t* out) {
    FpNegSingle(a, out);
    return 0;
}

std::uint32_t PelnoxFpNegDouble(const std::uint32_t a[2], std::uint32_t out[2]) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    FpAdaptorPair r{};
    // The operation works on r and not on out, so out is written only once the whole result
    // exists.
    FpNegDouble(x.w, r.w);
    FpAdaptorOut(r, out);
    return 0;
}

// Defines the single and the double adaptor of one two-operand operation. The name is pasted into
// both sides, so PELNOX_FP_BINARY(Add) defines PelnoxFpAddSingle and PelnoxFpAddDouble, which call
// FpAddSingle and FpAddDouble. An operation fits only if its functions take the same arguments in
// the same order. The negate flag is passed on and not applied here.
#define PELNOX_FP_BINARY(name)                                                                     \
    std::uint32_t PelnoxFp##name##Single(std::uint32_t a, std::uint32_t b, std::uint32_t* out,     \
                                         std::uint32_t negate, std::uint32_t mode,                 \
                                         FpStatus* status) {                                       \
        Fp##name##Single(a, b, out, negate, mode, kFpAdaptorTininess, status);                     \
        return 0;                                                                                  \
    }                                                                                              \
    std::uint32_t PelnoxFp##name##Double(const std::uint32_t a[2], const std::uint32_t b[2],       \
                                         std::uint32_t out[2], std::uint32_t negate,               \
                                         std::uint32_t mode, FpStatus* status) {                   \
        const FpAdaptorPair x = FpAdaptorIn(a);                                                    \
        const FpAdaptorPair y = FpAdaptorIn(b);                                                    \
        FpAdaptorPair r{};                                                                         \
        Fp##name##Double(x.w, y.w, r.w, negate, mode, kFpAdaptorTininess, status);                 \
        FpAdaptorOut(r, out);                                                                      \
        return 0;                                                                                  \
    }

// Each use defines two functions, six in total. The macro is undefined afterwards, so the name
// does not leak into later code.
PELNOX_FP_BINARY(Add)
PELNOX_FP_BINARY(Sub)
PELNOX_FP_BINARY(Mul)

#undef PELNOX_FP_BINARY

std::uint32_t PelnoxFpMulAddSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                   std::uint32_t* out, std::uint32_t subtract, std::uint32_t negate,
                                   std::uint32_t addOne, std::uint32_t mode, FpStatus* status) {
    // The subtract, negate and addOne flags go to the operation as they are; applying any of them
    // here as well would apply it twice. They are all plain 32-bit words, so the compiler does not
    // catch a swapped pair.
    FpMulAddSingle(a, b, c, out, subtract, negate, addOne, mode, kFpAdaptorTininess, status);
    return 0;
}

std::uint32_t PelnoxFpMulAddDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                   const std::uint32_t c[2], std::uint32_t out[2],
                                   std::uint32_t subtract, std::uint32_t negate,
                                   std::uint32_t addOne, std::uint32_t mode, FpStatus* status) {
    // All three operands are copied before anything is written, so out may be the array of a, b or
    // c, as in an accumulate into its own addend.
    const FpAdaptorPair x = FpAdaptorIn(a);
    const FpAdaptorPair y = FpAdaptorIn(b);
    const FpAdaptorPair z = FpAdaptorIn(c);
    FpAdaptorPair r{};
    FpMulAddDouble(x.w, y.w, z.w, r.w, subtract, negate, addOne, mode, kFpAdaptorTininess, status);
    FpAdaptorOut(r, out);
    return 0;
}

// Differs from the multiply-add adaptor by the defaultNaN flag, which sits between addOne and
// mode. Argument order is the only guard here, as both neighbours have the same type.
std::uint32_t PelnoxFpFmaSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t* out, std::uint32_t subtract, std::uint32_t negate,
                                std::uint32_t addOne, std::uint32_t defaultNaN, std::uint32_t mode,
                                FpStatus* status) {
    FpFmaSingle(a, b, c, out, subtract, negate, addOne, defaultNaN, mode, kFpAdaptorTininess,
                status);
    return 0;
}

std::uint32_t PelnoxFpFmaDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                const std::uint32_t c[2], std::uint32_t out[2],
                                std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
                                std::uint32_t defaultNaN, std::uint32_t mode, FpStatus* status) {
    // Same flow as the double multiply-add, with defaultNaN passed through.
    const FpAdaptorPair x = FpAdaptorIn(a);
    const FpAdaptorPair y = FpAdaptorIn(b);
    const FpAdaptorPair z = FpAdaptorIn(c);
    FpAdaptorPair r{};
    FpFmaDouble(x.w, y.w, z.w, r.w, subtract, negate, addOne, defaultNaN, mode, kFpAdaptorTininess,
                status);
    FpAdaptorOut(r, out);
    return 0;
}

// Only the output is a pair here. 1.0 comes in as 0x3F800000 and goes out as {0x3FF00000, 0}, high
// word first.
std::uint32_t PelnoxFpSingleToDouble(std::uint32_t a, std::uint32_t out[2], std::uint32_t mode,
                                     FpStatus* status) {
    FpAdaptorPair r{};
    FpSingleToDouble(a, r.w, mode, kFpAdaptorTininess, status);
    FpAdaptorOut(r, out);
    return 0;
}

// The operand is copied first, so out may point at either word of a.
std::uint32_t PelnoxFpDoubleToSingle(const std::uint32_t a[2], std::uint32_t* out,
                                     std::uint32_t mode, FpStatus* status) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    FpDoubleToSingle(x.w, out, mode, kFpAdaptorTininess, status);
    return 0;
}

// The third argument, where the neighbouring conversions take their rounding mode, is unnamed and
// has no effect: kFpAdaptorHalfMode is used instead.
std::uint32_t PelnoxFpSingleToHalf(std::uint32_t a, std::uint32_t* out, std::uint32_t,
                                   FpStatus* status) {
    // The operation writes 16 bits, so it gets a 16-bit local. Widening that into *out clears the
    // upper half: 1.0 gives 0x00003C00, with nothing left of the old register value.
    std::uint16_t half = 0;
    FpSingleToHalf(a, &half, kFpAdaptorHalfMode, kFpAdaptorTininess, status);
    *out = half;
    return 0;
}

// The rounding mode is ignored here too. This goes from double to half in one operation; passing
// through single would round twice.
std::uint32_t PelnoxFpDoubleToHalf(const std::uint32_t a[2], std::uint32_t* out, std::uint32_t,
                                   FpStatus* status) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    std::uint16_t half = 0;
    FpDoubleToHalf(x.w, &half, kFpAdaptorHalfMode, kFpAdaptorTininess, status);
    *out = half;
    return 0;
}

// Only the low 16 bits of the register are the operand. The mask drops the rest, so 0xABCD3C00
// converts like 0x3C00, which is 1.0. Unlike the conversions to half, this one honours mode.
std::uint32_t PelnoxFpHalfToSingle(std::uint32_t half, std::uint32_t* out, std::uint32_t mode,
                                   FpStatus* status) {
    FpHalfToSingle(half & 0xffff, out, mode, kFpAdaptorTininess, status);
    return 0;
}

std::uint32_t PelnoxFpHalfToDouble(std::uint32_t half, std::uint32_t out[2], std::uint32_t mode,
                                   FpStatus* status) {
    FpAdaptorPair r{};
    // The same mask as for single; the result is a pair and needs the swap.
    FpHalfToDouble(half & 0xffff, r.w, mode, kFpAdaptorTininess, status);
    FpAdaptorOut(r, out);
    return 0;
}

// Both truncate and mode are handed on, and how they combine is left to the operation. The signed
// result keeps its bits when stored as unsigned: -1 becomes 0xFFFFFFFF.
std::uint32_t PelnoxFpSingleToInt32(std::uint32_t a, std::uint32_t* out, std::uint32_t truncate,
                                    std::uint32_t mode, FpStatus* status) {
    std::int32_t value = 0;
    FpSingleToInt32(a, &value, truncate, mode, status);
    *out = static_cast<u32>(value);
    return 0;
}

std::uint32_t PelnoxFpDoubleToInt32(const std::uint32_t a[2], std::uint32_t* out,
                                    std::uint32_t truncate, std::uint32_t mode, FpStatus* status) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    // A signed local is needed because the operation writes through a pointer to a signed integer,
    // while the executor's registers are unsigned.
    std::int32_t value = 0;
    FpDoubleToInt32(x.w, &value, truncate, mode, status);
    *out = static_cast<u32>(value);
    return 0;
}

// The 64-bit integer is a word pair like a double, so the same swap serves: the value 1 is w = {1,
// 0} and reaches the caller as {0, 1}.
std::uint32_t PelnoxFpDoubleToInt64(const std::uint32_t a[2], std::uint32_t out[2],
                                    std::uint32_t truncate, std::uint32_t mode, FpStatus* status) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    FpAdaptorPair r{};
    FpDoubleToInt64(x.w, r.w, truncate, mode, status);
    FpAdaptorOut(r, out);
    return 0;
}

std::uint32_t PelnoxFpSingleToFixed32(std::uint32_t a, std::uint32_t fracBits, std::uint32_t* out,
                                      std::uint32_t mode, FpStatus* status) {
    std::int32_t value = 0;
    // The raw fracBits word must go through FpAdaptorFracBits, since the bits above the low byte
    // are not part of the count.
    FpSingleToFixed32(a, FpAdaptorFracBits(fracBits), &value, mode, status);
    *out = static_cast<u32>(value);
    return 0;
}

// The fixed-point conversions have no truncate flag; mode is the only rounding input.
std::uint32_t PelnoxFpDoubleToFixed32(const std::uint32_t a[2], std::uint32_t fracBits,
                                      std::uint32_t* out, std::uint32_t mode, FpStatus* status) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    std::int32_t value = 0;
    FpDoubleToFixed32(x.w, FpAdaptorFracBits(fracBits), &value, mode, status);
    *out = static_cast<u32>(value);
    return 0;
}

std::uint32_t PelnoxFpDoubleToFixed64(const std::uint32_t a[2], std::uint32_t fracBits,
                                      std::uint32_t out[2], std::uint32_t mode, FpStatus* status) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    FpAdaptorPair r{};
    // Here both the operand and the fixed-point result are pairs, so each is swapped once.
    FpDoubleToFixed64(x.w, FpAdaptorFracBits(fracBits), r.w, mode, status);
    FpAdaptorOut(r, out);
    return 0;
}

std::uint32_t PelnoxFpInt32ToSingle(std::uint32_t a, std::uint32_t* out, std::uint32_t mode,
                                    FpStatus* status) {
    // The cast decides the sign: 0xFFFFFFFF must convert as -1 and give 0xBF800000, not as
    // 4294967295.
    FpInt32ToSingle(static_cast<std::int32_t>(a), out, mode, kFpAdaptorTininess, status);
    return 0;
}

std::uint32_t PelnoxFpInt32ToDouble(std::uint32_t a, std::uint32_t out[2], std::uint32_t mode,
                                    FpStatus* status) {
    FpAdaptorPair r{};
    // The same signed reading as for single, with 0xFFFFFFFF ending as {0xBFF00000, 0}.
    FpInt32ToDouble(static_cast<std::int32_t>(a), r.w, mode, kFpAdaptorTininess, status);
    FpAdaptorOut(r, out);
    return 0;
}

std::uint32_t PelnoxFpInt64ToDouble(const std::uint32_t a[2], std::uint32_t out[2],
                                    std::uint32_t mode, FpStatus* status) {
    // The operand is an integer, high word first: -2 arrives as {0xFFFFFFFF, 0xFFFFFFFE}.
    // Unswapped, its low word would be taken for the sign-carrying one.
    const FpAdaptorPair x = FpAdaptorIn(a);
    FpAdaptorPair r{};
    FpInt64ToDouble(x.w, r.w, mode, kFpAdaptorTininess, status);
    FpAdaptorOut(r, out);
    return 0;
}

std::uint32_t PelnoxFpFixed32ToSingle(std::uint32_t a, std::uint32_t fracBits, std::uint32_t* out,
                                      std::uint32_t mode, FpStatus* status) {
    // Two separate sign rules meet here: a is signed over 32 bits, fracBits over its low 8 only.
    FpFixed32ToSingle(static_cast<std::int32_t>(a), FpAdaptorFracBits(fracBits), out, mode,
                      kFpAdaptorTininess, status);
    return 0;
}

std::uint32_t PelnoxFpFixed32ToDouble(std::uint32_t a, std::uint32_t fracBits, std::uint32_t out[2],
                                      std::uint32_t mode, FpStatus* status) {
    // The result goes through a local pair because the operation writes low word first.
    FpAdaptorPair r{};
    FpFixed32ToDouble(static_cast<std::int32_t>(a), FpAdaptorFracBits(fracBits), r.w, mode,
                      kFpAdaptorTininess, status);
    FpAdaptorOut(r, out);
    return 0;
}

std::uint32_t PelnoxFpFixed64ToDouble(const std::uint32_t a[2], std::uint32_t fracBits,
                                      std::uint32_t out[2], std::uint32_t mode, FpStatus* status) {
    // The 64-bit fixed-point value is swapped like a double, while the count in fracBits is a
    // single word and is not.
    const FpAdaptorPair x = FpAdaptorIn(a);
    FpAdaptorPair r{};
    FpFixed64ToDouble(x.w, FpAdaptorFracBits(fracBits), r.w, mode, kFpAdaptorTininess, status);
    FpAdaptorOut(r, out);
    return 0;
}

// r0 to r3 are both input and output: the accumulator is gathered from them, updated by the
// operation and spread back. The result also goes to out.
std::uint32_t PelnoxFpMulAccSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                   std::uint32_t* r0, std::uint32_t* r1, std::uint32_t* r2,
                                   std::uint32_t* r3, std::uint32_t* out, std::uint32_t subtract,
                                   std::uint32_t negate, std::uint32_t addendIsC,
                                   std::uint32_t addOne, std::uint32_t mode, FpStatus* status) {
    u32 acc[4] = {};
    // The last argument is 1 here and must be the same in FpWideToRegisters below, or the
    // accumulator would be stored in another form than it was read. The double version uses 0 for
    // both.
    FpWideFromRegisters(r0, r1, r2, r3, acc, 1);
    FpMulAccSingle(a, b, c, acc, out, subtract, negate, addendIsC, addOne, mode, kFpAdaptorTininess,
                   status);
    // Runs after the operation has written out, so if out is one of r0 to r3 the accumulator word
    // is what remains there.
    FpWideToRegisters(acc[0], acc[1], acc[2], acc[3], r0, r1, r2, r3, 1);
    return 0;
}

// Works like the single version, with the operands and out swapped as pairs. The accumulator words
// are not swapped here; the two FpWide calls handle their layout.
std::uint32_t PelnoxFpMulAccDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                   const std::uint32_t c[2], std::uint32_t* r0, std::uint32_t* r1,
                                   std::uint32_t* r2, std::uint32_t* r3, std::uint32_t out[2],
                                   std::uint32_t subtract, std::uint32_t negate,
                                   std::uint32_t addendIsC, std::uint32_t addOne,
                                   std::uint32_t mode, FpStatus* status) {
    const FpAdaptorPair x = FpAdaptorIn(a);
    const FpAdaptorPair y = FpAdaptorIn(b);
    const FpAdaptorPair z = FpAdaptorIn(c);
    u32 acc[4] = {};
    FpWideFromRegisters(r0, r1, r2, r3, acc, 0);
    FpAdaptorPair r{};
    FpMulAccDouble(x.w, y.w, z.w, acc, r.w, subtract, negate, addendIsC, addOne, mode,
                   kFpAdaptorTininess, status);
    FpWideToRegisters(acc[0], acc[1], acc[2], acc[3], r0, r1, r2, r3, 0);
    // Written after the accumulator registers, so where out shares storage with them the result is
    // what remains.
    FpAdaptorOut(r, out);
    return 0;
}
