// The formatters whose mnemonic stands fixed in the format text: three-register arithmetic and
// DSP precision forms, the indexed and EVA loads and stores, the load-linked and
// store-conditional forms, the bit-field and scaled-add forms, the multiple loads and stores,
// the 16-bit register-pair moves and the moves from and to another thread context.

#include "disasm/nanomips/nanomips_decoder.h"
#include "disasm/nanomips/nanomips_formatters.h"
#include "disasm/nanomips/nanomips_operands.h"

namespace disasm {

namespace {

std::string FourOperandGpr(const NanoMipsDecodeContext& context, std::uint64_t value,
                           std::uint32_t low) {
    return NanoMipsGprName(context, NanoMipsExtractBits(value, low, 5));
}

// rd (15..11), rs (20..16), rt (25..21): the three-register and the indexed forms.
std::string FourOperandThreeRegisters(const NanoMipsDecodeContext& context, const char* format,
                                      std::uint64_t value) {
    return NanoMipsFormat(format, FourOperandGpr(context, value, 11),
                          FourOperandGpr(context, value, 16), FourOperandGpr(context, value, 21));
}

// rt (25..21), rs (20..16) and a constant of bits low+size-1..low.
std::string FourOperandTwoRegistersConstant(const NanoMipsDecodeContext& context,
                                            const char* format, std::uint64_t value,
                                            std::uint32_t low, std::uint32_t size) {
    return NanoMipsFormat(format, FourOperandGpr(context, value, 21),
                          FourOperandGpr(context, value, 16),
                          NanoMipsValueText("0x%x", NanoMipsExtractBits(value, low, size)));
}

// rt (25..21), the 9-bit signed offset (bits 7..low, sign in bit 15) and the base (20..16).
std::string FourOperandOffsetBase(const NanoMipsDecodeContext& context, const char* format,
                                  std::uint64_t value, std::uint32_t low) {
    return NanoMipsFormat(format, FourOperandGpr(context, value, 21),
                          NanoMipsImmediateText(context, NanoMipsS9Offset(value, low)),
                          FourOperandGpr(context, value, 16));
}

// LL and SC print the same offset in decimal whatever its sign.
std::string FourOperandDecimalOffsetBase(const NanoMipsDecodeContext& context, const char* format,
                                         std::uint64_t value) {
    return NanoMipsFormat(format, FourOperandGpr(context, value, 21),
                          NanoMipsDecimalText(NanoMipsS9Offset(value, 2)),
                          FourOperandGpr(context, value, 16));
}

// rd, rs, rt as the three-register forms, then a constant of bits low+size-1..low.
std::string FourOperandThreeRegistersConstant(const NanoMipsDecodeContext& context,
                                              const char* format, std::uint64_t value,
                                              std::uint32_t low, std::uint32_t size) {
    return NanoMipsFormat(format, FourOperandGpr(context, value, 11),
                          FourOperandGpr(context, value, 16), FourOperandGpr(context, value, 21),
                          NanoMipsValueText("0x%x", NanoMipsExtractBits(value, low, size)));
}

// The insert and extract forms: position in bits 4..0, then bits 10..6 as they stand (insert)
// or plus one (extract, the field size).
std::string FourOperandBitField(const NanoMipsDecodeContext& context, const char* format,
                                std::uint64_t value, std::uint64_t plus) {
    return NanoMipsFormat(format, FourOperandGpr(context, value, 21),
                          FourOperandGpr(context, value, 16),
                          NanoMipsValueText("0x%x", NanoMipsExtractBits(value, 0, 5)),
                          NanoMipsValueText("0x%x", NanoMipsExtractBits(value, 6, 5) + plus));
}

// rt, the full 9-bit offset, the base and the register count (bits 14..12, 0 meaning 8).
std::string FourOperandMultiple(const NanoMipsDecodeContext& context, const char* format,
                                std::uint64_t value) {
    return NanoMipsFormat(
        format, FourOperandGpr(context, value, 21),
        NanoMipsImmediateText(context, NanoMipsS9Offset(value, 0)),
        FourOperandGpr(context, value, 16),
        NanoMipsValueText("0x%x", NanoMipsZeroMeansEight(NanoMipsExtractBits(value, 12, 3))));
}

// The register pair of MOVEP and MOVEP[REV] (p: bit 3 above bit 8) and its two four-bit
// registers (r: bit 4 above bits 2..0; s: bit 9 above bits 7..5).
struct FourOperandMovePair {
    std::string first, second, r, s;
};
FourOperandMovePair FourOperandMovePairOperands(const NanoMipsDecodeContext& context,
                                                std::uint64_t value, const std::uint64_t* list) {
    const std::uint64_t p = NanoMipsTwoPartField(value, 3, 8, 1);
    const std::uint64_t r = NanoMipsTwoPartField(value, 4, 0, 3);
    const std::uint64_t s = NanoMipsTwoPartField(value, 9, 5, 3);
    return {NanoMipsGprName(context, NanoMipsRemapRegister(context, p, NanoMipsFirstPairList, 4)),
            NanoMipsGprName(context, NanoMipsRemapRegister(context, p, NanoMipsSecondPairList, 4)),
            NanoMipsGprName(context, NanoMipsRemapRegister(context, r, list, 16)),
            NanoMipsGprName(context, NanoMipsRemapRegister(context, s, list, 16))};
}

// The texts of one family of the moves from and to another thread context, by rule.
struct FourOperandThreadMoveTexts {
    const char* cp0;      // u = 0, h = 0
    const char* cp0_high; // u = 0, h = 1
    const char* gpr;      // sel 0
    const char* lo[4];    // sel 1, n = 0, 4, 8, 12
    const char* hi[4];    // sel 1, n = 1, 5, 9, 13
    const char* dsp;      // sel 1, n = 16
    const char* fpr;      // sel 2
    const char* fpr_high; // sel 2, h = 1
    const char* fpu_ctrl; // sel 3
    const char* cp2;      // sel 4
    const char* cp2_high; // sel 4, h = 1
    const char* cp2_ctrl; // sel 5
    const char* general;  // any other
    bool gpr_n_first;     // MTTGPR names n before rt
};

const FourOperandThreadMoveTexts four_operand_mftr_texts = {
    "MFTC0 %s, %s",
    "MFTHC0 %s, %s",
    "MFTGPR %s, %s",
    {"MFTLO %s, ac0", "MFTLO %s, ac1", "MFTLO %s, ac2", "MFTLO %s, ac3"},
    {"MFTHI %s, ac0", "MFTHI %s, ac1", "MFTHI %s, ac2", "MFTHI %s, ac3"},
    "MFTDSP %s",
    "MFTC1 %s, %s",
    "MFTHC1 %s, %s",
    "CFTC1 %s, %s",
    "MFTC2 %s, %s",
    "MFTHC2 %s, %s",
    "CFTC2 %s, %s",
    "MFTR %s, %s, %s, %s, %s",
    false,
};

const FourOperandThreadMoveTexts four_operand_mttr_texts = {
    "MTTC0 %s, %s",
    "MTTHC0 %s, %s",
    "MTTGPR %s, %s",
    {"MTTLO %s, ac0", "MTTLO %s, ac1", "MTTLO %s, ac2", "MTTLO %s, ac3"},
    {"MTTHI %s, ac0", "MTTHI %s, ac1", "MTTHI %s, ac2", "MTTHI %s, ac3"},
    "MTTDSP %s",
    "MTTC1 %s, %s",
    "MTTHC1 %s, %s",
    "CTTC1 %s, %s",
    "MTTC2 %s, %s",
    "MTTHC2 %s, %s",
    "CTTC2 %s, %s",
    "MTTR %s, %s, %s, %s, %s",
    true,
};

std::string FourOperandThreadMove(const NanoMipsDecodeContext& context,
                                  const FourOperandThreadMoveTexts& texts, std::uint64_t value) {
    const std::string rt = FourOperandGpr(context, value, 21);
    const std::uint64_t n = NanoMipsExtractBits(value, 16, 5);
    const std::uint64_t sel = NanoMipsExtractBits(value, 11, 5);
    const std::uint64_t u = NanoMipsExtractBits(value, 10, 1);
    const std::uint64_t h = NanoMipsExtractBits(value, 3, 1);
    if (u == 0) {
        return NanoMipsFormat(h == 0 ? texts.cp0 : texts.cp0_high, rt,
                              NanoMipsCp0RegisterText(context, n, sel));
    }
    const std::string n_name = NanoMipsGprName(context, n);
    const char* with_n = nullptr;
    if (h == 0) {
        switch (sel) {
        case 0:
            return texts.gpr_n_first ? NanoMipsFormat(texts.gpr, n_name, rt)
                                     : NanoMipsFormat(texts.gpr, rt, n_name);
        case 1:
            if (n == 16) {
                return NanoMipsFormat(texts.dsp, rt);
            }
            // n is 4 times the accumulator, plus 1 for its high half.
            if (n < 16 && (n & 2) == 0) {
                return NanoMipsFormat((n & 1) == 0 ? texts.lo[n >> 2] : texts.hi[n >> 2], rt);
            }
            break;
        case 2:
            with_n = texts.fpr;
            break;
        case 3:
            with_n = texts.fpu_ctrl;
            break;
        case 4:
            with_n = texts.cp2;
            break;
        case 5:
            with_n = texts.cp2_ctrl;
            break;
        default:
            break;
        }
    } else if (sel == 2) {
        with_n = texts.fpr_high;
    } else if (sel == 4) {
        with_n = texts.cp2_high;
    }
    if (with_n != nullptr) {
        return NanoMipsFormat(with_n, rt, n_name);
    }
    return NanoMipsFormat(texts.general, rt, n_name, NanoMipsValueText("0x%x", u),
                          NanoMipsValueText("0x%x", sel), NanoMipsValueText("0x%x", h));
}

} // namespace

namespace nanomips_formatters {

// Three registers, the destination in bits 15..11.
std::string SUB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "SUB %s, %s, %s", value);
}
std::string NOR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "NOR %s, %s, %s", value);
}
std::string SLT(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "SLT %s, %s, %s", value);
}
std::string SOV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "SOV %s, %s, %s", value);
}
std::string PRECRQU_S_QB_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "PRECRQU_S.QB.PH %s, %s, %s", value);
}
std::string MULEU_S_PH_QBL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "MULEU_S.PH.QBL %s, %s, %s", value);
}
std::string MULEU_S_PH_QBR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "MULEU_S.PH.QBR %s, %s, %s", value);
}
std::string PRECRQ_RS_PH_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "PRECRQ_RS.PH.W %s, %s, %s", value);
}

// Indexed loads and stores: rd, index(base).
std::string LBX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "LBX %s, %s(%s)", value);
}
std::string SBX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "SBX %s, %s(%s)", value);
}
std::string LHX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "LHX %s, %s(%s)", value);
}
std::string SHX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "SHX %s, %s(%s)", value);
}
std::string LWX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "LWX %s, %s(%s)", value);
}
std::string SWX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "SWX %s, %s(%s)", value);
}
std::string LDX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "LDX %s, %s(%s)", value);
}
std::string SDX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegisters(context, "SDX %s, %s(%s)", value);
}

// Two registers and a constant.
std::string ORI(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandTwoRegistersConstant(context, "ORI %s, %s, %s", value, 0, 12);
}
std::string SRA(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandTwoRegistersConstant(context, "SRA %s, %s, %s", value, 0, 5);
}
std::string PRECR_SRA_PH_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandTwoRegistersConstant(context, "PRECR_SRA.PH.W %s, %s, %s", value, 11, 5);
}

// Register, offset(base): the EVA forms with the full offset, the load-linked and
// store-conditional forms with the word or doubleword offset.
std::string LBE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandOffsetBase(context, "LBE %s, %s(%s)", value, 0);
}
std::string SBE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandOffsetBase(context, "SBE %s, %s(%s)", value, 0);
}
std::string LHE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandOffsetBase(context, "LHE %s, %s(%s)", value, 0);
}
std::string SHE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandOffsetBase(context, "SHE %s, %s(%s)", value, 0);
}
std::string LWE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandOffsetBase(context, "LWE %s, %s(%s)", value, 0);
}
std::string SWE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandOffsetBase(context, "SWE %s, %s(%s)", value, 0);
}
std::string LLE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandOffsetBase(context, "LLE %s, %s(%s)", value, 2);
}
std::string SCE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandOffsetBase(context, "SCE %s, %s(%s)", value, 2);
}
std::string LLD(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandOffsetBase(context, "LLD %s, %s(%s)", value, 3);
}
std::string SCD(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandOffsetBase(context, "SCD %s, %s(%s)", value, 3);
}
std::string LL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandDecimalOffsetBase(context, "LL %s, %s(%s)", value);
}
std::string SC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandDecimalOffsetBase(context, "SC %s, %s(%s)", value);
}

// Three registers and a constant: the extract-word and scaled-add forms.
std::string EXTW(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegistersConstant(context, "EXTW %s, %s, %s, %s", value, 6, 5);
}
std::string EXTD(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegistersConstant(context, "EXTD %s, %s, %s, %s", value, 6, 5);
}
std::string EXTD32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegistersConstant(context, "EXTD32 %s, %s, %s, %s", value, 6, 5);
}
std::string LSA(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegistersConstant(context, "LSA %s, %s, %s, %s", value, 9, 2);
}
std::string DLSA(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreeRegistersConstant(context, "DLSA %s, %s, %s, %s", value, 9, 2);
}

// Bit-field insert and extract; neither adds 32 for the upper-half forms.
std::string INS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandBitField(context, "INS %s, %s, %s, %s", value, 0);
}
std::string DINS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandBitField(context, "DINS %s, %s, %s, %s", value, 0);
}
std::string DINSU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandBitField(context, "DINSU %s, %s, %s, %s", value, 0);
}
std::string DINSM(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandBitField(context, "DINSM %s, %s, %s, %s", value, 0);
}
std::string EXT(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandBitField(context, "EXT %s, %s, %s, %s", value, 1);
}
std::string DEXT(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandBitField(context, "DEXT %s, %s, %s, %s", value, 1);
}
std::string DEXTU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandBitField(context, "DEXTU %s, %s, %s, %s", value, 1);
}
std::string DEXTM(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandBitField(context, "DEXTM %s, %s, %s, %s", value, 1);
}
std::string DROTX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsFormat("DROTX %s, %s, %s, %s", FourOperandGpr(context, value, 21),
                          FourOperandGpr(context, value, 16),
                          NanoMipsValueText("0x%x", NanoMipsExtractBits(value, 0, 6)),
                          NanoMipsValueText("0x%x", NanoMipsExtractBits(value, 6, 6)));
}

// Multiple-register loads and stores.
std::string LWM(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandMultiple(context, "LWM %s, %s(%s), %s", value);
}
std::string SWM(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandMultiple(context, "SWM %s, %s(%s), %s", value);
}
std::string LDM(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandMultiple(context, "LDM %s, %s(%s), %s", value);
}
std::string SDM(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandMultiple(context, "SDM %s, %s(%s), %s", value);
}
std::string UALWM(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandMultiple(context, "UALWM %s, %s(%s), %s", value);
}
std::string UASWM(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandMultiple(context, "UASWM %s, %s(%s), %s", value);
}
std::string UALDM(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandMultiple(context, "UALDM %s, %s(%s), %s", value);
}
std::string UASDM(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandMultiple(context, "UASDM %s, %s(%s), %s", value);
}

// MOVEP moves the pair to two registers; MOVEP[REV] two registers to the pair.
std::string MOVEP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    const FourOperandMovePair o = FourOperandMovePairOperands(context, value, NanoMipsGpr4Zero);
    return NanoMipsFormat("MOVEP %s, %s, %s, %s", o.first, o.second, o.r, o.s);
}
std::string MOVEP_REV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    const FourOperandMovePair o = FourOperandMovePairOperands(context, value, NanoMipsGpr4);
    const std::string mnemonic = context.size_variant ? "MOVEP[REV] " : "MOVEP ";
    return mnemonic + NanoMipsFormat("%s, %s, %s, %s", o.r, o.s, o.first, o.second);
}

std::string MFTR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreadMove(context, four_operand_mftr_texts, value);
}
std::string MTTR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FourOperandThreadMove(context, four_operand_mttr_texts, value);
}

} // namespace nanomips_formatters
} // namespace disasm
