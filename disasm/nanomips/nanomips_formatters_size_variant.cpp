// Formatters of the instructions with several encodings of one mnemonic (arithmetic, memory
// and compare-and-branch forms): each prints its plain mnemonic, or the one that names its
// encoding under the size-variant flag.

#include "disasm/nanomips/nanomips_formatters_size_variant.h"
#include "disasm/nanomips/nanomips_formatters.h"

namespace disasm {
namespace {

const char* const size_variant_register_list = "%s %s, %s, %s";
const char* const size_variant_memory = "%s %s, %s(%s)";

// rd (bits 15..11), rt (bits 20..16), rs (bits 25..21).
std::string size_variant_three_gpr(const NanoMipsDecodeContext& context, std::uint64_t value,
                                   const char* mnemonic, const char* format) {
    return NanoMipsFormat(format, std::string(mnemonic),
                          nanomips_size_variant::Gpr(context, value, 11),
                          nanomips_size_variant::Gpr(context, value, 16),
                          nanomips_size_variant::Gpr(context, value, 21));
}

// The accumulator (bits 15..14), rt, rs.
std::string size_variant_accumulator(const NanoMipsDecodeContext& context, std::uint64_t value,
                                     const char* mnemonic) {
    return NanoMipsFormat(size_variant_register_list, std::string(mnemonic),
                          NanoMipsAcName(context, NanoMipsExtractBits(value, 14, 2)),
                          nanomips_size_variant::Gpr(context, value, 16),
                          nanomips_size_variant::Gpr(context, value, 21));
}

// rt (bits 25..21), rs (bits 20..16) and an immediate.
std::string size_variant_two_gpr_immediate(const NanoMipsDecodeContext& context,
                                           std::uint64_t value, const char* mnemonic,
                                           const std::string& immediate) {
    return NanoMipsFormat(size_variant_register_list, std::string(mnemonic),
                          nanomips_size_variant::Gpr(context, value, 21),
                          nanomips_size_variant::Gpr(context, value, 16), immediate);
}

// A load or store relative to gp: the register of bits 25..21 and the offset kept in place.
std::string size_variant_gp_memory(const std::string& reg, const char* mnemonic,
                                   std::uint64_t offset) {
    return NanoMipsFormat(size_variant_memory, std::string(mnemonic), reg,
                          nanomips_size_variant::Hex(offset), std::string("gp"));
}
std::string size_variant_gp_gpr(const NanoMipsDecodeContext& context, std::uint64_t value,
                                const char* mnemonic, std::uint32_t high, std::uint32_t low) {
    return size_variant_gp_memory(nanomips_size_variant::Gpr(context, value, 21), mnemonic,
                                  NanoMipsFieldInPlace(value, high, low));
}
std::string size_variant_gp_fpr(const NanoMipsDecodeContext& context, std::uint64_t value,
                                const char* mnemonic) {
    return size_variant_gp_memory(NanoMipsFprName(context, NanoMipsExtractBits(value, 21, 5)),
                                  mnemonic, NanoMipsFieldInPlace(value, 17, 2));
}
std::string size_variant_gp_addition(const NanoMipsDecodeContext& context, std::uint64_t value,
                                     const char* mnemonic, std::uint32_t high, std::uint32_t low) {
    return NanoMipsFormat(size_variant_register_list, std::string(mnemonic),
                          nanomips_size_variant::Gpr(context, value, 21), std::string("gp"),
                          nanomips_size_variant::Hex(NanoMipsFieldInPlace(value, high, low)));
}

// The 48-bit additions: the register of bits 41..37, a second operand, the signed immediate.
std::string size_variant_addition48(const NanoMipsDecodeContext& context, std::uint64_t value,
                                    const char* mnemonic, const std::string& second) {
    return NanoMipsFormat(size_variant_register_list, std::string(mnemonic),
                          NanoMipsGprName(context, NanoMipsRegister48(value)), second,
                          NanoMipsDecimalText(NanoMipsImmediate48(value)));
}

// Loads and stores of a base register (bits 20..16) and an offset: the first operand's text,
// with the unsigned 12-bit offset or the signed 9-bit one.
std::string size_variant_based(const NanoMipsDecodeContext& context, std::uint64_t value,
                               const char* mnemonic, const std::string& first, bool signed9) {
    const std::string offset = signed9
                                   ? NanoMipsImmediateText(context, NanoMipsS9Offset(value))
                                   : nanomips_size_variant::Hex(NanoMipsExtractBits(value, 0, 12));
    return NanoMipsFormat(size_variant_memory, std::string(mnemonic), first, offset,
                          nanomips_size_variant::Gpr(context, value, 16));
}
std::string size_variant_based_gpr(const NanoMipsDecodeContext& context, std::uint64_t value,
                                   const char* mnemonic, bool signed9) {
    return size_variant_based(context, value, mnemonic,
                              nanomips_size_variant::Gpr(context, value, 21), signed9);
}
std::string size_variant_based_fpr(const NanoMipsDecodeContext& context, std::uint64_t value,
                                   const char* mnemonic, bool signed9) {
    return size_variant_based(context, value, mnemonic,
                              NanoMipsFprName(context, NanoMipsExtractBits(value, 21, 5)), signed9);
}
std::string size_variant_prefetch(const NanoMipsDecodeContext& context, std::uint64_t value,
                                  const char* mnemonic, bool signed9) {
    return size_variant_based(context, value, mnemonic,
                              nanomips_size_variant::Hex(NanoMipsExtractBits(value, 21, 5)),
                              signed9);
}

// BEQC and BNEC of 32 bits: rt, rs and the 15-bit offset with its sign in bit 0.
std::string size_variant_compare_branch32(const NanoMipsDecodeContext& context, std::uint64_t value,
                                          const char* mnemonic) {
    return NanoMipsFormat(size_variant_register_list, std::string(mnemonic),
                          nanomips_size_variant::Gpr(context, value, 16),
                          nanomips_size_variant::Gpr(context, value, 21),
                          NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 13), 4));
}

// 16-bit loads and stores of three-bit registers: the data register (gpr3, or gpr3.src.store
// for a store) at bits 9..7, the offset, the base gpr3 at bits 6..4.
std::string size_variant_memory16(const NanoMipsDecodeContext& context, std::uint64_t value,
                                  const char* mnemonic, bool store, std::uint64_t offset) {
    const std::string data =
        store ? nanomips_size_variant::ListedGpr(context, NanoMipsExtractBits(value, 7, 3),
                                                 NanoMipsGpr3SrcStore, 8)
              : nanomips_size_variant::Gpr3(context, value, 7);
    return NanoMipsFormat(size_variant_memory, std::string(mnemonic), data,
                          nanomips_size_variant::Hex(offset),
                          nanomips_size_variant::Gpr3(context, value, 4));
}
// The gp-relative words of 16 bits: the register at bits 9..7, bits 6..0 times 4.
std::string size_variant_gp16(const NanoMipsDecodeContext& context, std::uint64_t value,
                              const char* mnemonic, bool store) {
    const std::string data =
        store ? nanomips_size_variant::ListedGpr(context, NanoMipsExtractBits(value, 7, 3),
                                                 NanoMipsGpr3SrcStore, 8)
              : nanomips_size_variant::Gpr3(context, value, 7);
    return NanoMipsFormat(size_variant_memory, std::string(mnemonic), data,
                          nanomips_size_variant::Hex(NanoMipsExtractBits(value, 0, 7) * 4),
                          std::string("gp"));
}
// Logical forms of 16 bits: rt (bits 9..7), rs (bits 6..4), rt again.
std::string size_variant_logical16(const NanoMipsDecodeContext& context, std::uint64_t value,
                                   const char* mnemonic) {
    return NanoMipsFormat(size_variant_register_list, std::string(mnemonic),
                          nanomips_size_variant::Gpr3(context, value, 7),
                          nanomips_size_variant::Gpr3(context, value, 4),
                          nanomips_size_variant::Gpr3(context, value, 7));
}
// rd (bits 3..1), rs (bits 6..4), rt (bits 9..7).
std::string size_variant_three_gpr3(const NanoMipsDecodeContext& context, std::uint64_t value,
                                    const char* mnemonic, const char* format) {
    return NanoMipsFormat(format, std::string(mnemonic),
                          nanomips_size_variant::Gpr3(context, value, 1),
                          nanomips_size_variant::Gpr3(context, value, 4),
                          nanomips_size_variant::Gpr3(context, value, 7));
}
// rt (bits 9..7), rs (bits 6..4) and a constant.
std::string size_variant_two_gpr3(const NanoMipsDecodeContext& context, std::uint64_t value,
                                  const char* mnemonic, std::uint64_t constant) {
    return NanoMipsFormat(size_variant_register_list, std::string(mnemonic),
                          nanomips_size_variant::Gpr3(context, value, 7),
                          nanomips_size_variant::Gpr3(context, value, 4),
                          nanomips_size_variant::Hex(constant));
}
// BEQC and BNEC of 16 bits: rs (bits 6..4), rt (bits 9..7), bits 3..0 times 2.
std::string size_variant_compare_branch16(const NanoMipsDecodeContext& context, std::uint64_t value,
                                          const char* mnemonic) {
    return NanoMipsFormat(
        size_variant_register_list, std::string(mnemonic),
        nanomips_size_variant::Gpr3(context, value, 4),
        nanomips_size_variant::Gpr3(context, value, 7),
        NanoMipsAddressText(context,
                            static_cast<std::int64_t>(NanoMipsExtractBits(value, 0, 4) * 2), 2));
}
// SP-relative words: the register of bits 9..5, bits 4..0 times 4.
std::string size_variant_sp16(const NanoMipsDecodeContext& context, std::uint64_t value,
                              const char* mnemonic) {
    return NanoMipsFormat(
        size_variant_memory, std::string(mnemonic), nanomips_size_variant::Gpr(context, value, 5),
        nanomips_size_variant::Hex(NanoMipsExtractBits(value, 0, 5) * 4), std::string("sp"));
}

// The 4x4 forms: s is bit 9 above bits 7..5, r bit 4 above bits 2..0.
std::uint64_t size_variant_s4(std::uint64_t value) {
    return NanoMipsTwoPartField(value, 9, 5, 3);
}
std::uint64_t size_variant_r4(std::uint64_t value) {
    return NanoMipsTwoPartField(value, 4, 0, 3);
}
std::string size_variant_arithmetic4x4(const NanoMipsDecodeContext& context, std::uint64_t value,
                                       const char* mnemonic) {
    const std::string s =
        nanomips_size_variant::ListedGpr(context, size_variant_s4(value), NanoMipsGpr4, 16);
    return NanoMipsFormat(
        size_variant_register_list, std::string(mnemonic), s,
        nanomips_size_variant::ListedGpr(context, size_variant_r4(value), NanoMipsGpr4, 16), s);
}
std::string size_variant_memory4x4(const NanoMipsDecodeContext& context, std::uint64_t value,
                                   const char* mnemonic, const std::uint64_t* data_list) {
    const std::uint64_t offset =
        NanoMipsExtractBits(value, 8, 1) * 4 + NanoMipsExtractBits(value, 3, 1) * 8;
    return NanoMipsFormat(
        size_variant_memory, std::string(mnemonic),
        nanomips_size_variant::ListedGpr(context, size_variant_s4(value), data_list, 16),
        nanomips_size_variant::Hex(offset),
        nanomips_size_variant::ListedGpr(context, size_variant_r4(value), NanoMipsGpr4, 16));
}

} // namespace

namespace nanomips_formatters {

// Three general registers.
std::string MUL_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_three_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "MUL ", "MUL[32] "),
                                  size_variant_register_list);
}
std::string ADDU_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_three_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "ADDU ", "ADDU[32] "),
                                  size_variant_register_list);
}
std::string SUBU_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_three_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "SUBU ", "SUBU[32] "),
                                  size_variant_register_list);
}
std::string AND_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_three_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "AND ", "AND[32] "),
                                  size_variant_register_list);
}
std::string OR_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_three_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "OR ", "OR[32] "),
                                  size_variant_register_list);
}
std::string XOR_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_three_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "XOR ", "XOR[32] "),
                                  size_variant_register_list);
}
std::string LWXS_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_three_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "LWXS ", "LWXS[32] "),
                                  size_variant_memory);
}

// Accumulator forms.
std::string MADD_DSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_accumulator(
        context, value, nanomips_size_variant::Mnemonic(context, "MADD ", "MADD[DSP] "));
}
std::string MULT_DSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_accumulator(
        context, value, nanomips_size_variant::Mnemonic(context, "MULT ", "MULT[DSP] "));
}
std::string MADDU_DSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_accumulator(
        context, value, nanomips_size_variant::Mnemonic(context, "MADDU ", "MADDU[DSP] "));
}
std::string MULTU_DSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_accumulator(
        context, value, nanomips_size_variant::Mnemonic(context, "MULTU ", "MULTU[DSP] "));
}
std::string MSUB_DSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_accumulator(
        context, value, nanomips_size_variant::Mnemonic(context, "MSUB ", "MSUB[DSP] "));
}
std::string MSUBU_DSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_accumulator(
        context, value, nanomips_size_variant::Mnemonic(context, "MSUBU ", "MSUBU[DSP] "));
}

// Two registers and an immediate.
std::string ADDIU_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr_immediate(
        context, value, nanomips_size_variant::Mnemonic(context, "ADDIU ", "ADDIU[32] "),
        nanomips_size_variant::Hex(NanoMipsExtractBits(value, 0, 16)));
}
std::string ANDI_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr_immediate(
        context, value, nanomips_size_variant::Mnemonic(context, "ANDI ", "ANDI[32] "),
        nanomips_size_variant::Hex(NanoMipsExtractBits(value, 0, 12)));
}
std::string DADDIU_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr_immediate(
        context, value, nanomips_size_variant::Mnemonic(context, "DADDIU ", "DADDIU[U12] "),
        nanomips_size_variant::Hex(NanoMipsExtractBits(value, 0, 12)));
}
std::string ADDIU_NEG(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr_immediate(
        context, value, nanomips_size_variant::Mnemonic(context, "ADDIU ", "ADDIU[NEG] "),
        NanoMipsDecimalText(
            static_cast<std::int64_t>(NanoMipsNegate(NanoMipsExtractBits(value, 0, 12)))));
}
std::string DADDIU_NEG(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr_immediate(
        context, value, nanomips_size_variant::Mnemonic(context, "DADDIU ", "DADDIU[NEG] "),
        NanoMipsDecimalText(
            static_cast<std::int64_t>(NanoMipsNegate(NanoMipsExtractBits(value, 0, 12)))));
}
std::string SLL_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr_immediate(
        context, value, nanomips_size_variant::Mnemonic(context, "SLL ", "SLL[32] "),
        nanomips_size_variant::Hex(NanoMipsExtractBits(value, 0, 5)));
}
std::string SRL_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr_immediate(
        context, value, nanomips_size_variant::Mnemonic(context, "SRL ", "SRL[32] "),
        nanomips_size_variant::Hex(NanoMipsExtractBits(value, 0, 5)));
}

// Relative to gp, 32 bits.
std::string ADDIU_GP_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_addition(
        context, value, nanomips_size_variant::Mnemonic(context, "ADDIU ", "ADDIU[GP.W] "), 20, 2);
}
std::string ADDIU_GP_B(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_addition(
        context, value, nanomips_size_variant::Mnemonic(context, "ADDIU ", "ADDIU[GP.B] "), 17, 0);
}
std::string LD_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "LD ", "LD[GP] "), 20, 3);
}
std::string SD_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "SD ", "SD[GP] "), 20, 3);
}
std::string LW_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "LW ", "LW[GP] "), 20, 2);
}
std::string SW_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "SW ", "SW[GP] "), 20, 2);
}
std::string LB_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "LB ", "LB[GP] "), 17, 0);
}
std::string SB_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "SB ", "SB[GP] "), 17, 0);
}
std::string LBU_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "LBU ", "LBU[GP] "), 17, 0);
}
std::string LH_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "LH ", "LH[GP] "), 17, 1);
}
std::string LHU_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "LHU ", "LHU[GP] "), 17, 1);
}
std::string SH_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "SH ", "SH[GP] "), 17, 1);
}
std::string LWU_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_gpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "LWU ", "LWU[GP] "), 17, 2);
}
std::string LWC1_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_fpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "LWC1 ", "LWC1[GP] "));
}
std::string SWC1_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_fpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "SWC1 ", "SWC1[GP] "));
}
std::string LDC1_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_fpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "LDC1 ", "LDC1[GP] "));
}
std::string SDC1_GP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp_fpr(context, value,
                               nanomips_size_variant::Mnemonic(context, "SDC1 ", "SDC1[GP] "));
}

// 48-bit additions.
std::string ADDIU_48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_addition48(context, value,
                                   nanomips_size_variant::Mnemonic(context, "ADDIU ", "ADDIU[48] "),
                                   NanoMipsGprName(context, NanoMipsRegister48(value)));
}
std::string ADDIU_GP48(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_addition48(
        context, value, nanomips_size_variant::Mnemonic(context, "ADDIU ", "ADDIU[GP48] "), "gp");
}

// Unsigned 12-bit offsets.
std::string LB_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LB ", "LB[U12] "), false);
}
std::string SB_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "SB ", "SB[U12] "), false);
}
std::string LBU_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LBU ", "LBU[U12] "), false);
}
std::string PREF_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_prefetch(
        context, value, nanomips_size_variant::Mnemonic(context, "PREF ", "PREF[U12] "), false);
}
std::string LH_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LH ", "LH[U12] "), false);
}
std::string SH_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "SH ", "SH[U12] "), false);
}
std::string LHU_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LHU ", "LHU[U12] "), false);
}
std::string LWU_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LWU ", "LWU[U12] "), false);
}
std::string LW_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LW ", "LW[U12] "), false);
}
std::string SW_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "SW ", "SW[U12] "), false);
}
std::string LWC1_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_fpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LWC1 ", "LWC1[U12] "), false);
}
std::string SWC1_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_fpr(
        context, value, nanomips_size_variant::Mnemonic(context, "SWC1 ", "SWC1[U12] "), false);
}
std::string LD_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LD ", "LD[U12] "), false);
}
std::string SD_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "SD ", "SD[U12] "), false);
}
std::string LDC1_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_fpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LDC1 ", "LDC1[U12] "), false);
}
std::string SDC1_U12(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_fpr(
        context, value, nanomips_size_variant::Mnemonic(context, "SDC1 ", "SDC1[U12] "), false);
}

// Signed 9-bit offsets.
std::string LB_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "LB ", "LB[S9] "), true);
}
std::string SB_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "SB ", "SB[S9] "), true);
}
std::string LBU_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LBU ", "LBU[S9] "), true);
}
std::string PREF_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_prefetch(
        context, value, nanomips_size_variant::Mnemonic(context, "PREF ", "PREF[S9] "), true);
}
std::string LH_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "LH ", "LH[S9] "), true);
}
std::string SH_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "SH ", "SH[S9] "), true);
}
std::string LHU_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LHU ", "LHU[S9] "), true);
}
std::string LWU_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LWU ", "LWU[S9] "), true);
}
std::string LW_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "LW ", "LW[S9] "), true);
}
std::string SW_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "SW ", "SW[S9] "), true);
}
std::string LWC1_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_fpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LWC1 ", "LWC1[S9] "), true);
}
std::string SWC1_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_fpr(
        context, value, nanomips_size_variant::Mnemonic(context, "SWC1 ", "SWC1[S9] "), true);
}
std::string LD_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "LD ", "LD[S9] "), true);
}
std::string SD_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_gpr(context, value,
                                  nanomips_size_variant::Mnemonic(context, "SD ", "SD[S9] "), true);
}
std::string LDC1_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_fpr(
        context, value, nanomips_size_variant::Mnemonic(context, "LDC1 ", "LDC1[S9] "), true);
}
std::string SDC1_S9(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_based_fpr(
        context, value, nanomips_size_variant::Mnemonic(context, "SDC1 ", "SDC1[S9] "), true);
}

// Compare and branch, 32 bits.
std::string BEQC_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_compare_branch32(
        context, value, nanomips_size_variant::Mnemonic(context, "BEQC ", "BEQC[32] "));
}
std::string BNEC_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_compare_branch32(
        context, value, nanomips_size_variant::Mnemonic(context, "BNEC ", "BNEC[32] "));
}

// 16 bits, three-bit register fields.
std::string LW_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_memory16(context, value,
                                 nanomips_size_variant::Mnemonic(context, "LW ", "LW[16] "), false,
                                 NanoMipsExtractBits(value, 0, 4) * 4);
}
std::string SW_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_memory16(context, value,
                                 nanomips_size_variant::Mnemonic(context, "SW ", "SW[16] "), true,
                                 NanoMipsExtractBits(value, 0, 4) * 4);
}
std::string LB_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_memory16(context, value,
                                 nanomips_size_variant::Mnemonic(context, "LB ", "LB[16] "), false,
                                 NanoMipsExtractBits(value, 0, 2));
}
std::string LBU_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_memory16(context, value,
                                 nanomips_size_variant::Mnemonic(context, "LBU ", "LBU[16] "),
                                 false, NanoMipsExtractBits(value, 0, 2));
}
std::string SB_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_memory16(context, value,
                                 nanomips_size_variant::Mnemonic(context, "SB ", "SB[16] "), true,
                                 NanoMipsExtractBits(value, 0, 2));
}
std::string LH_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_memory16(context, value,
                                 nanomips_size_variant::Mnemonic(context, "LH ", "LH[16] "), false,
                                 NanoMipsFieldInPlace(value, 2, 1));
}
std::string LHU_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_memory16(context, value,
                                 nanomips_size_variant::Mnemonic(context, "LHU ", "LHU[16] "),
                                 false, NanoMipsFieldInPlace(value, 2, 1));
}
std::string SH_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_memory16(context, value,
                                 nanomips_size_variant::Mnemonic(context, "SH ", "SH[16] "), true,
                                 NanoMipsFieldInPlace(value, 2, 1));
}
std::string LW_GP16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp16(context, value,
                             nanomips_size_variant::Mnemonic(context, "LW ", "LW[GP16] "), false);
}
std::string SW_GP16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_gp16(context, value,
                             nanomips_size_variant::Mnemonic(context, "SW ", "SW[GP16] "), true);
}
std::string XOR_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_logical16(context, value,
                                  nanomips_size_variant::Mnemonic(context, "XOR ", "XOR[16] "));
}
std::string AND_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_logical16(context, value,
                                  nanomips_size_variant::Mnemonic(context, "AND ", "AND[16] "));
}
std::string OR_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_logical16(context, value,
                                  nanomips_size_variant::Mnemonic(context, "OR ", "OR[16] "));
}
std::string ADDU_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_three_gpr3(context, value,
                                   nanomips_size_variant::Mnemonic(context, "ADDU ", "ADDU[16] "),
                                   size_variant_register_list);
}
std::string SUBU_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_three_gpr3(context, value,
                                   nanomips_size_variant::Mnemonic(context, "SUBU ", "SUBU[16] "),
                                   size_variant_register_list);
}
std::string LWXS_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_three_gpr3(context, value,
                                   nanomips_size_variant::Mnemonic(context, "LWXS ", "LWXS[16] "),
                                   size_variant_memory);
}
std::string ADDIU_R2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr3(context, value,
                                 nanomips_size_variant::Mnemonic(context, "ADDIU ", "ADDIU[R2] "),
                                 NanoMipsExtractBits(value, 0, 3) * 4);
}
std::string ADDIU_R1_SP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsFormat(
        size_variant_register_list,
        std::string(nanomips_size_variant::Mnemonic(context, "ADDIU ", "ADDIU[R1.SP] ")),
        nanomips_size_variant::Gpr3(context, value, 7), std::string("sp"),
        nanomips_size_variant::Hex(NanoMipsExtractBits(value, 0, 6) * 4));
}
std::string SLL_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr3(context, value,
                                 nanomips_size_variant::Mnemonic(context, "SLL ", "SLL[16] "),
                                 NanoMipsZeroMeansEight(NanoMipsExtractBits(value, 0, 3)));
}
std::string SRL_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr3(context, value,
                                 nanomips_size_variant::Mnemonic(context, "SRL ", "SRL[16] "),
                                 NanoMipsZeroMeansEight(NanoMipsExtractBits(value, 0, 3)));
}
std::string ANDI_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_two_gpr3(context, value,
                                 nanomips_size_variant::Mnemonic(context, "ANDI ", "ANDI[16] "),
                                 NanoMipsByteHalfMask(NanoMipsExtractBits(value, 0, 4)));
}
std::string BEQC_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_compare_branch16(
        context, value, nanomips_size_variant::Mnemonic(context, "BEQC ", "BEQC[16] "));
}
std::string BNEC_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_compare_branch16(
        context, value, nanomips_size_variant::Mnemonic(context, "BNEC ", "BNEC[16] "));
}

// 16 bits, five-bit register fields.
std::string LW_SP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_sp16(context, value,
                             nanomips_size_variant::Mnemonic(context, "LW ", "LW[SP] "));
}
std::string SW_SP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_sp16(context, value,
                             nanomips_size_variant::Mnemonic(context, "SW ", "SW[SP] "));
}
std::string ADDIU_RS5(const NanoMipsDecodeContext& context, std::uint64_t value) {
    const std::string reg = nanomips_size_variant::Gpr(context, value, 5);
    return NanoMipsFormat(
        size_variant_register_list,
        std::string(nanomips_size_variant::Mnemonic(context, "ADDIU ", "ADDIU[RS5] ")), reg, reg,
        NanoMipsDecimalText(static_cast<std::int64_t>(
            NanoMipsSignExtend(NanoMipsTwoPartField(value, 4, 0, 3), 3))));
}

// 16 bits, four-bit register fields.
std::string ADDU_4X4(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_arithmetic4x4(
        context, value, nanomips_size_variant::Mnemonic(context, "ADDU ", "ADDU[4X4] "));
}
std::string MUL_4X4(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_arithmetic4x4(
        context, value, nanomips_size_variant::Mnemonic(context, "MUL ", "MUL[4X4] "));
}
std::string LW_4X4(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_memory4x4(
        context, value, nanomips_size_variant::Mnemonic(context, "LW ", "LW[4X4] "), NanoMipsGpr4);
}
std::string SW_4X4(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return size_variant_memory4x4(context, value,
                                  nanomips_size_variant::Mnemonic(context, "SW ", "SW[4X4] "),
                                  NanoMipsGpr4Zero);
}

} // namespace nanomips_formatters
} // namespace disasm
