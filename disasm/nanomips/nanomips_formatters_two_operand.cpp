// The formatters of the two-operand forms (sign extension, counts, CRC, the coprocessor moves, the
// DSP accumulator and control forms, the floating-point conversions and moves), the size-variant
// trap, call and branch forms, SAVE and RESTORE, LUI and ALUIPC, the compact branches on a
// condition, a bit or a constant, and the first three-operand forms.

#include "disasm/nanomips/nanomips_decoder.h"
#include "disasm/nanomips/nanomips_formatters.h"
#include "disasm/nanomips/nanomips_operands.h"

namespace disasm {

namespace {

// The register of the five-bit field that starts at bit `first`.
std::string TwoOperandGpr(const NanoMipsDecodeContext& context, std::uint64_t value,
                          std::uint32_t first) {
    // NanoMipsExtractBits takes the lowest bit and a width, not a high and a low bit: a start of
    // 21 with width 5 reads bits 25..21. Five bits can hold 0 to 31, so the number stays within
    // the 32 general registers before it becomes a name.
    return NanoMipsGprName(context, NanoMipsExtractBits(value, first, 5));
}
// Cuts the same kind of field as TwoOperandGpr but names it from the floating-point set. The field
// itself doesn't say which set it belongs to, so the caller must pick the right helper: field
// value 4 is a valid register number in both.
std::string TwoOperandFpr(const NanoMipsDecodeContext& context, std::uint64_t value,
                          std::uint32_t first) {
    return NanoMipsFprName(context, NanoMipsExtractBits(value, first, 5));
}
// The DSP accumulator of bits 15..14.
std::string TwoOperandAc(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // Two bits give 0 to 3, which covers the four accumulators of the DSP module.
    return NanoMipsAcName(context, NanoMipsExtractBits(value, 14, 2));
}
// Prints a field that is already cut out, with no width or padding: 10 gives 0xa and 0 gives 0x0.
// The parameter is unsigned, so signed operands such as those of SHILO and REPL_PH go through
// NanoMipsDecimalText instead, which keeps their minus sign.
std::string TwoOperandHex(std::uint64_t field) {
    return NanoMipsValueText("0x%x", field);
}
// Coprocessor registers and conditions print as "CP" and their number.
std::string TwoOperandCoprocessor(std::uint64_t value) {
    // This number sits in bits 25..21, where the coprocessor 2 branches hold their condition. The
    // coprocessor moves keep theirs in bits 20..16 and have rt here, so they build the CP text
    // themselves.
    return NanoMipsValueText("CP%d", NanoMipsExtractBits(value, 21, 5));
}
// Nine signed bits cover -256 to 255. With the sign bit set and the other eight bits holding 0xfc,
// the offset is 0xfc - 0x100 = -4.
std::string TwoOperandS9Offset(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsImmediateText(context, NanoMipsS9Offset(value));
}
// The target of the 32-bit compact branches with a 15-bit offset (bits 13..1, sign in bit 0).
std::string TwoOperandTarget15(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The 13 names the top bit of the magnitude, which stays in place, while bit 0 supplies the
    // sign one position above it. Low bits 0x0010 mean 16 forward, 0x0001 means -16384, and 0x3fff
    // means -2, so the range is -16384 to 16382. The 4 is the length of the instruction, as the
    // offset counts from the one that follows.
    return NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 13), 4);
}

// Prints bits 25..21 and then bits 20..16. A word with 0x00850000 in these fields gives register 4
// first and register 5 second. The format must hold exactly two %s, one for each string passed.
std::string TwoOperandRtRs(const NanoMipsDecodeContext& context, std::uint64_t value,
                           const char* format) {
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 21),
                          TwoOperandGpr(context, value, 16));
}
// Reads the same two fields as TwoOperandRtRs in the opposite print order, for instructions where
// both registers are sources and rs is the left operand. With the wrong helper the text would
// still look valid but a compare would read backwards.
std::string TwoOperandRsRt(const NanoMipsDecodeContext& context, std::uint64_t value,
                           const char* format) {
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 16),
                          TwoOperandGpr(context, value, 21));
}
// A coprocessor 0 register is identified by number and select together, so both fields go into one
// call and come back as one operand. Register 12 with select 0 is Status, for instance, while
// register 12 with select 1 is IntCtl.
std::string TwoOperandCp0Move(const NanoMipsDecodeContext& context, std::uint64_t value,
                              const char* format) {
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 21),
                          NanoMipsCp0RegisterText(context, NanoMipsExtractBits(value, 16, 5),
                                                  NanoMipsExtractBits(value, 11, 5)));
}
// Here rt takes bits 25..21 and the coprocessor register bits 20..16. The register is given by
// number, with no name lookup, so field value 31 prints as CP31.
std::string TwoOperandCoprocessorMove(const NanoMipsDecodeContext& context, std::uint64_t value,
                                      const char* format) {
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 21),
                          NanoMipsValueText("CP%d", NanoMipsExtractBits(value, 16, 5)));
}
// The general register comes first in the text for both directions of the move. Whether it is read
// or written follows from the mnemonic, not from its position.
std::string TwoOperandFprMove(const NanoMipsDecodeContext& context, std::uint64_t value,
                              const char* format) {
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 21),
                          TwoOperandFpr(context, value, 16));
}
// Both fields name floating-point registers, the destination in bits 25..21 and the source in bits
// 20..16. The three-operand forms keep their destination in bits 15..11, so the two layouts can't
// share a helper.
std::string TwoOperandFprPair(const NanoMipsDecodeContext& context, std::uint64_t value,
                              const char* format) {
    return NanoMipsFormat(format, TwoOperandFpr(context, value, 21),
                          TwoOperandFpr(context, value, 16));
}
// The second register comes from bits 7..3, a place no other helper here uses for a register. The
// print order is bits 25..21, 7..3, 20..16, and the format puts the last one in parentheses
// because it holds the address.
std::string TwoOperandPairedLlSc(const NanoMipsDecodeContext& context, std::uint64_t value,
                                 const char* format) {
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 21),
                          TwoOperandGpr(context, value, 3), TwoOperandGpr(context, value, 16));
}
// The register in bits 20..16 is the index and the one in bits 25..21 is the base inside the
// parentheses. That is the reverse of the other memory forms here, which take their base from bits
// 20..16, so the two reads must not be swapped.
std::string TwoOperandFprIndexed(const NanoMipsDecodeContext& context, std::uint64_t value,
                                 const char* format) {
    return NanoMipsFormat(format, TwoOperandFpr(context, value, 11),
                          TwoOperandGpr(context, value, 16), TwoOperandGpr(context, value, 21));
}
// The tested floating-point register is in bits 25..21. The target uses bits 13..0, so the two
// operands share no bits.
std::string TwoOperandFprBranch(const NanoMipsDecodeContext& context, std::uint64_t value,
                                const char* format) {
    return NanoMipsFormat(format, TwoOperandFpr(context, value, 21),
                          TwoOperandTarget15(context, value));
}
// Differs from TwoOperandFprBranch in the first operand alone: the field in bits 25..21 is a
// condition number, not a register, and prints as CP1, for example.
std::string TwoOperandCp2Branch(const NanoMipsDecodeContext& context, std::uint64_t value,
                                const char* format) {
    return NanoMipsFormat(format, TwoOperandCoprocessor(value), TwoOperandTarget15(context, value));
}
// rt, the constant of `width` bits at bit 11, and the target of a 12-bit offset (bits 10..1,
// sign in bit 0).
std::string TwoOperandConstantBranch(const NanoMipsDecodeContext& context, std::uint64_t value,
                                     const char* format, std::uint32_t width) {
    // The offset takes bits 10..0, which is what leaves bit 11 upward free for the constant. Its
    // range is -2048 to 2046: low bits 0x001 give -2048 and 0x7ff give -2. A top bit of 13, as in
    // TwoOperandTarget15, would pull constant bits into the offset.
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 21),
                          TwoOperandHex(NanoMipsExtractBits(value, 11, width)),
                          NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 10), 4));
}
// The text runs from the lowest field to the highest: bits 15..11, 20..16, 25..21. The destination
// leads, and rs is the left source, which matters for forms that don't commute, such as the
// subtractions.
std::string TwoOperandRdRsRt(const NanoMipsDecodeContext& context, std::uint64_t value,
                             const char* format) {
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 11),
                          TwoOperandGpr(context, value, 16), TwoOperandGpr(context, value, 21));
}
// Swaps the two sources of TwoOperandRdRsRt. In the DSP shifts by register, rt holds the data and
// rs the shift amount, and the amount is printed last.
std::string TwoOperandRdRtRs(const NanoMipsDecodeContext& context, std::uint64_t value,
                             const char* format) {
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 11),
                          TwoOperandGpr(context, value, 21), TwoOperandGpr(context, value, 16));
}
// rt, rs and the five-bit constant that starts at bit `first`.
std::string TwoOperandRtRsConstant(const NanoMipsDecodeContext& context, std::uint64_t value,
                                   const char* format, std::uint32_t first) {
    // The constant is the one operand whose place varies, so its start bit is a parameter: 11 for
    // the DSP shifts and APPEND, 0 for the 64-bit shifts. Five bits limit it to 0x0 through 0x1f.
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 21),
                          TwoOperandGpr(context, value, 16),
                          TwoOperandHex(NanoMipsExtractBits(value, first, 5)));
}
// The accumulator takes the place of the destination register in the text. Bits 15..14 hold it, so
// this helper doesn't suit a form that has a register in bits 15..11.
std::string TwoOperandAccumulatorRsRt(const NanoMipsDecodeContext& context, std::uint64_t value,
                                      const char* format) {
    return NanoMipsFormat(format, TwoOperandAc(context, value), TwoOperandGpr(context, value, 16),
                          TwoOperandGpr(context, value, 21));
}
// Bits 20..16 are a number here, although most forms in this group keep rs there. An extraction
// that takes its shift from a register can't use this helper, as the register number would print
// as a hexadecimal constant.
std::string TwoOperandExtraction(const NanoMipsDecodeContext& context, std::uint64_t value,
                                 const char* format) {
    return NanoMipsFormat(format, TwoOperandGpr(context, value, 21), TwoOperandAc(context, value),
                          TwoOperandHex(NanoMipsExtractBits(value, 16, 5)));
}
// The floating-point counterpart of TwoOperandRdRsRt, with the same field positions: destination
// in bits 15..11, left source in bits 20..16, right source in bits 25..21.
std::string TwoOperandFprTriple(const NanoMipsDecodeContext& context, std::uint64_t value,
                                const char* format) {
    return NanoMipsFormat(format, TwoOperandFpr(context, value, 11),
                          TwoOperandFpr(context, value, 16), TwoOperandFpr(context, value, 21));
}
// The mnemonic text (the size-variant one under the flag) and the operand, a blank between.
std::string TwoOperandSizeVariant(const NanoMipsDecodeContext& context, const char* plain,
                                  const char* variant, const std::string& operand) {
    // The chosen text is wrapped in std::string so that it is passed the same way as the other %s
    // operands. The callers' texts end in a blank and the format adds another, so BREAK with code
    // 5 prints as "BREAK  0x5", or "BREAK[32]  0x5" when the flag is set.
    return NanoMipsFormat("%s %s", std::string(context.size_variant ? variant : plain), operand);
}
// The mnemonic text followed directly by the frame size and the register list.
std::string TwoOperandSaveRestore(const NanoMipsDecodeContext& context, const char* plain,
                                  const char* variant, std::uint64_t frame, std::uint64_t first,
                                  std::uint64_t count, std::uint64_t gp_flag) {
    // The format has no separators at all. The blank after the mnemonic comes from the end of the
    // mnemonic text, and the commas come from the list, so a caller that drops its trailing blank
    // would run the mnemonic into the frame size.
    return NanoMipsFormat("%s%s%s", std::string(context.size_variant ? variant : plain),
                          TwoOperandHex(frame),
                          NanoMipsSaveRestoreList(context, first, count, gp_flag));
}
// Frame bits 11..3 in place, first register bits 25..21, count bits 19..16, gp flag bit 2.
std::string TwoOperandSaveRestore32(const NanoMipsDecodeContext& context, std::uint64_t value,
                                    const char* plain, const char* variant) {
    // NanoMipsFieldInPlace takes a high and a low bit, unlike NanoMipsExtractBits with its start
    // and width. Leaving the field in place gives the size in bytes directly: bit 5 alone means
    // 0x20. The sizes are multiples of 8 from 0 to 0xff8, and the register count is 0 to 15.
    return TwoOperandSaveRestore(context, plain, variant, NanoMipsFieldInPlace(value, 11, 3),
                                 NanoMipsExtractBits(value, 21, 5),
                                 NanoMipsExtractBits(value, 16, 4),
                                 NanoMipsExtractBits(value, 2, 1));
}
// Frame bits 7..4 in place, first register 31 or 30 by bit 9, count bits 3..0, no gp.
std::string TwoOperandSaveRestore16(const NanoMipsDecodeContext& context, std::uint64_t value,
                                    const char* plain, const char* variant) {
    // The field left in place gives multiples of 16 from 0 to 0xf0. A single bit can choose
    // between two first registers only, so the full register number has to be rebuilt before the
    // shared helper can use it. The closing 0 is the gp flag, which this encoding has no bit for.
    return TwoOperandSaveRestore(context, plain, variant, NanoMipsFieldInPlace(value, 7, 4),
                                 NanoMipsReturnRegister(NanoMipsExtractBits(value, 9, 1)),
                                 NanoMipsExtractBits(value, 0, 4), 0);
}

} // namespace

namespace nanomips_formatters {

// Two general registers: rt (bits 25..21), rs (bits 20..16).
std::string RADDU_W_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The mnemonic is part of the format string, so each formatter in this group differs from its
    // neighbours in that string alone. The dots of the real mnemonic stand there, while the
    // function name has underscores in their place.
    return TwoOperandRtRs(context, value, "RADDU.W.QB %s, %s");
}
std::string SEB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "SEB %s, %s");
}
// SEB and SEH widen a byte and a halfword with their sign. The operand size shows in the mnemonic
// and not in the operands, so both print whole registers.
std::string SEH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "SEH %s, %s");
}
std::string CLO(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "CLO %s, %s");
}
std::string CLZ(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "CLZ %s, %s");
}
// The CRC instructions read rt as the running checksum and write the result back to it. The text
// names rt once, so a reader of the output must take the first operand as both input and output.
std::string CRC32B(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "CRC32B %s, %s");
}
std::string CRC32H(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "CRC32H %s, %s");
}
std::string CRC32W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "CRC32W %s, %s");
}
// The last letter gives the size of the data taken from rs, here a 64-bit doubleword. The field
// layout is the same as for the byte, halfword and word forms.
std::string CRC32D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "CRC32D %s, %s");
}
std::string BITREV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "BITREV %s, %s");
}
// RDPGPR and WRPGPR copy between the current and the previous shadow register set. Both operands
// print with ordinary general register names, and the mnemonic alone tells which of them belongs
// to the other set.
std::string RDPGPR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "RDPGPR %s, %s");
}
std::string WRPGPR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "WRPGPR %s, %s");
}
// The destination of this branch depends on the contents of rs at run time, so there is no target
// address to compute and both operands print as plain registers. rt receives the return address.
std::string BALRSC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "BALRSC %s, %s");
}
// The function name can't be turned into the mnemonic by replacing each underscore with a dot: the
// first underscore belongs to the mnemonic, where _S marks saturation, and the second stands for a
// dot. The same holds for other names here, such as MUL_S_PH and EXTR_R_W.
std::string ABSQ_S_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "ABSQ_S.QB %s, %s");
}
std::string ABSQ_S_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "ABSQ_S.PH %s, %s");
}
std::string REPLV_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "REPLV.PH %s, %s");
}
std::string REPLV_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "REPLV.QB %s, %s");
}
std::string ABSQ_S_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "ABSQ_S.W %s, %s");
}
// rt receives the return address and rs holds the target. There is no short form: rt is printed
// even when it is register 31, the usual return-address register.
std::string JALRC_HB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "JALRC.HB %s, %s");
}
// The closing L or R tells which half of the source is widened, left or right. The operands are
// the same in both cases, so a mix-up of the two strings would show in no other part of the
// output.
std::string PRECEQ_W_PHL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "PRECEQ.W.PHL %s, %s");
}
std::string PRECEQ_W_PHR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "PRECEQ.W.PHR %s, %s");
}
std::string PRECEU_PH_QBL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "PRECEU.PH.QBL %s, %s");
}
std::string PRECEU_PH_QBR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "PRECEU.PH.QBR %s, %s");
}
// The A at the end marks the forms that take alternate bytes of the source instead of two adjacent
// ones. It is easily lost when lines are copied between this group and the QBL and QBR forms.
std::string PRECEQU_PH_QBLA(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "PRECEQU.PH.QBLA %s, %s");
}
std::string PRECEQU_PH_QBRA(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "PRECEQU.PH.QBRA %s, %s");
}
// The C after CRC32 marks the Castagnoli polynomial, and the letter after it the data size.
// CRC32CB and CRC32B thus share fields and operand order but compute different checksums, and
// their mnemonics must stay distinct.
std::string CRC32CB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "CRC32CB %s, %s");
}
std::string CRC32CH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "CRC32CH %s, %s");
}
std::string CRC32CW(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "CRC32CW %s, %s");
}
std::string CRC32CD(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "CRC32CD %s, %s");
}
// INSV also reads rt, since the bits it doesn't replace are kept. Position and size come from the
// DSP control register and are no part of the instruction, which is why two operands are enough.
std::string INSV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "INSV %s, %s");
}
// DCLO and DCLZ are the 64-bit counterparts of CLO and CLZ. They have the same operand layout, so
// the leading D is all that tells them apart in the text.
std::string DCLO(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "DCLO %s, %s");
}
std::string DCLZ(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "DCLZ %s, %s");
}
std::string PRECEQU_PH_QBL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "PRECEQU.PH.QBL %s, %s");
}
std::string PRECEQU_PH_QBR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "PRECEQU.PH.QBR %s, %s");
}
std::string PRECEU_PH_QBLA(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "PRECEU.PH.QBLA %s, %s");
}
std::string PRECEU_PH_QBRA(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "PRECEU.PH.QBRA %s, %s");
}
std::string YIELD(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRs(context, value, "YIELD %s, %s");
}

// DSP compares: rs first, then rt.
std::string CMPU_EQ_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // These compares leave their result in the condition bits of the DSP control register, so no
    // destination register is printed and both operands are sources. For LT and LE the order
    // matters: the text reads as rs less than rt.
    return TwoOperandRsRt(context, value, "CMPU.EQ.QB %s, %s");
}
std::string CMPU_LT_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRsRt(context, value, "CMPU.LT.QB %s, %s");
}
std::string CMPU_LE_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRsRt(context, value, "CMPU.LE.QB %s, %s");
}
// The DSP compares on halfwords share their CMP stem with the floating-point compares further
// down, such as CMP_EQ_S. Those have a destination and three floating-point operands, so the
// suffix decides which helper is right.
std::string CMP_EQ_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRsRt(context, value, "CMP.EQ.PH %s, %s");
}
std::string CMP_LT_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRsRt(context, value, "CMP.LT.PH %s, %s");
}
std::string CMP_LE_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRsRt(context, value, "CMP.LE.PH %s, %s");
}

// The 16-bit move: rt (bits 9..5), rs (bits 4..0).
std::string MOVE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The 16-bit form has room for two full five-bit fields, so the numbers need no mapping from a
    // shorter register code. For low bits 0x0085, bits 9..5 give register 4 and bits 4..0 register
    // 5, which reads as a move from 5 to 4.
    return NanoMipsFormat("MOVE %s, %s", TwoOperandGpr(context, value, 5),
                          TwoOperandGpr(context, value, 0));
}

// Coprocessor 0 moves: rt, then the register (bits 20..16) and select (bits 15..11).
std::string MFHGC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // In these mnemonics H stands for the upper half of a register and G for the guest context.
    // Neither changes the operand fields, so all twelve moves go through the same helper.
    return TwoOperandCp0Move(context, value, "MFHGC0 %s, %s");
}
std::string MTHGC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "MTHGC0 %s, %s");
}
std::string DMFGC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "DMFGC0 %s, %s");
}
std::string DMTGC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "DMTGC0 %s, %s");
}
std::string MFC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "MFC0 %s, %s");
}
// rt is the source here, although it is printed first as in MFC0. The text keeps the assembler's
// order of general register before coprocessor register in both directions.
std::string MTC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "MTC0 %s, %s");
}
std::string MFHC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "MFHC0 %s, %s");
}
std::string MTHC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "MTHC0 %s, %s");
}
std::string MFGC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "MFGC0 %s, %s");
}
std::string MTGC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "MTGC0 %s, %s");
}
std::string DMFC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "DMFC0 %s, %s");
}
std::string DMTC0(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp0Move(context, value, "DMTC0 %s, %s");
}

// Coprocessor 2 moves and the floating-point control moves: the register as CP and its number.
std::string MFC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The registers of coprocessor 2 depend on the implementation, so they have no general names
    // to look up and the number is the most that can be printed.
    return TwoOperandCoprocessorMove(context, value, "MFC2 %s, %s");
}
std::string MTC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCoprocessorMove(context, value, "MTC2 %s, %s");
}
std::string CFC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCoprocessorMove(context, value, "CFC2 %s, %s");
}
std::string CTC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCoprocessorMove(context, value, "CTC2 %s, %s");
}
// The operand is a floating-point control register, not a data register. A switch to
// TwoOperandFprMove would print it with the name of a data register, although the field bits are
// the same.
std::string CFC1(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCoprocessorMove(context, value, "CFC1 %s, %s");
}
std::string CTC1(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCoprocessorMove(context, value, "CTC1 %s, %s");
}
std::string DMFC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCoprocessorMove(context, value, "DMFC2 %s, %s");
}
std::string DMTC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCoprocessorMove(context, value, "DMTC2 %s, %s");
}
std::string MFHC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCoprocessorMove(context, value, "MFHC2 %s, %s");
}
std::string MTHC2(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCoprocessorMove(context, value, "MTHC2 %s, %s");
}

// Moves between general and floating-point registers.
std::string MFC1(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // Unlike CFC1, this moves data, so bits 20..16 are named from the floating-point set. The
    // general register in bits 25..21 still leads the text.
    return TwoOperandFprMove(context, value, "MFC1 %s, %s");
}
std::string MTC1(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprMove(context, value, "MTC1 %s, %s");
}
std::string DMFC1(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprMove(context, value, "DMFC1 %s, %s");
}
std::string DMTC1(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprMove(context, value, "DMTC1 %s, %s");
}
// MFHC1 and MTHC1 reach the upper 32 bits of a 64-bit floating-point register. The register is
// named as a whole and the H in the mnemonic is the sole sign of the half.
std::string MFHC1(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprMove(context, value, "MFHC1 %s, %s");
}
std::string MTHC1(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprMove(context, value, "MTHC1 %s, %s");
}

// DSP accumulator and control forms; the accumulator is in bits 15..14.
std::string MTHLIP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The source register is in bits 20..16, not in bits 25..21 as for the moves above, and it
    // comes before the accumulator. The accumulator is the destination although it is printed
    // last.
    return NanoMipsFormat("MTHLIP %s, %s", TwoOperandGpr(context, value, 16),
                          TwoOperandAc(context, value));
}
// The same two fields as MTHLIP in the opposite order: the accumulator that is shifted leads, and
// the register with the shift amount follows.
std::string SHILOV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsFormat("SHILOV %s, %s", TwoOperandAc(context, value),
                          TwoOperandGpr(context, value, 16));
}
std::string SHILO(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // NanoMipsSignedField takes a high and a low bit. Bits 21..16 are six signed bits, so the
    // shift runs from -32 to 31: 0x3f prints as -1 and 0x20 as -32. The sign gives the direction,
    // right for positive and left for negative, hence decimal and not hexadecimal.
    return NanoMipsFormat("SHILO %s, %s", TwoOperandAc(context, value),
                          NanoMipsDecimalText(NanoMipsSignedField(value, 21, 16)));
}
std::string REPL_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // Bits 20..11 are ten signed bits, -512 to 511: 0x3ff prints as -1 and 0x200 as -512. The
    // value is sign-extended to a halfword by the instruction, so the signed form shows what each
    // half receives.
    return NanoMipsFormat("REPL.PH %s, %s", TwoOperandGpr(context, value, 21),
                          NanoMipsDecimalText(NanoMipsSignedField(value, 20, 11)));
}
std::string REPL_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // Start 13 and width 8 read bits 20..13. The byte is copied as it stands into each byte of the
    // register, with no extension, so it prints unsigned, 0x0 to 0xff.
    return NanoMipsFormat("REPL.QB %s, %s", TwoOperandGpr(context, value, 21),
                          TwoOperandHex(NanoMipsExtractBits(value, 13, 8)));
}
std::string RDDSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The seven bits 20..14 are a mask in which each bit selects one group of fields in the DSP
    // control register. Hexadecimal keeps the single bits readable: 0x11 selects the groups of
    // bits 0 and 4.
    return NanoMipsFormat("RDDSP %s, %s", TwoOperandGpr(context, value, 21),
                          TwoOperandHex(NanoMipsExtractBits(value, 14, 7)));
}
// rt is the source here and the destination in RDDSP, while the text has the same order for both.
// The mask has the same place and width.
std::string WRDSP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsFormat("WRDSP %s, %s", TwoOperandGpr(context, value, 21),
                          TwoOperandHex(NanoMipsExtractBits(value, 14, 7)));
}

// Global invalidation: the address register, then the type in bits 22..21.
std::string GINVGT(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The register is in bits 20..16, below the type, yet it is printed first. Two bits limit the
    // type to 0x0 through 0x3.
    return NanoMipsFormat("GINVGT %s, %s", TwoOperandGpr(context, value, 16),
                          TwoOperandHex(NanoMipsExtractBits(value, 21, 2)));
}
std::string GINVT(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // Same fields as GINVGT. The extra G there marks the guest form, so the two texts differ in
    // the mnemonic alone.
    return NanoMipsFormat("GINVT %s, %s", TwoOperandGpr(context, value, 16),
                          TwoOperandHex(NanoMipsExtractBits(value, 21, 2)));
}

// Floating-point two-operand forms: fd (bits 25..21), fs (bits 20..16).
std::string RINT_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "RINT.S %s, %s");
}
std::string RINT_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "RINT.D %s, %s");
}
std::string SQRT_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "SQRT.S %s, %s");
}
std::string SQRT_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "SQRT.D %s, %s");
}
// The letters after the operation give the destination format and then the source format: this one
// reads a single from fs and writes a 64-bit integer to fd. With the letters swapped, the text
// would describe a different conversion.
std::string FLOOR_L_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "FLOOR.L.S %s, %s");
}
std::string FLOOR_L_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "FLOOR.L.D %s, %s");
}
std::string FLOOR_W_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "FLOOR.W.S %s, %s");
}
std::string FLOOR_W_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "FLOOR.W.D %s, %s");
}
std::string TRUNC_L_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "TRUNC.L.S %s, %s");
}
std::string TRUNC_L_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "TRUNC.L.D %s, %s");
}
std::string TRUNC_W_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "TRUNC.W.S %s, %s");
}
std::string TRUNC_W_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "TRUNC.W.D %s, %s");
}
std::string ROUND_L_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "ROUND.L.S %s, %s");
}
std::string ROUND_L_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "ROUND.L.D %s, %s");
}
std::string ROUND_W_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "ROUND.W.S %s, %s");
}
std::string ROUND_W_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "ROUND.W.D %s, %s");
}
std::string CEIL_L_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CEIL.L.S %s, %s");
}
std::string CEIL_L_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CEIL.L.D %s, %s");
}
std::string CEIL_W_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CEIL.W.S %s, %s");
}
std::string CEIL_W_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CEIL.W.D %s, %s");
}
// The result is a bit mask that describes the kind of number in fs, not a number in the same
// format. It still goes to a floating-point register, so the pair helper fits.
std::string CLASS_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CLASS.S %s, %s");
}
std::string CLASS_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CLASS.D %s, %s");
}
std::string CVT_L_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CVT.L.S %s, %s");
}
std::string CVT_L_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CVT.L.D %s, %s");
}
std::string RSQRT_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "RSQRT.S %s, %s");
}
std::string RSQRT_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "RSQRT.D %s, %s");
}
std::string CVT_W_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CVT.W.S %s, %s");
}
std::string CVT_W_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CVT.W.D %s, %s");
}
std::string RECIP_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "RECIP.S %s, %s");
}
std::string RECIP_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "RECIP.D %s, %s");
}
// The conversions keep the order of destination format before source format, so this widens a
// single to a double, while CVT_S_D narrows a double to a single.
std::string CVT_D_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CVT.D.S %s, %s");
}
std::string CVT_D_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CVT.D.W %s, %s");
}
std::string CVT_D_L(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CVT.D.L %s, %s");
}
std::string CVT_S_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CVT.S.D %s, %s");
}
std::string CVT_S_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CVT.S.W %s, %s");
}
std::string CVT_S_L(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "CVT.S.L %s, %s");
}
std::string MOV_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "MOV.S %s, %s");
}
std::string MOV_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "MOV.D %s, %s");
}
std::string ABS_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "ABS.S %s, %s");
}
std::string ABS_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "ABS.D %s, %s");
}
std::string NEG_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "NEG.S %s, %s");
}
std::string NEG_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprPair(context, value, "NEG.D %s, %s");
}

// EVA cache forms: the 9-bit signed offset (bit 15 its sign) off the base in bits 20..16.
std::string SYNCIE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The offset is printed outside the parentheses and the base inside. There is no operation
    // operand, since the mnemonic already fixes what is done.
    return NanoMipsFormat("SYNCIE %s(%s)", TwoOperandS9Offset(context, value),
                          TwoOperandGpr(context, value, 16));
}
// Bits 25..21 select the cache and the operation on it. They are a code and not a register,
// although rt stands there in many other forms, so they print in hexadecimal.
std::string CACHEE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsFormat("CACHEE %s, %s(%s)", TwoOperandHex(NanoMipsExtractBits(value, 21, 5)),
                          TwoOperandS9Offset(context, value), TwoOperandGpr(context, value, 16));
}

// Paired load-linked and store-conditional: rt, the second register (bits 7..3), (base).
std::string LLWP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // Two registers receive the two words of the pair. Both must be printed, as the second has its
    // own field and doesn't follow from the first.
    return TwoOperandPairedLlSc(context, value, "LLWP %s, %s, (%s)");
}
// For the store, both registers hold data on entry, and the first also receives the success flag.
// The operand order is the same as for the load.
std::string SCWP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandPairedLlSc(context, value, "SCWP %s, %s, (%s)");
}
std::string LLDP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandPairedLlSc(context, value, "LLDP %s, %s, (%s)");
}
std::string SCDP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandPairedLlSc(context, value, "SCDP %s, %s, (%s)");
}

// Indexed floating-point loads and stores: fd (bits 15..11), index(base).
std::string LWC1XS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The register outside the parentheses is an index that the hardware scales by the access
    // size, 4 for a single and 8 for a double. The text shows the plain register, and the S at the
    // end of the mnemonic marks the scaling.
    return TwoOperandFprIndexed(context, value, "LWC1XS %s, %s(%s)");
}
std::string SWC1XS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprIndexed(context, value, "SWC1XS %s, %s(%s)");
}
std::string LDC1XS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprIndexed(context, value, "LDC1XS %s, %s(%s)");
}
std::string SDC1XS(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprIndexed(context, value, "SDC1XS %s, %s(%s)");
}

// Branches on a floating-point condition: ft, then the target.
std::string BC1EQZC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The branch tests bit 0 of the register, not the whole value. A compare such as CMP_EQ_S
    // leaves its result in a register of this kind, so the same register can be printed by both.
    return TwoOperandFprBranch(context, value, "BC1EQZC %s, %s");
}
std::string BC1NEZC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprBranch(context, value, "BC1NEZC %s, %s");
}

// Branches on a coprocessor 2 condition: the condition as CP and its number, then the target.
std::string BC2EQZC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The first operand is a number without a register name, since the condition belongs to
    // coprocessor 2.
    return TwoOperandCp2Branch(context, value, "BC2EQZC %s, %s");
}
std::string BC2NEZC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandCp2Branch(context, value, "BC2NEZC %s, %s");
}

// Branches on one bit of a register (bits 16..11) and against an unsigned constant (bits
// 17..11).
std::string BBEQZC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // Six bits allow the positions 0 to 63, enough for a 64-bit register, so bit 31 prints as
    // 0x1f. The number is a bit position and not a mask.
    return TwoOperandConstantBranch(context, value, "BBEQZC %s, %s, %s", 6);
}
std::string BBNEZC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandConstantBranch(context, value, "BBNEZC %s, %s, %s", 6);
}
// The constant is one bit wider than in the bit tests, 0 to 127. With a width of 6, a constant of
// 100 (0x64) would lose its top bit and print as 0x24.
std::string BGEIUC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandConstantBranch(context, value, "BGEIUC %s, %s, %s", 7);
}
std::string BLTIUC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandConstantBranch(context, value, "BLTIUC %s, %s, %s", 7);
}

// Three general registers: rd (bits 15..11), rs (bits 20..16), rt (bits 25..21).
std::string MUL_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The suffix gives the layout of the data in the registers: PH is two halfwords, QB four bytes
    // and W one word. The operands print as whole registers in each case.
    return TwoOperandRdRsRt(context, value, "MUL.PH %s, %s, %s");
}
std::string MODSUB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "MODSUB %s, %s, %s");
}
std::string DROTRV(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "DROTRV %s, %s, %s");
}
std::string MUL_S_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "MUL_S.PH %s, %s, %s");
}
std::string ADDQH_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "ADDQH.PH %s, %s, %s");
}
std::string ADDUH_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "ADDUH.QB %s, %s, %s");
}
std::string MULQ_S_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "MULQ_S.W %s, %s, %s");
}
// The H after the operation marks a halved result, and the text reads rs minus rt, so the order of
// the two sources has to be kept.
std::string SUBQH_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "SUBQH.PH %s, %s, %s");
}
std::string ADDQ_S_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "ADDQ_S.W %s, %s, %s");
}
std::string SUBQ_S_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "SUBQ_S.W %s, %s, %s");
}
std::string SUBUH_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "SUBUH.QB %s, %s, %s");
}
std::string PRECRQ_QB_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "PRECRQ.QB.PH %s, %s, %s");
}
// Unlike CMPU_EQ_QB, this form also writes the compare result to a general register, so it has an
// rd to print and uses the three-register helper.
std::string CMPGDU_EQ_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "CMPGDU.EQ.QB %s, %s, %s");
}
std::string CMPGDU_LT_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "CMPGDU.LT.QB %s, %s, %s");
}
std::string CMPGDU_LE_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "CMPGDU.LE.QB %s, %s, %s");
}
std::string ADDQ_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "ADDQ.PH %s, %s, %s");
}
std::string ADDQH_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "ADDQH.W %s, %s, %s");
}
std::string ADDU_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "ADDU.QB %s, %s, %s");
}
std::string ADDU_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRsRt(context, value, "ADDU.PH %s, %s, %s");
}

// DSP shifts by register: rd, rt, rs.
std::string SHRAV_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // rs is printed last because it holds the shift amount, and rt, the value to shift, follows
    // the destination.
    return TwoOperandRdRtRs(context, value, "SHRAV.PH %s, %s, %s");
}
std::string SHRAV_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRtRs(context, value, "SHRAV.QB %s, %s, %s");
}
std::string SHRLV_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRtRs(context, value, "SHRLV.PH %s, %s, %s");
}
std::string SHRLV_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRtRs(context, value, "SHRLV.QB %s, %s, %s");
}
std::string SHLLV_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRtRs(context, value, "SHLLV.PH %s, %s, %s");
}
std::string SHLLV_QB(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRdRtRs(context, value, "SHLLV.QB %s, %s, %s");
}

// DSP shifts and appends by a constant in bits 15..11.
std::string APPEND(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // APPEND reads rt as well as writing it: rt is shifted left by the constant and the freed low
    // bits are filled from rs. The text names rt once, like the CRC forms.
    return TwoOperandRtRsConstant(context, value, "APPEND %s, %s, %s", 11);
}
std::string SHRA_R_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRsConstant(context, value, "SHRA_R.W %s, %s, %s", 11);
}
std::string SHLL_S_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRsConstant(context, value, "SHLL_S.W %s, %s, %s", 11);
}

// 64-bit shifts by 32 plus bits 4..0: the field prints as it stands.
std::string DSLL32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // A shift by 40 is encoded as 8 and prints as 0x8. The 32 in the mnemonic stands for the part
    // that isn't in the field, so adding 32 here would make the text claim a different shift.
    return TwoOperandRtRsConstant(context, value, "DSLL32 %s, %s, %s", 0);
}
std::string DSRL32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRsConstant(context, value, "DSRL32 %s, %s, %s", 0);
}
std::string DSRA32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandRtRsConstant(context, value, "DSRA32 %s, %s, %s", 0);
}

// Accumulator with two registers: ac, rs, rt.
std::string DPA_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The accumulator is both read and written, as the products are added to what it already
    // holds. In the DPS forms they are subtracted from it.
    return TwoOperandAccumulatorRsRt(context, value, "DPA.W.PH %s, %s, %s");
}
std::string DPS_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandAccumulatorRsRt(context, value, "DPS.W.PH %s, %s, %s");
}
// SA marks the form that saturates the accumulator, and the closing R or L the halfword of each
// source that is multiplied. These live in the mnemonic alone and leave the operand fields
// unchanged.
std::string MAQ_SA_W_PHR(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandAccumulatorRsRt(context, value, "MAQ_SA.W.PHR %s, %s, %s");
}
std::string MAQ_SA_W_PHL(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandAccumulatorRsRt(context, value, "MAQ_SA.W.PHL %s, %s, %s");
}
std::string DPAQX_S_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandAccumulatorRsRt(context, value, "DPAQX_S.W.PH %s, %s, %s");
}
std::string DPSQX_S_W_PH(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandAccumulatorRsRt(context, value, "DPSQX_S.W.PH %s, %s, %s");
}

// Extraction from an accumulator: rt, ac, the shift or size in bits 20..16.
std::string EXTPDP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // For EXTPDP the constant is a size and not a shift: the instruction takes one bit more than
    // the field holds, and the field is printed as encoded.
    return TwoOperandExtraction(context, value, "EXTPDP %s, %s, %s");
}
// Here the constant is the right shift applied to the accumulator, 0 to 31. The letters after EXTR
// tell the treatment of the result: R for rounding and S for saturation.
std::string EXTR_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandExtraction(context, value, "EXTR.W %s, %s, %s");
}
std::string EXTR_R_W(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandExtraction(context, value, "EXTR_R.W %s, %s, %s");
}
std::string EXTR_S_H(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandExtraction(context, value, "EXTR_S.H %s, %s, %s");
}

// Floating-point three-operand forms and compares: fd (bits 15..11), fs, ft.
std::string MINA_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "MINA.S %s, %s, %s");
}
std::string MINA_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "MINA.D %s, %s, %s");
}
std::string MAXA_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "MAXA.S %s, %s, %s");
}
std::string MAXA_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "MAXA.D %s, %s, %s");
}
// The selection reads bit 0 of ft, the last operand. The result is fs or zero, so the order of the
// two sources can't be exchanged.
std::string SELEQZ_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "SELEQZ.S %s, %s, %s");
}
std::string SELEQZ_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "SELEQZ.D %s, %s, %s");
}
std::string SELNEZ_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "SELNEZ.S %s, %s, %s");
}
std::string SELNEZ_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "SELNEZ.D %s, %s, %s");
}
// These compares write a mask of all ones or all zeros to fd, a floating-point register, instead
// of setting a condition flag. That is why a compare has three operands here.
std::string CMP_AF_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.AF.S %s, %s, %s");
}
std::string CMP_UN_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.UN.S %s, %s, %s");
}
std::string CMP_EQ_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.EQ.S %s, %s, %s");
}
std::string CMP_LT_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.LT.S %s, %s, %s");
}
std::string CMP_LE_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.LE.S %s, %s, %s");
}
std::string CMP_OR_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.OR.S %s, %s, %s");
}
std::string CMP_NE_S(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.NE.S %s, %s, %s");
}
std::string CMP_AF_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.AF.D %s, %s, %s");
}
std::string CMP_UN_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.UN.D %s, %s, %s");
}
std::string CMP_EQ_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.EQ.D %s, %s, %s");
}
std::string CMP_LT_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.LT.D %s, %s, %s");
}
std::string CMP_LE_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.LE.D %s, %s, %s");
}
std::string CMP_OR_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.OR.D %s, %s, %s");
}
std::string CMP_NE_D(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandFprTriple(context, value, "CMP.NE.D %s, %s, %s");
}

// The size-variant mnemonics: the mnemonic text is an operand, so two blanks follow it.
std::string SYSCALL_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The code takes bits 17..0, one bit fewer than for BREAK and SDBBP, because bit 18 separates
    // SYSCALL from HYPCALL in the nanoMIPS encoding. With a width of 19 that selector bit would
    // become part of the code.
    return TwoOperandSizeVariant(context, "SYSCALL ", "SYSCALL[32] ",
                                 TwoOperandHex(NanoMipsExtractBits(value, 0, 18)));
}
// The code takes bits 18..0, so it runs from 0x0 to 0x7ffff. BREAK_16 prints the same plain
// mnemonic, and the number in brackets under the flag is what tells the two encodings apart.
std::string BREAK_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSizeVariant(context, "BREAK ", "BREAK[32] ",
                                 TwoOperandHex(NanoMipsExtractBits(value, 0, 19)));
}
std::string SDBBP_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSizeVariant(context, "SDBBP ", "SDBBP[32] ",
                                 TwoOperandHex(NanoMipsExtractBits(value, 0, 19)));
}
// Bits 24..1 with the sign in bit 0 make a 26-bit offset, about 32 MB in either direction. The
// closing 4 is the length of this form in bytes.
std::string BC_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSizeVariant(
        context, "BC ", "BC[32] ",
        NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 24), 4));
}
std::string BALC_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSizeVariant(
        context, "BALC ", "BALC[32] ",
        NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 24), 4));
}
// The 16-bit form has two bits for the code, 0 to 3, since bit 2 separates it from HYPCALL_16.
// BREAK_16 and SDBBP_16 have no such selector and read three bits.
std::string SYSCALL_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSizeVariant(context, "SYSCALL ", "SYSCALL[16] ",
                                 TwoOperandHex(NanoMipsExtractBits(value, 0, 2)));
}
std::string HYPCALL_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSizeVariant(context, "HYPCALL ", "HYPCALL[16] ",
                                 TwoOperandHex(NanoMipsExtractBits(value, 0, 2)));
}
std::string BREAK_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSizeVariant(context, "BREAK ", "BREAK[16] ",
                                 TwoOperandHex(NanoMipsExtractBits(value, 0, 3)));
}
std::string SDBBP_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSizeVariant(context, "SDBBP ", "SDBBP[16] ",
                                 TwoOperandHex(NanoMipsExtractBits(value, 0, 3)));
}
// Bits 9..1 with the sign in bit 0 make an 11-bit offset, -1024 to 1022. The closing argument is 2
// and not 4, because the next instruction starts two bytes on. With 4, each target would come out
// two bytes too high.
std::string BC_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSizeVariant(
        context, "BC ", "BC[16] ",
        NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 9), 2));
}
std::string BALC_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSizeVariant(
        context, "BALC ", "BALC[16] ",
        NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 9), 2));
}

// SAVE, RESTORE and RESTORE.JRC: the list brings its own leading commas.
std::string RESTORE_JRC_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // RESTORE.JRC also returns through the return-address register after the restore. The text has
    // no operand for that jump, so the mnemonic alone marks the end of the function.
    return TwoOperandSaveRestore32(context, value, "RESTORE.JRC ", "RESTORE.JRC[32] ");
}
// SAVE and RESTORE share one field layout, so both print the same frame size and register list for
// matching bits. The trailing blank in both mnemonic texts is needed, as nothing else separates
// them from the frame size.
std::string SAVE_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSaveRestore32(context, value, "SAVE ", "SAVE[32] ");
}
std::string RESTORE_32(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSaveRestore32(context, value, "RESTORE ", "RESTORE[32] ");
}
// The short form goes through the 16-bit helper, whose fields lie elsewhere: the frame in bits
// 7..4 and the count in bits 3..0. The 32-bit helper would read the frame from bits 11..3 and so
// take in unrelated bits.
std::string RESTORE_JRC_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSaveRestore16(context, value, "RESTORE.JRC ", "RESTORE.JRC[16] ");
}
std::string SAVE_16(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return TwoOperandSaveRestore16(context, value, "SAVE ", "SAVE[16] ");
}

// Floating-point register save and restore: the frame size, then the register count.
std::string RESTOREF(const NanoMipsDecodeContext&, std::uint64_t value) {
    // The context parameter has no name because neither operand is a register to look up. It
    // remains in the signature so that this function has the same type as the other formatters. A
    // frame of 0x40 with a count of 2 prints as "RESTOREF 0x40, 0x2".
    return NanoMipsFormat("RESTOREF %s, %s", TwoOperandHex(NanoMipsFieldInPlace(value, 11, 3)),
                          TwoOperandHex(NanoMipsExtractBits(value, 16, 4)));
}
// The count is printed as a number and not as a register list, unlike in SAVE_32, although it has
// the same place, bits 19..16.
std::string SAVEF(const NanoMipsDecodeContext&, std::uint64_t value) {
    return NanoMipsFormat("SAVEF %s, %s", TwoOperandHex(NanoMipsFieldInPlace(value, 11, 3)),
                          TwoOperandHex(NanoMipsExtractBits(value, 16, 4)));
}

// LUI widens its immediate as addresses are widened; ALUIPC adds it to the address.
std::string LUI(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The doubled percent sign yields a single one, so the operand reads %hi(...). The immediate
    // is signed, and the cast turns a negative one into its 64-bit two's complement, -4096 into
    // 0xfffffffffffff000, before NanoMipsAddressValue fits it to the width in use. The printed
    // value is the full constant, not the raw field.
    return NanoMipsFormat("LUI %s, %%hi(%s)", TwoOperandGpr(context, value, 21),
                          TwoOperandHex(NanoMipsAddressValue(
                              context, static_cast<std::uint64_t>(NanoMipsUpperImmediate(value)))));
}
std::string ALUIPC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // The immediate goes in as a signed offset with no cast, since it is relative to the address
    // of the instruction, as for a branch. The 4 is the instruction's length. LUI has no such base
    // and therefore formats its value directly.
    return NanoMipsFormat("ALUIPC %s, %%pcrel_hi(%s)", TwoOperandGpr(context, value, 21),
                          NanoMipsAddressText(context, NanoMipsUpperImmediate(value), 4));
}

} // namespace nanomips_formatters
} // namespace disasm
