// The control-group executor: its dispatch, the conditional branch with its repeat form, the
// port and read-pipeline reads, and the moves between units with their swap, trigger, return
// and deferred-trigger forms. The memory, lock, immediate, byte, call and cache forms are in
// korva_exec_control_mem.cpp.

#include "korvasim/sim/korva_exec_control.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

// Runs the control group: branches, port reads and moves between units, with other sub-operations
// passed to the memory executor. Each handler here advances the program counter itself, so a new
// path must do so too. Moves are the involved part: they choose a source, test the condition,
// read, write the destination and may then write the old value back as a swap. Trigger registers
// have side effects on reading, since a read can acknowledge a trigger, set the read mode and
// merge in triggers held in control register 20.
constexpr std::uint32_t ControlBranchOffset(std::uint32_t ulInst) {
    // Bits 23 to 5 hold a signed count of words. The field 0x7ffff extends to -1 and gives -4
    // bytes; 0x40000 gives -0x100000.
    const std::uint32_t field = (ulInst >> 5) & 0x7ffff;
    const std::uint32_t extended = (field & 0x40000) ? field | 0xfff80000u : field;
    return extended << 2;
}

bool ControlPlainCore(const KORVAMARLSTONECONTEXT* pKorva) {
    return pKorva->ulCoreConfig == 0 || pKorva->ulCoreConfig == 4;
}

// Other configurations may fall in neither this group nor the plain one, so neither test is the
// negation of the other.
bool ControlOlderFamily(const KORVAMARLSTONECONTEXT* pKorva) {
    return pKorva->ulCoreConfig == 1 || pKorva->ulCoreConfig == 2;
}

// Sub-operation 0: B cc, its repeat form counting in TXRPT, and NOP (a never-taken branch).
std::uint32_t ControlBranch(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    const std::uint32_t cc = PelnoxInstCc(ulInst);
    const bool repeat = ulInst & 1;
    // This is a reference, so each decrement below changes the control register itself.
    std::uint32_t& txrpt = k.aulCT[3];
    if (!PelnoxTestCond(pKorva, cc)) {
        k.ulPC += 4;
        if (repeat && txrpt != 0) {
            txrpt -= 1;
            k.ulPCWritten = 1;
        }
    } else if (repeat && txrpt == 0) {
        k.ulPC += 4;
    } else {
        // The offset counts from the counter as it stood on entry and not from the next
        // instruction, so an offset of zero goes back to the branch.
        k.ulPC += ControlBranchOffset(ulInst);
        k.ulPCWritten = 3;
        if (repeat) {
            txrpt -= 1;
        }
    }
    // The shift happens whether or not the branch was taken; it is skipped for conditions 0 and 15
    // and on configuration 0.
    if (k.ulCoreConfig != 0 && cc != 0 && cc != 15) {
        k.aulCT[11] >>= 1;
    }
    return kPelnoxExecDone;
}

// Sub-operation 1: a read of the read port into unit Ud register Rs1.
std::uint32_t ControlPortRead(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // Rd names the port register here, which is why the destination comes from Ud and Rs1. A
    // refusal returns before the counter moves.
    if (!PelnoxMiscPortRead(pKorva, PelnoxInstRd(ulInst), ulInst, &low, &high)) {
        return kPelnoxExecRefused;
    }
    // Only a read that TXDIVTIME lets through an empty pipeline gets here: it delivers its word.
    PelnoxWriteReg(pKorva, PelnoxInstUd(ulInst), PelnoxInstRs1(ulInst), low, nullptr);
    pKorva->ulPC += 4;
    return kPelnoxExecDone;
}

// Sub-operation 2: a 64-bit port read into a register and its partner.
std::uint32_t ControlPortReadPair(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    // With bits 13 and 0 both set, the instruction only advances the counter and the port is left
    // untouched.
    if (PelnoxInstBit(ulInst, 13) && PelnoxInstBit(ulInst, 0)) {
        pKorva->ulPC += 4;
        return kPelnoxExecDone;
    }
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // The port is read before the condition is tested, so a failed condition drops the words but
    // the read has still taken place.
    if (!PelnoxMiscPortRead(pKorva, PelnoxInstRd(ulInst), ulInst, &low, &high)) {
        return kPelnoxExecRefused;
    }
    if (PelnoxTestCond(pKorva, PelnoxInstCc(ulInst))) {
        // Code 1 puts the low word in D0 and the high word in D1, and code 2 does the reverse;
        // codes 0 and 3 do the same with A1 and A0.
        const std::uint32_t code = (ulInst >> 5) & 3;
        PelnoxWriteReg(pKorva, PelnoxMiscBaseUnit(code), PelnoxInstRs1(ulInst), low, nullptr);
        PelnoxWriteReg(pKorva, PelnoxMiscPartnerUnit(code), PelnoxInstRs2(ulInst), high, nullptr);
    }
    pKorva->ulPC += 4;
    return kPelnoxExecDone;
}

// The pending triggers of TXDEFR merged for the background and for the interrupt level.
std::uint32_t ControlBackgroundMerge(std::uint32_t t, bool withHigh) {
    const std::uint32_t high = (withHigh && !(t & 0x80)) ? t & 0xff800000u : 0;
    // Bits 21 to 16 are pending triggers, and the low six bits route them: a clear bit sends its
    // trigger to the background. For t = 0x00030001 this gives 0x00020000.
    return high | ((((t >> 16) & ~t) & 0x3f) << 16);
}

// The complement of the background merge: the same t = 0x00030001 gives 0x00010000, so a pending
// trigger goes to one level and never to both. Bit 7 routes the upper nine bits in the same way.
std::uint32_t ControlInterruptMerge(std::uint32_t t, bool withHigh) {
    const std::uint32_t high = (withHigh && (t & 0x80)) ? t & 0xff800000u : 0;
    return high | (((t & (t >> 16)) & 0x3f) << 16);
}

// On other configurations the same encoding is handled as an ordinary trigger read.
bool ControlIsDefr(const KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    return ControlPlainCore(pKorva) && (ulInst & 1) && PelnoxInstRs2(ulInst) == 16;
}

// The trigger source read when the condition holds. reg may change to Rd (DEFR).
std::uint32_t ControlTriggerReadTrue(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                                     std::uint32_t* reg) {
    const bool plain = ControlPlainCore(pKorva);
    std::uint32_t r = *reg;
    std::uint32_t v = PelnoxReadTR(pKorva, r);
    const std::uint32_t t = PelnoxReadCT(pKorva, 20);
    if (ulInst & 1) {
        v &= 0xffff0002u;
        if (ControlIsDefr(pKorva, ulInst)) {
            // Rd picks the level here: 0 takes the background triggers, 2 or 6 the interrupt ones.
            // Any other Rd keeps the masked trigger value.
            const std::uint32_t s = PelnoxInstRd(ulInst);
            if (s == 0) {
                v = ControlBackgroundMerge(t, true);
            } else if (s == 2 || s == 6) {
                v = ControlInterruptMerge(t, true);
            }
            if (v != 0) {
                // Bit 3 marks a value that carries deferred triggers; ControlMove looks for it
                // when the value is written to trigger register 0 or 2.
                v |= 8;
            }
            r = s;
        }
    } else if (r == 0 || r == 2 || r == 4 || r == 6) {
        // Deferred triggers are merged only when neither low bit of the register is set.
        if (plain && (v & 3) == 0) {
            if (r == 0) {
                v |= ControlBackgroundMerge(t, true);
            } else if (r != 4) {
                v |= ControlInterruptMerge(t, true);
            }
        }
        // The mask register for 0 and 4 is 1, and for 2 and 6 it is 3. Only the low half is
        // masked, so the merged triggers above it survive.
        v &= PelnoxReadTR(pKorva, (r & 3) + 1) | 0xffff0000u;
    }
    // The mode must be set before the acknowledgement, which tests ulRdMode for register 2.
    if (plain && r == 2 && !ControlIsDefr(pKorva, ulInst)) {
        PelnoxSetRdMode(pKorva, v);
    }
    *reg = r;
    return PelnoxMiscTriggerAck(pKorva, r, v);
}

// The trigger source read when the condition fails: the acknowledgement and the read-mode
// update happen, nothing is written.
void ControlTriggerReadFalse(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst, std::uint32_t r) {
    std::uint32_t v = PelnoxReadTR(pKorva, r);
    if (ulInst & 1) {
        v &= 0xffff0002u;
        if (r == 2) {
            PelnoxSetRdMode(pKorva, v);
        }
    } else if (r == 0 || r == 2 || r == 4 || r == 6) {
        const std::uint32_t m = PelnoxReadTR(pKorva, (r & 3) + 1) | 0xffff0000u;
        const std::uint32_t t = PelnoxReadCT(pKorva, 20);
        if (r == 0) {
            v = (v & m) | ControlBackgroundMerge(t, false);
        } else if (r == 4) {
            v &= m;
        } else {
            v = (v & m) | ControlInterruptMerge(t, false);
            if (r == 2) {
                PelnoxSetRdMode(pKorva, v);
            }
        }
    }
    // The returned value is dropped; the call matters for the write it makes to the trigger
    // register.
    PelnoxMiscTriggerAck(pKorva, r, v);
}

// RTI: the return from interrupt level, exchanging PC and PCX.
void ControlReturnFromInterrupt(KORVAMARLSTONECONTEXT* pKorva) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    if (k.ulIntLevel == 1) {
        k.ulIntLevel = 0;
        // ControlMove has already added 4, so PCX receives the address after the return
        // instruction.
        const std::uint32_t pc = k.ulPC;
        k.ulPC = k.ulPCX;
        k.ulPCX = pc;
        if (ControlOlderFamily(pKorva)) {
            if (k.ulStat22) {
                k.lHaltState = 18;
            }
        } else {
            // Outside the older family the halt is skipped when bits 19 to 16 of control register
            // 16 are all ones.
            if (k.ulStat22 && ((PelnoxReadCT(pKorva, 16) >> 16) & 15) != 15) {
                k.lHaltState = 18;
            }
            k.aulCT[28] &= 0x7fffffffu;
        }
    }
    // This runs whatever the interrupt level was, so privilege can drop even when no exchange took
    // place.
    if (PelnoxReadCT(pKorva, 29) & 1) {
        k.ulPriv = 0;
    }
}

bool ControlSpecialUnit(std::uint32_t unit) {
    return unit == kPelnoxUnitCT || unit == kPelnoxUnitPC || unit == kPelnoxUnitTR ||
           unit == kPelnoxUnitTT;
}

// Sub-operation 3: moves between units and their special forms.
std::uint32_t ControlMove(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    const std::uint32_t rd = PelnoxInstRd(ulInst);
    const std::uint32_t rs1 = PelnoxInstRs1(ulInst);
    const std::uint32_t rs2 = PelnoxInstRs2(ulInst);
    const std::uint32_t us = (ulInst >> 10) & 15;
    const std::uint32_t ud = PelnoxInstUd(ulInst);
    const bool plain = ControlPlainCore(pKorva);
    // A swap is either bit 9 with bit 0 clear, or bits 13, 10 and 0 all set.
    const bool swap = (ulInst & 0x201) == 0x200 || (ulInst & 0x2401) == 0x2401;
    // The counter moves first because the return form below saves it into PCX.
    k.ulPC += 4;

    std::uint32_t srcUnit = us;
    std::uint32_t srcReg = rd;
    if (ulInst & 1) {
        // This form and the return below leave before the condition test, so their condition bits
        // have no effect.
        if (plain && !PelnoxInstBit(ulInst, 23) && rs2 == 31) {
            k.ulIntLevel = 1 - k.ulIntLevel;
            return kPelnoxExecDone;
        }
        if (PelnoxInstBit(ulInst, 23) && rs2 == 31) {
            ControlReturnFromInterrupt(pKorva);
            return kPelnoxExecDone;
        }
        // With bit 9 clear the source is the trigger register of the current level, 2 at interrupt
        // level and 0 otherwise, whatever Us and Rd say.
        if (!PelnoxInstBit(ulInst, 9)) {
            srcUnit = kPelnoxUnitTR;
            srcReg = k.ulIntLevel == 1 ? 2 : 0;
        }
    }

    if (!PelnoxTestCond(pKorva, PelnoxInstCc(ulInst))) {
        if (srcUnit == kPelnoxUnitTR) {
            ControlTriggerReadFalse(pKorva, ulInst, srcReg);
        }
        return kPelnoxExecDone;
    }

    std::uint32_t v = 0;
    switch (srcUnit) {
    case kPelnoxUnitCT:
        v = PelnoxReadCT(pKorva, srcReg);
        break;
    case kPelnoxUnitD0:
    case kPelnoxUnitD1:
    case kPelnoxUnitA0:
    case kPelnoxUnitA1:
        v = PelnoxMiscRegValue(pKorva, srcUnit, srcReg);
        break;
    case kPelnoxUnitPC:
        v = (srcReg & 1) ? k.ulPCX : k.ulNextPC;
        break;
    case kPelnoxUnitCP:
        // The error is only logged; the move goes on and writes zero.
        PelnoxErrorMessage(pKorva, "RD/CPRD can't be used as Us.Rs in PelnoxMisc (%08x)\n", ulInst);
        break;
    case kPelnoxUnitTR:
        // srcReg can come back changed to Rd, and the clean-up and swap below use the new number.
        v = ControlTriggerReadTrue(pKorva, ulInst, &srcReg);
        break;
    case kPelnoxUnitTT:
        // Five trace registers are kept; the others read as zero.
        v = srcReg < 5 ? k.aulTT[srcReg] : 0;
        break;
    case kPelnoxUnitFX:
        if (plain) {
            v = PelnoxReadFX(pKorva, srcReg);
        }
        break;
    default:
        PelnoxErrorMessage(pKorva, "Unknown data source for PelnoxMisc Us=%d (%08x)\n",
                           static_cast<int>(us), ulInst);
        return kPelnoxExecRefused;
    }

    // Writing a marked value to trigger register 0 or 2 toggles its upper bits in control register
    // 20, and the marker is removed first. So v = 0x00020008 flips bit 17 there and stores
    // 0x00020000.
    if (ud == kPelnoxUnitTR && (rs1 == 0 || rs1 == 2) && (v & 8) && v >= 0x10000) {
        k.aulCT[20] ^= v & 0xffff0000u;
        v &= ~8u;
    }
    std::uint32_t old = 0;
    // The old value is captured by the same call that overwrites it, as the swap needs it later.
    // It counts as zero when the access fails or the destination is a trace register.
    if (ud != kPelnoxUnitTT && PelnoxWriteReg(pKorva, ud, rs1, v, &old) == kPelnoxRegAccessFailed) {
        old = 0;
    }

    if (ControlIsDefr(pKorva, ulInst) && (srcReg == 0 || srcReg == 2)) {
        // Clears the pending bits that were just delivered and keeps the low half, which holds the
        // routing: v = 0x00020008 clears bit 17 only.
        k.aulCT[20] &= ~v | 0xffffu;
        k.aulTR[srcReg] &= ~8u;
    }

    if (swap) {
        if (us == ud) {
            PelnoxLogMessage(pKorva, "SWAP instruction (0x%08X) must use different units (%d/%d)\n",
                             ulInst, static_cast<int>(us), static_cast<int>(us));
            // Sets the halt state but does not return, so the exchange is still carried out.
            k.lHaltState = 1;
        }
        std::uint32_t w = old;
        if (ud == kPelnoxUnitPC && rs1 == 0) {
            w = k.ulNextPC;
        } else if (ud == kPelnoxUnitTR && (old & 2)) {
            // A swap also reads its destination, so a trigger found there is acknowledged under
            // the same conditions as in PelnoxMiscTriggerAck.
            if (rs1 == 0) {
                w = old - 0x10000;
                KorvaTRWrite(pKorva, 0, 2);
            } else if (rs1 == 2 && (ControlOlderFamily(pKorva) || k.ulRdMode == 1)) {
                w = old - 0x10000;
                KorvaTRWrite(pKorva, 2, 2);
            }
        }
        if (ControlSpecialUnit(us) && ControlSpecialUnit(ud)) {
            PelnoxLogMessage(pKorva, "PelnoxMisc swap must use different units (%d/%d) (%08x)\n",
                             static_cast<int>(us), static_cast<int>(ud), ulInst);
            // Swaps between two special units are logged on every configuration, but only the
            // plain ones halt.
            if (plain) {
                k.lHaltState = 1;
            }
        }
        PelnoxWriteReg(pKorva, srcUnit, srcReg, w, nullptr);
    }
    return kPelnoxExecDone;
}

} // namespace

std::uint32_t PelnoxMiscBaseUnit(std::uint32_t code) {
    static constexpr std::uint32_t units[4] = {kPelnoxUnitA1, kPelnoxUnitD0, kPelnoxUnitD1,
                                               kPelnoxUnitA0};
    return units[code & 3];
}

// Gives the other unit of the same kind for each code, so the two tables must be changed together.
std::uint32_t PelnoxMiscPartnerUnit(std::uint32_t code) {
    static constexpr std::uint32_t units[4] = {kPelnoxUnitA0, kPelnoxUnitD1, kPelnoxUnitD0,
                                               kPelnoxUnitA1};
    return units[code & 3];
}

std::uint32_t PelnoxMiscRegValue(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit,
                                 std::uint32_t reg) {
    // A null pointer means there is no such word, and the read then yields zero.
    const std::uint32_t* word = PelnoxDataAddressWord(pKorva, unit, reg);
    return word ? *word : 0;
}

bool PelnoxMiscPortRead(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t reg, std::uint32_t ulInst,
                        std::uint32_t* pulLow, std::uint32_t* pulHigh) {
    *pulLow = 0;
    *pulHigh = 0;
    // Registers up to 7 are refused after logging the reply event; for 16, the refusal depends on
    // GetReadData returning zero.
    if (reg <= 7) {
        const PelnoxEvent& reply = pKorva->evReply;
        PelnoxErrorMessage(pKorva, "PelnoxMisc: Type %02x Tag %02x Reg %02x\n",
                           static_cast<unsigned>(reply.ulEvKind),
                           static_cast<unsigned>(reply.ulEvThread),
                           static_cast<unsigned>(reply.bEvDest));
        return false;
    }
    if (reg == 16) {
        return GetReadData(pKorva, pulLow, pulHigh) != 0;
    }
    PelnoxErrorMessage(pKorva, "RD/CPRD register %d can't be used as Us.Rs in PelnoxMisc (%08x)\n",
                       static_cast<int>(reg), ulInst);
    // Other registers log an error but still report success, so the caller writes the zeros set
    // above and moves on.
    return true;
}

std::uint32_t PelnoxMiscTriggerAck(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t reg,
                                   std::uint32_t v) {
    // Bit 1 marks a trigger to acknowledge. One is taken off the count in the upper half, so
    // 0x00030002 becomes 0x00020002, and the caller gets the lowered value. Register 2 is
    // acknowledged only in the older family or with ulRdMode at 1.
    if (!(v & 2)) {
        return v;
    }
    if (reg == 0) {
        v -= 0x10000;
        KorvaTRWrite(pKorva, 0, 2);
    } else if (reg == 2 && (ControlOlderFamily(pKorva) || pKorva->ulRdMode == 1)) {
        v -= 0x10000;
        KorvaTRWrite(pKorva, 2, 2);
    }
    return v;
}

std::uint32_t PelnoxMisc(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t mrSize = PelnoxReadCT(pKorva, 12);
    switch ((ulInst >> 24) & 15) {
    case 0:
        return ControlBranch(pKorva, ulInst);
    case 1:
        return ControlPortRead(pKorva, ulInst);
    case 2:
        return ControlPortReadPair(pKorva, ulInst);
    case 3:
        return ControlMove(pKorva, ulInst);
    case 15:
        // SWITCH halts the thread before it gets here.
        return kPelnoxExecRefused;
    default:
        // Sub-operations 4 to 14 end up here, and they alone use the value read from control
        // register 12.
        return PelnoxMiscMemory(pKorva, ulInst, mrSize);
    }
}
