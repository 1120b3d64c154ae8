// The MSA (SIMD) groups of the MIPS32/MIPS64 opcode tree, as in the published MSA opcode maps.
// The I8 forms, the MI10 loads and stores and the VEC forms store their data-format suffix in
// the mnemonic; the other names are stored without it and their formatters append the suffix
// that the word's data-format field selects.

#include "disasm/mips32_ase_tables.h"
#include "disasm/mips32_opcode_build.h"

namespace disasm {

namespace mips32_build {
namespace {

// "I8_0_0" (MSA 0x00), indexed by bits 25..24.
constexpr auto I800 = Table<4>({
    At(0, Msa("andi.b", 679)),
    At(1, Msa("ori.b", 680)),
    At(2, Msa("nori.b", 681)),
    At(3, Msa("xori.b", 682)),
});

// "I8_0_1" (MSA 0x01), indexed by bits 25..24.
constexpr auto I801 = Table<4>({
    At(0, Msa("bmnzi.b", 683)),
    At(1, Msa("bmzi.b", 684)),
    At(2, Msa("bseli.b", 685)),
});

// "I8_0_2" (MSA 0x02), indexed by bits 25..24.
constexpr auto I802 = Table<4>({
    At(0, Msa("shf.b", 686)),
    At(1, Msa("shf.h", 687)),
    At(2, Msa("shf.w", 688)),
});

// "I5_0_6" (MSA 0x06), indexed by bits 25..23.
constexpr auto I506 = Table<8>({
    At(0, Msa("addvi", 689)),
    At(1, Msa("subvi", 690)),
    At(2, Msa("maxi_s", 691)),
    At(3, Msa("maxi_u", 692)),
    At(4, Msa("mini_s", 693)),
    At(5, Msa("mini_u", 694)),
});

// "I5_0_7" (MSA 0x07), indexed by bits 25..23.
constexpr auto I507 = Table<8>({
    At(0, Msa("ceqi", 695)),
    At(2, Msa("clti_s", 696)),
    At(3, Msa("clti_u", 697)),
    At(4, Msa("clei_s", 698)),
    At(5, Msa("clei_u", 699)),
    At(6, Msa("ldi", 700)),
});

// "BIT_1_1" (MSA 0x09), indexed by bits 25..23.
constexpr auto Bit11 = Table<8>({
    At(0, Msa("slli", 709)),
    At(1, Msa("srai", 710)),
    At(2, Msa("srli", 711)),
    At(3, Msa("bclri", 712)),
    At(4, Msa("bseti", 713)),
    At(5, Msa("bnegi", 714)),
    At(6, Msa("binsli", 715)),
    At(7, Msa("binsri", 716)),
});

// "BIT_1_2" (MSA 0x0A), indexed by bits 25..23.
constexpr auto Bit12 = Table<8>({
    At(0, Msa("sat_s", 717)),
    At(1, Msa("sat_u", 718)),
    At(2, Msa("srari", 719)),
    At(3, Msa("srlri", 720)),
});

// "3R_1_5" (MSA 0x0D), indexed by bits 25..23.
constexpr auto Msa3R15 = Table<8>({
    At(0, Msa("sll", 726)),
    At(1, Msa("sra", 727)),
    At(2, Msa("srl", 728)),
    At(3, Msa("bclr", 721)),
    At(4, Msa("bset", 722)),
    At(5, Msa("bneg", 723)),
    At(6, Msa("binsl", 724)),
    At(7, Msa("binsr", 725)),
});

// "3R_1_6" (MSA 0x0E), indexed by bits 25..23.
constexpr auto Msa3R16 = Table<8>({
    At(0, Msa("addv", 729)),
    At(1, Msa("subv", 730)),
    At(2, Msa("max_s", 731)),
    At(3, Msa("max_u", 732)),
    At(4, Msa("min_s", 733)),
    At(5, Msa("min_u", 734)),
    At(6, Msa("max_a", 735)),
    At(7, Msa("min_a", 736)),
});

// "3R_1_7" (MSA 0x0F), indexed by bits 25..23.
constexpr auto Msa3R17 = Table<8>({
    At(0, Msa("ceq", 737)),
    At(2, Msa("clt_s", 738)),
    At(3, Msa("clt_u", 739)),
    At(4, Msa("cle_s", 740)),
    At(5, Msa("cle_u", 741)),
});

// "3R_2_0" (MSA 0x10), indexed by bits 25..23.
constexpr auto Msa3R20 = Table<8>({
    At(0, Msa("add_a", 742)),
    At(1, Msa("adds_a", 743)),
    At(2, Msa("adds_s", 744)),
    At(3, Msa("adds_u", 745)),
    At(4, Msa("ave_s", 746)),
    At(5, Msa("ave_u", 747)),
    At(6, Msa("aver_s", 748)),
    At(7, Msa("aver_u", 749)),
});

// "3R_2_1" (MSA 0x11), indexed by bits 25..23.
constexpr auto Msa3R21 = Table<8>({
    At(0, Msa("subs_s", 750)),
    At(1, Msa("subs_u", 751)),
    At(2, Msa("subsus_u", 752)),
    At(3, Msa("subsuu_s", 753)),
    At(4, Msa("asub_s", 754)),
    At(5, Msa("asub_u", 755)),
});

// "3R_2_2" (MSA 0x12), indexed by bits 25..23.
constexpr auto Msa3R22 = Table<8>({
    At(0, Msa("mulv", 756)),
    At(1, Msa("maddv", 757)),
    At(2, Msa("msubv", 758)),
    At(4, Msa("div_s", 759)),
    At(5, Msa("div_u", 760)),
    At(6, Msa("mod_s", 761)),
    At(7, Msa("mod_u", 762)),
});

// "3R_2_3" (MSA 0x13), indexed by bits 25..23.
constexpr auto Msa3R23 = Table<8>({
    At(0, Msa("dotp_s", 763)),
    At(1, Msa("dotp_u", 764)),
    At(2, Msa("dpadd_s", 765)),
    At(3, Msa("dpadd_u", 766)),
    At(4, Msa("dpsub_s", 767)),
    At(5, Msa("dpsub_u", 768)),
});

// "3R_2_4" (MSA 0x14), indexed by bits 25..23.
constexpr auto Msa3R24 = Table<8>({
    At(0, Msa("sld", 769)),
    At(1, Msa("splat", 770)),
    At(2, Msa("pckev", 771)),
    At(3, Msa("pckod", 772)),
    At(4, Msa("ilvl", 773)),
    At(5, Msa("ilvr", 774)),
    At(6, Msa("ilvev", 775)),
    At(7, Msa("ilvod", 776)),
});

// "3R_2_5" (MSA 0x15), indexed by bits 25..23.
constexpr auto Msa3R25 = Table<8>({
    At(0, Msa("vshf", 777)),
    At(1, Msa("srar", 778)),
    At(2, Msa("srlr", 779)),
    At(4, Msa("hadd_s", 780)),
    At(5, Msa("hadd_u", 781)),
    At(6, Msa("hsub_s", 782)),
    At(7, Msa("hsub_u", 783)),
});

// "ELM" (MSA 0x19), indexed by bits 25..22.
constexpr auto Elm = Table<16>({
    At(0, Msa("sldi", 784)),
    At(1, Msa("splati", 785)),
    At(2, Msa("copy_s", 786)),
    At(3, Msa("copy_u", 787)),
    At(4, Msa("insert", 788)),
    At(5, Msa("insve", 789)),
});

// "3RF_3_2" (MSA 0x1A), indexed by bits 25..22.
constexpr auto Msa3RF32 = Table<16>({
    At(0, Msa("fcaf", 790)),
    At(1, Msa("fcun", 791)),
    At(2, Msa("fceq", 792)),
    At(3, Msa("fcueq", 793)),
    At(4, Msa("fclt", 794)),
    At(5, Msa("fcult", 795)),
    At(6, Msa("fcle", 796)),
    At(7, Msa("fcule", 797)),
    At(8, Msa("fsaf", 798)),
    At(9, Msa("fsun", 799)),
    At(10, Msa("fseq", 800)),
    At(11, Msa("fsueq", 801)),
    At(12, Msa("fslt", 802)),
    At(13, Msa("fsult", 803)),
    At(14, Msa("fsle", 804)),
    At(15, Msa("fsule", 805)),
});

// "3RF_3_3" (MSA 0x1B), indexed by bits 25..22.
constexpr auto Msa3RF33 = Table<16>({
    At(0, Msa("fadd", 806)),
    At(1, Msa("fsub", 807)),
    At(2, Msa("fmul", 808)),
    At(3, Msa("fdiv", 809)),
    At(4, Msa("fmadd", 810)),
    At(5, Msa("fmsub", 811)),
    At(7, Msa("fexp2", 812)),
    At(8, Msa("fexdo", 813)),
    At(10, Msa("ftq", 814)),
    At(12, Msa("fmin", 815)),
    At(13, Msa("fmin_a", 816)),
    At(14, Msa("fmax", 817)),
    At(15, Msa("fmax_a", 818)),
});

// "3RF_3_4" (MSA 0x1C), indexed by bits 25..22.
constexpr auto Msa3RF34 = Table<16>({
    At(1, Msa("fcor", 819)),
    At(2, Msa("fcune", 820)),
    At(3, Msa("fcne", 821)),
    At(4, Msa("mul_q", 822)),
    At(5, Msa("madd_q", 823)),
    At(6, Msa("msub_q", 824)),
    At(9, Msa("fsor", 825)),
    At(10, Msa("fsune", 826)),
    At(11, Msa("fsne", 827)),
    At(12, Msa("mulr_q", 828)),
    At(13, Msa("maddr_q", 829)),
    At(14, Msa("msubr_q", 830)),
});

// "VEC0" (VEC_2R_2RF 0x00), indexed by bits 22..21.
constexpr auto Vec0 = Table<4>({
    At(0, Msa("and.v", 831)),
    At(1, Msa("or.v", 832)),
    At(2, Msa("nor.v", 833)),
    At(3, Msa("xor.v", 834)),
});

// "VEC1" (VEC_2R_2RF 0x01), indexed by bits 22..21.
constexpr auto Vec1 = Table<4>({
    At(0, Msa("bmnz.v", 835)),
    At(1, Msa("bmz.v", 836)),
    At(2, Msa("bsel.v", 837)),
});

// "2R" (2R_2RF 0x00), indexed by bits 20..18.
constexpr auto Msa2R = Table<8>({
    At(0, Msa("fill", 838)),
    At(1, Msa("pcnt", 839)),
    At(2, Msa("nloc", 840)),
    At(3, Msa("nlzc", 841)),
});

// "2RF" (2R_2RF 0x01), indexed by bits 20..17.
constexpr auto Msa2RF = Table<16>({
    At(0, Msa("fclass", 842)),
    At(1, Msa("ftrunc_s", 843)),
    At(2, Msa("ftrunc_u", 844)),
    At(3, Msa("fsqrt", 845)),
    At(4, Msa("frsqrt", 846)),
    At(5, Msa("frcp", 847)),
    At(6, Msa("frint", 848)),
    At(7, Msa("flog2", 849)),
    At(8, Msa("fexupl", 850)),
    At(9, Msa("fexupr", 851)),
    At(10, Msa("ffql", 852)),
    At(11, Msa("ffqr", 853)),
    At(12, Msa("ftint_s", 854)),
    At(13, Msa("ftint_u", 855)),
    At(14, Msa("ffint_s", 856)),
    At(15, Msa("ffint_u", 857)),
});

// "2R_2RF" (VEC_2R_2RF 0x06), indexed by bits 22..21.
constexpr auto Msa2R2RF = Table<4>({
    At(0, Node("2R", Msa2R.data(), 20, 18)),
    At(1, Node("2RF", Msa2RF.data(), 20, 17)),
});

// "VEC_2R_2RF" (MSA 0x1E), indexed by bits 25..23.
constexpr auto Vec2R2RF = Table<8>({
    At(0, Node("VEC0", Vec0.data(), 22, 21)),
    At(1, Node("VEC1", Vec1.data(), 22, 21)),
    At(6, Node("2R_2RF", Msa2R2RF.data(), 22, 21)),
});

// "MSA" (primary 0x1E), indexed by bits 5..0.
constexpr auto Minor = Table<64>({
    At(0, Node("I8_0_0", I800.data(), 25, 24)),
    At(1, Node("I8_0_1", I801.data(), 25, 24)),
    At(2, Node("I8_0_2", I802.data(), 25, 24)),
    At(6, Node("I5_0_6", I506.data(), 25, 23)),
    At(7, Node("I5_0_7", I507.data(), 25, 23)),
    At(9, Node("BIT_1_1", Bit11.data(), 25, 23)),
    At(10, Node("BIT_1_2", Bit12.data(), 25, 23)),
    At(13, Node("3R_1_5", Msa3R15.data(), 25, 23)),
    At(14, Node("3R_1_6", Msa3R16.data(), 25, 23)),
    At(15, Node("3R_1_7", Msa3R17.data(), 25, 23)),
    At(16, Node("3R_2_0", Msa3R20.data(), 25, 23)),
    At(17, Node("3R_2_1", Msa3R21.data(), 25, 23)),
    At(18, Node("3R_2_2", Msa3R22.data(), 25, 23)),
    At(19, Node("3R_2_3", Msa3R23.data(), 25, 23)),
    At(20, Node("3R_2_4", Msa3R24.data(), 25, 23)),
    At(21, Node("3R_2_5", Msa3R25.data(), 25, 23)),
    At(25, Node("ELM", Elm.data(), 25, 22)),
    At(26, Node("3RF_3_2", Msa3RF32.data(), 25, 22)),
    At(27, Node("3RF_3_3", Msa3RF33.data(), 25, 22)),
    At(28, Node("3RF_3_4", Msa3RF34.data(), 25, 22)),
    At(30, Node("VEC_2R_2RF", Vec2R2RF.data(), 25, 23)),
    At(32, Msa("ld.b", 701)),
    At(33, Msa("ld.h", 702)),
    At(34, Msa("ld.w", 703)),
    At(35, Msa("ld.d", 704)),
    At(36, Msa("st.b", 705)),
    At(37, Msa("st.h", 706)),
    At(38, Msa("st.w", 707)),
    At(39, Msa("st.d", 708)),
});

} // namespace
} // namespace mips32_build

constexpr std::array<OpcodeEntry, 64> Mips32Msa = mips32_build::Minor;

} // namespace disasm
