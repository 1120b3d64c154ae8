// The DSP ASE groups of the MIPS32/MIPS64 opcode tree, as in the published DSP ASE opcode maps
// (revision 2, with the MIPS64 DSP operations). Every entry stores its full mnemonic, format
// suffixes included; revision 2 operations carry the classes of revision 1 ones, and none of
// these groups changes with the release.

#include "disasm/mips32_ase_tables.h"
#include "disasm/mips32_opcode_build.h"

namespace disasm {

namespace mips32_build {
namespace {

// "LX" (SPECIAL3 0x0A), indexed by bits 10..6.
constexpr auto Lx = Table<32>({
    At(0, Dsp("lwx", 421)),
    At(4, Dsp("lhx", 420)),
    At(6, Dsp("lbux", 418)),
    At(8, Dsp64("ldx", 419)),
});

// "ADDU_QB" (SPECIAL3 0x10), indexed by bits 10..6.
constexpr auto AdduQb = Table<32>({
    At(0, Dsp("addu.qb", 335)),        At(1, Dsp("subu.qb", 582)),
    At(4, Dsp("addu_s.qb", 334)),      At(5, Dsp("subu_s.qb", 581)),
    At(6, Dsp("muleu_s.ph.qbl", 442)), At(7, Dsp("muleu_s.ph.qbr", 443)),
    At(8, Dsp("addu.ph", 333)),        At(9, Dsp("subu.ph", 580)),
    At(10, Dsp("addq.ph", 317)),       At(11, Dsp("subq.ph", 567)),
    At(12, Dsp("addu_s.ph", 332)),     At(13, Dsp("subu_s.ph", 579)),
    At(14, Dsp("addq_s.ph", 318)),     At(15, Dsp("subq_s.ph", 566)),
    At(16, Dsp("addsc", 329)),         At(17, Dsp("addwc", 342)),
    At(18, Dsp("modsub", 434)),        At(20, Dsp("raddu.w.qb", 504)),
    At(22, Dsp("addq_s.w", 323)),      At(23, Dsp("subq_s.w", 572)),
    At(28, Dsp("muleq_s.w.phl", 440)), At(29, Dsp("muleq_s.w.phr", 441)),
    At(30, Dsp("mulq_s.ph", 449)),     At(31, Dsp("mulq_rs.ph", 446)),
});

// "CMPU_EQ_QB" (SPECIAL3 0x11), indexed by bits 10..6.
constexpr auto CmpuEqQb = Table<32>({
    At(0, Dsp("cmpu.eq.qb", 649)),       At(1, Dsp("cmpu.lt.qb", 647)),
    At(2, Dsp("cmpu.le.qb", 648)),       At(3, Dsp("pick.qb", 460)),
    At(4, Dsp("cmpgu.eq.qb", 650)),      At(5, Dsp("cmpgu.lt.qb", 651)),
    At(6, Dsp("cmpgu.le.qb", 652)),      At(8, Dsp("cmp.eq.ph", 644)),
    At(9, Dsp("cmp.lt.ph", 645)),        At(10, Dsp("cmp.le.ph", 646)),
    At(11, Dsp("pick.ph", 458)),         At(12, Dsp("precrq.qb.ph", 495)),
    At(13, Dsp("precr.qb.ph", 487)),     At(14, Dsp("packrl.ph", 455)),
    At(15, Dsp("precrqu_s.qb.ph", 499)), At(20, Dsp("precrq.ph.w", 493)),
    At(21, Dsp("precrq_rs.ph.w", 496)),  At(24, Dsp("cmpgdu.eq.qb", 640)),
    At(25, Dsp("cmpgdu.lt.qb", 641)),    At(26, Dsp("cmpgdu.le.qb", 642)),
    At(30, Dsp("precr_sra.ph.w", 489)),  At(31, Dsp("precr_sra_r.ph.w", 488)),
});

// "ABSQ_S_PH" (SPECIAL3 0x12), indexed by bits 10..6.
constexpr auto AbsqSPh = Table<32>({
    At(1, Dsp("absq_s.qb", 314)),
    At(2, Dsp("repl.qb", 509)),
    At(3, Dsp("replv.qb", 514)),
    At(4, Dsp("precequ.ph.qbl", 470)),
    At(5, Dsp("precequ.ph.qbr", 472)),
    At(6, Dsp("precequ.ph.qbla", 471)),
    At(7, Dsp("precequ.ph.qbra", 473)),
    At(9, Dsp("absq_s.ph", 312)),
    At(10, Dsp("repl.ph", 507)),
    At(11, Dsp("replv.ph", 512)),
    At(12, Dsp("preceq.w.phl", 468)),
    At(13, Dsp("preceq.w.phr", 469)),
    At(17, Dsp("absq_s.w", 316)),
    At(27, Dsp("bitrev", 345)),
    At(28, Dsp("preceu.ph.qbl", 478)),
    At(29, Dsp("preceu.ph.qbr", 480)),
    At(30, Dsp("preceu.ph.qbla", 479)),
    At(31, Dsp("preceu.ph.qbra", 481)),
});

// "SHLL_QB" (SPECIAL3 0x13), indexed by bits 10..6.
constexpr auto ShllQb = Table<32>({
    At(0, Dsp("shll.qb", 519)),     At(1, Dsp("shrl.qb", 560)),    At(2, Dsp("shllv.qb", 534)),
    At(3, Dsp("shrlv.qb", 564)),    At(4, Dsp("shra.qb", 541)),    At(5, Dsp("shra_r.qb", 540)),
    At(6, Dsp("shrav.qb", 554)),    At(7, Dsp("shrav_r.qb", 553)), At(8, Dsp("shll.ph", 521)),
    At(9, Dsp("shra.ph", 539)),     At(10, Dsp("shllv.ph", 529)),  At(11, Dsp("shrav.ph", 550)),
    At(12, Dsp("shll_s.ph", 520)),  At(13, Dsp("shra_r.ph", 538)), At(14, Dsp("shllv_s.ph", 528)),
    At(15, Dsp("shrav_r.ph", 549)), At(20, Dsp("shll_s.w", 526)),  At(21, Dsp("shra_r.w", 546)),
    At(22, Dsp("shllv_s.w", 535)),  At(23, Dsp("shrav_r.w", 557)), At(25, Dsp("shrl.ph", 559)),
    At(27, Dsp("shrlv.ph", 563)),
});

// "ADDU_OB" (SPECIAL3 0x14), indexed by bits 10..6.
constexpr auto AdduOb = Table<32>({
    At(0, Dsp64("addu.ob", 330)),         At(1, Dsp64("subu.ob", 578)),
    At(4, Dsp64("addu_s.ob", 331)),       At(5, Dsp64("subu_s.ob", 577)),
    At(6, Dsp64("muleu_s.qh.obl", 444)),  At(7, Dsp64("muleu_s.qh.obr", 445)),
    At(8, Dsp64("addu.qh", 337)),         At(9, Dsp64("subu.qh", 584)),
    At(10, Dsp64("addq.qh", 321)),        At(11, Dsp64("subq.qh", 571)),
    At(12, Dsp64("addu_s.qh", 336)),      At(13, Dsp64("subu_s.qh", 583)),
    At(14, Dsp64("addq_s.qh", 324)),      At(15, Dsp64("subq_s.qh", 570)),
    At(18, Dsp64("addq.pw", 319)),        At(19, Dsp64("subq.pw", 569)),
    At(20, Dsp64("raddu.l.ob", 503)),     At(22, Dsp64("addq_s.pw", 320)),
    At(23, Dsp64("subq_s.pw", 568)),      At(25, Dsp64("subuh.ob", 586)),
    At(27, Dsp64("subuh_r.ob", 585)),     At(28, Dsp64("muleq_s.pw.qhl", 438)),
    At(29, Dsp64("muleq_s.pw.qhr", 439)), At(31, Dsp64("mulq_rs.qh", 447)),
});

// "CMPU_EQ_OB" (SPECIAL3 0x15), indexed by bits 10..6.
constexpr auto CmpuEqOb = Table<32>({
    At(0, Dsp64("cmpu.eq.ob", 623)),         At(1, Dsp64("cmpu.lt.ob", 624)),
    At(2, Dsp64("cmpu.le.ob", 625)),         At(3, Dsp64("pick.ob", 457)),
    At(4, Dsp64("cmpgu.eq.ob", 626)),        At(5, Dsp64("cmpgu.lt.ob", 627)),
    At(6, Dsp64("cmpgu.le.ob", 628)),        At(8, Dsp64("cmp.eq.qh", 629)),
    At(9, Dsp64("cmp.lt.qh", 630)),          At(10, Dsp64("cmp.le.qh", 631)),
    At(11, Dsp64("pick.qh", 461)),           At(12, Dsp64("precrq.ob.qh", 492)),
    At(13, Dsp64("precr.ob.qh", 486)),       At(14, Dsp64("packrl.pw", 456)),
    At(15, Dsp64("precrqu_s.ob.qh", 633)),   At(16, Dsp64("cmp.eq.pw", 634)),
    At(17, Dsp64("cmp.lt.pw", 635)),         At(18, Dsp64("cmp.le.pw", 636)),
    At(19, Dsp64("pick.pw", 459)),           At(20, Dsp64("precrq.qh.pw", 497)),
    At(21, Dsp64("precrq_rs.qh.pw", 498)),   At(24, Dsp64("cmpgdu.eq.ob", 637)),
    At(25, Dsp64("cmpgdu.lt.ob", 638)),      At(26, Dsp64("cmpgdu.le.ob", 639)),
    At(28, Dsp64("precrq.pw.l", 494)),       At(30, Dsp64("precr_sra.qh.pw", 491)),
    At(31, Dsp64("precr_sra_r.qh.pw", 490)),
});

// "ABSQ_S_QH" (SPECIAL3 0x16), indexed by bits 10..6.
constexpr auto AbsqSQh = Table<32>({
    At(2, Dsp64("repl.ob", 506)),         At(3, Dsp64("replv.ob", 511)),
    At(4, Dsp64("precequ.qh.obl", 474)),  At(5, Dsp64("precequ.qh.obr", 476)),
    At(6, Dsp64("precequ.qh.obla", 475)), At(7, Dsp64("precequ.qh.obra", 477)),
    At(9, Dsp64("absq_s.qh", 315)),       At(10, Dsp64("repl.qh", 510)),
    At(11, Dsp64("replv.qh", 515)),       At(12, Dsp64("preceq.pw.qhl", 464)),
    At(13, Dsp64("preceq.pw.qhr", 465)),  At(14, Dsp64("preceq.pw.qhla", 466)),
    At(15, Dsp64("preceq.pw.qhra", 467)), At(17, Dsp64("absq_s.pw", 313)),
    At(18, Dsp64("repl.pw", 508)),        At(19, Dsp64("replv.pw", 513)),
    At(20, Dsp64("preceq.l.pwl", 462)),   At(21, Dsp64("preceq.l.pwr", 463)),
    At(28, Dsp64("preceu.qh.obl", 482)),  At(29, Dsp64("preceu.qh.obr", 484)),
    At(30, Dsp64("preceu.qh.obla", 483)), At(31, Dsp64("preceu.qh.obra", 485)),
});

// "SHLL_OB" (SPECIAL3 0x17), indexed by bits 10..6.
constexpr auto ShllOb = Table<32>({
    At(0, Dsp64("shll.ob", 517)),     At(1, Dsp64("shrl.ob", 558)),
    At(2, Dsp64("shllv.ob", 527)),    At(3, Dsp64("shrlv.ob", 562)),
    At(4, Dsp64("shra.ob", 537)),     At(5, Dsp64("shra_r.ob", 536)),
    At(6, Dsp64("shrav.ob", 548)),    At(7, Dsp64("shrav_r.ob", 547)),
    At(8, Dsp64("shll.qh", 525)),     At(9, Dsp64("shra.qh", 543)),
    At(10, Dsp64("shllv.qh", 533)),   At(11, Dsp64("shrav.qh", 556)),
    At(12, Dsp64("shll_s.qh", 524)),  At(13, Dsp64("shra_r.qh", 542)),
    At(14, Dsp64("shllv_s.qh", 532)), At(15, Dsp64("shrav_r.qh", 555)),
    At(16, Dsp64("shll.pw", 523)),    At(17, Dsp64("shra.pw", 545)),
    At(18, Dsp64("shllv.pw", 531)),   At(19, Dsp64("shrav.pw", 552)),
    At(20, Dsp64("shll_s.pw", 522)),  At(21, Dsp64("shra_r.pw", 544)),
    At(22, Dsp64("shllv_s.pw", 530)), At(23, Dsp64("shrav_r.pw", 551)),
    At(25, Dsp64("shrl.qh", 561)),    At(27, Dsp64("shrlv.qh", 565)),
});

// "ADDUH_QB" (SPECIAL3 0x18), indexed by bits 10..6.
constexpr auto AdduhQb = Table<32>({
    At(0, Dsp("adduh.qb", 341)),
    At(1, Dsp("subuh.qb", 588)),
    At(2, Dsp("adduh_r.qb", 340)),
    At(3, Dsp("subuh_r.qb", 587)),
    At(8, Dsp("addqh.ph", 325)),
    At(9, Dsp("subqh.ph", 574)),
    At(10, Dsp("addqh_r.ph", 326)),
    At(11, Dsp("subqh_r.ph", 573)),
    At(12, Dsp("mul.ph", 437)),
    At(14, Dsp("mul_s.ph", 436)),
    At(16, Dsp("addqh.w", 327)),
    At(17, Dsp("subqh.w", 576)),
    At(18, Dsp("addqh_r.w", 328)),
    At(19, Dsp("subqh_r.w", 575)),
    At(22, Dsp("mulq_s.w", 450)),
    At(23, Dsp("mulq_rs.w", 448)),
});

// "DPA_W_PH" (SPECIAL3 0x30), indexed by bits 10..6.
constexpr auto DpaWPh = Table<32>({
    At(0, Dsp("dpa.w.ph", 377)),       At(1, Dsp("dps.w.ph", 391)),
    At(2, Dsp("mulsa.w.ph", 451)),     At(3, Dsp("dpau.h.qbl", 387)),
    At(4, Dsp("dpaq_s.w.ph", 379)),    At(5, Dsp("dpsq_s.w.ph", 392)),
    At(6, Dsp("mulsaq_s.w.ph", 453)),  At(7, Dsp("dpau.h.qbr", 388)),
    At(8, Dsp("dpax.w.ph", 389)),      At(9, Dsp("dpsx.w.ph", 402)),
    At(11, Dsp("dpsu.h.qbl", 400)),    At(12, Dsp("dpaq_sa.l.w", 382)),
    At(13, Dsp("dpsq_sa.l.w", 395)),   At(15, Dsp("dpsu.h.qbr", 401)),
    At(16, Dsp("maq_sa.w.phl", 424)),  At(18, Dsp("maq_sa.w.phr", 426)),
    At(20, Dsp("maq_s.w.phl", 425)),   At(22, Dsp("maq_s.w.phr", 427)),
    At(24, Dsp("dpaqx_s.w.ph", 383)),  At(25, Dsp("dpsqx_s.w.ph", 396)),
    At(26, Dsp("dpaqx_sa.w.ph", 384)), At(27, Dsp("dpsqx_sa.w.ph", 397)),
});

// "APPEND" (SPECIAL3 0x31), indexed by bits 10..6.
constexpr auto Append = Table<32>({
    At(0, Dsp("append", 343)),
    At(1, Dsp("prepend", 500)),
    At(16, Dsp("balign", 344)),
});

// "DPAQ_W_QH" (SPECIAL3 0x34), indexed by bits 10..6.
constexpr auto DpaqWQh = Table<32>({
    At(0, Dsp64("dpa.w.qh", 378)),       At(1, Dsp64("dps.w.qh", 390)),
    At(2, Dsp64("dpsqx_s.w.qh", 614)),   At(3, Dsp64("dpau.h.obl", 385)),
    At(4, Dsp64("dpaq_s.w.qh", 380)),    At(5, Dsp64("dpsq_s.w.qh", 393)),
    At(6, Dsp64("mulsaq_s.w.qh", 454)),  At(7, Dsp64("dpau.h.obr", 386)),
    At(8, Dsp64("dpax.w.qh", 609)),      At(9, Dsp64("dpsx.w.qh", 610)),
    At(10, Dsp64("dpsqx_sa.w.qh", 616)), At(11, Dsp64("dpsu.h.obl", 398)),
    At(12, Dsp64("dpaq_sa.l.pw", 381)),  At(13, Dsp64("dpsq_sa.l.pw", 394)),
    At(14, Dsp64("mulsaq_s.l.pw", 452)), At(15, Dsp64("dpsu.h.obr", 399)),
    At(16, Dsp64("maq_sa.w.qhll", 428)), At(17, Dsp64("maq_sa.w.qhlr", 430)),
    At(18, Dsp64("maq_sa.w.qhrl", 611)), At(19, Dsp64("maq_sa.w.qhrr", 432)),
    At(20, Dsp64("maq_s.w.qhll", 429)),  At(21, Dsp64("maq_s.w.qhlr", 431)),
    At(22, Dsp64("maq_s.w.qhrl", 612)),  At(23, Dsp64("maq_s.w.qhrr", 433)),
    At(24, Dsp64("dpaqx_s.w.qh", 613)),  At(25, Dsp64("dmadd", 372)),
    At(26, Dsp64("dpaqx_sa.w.qh", 615)), At(27, Dsp64("dmsub", 374)),
    At(28, Dsp64("maq_s.l.pwl", 422)),   At(29, Dsp64("dmaddu", 373)),
    At(30, Dsp64("maq_s.l.pwr", 423)),   At(31, Dsp64("dmsubu", 375)),
});

// "EXTR_W" (SPECIAL3 0x38), indexed by bits 10..6.
constexpr auto ExtrW = Table<32>({
    At(0, Dsp("extr.w", 411)),
    At(1, Dsp("extrv.w", 415)),
    At(2, Dsp("extp", 405)),
    At(3, Dsp("extpv", 408)),
    At(4, Dsp("extr_r.w", 410)),
    At(5, Dsp("extrv_r.w", 414)),
    At(6, Dsp("extr_rs.w", 409)),
    At(7, Dsp("extrv_rs.w", 413)),
    At(10, Dsp("extpdp", 406)),
    At(11, Dsp("extpdpv", 407)),
    At(14, Dsp("extr_s.h", 412)),
    At(15, Dsp("extrv_s.h", 416)),
    At(18, Dsp("rddsp", 505)),
    At(19, Dsp("wrdsp", 589)),
    At(26, Dsp("shilo", 516)),
    At(27, Dsp("shilov", 518)),
    At(31, Dsp("mthlip", 435)),
});

// "DEXTR_W" (SPECIAL3 0x3C), indexed by bits 10..6.
constexpr auto DextrW = Table<32>({
    At(0, Dsp64("dextr.w", 366)),     At(1, Dsp64("dextrv.w", 593)),
    At(2, Dsp64("dextp", 360)),       At(3, Dsp64("dextpv", 363)),
    At(4, Dsp64("dextr_r.w", 594)),   At(5, Dsp64("dextrv_r.w", 595)),
    At(6, Dsp64("dextr_rs.w", 365)),  At(7, Dsp64("dextrv_rs.w", 370)),
    At(10, Dsp64("dextpdp", 361)),    At(11, Dsp64("dextpdpv", 362)),
    At(14, Dsp64("dextr_s.h", 367)),  At(15, Dsp64("dextrv_s.h", 369)),
    At(16, Dsp64("dextr.l", 592)),    At(17, Dsp64("dextrv.l", 596)),
    At(20, Dsp64("dextr_r.l", 597)),  At(21, Dsp64("dextrv_r.l", 598)),
    At(22, Dsp64("dextr_rs.l", 364)), At(23, Dsp64("dextrv_rs.l", 368)),
    At(26, Dsp64("dshilo", 403)),     At(27, Dsp64("dshilov", 404)),
    At(31, Dsp64("dmthlip", 376)),
});

} // namespace
} // namespace mips32_build

constexpr std::array<OpcodeEntry, 32> Mips32DspLx = mips32_build::Lx;
constexpr std::array<OpcodeEntry, 32> Mips32DspAdduQb = mips32_build::AdduQb;
constexpr std::array<OpcodeEntry, 32> Mips32DspCmpuEqQb = mips32_build::CmpuEqQb;
constexpr std::array<OpcodeEntry, 32> Mips32DspAbsqSPh = mips32_build::AbsqSPh;
constexpr std::array<OpcodeEntry, 32> Mips32DspShllQb = mips32_build::ShllQb;
constexpr std::array<OpcodeEntry, 32> Mips32DspAdduOb = mips32_build::AdduOb;
constexpr std::array<OpcodeEntry, 32> Mips32DspCmpuEqOb = mips32_build::CmpuEqOb;
constexpr std::array<OpcodeEntry, 32> Mips32DspAbsqSQh = mips32_build::AbsqSQh;
constexpr std::array<OpcodeEntry, 32> Mips32DspShllOb = mips32_build::ShllOb;
constexpr std::array<OpcodeEntry, 32> Mips32DspAdduhQb = mips32_build::AdduhQb;
constexpr std::array<OpcodeEntry, 32> Mips32DspDpaWPh = mips32_build::DpaWPh;
constexpr std::array<OpcodeEntry, 32> Mips32DspAppend = mips32_build::Append;
constexpr std::array<OpcodeEntry, 32> Mips32DspDpaqWQh = mips32_build::DpaqWQh;
constexpr std::array<OpcodeEntry, 32> Mips32DspExtrW = mips32_build::ExtrW;
constexpr std::array<OpcodeEntry, 32> Mips32DspDextrW = mips32_build::DextrW;

} // namespace disasm
