/*
 * Prepares a thread context for an evaluation and serves the registers whose value is not simply
 * stored. PelnoxInitContext has to come first, since the other functions work on the fields it
 * sets. Reads of composed control registers build their value from those fields on demand, so
 * changing a field is enough to change what a program sees. The mode readers go through the same
 * control-register read, and the trigger registers have their own write rule for status words.
 */
#include "korvasim/sim/korva_context_setup.h"

#include <cstring>

namespace {

constexpr const char* kTRWriteZeroBitsTR0 = "KorvaTRWrite: Write 1 to 0 bits in TR.0\n";
constexpr const char* kTRWriteZeroBitsTR2 = "KorvaTRWrite: Write 1 to 0 bits in TR.2\n";

// Taking the array by reference keeps its full size: sizeof words covers all N elements, and
// passing a pointer does not compile.
template <typename T, std::size_t N>
void ClearSetupWords(T (&words)[N]) {
    std::memset(words, 0, sizeof words);
}

// TXENABLE's state value: enabled, halted, stopped or idle.
std::uint32_t EnableStateValue(KORVAMARLSTONECONTEXT* pKorva) {
    // The enable bit wins over any halt state. This read also resets ulHaltReason, which is why
    // the context cannot be const.
    if (pKorva->aulCT[0] & 1) {
        pKorva->ulHaltReason = 0;
        return 1;
    }
    if (pKorva->lHaltState != 0) {
        return 0;
    }
    return pKorva->ulHaltReason == 1 ? 6 : 2;
}

// ulStep and ulFlags enter unmasked, so the fields stay apart only while each fits in eight bits.
// Step 2, flags 0x10, trap reason 1 and a non-zero interrupt level give 0x50210.
std::uint32_t ComposedStatus(const KORVAMARLSTONECONTEXT* pKorva) {
    std::uint32_t v = (pKorva->ulStep << 8) | pKorva->ulFlags |
                      ((pKorva->ulTrapReason << 18) & 0xC0000) |
                      ((pKorva->ulStat20 << 20) & 0x300000);
    if (pKorva->ulIntLevel) {
        v |= 0x10000;
    }
    if (pKorva->ulPriv & 1) {
        v |= 0x20000;
    }
    if (pKorva->ulStat22) {
        v |= 0x400000;
    }
    // Bit 23 is shown only when both low configuration bits are clear.
    if ((pKorva->ulCoreConfig & 3) == 0 && pKorva->ulStat23) {
        v |= 0x800000;
    }
    return v;
}

// CT.1 is not a composed register, so this reads the stored word without side effects.
std::uint32_t ModeBitsOf(KORVAMARLSTONECONTEXT* pKorva, unsigned shift, std::uint32_t mask) {
    return pKorva->ulIntLevel ? 0 : (PelnoxReadCT(pKorva, 1) >> shift) & mask;
}

} // namespace

// The identity bits of TXENABLE for the core family and thread, in 32-bit arithmetic.
std::uint32_t PelnoxEnableIdentity(std::uint32_t config, std::uint32_t thread) {
    // The thread term is added once at the end and once more for each of configuration bits 0 and
    // 1. Configuration 1 on thread 1 gives 0x1000100 + 0x100 + 0x2010000 = 0x3010200.
    const std::uint32_t t = thread * 256;
    std::uint32_t v = 0;
    if (config & 1) {
        v += t + 0x1000000;
    }
    if (config & 2) {
        v += t + (thread <= 1 ? 0x1010000 : 0x101C000);
    }
    return v + t + ((config & 4) ? 0x1020000 : 0x2010000);
}

std::int64_t PelnoxTruncateCycles(double cycles) {
    // Within +-2^63 the conversion is defined; beyond it (and for NaN) there is no count.
    if (!(cycles > -9223372036854775808.0 && cycles < 9223372036854775808.0)) {
        return 0;
    }
    return static_cast<std::int64_t>(cycles);
}

std::uint32_t PelnoxInitContext(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulStart,
                                PelnoxEventQueue*, std::uint32_t ulThread) {
    // Fields are cleared one by one and not with one memset, so what is not listed, such as the
    // message callbacks, survives.
    KORVAMARLSTONECONTEXT& k = *pKorva;
    k.ulCoreConfig = 0;
    k.lHaltState = 0;
    k.ulFlags = 0;
    k.dCycles = 0;
    k.dIdleCycles = 0;
    ClearSetupWords(k.aulCT);
    ClearSetupWords(k.aulD0);
    ClearSetupWords(k.aulD1);
    ClearSetupWords(k.aulA0);
    ClearSetupWords(k.aulA1);
    ClearSetupWords(k.aulFXEven);
    ClearSetupWords(k.aulFXOdd);
    ClearSetupWords(k.aulPR0);
    ClearSetupWords(k.aulPI0);
    ClearSetupWords(k.aulLA0);
    ClearSetupWords(k.aulMA0);
    ClearSetupWords(k.aulPR1);
    ClearSetupWords(k.aulPI1);
    ClearSetupWords(k.aulLA1);
    ClearSetupWords(k.aulMA1);
    ClearSetupWords(k.aulACF);
    ClearSetupWords(k.aulTR);
    ClearSetupWords(k.aulTX);
    k.ulRdCount = 0;
    // Only the first six entries: the seventh is never shown in TXDIVTIME and never read.
    std::memset(k.aRdPipe, 0, 6 * sizeof k.aRdPipe[0]);
    k.ulRdMode = 0;
    ClearSetupWords(k.aulDR0);
    ClearSetupWords(k.aulDR1);
    k.ulPCX = 0;
    k.ulInstPC = 0;
    k.ulPCWritten = 0;
    k.ulIntLevel = 0;
    k.ulStep = 0;
    k.ulPriv = 0;
    k.ulStat23 = 0;
    k.ulStat22 = 0;
    k.ulStat20 = 0;
    k.ulTrapReason = 0;
    k.ulHaltReason = 0;
    k.ulLock0Held = 0;
    k.ulLock1Held = 0;
    k.ulRepeat = 0;
    k.ulMemOut = 0;
    k.ulRdOut = 0;
    k.ulCoproOut = 0;
    ClearSetupWords(k.aulCatch);
    // A control request posted in an earlier evaluation would wait for a reply that never comes
    // and fail every later step on this context.
    k.evRequest = PelnoxEvent{};
    k.evReply = PelnoxEvent{};

    k.ulPC = ulStart;
    k.ulThread = ulThread;
    k.ulNextPC = 0xFFFFFFFF;
    k.ulNextPC2 = 0xFFFFFFFF;
    // The context starts as its own master.
    k.pMaster = pKorva;

    k.pEventQueue = PelnoxQueueCreate(pKorva, kPelnoxQueueSlots, k.eventStore, sizeof k.eventStore);
    return 0;
}

std::uint32_t PelnoxReadComposedCT(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t n) {
    n &= 31;
    const std::uint32_t s = pKorva->aulCT[n];
    switch (n) {
    case 0:
        return EnableStateValue(pKorva) +
               PelnoxEnableIdentity(pKorva->ulCoreConfig, pKorva->ulThread);
    case 2:
        return ComposedStatus(pKorva);
    case 28: {
        if (pKorva->ulCoreConfig & 3) {
            return s;
        }
        // One bit per filled entry: a count of 3 gives 0x7. From 6 on it stays at 0x3F, which also
        // keeps the shift in range. With mode 2 and a stored word of 0 the register then reads
        // 0x2070000.
        const std::uint32_t filled = pKorva->ulRdCount >= 6 ? 0x3F : (1u << pKorva->ulRdCount) - 1;
        return (s & 0xF0C0FFFF) | ((filled << 16) & 0x3F0000) |
               ((pKorva->ulRdMode << 24) & 0xF000000);
    }
    case 30:
        // The stored word is an offset: 100.7 cycles with 40 stored reads as 60. The subtraction
        // is unsigned and wraps modulo 2^32.
        return static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(PelnoxTruncateCycles(pKorva->dCycles)) - s);
    case 31: {
        // A null master falls back to the context itself.
        const KORVAMARLSTONECONTEXT* master = pKorva->pMaster ? pKorva->pMaster : pKorva;
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(PelnoxTruncateCycles(
                                              master->dIdleCycles + pKorva->dIdleCycles)) -
                                          s);
    }
    default:
        return s;
    }
}

// Like the single-bit readers below, this differs from its neighbours only in shift and mask.
std::uint32_t PelnoxModeField0(KORVAMARLSTONECONTEXT* pKorva) {
    return ModeBitsOf(pKorva, 0, 3);
}
std::uint32_t PelnoxModeBit2(KORVAMARLSTONECONTEXT* pKorva) {
    return ModeBitsOf(pKorva, 2, 1);
}
std::uint32_t PelnoxModeBit3(KORVAMARLSTONECONTEXT* pKorva) {
    return ModeBitsOf(pKorva, 3, 1);
}
std::uint32_t PelnoxModeBit4(KORVAMARLSTONECONTEXT* pKorva) {
    return ModeBitsOf(pKorva, 4, 1);
}
std::uint32_t PelnoxModeBit5(KORVAMARLSTONECONTEXT* pKorva) {
    return ModeBitsOf(pKorva, 5, 1);
}
std::uint32_t PelnoxModeBit6(KORVAMARLSTONECONTEXT* pKorva) {
    return ModeBitsOf(pKorva, 6, 1);
}
std::uint32_t PelnoxModeBit7(KORVAMARLSTONECONTEXT* pKorva) {
    return ModeBitsOf(pKorva, 7, 1);
}

void PelnoxSetFlags(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t value) {
    pKorva->ulFlags = value;
}

// Later tests override earlier ones, so with several bits set the order decides. The highest of
// bits 4 to 15 wins, then bit 1, bit 0, bit 3 and last bit 2: 0x5 gives 0, 0xF gives 1, 0x30 gives
// 5.
void PelnoxSetRdMode(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t mask) {
    if (mask & 4) {
        pKorva->ulRdMode = 2;
    }
    if (mask & 8) {
        pKorva->ulRdMode = 3;
    }
    if (mask & 1) {
        pKorva->ulRdMode = 0;
    }
    if (mask & 2) {
        pKorva->ulRdMode = 1;
    }
    for (std::uint32_t i = 4; i <= 15; ++i) {
        if (mask & (1u << i)) {
            pKorva->ulRdMode = i;
        }
    }
}

void PelnoxWriteDualD(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit, std::uint32_t pair,
                      std::uint32_t reg, std::uint32_t low, std::uint32_t high) {
    reg &= 31;
    // A pair writes both files at the same index, whatever unit says.
    if (pair || unit == 0) {
        pKorva->aulD0[reg] = low;
    }
    if (pair || unit != 0) {
        pKorva->aulD1[reg] = high;
    }
}

void PelnoxAdvancePC(KORVAMARLSTONECONTEXT* pKorva) {
    pKorva->ulPC += 4;
}

void KorvaTRWrite(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t reg, std::uint32_t value) {
    reg &= 7;
    std::uint32_t& tr = pKorva->aulTR[reg];
    if (reg != 0 && reg != 2) {
        tr = value & 0xFFFF;
        return;
    }
    // The mask leaves out bit 1, so that bit never takes part in the clearing.
    std::uint32_t w = value & 0xFFFD;
    if (w & ~tr) {
        PelnoxErrorMessage(pKorva, reg == 0 ? kTRWriteZeroBitsTR0 : kTRWriteZeroBitsTR2);
        w &= tr;
    }
    // By now w holds only bits that are set in tr, so the XOR can only clear. With tr 0x9, writing
    // 0x5 reports bit 2, reduces w to 0x1 and leaves 0x8.
    tr = (tr ^ w) & 0xFFFD;
}

std::uint32_t PelnoxReadTR(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t reg) {
    std::uint32_t i = reg & 7;
    if (i == 4) {
        i = 0;
    } else if (i == 6) {
        i = 2;
    }
    return pKorva->aulTR[i];
}

void PelnoxClearTR2(KORVAMARLSTONECONTEXT* pKorva) {
    KorvaTRWrite(pKorva, 2, 0);
    // Only the kind is zeroed; the other fields of the request keep their values.
    pKorva->evRequest.ulEvKind = 0;
}
