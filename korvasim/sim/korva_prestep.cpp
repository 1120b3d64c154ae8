// The per-instruction check of the step loop.

#include "korvasim/sim/korva_prestep.h"

#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"
#include "korvasim/sim/korva_validity.h"

namespace {

// All ones equals no unit code. It also stands for "no bit" and "no port" below.
constexpr std::uint32_t kPreStepNoUnit = 0xFFFFFFFF;
constexpr std::uint32_t kPreStepPipe = 16; // RD, register 16 of the port unit

// A default operand matches no unit, so the checks on it fall through until decoding fills it in.
struct PreStepOperand {
    std::uint32_t unit = kPreStepNoUnit;
    std::uint32_t reg = 0;
    bool Is(std::uint32_t u) const { return unit == u; }
};

// Both bounds are inclusive, and the field must be narrower than 32 bits for the shift to be
// defined. PreBits(0xA37FFFFF, 27, 24) gives 3.
constexpr std::uint32_t PreBits(std::uint32_t w, unsigned hi, unsigned lo) {
    return (w >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// The working state of one call.
struct PreStepCall {
    // The context is held by reference, so the helpers below change the thread at once, while the
    // instruction word and TXPRIVEXT are values fixed for the whole call.
    PreStepCall(KORVAMARLSTONECONTEXT& context, std::uint32_t word, std::uint32_t privExt,
                bool bAnalysed)
        : k(context), e(word), px(privExt), analysed(bAnalysed) {}

    KORVAMARLSTONECONTEXT& k;
    std::uint32_t e;
    std::uint32_t px;
    // False switches off the decoding checks, because the thread is halted, not enabled or taking
    // a deferred exception.
    bool analysed;

    bool reported = false;
    // Stays 0 until a check refuses the instruction. Later checks test it, so the first refusal
    // decides the trap reason.
    std::uint32_t reason = 0;
    // The first operand decides between a port read, a pipeline read and a trigger request; the
    // second matters only for the trigger-register checks.
    PreStepOperand a;
    PreStepOperand b;
    // Collected while decoding and acted on once, at the end of PelnoxTrickyInst.
    bool p = false;

    bool Plain() const { return k.ulCoreConfig == 0 || k.ulCoreConfig == 4; }
    bool Privileged() const { return k.ulPriv & 1; }
    // TXPRIVEXT bit n; the word has 32 bits.
    bool Px(std::uint32_t n) const { return n < 32 && ((px >> n) & 1); }
    // The flag limits a call to one logged line, even when a refused instruction later meets the
    // check for a halted thread.
    void Report(std::uint32_t r) {
        if (!reported) {
            PelnoxReportIllegal(&k, e, r);
            reported = true;
        }
    }
    void Illegal(std::uint32_t r) {
        Report(r);
        PelnoxRaiseIllegal(&k, r);
        reason = r;
    }
    // Sets the same three fields as PelnoxRaiseIllegal, but logs nothing and leaves reason at 0.
    void Halt(std::uint32_t trapReason) {
        k.lHaltState = 1;
        k.ulTrapReason = trapReason;
        k.ulStat20 = 0;
    }
    // Writes the control request: its kind and argument words a0..a4 (a4 as the four bytes
    // status, privilege, unit and register, low byte first).
    void Request(std::uint32_t kind, std::uint32_t a0 = 0, std::uint32_t a1 = 0,
                 std::uint32_t a2 = 0, std::uint32_t a3 = 0, std::uint32_t a4 = 0) {
        // The context has one request record, so a later request in the same call replaces an
        // earlier one. The thread field is left alone.
        PelnoxEvent& r = k.evRequest;
        r.ulEvKind = kind;
        r.ulEvAddr = a0;
        r.ulEvData0 = a1;
        r.ulEvData1 = a2;
        r.ulEvLanes = a3;
        r.bEvStatus = static_cast<std::uint8_t>(a4);
        r.bEvPriv = static_cast<std::uint8_t>(a4 >> 8);
        r.bEvUnit = static_cast<std::uint8_t>(a4 >> 16);
        r.bEvDest = static_cast<std::uint8_t>(a4 >> 24);
        r.bEvFlags = 0;
    }
};

// The shared-register limits: data units 15, address units 7.
bool PreDataOver(std::uint32_t f) {
    return f > 15;
}
bool PreAddrOver(std::uint32_t f) {
    return f > 7;
}
// The test a 4-bit unit code gives: data units D, address units A, others none.
bool PreUnitOver(std::uint32_t unit, std::uint32_t f) {
    // Units outside the data and address units have no shared registers, so their register numbers
    // pass.
    if (unit == 1 || unit == 2) {
        return PreDataOver(f);
    }
    if (unit == 3 || unit == 4) {
        return PreAddrOver(f);
    }
    return false;
}
// The limit a 2-bit base-unit code gives (1 and 2 the data units).
std::uint32_t PreCodeLimit(std::uint32_t code) {
    // Codes 0 and 3 both get the address-unit limit.
    return (code == 1 || code == 2) ? 15 : 7;
}
bool PreCodeOver(std::uint32_t code, std::uint32_t f) {
    return f > PreCodeLimit(code);
}

// Whether E names a shared register a thread without privilege may not use.
bool PreGlobalViolation(std::uint32_t e) {
    // Works from the instruction word alone. Fields are cut out first because one bit range serves
    // different roles in different groups; the group and its sub-form then decide which of them
    // name registers.
    const std::uint32_t g = e >> 28;
    const std::uint32_t m = PreBits(e, 26, 25);
    const std::uint32_t o = PreBits(e, 27, 24);
    const std::uint32_t rd = PreBits(e, 23, 19);
    const std::uint32_t rs1 = PreBits(e, 18, 14);
    const std::uint32_t rs2 = PreBits(e, 13, 9);
    const std::uint32_t u5 = PreBits(e, 8, 5);
    const std::uint32_t u1 = PreBits(e, 4, 1);
    const std::uint32_t y5 = PreBits(e, 6, 5);
    const std::uint32_t y3 = PreBits(e, 4, 3);
    const std::uint32_t y2 = PreBits(e, 3, 2);
    const std::uint32_t y0 = PreBits(e, 1, 0);
    const bool bit0 = e & 1;
    const bool bit5 = (e >> 5) & 1;
    if (g <= 7) {
        // With bit 0 set the second source is not tested as a shared data register.
        const bool rs2Over = !bit0 && PreDataOver(rs2);
        switch (m) {
        case 0:
            return rs2Over || PreDataOver(rd) || PreDataOver(rs1);
        case 1:
            return PreDataOver(rd) || (g == 5 && PreDataOver(rs1));
        case 2:
            if (rs2Over || PreDataOver(rs1)) {
                return true;
            }
            if (g == 7) {
                return false;
            }
            if (g <= 4) {
                // Groups 0 to 4 name the destination unit in bits 5..8. Groups 5 and 6 use bits
                // 1..4 when bit 5 is set and otherwise write a data register; group 7 has no
                // destination to test.
                return PreUnitOver(u5, rd);
            }
            return bit5 ? PreUnitOver(u1, rd) : PreDataOver(rd);
        default:
            if (PreDataOver(rs1)) {
                return true;
            }
            return g != 7 && (bit5 ? PreUnitOver(u1, rd) : PreDataOver(rd));
        }
    }
    switch (g) {
    case 8: {
        // Address operands use four-bit fields here, and the bit above each one turns its test
        // off. The mask 0x2001 covers bit 13 and bit 0, so the second operand is tested only when
        // both are clear.
        const bool first = !PreBits(e, 18, 18) && PreAddrOver(PreBits(e, 17, 14));
        const bool second = (e & 0x2001) == 0 && PreAddrOver(PreBits(e, 12, 9));
        switch (m) {
        case 0:
            return PreAddrOver(PreBits(e, 22, 19)) || first || second;
        case 1:
            return PreAddrOver(PreBits(e, 22, 19));
        case 2:
            return first || second || PreUnitOver(u5, rd);
        default:
            return first || (bit5 ? PreUnitOver(u1, rd) : PreAddrOver(rd));
        }
    }
    case 10:
        switch (o) {
        case 1:
            return PreUnitOver(u5, rs1);
        case 2:
            return PreCodeOver(y5, rs1) || PreCodeOver(y5, rs2);
        case 3:
            if ((e & 0xFFFFFF) == 0xFFFFFF) {
                return false;
            }
            return (!bit0 && PreUnitOver(PreBits(e, 13, 10), rd)) || PreUnitOver(u5, rs1);
        case 4:
            return PreUnitOver(PreBits(e, 13, 10), rd) || PreCodeOver(y5, rs1) ||
                   PreCodeOver(y5, rs2);
        case 5:
        case 7:
            return PreCodeOver(y3, rd);
        case 6:
            return PreCodeOver(y5, rd);
        case 12:
            return PreCodeOver(y0, rd);
        default:
            return false;
        }
    case 11:
    case 12: {
        // Bit 27 chooses between a two-bit and a four-bit unit code for the data register. The
        // register in bits 9..13 is tested only when bits 27 and 25 are both clear.
        const bool bit27 = (e >> 27) & 1;
        const bool bit25 = (e >> 25) & 1;
        return (bit27 ? PreCodeOver(y3, rd) : PreUnitOver(u1, rd)) || PreCodeOver(y5, rs1) ||
               (!bit27 && !bit25 && PreCodeOver(y5, rs2));
    }
    case 13: {
        const std::uint32_t lim2 = PreCodeLimit(y2);
        const std::uint32_t lim0 = PreCodeLimit(y0);
        // Each side is a violation only when both of its registers are above the limit. With a
        // limit of 15, registers 20 and 3 pass while 20 and 17 do not.
        return (rd > lim2 && rs1 > lim2) || (rs2 > lim0 && PreBits(e, 8, 4) > lim0);
    }
    case 14: {
        const std::uint32_t y26 = PreBits(e, 27, 26);
        // With bit 25 set the field in bits 14..18 is not tested as a register.
        return PreCodeOver(y26, rd) || (!((e >> 25) & 1) && PreCodeOver(y26, rs1));
    }
    default:
        return false;
    }
}

// The privilege a read of control register n needs.
void PreCtRule(PreStepCall& c, std::uint32_t n) {
    // Registers 14 and 29 need privilege whatever TXPRIVEXT says; 29 is the register those bits
    // are read from. The others depend on their own bit, and unlisted numbers need none.
    bool need = false;
    if (n == 0) {
        need = c.Px(8);
    } else if (n == 13 || (n >= 24 && n <= 27)) {
        need = c.Px(11);
    } else if (n == 14 || n == 29) {
        need = true;
    } else if (n >= 16 && n <= 19) {
        need = c.Px(9);
    } else if (n == 20) {
        need = c.Px(0);
    } else if (n == 28) {
        need = c.Px(12);
    } else if (n == 30 || n == 31) {
        need = c.Px(13);
    }
    // Or-ing keeps a need found for another operand.
    c.p = c.p || need;
}

// PCX, TR.2 and TR.3 need privilege when TXPRIVEXT bit 0 says so.
void PrePcTrRule(PreStepCall& c, const PreStepOperand& x) {
    if ((x.Is(kPelnoxUnitPC) && x.reg == 1) ||
        (x.Is(kPelnoxUnitTR) && (x.reg == 2 || x.reg == 3))) {
        c.p = c.p || c.Px(0);
    }
}

void PreLockRequest(PreStepCall& c) {
    // The two bits name the locks wanted: 0 releases, 1 asks for lock 0, 3 for both. The request
    // is skipped when the held flags already match, a test that value 2 does not have.
    const std::uint32_t x = c.e & 3;
    const bool held0 = c.k.ulLock0Held != 0;
    const bool held1 = c.k.ulLock1Held != 0;
    const bool skip =
        (x == 0 && !held0 && !held1) || (x == 1 && held0 && !held1) || (x == 3 && held0 && held1);
    // A thread that lacks the privilege gets no request here; the caller has set p, which halts it
    // later.
    if (!skip && (!c.Px(14) || c.Privileged())) {
        c.Request(x == 0 ? kPelnoxReqUnlock : kPelnoxReqLock, x);
    }
}

void PreAnalyseControl(PreStepCall& c) {
    KORVAMARLSTONECONTEXT& k = c.k;
    const std::uint32_t e = c.e;
    const std::uint32_t o = PreBits(e, 27, 24);
    const std::uint32_t rd = PreBits(e, 23, 19);
    const std::uint32_t rs1 = PreBits(e, 18, 14);
    const std::uint32_t u5 = PreBits(e, 8, 5);
    switch (o) {
    case 0:
        if (e == 0xA0000000) {
            c.Request(kPelnoxReqBranchMarker, 0, k.aulD1[6]);
        }
        break;
    case 1:
    case 2:
        c.b = {u5, rs1};
        // Form 2 with bit 0 set has no port operand, so no port read is prepared for it.
        if (!(o == 2 && (e & 1))) {
            c.a = {kPelnoxUnitCP, rd};
        }
        break;
    case 3:
        c.a = {PreBits(e, 13, 10), rd};
        c.b = {u5, rs1};
        // Unit 0 holds the control registers, so the source needs the per-register rule.
        if (c.Plain() && u5 == 0) {
            PreCtRule(c, rs1);
        }
        if ((e & 1) && (e & 0xFF7FFFFF) != 0xA37FFFFF && PreBits(e, 13, 9) == 0 && rd == 0) {
            // Naming a trigger register as operand makes PreOperandRequirements prepare the
            // trigger request. Register 2 is chosen while the interrupt level is set, register 0
            // otherwise, so the check on registers 2 and 3 applies only in the first case.
            c.a = {kPelnoxUnitTR, k.ulIntLevel ? 2u : 0u};
        } else if (!(e & 1) && PreBits(e, 4, 1) == 15 && ((e >> 9) & 1) && rd <= 1) {
            // These marker forms pass the program counter and A0.0 to the host; the second also
            // packs D1.0 into the four byte fields. They skip the PCX and trigger rule in the last
            // branch.
            if (rd == 0) {
                c.Request(kPelnoxReqMarker, 0, k.ulPC, k.aulA0[0]);
            } else {
                c.Request(kPelnoxReqMarkerD1, 0, k.ulPC, k.aulA0[0], 0, k.aulD1[0]);
            }
        } else {
            PrePcTrRule(c, c.a);
            PrePcTrRule(c, c.b);
        }
        break;
    case 4:
        c.a = {PreBits(e, 13, 10), rd};
        break;
    case 8:
        c.p = c.Px(14);
        PreLockRequest(c);
        break;
    case 15:
        // The halt is intended by the instruction, and PelnoxTrickyInst exempts the 0xAF prefix so
        // that it is not logged as illegal.
        k.lHaltState = 1;
        k.ulTrapReason = 0;
        k.ulStat20 = 0;
        break;
    default:
        break;
    }
}

void PreAnalyse(PreStepCall& c) {
    KORVAMARLSTONECONTEXT& k = c.k;
    const std::uint32_t e = c.e;
    const std::uint32_t g = e >> 28;
    const std::uint32_t m = PreBits(e, 26, 25);
    const std::uint32_t rd = PreBits(e, 23, 19);
    const std::uint32_t u1 = PreBits(e, 4, 1);
    const std::uint32_t y0 = PreBits(e, 1, 0);
    // Used below wherever an instruction takes its data from the read pipeline.
    const PreStepOperand pipe{kPelnoxUnitCP, kPreStepPipe};
    switch (g) {
    case 5:
        if ((e >> 5) & 1) {
            PrePcTrRule(c, {u1, rd});
        }
        break;
    case 9:
        break;
    case 10:
        PreAnalyseControl(c);
        break;
    case 11:
        c.a = {u1, rd};
        break;
    case 12:
        // A register source in group 12 is checked for privilege only on families 0 and 4, and
        // only with bit 27 clear.
        if (c.Plain() && !((e >> 27) & 1)) {
            c.b = {u1, rd};
            if (u1 == 0) {
                PreCtRule(c, rd);
            }
            PrePcTrRule(c, c.b);
        }
        if (k.ulCoreConfig != 1) {
            const std::uint32_t form = PreBits(e, 27, 25);
            // Forms 6 and 7 are bits 25..27 of the word; form 7 counts as a pipeline read only on
            // families 0 and 4 with bits 1 and 2 set.
            if (form == 6 || (c.Plain() && form == 7 && PreBits(e, 2, 1) == 3)) {
                c.a = pipe;
            }
        }
        break;
    case 13: {
        const std::uint32_t y2 = PreBits(e, 3, 2);
        // While ulStep is 0 the data comes from a port when the two unit codes agree and the
        // register is at most 7, otherwise from the pipeline. With a non-zero step neither is set,
        // and unit codes 0 and 3 instead limit their registers to 16.
        if (k.ulStep == 0) {
            c.a = (rd <= 7 && y0 == y2) ? PreStepOperand{kPelnoxUnitCP, rd & 7} : pipe;
        } else if (((y2 == 0 || y2 == 3) && (PreBits(e, 18, 14) > 16 || rd > 16)) ||
                   ((y0 == 0 || y0 == 3) && (PreBits(e, 8, 4) > 16 || PreBits(e, 13, 9) > 16))) {
            c.Halt(1);
        }
        break;
    }
    case 14:
        // The two-bit code picks TXPRIVEXT bits 24..27. Only families 0 and 4 with bit 6 set go on
        // to name a port by three bits, which is then tested against bits 24..31.
        if (!c.Privileged() && c.Px(24 + y0)) {
            c.Halt(2);
        } else if ((e >> 24) & 1) {
            if (!c.Plain() || !((e >> 6) & 1)) {
                c.a = pipe;
            } else {
                const std::uint32_t t = rd & 7;
                if (!c.Privileged() && c.Px(24 + t)) {
                    c.Halt(2);
                } else {
                    c.a = {kPelnoxUnitCP, t};
                }
            }
        }
        break;
    case 15:
        if (e == 0xFFFFFFFF) {
            c.Request(kPelnoxReqEnd);
        }
        break;
    default: { // groups 0..4 and 6..8
        if (g == 4 && e == 0x44000000) {
            c.Request(kPelnoxReqAddMarker, 0, k.aulD0[0]);
        }
        const bool bit0 = e & 1;
        const bool sel2 = PreBits(e, 13, 12) == 2;
        bool readsPipe = false;
        if (k.ulCoreConfig == 1) {
            readsPipe = (m == 0 && (e & 0x23) == 1) || (m == 2 && bit0);
        } else {
            // The mask 0x23 asks for bit 0 set with bits 1 and 5 clear. Families other than 1 also
            // need the value 2 in bits 12..13 or, outside group 8, bits 4 and 8 both set.
            readsPipe = (m == 0 && (sel2 || (g != 8 && (e & 0x110) == 0x110)) && (e & 0x23) == 1) ||
                        (m == 2 && sel2 && bit0);
        }
        if (readsPipe) {
            c.a = pipe;
        }
        if (c.Plain() && m == 2) {
            PrePcTrRule(c, {PreBits(e, 8, 5), rd});
        }
        break;
    }
    }
}

// Steps 6 and 7: the trigger-register and control-register privilege of TXPRIVEXT.
void PreRegisterPrivilege(PreStepCall& c) {
    const std::uint32_t e = c.e;
    const std::uint32_t g = e >> 28;
    const std::uint32_t o = PreBits(e, 27, 24);
    const std::uint32_t rd = PreBits(e, 23, 19);
    // The shift is a quick way out: with none of the eight port bits set, no port can be refused.
    if (c.analysed && c.reason == 0 && !c.Privileged() && (c.px >> 24) != 0) {
        std::uint32_t t = kPreStepNoUnit;
        if (g == 10 && (o == 1 || o == 2) && rd <= 7) {
            t = rd;
        } else if (g == 14) {
            // The low three bits name the port here, so its bit lies between 24 and 31.
            t = e & 7;
        }
        if (t != kPreStepNoUnit && c.Px(24 + t)) {
            c.Illegal(kPelnoxIllegalPrivilege);
        }
    }
    // Bits 8..13 are the only ones the table below can pick, so the block is skipped when all of
    // them are clear.
    if (c.Plain() && c.analysed && c.reason == 0 && !c.Privileged() && ((c.px >> 8) & 0x3F)) {
        std::uint32_t unit = kPreStepNoUnit;
        std::uint32_t reg = 0;
        if (g == 10) {
            unit = PreBits(e, 4, 1);
            reg = rd;
        } else if (g == 12) {
            unit = PreBits(e, 8, 5);
            reg = PreBits(e, 18, 14);
        }
        if (unit == 0 && o == 3) {
            // This table is separate from the one in PreCtRule: register 13 depends on bit 10 here
            // and on bit 11 there, and register 2 is listed only here. A register without an entry
            // keeps the all-ones value and passes.
            std::uint32_t bit = kPreStepNoUnit;
            if (reg == 0) {
                bit = 8;
            } else if (reg == 2 || (reg >= 16 && reg <= 19)) {
                bit = 9;
            } else if (reg == 13) {
                bit = 10;
            } else if (reg >= 24 && reg <= 27) {
                bit = 11;
            } else if (reg == 28) {
                bit = 12;
            } else if (reg == 30 || reg == 31) {
                bit = 13;
            }
            if (bit != kPreStepNoUnit && c.Px(bit)) {
                c.Illegal(kPelnoxIllegalPrivilege);
            }
        }
    }
}

// Step 12: what the operands need. Returns the result (2 when the pipeline is empty).
std::uint32_t PreOperandRequirements(PreStepCall& c) {
    KORVAMARLSTONECONTEXT& k = c.k;
    // Without a port or pipeline operand only the trigger registers matter. The privilege checks
    // return before the request is written, so a refused thread prepares none.
    if (!c.a.Is(kPelnoxUnitCP)) {
        const bool tr = c.a.Is(kPelnoxUnitTR) || c.b.Is(kPelnoxUnitTR);
        if (tr && !c.Privileged() && c.Px(17)) {
            c.Halt(2);
            return 0;
        }
        // Bit 1 of the register number singles out trigger registers 2 and 3, the pair guarded by
        // TXPRIVEXT bit 0.
        const bool trHigh =
            (c.a.Is(kPelnoxUnitTR) && (c.a.reg & 2)) || (c.b.Is(kPelnoxUnitTR) && (c.b.reg & 2));
        if (!c.Privileged() && trHigh && c.Px(0)) {
            c.Halt(2);
            return 0;
        }
        if (c.a.Is(kPelnoxUnitTR)) {
            // TR.3 is spread over the four byte fields, low byte first.
            c.Request(kPelnoxReqTrigger, 0, k.aulTR[1], 0, 0, k.aulTR[3]);
        }
        return 0;
    }
    const std::uint32_t n = c.a.reg;
    if (n != kPreStepPipe) {
        // Only the eight co-processor ports have a privilege bit (TXPRIVEXT bits 24..31).
        if (!c.Privileged() && n <= 7 && c.Px(24 + n)) {
            c.Halt(2);
            return 0;
        }
        // The last argument is built byte by byte: port 3 with privilege gives 0x030601FF, so
        // status 0xFF, privilege 1, unit 6 and register 3.
        c.Request(kPelnoxReqPortRead, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0,
                  0xFFu | (k.ulPriv & 1) << 8 | kPelnoxReadPortUnit << 16 | n << 24);
        return 0;
    }
    if (c.Plain() && (c.e & 0xF1000000) == 0xE0000000) {
        return 0;
    }
    // The sign of the value is bit 31 of CT.28, the bit GetReadData tests, so an instruction that
    // may read the empty pipeline passes here too.
    if (static_cast<std::int32_t>(PelnoxReadCT(&k, 28)) >= 0) {
        PelnoxLogMessage(&k, "%s: RD pipeline data required instruction 0x%08X at PC = 0x%08X\n",
                         "PelnoxTrickyInst", c.e, k.ulPC);
        c.Halt(1);
        // A result of 2 makes the caller pass over PelnoxCatchInst, so the halt state is still 1
        // when the call returns.
        return 2;
    }
    return 0;
}

} // namespace

// Moves a pending halt on by one stage: 1 becomes 15, and 18 becomes 19, 31 or 43. Other states,
// such as -1 for a waiting PC load, are left as they are.
void PelnoxCatchInst(KORVAMARLSTONECONTEXT* pKorva) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    const bool older = k.ulCoreConfig == 1 || k.ulCoreConfig == 2;
    const std::uint32_t px15 = (PelnoxReadCT(pKorva, 29) >> 15) & 1;
    if (k.lHaltState == 1) {
        k.lHaltState = 15;
        if (older) {
            k.ulStat22 = 0;
            // Pushes the privilege stack: the old level moves up and bit 15 of CT.29 becomes the
            // current one. A stack of 1 becomes 3 when that bit is set and 2 when it is clear. The
            // newer families do not push here.
            k.ulPriv = (k.ulPriv << 1) | px15;
        }
    } else if (k.lHaltState == 18) {
        k.ulStat20 = 0;
        k.ulTrapReason = 0;
        if (older) {
            k.lHaltState = 19;
            k.ulPriv = (k.ulPriv << 1) | px15;
        } else {
            // State 31 needs ulStat22 set and either interrupt level 0 or ulStat23 set; all other
            // combinations give 43.
            k.lHaltState = (k.ulStat22 && (k.ulIntLevel == 0 || k.ulStat23)) ? 31 : 43;
        }
    }
}

std::uint32_t PelnoxTrickyInst(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    KORVAMARLSTONECONTEXT& k = *pKorva;

    // Hardware loops: the inner loop (TXL2*) wins over the outer one.
    k.ulNextPC2 = k.ulNextPC;
    if (k.ulIntLevel == 0) {
        // CT.8 to CT.10 hold start, end and count of the inner loop, CT.5 to CT.7 those of the
        // outer. A count of 0 means the end address has no effect. The counts are only read here.
        if (k.ulPC == PelnoxReadCT(pKorva, 9) && PelnoxReadCT(pKorva, 10) != 0) {
            k.ulNextPC = PelnoxReadCT(pKorva, 8);
        } else if (k.ulPC == PelnoxReadCT(pKorva, 6) && PelnoxReadCT(pKorva, 7) != 0) {
            k.ulNextPC = PelnoxReadCT(pKorva, 5);
        }
    }

    // Words with prefix 0x90 are expanded first so that the later checks and the log lines see the
    // expanded instruction.
    const std::uint32_t e =
        (ulInst >> 24) == 0x90 ? PelnoxTemplateExpand(pKorva, ulInst, nullptr, nullptr) : ulInst;
    PreStepCall c{k, e, PelnoxReadCT(pKorva, 29), k.lHaltState == 0 && (k.aulCT[0] & 1)};
    std::uint32_t result = 0;

    // The analysed flag was fixed when the call state was built, so it has to be cleared by hand
    // once the halt state changes. That skips the decoding of an instruction that will not run.
    if (c.Plain() && PelnoxDefrPending(pKorva) && k.lHaltState == 0 && k.ulIntLevel == 0) {
        PelnoxLogMessage(pKorva, "%s: Pending defered exception 0x%08X at PC = 0x%08X\n",
                         "PelnoxTrickyInst", e, k.ulPC);
        k.lHaltState = 1;
        c.analysed = false;
    }

    // Family 1 does not go through this validity test. The order of the checks matters from here
    // on, since each one runs only while reason is 0.
    if (k.ulCoreConfig != 1 && c.analysed && c.reason == 0) {
        if (const std::uint32_t r = PelnoxInstInvalid(pKorva, e)) {
            c.Illegal(r);
        }
    }

    PreRegisterPrivilege(c);

    // Group 15 is left out of the shared-register test, which applies only when TXPRIVEXT bit 16
    // is set.
    if (c.analysed && c.reason == 0 && !c.Privileged() && c.Px(16) && e < 0xF0000000 &&
        PreGlobalViolation(e)) {
        c.Illegal(kPelnoxIllegalPrivilege);
    }

    if (c.analysed && c.reason == 0) {
        PreAnalyse(c);
    } else {
        c.a = {};
        c.b = {};
        c.p = false;
    }

    // Clearing the first operand stops a halted thread from preparing a port read or failing on
    // the empty pipeline. Report logs nothing if a check above has already done so.
    if (k.lHaltState != 0 && (e >> 24) != 0xAF && e != 0xFFFFFFFE) {
        c.a = {};
        c.Report(kPelnoxIllegalInvalid);
    }

    // A missing privilege halts the thread before its operands are looked at, leaving result 0 so
    // that the next block catches the halt.
    if (c.p && !c.Privileged()) {
        c.Halt(2);
    } else {
        result = PreOperandRequirements(c);
    }

    // The call returns 0 when the instruction may execute and 2 when it may not.
    if (result == 0 && k.lHaltState != 0) {
        PelnoxCatchInst(pKorva);
        result = 2;
    } else {
        // An interrupt is taken for bits set in both trigger registers, only at interrupt level 0.
        // Its request replaces one that decoding prepared, and the instruction does not run this
        // time.
        const std::uint32_t x = k.aulTR[3] & k.aulTR[2];
        if (k.ulIntLevel == 0 && x != 0 && e != 0xA37FFFFF) {
            c.Request(kPelnoxReqInterrupt, 0, 0, 0, x);
            result = 2;
        }
        // With bit 0 of CT.0 clear the thread is not enabled, so nothing executes even though no
        // check failed.
        if (!(k.aulCT[0] & 1) && result == 0) {
            result = 2;
        }
    }

    // No path above returns early, so the timers advance for refused and halted instructions as
    // well.
    if (PelnoxReadCT(pKorva, 4) != 0 || PelnoxReadCT(pKorva, 13) != 0 || k.ulTimerCount != 0) {
        PelnoxTimerTick(pKorva);
    }
    return result;
}
