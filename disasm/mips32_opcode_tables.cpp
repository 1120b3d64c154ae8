// The base, coprocessor, release 6, virtualisation, EVA, MT, SmartMIPS and MIPS-3D tables of the
// MIPS32/MIPS64 opcode tree, as constant data. The DSP groups hang under SPECIAL3 and the MSA
// table under its primary index (mips32_ase_tables.h).

#include "disasm/mips32_ase_tables.h"
#include "disasm/mips32_opcode_build.h"

namespace disasm {
namespace mips32_build {
namespace {

// SPECIAL children.
constexpr Pair Movci = {Base("movf", 91), Base("movt", 93)};
// Read through Node("SRL", ..., 21, 21), so the index is the word's bit 21, not the release: entry
// 0 with the bit clear, entry 1 with it set. 0x00021082 has function 2 and bit 21 clear and ends
// on srl; 0x00221082 differs in that bit alone and ends on ror. Swapping the two entries would
// swap shift and rotate.
constexpr Pair Srl = {Base("srl", 104), Base("ror", 98)};
// Selected by bit 6 instead of bit 21: the variable shifts keep the shift-amount register in bits
// 25..21, so the rotate flag has to sit in the otherwise unused shift-amount field.
constexpr Pair Srlv = {Base("srlv", 105), Base("rorv", 99)};
// Bit 6 picks the entry. A word with that bit set ends on the SmartMIPS entry whatever the
// configuration; if that class is disabled the walk reports it as not decodable and does not fall
// back to mflo.
constexpr Pair Mflo = {Base("mflo", 90), Smart("mflhxu", 305)};
constexpr Pair Mtlo = {Base("mtlo", 96), Smart("mtlhx", 306)};
constexpr Pair Dsrlv = {Mips64("dsrlv", 285), Mips64("drorv", 276)};
constexpr Pair Multu = {Base("multu", 15), Smart("multp", 308)};
// Both halves carry the 64-bit class because the gate is checked on the final entry; the node
// leading here has no class of its own to restrict them.
constexpr Pair Dsrl = {Mips64("dsrl", 283), Mips64("dror", 274)};
constexpr Pair Dsrl32 = {Mips64("dsrl32", 284), Mips64("dror32", 275)};

// Child of function 0x18 in release 6, indexed by bits 7..6. 0x00851098 has 10 there and gives
// mul. The older mult encoding 0x00850018 has 00, so in release 6 it lands on a reserved entry
// instead of printing as a multiply. Bits 10..8 are not tested.
constexpr auto MulMuh = Table<4>({At(2, R6("mul", 901)), At(3, R6("muh", 902))});
constexpr auto MuluMuhu = Table<4>({At(2, R6("mulu", 903)), At(3, R6("muhu", 904))});
constexpr auto DivMod = Table<4>({At(2, R6("div", 893)), At(3, R6("mod", 894))});
constexpr auto DivuModu = Table<4>({At(2, R6("divu", 895)), At(3, R6("modu", 896))});
// Same layout as the 32-bit tables, but with the class that needs both release 6 and 64 bits, so
// the gate is on each entry and the nodes above need none.
constexpr auto DmulDmuh = Table<4>({At(2, Mips64R6("dmul", 897)), At(3, Mips64R6("dmuh", 898))});
constexpr auto DmuluDmuhu =
    Table<4>({At(2, Mips64R6("dmulu", 899)), At(3, Mips64R6("dmuhu", 900))});
constexpr auto DdivDmod = Table<4>({At(2, Mips64R6("ddiv", 905)), At(3, Mips64R6("dmod", 906))});
constexpr auto DdivuDmodu =
    Table<4>({At(2, Mips64R6("ddivu", 907)), At(3, Mips64R6("dmodu", 908))});

// From here a Pair is read through Release: entry 0 is the meaning before release 6, entry 1 from
// release 6 on. It has the same type as the bit-selected pairs above, so the compiler can't catch
// one being passed to the wrong helper. Here the old side is itself a node, which adds a step:
// function 1, then the release, then bit 16 for movf or movt.
constexpr Pair SpecialMovci = {Node("MOVCI", Movci.data(), 16, 16), Reserved()};
// Both sides have the same text and id; only the class differs. Before release 6 the instruction
// depends on the MSA extension, afterwards it belongs to the release itself, and one entry can
// hold just one class.
constexpr Pair SpecialLsa = {Msa("lsa", 886), R6("lsa", 886)};
// Release 6 writes jr as jalr with register 0 as the link register, so such words arrive through
// function 0x09 and this function becomes reserved.
constexpr Pair SpecialJr = {Base("jr", 39), Reserved()};
constexpr Pair SpecialMovz = {Base("movz", 94), Reserved()};
constexpr Pair SpecialMovn = {Base("movn", 92), Reserved()};
// Release 6 has no HI and LO registers and gives functions 0x10 to 0x13 to the leading-bit counts.
// Before that, clz and clo are found in the SPECIAL2 table under ids 6 and 5; the new encodings
// have ids of their own, which lead to a different formatter.
constexpr Pair SpecialMfhi = {Base("mfhi", 89), R6("clz", 889)};
constexpr Pair SpecialMthi = {Base("mthi", 95), R6("clo", 890)};
// The sides differ in width as well as release: the old one is open to 32-bit configurations, the
// new one is a 64-bit instruction. The old side still needs the node on bit 6 to separate mflo
// from mflhxu.
constexpr Pair SpecialMflo = {Node("MFLO", Mflo.data(), 6, 6), Mips64R6("dclz", 891)};
constexpr Pair SpecialMtlo = {Node("MTLO", Mtlo.data(), 6, 6), Mips64R6("dclo", 892)};
constexpr Pair SpecialDlsa = {Msa("dlsa", 887), Mips64R6("dlsa", 887)};
// The old side is a final entry that ignores bits 7..6, while the new side needs them to choose
// between low and high product. That is why the release is tested first and the bits second.
constexpr Pair SpecialMult = {Base("mult", 14), Node("mul_muh", MulMuh.data(), 7, 6)};
constexpr Pair SpecialMultu = {Node("MULTU", Multu.data(), 6, 6),
                               Node("mul_muh", MuluMuhu.data(), 7, 6)};
constexpr Pair SpecialDiv = {Base("div", 7), Node("div_mod", DivMod.data(), 7, 6)};
constexpr Pair SpecialDivu = {Base("divu", 8), Node("divu_modu", DivuModu.data(), 7, 6)};
constexpr Pair SpecialDmult = {Mips64("dmult", 258), Node("divu_modu", DmulDmuh.data(), 7, 6)};
constexpr Pair SpecialDmultu = {Mips64("dmultu", 259), Node("divu_modu", DmuluDmuhu.data(), 7, 6)};
constexpr Pair SpecialDdiv = {Mips64("ddiv", 256), Node("ddiv", DdivDmod.data(), 7, 6)};
constexpr Pair SpecialDdivu = {Mips64("ddivu", 257), Node("ddivu", DdivuDmodu.data(), 7, 6)};

// Indexed by bits 5..0 of a word whose primary opcode is 0. Functions 0x28, 0x29, 0x39 and 0x3D
// are not listed and keep the reserved filler. Table writes slots in list order, so a repeated
// index would silently replace the earlier entry, whereas an index above 0x3F fails to compile
// because the table is evaluated as a constant.
constexpr auto Special = Table<64>({
    At(0x00, Base("sll", 100)),
    At(0x01, Release(SpecialMovci.data())),
    At(0x02, Node("SRL", Srl.data(), 21, 21)),
    At(0x03, Base("sra", 102)),
    At(0x04, Base("sllv", 101)),
    At(0x05, Release(SpecialLsa.data())),
    At(0x06, Node("SRLV", Srlv.data(), 6, 6)),
    At(0x07, Base("srav", 103)),
    At(0x08, Release(SpecialJr.data())),
    At(0x09, Base("jalr", 36)),
    At(0x0A, Release(SpecialMovz.data())),
    At(0x0B, Release(SpecialMovn.data())),
    At(0x0C, Base("syscall", 107)),
    At(0x0D, Base("break", 106)),
    At(0x0E, R6("sdbbp", 888)),
    At(0x0F, Base("sync", 60)),
    At(0x10, Release(SpecialMfhi.data())),
    At(0x11, Release(SpecialMthi.data())),
    At(0x12, Release(SpecialMflo.data())),
    At(0x13, Release(SpecialMtlo.data())),
    At(0x14, Mips64("dsllv", 279)),
    At(0x15, Release(SpecialDlsa.data())),
    At(0x16, Node("DSRLV", Dsrlv.data(), 6, 6)),
    At(0x17, Mips64("dsrav", 282)),
    At(0x18, Release(SpecialMult.data())),
    At(0x19, Release(SpecialMultu.data())),
    At(0x1A, Release(SpecialDiv.data())),
    At(0x1B, Release(SpecialDivu.data())),
    At(0x1C, Release(SpecialDmult.data())),
    At(0x1D, Release(SpecialDmultu.data())),
    At(0x1E, Release(SpecialDdiv.data())),
    At(0x1F, Release(SpecialDdivu.data())),
    At(0x20, Base("add", 1)),
    At(0x21, Base("addu", 4)),
    At(0x22, Base("sub", 22)),
    At(0x23, Base("subu", 23)),
    At(0x24, Base("and", 78)),
    At(0x25, Base("or", 82)),
    At(0x26, Base("xor", 84)),
    At(0x27, Base("nor", 81)),
    At(0x2A, Base("slt", 18)),
    At(0x2B, Base("sltu", 21)),
    At(0x2C, Mips64("dadd", 250)),
    At(0x2D, Mips64("daddu", 252)),
    At(0x2E, Mips64("dsub", 260)),
    At(0x2F, Mips64("dsubu", 261)),
    At(0x30, Base("tge", 110)),
    At(0x31, Base("tgeu", 113)),
    At(0x32, Base("tlt", 114)),
    At(0x33, Base("tltu", 117)),
    At(0x34, Base("teq", 108)),
    At(0x35, R6("seleqz", 909)),
    At(0x36, Base("tne", 118)),
    At(0x37, R6("selnez", 910)),
    At(0x38, Mips64("dsll", 277)),
    At(0x3A, Node("DSRL", Dsrl.data(), 21, 21)),
    At(0x3B, Mips64("dsra", 280)),
    At(0x3C, Mips64("dsll32", 278)),
    At(0x3E, Node("DSRL32", Dsrl32.data(), 21, 21)),
    At(0x3F, Mips64("dsra32", 281)),
});

// REGIMM.
constexpr Pair RegimmBltzl = {Base("bltzl", 126), Reserved()};
// An instruction that release 6 drops needs a pair with a reserved second half. A plain Base entry
// can't express this, since that class also serves instructions such as bltz that hold in both
// releases.
constexpr Pair RegimmBgezl = {Base("bgezl", 122), Reserved()};
// The trap-on-immediate group is dropped in release 6 as well, while the register forms in the
// SPECIAL table (tge, teq and the like) stay unpaired.
constexpr Pair RegimmTgei = {Base("tgei", 111), Reserved()};
constexpr Pair RegimmTgeiu = {Base("tgeiu", 112), Reserved()};
constexpr Pair RegimmTlti = {Base("tlti", 115), Reserved()};
constexpr Pair RegimmTltiu = {Base("tltiu", 116), Reserved()};
constexpr Pair RegimmTeqi = {Base("teqi", 109), Reserved()};
constexpr Pair RegimmTnei = {Base("tnei", 119), Reserved()};
constexpr Pair RegimmBltzall = {Base("bltzall", 125), Reserved()};
constexpr Pair RegimmBgezall = {Base("bgezall", 121), Reserved()};

// Here bits 20..16, elsewhere a register number, name the operation. 0x04810003 has primary opcode
// 1 and the value 1 in that field, so it reaches bgez, id 27. The entry at 0x18 calls Ins directly
// because no short helper exists for its class; its id 347 still falls into the range of the
// immediate formatter.
constexpr auto Regimm = Table<32>({
    At(0x00, Base("bltz", 31)),
    At(0x01, Base("bgez", 27)),
    At(0x02, Release(RegimmBltzl.data())),
    At(0x03, Release(RegimmBgezl.data())),
    At(0x06, Mips64R6("dahi", 933)),
    At(0x07, Dsp("aset", 946)),
    At(0x08, Release(RegimmTgei.data())),
    At(0x09, Release(RegimmTgeiu.data())),
    At(0x0A, Release(RegimmTlti.data())),
    At(0x0B, Release(RegimmTltiu.data())),
    At(0x0C, Release(RegimmTeqi.data())),
    At(0x0E, Release(RegimmTnei.data())),
    At(0x10, Base("bltzal", 32)),
    At(0x11, Base("bgezal", 28)),
    At(0x12, Release(RegimmBltzall.data())),
    At(0x13, Release(RegimmBgezall.data())),
    At(0x17, R6("sigrie", 943)),
    At(0x18, Ins(KindDspRelease6, "bposge32c", 347)),
    At(0x1C, Dsp("bposge32", 346)),
    At(0x1D, Dsp64("bposge64", 348)),
    At(0x1E, Mips64R6("dati", 934)),
    At(0x1F, Base("synci", 61)),
});

// COP0.
constexpr auto Vz = Table<8>({
    At(0, Base("mfgc0", 951)),
    At(1, Mips64("dmfgc0", 948)),
    At(2, Base("mtgc0", 953)),
    At(3, Mips64("dmtgc0", 949)),
    At(4, Base("mfhgc0", 952)),
    At(6, Base("mthgc0", 954)),
});
// Indexed by bits 2..0. Bit 5, which tells the enabling form from the disabling one, is not part
// of the index, so both forms yield the same entry: 0x41600001 (dvpe) and 0x41600021 (evpe) both
// reach index 1. The mnemonic stored here therefore names just one of the two.
constexpr auto Dvp = Table<8>({At(1, Mt("dvpe", 298)), At(4, R6("dvp", 944))});
// Indexed by bits 14..11, the low four bits of the register field. Value 12 is the Status
// register, so 0x41606000 reaches di; 0x41606020, the enabling form, reaches the same entry
// because bit 5 is not tested. Value 0 needs a further look at the low bits, hence the nested
// node.
constexpr auto Mfmc0 = Table<16>({
    At(0, Node("dvp", Dvp.data(), 2, 0)),
    At(1, Mt("dmt", 297)),
    At(12, Base("di", 204)),
});
// Indexed by the function in bits 5..0 once bit 25 has marked the word as a coprocessor operation.
// For 0x42000018, bits 25..21 are 0x10 and the function is 0x18, which gives eret. Bits 24..6 do
// not influence the result.
constexpr auto C0 = Table<64>({
    At(0x01, Base("tlbr", 213)),
    At(0x02, Base("tlbwi", 214)),
    At(0x03, Base("tlbinv", 215)),
    At(0x04, Base("tlbinvf", 216)),
    At(0x06, Base("tlbwr", 217)),
    At(0x08, Base("tlbp", 212)),
    At(0x09, Base("tlbgr", 958)),
    At(0x0A, Base("tlbgwi", 959)),
    At(0x0B, Base("tlbginv", 955)),
    At(0x0C, Base("tlbginvf", 956)),
    At(0x0E, Base("tlbgwr", 960)),
    At(0x10, Base("tlbgp", 957)),
    At(0x18, Base("eret", 206)),
    At(0x1F, Base("deret", 220)),
    At(0x20, Base("wait", 218)),
    At(0x28, Base("hypcall", 950)),
    At(0x38, Dsp("iret", 945)),
});
// Indexed by bits 25..21. The upper sixteen values share one node since bit 25 alone marks an
// operation and bits 24..21 then no longer select anything; listing just 0x10 would turn words
// with those bits set into reserved encodings.
constexpr auto Cop0 = Table<32>({
    At(0x00, Base("mfc0", 207)),
    At(0x01, Mips64("dmfc0", 268)),
    At(0x02, Base("mfhc0", 208)),
    At(0x03, Node("VZ", Vz.data(), 10, 8)),
    At(0x04, Base("mtc0", 209)),
    At(0x05, Mips64("dmtc0", 271)),
    At(0x06, Base("mthc0", 210)),
    At(0x08, Mt("mftr", 302)),
    At(0x0A, Base("rdpgpr", 211)),
    At(0x0B, Node("MFMC0", Mfmc0.data(), 14, 11)),
    At(0x0C, Mt("mttr", 303)),
    At(0x0E, Base("wrpgpr", 219)),
    Span(0x10, 0x1F, Node("C0", C0.data(), 5, 0)),
});

// COP1.
constexpr auto Bc1 = Table<4>({
    At(0, Base("bc1f", 141)),
    At(1, Base("bc1t", 142)),
    At(2, Base("bc1fl", 186)),
    At(3, Base("bc1tl", 187)),
});
// Chosen by bit 16, the true/false flag of the branch, not by release. The same holds for the next
// two pairs.
constexpr Pair Bc1Any2 = {Mips3d("bc1any2f", 659), Mips3d("bc1any2t", 660)};
constexpr Pair Bc1Any4 = {Mips3d("bc1any4f", 661), Mips3d("bc1any4t", 662)};
// Same mnemonics as the pair under SPECIAL, but ids 180 and 182 move floating-point registers and
// are given FormatMips32FpuMoveCond, while 91 and 93 move general registers and get
// FormatMips32Register.
constexpr Pair Movcf = {Base("movf", 180), Base("movt", 182)};

// Builds one bit-6 pair: the ordinary compare and its MIPS-3D absolute-value twin. The offset 441
// maps ids 222..237 onto 663..678, which is exactly the second range FormatterFor gives to
// FormatMips32FpuCompare; changing one without the other would pick the wrong formatter. The
// condition must be a string literal because it is joined to the prefix by literal concatenation.
#define XQ_COMPARE_PAIR(table, condition, id)                                                      \
    constexpr Pair table = {Base("c." condition, id), Mips3d("cabs." condition, id + 441)};
// The sixteen ids follow the condition code in the low four bits of the function: function 0x30 +
// n has id 222 + n. For lt, n is 12, so function 0x3C gives id 234, or 675 with bit 6 set.
XQ_COMPARE_PAIR(CondF, "f", 222)
XQ_COMPARE_PAIR(CondUn, "un", 223)
XQ_COMPARE_PAIR(CondEq, "eq", 224)
XQ_COMPARE_PAIR(CondUeq, "ueq", 225)
XQ_COMPARE_PAIR(CondOlt, "olt", 226)
XQ_COMPARE_PAIR(CondUlt, "ult", 227)
XQ_COMPARE_PAIR(CondOle, "ole", 228)
XQ_COMPARE_PAIR(CondUle, "ule", 229)
XQ_COMPARE_PAIR(CondSf, "sf", 230)
XQ_COMPARE_PAIR(CondNgle, "ngle", 231)
XQ_COMPARE_PAIR(CondSeq, "seq", 232)
XQ_COMPARE_PAIR(CondNgl, "ngl", 233)
XQ_COMPARE_PAIR(CondLt, "lt", 234)
XQ_COMPARE_PAIR(CondNge, "nge", 235)
XQ_COMPARE_PAIR(CondLe, "le", 236)
XQ_COMPARE_PAIR(CondNgt, "ngt", 237)
#undef XQ_COMPARE_PAIR

constexpr auto C1 = Table<64>({
    At(0x00, Base("add", 129)),
    At(0x01, Base("sub", 140)),
    At(0x02, Base("mul", 133)),
    At(0x03, Base("div", 130)),
    At(0x04, Base("sqrt", 139)),
    At(0x05, Base("abs", 128)),
    At(0x06, Base("mov", 179)),
    At(0x07, Base("neg", 134)),
    At(0x08, Base("round.l", 160)),
    At(0x09, Base("trunc.l", 162)),
    At(0x0A, Base("ceil.l", 145)),
    At(0x0B, Base("floor.l", 154)),
    At(0x0C, Base("round.w", 161)),
    At(0x0D, Base("trunc.w", 163)),
    At(0x0E, Base("ceil.w", 146)),
    At(0x0F, Base("floor.w", 155)),
    At(0x11, Node("MOVCF", Movcf.data(), 16, 16)),
    At(0x12, Base("movz", 183)),
    At(0x13, Base("movn", 181)),
    At(0x15, Base("recip", 137)),
    At(0x16, Base("rsqrt", 138)),
    At(0x18, Mips3d("addr.ps", 653)),
    At(0x1A, Mips3d("mulr.ps", 654)),
    At(0x1C, Mips3d("recip2", 655)),
    At(0x1D, Mips3d("recip1", 656)),
    At(0x1E, Mips3d("rsqrt1", 657)),
    At(0x1F, Mips3d("rsqrt2", 658)),
    At(0x20, Base("cvt.s", 152)),
    At(0x21, Base("cvt.d", 147)),
    At(0x24, Base("cvt.w", 153)),
    At(0x25, Base("cvt.l", 148)),
    At(0x26, Base("cvt.ps", 149)),
    At(0x28, Base("cvt.s.pl", 150)),
    At(0x2C, Base("pll.ps", 156)),
    At(0x2D, Base("plu.ps", 157)),
    At(0x2E, Base("pul.ps", 158)),
    At(0x2F, Base("puu.ps", 159)),
    At(0x30, Node("cond_f", CondF.data(), 6, 6)),
    At(0x31, Node("cond_un", CondUn.data(), 6, 6)),
    At(0x32, Node("cond_eq", CondEq.data(), 6, 6)),
    At(0x33, Node("cond_ueq", CondUeq.data(), 6, 6)),
    At(0x34, Node("cond_olt", CondOlt.data(), 6, 6)),
    At(0x35, Node("cond_ult", CondUlt.data(), 6, 6)),
    At(0x36, Node("cond_ole", CondOle.data(), 6, 6)),
    At(0x37, Node("cond_ule", CondUle.data(), 6, 6)),
    At(0x38, Node("cond_sf", CondSf.data(), 6, 6)),
    At(0x39, Node("cond_ngle", CondNgle.data(), 6, 6)),
    At(0x3A, Node("cond_seq", CondSeq.data(), 6, 6)),
    At(0x3B, Node("cond_ngl", CondNgl.data(), 6, 6)),
    At(0x3C, Node("cond_lt", CondLt.data(), 6, 6)),
    At(0x3D, Node("cond_nge", CondNge.data(), 6, 6)),
    At(0x3E, Node("cond_le", CondLe.data(), 6, 6)),
    At(0x3F, Node("cond_ngt", CondNgt.data(), 6, 6)),
});

// Release 6 redefines a few functions of the single, double, word and long formats; every
// other function still means what the legacy table says.
constexpr OpcodeEntry LegacyC1 = Node("C1", C1.data(), 5, 0);
// The filler is a node, not a reserved entry. A function missing from the list reaches LegacyC1,
// which reads the same bits 5..0 again in the older table: 0x46041000 has function 0, finds the
// filler here and then add in C1. The listed entries hide older ones where both exist; function
// 0x18 would otherwise end on the MIPS-3D addr.ps.
constexpr auto Maddf = Table<64>(
    {
        At(0x10, R6("sel", 922)),
        At(0x14, R6("seleqz", 924)),
        At(0x17, R6("selnez", 923)),
        At(0x18, R6("maddf", 914)),
        At(0x19, R6("msubf", 915)),
        At(0x1A, R6("rint", 916)),
        At(0x1B, R6("class", 917)),
        At(0x1C, R6("min", 918)),
        At(0x1D, R6("mina", 920)),
        At(0x1E, R6("max", 919)),
        At(0x1F, R6("maxa", 921)),
    },
    LegacyC1);
// The condition is carried by the mnemonic alone, as all entries share id 913, so a wrong text
// here would not be noticed through the id. The list must hide the arithmetic of the older table:
// function 2 is cmp.eq here but mul in C1. Conversions still come through the filler, so
// 0x46801020 with function 0x20 reaches cvt.s.
constexpr auto Cmp = Table<64>(
    {
        At(0x00, R6("cmp.af", 913)),   At(0x01, R6("cmp.un", 913)),   At(0x02, R6("cmp.eq", 913)),
        At(0x03, R6("cmp.ueq", 913)),  At(0x04, R6("cmp.lt", 913)),   At(0x05, R6("cmp.ult", 913)),
        At(0x06, R6("cmp.le", 913)),   At(0x07, R6("cmp.ule", 913)),  At(0x08, R6("cmp.saf", 913)),
        At(0x09, R6("cmp.sun", 913)),  At(0x0A, R6("cmp.seq", 913)),  At(0x0B, R6("cmp.sueq", 913)),
        At(0x0C, R6("cmp.slt", 913)),  At(0x0D, R6("cmp.sult", 913)), At(0x0E, R6("cmp.sle", 913)),
        At(0x0F, R6("cmp.sule", 913)), At(0x11, R6("cmp.or", 913)),   At(0x12, R6("cmp.une", 913)),
        At(0x13, R6("cmp.ne", 913)),   At(0x19, R6("cmp.sor", 913)),  At(0x1A, R6("cmp.sune", 913)),
        At(0x1B, R6("cmp.sne", 913)),
    },
    LegacyC1);

// Bits 17 and 16 are the likely and true flags, giving the four old branches. Release 6 drops them
// all, so a single reserved half here covers the whole Bc1 table.
constexpr Pair Cop1Bc1 = {Node("BC1", Bc1.data(), 17, 16), Reserved()};
// The same slot holds a MIPS-3D branch before release 6 and bc1eqz from it on. Its counterpart
// bc1nez sits at 0x0D, where no older instruction competes, and so needs no pair.
constexpr Pair Cop1Bc1Eqz = {Node("BC1ANY2", Bc1Any2.data(), 16, 16), R6("bc1eqz", 911)};
// Entry 0 is a node copied by value, so the older path goes straight from the release test into
// C1. The second half differs from the word and long pair because release 6 puts different
// operations on the same functions of those formats.
constexpr Pair Cop1SingleDouble = {LegacyC1, Node("maddf", Maddf.data(), 5, 0)};
constexpr Pair Cop1WordLong = {LegacyC1, Node("cmp", Cmp.data(), 5, 0)};

// Indexed by bits 25..21, which hold either a move or branch code or the operand format. Formats
// 0x12, 0x13, 0x16 and 0x17 use the older function table in all releases, so they skip the release
// test. The MSA branches live here and not in the MSA table because they are encoded under the
// COP1 primary opcode. Values 0x0C and 0x0E stay reserved.
constexpr auto Cop1 = Table<32>({
    At(0x00, Base("mfc1", 177)),
    At(0x01, Mips64("dmfc1", 269)),
    At(0x02, Base("cfc1", 175)),
    At(0x03, Base("mfhc1", 178)),
    At(0x04, Base("mtc1", 184)),
    At(0x05, Mips64("dmtc1", 272)),
    At(0x06, Base("ctc1", 176)),
    At(0x07, Base("mthc1", 185)),
    At(0x08, Release(Cop1Bc1.data())),
    At(0x09, Release(Cop1Bc1Eqz.data())),
    At(0x0A, Node("BC1ANY4", Bc1Any4.data(), 16, 16)),
    At(0x0B, Msa("bz.v", 858)),
    At(0x0D, R6("bc1nez", 912)),
    At(0x0F, Msa("bnz.v", 859)),
    Span(0x10, 0x11, Release(Cop1SingleDouble.data())),
    Span(0x12, 0x13, LegacyC1),
    Span(0x14, 0x15, Release(Cop1WordLong.data())),
    Span(0x16, 0x17, LegacyC1),
    At(0x18, Msa("bz.b", 860)),
    At(0x19, Msa("bz.h", 861)),
    At(0x1A, Msa("bz.w", 862)),
    At(0x1B, Msa("bz.d", 863)),
    At(0x1C, Msa("bnz.b", 864)),
    At(0x1D, Msa("bnz.h", 865)),
    At(0x1E, Msa("bnz.w", 866)),
    At(0x1F, Msa("bnz.d", 867)),
});

// COP2.
constexpr auto Bc2 = Table<4>({
    At(0, Base("bc2f", 188)),
    At(1, Base("bc2t", 189)),
    At(2, Base("bc2fl", 201)),
    At(3, Base("bc2tl", 202)),
});
// Same flag layout as the coprocessor 1 branches; release 6 replaces them with bc2eqz and bc2nez
// at 0x09 and 0x0D.
constexpr Pair Cop2Bc2 = {Node("BC2", Bc2.data(), 17, 16), Reserved()};
// Release 6 moves the coprocessor 2 loads and stores here, since their primary opcodes are reused
// for compact branches; see the pairs PrimaryLwc2 to PrimarySdc2. They have new ids (925 for lwc2
// instead of 192) and so a different formatter. Bit 25 marks a coprocessor-specific operation,
// which is why the upper half is a single entry.
constexpr auto Cop2 = Table<32>({
    At(0x00, Base("mfc2", 197)),
    At(0x01, Mips64("dmfc2", 270)),
    At(0x02, Base("cfc2", 195)),
    At(0x03, Base("mfhc2", 198)),
    At(0x04, Base("mtc2", 199)),
    At(0x05, Mips64("dmtc2", 273)),
    At(0x06, Base("ctc2", 196)),
    At(0x07, Base("mthc2", 200)),
    At(0x08, Release(Cop2Bc2.data())),
    At(0x09, R6("bc2eqz", 930)),
    At(0x0A, R6("lwc2", 925)),
    At(0x0B, R6("swc2", 926)),
    At(0x0D, R6("bc2nez", 929)),
    At(0x0E, R6("ldc2", 927)),
    At(0x0F, R6("sdc2", 928)),
    Span(0x10, 0x1F, Base("c2", 190)),
});

// COP1X.
constexpr auto Cop1x = Table<64>({
    At(0x00, Base("lwxc1", 168)),   At(0x01, Base("ldxc1", 165)),    At(0x05, Base("luxc1", 166)),
    At(0x08, Base("swxc1", 174)),   At(0x09, Base("sdxc1", 171)),    At(0x0D, Base("suxc1", 172)),
    At(0x0F, Base("prefx", 169)),   At(0x1E, Base("alnv.ps", 144)),  At(0x20, Base("madd.s", 238)),
    At(0x21, Base("madd.d", 239)),  At(0x26, Base("madd.ps", 240)),  At(0x28, Base("msub.s", 241)),
    At(0x29, Base("msub.d", 242)),  At(0x2E, Base("msub.ps", 243)),  At(0x30, Base("nmadd.s", 244)),
    At(0x31, Base("nmadd.d", 245)), At(0x36, Base("nmadd.ps", 246)), At(0x38, Base("nmsub.s", 247)),
    At(0x39, Base("nmsub.d", 248)), At(0x3E, Base("nmsub.ps", 249)),
});

// SPECIAL2.
constexpr auto Maddu = Table<4>({
    At(0, Base("maddu", 10)),
    At(1, Smart("maddp", 307)),
    At(2, Smart("pperm", 309)),
});
// Reached just before release 6, because the primary pair reserves the whole opcode afterwards;
// entries here therefore need no release pair of their own. Instructions that survive, such as clz
// and sdbbp, have a second entry with another id in the SPECIAL table. Function 0x1F uses Ins
// since its class has no short helper.
constexpr auto Special2 = Table<64>({
    At(0x00, Base("madd", 9)),
    At(0x01, Node("MADDU", Maddu.data(), 7, 6)),
    At(0x02, Base("mul", 13)),
    At(0x04, Base("msub", 11)),
    At(0x05, Base("msubu", 12)),
    At(0x08, Smart("lwxs", 310)),
    At(0x1F, Ins(KindMacroAse, "save/restore", 961)),
    At(0x20, Base("clz", 6)),
    At(0x21, Base("clo", 5)),
    At(0x24, Mips64("dclz", 255)),
    At(0x25, Mips64("dclo", 254)),
    At(0x3F, Base("sdbbp", 221)),
});

// SPECIAL3.
constexpr auto Bshfl = Table<32>({
    At(0x00, R6("bitswap", 870)),
    At(0x02, Base("wsbh", 88)),
    Span(0x08, 0x0B, R6("align", 868)),
    At(0x10, Base("seb", 16)),
    At(0x18, Base("seh", 17)),
});
// Indexed by bits 10..6. For dalign the low three bits are the byte position, so eight indexes
// share the entry: 0x0D is dalign at position 5. The 32-bit align has a two-bit position and thus
// covers just 0x08 to 0x0B in the table above.
constexpr auto Dbshfl = Table<32>({
    At(0x00, Mips64R6("dbitswap", 871)),
    At(0x02, Mips64("dsbh", 286)),
    At(0x05, Mips64("dshd", 287)),
    Span(0x08, 0x0F, Mips64R6("dalign", 869)),
});
// Release 6 drops the unaligned loads and stores, including these user-mode variants; the aligned
// ones, such as lwe and swe, stay unpaired.
constexpr Pair Special3Lwle = {Base("lwle", 62), Reserved()};
constexpr Pair Special3Lwre = {Base("lwre", 63), Reserved()};
constexpr Pair Special3Swle = {Base("swle", 69), Reserved()};
constexpr Pair Special3Swre = {Base("swre", 70), Reserved()};

// Three functions share the text dext and three share dins, but each has its own id: the encodings
// differ in how position and size are biased, and the id is what keeps them apart after the walk.
// The cache, pref and ll/sc group is the release 6 home of instructions that lose their primary
// opcodes. Each DSP child is selected by bits 10..6 and so must have 32 entries.
constexpr auto Special3 = Table<64>({
    At(0x00, Base("ext", 86)),
    At(0x01, Mips64("dext", 263)),
    At(0x02, Mips64("dext", 264)),
    At(0x03, Mips64("dext", 262)),
    At(0x04, Base("ins", 87)),
    At(0x05, Mips64("dins", 266)),
    At(0x06, Mips64("dins", 267)),
    At(0x07, Mips64("dins", 265)),
    At(0x08, Mt("fork", 301)),
    At(0x09, Mt("yield", 304)),
    At(0x0A, Node("LX", Mips32DspLx.data(), 10, 6)),
    At(0x0C, Dsp("insv", 417)),
    At(0x0D, Dsp64("dinsv", 371)),
    At(0x10, Node("ADDU_QB", Mips32DspAdduQb.data(), 10, 6)),
    At(0x11, Node("CMPU_EQ_QB", Mips32DspCmpuEqQb.data(), 10, 6)),
    At(0x12, Node("ABSQ_S_PH", Mips32DspAbsqSPh.data(), 10, 6)),
    At(0x13, Node("SHLL_QB", Mips32DspShllQb.data(), 10, 6)),
    At(0x14, Node("ADDU_OB", Mips32DspAdduOb.data(), 10, 6)),
    At(0x15, Node("CMPU_EQ_OB", Mips32DspCmpuEqOb.data(), 10, 6)),
    At(0x16, Node("ABSQ_S_QH", Mips32DspAbsqSQh.data(), 10, 6)),
    At(0x17, Node("SHLL_OB", Mips32DspShllOb.data(), 10, 6)),
    At(0x18, Node("ADDUH_QB", Mips32DspAdduhQb.data(), 10, 6)),
    At(0x19, Release(Special3Lwle.data())),
    At(0x1A, Release(Special3Lwre.data())),
    At(0x1B, Base("cachee", 64)),
    At(0x1C, Base("sbe", 65)),
    At(0x1D, Base("she", 66)),
    At(0x1E, Base("sce", 67)),
    At(0x1F, Base("swe", 68)),
    At(0x20, Node("BSHFL", Bshfl.data(), 10, 6)),
    At(0x21, Release(Special3Swle.data())),
    At(0x22, Release(Special3Swre.data())),
    At(0x23, Base("prefe", 71)),
    At(0x24, Node("DBSHFL", Dbshfl.data(), 10, 6)),
    At(0x25, R6("cache", 872)),
    At(0x26, R6("sc", 873)),
    At(0x27, Mips64R6("scd", 874)),
    At(0x28, Base("lbue", 72)),
    At(0x29, Base("lhue", 73)),
    At(0x2C, Base("lbe", 74)),
    At(0x2D, Base("lhe", 75)),
    At(0x2E, Base("lle", 76)),
    At(0x2F, Base("lwe", 77)),
    At(0x30, Node("DPA_W_PH", Mips32DspDpaWPh.data(), 10, 6)),
    At(0x31, Node("APPEND", Mips32DspAppend.data(), 10, 6)),
    At(0x34, Node("DPAQ_W_QH", Mips32DspDpaqWQh.data(), 10, 6)),
    At(0x35, R6("pref", 875)),
    At(0x36, R6("ll", 876)),
    At(0x37, Mips64R6("lld", 877)),
    At(0x38, Node("EXTR_W", Mips32DspExtrW.data(), 10, 6)),
    At(0x3B, Base("rdhwr", 97)),
    At(0x3C, Node("DEXTR_W", Mips32DspDextrW.data(), 10, 6)),
});

// The release 6 PC-relative group.
constexpr auto Addiu2 = Table<8>({
    Span(0, 3, Mips64R6("ldpc", 883)),
    At(6, R6("auipc", 884)),
    At(7, R6("aluipc", 885)),
});
constexpr auto PcRelative = Table<4>({
    At(0, R6("lapc", 880)),
    At(1, R6("lwpc", 881)),
    At(2, Mips64R6("lwupc", 882)),
    At(3, Node("ADDIU2", Addiu2.data(), 18, 16)),
});

// The primary table.
constexpr Pair PrimaryBlez = {Base("blez", 30), R6("bgeuc", 939)};
// Release 6 packs several branches into this opcode and tells them apart by their register fields.
// The walk tests none of those bits, so each release 6 word with opcode 0x07 ends on id 940 and
// FormatMips32R6CompactBranch; the stored mnemonic stands for the group. The pairs for blez, addi,
// blezl, bgtzl and daddi work the same way.
constexpr Pair PrimaryBgtz = {Base("bgtz", 29), R6("bltuc", 940)};
constexpr Pair PrimaryAddi = {Base("addi", 2), R6("bovc", 935)};
// In release 6 lui is just aui with register 0 as the source, so both share the second entry.
constexpr Pair PrimaryLui = {Base("lui", 80), R6("aui", 931)};
// Reserving the opcode as a whole lets the COP1X table list its entries without release pairs.
constexpr Pair PrimaryCop1x = {Node("COP1X", Cop1x.data(), 5, 0), Reserved()};
constexpr Pair PrimaryBeql = {Base("beql", 120), Reserved()};
constexpr Pair PrimaryBnel = {Base("bnel", 127), Reserved()};
constexpr Pair PrimaryBlezl = {Base("blezl", 124), R6("bgec", 937)};
constexpr Pair PrimaryBgtzl = {Base("bgtzl", 123), R6("bltc", 938)};
// The class changes along with the meaning: daddi needs a 64-bit configuration, while the branch
// that takes over the opcode is open to 32-bit release 6 too.
constexpr Pair PrimaryDaddi = {Mips64("daddi", 251), R6("bnvc", 936)};
constexpr Pair PrimaryLdl = {Mips64("ldl", 288), Reserved()};
constexpr Pair PrimaryLdr = {Mips64("ldr", 289), Reserved()};
constexpr Pair PrimarySpecial2 = {Node("SPECIAL2", Special2.data(), 5, 0), Reserved()};
// Here the width goes the other way: jalx is a base instruction, but daui requires 64 bits, so a
// 32-bit release 6 configuration finds a disabled entry.
constexpr Pair PrimaryJalx = {Base("jalx", 38), Mips64R6("daui", 932)};
constexpr Pair PrimaryLwl = {Base("lwl", 51), Reserved()};
constexpr Pair PrimaryLwr = {Base("lwr", 52), Reserved()};
constexpr Pair PrimarySwl = {Base("swl", 58), Reserved()};
constexpr Pair PrimarySdl = {Mips64("sdl", 290), Reserved()};
constexpr Pair PrimarySdr = {Mips64("sdr", 291), Reserved()};
constexpr Pair PrimarySwr = {Base("swr", 59), Reserved()};
// Not dropped but moved: cache, pref, ll, sc, lld and scd continue in the SPECIAL3 table from
// release 6 on. Their ids change (203 becomes 872 for cache) because the offset shrinks from 16 to
// 9 bits and needs another formatter.
constexpr Pair PrimaryCache = {Base("cache", 203), Reserved()};
constexpr Pair PrimaryLl = {Base("ll", 49), Reserved()};
// Opcodes 0x32 and 0x3A become the long jumps bc and balc. Their ids 878 and 879 get the same
// formatter as j and jal, whereas the old load and store use the immediate one.
constexpr Pair PrimaryLwc2 = {Base("lwc2", 192), R6("bc", 878)};
constexpr Pair PrimaryPref = {Base("pref", 53), Reserved()};
constexpr Pair PrimaryLld = {Mips64("lld", 292), Reserved()};
// The two doubleword transfers give way to compare-with-zero branches. Release 6 also encodes
// indexed jumps here when the register field is 0; that field is not tested, so those words reach
// the same entry.
constexpr Pair PrimaryLdc2 = {Base("ldc2", 191), R6("beqzc", 941)};
constexpr Pair PrimarySc = {Base("sc", 55), Reserved()};
constexpr Pair PrimarySwc2 = {Base("swc2", 194), R6("balc", 879)};
constexpr Pair PrimaryScd = {Mips64("scd", 296), Reserved()};
constexpr Pair PrimarySdc2 = {Base("sdc2", 193), R6("bnezc", 942)};

constexpr auto Primary = Table<64>({
    At(0x00, Node("SPECIAL", Special.data(), 5, 0)),
    At(0x01, Node("REGIMM", Regimm.data(), 20, 16)),
    At(0x02, Base("j", 34)),
    At(0x03, Base("jal", 35)),
    At(0x04, Base("beq", 26)),
    At(0x05, Base("bne", 33)),
    At(0x06, Release(PrimaryBlez.data())),
    At(0x07, Release(PrimaryBgtz.data())),
    At(0x08, Release(PrimaryAddi.data())),
    At(0x09, Base("addiu", 3)),
    At(0x0A, Base("slti", 19)),
    At(0x0B, Base("sltiu", 20)),
    At(0x0C, Base("andi", 79)),
    At(0x0D, Base("ori", 83)),
    At(0x0E, Base("xori", 85)),
    At(0x0F, Release(PrimaryLui.data())),
    At(0x10, Node("COP0", Cop0.data(), 25, 21)),
    At(0x11, Node("COP1", Cop1.data(), 25, 21)),
    At(0x12, Node("COP2", Cop2.data(), 25, 21)),
    At(0x13, Release(PrimaryCop1x.data())),
    At(0x14, Release(PrimaryBeql.data())),
    At(0x15, Release(PrimaryBnel.data())),
    At(0x16, Release(PrimaryBlezl.data())),
    At(0x17, Release(PrimaryBgtzl.data())),
    At(0x18, Release(PrimaryDaddi.data())),
    At(0x19, Mips64("daddiu", 253)),
    At(0x1A, Release(PrimaryLdl.data())),
    At(0x1B, Release(PrimaryLdr.data())),
    At(0x1C, Release(PrimarySpecial2.data())),
    At(0x1D, Release(PrimaryJalx.data())),
    At(0x1E, Node("MSA", Mips32Msa.data(), 5, 0)),
    At(0x1F, Node("SPECIAL3", Special3.data(), 5, 0)),
    At(0x20, Base("lb", 45)),
    At(0x21, Base("lh", 47)),
    At(0x22, Release(PrimaryLwl.data())),
    At(0x23, Base("lw", 50)),
    At(0x24, Base("lbu", 46)),
    At(0x25, Base("lhu", 48)),
    At(0x26, Release(PrimaryLwr.data())),
    At(0x27, Mips64("lwu", 294)),
    At(0x28, Base("sb", 54)),
    At(0x29, Base("sh", 56)),
    At(0x2A, Release(PrimarySwl.data())),
    At(0x2B, Base("sw", 57)),
    At(0x2C, Release(PrimarySdl.data())),
    At(0x2D, Release(PrimarySdr.data())),
    At(0x2E, Release(PrimarySwr.data())),
    At(0x2F, Release(PrimaryCache.data())),
    At(0x30, Release(PrimaryLl.data())),
    At(0x31, Base("lwc1", 167)),
    At(0x32, Release(PrimaryLwc2.data())),
    At(0x33, Release(PrimaryPref.data())),
    At(0x34, Release(PrimaryLld.data())),
    At(0x35, Base("ldc1", 164)),
    At(0x36, Release(PrimaryLdc2.data())),
    At(0x37, Mips64("ld", 293)),
    At(0x38, Release(PrimarySc.data())),
    At(0x39, Base("swc1", 173)),
    At(0x3A, Release(PrimarySwc2.data())),
    At(0x3B, Node("ADDIU", PcRelative.data(), 20, 19)),
    At(0x3C, Release(PrimaryScd.data())),
    At(0x3D, Base("sdc1", 170)),
    At(0x3E, Release(PrimarySdc2.data())),
    At(0x3F, Mips64("sd", 295)),
});

} // namespace

} // namespace mips32_build

// Primary has internal linkage, so this pointer is how other source files reach the tree. A const
// object at namespace scope would be internal too; the extern declaration in the included header
// gives it external linkage. It carries no length, so the index must be a six-bit value such as
// word >> 26. The initialiser is a constant, hence the pointer is valid before any dynamic
// initialisation runs.
const OpcodeEntry* const Mips32OpcodeRoot = mips32_build::Primary.data();

} // namespace disasm
