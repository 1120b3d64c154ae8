// The microMIPS opcode tables as constant data, after the published microMIPS32 and microMIPS64
// opcode maps (both editions): the root with the 16-bit pools, POOL32A with its DSP pairs and the
// accumulator, coprocessor and system pools, POOL32B, POOL32I, POOL32C with EVA, the
// floating-point and the 64-bit pools. A release selector (Cond) holds the entry before release
// 6 and the release-6 entry; tables that a parent reaches over free bits are shared.

#include "disasm/micromips/micromips_opcode_table.h"
#include "disasm/mips32_opcode_build.h"

namespace disasm {
namespace {

using mips32_build::At;
using mips32_build::Node;
using mips32_build::Pair;
using mips32_build::Span;
using mips32_build::Table;

// Filler for every slot a table does not list. The walk tests for this kind before it looks at the
// class or the formatter, so the empty name and blank target are never used, and an unlisted
// encoding answers 2, whereas a listed one of a disabled class answers 1.
constexpr OpcodeEntry Reserved() {
    return {KindMicroMipsReserved, "", 0, OpcodeTarget(), 0, 0};
}

// Each slot carries its own index, so the order inside a list is free and related encodings can
// stand together, as 4 and 20 do in T_POOL32Axf001. N has to be two to the power of the field
// width given in the Node that leads here, because the walk indexes a bare pointer and checks no
// bounds.
template <std::size_t N>
constexpr std::array<OpcodeEntry, N> MmTable(std::initializer_list<mips32_build::Slot> slots) {
    return Table<N>(slots, Reserved());
}

// The argument must point at two entries: index 0 for the editions before release 6 and index 1
// for release 6. The walk treats them as a two-entry table indexed by its release flag, so a
// selector costs one turn of its loop but reads no instruction bits. The entry holds only the
// address, so the pair needs static storage.
constexpr OpcodeEntry Cond(const OpcodeEntry* pair) {
    return {KindConditional, "conditional", 0, OpcodeTarget(pair), 0, 0};
}

// The kind is a template argument so that each class gets its own short builder below. The target
// is a formatter here and a table in Cond and Node; the kind alone tells the walk which member of
// the target to read.
template <std::uint32_t Kind>
constexpr OpcodeEntry Of(const char* mnemonic, std::uint32_t id, OpcodeFormatter formatter) {
    return {Kind, mnemonic, id, OpcodeTarget(formatter), 0, 0};
}
// These are pointers to instances of Of, usable in constant expressions. Base means enabled in
// every microMIPS edition; Mm64 covers both 64-bit editions, release 6 included, while Mm64R6
// needs 64-bit and release 6 together.
constexpr auto Base = Of<KindMicroMipsBase>;
constexpr auto Mm64 = Of<KindMicroMips64Only>;
constexpr auto Dsp = Of<KindMicroMipsDsp>;
constexpr auto R6 = Of<KindMicroMipsRelease6>;
constexpr auto Mm64R6 = Of<KindMicroMips64Release6>;

// Ids are grouped by formatter, and a formatter answers ERROR for an id outside its group. Pairing
// an id with the wrong alias therefore still compiles and still walks to 0, and shows up only when
// the text is made.
constexpr OpcodeFormatter L16 = FormatMicroMips16Logic;
constexpr OpcodeFormatter R5 = FormatMicroMips16Reg5;
constexpr OpcodeFormatter R3 = FormatMicroMips16Reg3;
constexpr OpcodeFormatter I16 = FormatMicroMips16Immediate;
constexpr OpcodeFormatter J = FormatMicroMipsJump;
constexpr OpcodeFormatter I = FormatMicroMipsImmediate;
constexpr OpcodeFormatter R = FormatMicroMipsRegister;
constexpr OpcodeFormatter F4 = FormatMicroMipsFpuMultiplyAdd;
constexpr OpcodeFormatter FA = FormatMicroMipsFpuArith;
constexpr OpcodeFormatter FV = FormatMicroMipsFpuConvert;
constexpr OpcodeFormatter FC = FormatMicroMipsFpuCompare;

// The same encoding means different instructions in the two editions, so both carry a real entry.
// The order is fixed by the walk: swapping the halves would decode movn as mul on the older
// editions and the reverse on release 6.
constexpr Pair C_0 = {Base("movn", 144, R), R6("mul", 453, R)};
constexpr Pair C_1 = {Base("movz", 148, R), R6("muh", 454, R)};
constexpr Pair C_2 = {Base("lwxs", 130, R), R6("div", 457, R)};
// The encoding is withdrawn in release 6, where this slot answers 2. The release-6 mul has another
// encoding and another id: 453 at index 3 instead of 160 at index 66.
constexpr Pair C_3 = {Base("mul", 160, R), Reserved()};
// Indexed by bits 9..3 of a word whose low three bits are zero. The low ten bits of addu are
// 0x150, and 0x150 >> 3 is 42. Entries built with R6 and no selector, such as mulu at 19, are
// listed for all editions but answer 1 before release 6. Tables are defined before the tables that
// point to them, because a parent takes their address in its own constant initialiser.
constexpr auto T_POOL32A000 = MmTable<128>(
    {At(0, Base("sll", 194, R)),   At(2, Base("sllv", 195, R)),  At(3, Cond(C_0.data())),
     At(8, Base("srl", 203, R)),   At(10, Base("srlv", 204, R)), At(11, Cond(C_1.data())),
     At(16, Base("sra", 201, R)),  At(18, Base("srav", 202, R)), At(19, R6("mulu", 455, R)),
     At(24, Base("ror", 181, R)),  At(26, Base("rorv", 182, R)), At(27, R6("muhu", 456, R)),
     At(34, Base("add", 55, R)),   At(35, Cond(C_2.data())),     At(40, R6("seleqz", 431, R)),
     At(42, Base("addu", 59, R)),  At(43, R6("mod", 458, R)),    At(48, R6("selnez", 432, R)),
     At(50, Base("sub", 206, R)),  At(51, R6("divu", 459, R)),   At(56, R6("rdhwr", 178, R)),
     At(58, Base("subu", 208, R)), At(59, R6("modu", 460, R)),   At(66, Cond(C_3.data())),
     At(74, Base("and", 61, R)),   At(82, Base("or", 169, R)),   At(90, Base("nor", 168, R)),
     At(98, Base("xor", 242, R)),  At(106, Base("slt", 196, R)), At(114, Base("sltu", 199, R))});
// One of the two-entry tables that a single bit chooses from: index 0 is the plain form, index 1
// the saturating one (_s) or, in the tables alike to this, the rounding one (_r). Bit 10 decides
// here, so low bits 0x00D give addq.ph and 0x40D give addq_s.ph.
constexpr auto T_ADDQ_S_PH =
    MmTable<2>({At(0, Dsp("addq.ph", 263, R)), At(1, Dsp("addq_s.ph", 264, R))});
constexpr auto T_MUL_S_PH =
    MmTable<2>({At(0, Dsp("mul.ph", 345, R)), At(1, Dsp("mul_s.ph", 346, R))});
constexpr auto T_ADDQH_R_PH =
    MmTable<2>({At(0, Dsp("addqh.ph", 266, R)), At(1, Dsp("addqh_r.ph", 267, R))});
constexpr auto T_ADDQH_R_W =
    MmTable<2>({At(0, Dsp("addqh.w", 268, R)), At(1, Dsp("addqh_r.w", 269, R))});
constexpr auto T_ADDU_S_QB =
    MmTable<2>({At(0, Dsp("addu.qb", 273, R)), At(1, Dsp("addu_s.qb", 274, R))});
constexpr auto T_ADDU_S_PH =
    MmTable<2>({At(0, Dsp("addu.ph", 271, R)), At(1, Dsp("addu_s.ph", 272, R))});
constexpr auto T_ADDUH_R_QB =
    MmTable<2>({At(0, Dsp("adduh.qb", 276, R)), At(1, Dsp("adduh_r.qb", 277, R))});
constexpr auto T_SHRAV_R_PH =
    MmTable<2>({At(0, Dsp("shrav.ph", 401, R)), At(1, Dsp("shrav_r.ph", 402, R))});
constexpr auto T_SHRAV_R_QB =
    MmTable<2>({At(0, Dsp("shrav.qb", 403, R)), At(1, Dsp("shrav_r.qb", 404, R))});
constexpr auto T_SUBQ_S_PH =
    MmTable<2>({At(0, Dsp("subq.ph", 410, R)), At(1, Dsp("subq_s.ph", 411, R))});
constexpr auto T_SUBQH_R_PH =
    MmTable<2>({At(0, Dsp("subqh.ph", 413, R)), At(1, Dsp("subqh_r.ph", 414, R))});
constexpr auto T_SUBQH_R_W =
    MmTable<2>({At(0, Dsp("subqh.w", 415, R)), At(1, Dsp("subqh_r.w", 416, R))});
constexpr auto T_SUBU_S_QB =
    MmTable<2>({At(0, Dsp("subu.qb", 419, R)), At(1, Dsp("subu_s.qb", 420, R))});
constexpr auto T_SUBU_S_PH =
    MmTable<2>({At(0, Dsp("subu.ph", 417, R)), At(1, Dsp("subu_s.ph", 418, R))});
constexpr auto T_SHRA_R_PH =
    MmTable<2>({At(0, Dsp("shra.ph", 396, R)), At(1, Dsp("shra_r.ph", 397, R))});
constexpr auto T_SUBUH_R_QB =
    MmTable<2>({At(0, Dsp("subuh.qb", 421, R)), At(1, Dsp("subuh_r.qb", 422, R))});
constexpr auto T_SHLLV_S_PH =
    MmTable<2>({At(0, Dsp("shllv.ph", 392, R)), At(1, Dsp("shllv_s.ph", 393, R))});
// Its Node tests bit 11, unlike the other pairs under POOL32A101, which test bit 10. Copying a
// neighbour's field numbers here would pick the wrong form.
constexpr auto T_SHLL_S_PH =
    MmTable<2>({At(0, Dsp("shll.ph", 388, R)), At(1, Dsp("shll_s.ph", 389, R))});
constexpr auto T_PRECR_SRA_R_PH_W =
    MmTable<2>({At(0, Dsp("precr_sra.ph.w", 373, R)), At(1, Dsp("precr_sra_r.ph.w", 374, R))});
// Indexed by bits 9..3 when the low three bits are 101. All entries, those in the pairs below it
// too, are of the DSP kind, so without the DSP flag a listed encoding answers 1 while an unlisted
// one still answers 2.
constexpr auto T_POOL32A101 =
    MmTable<128>({At(0, Dsp("cmp.eq.ph", 283, R)),
                  At(1, Node("ADDQ_S_PH", T_ADDQ_S_PH.data(), 10, 10)),
                  At(3, Dsp("shilo", 386, R)),
                  At(4, Dsp("muleq_s.w.phl", 347, R)),
                  At(5, Node("MUL_S_PH", T_MUL_S_PH.data(), 10, 10)),
                  At(7, Dsp("repl.ph", 382, R)),
                  At(8, Dsp("cmp.lt.ph", 285, R)),
                  At(9, Node("ADDQH_R_PH", T_ADDQH_R_PH.data(), 10, 10)),
                  At(12, Dsp("muleq_s.w.phr", 348, R)),
                  At(13, Dsp("precr.qb.ph", 372, R)),
                  At(16, Dsp("cmp.le.ph", 284, R)),
                  At(17, Node("ADDQH_R_W", T_ADDQH_R_W.data(), 10, 10)),
                  At(18, Dsp("muleu_s.ph.qbl", 349, R)),
                  At(21, Dsp("precrq.qb.ph", 375, R)),
                  At(24, Dsp("cmpgu.eq.qb", 287, R)),
                  At(25, Node("ADDU_S_QB", T_ADDU_S_QB.data(), 10, 10)),
                  At(26, Dsp("muleu_s.ph.qbr", 350, R)),
                  At(29, Dsp("precrq.ph.w", 376, R)),
                  At(32, Dsp("cmpgu.lt.qb", 288, R)),
                  At(33, Node("ADDU_S_PH", T_ADDU_S_PH.data(), 10, 10)),
                  At(34, Dsp("mulq_rs.ph", 351, R)),
                  At(37, Dsp("precrq_rs.ph.w", 377, R)),
                  At(40, Dsp("cmpgu.le.qb", 289, R)),
                  At(41, Node("ADDUH_R_QB", T_ADDUH_R_QB.data(), 10, 10)),
                  At(42, Dsp("mulq_s.ph", 352, R)),
                  At(44, Dsp("lhx", 329, R)),
                  At(45, Dsp("precrqu_s.qb.ph", 378, R)),
                  At(48, Dsp("cmpgdu.eq.qb", 291, R)),
                  At(49, Node("SHRAV_R_PH", T_SHRAV_R_PH.data(), 10, 10)),
                  At(50, Dsp("mulq_rs.w", 353, R)),
                  At(52, Dsp("lwx", 330, R)),
                  At(53, Dsp("packrl.ph", 359, R)),
                  At(56, Dsp("cmpgdu.lt.qb", 292, R)),
                  At(57, Node("SHRAV_R_QB", T_SHRAV_R_QB.data(), 10, 10)),
                  At(58, Dsp("mulq_s.w", 354, R)),
                  At(61, Dsp("pick.qb", 360, R)),
                  At(64, Dsp("cmpgdu.le.qb", 293, R)),
                  At(65, Node("SUBQ_S_PH", T_SUBQ_S_PH.data(), 10, 10)),
                  At(66, Dsp("append", 278, R)),
                  At(68, Dsp("lbux", 328, R)),
                  At(69, Dsp("pick.ph", 362, R)),
                  At(72, Dsp("cmpu.eq.qb", 295, R)),
                  At(73, Node("SUBQH_R_PH", T_SUBQH_R_PH.data(), 10, 10)),
                  At(74, Dsp("prepend", 379, R)),
                  At(80, Dsp("cmpu.lt.qb", 297, R)),
                  At(81, Node("SUBQH_R_W", T_SUBQH_R_W.data(), 10, 10)),
                  At(82, Dsp("modsub", 339, R)),
                  At(88, Dsp("cmpu.le.qb", 296, R)),
                  At(89, Node("SUBU_S_QB", T_SUBU_S_QB.data(), 10, 10)),
                  At(90, Dsp("shrav_r.w", 405, R)),
                  At(94, Dsp("shra_r.w", 400, R)),
                  At(96, Dsp("addq_s.w", 265, R)),
                  At(97, Node("SUBU_S_PH", T_SUBU_S_PH.data(), 10, 10)),
                  At(98, Dsp("shrlv.ph", 408, R)),
                  At(102, Node("SHRA_R_PH", T_SHRA_R_PH.data(), 10, 10)),
                  At(104, Dsp("subq_s.w", 412, R)),
                  At(105, Node("SUBUH_R_QB", T_SUBUH_R_QB.data(), 10, 10)),
                  At(106, Dsp("shrlv.qb", 409, R)),
                  At(112, Dsp("addsc", 270, R)),
                  At(113, Node("SHLLV_S_PH", T_SHLLV_S_PH.data(), 10, 10)),
                  At(114, Dsp("shllv.qb", 394, R)),
                  At(118, Node("SHLL_S_PH", T_SHLL_S_PH.data(), 11, 11)),
                  At(120, Dsp("addwc", 275, R)),
                  At(121, Node("PRECR_SRA_R_PH_W", T_PRECR_SRA_R_PH_W.data(), 10, 10)),
                  At(122, Dsp("shllv_s.w", 395, R)),
                  At(126, Dsp("shll_s.w", 391, R))});
// Indexed by bits 10..6. The four entries move the high halves of system registers and differ only
// in bits 10..9, as 3, 11, 19 and 27 share the low three bits 011.
constexpr auto T_POOL32P =
    MmTable<32>({At(3, Base("mfhc0", 259, R)), At(11, Base("mthc0", 258, R)),
                 At(19, Base("mfhgc0", 579, R)), At(27, Base("mthgc0", 581, R))});
// Bit 13 picks between the two forms, and it is also the top bit of the index of T_POOL32Axf001
// that leads here. Arriving from index 5 thus gives entry 0, and arriving from index 21 gives
// entry 1; both indexes must name this table.
constexpr auto T_MAQ_SA_W_PHR =
    MmTable<2>({At(0, Dsp("maq_s.w.phr", 335, R)), At(1, Dsp("maq_sa.w.phr", 336, R))});
constexpr auto T_MAQ_SA_W_PHL =
    MmTable<2>({At(0, Dsp("maq_s.w.phl", 333, R)), At(1, Dsp("maq_sa.w.phl", 334, R))});
// Indexed by bits 13..9. For shll.qb and shrl.qb bit 13 belongs to the shift amount, so each is
// entered twice, 16 apart: 4 and 20, 12 and 28. Dropping one of the two would turn half of the
// shift amounts into reserved encodings.
constexpr auto T_POOL32Axf001 =
    MmTable<32>({At(0, Dsp("mfhi", 337, R)),
                 At(1, Dsp("mthlip", 343, R)),
                 At(3, Dsp("rddsp", 381, R)),
                 At(4, Dsp("shll.qb", 390, R)),
                 At(20, Dsp("shll.qb", 390, R)),
                 At(5, Node("MAQ_SA_W_PHR", T_MAQ_SA_W_PHR.data(), 13, 13)),
                 At(21, Node("MAQ_SA_W_PHR", T_MAQ_SA_W_PHR.data(), 13, 13)),
                 At(7, Dsp("extr.w", 320, R)),
                 At(8, Dsp("mflo", 338, R)),
                 At(9, Dsp("shilov", 387, R)),
                 At(11, Dsp("wrdsp", 423, R)),
                 At(12, Dsp("shrl.qb", 407, R)),
                 At(28, Dsp("shrl.qb", 407, R)),
                 At(13, Node("MAQ_SA_W_PHL", T_MAQ_SA_W_PHL.data(), 13, 13)),
                 At(29, Node("MAQ_SA_W_PHL", T_MAQ_SA_W_PHL.data(), 13, 13)),
                 At(15, Dsp("extr_r.w", 321, R)),
                 At(16, Dsp("mthi", 342, R)),
                 At(19, Dsp("extp", 315, R)),
                 At(23, Dsp("extr_rs.w", 322, R)),
                 At(24, Dsp("mtlo", 344, R)),
                 At(27, Dsp("extpdp", 316, R)),
                 At(31, Dsp("extr_s.h", 319, R))});
// Indexed by bits 13..9, with every value but 12 in use. The mult, madd and msub forms here have
// ids of their own, apart from those in T_POOL32Axf100, and stay available in release 6 when the
// DSP flag is set.
constexpr auto T_POOL32Axf010 =
    MmTable<32>({At(0, Dsp("dpa.w.ph", 299, R)),       At(1, Dsp("dpaq_s.w.ph", 300, R)),
                 At(2, Dsp("dps.w.ph", 307, R)),       At(3, Dsp("dpsq_s.w.ph", 308, R)),
                 At(4, Dsp("balign", 279, R)),         At(5, Dsp("madd", 331, R)),
                 At(6, Dsp("mult", 357, R)),           At(7, Dsp("extrv.w", 324, R)),
                 At(8, Dsp("dpax.w.ph", 306, R)),      At(9, Dsp("dpaq_sa.l.w", 301, R)),
                 At(10, Dsp("dpsx.w.ph", 314, R)),     At(11, Dsp("dpsq_sa.l.w", 309, R)),
                 At(13, Dsp("maddu", 332, R)),         At(14, Dsp("multu", 358, R)),
                 At(15, Dsp("extrv_r.w", 325, R)),     At(16, Dsp("dpau.h.qbl", 304, R)),
                 At(17, Dsp("dpaqx_s.w.ph", 302, R)),  At(18, Dsp("dpsu.h.qbl", 312, R)),
                 At(19, Dsp("dpsqx_s.w.ph", 310, R)),  At(20, Dsp("extpv", 318, R)),
                 At(21, Dsp("msub", 340, R)),          At(22, Dsp("mulsa.w.ph", 355, R)),
                 At(23, Dsp("extrv_rs.w", 326, R)),    At(24, Dsp("dpau.h.qbr", 305, R)),
                 At(25, Dsp("dpaqx_sa.w.ph", 303, R)), At(26, Dsp("dpsu.h.qbr", 313, R)),
                 At(27, Dsp("dpsqx_sa.w.ph", 311, R)), At(28, Dsp("extpdpv", 317, R)),
                 At(29, Dsp("msubu", 341, R)),         At(30, Dsp("mulsaq_s.w.ph", 356, R)),
                 At(31, Dsp("extrv_s.h", 323, R))});
// The release-6 form replaces the older one in place, with a new name and a new id but the same
// formatter.
constexpr Pair C_4 = {Base("jalr", 110, R), R6("jalrc", 467, R)};
constexpr Pair C_5 = {Base("jalr.hb", 111, R), R6("jalrc.hb", 466, R)};
constexpr Pair C_6 = {Base("jalrs", 19, R), Reserved()};
constexpr Pair C_7 = {Base("jalrs.hb", 20, R), Reserved()};
// rdhwr moves in release 6 without changing its id: it leaves index 53 of this pool for index 56
// of T_POOL32A000, where it has the release-6 kind. The selector here keeps the old encoding from
// decoding on release 6.
constexpr Pair C_8 = {Base("rdhwr", 178, R), Reserved()};
// The multiply, divide and accumulate instructions on the HI and LO registers end with release 6,
// so C_9 to C_16 all hold a reserved second half. Release 6 has its three-operand multiplies and
// divides in T_POOL32A000 instead.
constexpr Pair C_9 = {Base("mult", 162, R), Reserved()};
constexpr Pair C_10 = {Base("multu", 163, R), Reserved()};
constexpr Pair C_11 = {Base("div", 98, R), Reserved()};
constexpr Pair C_12 = {Base("divu", 100, R), Reserved()};
constexpr Pair C_13 = {Base("madd", 131, R), Reserved()};
constexpr Pair C_14 = {Base("maddu", 133, R), Reserved()};
constexpr Pair C_15 = {Base("msub", 150, R), Reserved()};
constexpr Pair C_16 = {Base("msubu", 152, R), Reserved()};
// Indexed by bits 15..9 when bits 8..6 are 100. Take mult, with low half 0x8B3C: bits 5..0 are 60
// (POOL32Axf), bits 11..6 are 44 (this table) and bits 15..9 are 69, which is C_9. Bits 11..9 are
// read by both tables, so the parent has to list this one for all eight of their values.
constexpr auto T_POOL32Axf100 = MmTable<128>({At(0, Dsp("absq_s.qb", 260, R)),
                                              At(1, Dsp("replv.ph", 384, R)),
                                              At(5, R6("bitswap", 462, R)),
                                              At(7, Cond(C_4.data())),
                                              At(8, Dsp("absq_s.ph", 261, R)),
                                              At(9, Dsp("replv.qb", 385, R)),
                                              At(15, Cond(C_5.data())),
                                              At(16, Dsp("absq_s.w", 262, R)),
                                              At(21, Base("seb", 191, R)),
                                              At(24, Dsp("bitrev", 280, R)),
                                              At(29, Base("seh", 192, R)),
                                              At(32, Dsp("insv", 327, R)),
                                              At(37, Base("clo", 84, R)),
                                              At(38, Base("mfc2", 136, R)),
                                              At(39, Cond(C_6.data())),
                                              At(40, Dsp("preceq.w.phl", 361, R)),
                                              At(45, Base("clz", 85, R)),
                                              At(46, Base("mtc2", 155, R)),
                                              At(47, Cond(C_7.data())),
                                              At(48, Dsp("preceq.w.phr", 363, R)),
                                              At(53, Cond(C_8.data())),
                                              At(54, Mm64("dmfc2", 561, R)),
                                              At(56, Dsp("precequ.ph.qbl", 364, R)),
                                              At(57, Dsp("precequ.ph.qbla", 365, R)),
                                              At(61, Base("wsbh", 241, R)),
                                              At(62, Mm64("dmtc2", 562, R)),
                                              At(69, Cond(C_9.data())),
                                              At(70, Base("mfhc2", 138, R)),
                                              At(72, Dsp("precequ.ph.qbr", 366, R)),
                                              At(73, Dsp("precequ.ph.qbra", 367, R)),
                                              At(77, Cond(C_10.data())),
                                              At(78, Base("mthc2", 157, R)),
                                              At(85, Cond(C_11.data())),
                                              At(88, Dsp("preceu.ph.qbl", 368, R)),
                                              At(89, Dsp("preceu.ph.qbla", 369, R)),
                                              At(93, Cond(C_12.data())),
                                              At(101, Cond(C_13.data())),
                                              At(102, Base("cfc2", 83, R)),
                                              At(104, Dsp("preceu.ph.qbr", 370, R)),
                                              At(105, Dsp("preceu.ph.qbra", 371, R)),
                                              At(109, Cond(C_14.data())),
                                              At(110, Base("ctc2", 88, R)),
                                              At(117, Cond(C_15.data())),
                                              At(120, Dsp("raddu.w.qb", 380, R)),
                                              At(125, Cond(C_16.data()))});
// The plain moves to and from HI and LO are reserved in release 6. The DSP moves of the same
// names, ids 337, 338, 342 and 344 in T_POOL32Axf001, are separate encodings and do not depend on
// these pairs.
constexpr Pair C_17 = {Base("mfhi", 139, R), Reserved()};
constexpr Pair C_18 = {Base("mflo", 140, R), Reserved()};
constexpr Pair C_19 = {Base("mthi", 158, R), Reserved()};
constexpr Pair C_20 = {Base("mtlo", 159, R), Reserved()};
// The sibling of T_POOL32Axf100 for bits 8..6 equal to 101. syscall, with low half 0x8B7C, has
// index 69 just as mult has there; only the parent's index, 45 against 44, tells them apart.
// Putting an entry in the wrong one of the two tables would go unnoticed by the compiler.
constexpr auto T_POOL32Axf101 =
    MmTable<128>({At(0, Base("tlbgp", 584, R)),    At(1, Base("tlbp", 225, R)),
                  At(6, Cond(C_17.data())),        At(8, Base("tlbgr", 585, R)),
                  At(9, Base("tlbr", 226, R)),     At(14, Cond(C_18.data())),
                  At(16, Base("tlbgwi", 586, R)),  At(17, Base("tlbwi", 227, R)),
                  At(22, Cond(C_19.data())),       At(24, Base("tlbgwr", 587, R)),
                  At(25, Base("tlbwr", 230, R)),   At(30, Cond(C_20.data())),
                  At(32, Base("tlbginv", 582, R)), At(33, Base("tlbinv", 228, R)),
                  At(35, Base("di", 97, R)),       At(40, Base("tlbginvf", 583, R)),
                  At(41, Base("tlbinvf", 229, R)), At(43, Base("ei", 102, R)),
                  At(53, Base("sync", 216, R)),    At(69, Base("syscall", 218, R)),
                  At(73, Base("wait", 239, R)),    At(97, Base("hypcall", 577, R)),
                  At(105, Dsp("iret", 566, R)),    At(109, Base("sdbbp", 188, R)),
                  At(112, Base("rdpgpr", 179, R)), At(113, Base("deret", 96, R)),
                  At(120, Base("wrpgpr", 240, R)), At(121, Base("eret", 103, R))});
// Selected by bit 12, directly above the field of its parent, so unlike the MAQ pairs it needs a
// single parent entry.
constexpr auto T_SHRA_R_QB =
    MmTable<2>({At(0, Dsp("shra.qb", 398, R)), At(1, Dsp("shra_r.qb", 399, R))});
// Indexed by bits 11..6. The nodes repeat every 8 entries because only bits 8..6 name the pool and
// the child reads bits 11..9 again. Moves such as mfc0 repeat 32 apart, at 3 and 35, because bit
// 11 is the lowest bit of the register select, an operand. The traps use all six bits and appear
// once.
constexpr auto T_POOL32Axf =
    MmTable<64>({At(0, Base("teq", 219, R)),
                 At(1, Node("POOL32Axf001", T_POOL32Axf001.data(), 13, 9)),
                 At(9, Node("POOL32Axf001", T_POOL32Axf001.data(), 13, 9)),
                 At(17, Node("POOL32Axf001", T_POOL32Axf001.data(), 13, 9)),
                 At(25, Node("POOL32Axf001", T_POOL32Axf001.data(), 13, 9)),
                 At(33, Node("POOL32Axf001", T_POOL32Axf001.data(), 13, 9)),
                 At(41, Node("POOL32Axf001", T_POOL32Axf001.data(), 13, 9)),
                 At(49, Node("POOL32Axf001", T_POOL32Axf001.data(), 13, 9)),
                 At(57, Node("POOL32Axf001", T_POOL32Axf001.data(), 13, 9)),
                 At(2, Node("POOL32Axf010", T_POOL32Axf010.data(), 13, 9)),
                 At(10, Node("POOL32Axf010", T_POOL32Axf010.data(), 13, 9)),
                 At(18, Node("POOL32Axf010", T_POOL32Axf010.data(), 13, 9)),
                 At(26, Node("POOL32Axf010", T_POOL32Axf010.data(), 13, 9)),
                 At(34, Node("POOL32Axf010", T_POOL32Axf010.data(), 13, 9)),
                 At(42, Node("POOL32Axf010", T_POOL32Axf010.data(), 13, 9)),
                 At(50, Node("POOL32Axf010", T_POOL32Axf010.data(), 13, 9)),
                 At(58, Node("POOL32Axf010", T_POOL32Axf010.data(), 13, 9)),
                 At(3, Base("mfc0", 134, R)),
                 At(35, Base("mfc0", 134, R)),
                 At(4, Node("POOL32Axf100", T_POOL32Axf100.data(), 15, 9)),
                 At(12, Node("POOL32Axf100", T_POOL32Axf100.data(), 15, 9)),
                 At(20, Node("POOL32Axf100", T_POOL32Axf100.data(), 15, 9)),
                 At(28, Node("POOL32Axf100", T_POOL32Axf100.data(), 15, 9)),
                 At(36, Node("POOL32Axf100", T_POOL32Axf100.data(), 15, 9)),
                 At(44, Node("POOL32Axf100", T_POOL32Axf100.data(), 15, 9)),
                 At(52, Node("POOL32Axf100", T_POOL32Axf100.data(), 15, 9)),
                 At(60, Node("POOL32Axf100", T_POOL32Axf100.data(), 15, 9)),
                 At(5, Node("POOL32Axf101", T_POOL32Axf101.data(), 15, 9)),
                 At(13, Node("POOL32Axf101", T_POOL32Axf101.data(), 15, 9)),
                 At(21, Node("POOL32Axf101", T_POOL32Axf101.data(), 15, 9)),
                 At(29, Node("POOL32Axf101", T_POOL32Axf101.data(), 15, 9)),
                 At(37, Node("POOL32Axf101", T_POOL32Axf101.data(), 15, 9)),
                 At(45, Node("POOL32Axf101", T_POOL32Axf101.data(), 15, 9)),
                 At(53, Node("POOL32Axf101", T_POOL32Axf101.data(), 15, 9)),
                 At(61, Node("POOL32Axf101", T_POOL32Axf101.data(), 15, 9)),
                 At(7, Node("SHRA_R_QB", T_SHRA_R_QB.data(), 12, 12)),
                 At(8, Base("tge", 221, R)),
                 At(11, Base("mtc0", 153, R)),
                 At(43, Base("mtc0", 153, R)),
                 At(15, Dsp("shrl.ph", 406, R)),
                 At(16, Base("tgeu", 224, R)),
                 At(19, Base("mfgc0", 578, R)),
                 At(51, Base("mfgc0", 578, R)),
                 At(23, Dsp("repl.qb", 383, R)),
                 At(27, Base("mtgc0", 580, R)),
                 At(59, Base("mtgc0", 580, R)),
                 At(32, Base("tlt", 231, R)),
                 At(40, Base("tltu", 234, R)),
                 At(48, Base("tne", 235, R))});
// Indexed by bits 5..0. POOL32A000 and POOL32A101 are known by the low three bits alone (000 and
// 101), so each fills eight slots and reads bits 5..3 again as the low part of its own index. cop2
// fills eight slots because bits 5..3 are part of its operand. A new entry must not take a slot
// whose low three bits belong to one of these groups.
constexpr auto T_POOL32A = MmTable<64>({At(0, Node("POOL32A000", T_POOL32A000.data(), 9, 3)),
                                        At(8, Node("POOL32A000", T_POOL32A000.data(), 9, 3)),
                                        At(16, Node("POOL32A000", T_POOL32A000.data(), 9, 3)),
                                        At(24, Node("POOL32A000", T_POOL32A000.data(), 9, 3)),
                                        At(32, Node("POOL32A000", T_POOL32A000.data(), 9, 3)),
                                        At(40, Node("POOL32A000", T_POOL32A000.data(), 9, 3)),
                                        At(48, Node("POOL32A000", T_POOL32A000.data(), 9, 3)),
                                        At(56, Node("POOL32A000", T_POOL32A000.data(), 9, 3)),
                                        At(2, Base("cop2", 86, J)),
                                        At(10, Base("cop2", 86, J)),
                                        At(18, Base("cop2", 86, J)),
                                        At(26, Base("cop2", 86, J)),
                                        At(34, Base("cop2", 86, J)),
                                        At(42, Base("cop2", 86, J)),
                                        At(50, Base("cop2", 86, J)),
                                        At(58, Base("cop2", 86, J)),
                                        At(5, Node("POOL32A101", T_POOL32A101.data(), 9, 3)),
                                        At(13, Node("POOL32A101", T_POOL32A101.data(), 9, 3)),
                                        At(21, Node("POOL32A101", T_POOL32A101.data(), 9, 3)),
                                        At(29, Node("POOL32A101", T_POOL32A101.data(), 9, 3)),
                                        At(37, Node("POOL32A101", T_POOL32A101.data(), 9, 3)),
                                        At(45, Node("POOL32A101", T_POOL32A101.data(), 9, 3)),
                                        At(53, Node("POOL32A101", T_POOL32A101.data(), 9, 3)),
                                        At(61, Node("POOL32A101", T_POOL32A101.data(), 9, 3)),
                                        At(7, Base("break", 77, R)),
                                        At(12, Base("ins", 107, R)),
                                        At(15, R6("lsa", 463, R)),
                                        At(31, R6("align", 461, R)),
                                        At(44, Base("ext", 104, R)),
                                        At(52, Node("POOL32P", T_POOL32P.data(), 10, 6)),
                                        At(60, Node("POOL32Axf", T_POOL32Axf.data(), 11, 6))});
// Bit 0 of the halfword chooses, after the major opcode in bits 15..10. The mnemonics are those of
// the 32-bit forms, so the id (6 here, 59 there for addu) is what records the short encoding.
constexpr auto T_POOL16A = MmTable<2>({At(0, Base("addu", 6, R3)), At(1, Base("subu", 47, R3))});
// Indexed by bits 15..12; index 14 is left to the reserved filler. The pairs lwp and swp go
// through the register formatter while their neighbours use the immediate one, so the formatter
// cannot be assumed from the pool.
constexpr auto T_POOL32B = MmTable<16>(
    {At(0, Base("lwc2", 125, I)), At(1, Base("lwp", 32, R)), At(2, Base("ldc2", 117, I)),
     At(3, Dsp("aset", 567, I)), At(4, Mm64R6("ldp", 473, I)), At(5, Base("lwm", 30, I)),
     At(6, Base("cache", 79, I)), At(7, Mm64R6("ldm", 474, I)), At(8, Base("swc2", 212, I)),
     At(9, Base("swp", 52, R)), At(10, Base("sdc2", 190, I)), At(11, Dsp("aclr", 568, I)),
     At(12, Mm64R6("sdp", 475, I)), At(13, Base("swm", 50, I)), At(15, Mm64R6("sdm", 476, I))});
constexpr auto T_POOL16B = MmTable<2>({At(0, Base("sll", 45, R3)), At(1, Base("srl", 46, R3))});
// Both entries print as addiu but have different operands, and so different ids and formatters.
// Ids 1 to 5 and 58 are all addiu, which makes the mnemonic useless as a key.
constexpr auto T_POOL16D = MmTable<2>({At(0, Base("addiu", 5, R5)), At(1, Base("addiu", 4, I16))});
// Here the formatter changes with the edition as well: movf is a condition-flag form and rint an
// arithmetic one, and each id belongs to the group of its own formatter.
constexpr Pair C_49 = {Base("movf", 143, FC), R6("rint", 428, F4)};
constexpr Pair C_50 = {Base("movn", 145, FA), R6("seleqz", 433, F4)};
constexpr Pair C_51 = {Base("lwxc1", 129, R), Reserved()};
constexpr Pair C_52 = {Base("movt", 147, FC), R6("class", 429, F4)};
constexpr Pair C_53 = {Base("movz", 149, FA), R6("selnez", 434, F4)};
// The paired-single and indexed floating-point encodings from here on have no successor in release
// 6, apart from C_60 and C_63, which cover the second slots of movn and movz.
constexpr Pair C_54 = {Base("pll.ps", 172, F4), Reserved()};
constexpr Pair C_55 = {Base("swxc1", 215, R), Reserved()};
constexpr Pair C_56 = {Base("plu.ps", 173, F4), Reserved()};
constexpr Pair C_57 = {Base("ldxc1", 256, R), Reserved()};
constexpr Pair C_58 = {Base("pul.ps", 176, F4), Reserved()};
constexpr Pair C_59 = {Base("sdxc1", 257, R), Reserved()};
// The same entry as the first half of C_50, for the encodings with bit 8 set (index 39 beside 7).
// Release 6 defines seleqz only at index 7, so the two slots cannot share one pair. C_63 does the
// same for movz beside C_53.
constexpr Pair C_60 = {Base("movn", 145, FA), Reserved()};
constexpr Pair C_61 = {Base("puu.ps", 177, F4), Reserved()};
constexpr Pair C_62 = {Base("luxc1", 122, R), Reserved()};
constexpr Pair C_63 = {Base("movz", 149, FA), Reserved()};
constexpr Pair C_64 = {Base("cvt.ps.s", 91, F4), Reserved()};
constexpr Pair C_65 = {Base("suxc1", 209, R), Reserved()};
constexpr Pair C_66 = {Base("prefx", 175, R), Reserved()};
// Indexed by bits 8..3. Bit 8 is the low bit of the number format for add, sub, mul and div, so
// each stands twice, 32 apart: add.s has low bits 0x030, index 6, and add.d has 0x130, index 38.
// The mnemonic carries no format suffix in either slot. Release 6 uses bit 8 as opcode instead for
// sel at 23 and maddf at 55.
constexpr auto T_POOL32F000 = MmTable<64>(
    {At(4, Cond(C_49.data())),     At(6, Base("add", 56, FA)),   At(38, Base("add", 56, FA)),
     At(7, Cond(C_50.data())),     At(9, Cond(C_51.data())),     At(12, Cond(C_52.data())),
     At(14, Base("sub", 207, FA)), At(46, Base("sub", 207, FA)), At(15, Cond(C_53.data())),
     At(16, Cond(C_54.data())),    At(17, Cond(C_55.data())),    At(22, Base("mul", 161, FA)),
     At(54, Base("mul", 161, FA)), At(23, R6("sel", 430, F4)),   At(24, Cond(C_56.data())),
     At(25, Cond(C_57.data())),    At(30, Base("div", 99, FA)),  At(62, Base("div", 99, FA)),
     At(32, Cond(C_58.data())),    At(33, Cond(C_59.data())),    At(39, Cond(C_60.data())),
     At(40, Cond(C_61.data())),    At(41, Cond(C_62.data())),    At(47, Cond(C_63.data())),
     At(48, Cond(C_64.data())),    At(49, Cond(C_65.data())),    At(52, Cond(C_66.data())),
     At(55, R6("maddf", 435, F4)), At(63, R6("msubf", 436, F4))});
// Indexed by bits 13..8. For the conversions the format bit lies above that field, in bit 14, so
// floor.l.s (0x033B) and floor.l.d (0x433B) both reach index 3 and need one entry.
constexpr auto T_POOL32Fxf00 =
    MmTable<64>({At(1, Base("cvt.l", 90, FV)),     At(2, Base("rsqrt", 185, FV)),
                 At(3, Base("floor.l", 105, FV)),  At(9, Base("cvt.w", 95, FV)),
                 At(10, Base("sqrt", 200, FV)),    At(11, Base("floor.w", 106, FV)),
                 At(16, Base("cfc1", 82, R)),      At(18, Base("recip", 180, FV)),
                 At(19, Base("ceil.l", 80, FV)),   At(24, Base("ctc1", 87, R)),
                 At(27, Base("ceil.w", 81, FV)),   At(32, Base("mfc1", 135, R)),
                 At(33, Base("cvt.s.pl", 93, FV)), At(35, Base("trunc.l", 237, FV)),
                 At(36, Mm64("dmfc1", 563, R)),    At(40, Base("mtc1", 154, R)),
                 At(41, Base("cvt.s.pu", 94, FV)), At(43, Base("trunc.w", 238, FV)),
                 At(44, Mm64("dmtc1", 564, R)),    At(48, Base("mfhc1", 137, R)),
                 At(51, Base("round.l", 183, FV)), At(56, Base("mthc1", 156, R)),
                 At(59, Base("round.w", 184, FV))});
// This movf moves a general register and has id 142; the floating-point movf in C_49 has id 143
// and another formatter. Both test a condition flag, and both are gone in release 6.
constexpr Pair C_67 = {Base("movf", 142, R), Reserved()};
constexpr Pair C_68 = {Base("movt", 146, R), Reserved()};
// One index bit fewer than T_POOL32Fxf00: bits 12..8, since bits 14..13 hold the format of
// instructions such as abs. Low half 0x037B (abs.s) gives index 3, and so does 0x237B (abs.d).
constexpr auto T_POOL32Fxf01 =
    MmTable<32>({At(0, Base("mov", 141, FV)), At(1, Cond(C_67.data())), At(3, Base("abs", 54, FA)),
                 At(9, Cond(C_68.data())), At(11, Base("neg", 164, FV)),
                 At(19, Base("cvt.d", 89, FV)), At(27, Base("cvt.s", 92, FV))});
// Bits 7..6 choose the sub-pool, and values 2 and 3 stay reserved. The two nodes have different
// field widths, six bits and five, matching tables of 64 and 32 entries. mfc1 with low half 0x203B
// goes through entry 0 to index 32.
constexpr auto T_POOL32Fxf = MmTable<4>({At(0, Node("POOL32Fxf00", T_POOL32Fxf00.data(), 13, 8)),
                                         At(1, Node("POOL32Fxf01", T_POOL32Fxf01.data(), 12, 8))});
// In this group the format is part of the low six bits, so each format has its own entry and its
// name carries the suffix: madd sits at 1, 9 and 17 for s, d and ps. All of C_35 to C_48 are
// reserved in release 6.
constexpr Pair C_35 = {Base("madd.s", 244, F4), Reserved()};
constexpr Pair C_36 = {Base("nmadd.s", 250, F4), Reserved()};
constexpr Pair C_37 = {Base("madd.d", 245, F4), Reserved()};
constexpr Pair C_38 = {Base("nmadd.d", 251, F4), Reserved()};
constexpr Pair C_39 = {Base("madd.ps", 246, F4), Reserved()};
constexpr Pair C_40 = {Base("nmadd.ps", 252, F4), Reserved()};
constexpr Pair C_41 = {Base("alnv.ps", 60, F4), Reserved()};
constexpr Pair C_42 = {Base("msub.s", 247, F4), Reserved()};
constexpr Pair C_43 = {Base("nmsub.s", 253, F4), Reserved()};
constexpr Pair C_44 = {Base("msub.d", 248, F4), Reserved()};
constexpr Pair C_45 = {Base("nmsub.d", 254, F4), Reserved()};
constexpr Pair C_46 = {Base("msub.ps", 249, F4), Reserved()};
constexpr Pair C_47 = {Base("nmsub.ps", 255, F4), Reserved()};
constexpr Pair C_48 = {Base("c", 78, FC), Reserved()};
// Indexed by bits 5..0. POOL32F000 takes the eight slots whose low three bits are zero; index 59
// leads to the moves and conversions, 60 to the older compare. min, max, mina and maxa take slots
// 3, 11, 35 and 43, which no older instruction in this table uses, so they need no selector.
constexpr auto T_POOL32F = MmTable<64>({At(0, Node("POOL32F000", T_POOL32F000.data(), 8, 3)),
                                        At(8, Node("POOL32F000", T_POOL32F000.data(), 8, 3)),
                                        At(16, Node("POOL32F000", T_POOL32F000.data(), 8, 3)),
                                        At(24, Node("POOL32F000", T_POOL32F000.data(), 8, 3)),
                                        At(32, Node("POOL32F000", T_POOL32F000.data(), 8, 3)),
                                        At(40, Node("POOL32F000", T_POOL32F000.data(), 8, 3)),
                                        At(48, Node("POOL32F000", T_POOL32F000.data(), 8, 3)),
                                        At(56, Node("POOL32F000", T_POOL32F000.data(), 8, 3)),
                                        At(1, Cond(C_35.data())),
                                        At(2, Cond(C_36.data())),
                                        At(3, R6("min", 424, F4)),
                                        At(5, Base("cmp", 437, FC)),
                                        At(9, Cond(C_37.data())),
                                        At(10, Cond(C_38.data())),
                                        At(11, R6("max", 425, F4)),
                                        At(17, Cond(C_39.data())),
                                        At(18, Cond(C_40.data())),
                                        At(21, Base("cmp", 438, FC)),
                                        At(25, Cond(C_41.data())),
                                        At(33, Cond(C_42.data())),
                                        At(34, Cond(C_43.data())),
                                        At(35, R6("mina", 426, F4)),
                                        At(41, Cond(C_44.data())),
                                        At(42, Cond(C_45.data())),
                                        At(43, R6("maxa", 427, F4)),
                                        At(49, Cond(C_46.data())),
                                        At(50, Cond(C_47.data())),
                                        At(59, Node("POOL32Fxf", T_POOL32Fxf.data(), 7, 6)),
                                        At(60, Cond(C_48.data()))});
// Indexed by bits 8..3. ddiv appears here with id 524 and also in C_72 with id 496: the first
// writes a general register and exists in release 6 only, the second uses HI and LO and exists
// only before it.
constexpr auto T_POOL32S000 =
    MmTable<64>({At(0, Mm64("dsll", 479, R)),     At(1, Mm64("dsll32", 480, R)),
                 At(2, Mm64("dsllv", 481, R)),    At(3, Mm64R6("dmul", 520, R)),
                 At(8, Mm64("dsrl", 483, R)),     At(9, Mm64("dsrl32", 484, R)),
                 At(10, Mm64("dsrlv", 485, R)),   At(11, Mm64R6("dmuh", 521, R)),
                 At(16, Mm64("dsra", 487, R)),    At(17, Mm64("dsra32", 488, R)),
                 At(18, Mm64("dsrav", 489, R)),   At(19, Mm64R6("dmulu", 522, R)),
                 At(24, Mm64("dror", 491, R)),    At(25, Mm64("dror32", 492, R)),
                 At(26, Mm64("drorv", 493, R)),   At(27, Mm64R6("dmuhu", 523, R)),
                 At(33, Mm64("dlsa", 565, R)),    At(34, Mm64("dadd", 495, R)),
                 At(35, Mm64R6("ddiv", 524, R)),  At(42, Mm64("daddu", 497, R)),
                 At(43, Mm64R6("dmod", 525, R)),  At(50, Mm64("dsub", 499, R)),
                 At(51, Mm64R6("ddivu", 526, R)), At(58, Mm64("dsubu", 501, R)),
                 At(59, Mm64R6("dmodu", 527, R))});
// A 64-bit kind in the first half and a reserved second half give three answers: 0 on microMIPS64
// before release 6, 1 on microMIPS32 before release 6, and 2 on both release-6 editions.
constexpr Pair C_70 = {Mm64("dmult", 517, R), Reserved()};
constexpr Pair C_71 = {Mm64("dmultu", 518, R), Reserved()};
constexpr Pair C_72 = {Mm64("ddiv", 496, R), Reserved()};
constexpr Pair C_73 = {Mm64("ddivu", 500, R), Reserved()};
// Indexed by bits 15..12. dmult, with low half 0x8B3C, has 60 in bits 5..0, 12 in bits 10..6 and 8
// here, so it arrives at C_70. The same low half under major opcode 0 is mult.
constexpr auto T_POOL32Sxf0000 =
    MmTable<16>({At(0, Mm64R6("dbitswap", 513, R)), At(4, Mm64R6("dclo", 514, R)),
                 At(5, Mm64R6("dclz", 515, R)), At(7, Mm64R6("dsbh", 516, R)),
                 At(8, Cond(C_70.data())), At(9, Cond(C_71.data())), At(10, Cond(C_72.data())),
                 At(11, Cond(C_73.data())), At(15, Mm64R6("dshd", 519, R))});
// Indexed by bits 10..6. The node is listed at 4, 12, 20 and 28 because bits 8..6 equal to 100
// name the sub-pool whatever bits 10..9 hold.
constexpr auto T_POOL32Sxf = MmTable<32>(
    {At(3, Mm64("dmfc0", 511, R)), At(4, Node("POOL32Sxf0000", T_POOL32Sxf0000.data(), 15, 12)),
     At(12, Node("POOL32Sxf0000", T_POOL32Sxf0000.data(), 15, 12)),
     At(20, Node("POOL32Sxf0000", T_POOL32Sxf0000.data(), 15, 12)),
     At(28, Node("POOL32Sxf0000", T_POOL32Sxf0000.data(), 15, 12)), At(11, Mm64("dmtc0", 512, R)),
     At(19, Mm64("dmfgc0", 575, R)), At(27, Mm64("dmtgc0", 576, R))});
// Both halves are 64-bit instructions, so a 32-bit edition answers 1 here in either release. The
// operands differ too, an immediate against registers, hence the two formatters.
constexpr Pair C_69 = {Mm64("daddi", 506, I), Mm64R6("dalign", 510, R)};
// Indexed by bits 5..0. dins and dext have three encodings each under one mnemonic; only the ids
// (503, 504 and 509, then 505, 507 and 508) keep them apart, so merging them would lose which
// encoding was read.
constexpr auto T_POOL32S = MmTable<64>(
    {At(0, Node("POOL32S000", T_POOL32S000.data(), 8, 3)),
     At(8, Node("POOL32S000", T_POOL32S000.data(), 8, 3)),
     At(16, Node("POOL32S000", T_POOL32S000.data(), 8, 3)),
     At(24, Node("POOL32S000", T_POOL32S000.data(), 8, 3)),
     At(32, Node("POOL32S000", T_POOL32S000.data(), 8, 3)),
     At(40, Node("POOL32S000", T_POOL32S000.data(), 8, 3)),
     At(48, Node("POOL32S000", T_POOL32S000.data(), 8, 3)),
     At(56, Node("POOL32S000", T_POOL32S000.data(), 8, 3)), At(4, Mm64("dins", 503, R)),
     At(12, Mm64("dins", 504, R)), At(20, Mm64("dext", 505, R)), At(28, Cond(C_69.data())),
     At(36, Mm64("dext", 507, R)), At(44, Mm64("dext", 508, R)), At(52, Mm64("dins", 509, R)),
     At(60, Node("POOL32Sxf", T_POOL32Sxf.data(), 10, 6))});
constexpr auto T_POOL16E = MmTable<2>({At(0, Base("addiu", 3, R3)), At(1, Base("addiu", 2, I16))});
// Only bit 0 equal to 0 is an instruction; a halfword with bit 0 set falls to the reserved filler.
constexpr auto T_POOL16F = MmTable<2>({At(0, Base("movep", 39, R3))});
// Indexed by bits 25..21, in the first halfword. For 0x41A0 the major opcode is 16 and (0x41A0 >>
// 5) & 31 is 13, which is lui.
constexpr auto T_POOL32I = MmTable<32>(
    {At(0, Base("bltz", 74, I)),    At(1, Base("bltzal", 75, I)),   At(2, Base("bgez", 71, I)),
     At(3, Base("bgezal", 72, I)),  At(4, Base("blez", 64, I)),     At(5, Base("bnezc", 15, I)),
     At(6, Base("bgtz", 73, I)),    At(7, Base("beqzc", 11, I)),    At(8, Base("tlti", 232, I)),
     At(9, Base("tgei", 222, I)),   At(10, Base("tltiu", 233, I)),  At(11, Base("tgeiu", 223, I)),
     At(12, Base("tnei", 236, I)),  At(13, Base("lui", 121, I)),    At(14, Base("teqi", 220, I)),
     At(16, Base("synci", 217, I)), At(17, Base("bltzals", 13, I)), At(19, Base("bgezals", 12, I)),
     At(20, Base("bc2f", 68, I)),   At(21, Base("bc2t", 69, I)),    At(27, Dsp("bposge32", 281, I)),
     At(28, Base("bc1f", 66, I)),   At(29, Base("bc1t", 67, I))});
// Base is enough as the kind of the branches here, because this table is reached only through the
// release-6 half of C_22. The slots are reassigned and not merely thinned out: index 8 was tlti
// and is now bc1eqzc, and synci moves from 16 to 12 with its id unchanged.
constexpr auto T_POOL32IR6 =
    MmTable<32>({At(8, Base("bc1eqzc", 439, I)), At(9, Base("bc1nezc", 440, I)),
                 At(10, Base("bc2eqzc", 441, I)), At(11, Base("bc2nezc", 442, I)),
                 At(12, R6("synci", 217, I)), At(16, Mm64R6("dati", 477, I)),
                 At(17, Mm64R6("dahi", 478, I)), At(25, Dsp("bposge32c", 282, I))});
// Indexed by bits 9..4, and Span includes both ends. The fill shows how many low index bits are
// operand: two for not, xor, and, or, lwm and swm (four slots), one for the jumps, whose register
// takes bits 4..0 (two slots), none for break and sdbbp. 0x45BF has index 27, jrc with register
// 31.
constexpr auto T_POOL16C =
    MmTable<64>({Span(0, 3, Base("not", 40, L16)),  Span(4, 7, Base("xor", 53, L16)),
                 Span(8, 11, Base("and", 8, L16)),  Span(12, 15, Base("or", 41, L16)),
                 Span(16, 19, Base("lwm", 31, R3)), Span(20, 23, Base("swm", 51, R3)),
                 At(24, Base("jr", 23, R5)),        At(25, Base("jr", 23, R5)),
                 At(26, Base("jrc", 25, R5)),       At(27, Base("jrc", 25, R5)),
                 At(28, Base("jalr", 17, R5)),      At(29, Base("jalr", 17, R5)),
                 At(30, Base("jalrs", 18, R5)),     At(31, Base("jalrs", 18, R5)),
                 At(32, Base("mfhi", 36, R5)),      At(33, Base("mfhi", 36, R5)),
                 At(36, Base("mflo", 37, R5)),      At(37, Base("mflo", 37, R5)),
                 At(40, Base("break", 16, R3)),     At(44, Base("sdbbp", 43, R3)),
                 At(48, Base("jraddiusp", 24, R5)), At(49, Base("jraddiusp", 24, R5))});
// Indexed by bits 5..0, since release 6 puts the opcode of this pool at the bottom of the
// halfword. movep owns every index with bit 2 set, 32 of the 64. The others share the rest,
// repeating every 16 or 32 entries where higher bits are operand. No slot is left to the filler,
// so a new entry would displace an existing one.
constexpr auto T_POOL16CR6 =
    MmTable<64>({At(0, Base("not", 530, R3)),          At(16, Base("not", 530, R3)),
                 At(32, Base("not", 530, R3)),         At(48, Base("not", 530, R3)),
                 At(1, Base("and", 532, R3)),          At(17, Base("and", 532, R3)),
                 At(33, Base("and", 532, R3)),         At(49, Base("and", 532, R3)),
                 At(2, Base("lwm", 534, R3)),          At(18, Base("lwm", 534, R3)),
                 At(34, Base("lwm", 534, R3)),         At(50, Base("lwm", 534, R3)),
                 At(3, Base("jrc", 536, R3)),          At(35, Base("jrc", 536, R3)),
                 Span(4, 7, Base("movep", 542, R3)),   Span(12, 15, Base("movep", 542, R3)),
                 Span(20, 23, Base("movep", 542, R3)), Span(28, 31, Base("movep", 542, R3)),
                 Span(36, 39, Base("movep", 542, R3)), Span(44, 47, Base("movep", 542, R3)),
                 Span(52, 55, Base("movep", 542, R3)), Span(60, 63, Base("movep", 542, R3)),
                 At(8, Base("xor", 531, R3)),          At(24, Base("xor", 531, R3)),
                 At(40, Base("xor", 531, R3)),         At(56, Base("xor", 531, R3)),
                 At(9, Base("or", 533, R3)),           At(25, Base("or", 533, R3)),
                 At(41, Base("or", 533, R3)),          At(57, Base("or", 533, R3)),
                 At(10, Base("swm", 535, R3)),         At(26, Base("swm", 535, R3)),
                 At(42, Base("swm", 535, R3)),         At(58, Base("swm", 535, R3)),
                 At(11, Base("jalrc", 537, R3)),       At(43, Base("jalrc", 537, R3)),
                 At(19, Base("jrcaddiusp", 538, R3)),  At(51, Base("jrcaddiusp", 538, R3)),
                 At(27, Base("break", 540, R3)),       At(59, Base("sdbbp", 539, R3))});
// Indexed by bits 11..9, three bits of what is an offset in the other loads of the pool. Low half
// 0x6E00 has 6 in bits 15..12 and 7 here, which is lwe.
constexpr auto T_LD_EVA = MmTable<8>({At(0, Base("lbue", 551, I)), At(1, Base("lhue", 552, I)),
                                      At(2, Base("lwle", 553, I)), At(3, Base("lwre", 554, I)),
                                      At(4, Base("lbe", 555, I)), At(5, Base("lhe", 556, I)),
                                      At(6, Base("lle", 557, I)), At(7, Base("lwe", 558, I))});
constexpr auto T_ST_EVA = MmTable<8>({At(0, Base("swle", 543, I)), At(1, Base("swre", 544, I)),
                                      At(2, Base("prefe", 545, I)), At(3, Base("cachee", 546, I)),
                                      At(4, Base("sbe", 547, I)), At(5, Base("she", 548, I)),
                                      At(6, Base("sce", 549, I)), At(7, Base("swe", 550, I))});
// Indexed by bits 15..12. Slots 0, 1, 8 and 9 hold the unaligned loads and stores, which release 6
// drops; T_POOL32C__release_6 gives 1 and 9 to other instructions.
constexpr auto T_POOL32C = MmTable<16>(
    {At(0, Base("lwl", 126, I)), At(1, Base("lwr", 127, I)), At(2, Base("pref", 174, I)),
     At(3, Base("ll", 120, I)), At(6, Node("LD-EVA", T_LD_EVA.data(), 11, 9)),
     At(7, Mm64("lld", 560, I)), At(8, Base("swl", 213, I)), At(9, Base("swr", 214, I)),
     At(10, Node("ST-EVA", T_ST_EVA.data(), 11, 9)), At(11, Base("sc", 187, I)),
     At(14, Mm64("lwu", 128, I)), At(15, Mm64("scd", 559, I))});
// A table of its own and not a set of selectors: index 2 changes from lwle to llwpe and index 3
// becomes reserved, while the others keep their ids. A change to one of those shared entries has
// to be made in both tables.
constexpr auto T_LD_EVA__release_6 = MmTable<8>(
    {At(0, Base("lbue", 551, I)), At(1, Base("lhue", 552, I)), At(2, Base("llwpe", 574, I)),
     At(4, Base("lbe", 555, I)), At(5, Base("lhe", 556, I)), At(6, Base("lle", 557, I)),
     At(7, Base("lwe", 558, I))});
// Index 0 changes from swle to scwpe and index 1 becomes reserved; the remaining entries repeat
// T_ST_EVA.
constexpr auto T_ST_EVA__release_6 = MmTable<8>(
    {At(0, Base("scwpe", 571, I)), At(2, Base("prefe", 545, I)), At(3, Base("cachee", 546, I)),
     At(4, Base("sbe", 547, I)), At(5, Base("she", 548, I)), At(6, Base("sce", 549, I)),
     At(7, Base("swe", 550, I))});
// Index 1 was lwr and is llwp here, index 9 was swr and is scwp, and 5 and 13 gain the 64-bit pair
// forms. The new 32-bit entries can carry the Base kind because only the release-6 half of C_24
// leads here. The EVA nodes keep their names but must point to the release-6 tables.
constexpr auto T_POOL32C__release_6 = MmTable<16>(
    {At(1, Base("llwp", 572, I)), At(2, Base("pref", 174, I)), At(3, Base("ll", 120, I)),
     At(5, Mm64("lldp", 573, I)), At(6, Node("LD-EVA", T_LD_EVA__release_6.data(), 11, 9)),
     At(7, Mm64("lld", 560, I)), At(9, Base("scwp", 569, I)),
     At(10, Node("ST-EVA", T_ST_EVA__release_6.data(), 11, 9)), At(11, Base("sc", 187, I)),
     At(13, Mm64("scdp", 570, I)), At(14, Mm64("lwu", 128, I)), At(15, Mm64("scd", 559, I))});
constexpr Pair C_21 = {Base("addi", 57, I), R6("aui", 464, I)};
// A half may be a node instead of an instruction; the walk simply goes on from it. Both editions
// read bits 25..21 here, but the tables behind them assign the slots differently.
constexpr Pair C_22 = {Node("POOL32I", T_POOL32I.data(), 25, 21),
                       Node("POOL32IR6", T_POOL32IR6.data(), 25, 21)};
// The two nodes read different bits as well as different tables, so the release must be settled
// before any field is taken. 0x47E3 is jrc in release 6, as its bits 5..0 are 35; in the older
// layout its bits 9..4 are 62, a reserved slot.
constexpr Pair C_23 = {Node("POOL16C", T_POOL16C.data(), 9, 4),
                       Node("POOL16CR6", T_POOL16CR6.data(), 5, 0)};
constexpr Pair C_24 = {Node("POOL32C", T_POOL32C.data(), 15, 12),
                       Node("POOL32C", T_POOL32C__release_6.data(), 15, 12)};
constexpr Pair C_25 = {Base("jals", 21, J), R6("bovc", 444, I)};
constexpr Pair C_26 = {Base("addiu", 1, I), R6("lapc", 465, I)};
constexpr Pair C_27 = {Base("beqz", 10, I16), R6("beqzc", 528, I16)};
constexpr Pair C_28 = {Base("beq", 70, I), R6("bc", 449, I)};
constexpr Pair C_29 = {Base("bnez", 14, I16), R6("bnezc", 529, I16)};
constexpr Pair C_30 = {Base("bne", 76, I), R6("balc", 450, I)};
constexpr Pair C_31 = {Base("b", 9, I16), R6("bc", 541, I16)};
constexpr Pair C_32 = {Base("j", 108, J), R6("bltc", 446, I)};
// The major opcode goes from a jump with a long target to a compare-and-branch with registers, so
// the formatter moves from the jump group to the immediate group together with the name.
constexpr Pair C_33 = {Base("jalx", 22, J), Mm64R6("daui", 472, I)};
// The release-6 half is a 64-bit instruction, so microMIPS32 release 6 answers 1 here and not 2.
constexpr Pair C_34 = {Base("jal", 109, J), R6("bgec", 445, I)};
// Indexed by the major opcode, and defined last because it takes the address of the tables above.
// Forms of both sizes share it; a major belongs to one size only, and MicroMipsIs32BitInstruction
// must agree with the forms listed here. Majors 41, 49 and 57 stay reserved. Majors 31, 32, 40, 48
// and 56 are release-6 branches without a selector, so they answer 1 on older editions.
constexpr auto T_root = MmTable<64>({At(0, Node("POOL32A", T_POOL32A.data(), 5, 0)),
                                     At(1, Node("POOL16A", T_POOL16A.data(), 0, 0)),
                                     At(2, Base("lbu", 26, R3)),
                                     At(3, Base("move", 38, R5)),
                                     At(4, Cond(C_21.data())),
                                     At(5, Base("lbu", 115, I)),
                                     At(6, Base("sb", 186, I)),
                                     At(7, Base("lb", 114, I)),
                                     At(8, Node("POOL32B", T_POOL32B.data(), 15, 12)),
                                     At(9, Node("POOL16B", T_POOL16B.data(), 0, 0)),
                                     At(10, Base("lhu", 27, R3)),
                                     At(11, Base("andi", 7, R3)),
                                     At(12, Base("addiu", 58, I)),
                                     At(13, Base("lhu", 119, I)),
                                     At(14, Base("sh", 193, I)),
                                     At(15, Base("lh", 118, I)),
                                     At(16, Cond(C_22.data())),
                                     At(17, Cond(C_23.data())),
                                     At(18, Base("lw", 34, R5)),
                                     At(19, Node("POOL16D", T_POOL16D.data(), 0, 0)),
                                     At(20, Base("ori", 170, I)),
                                     At(21, Node("POOL32F", T_POOL32F.data(), 5, 0)),
                                     At(22, Node("POOL32S", T_POOL32S.data(), 5, 0)),
                                     At(23, Mm64("daddiu", 469, I)),
                                     At(24, Cond(C_24.data())),
                                     At(25, Base("lw", 33, I16)),
                                     At(26, Base("lw", 29, R3)),
                                     At(27, Node("POOL16E", T_POOL16E.data(), 0, 0)),
                                     At(28, Base("xori", 243, I)),
                                     At(29, Cond(C_25.data())),
                                     At(30, Cond(C_26.data())),
                                     At(31, R6("bnvc", 443, I)),
                                     At(32, R6("beqzc", 451, I)),
                                     At(33, Node("POOL16F", T_POOL16F.data(), 0, 0)),
                                     At(34, Base("sb", 42, R3)),
                                     At(35, Cond(C_27.data())),
                                     At(36, Base("slti", 197, I)),
                                     At(37, Cond(C_28.data())),
                                     At(38, Base("swc1", 211, I)),
                                     At(39, Base("lwc1", 124, I)),
                                     At(40, R6("bnezc", 452, I)),
                                     At(42, Base("sh", 44, R3)),
                                     At(43, Cond(C_29.data())),
                                     At(44, Base("sltiu", 198, I)),
                                     At(45, Cond(C_30.data())),
                                     At(46, Base("sdc1", 189, I)),
                                     At(47, Base("ldc1", 116, I)),
                                     At(48, R6("bgeuc", 447, I)),
                                     At(50, Base("sw", 49, R5)),
                                     At(51, Cond(C_31.data())),
                                     At(52, Base("andi", 62, I)),
                                     At(53, Cond(C_32.data())),
                                     At(54, Mm64("sd", 470, I)),
                                     At(55, Mm64("ld", 471, I)),
                                     At(56, R6("bltuc", 448, I)),
                                     At(58, Base("sw", 48, R3)),
                                     At(59, Base("li", 28, I16)),
                                     At(60, Cond(C_33.data())),
                                     At(61, Cond(C_34.data())),
                                     At(62, Base("sw", 210, I)),
                                     At(63, Base("lw", 123, I))});

} // namespace

// T_root is constexpr, so this pointer is fixed at compile time and can be used even by other
// static initialisers, with no initialisation order to observe.
const OpcodeEntry* const MicroMipsOpcodeRoot = T_root.data();

// Looks at the class alone, never at the instruction. With ISA code 8, for example, kinds 2 and 5
// are enabled, kind 4 depends on the DSP flag, and kinds 3 and 6 are not.
bool IsMicroMipsClassEnabled(std::uint32_t kind, std::uint32_t config) {
    // The ISA code is the top byte of an unsigned word, so the shift leaves nothing above it and
    // no mask is needed.
    const std::uint32_t isa = config >> Mips32IsaShift;
    const bool micromips = isa == MicroMips32Isa || isa == MicroMips64Isa ||
                           isa == MicroMips32R6Isa || isa == MicroMips64R6Isa;
    switch (kind) {
    case KindMicroMipsBase:
        return micromips;
    // Release 6 belongs here too: instructions of this kind that release 6 withdrew are shut out
    // by a selector in the tables, not by this test.
    case KindMicroMips64Only:
        return isa == MicroMips64Isa || isa == MicroMips64R6Isa;
    // The flag alone is not enough; under an ISA code that is not microMIPS the DSP kind stays
    // disabled.
    case KindMicroMipsDsp:
        return micromips && (config & Mips32FlagDsp) != 0;
    case KindMicroMipsRelease6:
        return isa == MicroMips32R6Isa || isa == MicroMips64R6Isa;
    case KindMicroMips64Release6:
        return isa == MicroMips64R6Isa;
    // Node, selector and both reserved kinds end here, as does any unknown value. A new entry kind
    // stays disabled until it gets a case.
    default:
        return false;
    }
}

// Needs only the first halfword, so a reader can decide whether to fetch a second one before it
// calls the walk. The answer does not depend on the edition: where a selector stands at the root,
// both halves have the same size.
bool MicroMipsIs32BitInstruction(std::uint16_t firstHalfword) {
    // From 0xF000 up the major opcode is 60 to 63, in the root jalx or daui, jal or bgec, sw and
    // lw, all 32 bits long.
    if (firstHalfword >= 0xF000) {
        return true;
    }
    // The cases are the majors whose root entries are 16-bit forms or 16-bit pools. 0x45BF gives
    // 17, a short instruction; 0x41A0 gives 16, a long one. Giving a root slot a form of the other
    // size means changing this list too, or the stream is read out of step from there on.
    switch (firstHalfword >> 10) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
    case 17:
    case 18:
    case 19:
    case 25:
    case 26:
    case 27:
    case 33:
    case 34:
    case 35:
    case 42:
    case 43:
    case 50:
    case 51:
    case 58:
    case 59:
        return false;
    // The reserved majors 41, 49 and 57 also count as 32 bits long, although 1, 9, 17, 25 and 33
    // in the same column are short.
    default:
        return true;
    }
}

// The caller must choose is16 to match MicroMipsIs32BitInstruction; the walk does not check it. A
// 32-bit word with a 16-bit major would have its pool fields read from the wrong halfword. A
// halfword is expected in bits 15..0, with the fields of the 16-bit pools counted from its bit 0.
int WalkMicroMipsOpcode(std::uint32_t bits, bool is16, std::uint32_t config,
                        const OpcodeEntry*& entry) {
    const OpcodeEntry* table = MicroMipsOpcodeRoot;
    // The mask drops whatever lies above bit 15 of a halfword. The 32-bit form needs none, since
    // six bits remain after the shift; either way the index stays below 64.
    std::uint32_t index = is16 ? (bits >> 10) & 63 : bits >> 26;
    const std::uint32_t isa = config >> Mips32IsaShift;
    // Serves directly as the index into a selector pair. An ISA code that is not microMIPS also
    // gives 0, so such a walk follows the older layout and then ends with 1 at the class test, or
    // with 2 at a reserved slot.
    const std::uint32_t release6 = isa == MicroMips32R6Isa || isa == MicroMips64R6Isa ? 1 : 0;
    // At most five tables on any path; the bound keeps a faulty table from looping.
    for (int depth = 0; depth < 8; ++depth) {
        // Each turn reads one entry, and a selector takes a turn like a pool does. mult before
        // release 6 uses five: the root, POOL32A, POOL32Axf, POOL32Axf100 and the pair C_9.
        const OpcodeEntry& current = table[index];
        if (current.kind == KindSubtable || current.kind == KindConditional) {
            // The mask cuts the field out in place and the shift brings it down to an index: for
            // bits 9..3 of 0x150 that is (0x150 & 0x3F8) >> 3 = 42. Keeping the count below 32
            // avoids an undefined shift whatever the entry holds. The index is valid only if the
            // child has an entry for every value of the field.
            index = current.kind == KindSubtable ? (bits & current.mask) >> (current.shift & 31)
                                                 : release6;
            table = current.next.table;
            // The index is already that of the child, so a null table must be caught before the
            // next turn uses it. The caller's entry is left as it was on this path.
            if (table == nullptr) {
                return WalkNotDecodable;
            }
            continue;
        }
        // Set before the tests that follow, so the caller also gets the entry with answers 1
        // (disabled class), 2 and 4. Only a 0 means that it may be formatted.
        entry = &current;
        // Has to come before the class test, which is false for the reserved kinds as well and
        // would turn their answer from 2 into 1.
        if (current.kind == KindMicroMipsReserved || current.kind == KindMicroMipsReservedToo) {
            return WalkReserved;
        }
        if (!IsMicroMipsClassEnabled(current.kind, config)) {
            return WalkNotDecodable;
        }
        // Tested after the class, so a disabled entry answers 1 even if it has no text. The target
        // holds a formatter at this point because nodes and selectors have been followed above.
        if (current.mnemonic == nullptr || current.next.formatter == nullptr) {
            return WalkNoFormatter;
        }
        return 0;
    }
    // Reached only when eight entries in a row were nodes or selectors, which the depth of these
    // tables does not allow. The caller's entry is untouched here too.
    return WalkNotDecodable;
}

} // namespace disasm
