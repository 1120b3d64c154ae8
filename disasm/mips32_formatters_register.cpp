// The register forms of the MIPS32/MIPS64 formats: the SPECIAL, SPECIAL2 and SPECIAL3 operations,
// the DSP and SmartMIPS register operations, the coprocessor moves, the MT thread moves and the
// system operations.

#include "disasm/mips32_formatter_support.h"

namespace disasm {

namespace mips32_format {
namespace {

// How each register operation prints.
enum class Form {
    None,
    Three,
    Or,
    AdduMove,
    Neg,
    DNeg,
    Div,
    ShiftVariable,
    Sll,
    Shift,
    DspShift5,
    DspShift4,
    DspShift3,
    MultAcc,
    RsRt,
    AccRsRt,
    MoveFromAcc,
    MoveToAcc,
    Mthlip,
    Shilo,
    Dshilo,
    Shilov,
    ExtractImm,
    ExtractReg,
    RdRt,
    RdRs,
    Insv,
    Append,
    Balign,
    ReplQb,
    ReplSigned,
    ReplOb,
    Rddsp,
    Wrdsp,
    Indexed,
    FpIndexedLoad,
    FpIndexedStore,
    Prefx,
    Jr,
    Jalr,
    MoveCondition,
    FpMove,
    FpControl,
    Cop2Move,
    Cp0Move,
    GuestCp0Move,
    Rdhwr,
    Mftr,
    Mttr,
    Yield,
    Mtlhx,
    Mflhxu,
    Trap,
    Syscall,
    Break,
    Sdbbp,
    Sync,
    Eret,
    GuestTlb,
    Iret,
    Hypcall,
    Ext,
    Ins,
    DextSizeHigh,
    DextPositionHigh,
    DinsSizeHigh,
    DinsPositionHigh,
};

constexpr Form FormOf(std::uint32_t id) {
    switch (id) {
    case 1:   // add
    case 13:  // mul
    case 18:  // slt
    case 21:  // sltu
    case 78:  // and
    case 81:  // nor
    case 84:  // xor
    case 92:  // movn
    case 94:  // movz
    case 250: // dadd
    case 301: // fork
    case 317: // addq.ph
    case 318: // addq_s.ph
    case 319: // addq.pw
    case 320: // addq_s.pw
    case 321: // addq.qh
    case 323: // addq_s.w
    case 324: // addq_s.qh
    case 325: // addqh.ph
    case 326: // addqh_r.ph
    case 327: // addqh.w
    case 328: // addqh_r.w
    case 329: // addsc
    case 330: // addu.ob
    case 331: // addu_s.ob
    case 332: // addu_s.ph
    case 333: // addu.ph
    case 334: // addu_s.qb
    case 335: // addu.qb
    case 336: // addu_s.qh
    case 337: // addu.qh
    case 340: // adduh_r.qb
    case 341: // adduh.qb
    case 342: // addwc
    case 434: // modsub
    case 436: // mul_s.ph
    case 437: // mul.ph
    case 438: // muleq_s.pw.qhl
    case 439: // muleq_s.pw.qhr
    case 440: // muleq_s.w.phl
    case 441: // muleq_s.w.phr
    case 442: // muleu_s.ph.qbl
    case 443: // muleu_s.ph.qbr
    case 444: // muleu_s.qh.obl
    case 445: // muleu_s.qh.obr
    case 446: // mulq_rs.ph
    case 447: // mulq_rs.qh
    case 448: // mulq_rs.w
    case 449: // mulq_s.ph
    case 450: // mulq_s.w
    case 455: // packrl.ph
    case 456: // packrl.pw
    case 457: // pick.ob
    case 458: // pick.ph
    case 459: // pick.pw
    case 460: // pick.qb
    case 461: // pick.qh
    case 486: // precr.ob.qh
    case 487: // precr.qb.ph
    case 492: // precrq.ob.qh
    case 493: // precrq.ph.w
    case 494: // precrq.pw.l
    case 495: // precrq.qb.ph
    case 496: // precrq_rs.ph.w
    case 497: // precrq.qh.pw
    case 498: // precrq_rs.qh.pw
    case 499: // precrqu_s.qb.ph
    case 566: // subq_s.ph
    case 567: // subq.ph
    case 568: // subq_s.pw
    case 569: // subq.pw
    case 570: // subq_s.qh
    case 571: // subq.qh
    case 572: // subq_s.w
    case 573: // subqh_r.ph
    case 574: // subqh.ph
    case 575: // subqh_r.w
    case 576: // subqh.w
    case 577: // subu_s.ob
    case 578: // subu.ob
    case 579: // subu_s.ph
    case 580: // subu.ph
    case 581: // subu_s.qb
    case 582: // subu.qb
    case 583: // subu_s.qh
    case 584: // subu.qh
    case 585: // subuh_r.ob
    case 586: // subuh.ob
    case 587: // subuh_r.qb
    case 588: // subuh.qb
    case 626: // cmpgu.eq.ob
    case 627: // cmpgu.lt.ob
    case 628: // cmpgu.le.ob
    case 633: // precrqu_s.ob.qh
    case 637: // cmpgdu.eq.ob
    case 638: // cmpgdu.lt.ob
    case 639: // cmpgdu.le.ob
    case 640: // cmpgdu.eq.qb
    case 641: // cmpgdu.lt.qb
    case 642: // cmpgdu.le.qb
    case 650: // cmpgu.eq.qb
    case 651: // cmpgu.lt.qb
    case 652: // cmpgu.le.qb
        return Form::Three;
    case 82: // or
        return Form::Or;
    case 4:   // addu
    case 252: // daddu
        return Form::AdduMove;
    case 22: // sub
    case 23: // subu
        return Form::Neg;
    case 260: // dsub
    case 261: // dsubu
        return Form::DNeg;
    case 7:   // div
    case 8:   // divu
    case 256: // ddiv
    case 257: // ddivu
        return Form::Div;
    case 99:  // rorv
    case 101: // sllv
    case 103: // srav
    case 105: // srlv
    case 276: // drorv
    case 279: // dsllv
    case 282: // dsrav
    case 285: // dsrlv
    case 527: // shllv.ob
    case 528: // shllv_s.ph
    case 529: // shllv.ph
    case 530: // shllv_s.pw
    case 531: // shllv.pw
    case 532: // shllv_s.qh
    case 533: // shllv.qh
    case 534: // shllv.qb
    case 535: // shllv_s.w
    case 547: // shrav_r.ob
    case 548: // shrav.ob
    case 549: // shrav_r.ph
    case 550: // shrav.ph
    case 551: // shrav_r.pw
    case 552: // shrav.pw
    case 553: // shrav_r.qb
    case 554: // shrav.qb
    case 555: // shrav_r.qh
    case 556: // shrav.qh
    case 557: // shrav_r.w
    case 562: // shrlv.ob
    case 563: // shrlv.ph
    case 564: // shrlv.qb
    case 565: // shrlv.qh
        return Form::ShiftVariable;
    case 100: // sll
        return Form::Sll;
    case 98:  // ror
    case 102: // sra
    case 104: // srl
    case 274: // dror
    case 275: // dror32
    case 277: // dsll
    case 278: // dsll32
    case 280: // dsra
    case 281: // dsra32
    case 283: // dsrl
    case 284: // dsrl32
        return Form::Shift;
    case 522: // shll_s.pw
    case 523: // shll.pw
    case 526: // shll_s.w
    case 544: // shra_r.pw
    case 545: // shra.pw
    case 546: // shra_r.w
        return Form::DspShift5;
    case 520: // shll_s.ph
    case 521: // shll.ph
    case 524: // shll_s.qh
    case 525: // shll.qh
    case 538: // shra_r.ph
    case 539: // shra.ph
    case 542: // shra_r.qh
    case 543: // shra.qh
    case 559: // shrl.ph
    case 561: // shrl.qh
        return Form::DspShift4;
    case 517: // shll.ob
    case 519: // shll.qb
    case 536: // shra_r.ob
    case 537: // shra.ob
    case 540: // shra_r.qb
    case 541: // shra.qb
    case 558: // shrl.ob
    case 560: // shrl.qb
        return Form::DspShift3;
    case 9:  // madd
    case 10: // maddu
    case 11: // msub
    case 12: // msubu
    case 14: // mult
    case 15: // multu
        return Form::MultAcc;
    case 258: // dmult
    case 259: // dmultu
    case 307: // maddp
    case 308: // multp
    case 309: // pperm
    case 623: // cmpu.eq.ob
    case 624: // cmpu.lt.ob
    case 625: // cmpu.le.ob
    case 629: // cmp.eq.qh
    case 630: // cmp.lt.qh
    case 631: // cmp.le.qh
    case 634: // cmp.eq.pw
    case 635: // cmp.lt.pw
    case 636: // cmp.le.pw
    case 644: // cmp.eq.ph
    case 645: // cmp.lt.ph
    case 646: // cmp.le.ph
    case 647: // cmpu.lt.qb
    case 648: // cmpu.le.qb
    case 649: // cmpu.eq.qb
        return Form::RsRt;
    case 372: // dmadd
    case 373: // dmaddu
    case 374: // dmsub
    case 375: // dmsubu
    case 377: // dpa.w.ph
    case 378: // dpa.w.qh
    case 379: // dpaq_s.w.ph
    case 380: // dpaq_s.w.qh
    case 381: // dpaq_sa.l.pw
    case 382: // dpaq_sa.l.w
    case 383: // dpaqx_s.w.ph
    case 384: // dpaqx_sa.w.ph
    case 385: // dpau.h.obl
    case 386: // dpau.h.obr
    case 387: // dpau.h.qbl
    case 388: // dpau.h.qbr
    case 389: // dpax.w.ph
    case 390: // dps.w.qh
    case 391: // dps.w.ph
    case 392: // dpsq_s.w.ph
    case 393: // dpsq_s.w.qh
    case 394: // dpsq_sa.l.pw
    case 395: // dpsq_sa.l.w
    case 396: // dpsqx_s.w.ph
    case 397: // dpsqx_sa.w.ph
    case 398: // dpsu.h.obl
    case 399: // dpsu.h.obr
    case 400: // dpsu.h.qbl
    case 401: // dpsu.h.qbr
    case 402: // dpsx.w.ph
    case 422: // maq_s.l.pwl
    case 423: // maq_s.l.pwr
    case 424: // maq_sa.w.phl
    case 425: // maq_s.w.phl
    case 426: // maq_sa.w.phr
    case 427: // maq_s.w.phr
    case 428: // maq_sa.w.qhll
    case 429: // maq_s.w.qhll
    case 430: // maq_sa.w.qhlr
    case 431: // maq_s.w.qhlr
    case 432: // maq_sa.w.qhrr
    case 433: // maq_s.w.qhrr
    case 451: // mulsa.w.ph
    case 452: // mulsaq_s.l.pw
    case 453: // mulsaq_s.w.ph
    case 454: // mulsaq_s.w.qh
    case 611: // maq_sa.w.qhrl
    case 612: // maq_s.w.qhrl
        return Form::AccRsRt;
    case 89: // mfhi
    case 90: // mflo
        return Form::MoveFromAcc;
    case 95: // mthi
    case 96: // mtlo
        return Form::MoveToAcc;
    case 376: // dmthlip
    case 435: // mthlip
        return Form::Mthlip;
    case 516: // shilo
        return Form::Shilo;
    case 403: // dshilo
        return Form::Dshilo;
    case 404: // dshilov
    case 518: // shilov
        return Form::Shilov;
    case 360: // dextp
    case 361: // dextpdp
    case 364: // dextr_rs.l
    case 365: // dextr_rs.w
    case 366: // dextr.w
    case 367: // dextr_s.h
    case 405: // extp
    case 406: // extpdp
    case 409: // extr_rs.w
    case 410: // extr_r.w
    case 411: // extr.w
    case 412: // extr_s.h
    case 592: // dextr.l
    case 594: // dextr_r.w
    case 597: // dextr_r.l
        return Form::ExtractImm;
    case 362: // dextpdpv
    case 363: // dextpv
    case 368: // dextrv_rs.l
    case 369: // dextrv_s.h
    case 370: // dextrv_rs.w
    case 407: // extpdpv
    case 408: // extpv
    case 413: // extrv_rs.w
    case 414: // extrv_r.w
    case 415: // extrv.w
    case 416: // extrv_s.h
    case 593: // dextrv.w
    case 595: // dextrv_r.w
    case 596: // dextrv.l
    case 598: // dextrv_r.l
        return Form::ExtractReg;
    case 16:  // seb
    case 17:  // seh
    case 88:  // wsbh
    case 211: // rdpgpr
    case 219: // wrpgpr
    case 286: // dsbh
    case 287: // dshd
    case 312: // absq_s.ph
    case 313: // absq_s.pw
    case 314: // absq_s.qb
    case 315: // absq_s.qh
    case 316: // absq_s.w
    case 345: // bitrev
    case 462: // preceq.l.pwl
    case 463: // preceq.l.pwr
    case 464: // preceq.pw.qhl
    case 465: // preceq.pw.qhr
    case 466: // preceq.pw.qhla
    case 467: // preceq.pw.qhra
    case 468: // preceq.w.phl
    case 469: // preceq.w.phr
    case 470: // precequ.ph.qbl
    case 471: // precequ.ph.qbla
    case 472: // precequ.ph.qbr
    case 473: // precequ.ph.qbra
    case 474: // precequ.qh.obl
    case 475: // precequ.qh.obla
    case 476: // precequ.qh.obr
    case 477: // precequ.qh.obra
    case 478: // preceu.ph.qbl
    case 479: // preceu.ph.qbla
    case 480: // preceu.ph.qbr
    case 481: // preceu.ph.qbra
    case 482: // preceu.qh.obl
    case 483: // preceu.qh.obla
    case 484: // preceu.qh.obr
    case 485: // preceu.qh.obra
    case 511: // replv.ob
    case 512: // replv.ph
    case 513: // replv.pw
    case 514: // replv.qb
    case 515: // replv.qh
        return Form::RdRt;
    case 5:   // clo
    case 6:   // clz
    case 254: // dclo
    case 255: // dclz
    case 503: // raddu.l.ob
    case 504: // raddu.w.qb
        return Form::RdRs;
    case 371: // dinsv
    case 417: // insv
        return Form::Insv;
    case 343: // append
    case 488: // precr_sra_r.ph.w
    case 489: // precr_sra.ph.w
    case 490: // precr_sra_r.qh.pw
    case 491: // precr_sra.qh.pw
    case 500: // prepend
        return Form::Append;
    case 344: // balign
        return Form::Balign;
    case 509: // repl.qb
        return Form::ReplQb;
    case 507: // repl.ph
    case 508: // repl.pw
    case 510: // repl.qh
        return Form::ReplSigned;
    case 506: // repl.ob
        return Form::ReplOb;
    case 505: // rddsp
        return Form::Rddsp;
    case 589: // wrdsp
        return Form::Wrdsp;
    case 310: // lwxs
    case 418: // lbux
    case 419: // ldx
    case 420: // lhx
    case 421: // lwx
        return Form::Indexed;
    case 165: // ldxc1
    case 166: // luxc1
    case 168: // lwxc1
        return Form::FpIndexedLoad;
    case 171: // sdxc1
    case 172: // suxc1
    case 174: // swxc1
        return Form::FpIndexedStore;
    case 169: // prefx
        return Form::Prefx;
    case 39: // jr
        return Form::Jr;
    case 36: // jalr
        return Form::Jalr;
    case 91: // movf
    case 93: // movt
        return Form::MoveCondition;
    case 177: // mfc1
    case 178: // mfhc1
    case 184: // mtc1
    case 185: // mthc1
    case 269: // dmfc1
    case 272: // dmtc1
        return Form::FpMove;
    case 175: // cfc1
    case 176: // ctc1
        return Form::FpControl;
    case 195: // cfc2
    case 196: // ctc2
    case 197: // mfc2
    case 199: // mtc2
    case 270: // dmfc2
    case 273: // dmtc2
        return Form::Cop2Move;
    case 207: // mfc0
    case 208: // mfhc0
    case 209: // mtc0
    case 210: // mthc0
    case 268: // dmfc0
    case 271: // dmtc0
        return Form::Cp0Move;
    case 948: // dmfgc0
    case 949: // dmtgc0
    case 951: // mfgc0
    case 952: // mfhgc0
    case 953: // mtgc0
    case 954: // mthgc0
        return Form::GuestCp0Move;
    case 97: // rdhwr
        return Form::Rdhwr;
    case 302: // mftr
        return Form::Mftr;
    case 303: // mttr
        return Form::Mttr;
    case 304: // yield
        return Form::Yield;
    case 306: // mtlhx
        return Form::Mtlhx;
    case 305: // mflhxu
        return Form::Mflhxu;
    case 108: // teq
    case 110: // tge
    case 113: // tgeu
    case 114: // tlt
    case 117: // tltu
    case 118: // tne
        return Form::Trap;
    case 107: // syscall
        return Form::Syscall;
    case 106: // break
        return Form::Break;
    case 221: // sdbbp
        return Form::Sdbbp;
    case 60: // sync
        return Form::Sync;
    case 206: // eret
    case 212: // tlbp
    case 213: // tlbr
    case 214: // tlbwi
    case 215: // tlbinv
    case 216: // tlbinvf
    case 217: // tlbwr
    case 218: // wait
    case 220: // deret
        return Form::Eret;
    case 955: // tlbginv
    case 956: // tlbginvf
    case 957: // tlbgp
    case 958: // tlbgr
    case 959: // tlbgwi
    case 960: // tlbgwr
        return Form::GuestTlb;
    case 945: // iret
        return Form::Iret;
    case 950: // hypcall
        return Form::Hypcall;
    case 86:  // ext
    case 262: // dext
        return Form::Ext;
    case 87:  // ins
    case 265: // dins
        return Form::Ins;
    case 263: // dext, size above 32
        return Form::DextSizeHigh;
    case 264: // dext, position above 32
        return Form::DextPositionHigh;
    case 266: // dins, size above 32
        return Form::DinsSizeHigh;
    case 267: // dins, position above 32
        return Form::DinsPositionHigh;
    default:
        return Form::None;
    }
}

// The thread-move aliases of an accumulator register r (0 to 31): lo, hi and acx of the four
// accumulators at 4 n + 0, 1 and 2, and DSPControl at 16.
const char* AccumulatorAlias(unsigned r, bool fromThread) {
    if (r == 16)
        return fromThread ? "mftdsp" : "mttdsp";
    if (r >= 16)
        return nullptr;
    switch (r & 3) {
    case 0:
        return fromThread ? "mftlo" : "mttlo";
    case 1:
        return fromThread ? "mfthi" : "mtthi";
    case 2:
        return fromThread ? "mftacx" : "mttacx";
    default:
        return nullptr;
    }
}

// The thread moves: mftr reads thread register rt into rd, mttr writes rt into the thread's rd.
Status ThreadMove(Instruction& in, bool fromThread) {
    const unsigned u = in.Bit(5) ? 1 : 0, h = in.Bit(4) ? 1 : 0, sel = in.Bits(2, 0);
    // own is this thread's register, other the register of the target thread.
    const unsigned own = fromThread ? in.rd() : in.rt();
    const unsigned other = fromThread ? in.rt() : in.rd();
    const char* ownName = G(own);
    auto pick = [fromThread](const char* from, const char* to) { return fromThread ? from : to; };
    if (u == 0 && h == 0)
        return in.Print("%s %s,%s", pick("mftc0", "mttc0"), ownName,
                        in.Cp0Text(other, sel, "").c_str());
    if (u == 1 && h == 0) {
        switch (sel) {
        case 0:
            return in.Print("%s %s,%s", pick("mftgpr", "mttgpr"), ownName, G(other));
        case 1:
            if (const char* alias = AccumulatorAlias(other, fromThread)) {
                if (other == 16)
                    return in.Print("%s %s", alias, ownName);
                return in.Print("%s %s,$ac%u", alias, ownName, other >> 2);
            }
            break;
        case 3:
            return in.Print("%s %s,$%u", pick("cftc1", "cttc1"), ownName, other);
        case 5:
            return in.Print("%s %s,$%u", pick("cftc2", "cttc2"), ownName, other);
        default:
            break;
        }
    }
    if (u == 1 && sel == 2)
        return in.Print("%s %s,%s", h == 0 ? pick("mftc1", "mttc1") : pick("mfthc1", "mtthc1"),
                        ownName, F(other));
    if (u == 1 && sel == 4)
        return in.Print("%s %s,$%u", h == 0 ? pick("mftc2", "mttc2") : pick("mfthc2", "mtthc2"),
                        ownName, other);
    // Every other form spells out the move's fields.
    return in.Print("%s %s,%s,%u,%u,%u", in.mn, ownName, G(other), u, sel, h);
}

// The coprocessor 0 moves: numeric names print the register by number and the select as given,
// other names ask the model for the register's name.
Status Cp0Move(Instruction& in, const char* separator) {
    if (NumericNames()) {
        if (in.funct() == 0)
            return in.Print("%s %s,%s", in.mn, G(in.rt()), G(in.rd()));
        return in.Print("%s %s,%s,%u", in.mn, G(in.rt()), G(in.rd()), in.funct());
    }
    return in.Print("%s %s,%s%s", in.mn, G(in.rt()), separator,
                    in.Cp0Text(in.rd(), in.Bits(2, 0), separator).c_str());
}

const char* const HardwareRegisterNames[] = {"hwr_cpunum", "hwr_synci_step", "hwr_cc", "hwr_ccres"};

Status ReadHardwareRegister(Instruction& in) {
    const unsigned rd = in.rd();
    if (!NumericNames() && rd < 4)
        in.Append("%s %s,%s", in.mn, G(in.rt()), HardwareRegisterNames[rd]);
    else
        in.Append("%s %s,$%u", in.mn, G(in.rt()), rd);
    // Release 6 gives the read a select.
    if (in.Release6())
        in.Append(",%u", in.Bits(8, 6));
    return in.Done();
}

// The sync stype values with names of their own.
Status Sync(Instruction& in) {
    switch (in.sa()) {
    case 0:
        return in.Done(in.mn);
    case 0x04:
        return in.Done("sync_wmb");
    case 0x10:
        return in.Done("sync_mb");
    case 0x11:
        return in.Done("sync_acquire");
    case 0x12:
        return in.Done("sync_release");
    case 0x13:
        return in.Done("sync_rmb");
    default:
        return in.Print("%s 0x%x", in.mn, in.sa());
    }
}

} // namespace
} // namespace mips32_format

CarbonDisassemblerIF::Status FormatMips32Register(std::uint32_t id, std::uint32_t word,
                                                  const char* mnemonic, std::uint64_t address,
                                                  std::string&, std::string& text,
                                                  std::uint64_t& nextAddress,
                                                  CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32Register, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    const unsigned rs = in.rs(), rt = in.rt(), rd = in.rd(), sa = in.sa();
    auto three = [&]() { return in.Print("%s %s,%s,%s", mnemonic, G(rd), G(rs), G(rt)); };
    switch (FormOf(id)) {
    case Form::None:
        return Failed;
    case Form::Three:
        return three();
    case Form::Or:
        if (rt == 0)
            return in.Print("move %s,%s", G(rd), G(rs));
        return three();
    case Form::AdduMove:
        if (rt == 0)
            return in.Print("move %s,%s", G(rd), G(rs));
        return three();
    case Form::Neg:
    case Form::DNeg:
        if (rs == 0) {
            const char* negate = id == 22    ? "neg"
                                 : id == 23  ? "negu"
                                 : id == 260 ? "dneg"
                                             : "dnegu";
            return in.Print("%s %s,%s", negate, G(rd), G(rt));
        }
        return three();
    case Form::Div:
        return in.Print("%s %s,%s,%s", mnemonic, G(0), G(rs), G(rt));
    case Form::ShiftVariable:
        return in.Print("%s %s,%s,%s", mnemonic, G(rd), G(rt), G(rs));
    case Form::Sll:
        if (rt == 0 && rd == 0) {
            switch (sa) {
            case 0:
                return in.Done("nop");
            case 1:
                return in.Done("ssnop");
            case 3:
                return in.Done("ehb");
            case 5:
                return in.Done("pause");
            default:
                break;
            }
        }
        return in.Print("%s %s,%s,0x%x", mnemonic, G(rd), G(rt), sa);
    case Form::Shift:
        return in.Print("%s %s,%s,0x%x", mnemonic, G(rd), G(rt), sa);
    case Form::DspShift5:
        return in.Print("%s %s,%s,0x%x", mnemonic, G(rd), G(rt), rs);
    case Form::DspShift4:
        return in.Print("%s %s,%s,0x%x", mnemonic, G(rd), G(rt), rs & 0xF);
    case Form::DspShift3:
        return in.Print("%s %s,%s,0x%x", mnemonic, G(rd), G(rt), rs & 7);
    case Form::MultAcc:
        if ((rd & 3) != 0)
            return in.Print("%s $ac%u,%s,%s", mnemonic, rd & 3, G(rs), G(rt));
        return in.Print("%s %s,%s", mnemonic, G(rs), G(rt));
    case Form::RsRt:
        return in.Print("%s %s,%s", mnemonic, G(rs), G(rt));
    case Form::AccRsRt:
        return in.Print("%s $ac%u,%s,%s", mnemonic, rd & 3, G(rs), G(rt));
    case Form::MoveFromAcc:
        if ((rs & 3) != 0)
            return in.Print("%s %s,$ac%u", mnemonic, G(rd), rs & 3);
        return in.Print("%s %s", mnemonic, G(rd));
    case Form::MoveToAcc:
        if ((rd & 3) != 0)
            return in.Print("%s %s,$ac%u", mnemonic, G(rs), rd & 3);
        return in.Print("%s %s", mnemonic, G(rs));
    case Form::Mthlip:
        return in.Print("%s %s,$ac%u", mnemonic, G(rs), rd & 3);
    case Form::Shilo:
        return in.Print("%s $ac%u,%d", mnemonic, rd & 3, in.SignedBits(25, 20));
    case Form::Dshilo:
        return in.Print("%s $ac%u,%d", mnemonic, rd & 3, in.SignedBits(25, 19));
    case Form::Shilov:
        return in.Print("%s $ac%u,%s", mnemonic, rd & 3, G(rs));
    case Form::ExtractImm:
        return in.Print("%s %s,$ac%u,0x%x", mnemonic, G(rt), rd & 3, rs);
    case Form::ExtractReg:
        return in.Print("%s %s,$ac%u,%s", mnemonic, G(rt), rd & 3, G(rs));
    case Form::RdRt:
        return in.Print("%s %s,%s", mnemonic, G(rd), G(rt));
    case Form::RdRs:
        return in.Print("%s %s,%s", mnemonic, G(rd), G(rs));
    case Form::Insv:
        return in.Print("%s %s,%s", mnemonic, G(rt), G(rs));
    case Form::Append:
        return in.Print("%s %s,%s,0x%x", mnemonic, G(rt), G(rs), rd);
    case Form::Balign:
        return in.Print("%s %s,%s,0x%x", mnemonic, G(rt), G(rs), rd & 3);
    case Form::ReplQb:
        // The field as it stands: bits 25..24 are zero in every repl.qb, and a hexadecimal
        // text of the field sign-extended would show a set bit 25 as 0xfffffe00 and more.
        return in.Print("%s %s,0x%x", mnemonic, G(rd), in.Bits(25, 16));
    case Form::ReplSigned:
        return in.Print("%s %s,%d", mnemonic, G(rd), in.SignedBits(25, 16));
    case Form::ReplOb:
        return in.Print("%s %s,0x%x", mnemonic, G(rd), in.Bits(23, 16));
    case Form::Rddsp: {
        const std::uint32_t mask = in.Bits(25, 16);
        if (mask == 0x3FF)
            return in.Print("%s %s", mnemonic, G(rd));
        return in.Print("%s %s,0x%x", mnemonic, G(rd), mask & 0x3F);
    }
    case Form::Wrdsp: {
        const std::uint32_t mask = in.Bits(20, 11);
        if (mask == 0x3FF)
            return in.Print("%s %s", mnemonic, G(rs));
        return in.Print("%s %s,0x%x", mnemonic, G(rs), mask & 0x3F);
    }
    case Form::Indexed:
        return in.Print("%s %s,%s(%s)", mnemonic, G(rd), G(rt), G(rs));
    case Form::FpIndexedLoad:
        return in.Print("%s %s,%s(%s)", mnemonic, F(sa), G(rt), G(rs));
    case Form::FpIndexedStore:
        return in.Print("%s %s,%s(%s)", mnemonic, F(rd), G(rt), G(rs));
    case Form::Prefx:
        return in.Print("%s 0x%x,%s(%s)", mnemonic, rd, G(rt), G(rs));
    case Form::Ext:
        return in.Print("%s %s,%s,0x%x,0x%x", mnemonic, G(rt), G(rs), sa, rd + 1);
    case Form::Ins:
        return in.Print("%s %s,%s,0x%x,0x%x", mnemonic, G(rt), G(rs), sa, rd + 1 - sa);
    case Form::DextSizeHigh:
        return in.Print("%s %s,%s,0x%x,0x%x", mnemonic, G(rt), G(rs), sa, rd + 33);
    case Form::DextPositionHigh:
        return in.Print("%s %s,%s,0x%x,0x%x", mnemonic, G(rt), G(rs), sa + 32, rd + 1);
    case Form::DinsSizeHigh:
        return in.Print("%s %s,%s,0x%x,0x%x", mnemonic, G(rt), G(rs), sa, rd - sa + 33);
    case Form::DinsPositionHigh:
        return in.Print("%s %s,%s,0x%x,0x%x", mnemonic, G(rt), G(rs), sa + 32, rd - sa + 1);
    case Form::Jr:
        if (in.Bit(10))
            return in.Print("jr.hb %s", G(rs));
        return in.Print("%s %s", mnemonic, G(rs));
    case Form::Jalr: {
        // Release 6 has no jr of its own: jalr writing the zero register is jr.
        const bool jr = in.Release6() && rd == 0;
        in.Put(jr ? "jr" : mnemonic);
        if (in.Bit(10))
            in.Put(".hb");
        in.Put(' ');
        if (rd != 31 && !jr)
            in.Append("%s,", G(rd));
        return in.Done(G(rs));
    }
    case Form::MoveCondition:
        return in.Print("%s %s,%s,$fcc%u", mnemonic, G(rd), G(rs), rt >> 2);
    case Form::FpMove:
        return in.Print("%s %s,%s", mnemonic, G(rt), F(rd));
    case Form::FpControl:
        return in.Print("%s %s,$%u", mnemonic, G(rt), rd);
    case Form::Cop2Move:
        if (in.funct() == 0)
            return in.Print("%s %s,$%u", mnemonic, G(rt), rd);
        return in.Print("%s %s,$%u,%u", mnemonic, G(rt), rd, in.funct());
    case Form::Cp0Move:
        return Cp0Move(in, id == 208 || id == 210 ? " " : "");
    case Form::GuestCp0Move:
        if (in.Bits(7, 3) != 0)
            return Failed;
        return Cp0Move(in, "");
    case Form::Rdhwr:
        return ReadHardwareRegister(in);
    case Form::Mftr:
        return ThreadMove(in, true);
    case Form::Mttr:
        return ThreadMove(in, false);
    case Form::Yield:
        if (rd != 0)
            return in.Print("%s %s,%s", mnemonic, G(rd), G(rs));
        return in.Print("%s %s", mnemonic, G(rs));
    case Form::Mtlhx:
        return in.Print("%s %s", mnemonic, G(rs));
    case Form::Mflhxu:
        return in.Print("%s %s", mnemonic, G(rd));
    case Form::Trap: {
        in.Append("%s %s,%s", mnemonic, G(rs), G(rt));
        if (in.Bits(15, 6) != 0)
            in.Append(",0x%x", in.Bits(15, 6));
        return in.Done();
    }
    case Form::Syscall:
        if (in.Bits(25, 6) != 0)
            return in.Print("%s 0x%x", mnemonic, in.Bits(25, 6));
        return in.Done(mnemonic);
    case Form::Break:
        if (in.Bits(25, 16) != 0)
            return in.Print("%s 0x%x", mnemonic, in.Bits(25, 16));
        return in.Done(mnemonic);
    case Form::Sdbbp:
        return in.Print("%s 0x%x", mnemonic, in.Bits(25, 6));
    case Form::Sync:
        return Sync(in);
    case Form::Eret:
        if (id == 206 && sa == 1)
            return in.Print("%s%s", mnemonic, "nc");
        if (sa == 0)
            return in.Done(mnemonic);
        return in.Print("%s 0x%x", mnemonic, sa);
    case Form::GuestTlb:
        if (in.Bits(24, 6) != 0)
            return Failed;
        return in.Done(mnemonic);
    case Form::Iret:
        return in.Done(mnemonic);
    case Form::Hypcall: {
        if (rs != 0x10 || sa != 0)
            return Failed;
        const std::uint32_t code = in.Bits(20, 11);
        if (code == 0)
            return in.Done(mnemonic);
        return in.Print("%s 0x%x", mnemonic, code);
    }
    }
    return Failed;
}

} // namespace disasm
