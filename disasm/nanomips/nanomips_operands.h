#pragma once

// The operand routines every nanoMIPS formatter builds its text from: field extraction, the
// compressed register lists, register names, number and address texts, the SAVE/RESTORE list,
// the CP0 operand and the format helper. All are pure functions; the context is only read.

#include <cstdint>
#include <string>

#include "disasm/nanomips/nanomips_decoder.h"

namespace disasm {

// Register mapping lists that widen the compressed register fields.
extern const std::uint64_t NanoMipsGpr3[8];
extern const std::uint64_t NanoMipsGpr3SrcStore[8];
extern const std::uint64_t NanoMipsGpr4[16];
extern const std::uint64_t NanoMipsGpr4Zero[16];
extern const std::uint64_t NanoMipsGpr1[2];
extern const std::uint64_t NanoMipsFirstPairList[4];
extern const std::uint64_t NanoMipsSecondPairList[4];

// Register names; each throws std::runtime_error for an index past its table.
std::string NanoMipsGprName(const NanoMipsDecodeContext& context, std::uint64_t index);
std::string NanoMipsFprName(const NanoMipsDecodeContext& context, std::uint64_t index);
std::string NanoMipsAcName(const NanoMipsDecodeContext& context, std::uint64_t index);

// The register number at `index` of `list` (of `size` entries); throws for an index past it.
std::uint64_t NanoMipsRemapRegister(const NanoMipsDecodeContext& context, std::uint64_t index,
                                    const std::uint64_t* list, std::uint32_t size);

std::string NanoMipsDecimalText(std::int64_t value);
// "0x%x" (full unsigned 64-bit hexadecimal) or "CP%d" (decimal) filled with the value.
std::string NanoMipsValueText(const char* format, std::uint64_t value);
// Decimal with its sign when negative, else "0x%x".
std::string NanoMipsImmediateText(const NanoMipsDecodeContext& context, std::int64_t value);
// The value with its upper half cleared where the context's addresses are 32-bit.
std::uint64_t NanoMipsAddressValue(const NanoMipsDecodeContext& context, std::uint64_t value);
// The PC-relative target (address + size + offset), zero-filled to the address width.
std::string NanoMipsAddressText(const NanoMipsDecodeContext& context, std::int64_t offset,
                                std::int32_t size);
// ",reg,reg..." of the SAVE and RESTORE forms.
std::string NanoMipsSaveRestoreList(const NanoMipsDecodeContext& context, std::uint64_t first,
                                    std::uint64_t count, std::uint64_t gp_flag);
std::string NanoMipsCp0RegisterText(const NanoMipsDecodeContext& context, std::uint64_t reg,
                                    std::uint64_t select);
// The format text with its value in decimal (the register-name messages).
std::string NanoMipsFormatValueError(const char* format, std::uint64_t value);

namespace nanomips_detail {
std::string FormatTexts(const char* format, const std::string* const* texts, std::size_t count);
}

// Fills the format's placeholders in order with the operand texts: a surplus text is dropped, a
// missing one prints nothing, "%%" prints "%", and no format error is raised.
template <typename... Texts>
std::string NanoMipsFormat(const char* format, const Texts&... texts) {
    static_assert(sizeof...(Texts) >= 1 && sizeof...(Texts) <= 5, "one to five operand texts");
    const std::string* list[] = {&texts...};
    return nanomips_detail::FormatTexts(format, list, sizeof...(Texts));
}

// Field primitives of the 64-bit instruction value.
constexpr std::uint64_t NanoMipsExtractBits(std::uint64_t value, std::uint32_t first,
                                            std::uint32_t size) {
    return size >= 64 ? value >> first : (value >> first) & ((std::uint64_t{1} << size) - 1);
}
constexpr std::uint64_t NanoMipsSignExtend(std::uint64_t value, std::uint32_t top) {
    return top >= 63              ? value
           : ((value >> top) & 1) ? value | ~((std::uint64_t{2} << top) - 1)
                                  : value & ((std::uint64_t{2} << top) - 1);
}

// The operand field shapes the catalogue names.
// Bits high..low kept in place (lower bits zero).
constexpr std::uint64_t NanoMipsFieldInPlace(std::uint64_t value, std::uint32_t high,
                                             std::uint32_t low) {
    return NanoMipsExtractBits(value, low, high - low + 1) << low;
}
// One bit above a plain field: (bit `high_bit`) << size | bits first+size-1..first.
constexpr std::uint64_t NanoMipsTwoPartField(std::uint64_t value, std::uint32_t high_bit,
                                             std::uint32_t first, std::uint32_t size) {
    return (NanoMipsExtractBits(value, high_bit, 1) << size) |
           NanoMipsExtractBits(value, first, size);
}
// Bits high..1 in place with bit 0 as the sign above them (branch and PC-relative offsets).
constexpr std::int64_t NanoMipsSignInBit0Offset(std::uint64_t value, std::uint32_t high) {
    return static_cast<std::int64_t>(NanoMipsSignExtend(
        NanoMipsFieldInPlace(value, high, 1) | (NanoMipsExtractBits(value, 0, 1) << (high + 1)),
        high + 1));
}
// LUI and ALUIPC: bits 20..12 in place, bits 11..2 to 30..21, bit 0 the sign in bit 31.
constexpr std::int64_t NanoMipsUpperImmediate(std::uint64_t value) {
    return static_cast<std::int64_t>(NanoMipsSignExtend(
        NanoMipsFieldInPlace(value, 20, 12) | (NanoMipsExtractBits(value, 2, 10) << 21) |
            (NanoMipsExtractBits(value, 0, 1) << 31),
        31));
}
// Bits high..low moved down and sign-extended from their top bit.
constexpr std::int64_t NanoMipsSignedField(std::uint64_t value, std::uint32_t high,
                                           std::uint32_t low) {
    return static_cast<std::int64_t>(
        NanoMipsSignExtend(NanoMipsExtractBits(value, low, high - low + 1), high - low));
}
// The 9-bit signed offsets of the loads and stores: bits 7..low kept in place, bit 15 the sign
// in bit 8.
constexpr std::int64_t NanoMipsS9Offset(std::uint64_t value, std::uint32_t low = 0) {
    return static_cast<std::int64_t>(NanoMipsSignExtend(
        NanoMipsFieldInPlace(value, 7, low) | (NanoMipsExtractBits(value, 15, 1) << 8), 8));
}
// The 32-bit immediate of the 48-bit forms (its two halfwords exchanged), sign-extended.
constexpr std::int64_t NanoMipsImmediate48(std::uint64_t value) {
    return static_cast<std::int64_t>(NanoMipsSignExtend(
        (NanoMipsExtractBits(value, 0, 16) << 16) | NanoMipsExtractBits(value, 16, 16), 31));
}
// DLUI[48]: the 48-bit immediate in bits 63..32.
constexpr std::uint64_t NanoMipsUpperImmediate48(std::uint64_t value) {
    return ((NanoMipsExtractBits(value, 0, 16) << 16) | NanoMipsExtractBits(value, 16, 16)) << 32;
}
constexpr std::uint64_t NanoMipsRegister48(std::uint64_t value) {
    return NanoMipsExtractBits(value, 37, 5);
}

// Operand value conversions.
constexpr std::uint64_t NanoMipsNegate(std::uint64_t field) {
    return 0 - field;
}
constexpr std::uint64_t NanoMipsZeroMeansEight(std::uint64_t field) {
    return field == 0 ? 8 : field;
}
constexpr std::int64_t NanoMips127MeansMinusOne(std::uint64_t field) {
    return field == 127 ? -1 : static_cast<std::int64_t>(field);
}
constexpr std::uint64_t NanoMipsPlusOne(std::uint64_t field) {
    return field + 1;
}
constexpr std::uint64_t NanoMipsByteHalfMask(std::uint64_t field) {
    return field == 12 ? 0xff : field == 13 ? 0xffff : field;
}
constexpr std::uint64_t NanoMipsReturnRegister(std::uint64_t field) {
    return field != 0 ? 31 : 30;
}

} // namespace disasm
