/*
 * Executes the DSP instruction group: moves between data registers and the DSP pointers,
 * increments and accumulators, loads and stores of those registers, and data-unit operations
 * expanded from templates. PelnoxDSP picks the handler from bits 27 to 24, and the core
 * configuration decides which register layout applies. Accumulators are held as a low word and a
 * high byte, and the mode bits in force set how a 32-bit value maps onto them, so writing and
 * reading back must happen under the same mode to agree.
 */
#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_exec_memory.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

#include <utility>

namespace {

constexpr const char* kDspUnknownGroup = "Unknown PelnoxDSP encountered (%08x)\n";
constexpr const char* kDspUnknownInstruction = "Unknown PelnoxDSP instruction (%08x)\n";
constexpr const char* kDspUnknownInit =
    "Unknown DSP register encountered in DSPRegInit (%x / %08x)\n";
constexpr const char* kDspUnknownCopy =
    "Unknown DSP register encountered in DSPRegCopy (%x / %08x)\n";
constexpr const char* kDspUnknownOp = "Unknown PelnoxDSP DB op encountered (%08x)\n";
constexpr const char* kDspUnalignedDual =
    "0x%08x: unaligned Dual mode instructions base:0x%08x, offset:0x%08x\n";
constexpr const char* kDspUnalignedSingle =
    "0x%08x: unaligned Single mode instructions base:0x%08x, offset:0x%08x\n";

// These three are control register numbers, as passed to PelnoxReadCT.
constexpr std::uint32_t kDspTxMrSize = 12;
constexpr std::uint32_t kDspTxDrCtrl = 14;
constexpr std::uint32_t kDspTxPrivExt = 29;
constexpr std::uint32_t kDspHaltOnUnaligned = 1u << 4;
// The pointer and increment registers of the older families hold 12 bits.
constexpr std::uint32_t kDspOldPointerMask = 0xFFF;

// Only the low 16 bits count, so the caller may pass a shifted instruction word without a mask:
// 0x12348000 gives 0xFFFF8000.
constexpr std::uint32_t DspSignExtend16(std::uint32_t x) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(x)));
}

// Configurations 1 and 2 have separate pointer and increment registers of fixed width and lack
// sub-groups 4 and 5; the others use one file of 16.
bool DspOlderFamily(const KORVAMARLSTONECONTEXT* pKorva) {
    return pKorva->ulCoreConfig == 1 || pKorva->ulCoreConfig == 2;
}

// The data units sub-groups 1 and 2 act on: bit 2 both, else bit 0 names one.
struct DspUnits {
    bool d0;
    bool d1;
};
DspUnits DspChosenUnits(std::uint32_t ulInst) {
    const bool both = PelnoxInstBit(ulInst, 2);
    const bool one = PelnoxInstBit(ulInst, 0);
    // At least one unit is always chosen: with bit 2 clear, bit 0 clear means D0 and bit 0 set
    // means D1.
    return {both || !one, both || one};
}

// Accumulator k of a data unit in the low word and high byte of the accumulator format.
void DspWriteAccumulator(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit, std::uint32_t k,
                         std::uint32_t v) {
    std::uint32_t low = v;
    // Without mode bit 5 the value fills the low word and the high byte is its sign extension,
    // 0xFF or 0.
    std::uint32_t high = (v >> 31) ? 0xFF : 0;
    // In this mode the value sits 8 bits higher: 0x12345678 is kept as low 0x34567800 and high
    // 0x12. DspReadAccumulator undoes the same shift.
    if (PelnoxModeBit5(pKorva)) {
        low = v << 8;
        high = v >> 24;
    }
    (unit ? pKorva->aulLA1 : pKorva->aulLA0)[k & 7] = low;
    (unit ? pKorva->aulMA1 : pKorva->aulMA0)[k & 7] = high;
}

// The 32-bit value of accumulator k of a data unit.
std::uint32_t DspReadAccumulator(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit,
                                 std::uint32_t k) {
    const std::uint32_t low = (unit ? pKorva->aulLA1 : pKorva->aulLA0)[k & 7];
    // The high word is cut to its byte, since the tests below compare it with 0xFF and 0.
    const std::uint32_t high = (unit ? pKorva->aulMA1 : pKorva->aulMA0)[k & 7] & 0xFF;
    if (PelnoxModeBit5(pKorva)) {
        return (high << 24) | (low >> 8);
    }
    // Saturates when the high byte is not the sign extension of the low word. High 0x00 with low
    // 0x80000000 is too large and gives 0x7FFFFFFF; high 0xFF with low 0x7FFFFFFF is too small and
    // gives 0x80000000. With bit 5 set this test is never reached.
    if (PelnoxModeBit4(pKorva)) {
        const bool negative = low >> 31;
        if ((high & 0x80) && !(high == 0xFF && negative)) {
            return 0x80000000;
        }
        if (!(high & 0x80) && !(high == 0 && !negative)) {
            return 0x7FFFFFFF;
        }
    }
    return low;
}

// Sub-group 1: DSP registers from data registers or an immediate.
std::uint32_t DspRegInit(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t r = (ulInst >> 19) & 31;
    const std::uint32_t n = (ulInst >> 14) & 31;
    std::uint32_t v[2] = {pKorva->aulD0[n], pKorva->aulD1[n]};
    if (PelnoxInstBit(ulInst, 1)) {
        // An immediate replaces both register values, so both units receive the same number.
        v[0] = v[1] = DspSignExtend16(ulInst >> 3);
    }
    const DspUnits units = DspChosenUnits(ulInst);
    const auto write = [&](std::uint32_t* reg0, std::uint32_t* reg1, std::uint32_t mask) {
        if (units.d0) {
            *reg0 = v[0] & mask;
        }
        if (units.d1) {
            *reg1 = v[1] & mask;
        }
    };
    // Accumulators are handled ahead of the family test because numbers 16 to 23 mean the same on
    // every core.
    if (r >= 16 && r <= 23) {
        if (units.d1) {
            DspWriteAccumulator(pKorva, 1, r - 16, v[1]);
        }
        if (units.d0) {
            DspWriteAccumulator(pKorva, 0, r - 16, v[0]);
        }
    } else if (DspOlderFamily(pKorva)) {
        if (r < 8) {
            write(&pKorva->aulPR0[r], &pKorva->aulPR1[r], kDspOldPointerMask);
        } else if (r >= 13 && r <= 15) {
            // Numbers 13 to 15 are increments 1 to 3. Number 12 is skipped without a message,
            // while 8 to 11 and 24 to 31 are reported and refused.
            write(&pKorva->aulPI0[r - 12], &pKorva->aulPI1[r - 12], kDspOldPointerMask);
        } else if (r != 12) { // the first increment register stays 0
            PelnoxErrorMessage(pKorva, kDspUnknownInit, r, ulInst);
            PelnoxAdvancePC(pKorva);
            return kPelnoxExecRefused;
        }
    } else {
        // The register width comes from bits 20 to 16 of TXDRCTRL: s = 12 keeps 0xFFF and s = 0
        // keeps nothing. The five-bit field tops out at 31, so the shift stays defined.
        const std::uint32_t s = (PelnoxReadCT(pKorva, kDspTxDrCtrl) >> 16) & 31;
        write(&pKorva->aulDR0[r & 15], &pKorva->aulDR1[r & 15], (1u << s) - 1);
    }
    PelnoxAdvancePC(pKorva);
    return kPelnoxExecDone;
}

// Sub-group 2: DSP registers to data registers.
std::uint32_t DspRegCopy(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t r = (ulInst >> 14) & 31;
    std::uint32_t v[2] = {0, 0};
    bool known = true;
    if (r >= 16 && r <= 23) {
        v[0] = DspReadAccumulator(pKorva, 0, r - 16);
        v[1] = DspReadAccumulator(pKorva, 1, r - 16);
    } else if (DspOlderFamily(pKorva)) {
        if (r < 8) {
            v[0] = pKorva->aulPR0[r] & kDspOldPointerMask;
            v[1] = pKorva->aulPR1[r] & kDspOldPointerMask;
        } else if (r >= 12 && r <= 15) {
            v[0] = pKorva->aulPI0[r & 3] & kDspOldPointerMask;
            v[1] = pKorva->aulPI1[r & 3] & kDspOldPointerMask;
        } else {
            known = false;
        }
    } else if (r < 16) {
        v[0] = pKorva->aulDR0[r];
        v[1] = pKorva->aulDR1[r];
    } else {
        known = false;
    }
    // An unknown number leaves the data registers untouched, yet the program counter still moves
    // past the instruction.
    if (!known) {
        PelnoxErrorMessage(pKorva, kDspUnknownCopy, r, ulInst);
        PelnoxAdvancePC(pKorva);
        return kPelnoxExecRefused;
    }
    PelnoxWriteDualD(pKorva, ulInst & 1, PelnoxInstBit(ulInst, 2), (ulInst >> 19) & 31, v[0], v[1]);
    PelnoxAdvancePC(pKorva);
    return kPelnoxExecDone;
}

// Sub-group 3: the data-unit operation of a template register.
std::uint32_t DspTemplatedOp(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    if (pKorva->ulCoreConfig == 1) {
        return kPelnoxExecDone;
    }
    // Saved first because the counter is set from it at the end, whatever the operation does to
    // ulPC in between.
    const std::uint32_t address = pKorva->ulPC;
    const std::uint32_t h = PelnoxTemplateExpand(pKorva, ulInst, nullptr, nullptr);
    // The top bit of the expansion marks a failure. What passes has a leading digit of 0 to 7, the
    // range that PelnoxDspTemplatedOp dispatches.
    if (h >> 31) {
        PelnoxErrorMessage(pKorva, kDspUnknownOp, h);
        return kPelnoxExecRefused;
    }
    std::uint32_t out[2];
    // Only the status matters here; the two output words are dropped.
    const std::uint32_t status = PelnoxDspTemplatedOp(pKorva, h, &out[0], &out[1]);
    if (status != kPelnoxExecDone) {
        return status;
    }
    pKorva->ulPC = address + 4;
    return kPelnoxExecDone;
}

// The alignment check of a DSP register transfer; stops the thread when TXPRIVEXT asks.
void DspCheckAlignment(KORVAMARLSTONECONTEXT* pKorva, bool load, bool dual, std::uint32_t mode,
                       std::uint32_t base, std::uint32_t offset) {
    // Loads are checked on configuration 0 only, stores on every core that gets here.
    if (load && pKorva->ulCoreConfig != 0) {
        return;
    }
    const char* format = nullptr;
    // A pair must start on a multiple of 8: base 0x1004 leaves 4 and is reported. Pair stores are
    // checked only in address mode 0, and single stores not at all. The offset appears in the
    // message but plays no part in the test.
    if (dual && (base & 7) && (load || mode == 0)) {
        format = kDspUnalignedDual;
    } else if (!dual && load && (base & 3)) {
        format = kDspUnalignedSingle;
    }
    if (!format) {
        return;
    }
    PelnoxLogMessage(pKorva, format, pKorva->ulInstPC, base, offset);
    // Halting sets the thread's state and returns; the caller still carries out the transfer.
    if (PelnoxReadCT(pKorva, kDspTxPrivExt) & kDspHaltOnUnaligned) {
        pKorva->lHaltState = 1;
        pKorva->ulHaltReason = 1;
    }
}

// Sub-group 4: load or store of a DSP register pair or a template register.
std::uint32_t DspRegTransfer(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const bool tmpl = PelnoxInstBit(ulInst, 1);
    // A template register is one word, so bit 2 has no effect on it.
    const bool dual = PelnoxInstBit(ulInst, 2) && !tmpl;
    const bool load = PelnoxInstBit(ulInst, 8);
    const bool bit0 = PelnoxInstBit(ulInst, 0);
    const std::uint32_t reg = (ulInst >> 19) & 31;
    // At interrupt level a size of 0 is used instead of TXMRSIZE.
    const std::uint32_t size = pKorva->ulIntLevel ? 0 : PelnoxReadCT(pKorva, kDspTxMrSize);
    // Base unit A0 (code 3) or A1 (code 0).
    const std::uint32_t unitCode = PelnoxInstBit(ulInst, 18) ? 0 : 3;
    PelnoxMemBase base = PelnoxReadMemBase(pKorva, unitCode, (ulInst >> 14) & 15);
    std::uint32_t offset = 0;
    if (PelnoxInstBit(ulInst, 13)) {
        const std::uint32_t step = (ulInst >> 9) & 3;
        // The two-bit step gives +4 for 1, -4 for 3 and 0 for 0 and 2. Doubling for a pair makes
        // -4 into 0xFFFFFFF8, which is -8 in the 32-bit address sum.
        offset = step == 1 ? 4 : step == 3 ? static_cast<std::uint32_t>(-4) : 0;
        if (dual) {
            offset *= 2;
        }
    } else {
        offset = PelnoxReadMemBase(pKorva, unitCode, (ulInst >> 9) & 15).value;
    }
    DspCheckAlignment(pKorva, load, dual, base.mode, base.value, offset);
    const bool pointer = !tmpl && reg < 16;
    const std::uint32_t k = reg & 7;
    // Bit 22 is also bit 3 of reg, so among the accumulators 16 to 23 mean the low words and 24 to
    // 31 the high bytes, with k as the index in both.
    const bool highBytes = PelnoxInstBit(ulInst, 22);
    if (load) {
        std::uint32_t unit = 0;
        std::uint32_t code = 0;
        if (tmpl) {
            unit = 8;
            code = reg & 15;
        } else if (pointer) {
            unit = bit0 ? 26 : 25;
            code = reg;
        } else {
            unit = highBytes ? (bit0 ? 30 : 28) : (bit0 ? 29 : 27);
            code = k;
        }
        // The code carries the size above the register number: 64 for one word, 96 for a pair. A
        // pair load of pointer 5 passes 5 + 32 + 64 = 101.
        PelnoxAddrLoad(pKorva, &base.value, offset, base.mode, size, 1, 1, unit,
                       code + 32 * dual + 64);
    } else {
        std::uint32_t words[2];
        if (tmpl) {
            words[0] = words[1] = pKorva->aulTX[reg & 15];
        } else if (pointer) {
            words[0] = pKorva->aulDR0[reg];
            words[1] = pKorva->aulDR1[reg];
        } else {
            words[0] = (highBytes ? pKorva->aulMA0 : pKorva->aulLA0)[k];
            words[1] = (highBytes ? pKorva->aulMA1 : pKorva->aulLA1)[k];
        }
        // Bit 0 names the leading unit, so its word must come first.
        if (bit0) {
            std::swap(words[0], words[1]);
        }
        PelnoxAddrStore(pKorva, &base.value, offset, dual ? kPelnoxStoreDouble : kPelnoxStoreWord,
                        words[0], words[1], base.mode, size, 1, 1);
    }
    // The transfer above always updates base.value, so the address register is always written
    // back.
    PelnoxWriteReg(pKorva, base.unit, base.reg, base.value, nullptr);
    PelnoxAdvancePC(pKorva);
    return kPelnoxExecDone;
}

} // namespace

std::uint32_t PelnoxDspTemplatedOp(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t h,
                                   std::uint32_t* pulOut0, std::uint32_t* pulOut1) {
    *pulOut0 = *pulOut1 = 0;
    // A no-operation succeeds with both outputs at 0, before its leading digit is looked at.
    if (PelnoxDspOpIsNoOp(h)) {
        return kPelnoxExecDone;
    }
    switch (h >> 28) {
    case 0:
    case 1:
        return PelnoxAddSub(pKorva, h, pulOut0, pulOut1);
    case 2:
    case 3:
    case 4:
        // The logical, shift and multiply operations are not handed the output words, so their
        // callers find zeros there.
        return PelnoxDBAndXOrDSP(pKorva, h);
    case 5:
        return PelnoxDBShift(pKorva, h);
    case 6:
        return PelnoxDBMul(pKorva, h);
    case 7:
        return PelnoxDBCmpTst(pKorva, h, pulOut0, pulOut1);
    default:
        PelnoxErrorMessage(pKorva, kDspUnknownOp, h);
        return kPelnoxExecRefused;
    }
}

std::uint32_t PelnoxDSP(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    PelnoxReadCT(pKorva, kDspTxMrSize);
    const std::uint32_t sub = (ulInst >> 24) & 15;
    const bool older = DspOlderFamily(pKorva);
    switch (sub) {
    case 0:
        return PelnoxDspTemplateInstance(pKorva, ulInst);
    case 5:
        if (older) {
            PelnoxAdvancePC(pKorva);
            PelnoxLogMessage(pKorva, kDspUnknownInstruction, ulInst);
            return kPelnoxExecRefused;
        }
        return PelnoxDspTemplateInstance(pKorva, ulInst);
    case 1:
        return DspRegInit(pKorva, ulInst);
    case 2:
        return DspRegCopy(pKorva, ulInst);
    case 3:
        return DspTemplatedOp(pKorva, ulInst);
    case 4:
        // The older families have no such transfer and fall through to the unknown-group report,
        // which steps past the instruction and refuses it.
        if (!older) {
            return DspRegTransfer(pKorva, ulInst);
        }
        [[fallthrough]];
    default:
        PelnoxAdvancePC(pKorva);
        PelnoxLogMessage(pKorva, kDspUnknownGroup, ulInst);
        return kPelnoxExecRefused;
    }
}
