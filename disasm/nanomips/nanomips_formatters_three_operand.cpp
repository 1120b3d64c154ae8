// The three-operand forms of the nanoMIPS catalogue: register-register arithmetic, DSP, shift,
// multiply and divide forms, indexed loads and stores, floating-point arithmetic and compares,
// shifts and immediates by a constant, the accumulator forms, the compare-and-branch forms,
// MOVE.BALC, TEQ and TNE, the base plus 9-bit offset forms, LLWPE and SCWPE, and RDHWR. Each
// formatter fills its format text (its mnemonic and the operand part) with its operand texts.

#include "disasm/nanomips/nanomips_decoder.h"
#include "disasm/nanomips/nanomips_formatters.h"
#include "disasm/nanomips/nanomips_operands.h"

namespace disasm {
namespace nanomips_formatters {

namespace {

using ThreeOperandName = std::string (*)(const NanoMipsDecodeContext&, std::uint64_t);

// The register fields of the 32-bit encodings.
constexpr std::uint64_t ThreeOperandRs(std::uint64_t value) {
    return NanoMipsExtractBits(value, 21, 5);
}
constexpr std::uint64_t ThreeOperandRt(std::uint64_t value) {
    return NanoMipsExtractBits(value, 16, 5);
}
constexpr std::uint64_t ThreeOperandRd(std::uint64_t value) {
    return NanoMipsExtractBits(value, 11, 5);
}
// The accumulator of the DSP forms, bits 15..14.
std::string ThreeOperandAc(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsAcName(context, NanoMipsExtractBits(value, 14, 2));
}

// Bits 15..11 (through `first`), then bits 20..16 and 25..21 (through `rest`).
std::string ThreeOperandDestinationFirst(const NanoMipsDecodeContext& context, std::uint64_t value,
                                         const char* format, ThreeOperandName first,
                                         ThreeOperandName rest) {
    return NanoMipsFormat(format, first(context, ThreeOperandRd(value)),
                          rest(context, ThreeOperandRt(value)),
                          rest(context, ThreeOperandRs(value)));
}
std::string ThreeOperandGprs(const NanoMipsDecodeContext& context, std::uint64_t value,
                             const char* format) {
    return ThreeOperandDestinationFirst(context, value, format, NanoMipsGprName, NanoMipsGprName);
}
std::string ThreeOperandFprs(const NanoMipsDecodeContext& context, std::uint64_t value,
                             const char* format) {
    return ThreeOperandDestinationFirst(context, value, format, NanoMipsFprName, NanoMipsFprName);
}
// The floating-point indexed loads and stores: the data register is an FPR.
std::string ThreeOperandFprIndexed(const NanoMipsDecodeContext& context, std::uint64_t value,
                                   const char* format) {
    return ThreeOperandDestinationFirst(context, value, format, NanoMipsFprName, NanoMipsGprName);
}

// The DSP shifts by a register: the shifted register (bits 25..21) before the amount (20..16).
std::string ThreeOperandShiftRegisterSecond(const NanoMipsDecodeContext& context,
                                            std::uint64_t value, const char* format) {
    return NanoMipsFormat(format, NanoMipsGprName(context, ThreeOperandRd(value)),
                          NanoMipsGprName(context, ThreeOperandRs(value)),
                          NanoMipsGprName(context, ThreeOperandRt(value)));
}

// Bits 25..21 and 20..16, then the unsigned field of `size` bits at `first`, as it stands.
std::string ThreeOperandRegistersAndValue(const NanoMipsDecodeContext& context, std::uint64_t value,
                                          const char* format, std::uint32_t first,
                                          std::uint32_t size) {
    return NanoMipsFormat(format, NanoMipsGprName(context, ThreeOperandRs(value)),
                          NanoMipsGprName(context, ThreeOperandRt(value)),
                          NanoMipsValueText("0x%x", NanoMipsExtractBits(value, first, size)));
}

std::string ThreeOperandAccumulatorFirst(const NanoMipsDecodeContext& context, std::uint64_t value,
                                         const char* format) {
    return NanoMipsFormat(format, ThreeOperandAc(context, value),
                          NanoMipsGprName(context, ThreeOperandRt(value)),
                          NanoMipsGprName(context, ThreeOperandRs(value)));
}

// The extractions: the destination (bits 25..21), the accumulator, then the shift of bits
// 20..16, a register or a constant.
std::string ThreeOperandExtractByRegister(const NanoMipsDecodeContext& context, std::uint64_t value,
                                          const char* format) {
    return NanoMipsFormat(format, NanoMipsGprName(context, ThreeOperandRs(value)),
                          ThreeOperandAc(context, value),
                          NanoMipsGprName(context, ThreeOperandRt(value)));
}
std::string ThreeOperandExtractByConstant(const NanoMipsDecodeContext& context, std::uint64_t value,
                                          const char* format) {
    return NanoMipsFormat(format, NanoMipsGprName(context, ThreeOperandRs(value)),
                          ThreeOperandAc(context, value),
                          NanoMipsValueText("0x%x", ThreeOperandRt(value)));
}

// BGEC and its kin: bits 20..16, bits 25..21, the target of the s15 offset.
std::string ThreeOperandCompareBranch(const NanoMipsDecodeContext& context, std::uint64_t value,
                                      const char* format) {
    return NanoMipsFormat(format, NanoMipsGprName(context, ThreeOperandRt(value)),
                          NanoMipsGprName(context, ThreeOperandRs(value)),
                          NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 13), 4));
}
// BEQIC and its kin: bits 25..21, the unsigned constant of bits 17..11, the target of the s12
// offset.
std::string ThreeOperandCompareImmediateBranch(const NanoMipsDecodeContext& context,
                                               std::uint64_t value, const char* format) {
    return NanoMipsFormat(format, NanoMipsGprName(context, ThreeOperandRs(value)),
                          NanoMipsValueText("0x%x", NanoMipsExtractBits(value, 11, 7)),
                          NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 10), 4));
}

// TEQ and TNE: bits 20..16, bits 25..21, the code of bits 15..11.
std::string ThreeOperandTrap(const NanoMipsDecodeContext& context, std::uint64_t value,
                             const char* format) {
    return NanoMipsFormat(format, NanoMipsGprName(context, ThreeOperandRt(value)),
                          NanoMipsGprName(context, ThreeOperandRs(value)),
                          NanoMipsValueText("0x%x", ThreeOperandRd(value)));
}

// The base plus 9-bit offset forms: the first operand's text, the offset's, the base register
// (bits 20..16).
std::string ThreeOperandBaseOffset(const NanoMipsDecodeContext& context, std::uint64_t value,
                                   const char* format, const std::string& first,
                                   const std::string& offset) {
    return NanoMipsFormat(format, first, offset, NanoMipsGprName(context, ThreeOperandRt(value)));
}
std::string ThreeOperandS9Text(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsImmediateText(context, NanoMipsS9Offset(value));
}
std::string ThreeOperandGprBase(const NanoMipsDecodeContext& context, std::uint64_t value,
                                const char* format) {
    return ThreeOperandBaseOffset(context, value, format,
                                  NanoMipsGprName(context, ThreeOperandRs(value)),
                                  ThreeOperandS9Text(context, value));
}
// The coprocessor 2 loads and stores name their register "CP%d".
std::string ThreeOperandCp2Base(const NanoMipsDecodeContext& context, std::uint64_t value,
                                const char* format) {
    return ThreeOperandBaseOffset(context, value, format,
                                  NanoMipsValueText("CP%d", ThreeOperandRs(value)),
                                  ThreeOperandS9Text(context, value));
}
// ASET and ACLR: the bit number of bits 23..21.
std::string ThreeOperandBitBase(const NanoMipsDecodeContext& context, std::uint64_t value,
                                const char* format) {
    return ThreeOperandBaseOffset(context, value, format,
                                  NanoMipsValueText("0x%x", NanoMipsExtractBits(value, 21, 3)),
                                  ThreeOperandS9Text(context, value));
}
// PREFE and CACHE: the hint or operation of bits 25..21.
std::string ThreeOperandOperationBase(const NanoMipsDecodeContext& context, std::uint64_t value,
                                      const char* format, const std::string& offset) {
    return ThreeOperandBaseOffset(context, value, format,
                                  NanoMipsValueText("0x%x", ThreeOperandRs(value)), offset);
}

// LLWPE and SCWPE: the first register (bits 25..21), the second (bits 7..3), the base in
// parentheses.
std::string ThreeOperandPairedEva(const NanoMipsDecodeContext& context, std::uint64_t value,
                                  const char* format) {
    return NanoMipsFormat(format, NanoMipsGprName(context, ThreeOperandRs(value)),
                          NanoMipsGprName(context, NanoMipsExtractBits(value, 3, 5)),
                          NanoMipsGprName(context, ThreeOperandRt(value)));
}

} // namespace

std::string PICK_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "PICK.QB %s, %s, %s");
}
std::string SUBQ_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SUBQ.PH %s, %s, %s");
}
std::string PICK_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "PICK.PH %s, %s, %s");
}
std::string SUBQH_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SUBQH.W %s, %s, %s");
}
std::string SUBU_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SUBU.QB %s, %s, %s");
}
std::string SUBU_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SUBU.PH %s, %s, %s");
}
std::string ROTRV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "ROTRV %s, %s, %s");
}
std::string ADDSC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "ADDSC %s, %s, %s");
}
std::string ADDWC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "ADDWC %s, %s, %s");
}
std::string DSLLV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DSLLV %s, %s, %s");
}
std::string DSRLV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DSRLV %s, %s, %s");
}
std::string DSRAV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DSRAV %s, %s, %s");
}
std::string DMULU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DMULU %s, %s, %s");
}
std::string DMUHU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DMUHU %s, %s, %s");
}
std::string DADDU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DADDU %s, %s, %s");
}
std::string DDIVU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DDIVU %s, %s, %s");
}
std::string DSUBU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DSUBU %s, %s, %s");
}
std::string DMODU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DMODU %s, %s, %s");
}
std::string MULEQ_S_W_PHL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MULEQ_S.W.PHL %s, %s, %s");
}
std::string MULEQ_S_W_PHR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MULEQ_S.W.PHR %s, %s, %s");
}
std::string SLLV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SLLV %s, %s, %s");
}
std::string SRLV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SRLV %s, %s, %s");
}
std::string SRAV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SRAV %s, %s, %s");
}
std::string MULU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MULU %s, %s, %s");
}
std::string MUHU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MUHU %s, %s, %s");
}
std::string DIVU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DIVU %s, %s, %s");
}
std::string MODU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MODU %s, %s, %s");
}
std::string MOVZ(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MOVZ %s, %s, %s");
}
std::string MOVN(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MOVN %s, %s, %s");
}
std::string SLTU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SLTU %s, %s, %s");
}
std::string FORK(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "FORK %s, %s, %s");
}
std::string DMUL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DMUL %s, %s, %s");
}
std::string DMUH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DMUH %s, %s, %s");
}
std::string DADD(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DADD %s, %s, %s");
}
std::string DDIV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DDIV %s, %s, %s");
}
std::string DMOD(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DMOD %s, %s, %s");
}
std::string DSUB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DSUB %s, %s, %s");
}
std::string PRECR_QB_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "PRECR.QB.PH %s, %s, %s");
}
std::string CMPGU_EQ_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "CMPGU.EQ.QB %s, %s, %s");
}
std::string PRECRQ_PH_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "PRECRQ.PH.W %s, %s, %s");
}
std::string CMPGU_LT_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "CMPGU.LT.QB %s, %s, %s");
}
std::string CMPGU_LE_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "CMPGU.LE.QB %s, %s, %s");
}
std::string ADDQH_R_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "ADDQH_R.PH %s, %s, %s");
}
std::string MULQ_RS_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MULQ_RS.PH %s, %s, %s");
}
std::string ADDUH_R_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "ADDUH_R.QB %s, %s, %s");
}
std::string SUBQH_R_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SUBQH_R.PH %s, %s, %s");
}
std::string SUBUH_R_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SUBUH_R.QB %s, %s, %s");
}
std::string ADDQ_S_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "ADDQ_S.PH %s, %s, %s");
}
std::string ADDQH_R_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "ADDQH_R.W %s, %s, %s");
}
std::string ADDU_S_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "ADDU_S.QB %s, %s, %s");
}
std::string ADDU_S_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "ADDU_S.PH %s, %s, %s");
}
std::string MULQ_S_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MULQ_S.PH %s, %s, %s");
}
std::string MULQ_RS_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MULQ_RS.W %s, %s, %s");
}
std::string PACKRL_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "PACKRL.PH %s, %s, %s");
}
std::string SUBQ_S_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SUBQ_S.PH %s, %s, %s");
}
std::string SUBQH_R_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SUBQH_R.W %s, %s, %s");
}
std::string SUBU_S_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SUBU_S.QB %s, %s, %s");
}
std::string SUBU_S_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SUBU_S.PH %s, %s, %s");
}
std::string MUH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MUH %s, %s, %s");
}
std::string ADD(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "ADD %s, %s, %s");
}
std::string DIV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "DIV %s, %s, %s");
}
std::string MOD(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "MOD %s, %s, %s");
}

std::string SHRAV_R_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandShiftRegisterSecond(context, value, "SHRAV_R.PH %s, %s, %s");
}
std::string SHRAV_R_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandShiftRegisterSecond(context, value, "SHRAV_R.QB %s, %s, %s");
}
std::string SHLLV_S_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandShiftRegisterSecond(context, value, "SHLLV_S.PH %s, %s, %s");
}
std::string SHRAV_R_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandShiftRegisterSecond(context, value, "SHRAV_R.W %s, %s, %s");
}
std::string SHLLV_S_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandShiftRegisterSecond(context, value, "SHLLV_S.W %s, %s, %s");
}

std::string LHUXS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "LHUXS %s, %s(%s)");
}
std::string LWUXS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "LWUXS %s, %s(%s)");
}
std::string LBUX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "LBUX %s, %s(%s)");
}
std::string LHUX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "LHUX %s, %s(%s)");
}
std::string LWUX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "LWUX %s, %s(%s)");
}
std::string LHXS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "LHXS %s, %s(%s)");
}
std::string SHXS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SHXS %s, %s(%s)");
}
std::string SWXS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SWXS %s, %s(%s)");
}
std::string LDXS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "LDXS %s, %s(%s)");
}
std::string SDXS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprs(context, value, "SDXS %s, %s(%s)");
}
std::string LWC1X(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprIndexed(context, value, "LWC1X %s, %s(%s)");
}
std::string SWC1X(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprIndexed(context, value, "SWC1X %s, %s(%s)");
}
std::string LDC1X(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprIndexed(context, value, "LDC1X %s, %s(%s)");
}
std::string SDC1X(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprIndexed(context, value, "SDC1X %s, %s(%s)");
}

std::string MADDF_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "MADDF.S %s, %s, %s");
}
std::string MADDF_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "MADDF.D %s, %s, %s");
}
std::string MSUBF_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "MSUBF.S %s, %s, %s");
}
std::string MSUBF_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "MSUBF.D %s, %s, %s");
}
std::string ADD_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "ADD.S %s, %s, %s");
}
std::string SUB_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "SUB.S %s, %s, %s");
}
std::string MUL_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "MUL.S %s, %s, %s");
}
std::string SEL_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "SEL.S %s, %s, %s");
}
std::string SEL_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "SEL.D %s, %s, %s");
}
std::string DIV_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "DIV.S %s, %s, %s");
}
std::string ADD_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "ADD.D %s, %s, %s");
}
std::string SUB_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "SUB.D %s, %s, %s");
}
std::string MUL_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "MUL.D %s, %s, %s");
}
std::string DIV_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "DIV.D %s, %s, %s");
}
std::string MIN_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "MIN.S %s, %s, %s");
}
std::string MIN_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "MIN.D %s, %s, %s");
}
std::string MAX_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "MAX.S %s, %s, %s");
}
std::string MAX_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "MAX.D %s, %s, %s");
}
std::string CMP_SUEQ_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SUEQ.S %s, %s, %s");
}
std::string CMP_SULT_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SULT.S %s, %s, %s");
}
std::string CMP_SULE_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SULE.S %s, %s, %s");
}
std::string CMP_SUNE_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SUNE.S %s, %s, %s");
}
std::string CMP_SUEQ_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SUEQ.D %s, %s, %s");
}
std::string CMP_SULT_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SULT.D %s, %s, %s");
}
std::string CMP_SULE_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SULE.D %s, %s, %s");
}
std::string CMP_SUNE_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SUNE.D %s, %s, %s");
}
std::string CMP_UEQ_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.UEQ.S %s, %s, %s");
}
std::string CMP_ULT_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.ULT.S %s, %s, %s");
}
std::string CMP_ULE_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.ULE.S %s, %s, %s");
}
std::string CMP_SAF_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SAF.S %s, %s, %s");
}
std::string CMP_SUN_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SUN.S %s, %s, %s");
}
std::string CMP_SEQ_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SEQ.S %s, %s, %s");
}
std::string CMP_SLT_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SLT.S %s, %s, %s");
}
std::string CMP_SLE_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SLE.S %s, %s, %s");
}
std::string CMP_UNE_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.UNE.S %s, %s, %s");
}
std::string CMP_SOR_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SOR.S %s, %s, %s");
}
std::string CMP_SNE_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SNE.S %s, %s, %s");
}
std::string CMP_UEQ_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.UEQ.D %s, %s, %s");
}
std::string CMP_ULT_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.ULT.D %s, %s, %s");
}
std::string CMP_ULE_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.ULE.D %s, %s, %s");
}
std::string CMP_SAF_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SAF.D %s, %s, %s");
}
std::string CMP_SUN_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SUN.D %s, %s, %s");
}
std::string CMP_SEQ_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SEQ.D %s, %s, %s");
}
std::string CMP_SLT_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SLT.D %s, %s, %s");
}
std::string CMP_SLE_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SLE.D %s, %s, %s");
}
std::string CMP_UNE_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.UNE.D %s, %s, %s");
}
std::string CMP_SOR_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SOR.D %s, %s, %s");
}
std::string CMP_SNE_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandFprs(context, value, "CMP.SNE.D %s, %s, %s");
}

std::string SHRA_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SHRA.PH %s, %s, %s", 12, 4);
}
std::string SHLL_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SHLL.PH %s, %s, %s", 12, 4);
}
std::string SHRL_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SHRL.PH %s, %s, %s", 12, 4);
}
std::string SHRA_R_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SHRA_R.PH %s, %s, %s", 12, 4);
}
std::string SHLL_S_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SHLL_S.PH %s, %s, %s", 12, 4);
}
std::string SHLL_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SHLL.QB %s, %s, %s", 13, 3);
}
std::string SHRL_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SHRL.QB %s, %s, %s", 13, 3);
}
std::string SHRA_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SHRA.QB %s, %s, %s", 13, 3);
}
std::string SHRA_R_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SHRA_R.QB %s, %s, %s", 13, 3);
}
std::string PRECR_SRA_R_PH_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "PRECR_SRA_R.PH.W %s, %s, %s", 11, 5);
}
std::string DROTR32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "DROTR32 %s, %s, %s", 0, 5);
}
std::string DROTR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "DROTR %s, %s, %s", 0, 5);
}
std::string ROTR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "ROTR %s, %s, %s", 0, 5);
}
std::string DSLL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "DSLL %s, %s, %s", 0, 5);
}
std::string DSRL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "DSRL %s, %s, %s", 0, 5);
}
std::string DSRA(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "DSRA %s, %s, %s", 0, 5);
}
std::string SLTIU(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SLTIU %s, %s, %s", 0, 12);
}
std::string XORI(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "XORI %s, %s, %s", 0, 12);
}
std::string SLTI(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SLTI %s, %s, %s", 0, 12);
}
std::string SEQI(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandRegistersAndValue(context, value, "SEQI %s, %s, %s", 0, 12);
}

std::string DPAQX_SA_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPAQX_SA.W.PH %s, %s, %s");
}
std::string DPSQX_SA_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPSQX_SA.W.PH %s, %s, %s");
}
std::string MULSAQ_S_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "MULSAQ_S.W.PH %s, %s, %s");
}
std::string MAQ_S_W_PHR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "MAQ_S.W.PHR %s, %s, %s");
}
std::string MAQ_S_W_PHL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "MAQ_S.W.PHL %s, %s, %s");
}
std::string DPAQ_S_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPAQ_S.W.PH %s, %s, %s");
}
std::string DPSQ_S_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPSQ_S.W.PH %s, %s, %s");
}
std::string DPAQ_SA_L_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPAQ_SA.L.W %s, %s, %s");
}
std::string DPSQ_SA_L_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPSQ_SA.L.W %s, %s, %s");
}
std::string DPAU_H_QBL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPAU.H.QBL %s, %s, %s");
}
std::string DPSU_H_QBL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPSU.H.QBL %s, %s, %s");
}
std::string MULSA_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "MULSA.W.PH %s, %s, %s");
}
std::string DPAU_H_QBR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPAU.H.QBR %s, %s, %s");
}
std::string DPSU_H_QBR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPSU.H.QBR %s, %s, %s");
}
std::string DPAX_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPAX.W.PH %s, %s, %s");
}
std::string DPSX_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandAccumulatorFirst(context, value, "DPSX.W.PH %s, %s, %s");
}

std::string EXTRV_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandExtractByRegister(context, value, "EXTRV.W %s, %s, %s");
}
std::string EXTPDPV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandExtractByRegister(context, value, "EXTPDPV %s, %s, %s");
}
std::string EXTPV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandExtractByRegister(context, value, "EXTPV %s, %s, %s");
}
std::string EXTRV_RS_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandExtractByRegister(context, value, "EXTRV_RS.W %s, %s, %s");
}
std::string EXTRV_R_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandExtractByRegister(context, value, "EXTRV_R.W %s, %s, %s");
}
std::string EXTRV_S_H(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandExtractByRegister(context, value, "EXTRV_S.H %s, %s, %s");
}

std::string EXTP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandExtractByConstant(context, value, "EXTP %s, %s, %s");
}
std::string EXTR_RS_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandExtractByConstant(context, value, "EXTR_RS.W %s, %s, %s");
}

std::string BGEUC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCompareBranch(context, value, "BGEUC %s, %s, %s");
}
std::string BLTUC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCompareBranch(context, value, "BLTUC %s, %s, %s");
}
std::string BGEC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCompareBranch(context, value, "BGEC %s, %s, %s");
}
std::string BLTC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCompareBranch(context, value, "BLTC %s, %s, %s");
}

std::string BEQIC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCompareImmediateBranch(context, value, "BEQIC %s, %s, %s");
}
std::string BGEIC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCompareImmediateBranch(context, value, "BGEIC %s, %s, %s");
}
std::string BNEIC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCompareImmediateBranch(context, value, "BNEIC %s, %s, %s");
}
std::string BLTIC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCompareImmediateBranch(context, value, "BLTIC %s, %s, %s");
}

std::string MOVE_BALC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsFormat(
        "MOVE.BALC %s, %s, %s",
        NanoMipsGprName(context, NanoMipsRemapRegister(context, NanoMipsExtractBits(value, 24, 1),
                                                       NanoMipsGpr1, 2)),
        NanoMipsGprName(context,
                        NanoMipsRemapRegister(context, NanoMipsTwoPartField(value, 25, 21, 3),
                                              NanoMipsGpr4Zero, 16)),
        NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 20), 4));
}

std::string TEQ(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandTrap(context, value, "TEQ %s, %s, %s");
}
std::string TNE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandTrap(context, value, "TNE %s, %s, %s");
}

std::string UALH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprBase(context, value, "UALH %s, %s(%s)");
}
std::string UASH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprBase(context, value, "UASH %s, %s(%s)");
}
std::string LBUE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprBase(context, value, "LBUE %s, %s(%s)");
}
std::string LHUE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandGprBase(context, value, "LHUE %s, %s(%s)");
}
std::string LWC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCp2Base(context, value, "LWC2 %s, %s(%s)");
}
std::string SWC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCp2Base(context, value, "SWC2 %s, %s(%s)");
}
std::string LDC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCp2Base(context, value, "LDC2 %s, %s(%s)");
}
std::string SDC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandCp2Base(context, value, "SDC2 %s, %s(%s)");
}
std::string ASET(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandBitBase(context, value, "ASET %s, %s(%s)");
}
std::string ACLR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandBitBase(context, value, "ACLR %s, %s(%s)");
}
std::string PREFE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandOperationBase(context, value, "PREFE %s, %s(%s)",
                                     ThreeOperandS9Text(context, value));
}
std::string CACHE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // CACHE alone prints a non-negative offset in decimal.
    return ThreeOperandOperationBase(context, value, "CACHE %s, %s(%s)",
                                     NanoMipsDecimalText(NanoMipsS9Offset(value)));
}

std::string LLWPE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandPairedEva(context, value, "LLWPE %s, %s, (%s)");
}
std::string SCWPE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return ThreeOperandPairedEva(context, value, "SCWPE %s, %s, (%s)");
}

std::string RDHWR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsFormat("RDHWR %s, %s, %s", NanoMipsGprName(context, ThreeOperandRs(value)),
                          NanoMipsValueText("CP%d", ThreeOperandRt(value)),
                          NanoMipsValueText("0x%x", NanoMipsExtractBits(value, 11, 3)));
}

} // namespace nanomips_formatters
} // namespace disasm
