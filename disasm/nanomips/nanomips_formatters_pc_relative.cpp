// Formatters of the PC-relative, 48-bit, accumulator-move, JALRC, SYNCI and remaining 16-bit
// forms that print their plain mnemonic, or the one that names their encoding under the
// size-variant flag.

#include "disasm/nanomips/nanomips_formatters.h"
#include "disasm/nanomips/nanomips_formatters_size_variant.h"

namespace disasm {
namespace {

const char* const pc_relative_two = "%s %s, %s";
const char* const pc_relative_based = "%s %s(%s)";

std::string pc_relative_two_operands(const char* mnemonic, const std::string& first,
                                     const std::string& second) {
    return NanoMipsFormat(pc_relative_two, std::string(mnemonic), first, second);
}

// A register (bits 25..21 or 20..16) and the accumulator of bits 15..14.
std::string pc_relative_accumulator_move(const NanoMipsDecodeContext& context, std::uint64_t value,
                                         const char* mnemonic, std::uint32_t register_low) {
    return pc_relative_two_operands(mnemonic,
                                    nanomips_size_variant::Gpr(context, value, register_low),
                                    NanoMipsAcName(context, NanoMipsExtractBits(value, 14, 2)));
}

// The 48-bit forms: the register of bits 41..37 and the signed 32-bit immediate, in decimal or
// as the target it gives relative to the next instruction.
std::string pc_relative_register48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsGprName(context, NanoMipsRegister48(value));
}
std::string pc_relative_immediate48(const NanoMipsDecodeContext& context, std::uint64_t value,
                                    const char* mnemonic) {
    return pc_relative_two_operands(mnemonic, pc_relative_register48(context, value),
                                    NanoMipsDecimalText(NanoMipsImmediate48(value)));
}
std::string pc_relative_target48(const NanoMipsDecodeContext& context, std::uint64_t value,
                                 const char* mnemonic) {
    return pc_relative_two_operands(mnemonic, pc_relative_register48(context, value),
                                    NanoMipsAddressText(context, NanoMipsImmediate48(value), 6));
}

// BEQZC and BNEZC of 16 bits: gpr3 at bits 9..7 and the 8-bit offset with its sign in bit 0.
std::string pc_relative_zero_branch16(const NanoMipsDecodeContext& context, std::uint64_t value,
                                      const char* mnemonic) {
    return pc_relative_two_operands(
        mnemonic, nanomips_size_variant::Gpr3(context, value, 7),
        NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 6), 2));
}

} // namespace

namespace nanomips_formatters {

std::string LAPC_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_two_operands(
        nanomips_size_variant::Mnemonic(context, "LAPC ", "LAPC[32] "),
        nanomips_size_variant::Gpr(context, value, 21),
        NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 20), 4));
}

std::string MFHI_DSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_accumulator_move(
        context, value, nanomips_size_variant::Mnemonic(context, "MFHI ", "MFHI[DSP] "), 21);
}
std::string MFLO_DSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_accumulator_move(
        context, value, nanomips_size_variant::Mnemonic(context, "MFLO ", "MFLO[DSP] "), 21);
}
std::string MTHI_DSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_accumulator_move(
        context, value, nanomips_size_variant::Mnemonic(context, "MTHI ", "MTHI[DSP] "), 16);
}
std::string MTLO_DSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_accumulator_move(
        context, value, nanomips_size_variant::Mnemonic(context, "MTLO ", "MTLO[DSP] "), 16);
}

std::string JALRC_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_two_operands(
        nanomips_size_variant::Mnemonic(context, "JALRC ", "JALRC[32] "),
        nanomips_size_variant::Gpr(context, value, 21),
        nanomips_size_variant::Gpr(context, value, 16));
}

std::string LI_48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_immediate48(context, value,
                                   nanomips_size_variant::Mnemonic(context, "LI ", "LI[48] "));
}
std::string LAPC_48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_target48(context, value,
                                nanomips_size_variant::Mnemonic(context, "LAPC ", "LAPC[48] "));
}
std::string LWPC_48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_target48(context, value,
                                nanomips_size_variant::Mnemonic(context, "LWPC ", "LWPC[48] "));
}
std::string SWPC_48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_target48(context, value,
                                nanomips_size_variant::Mnemonic(context, "SWPC ", "SWPC[48] "));
}
std::string DADDIU_48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_immediate48(
        context, value, nanomips_size_variant::Mnemonic(context, "DADDIU ", "DADDIU[48] "));
}
std::string DLUI_48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_two_operands(nanomips_size_variant::Mnemonic(context, "DLUI ", "DLUI[48] "),
                                    pc_relative_register48(context, value),
                                    nanomips_size_variant::Hex(NanoMipsUpperImmediate48(value)));
}
std::string LDPC_48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_target48(context, value,
                                nanomips_size_variant::Mnemonic(context, "LDPC ", "LDPC[48] "));
}
std::string SDPC_48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_target48(context, value,
                                nanomips_size_variant::Mnemonic(context, "SDPC ", "SDPC[48] "));
}

std::string SYNCI_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsFormat(
        pc_relative_based,
        std::string(nanomips_size_variant::Mnemonic(context, "SYNCI ", "SYNCI[U12] ")),
        nanomips_size_variant::Hex(NanoMipsExtractBits(value, 0, 12)),
        nanomips_size_variant::Gpr(context, value, 16));
}
std::string SYNCI_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsFormat(
        pc_relative_based,
        std::string(nanomips_size_variant::Mnemonic(context, "SYNCI ", "SYNCI[S9] ")),
        NanoMipsImmediateText(context, NanoMipsS9Offset(value)),
        nanomips_size_variant::Gpr(context, value, 16));
}

std::string NOT_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_two_operands(nanomips_size_variant::Mnemonic(context, "NOT ", "NOT[16] "),
                                    nanomips_size_variant::Gpr3(context, value, 7),
                                    nanomips_size_variant::Gpr3(context, value, 4));
}
std::string BEQZC_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_zero_branch16(
        context, value, nanomips_size_variant::Mnemonic(context, "BEQZC ", "BEQZC[16] "));
}
std::string BNEZC_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_zero_branch16(
        context, value, nanomips_size_variant::Mnemonic(context, "BNEZC ", "BNEZC[16] "));
}
std::string LI_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_two_operands(
        nanomips_size_variant::Mnemonic(context, "LI ", "LI[16] "),
        nanomips_size_variant::Gpr3(context, value, 7),
        NanoMipsDecimalText(NanoMips127MeansMinusOne(NanoMipsExtractBits(value, 0, 7))));
}
std::string JALRC_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return pc_relative_two_operands(
        nanomips_size_variant::Mnemonic(context, "JALRC ", "JALRC[16] "), "ra",
        nanomips_size_variant::Gpr(context, value, 5));
}

} // namespace nanomips_formatters
} // namespace disasm
