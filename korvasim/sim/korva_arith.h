#pragma once

// The arithmetic the Korva executors share: bit reversal; the 40-bit accumulator add and
// subtract; 16- and 32-bit add and subtract with saturation, halving and rounding; 16-, 32- and
// 40-bit shifts; the 16 x 16, 24 x 24, 32 x 16 and 32 x 32 multiplies with fractional mode,
// rounding and saturation; address arithmetic with modulo and bit-reversed modes, and the two
// address-unit accesses built on it. Besides them, the register-word adaptors through which the
// floating-point executor reaches the software floating-point operations.
//
// The arithmetic primitives are pure: each writes its result through the output pointer and the
// flagged ones return a condition-flag word in the layout of TXSTATUS bits 0..3.

#include "korvasim/fp/fp_unpacked.h"

#include <cstdint>

struct KORVAMARLSTONECONTEXT;

// Condition flags returned by the primitives: carry (or borrow, or the last bit shifted out),
// signed overflow, sign of the stored result, stored result zero.
constexpr std::uint32_t kPelnoxFlagC = 0x1;
constexpr std::uint32_t kPelnoxFlagV = 0x2;
constexpr std::uint32_t kPelnoxFlagN = 0x4;
constexpr std::uint32_t kPelnoxFlagZ = 0x8;

// Shift kinds: plain; round (right shifts add the last bit shifted out); saturate to -256..255;
// saturate to 0..255 (the last two only for signed right shifts).
constexpr std::uint32_t kPelnoxShiftPlain = 0;
constexpr std::uint32_t kPelnoxShiftRound = 1;
constexpr std::uint32_t kPelnoxShiftSat9 = 2;
constexpr std::uint32_t kPelnoxShiftSat8 = 3;

// Bit i of the result is bit 31 - i of x.
std::uint32_t PelnoxBitReverse(std::uint32_t x);

// A 40-bit value is a low word and a high byte (the low 8 bits of the high word), two's
// complement. These write A + B and A - B; with shiftB, B is a 32-bit data value placed in bits
// 8..39 (its high byte argument is not used). With saturate, an overflow gives the largest value
// of A's sign.
void PelnoxAdd40(std::uint32_t lowA, std::uint32_t highA, std::uint32_t lowB, std::uint32_t highB,
                 std::uint32_t* low, std::uint32_t* high, std::uint32_t saturate,
                 std::uint32_t shiftB);
void PelnoxSub40(std::uint32_t lowA, std::uint32_t highA, std::uint32_t lowB, std::uint32_t highB,
                 std::uint32_t* low, std::uint32_t* high, std::uint32_t saturate,
                 std::uint32_t shiftB);

// 16-bit forms take the low halves of a and b and store a zero-extended 16-bit result.
std::uint32_t PelnoxAdd16(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bSat,
                          std::uint32_t bHalve, std::uint32_t bRound, std::uint32_t bKeepSign);
std::uint32_t PelnoxSub16(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bSat,
                          std::uint32_t bHalve, std::uint32_t bRound, std::uint32_t bKeepSign);
std::uint32_t PelnoxAdd32(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bSat,
                          std::uint32_t bHalve, std::uint32_t bRound);
std::uint32_t PelnoxSub32(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bSat,
                          std::uint32_t bHalve, std::uint32_t bRound);

// shift > 0 shifts left, shift <= 0 right; the count is confined to the operand's width.
std::uint32_t PelnoxShift16(std::uint32_t a, std::int32_t shift, std::uint32_t* out,
                            std::uint32_t bSigned, std::uint32_t kind, std::uint32_t bSat);
std::uint32_t PelnoxShift32(std::uint32_t a, std::int32_t shift, std::uint32_t* out,
                            std::uint32_t bSigned, std::uint32_t kind, std::uint32_t bSat);
// The operand is a 40-bit accumulator value: the low word and its top byte.
std::uint32_t PelnoxShift40(std::uint32_t low, std::uint32_t top, std::int32_t shift,
                            std::uint32_t* out, std::uint32_t bSigned, std::uint32_t kind,
                            std::uint32_t bSat);

std::uint32_t PelnoxMul16(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bFrac,
                          std::uint32_t bRound, std::uint32_t bSatFrac, std::uint32_t bSigned);
void PelnoxMul24(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bFrac,
                 std::uint32_t bRound, std::uint32_t bSatFrac, std::uint32_t bSigned);
void PelnoxMul32x16(std::uint32_t a, std::uint32_t b, std::uint32_t* out, std::uint32_t bFrac,
                    std::uint32_t bRound, std::uint32_t bSatFrac, std::uint32_t bSigned);
void PelnoxMul32(std::uint32_t a, std::uint32_t b, std::uint32_t* low, std::uint32_t* high,
                 std::uint32_t bFrac, std::uint32_t bRound, std::uint32_t bSatFrac,
                 std::uint32_t bSigned);

// Address arithmetic, modes 0..7 (the low three bits of mode): 0..2 direct, 3 modulo size, 4..7
// bit-reversed (5, 6 and 7 also clear the low 1, 2 and 3 bits). Both write and return the new
// address.
std::uint32_t PelnoxAddrAdd(std::uint32_t base, std::uint32_t offset, std::uint32_t* out,
                            std::uint32_t mode, std::uint32_t size);
std::uint32_t PelnoxAddrSub(std::uint32_t base, std::uint32_t offset, std::uint32_t* out,
                            std::uint32_t mode, std::uint32_t size);

// Byte-enable codes of the address-unit store (the byte-disable masks of the memory write).
constexpr std::uint32_t kPelnoxStoreByte = 0xfe;
constexpr std::uint32_t kPelnoxStoreHalf = 0xfc;
constexpr std::uint32_t kPelnoxStoreWord = 0xf0;
constexpr std::uint32_t kPelnoxStoreDouble = 0;

// The address-unit accesses: the new address is *reg plus offset by PelnoxAddrAdd; the access
// goes to it, or to the old value with bPost; the register takes the new address with bUpdate
// (without it the access always goes to the new address). The store masks its data to the
// access size and passes the high word only for 64-bit stores, and returns the memory write's
// result; the load issues a read for the destination unit and register and returns whether it
// was issued.
std::uint32_t PelnoxAddrStore(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t* reg,
                              std::uint32_t offset, std::uint32_t byteEnables, std::uint32_t low,
                              std::uint32_t high, std::uint32_t mode, std::uint32_t size,
                              std::uint32_t bUpdate, std::uint32_t bPost);
std::uint32_t PelnoxAddrLoad(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t* reg,
                             std::uint32_t offset, std::uint32_t mode, std::uint32_t size,
                             std::uint32_t bUpdate, std::uint32_t bPost, std::uint32_t unit,
                             std::uint32_t regNum);

// Floating-point adaptors. The executor holds a double, an int64 or a fixed 64 value as two
// words, high word first; the operations take them low word first. Single, int32 and fixed 32
// values are one word, a half the low 16 bits of one. Tininess is detected after rounding
// throughout, a fracBits argument is the sign-extended low byte of the executor's word, and only
// the compares and the min/max forms return the operation's code (the others return 0).
std::uint32_t PelnoxFpCompareSingle(std::uint32_t a, std::uint32_t b, std::uint32_t magnitudes,
                                    std::uint32_t againstZero, std::uint32_t quiet,
                                    FpStatus* status);
std::uint32_t PelnoxFpCompareDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                    std::uint32_t magnitudes, std::uint32_t againstZero,
                                    std::uint32_t quiet, FpStatus* status);
std::uint32_t PelnoxFpMinSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                                FpStatus* status);
std::uint32_t PelnoxFpMaxSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                                FpStatus* status);
std::uint32_t PelnoxFpMinDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                std::uint32_t out[2], FpStatus* status);
std::uint32_t PelnoxFpMaxDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                std::uint32_t out[2], FpStatus* status);
std::uint32_t PelnoxFpAbsSingle(std::uint32_t a, std::uint32_t* out);
std::uint32_t PelnoxFpAbsDouble(const std::uint32_t a[2], std::uint32_t out[2]);
std::uint32_t PelnoxFpNegSingle(std::uint32_t a, std::uint32_t* out);
std::uint32_t PelnoxFpNegDouble(const std::uint32_t a[2], std::uint32_t out[2]);
std::uint32_t PelnoxFpAddSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                                std::uint32_t negate, std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpSubSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                                std::uint32_t negate, std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpMulSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                                std::uint32_t negate, std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpAddDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                std::uint32_t out[2], std::uint32_t negate, std::uint32_t mode,
                                FpStatus* status);
std::uint32_t PelnoxFpSubDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                std::uint32_t out[2], std::uint32_t negate, std::uint32_t mode,
                                FpStatus* status);
std::uint32_t PelnoxFpMulDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                std::uint32_t out[2], std::uint32_t negate, std::uint32_t mode,
                                FpStatus* status);
std::uint32_t PelnoxFpMulAddSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                   std::uint32_t* out, std::uint32_t subtract, std::uint32_t negate,
                                   std::uint32_t addOne, std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpMulAddDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                   const std::uint32_t c[2], std::uint32_t out[2],
                                   std::uint32_t subtract, std::uint32_t negate,
                                   std::uint32_t addOne, std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpFmaSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t* out, std::uint32_t subtract, std::uint32_t negate,
                                std::uint32_t addOne, std::uint32_t defaultNaN, std::uint32_t mode,
                                FpStatus* status);
std::uint32_t PelnoxFpFmaDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                const std::uint32_t c[2], std::uint32_t out[2],
                                std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
                                std::uint32_t defaultNaN, std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpSingleToDouble(std::uint32_t a, std::uint32_t out[2], std::uint32_t mode,
                                     FpStatus* status);
std::uint32_t PelnoxFpDoubleToSingle(const std::uint32_t a[2], std::uint32_t* out,
                                     std::uint32_t mode, FpStatus* status);
// The conversions to half precision always round toward zero; the executor's mode is ignored.
std::uint32_t PelnoxFpSingleToHalf(std::uint32_t a, std::uint32_t* out, std::uint32_t mode,
                                   FpStatus* status);
std::uint32_t PelnoxFpDoubleToHalf(const std::uint32_t a[2], std::uint32_t* out, std::uint32_t mode,
                                   FpStatus* status);
std::uint32_t PelnoxFpHalfToSingle(std::uint32_t half, std::uint32_t* out, std::uint32_t mode,
                                   FpStatus* status);
std::uint32_t PelnoxFpHalfToDouble(std::uint32_t half, std::uint32_t out[2], std::uint32_t mode,
                                   FpStatus* status);
std::uint32_t PelnoxFpSingleToInt32(std::uint32_t a, std::uint32_t* out, std::uint32_t truncate,
                                    std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpDoubleToInt32(const std::uint32_t a[2], std::uint32_t* out,
                                    std::uint32_t truncate, std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpDoubleToInt64(const std::uint32_t a[2], std::uint32_t out[2],
                                    std::uint32_t truncate, std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpSingleToFixed32(std::uint32_t a, std::uint32_t fracBits, std::uint32_t* out,
                                      std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpDoubleToFixed32(const std::uint32_t a[2], std::uint32_t fracBits,
                                      std::uint32_t* out, std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpDoubleToFixed64(const std::uint32_t a[2], std::uint32_t fracBits,
                                      std::uint32_t out[2], std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpInt32ToSingle(std::uint32_t a, std::uint32_t* out, std::uint32_t mode,
                                    FpStatus* status);
std::uint32_t PelnoxFpInt32ToDouble(std::uint32_t a, std::uint32_t out[2], std::uint32_t mode,
                                    FpStatus* status);
std::uint32_t PelnoxFpInt64ToDouble(const std::uint32_t a[2], std::uint32_t out[2],
                                    std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpFixed32ToSingle(std::uint32_t a, std::uint32_t fracBits, std::uint32_t* out,
                                      std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpFixed32ToDouble(std::uint32_t a, std::uint32_t fracBits, std::uint32_t out[2],
                                      std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpFixed64ToDouble(const std::uint32_t a[2], std::uint32_t fracBits,
                                      std::uint32_t out[2], std::uint32_t mode, FpStatus* status);
// The accumulator is four register words (r0 to r3, read and written back); the single form
// keeps it at single precision, the double form at double precision.
std::uint32_t PelnoxFpMulAccSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                   std::uint32_t* r0, std::uint32_t* r1, std::uint32_t* r2,
                                   std::uint32_t* r3, std::uint32_t* out, std::uint32_t subtract,
                                   std::uint32_t negate, std::uint32_t addendIsC,
                                   std::uint32_t addOne, std::uint32_t mode, FpStatus* status);
std::uint32_t PelnoxFpMulAccDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                   const std::uint32_t c[2], std::uint32_t* r0, std::uint32_t* r1,
                                   std::uint32_t* r2, std::uint32_t* r3, std::uint32_t out[2],
                                   std::uint32_t subtract, std::uint32_t negate,
                                   std::uint32_t addendIsC, std::uint32_t addOne,
                                   std::uint32_t mode, FpStatus* status);
