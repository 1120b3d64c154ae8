/*
 * Runs stores: a single register of nearly any unit, a masked run of registers written one element
 * per execution, and a masked move from FX to data registers that never touches memory.
 * PelnoxStore decodes the word, reads the base through PelnoxReadMemBase and hands both to
 * StoreSingle or StoreMultiple, which gather data, call PelnoxAddrStore and write the stepped base
 * back. Masked runs keep their place in ulStep of the context between executions, so
 * PelnoxMultiPosition must be called once per element. The program counter advances only when the
 * chosen path reports success.
 */
#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_exec_memory.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

constexpr const char* kStoreSameUnit = "PelnoxStore address and data in same unit (%d/%d) (%08x)\n";
constexpr const char* kStorePortReply = "PelnoxStore: Type %02x Tag %02x Reg %02x\n";
constexpr const char* kStorePortRegister =
    "RD/CPRD register %d can't be used as Us.Rs in PelnoxStore (%08x)\n";
constexpr const char* kStoreTrPair = "Cannot do 64-bit transfers from TR unit\n";
constexpr const char* kStoreUnknownUnit = "Unknown data source for PelnoxStore Us=%d (%08x)\n";

// The read-pipeline register of the port unit.
constexpr std::uint32_t kStorePortPipe = 16;

bool StoreAddressUnit(std::uint32_t unit) {
    return unit == kPelnoxUnitA0 || unit == kPelnoxUnitA1;
}
bool StoreDataUnit(std::uint32_t unit) {
    return unit == kPelnoxUnitD0 || unit == kPelnoxUnitD1;
}

// Register r of a data or address unit with the same register of its partner unit.
void StoreUnitPair(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit, std::uint32_t r,
                   std::uint32_t words[2]) {
    // Indexed by unit code, so it relies on D0, D1, A0 and A1 being codes 1 to 4 in that order;
    // callers must pass one of those four.
    static constexpr std::uint32_t kPartner[] = {0, kPelnoxUnitD1, kPelnoxUnitD0, kPelnoxUnitA1,
                                                 kPelnoxUnitA0};
    // The named unit's word comes first, so a 4-byte store takes it whichever side was named.
    words[0] = *PelnoxDataAddressWord(pKorva, unit, r);
    words[1] = *PelnoxDataAddressWord(pKorva, kPartner[unit], r);
}

// The data of a single store by its unit; false (with the status in *status) when the store is
// refused.
bool StoreSingleData(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst, std::uint32_t us,
                     std::uint32_t sizeCode, std::uint32_t words[2]) {
    const std::uint32_t rs = (ulInst >> 19) & 31;
    words[0] = words[1] = 0;
    switch (us) {
    case kPelnoxUnitCT:
        words[0] = PelnoxReadCT(pKorva, rs);
        return true;
    case kPelnoxUnitD0:
    case kPelnoxUnitD1:
    case kPelnoxUnitA0:
    case kPelnoxUnitA1:
        StoreUnitPair(pKorva, us, rs, words);
        return true;
    case kPelnoxUnitPC:
        words[0] = (rs & 1) ? pKorva->ulPCX : pKorva->ulNextPC;
        return true;
    case kPelnoxUnitCP:
        // Port registers below 8 are reported and refused. Register 16 takes the next entry of the
        // read pipeline, and a failed read refuses the store. The remaining ones log an error, yet
        // the store goes on with zero data.
        if (rs < 8) {
            PelnoxReportReply(pKorva, kStorePortReply);
            return false;
        }
        if (rs == kStorePortPipe) {
            return GetReadData(pKorva, &words[0], &words[1]) != 0;
        }
        PelnoxErrorMessage(pKorva, kStorePortRegister, rs, ulInst);
        return true;
    case kPelnoxUnitTR: {
        std::uint32_t v = PelnoxReadTR(pKorva, rs);
        // With bit 1 set in register 0 or 2, the stored value has its upper half lowered by one,
        // so 0x00030002 is stored as 0x00020002, and 2 is written back to the register. Register 2
        // does this only on core configurations 1 and 2 or with ulRdMode 1.
        if (v & 2) {
            if (rs == 0) {
                v -= 0x10000;
                KorvaTRWrite(pKorva, 0, 2);
            } else if (rs == 2 && (pKorva->ulCoreConfig == 1 || pKorva->ulCoreConfig == 2 ||
                                   pKorva->ulRdMode == 1)) {
                v -= 0x10000;
                KorvaTRWrite(pKorva, 2, 2);
            }
        }
        // The message does not stop the store; the second word simply stays 0.
        if (sizeCode == 3) {
            PelnoxErrorMessage(pKorva, kStoreTrPair);
        }
        words[0] = v;
        return true;
    }
    case kPelnoxUnitFX: {
        const std::uint32_t f = rs & 15;
        // Only an odd register in a store narrower than 8 bytes is read alone. Otherwise the
        // even/odd pair is read: register 5 at 8 bytes gives 4 and 5.
        if (sizeCode != 3 && (f & 1)) {
            words[0] = PelnoxReadFX(pKorva, f);
        } else {
            words[0] = PelnoxReadFX(pKorva, f & 14);
            words[1] = PelnoxReadFX(pKorva, f | 1);
        }
        return true;
    }
    default:
        PelnoxErrorMessage(pKorva, kStoreUnknownUnit, us, ulInst);
        return false;
    }
}

std::uint32_t StoreSingle(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst, PelnoxMemBase& base,
                          std::uint32_t offsetReg, std::uint32_t size) {
    static constexpr std::uint32_t kLanes[] = {kPelnoxStoreByte, kPelnoxStoreHalf, kPelnoxStoreWord,
                                               kPelnoxStoreDouble};
    const std::uint32_t sizeCode = PelnoxMemSizeCode(ulInst);
    const bool immediate = PelnoxInstBit(ulInst, 25);
    const std::uint32_t offset = PelnoxMemOffset(ulInst, offsetReg);
    const std::uint32_t us = (ulInst >> 1) & 15;
    // Checked before the data are fetched, because fetching can consume a pipeline entry or write
    // a trigger register. An 8-byte store also reads the partner unit, so D0 data with a D1 base
    // is refused at 8 bytes but passes at 4.
    if (pKorva->ulCoreConfig == 1 || !immediate) {
        const bool sameKind =
            sizeCode == 3 && ((StoreAddressUnit(us) && StoreAddressUnit(base.unit)) ||
                              (StoreDataUnit(us) && StoreDataUnit(base.unit)));
        if (us == base.unit || sameKind) {
            PelnoxErrorMessage(pKorva, kStoreSameUnit, base.unit, us, ulInst);
            return kPelnoxExecRefused;
        }
    }
    std::uint32_t words[2];
    if (!StoreSingleData(pKorva, ulInst, us, sizeCode, words)) {
        return kPelnoxExecRefused;
    }
    const bool update = PelnoxInstBit(ulInst, 7);
    // PelnoxAddrStore gets the address of base.value, and the register itself changes only below,
    // when the update bit is set and the store succeeded.
    if (!PelnoxAddrStore(pKorva, &base.value, offset, kLanes[sizeCode], words[0], words[1],
                         base.mode, size, update, PelnoxInstBit(ulInst, 0))) {
        return kPelnoxExecRefused;
    }
    if (update) {
        PelnoxWriteReg(pKorva, base.unit, base.reg, base.value, nullptr);
    }
    return kPelnoxExecDone;
}

// The 16-bit elements of two words packed into the first, by the element layout of TXMODE.
std::uint32_t StorePackHalves(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t first,
                              std::uint32_t second) {
    // In this mode elements are bytes. Split mode keeps the low byte of each half: 0x00110022 and
    // 0x00330044 give 0x33441122. Otherwise one byte per word is kept: 0x22 and 0x44 give 0x4422.
    if (PelnoxFullCore(pKorva) && PelnoxModeBit6(pKorva)) {
        if (PelnoxModeField0(pKorva) == 1) {
            return (first & 0xFF) | ((first >> 8) & 0xFF00) | ((second & 0xFF) << 16) |
                   ((second << 8) & 0xFF000000);
        }
        return ((second & 0xFF) << 8) | (first & 0xFF);
    }
    // Keeps the upper halves: 0x12345678 and 0x9ABCDEF0 give 0x9ABC1234.
    return (second & 0xFFFF0000) | (first >> 16);
}

// Stores one element per call. PelnoxStore reads the base afresh each time, so the stepped base
// must be written back here for the next element to land after this one.
std::uint32_t StoreMultiple(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                            PelnoxMemBase& base, std::uint32_t size) {
    const bool fx = ((ulInst >> 25) & 3) == 3;
    const bool pair = PelnoxInstBit(ulInst, 24);
    const bool half =
        PelnoxInstBit(ulInst, 0) && (!PelnoxFullCore(pKorva) || ((ulInst >> 25) & 3) != 0);
    const std::uint32_t bytes = PelnoxMultiElementSize(pKorva, pair, half);
    std::uint32_t lanes = PelnoxLaneMask(bytes);
    std::uint32_t position = 0;
    if (!PelnoxMultiPosition(pKorva, (ulInst >> 7) & 0x7F, &position)) {
        return kPelnoxExecDone;
    }
    const std::uint32_t first = (ulInst >> 19) & 31;
    std::uint32_t words[2] = {0, 0};
    if (fx) {
        // An FX pair occupies two registers of the same unit, so positions step by 2; a data or
        // address pair spans two units at one register number and steps by 1.
        const std::uint32_t r = first + position * (pair ? 2 : 1);
        // Here the data are an accumulator pair picked by the low two bits of the register field,
        // and the lane mask is forced to 8 bytes.
        if (PelnoxInstBit(ulInst, 2)) {
            const std::uint32_t j = (ulInst >> 19) & 3;
            words[0] = pKorva->aulACF[2 * j];
            words[1] = pKorva->aulACF[2 * j + 1];
            lanes = kPelnoxStoreDouble;
        } else if (r & 1) {
            words[0] = PelnoxReadFX(pKorva, r);
        } else {
            words[0] = PelnoxReadFX(pKorva, r);
            words[1] = PelnoxReadFX(pKorva, r + 1);
        }
    } else {
        StoreUnitPair(pKorva, PelnoxMemUnit((ulInst >> 3) & 3), first + position, words);
    }
    if (half) {
        words[0] = StorePackHalves(pKorva, words[0], words[1]);
        words[1] = 0;
    }
    if (!PelnoxAddrStore(pKorva, &base.value, bytes, lanes, words[0], words[1], base.mode, size, 1,
                         1)) {
        return kPelnoxExecRefused;
    }
    PelnoxWriteReg(pKorva, base.unit, base.reg, base.value, nullptr);
    return kPelnoxExecDone;
}

// FX registers to data registers, one mask position per step.
void StoreMoveFromFX(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    std::uint32_t position = 0;
    if (!PelnoxMultiPosition(pKorva, (ulInst >> 7) & 0x7F, &position)) {
        return;
    }
    const bool pair = PelnoxInstBit(ulInst, 24);
    const std::uint32_t r = ((ulInst >> 19) & 31) + position;
    const std::uint32_t f = ((ulInst >> 14) & 15) + position * (pair ? 2 : 1);
    if (pair) {
        // The even FX register goes to the first unit and the odd one to the second, both at
        // register r.
        PelnoxWriteDualD(pKorva, 0, 1, r, PelnoxReadFX(pKorva, f & 14),
                         PelnoxReadFX(pKorva, f | 1));
    } else {
        const std::uint32_t v = PelnoxReadFX(pKorva, f);
        // The value fills both slots, so it does not matter which unit bit 0 names.
        PelnoxWriteDualD(pKorva, ulInst & 1, 0, r, v, v);
    }
}

} // namespace

std::uint32_t PelnoxMemUnit(std::uint32_t unitCode) {
    static constexpr std::uint32_t kUnits[] = {kPelnoxUnitA1, kPelnoxUnitD0, kPelnoxUnitD1,
                                               kPelnoxUnitA0};
    return kUnits[unitCode & 3];
}

PelnoxMemBase PelnoxReadMemBase(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unitCode,
                                std::uint32_t reg) {
    PelnoxMemBase base{PelnoxMemUnit(unitCode), reg & 31, 0, 0};
    // Address units have 16 registers and an addressing mode from their own mode field; data units
    // keep mode 0.
    if (StoreAddressUnit(base.unit)) {
        base.reg &= 15;
        base.mode =
            base.unit == kPelnoxUnitA0 ? PelnoxModeField8(pKorva, 1) : PelnoxModeField12(pKorva, 1);
    }
    base.value = *PelnoxDataAddressWord(pKorva, base.unit, base.reg);
    return base;
}

// Finds the set bit number ulStep and returns its index. Bit 0 is added to the mask, so the first
// element is always present. Mask 0b0000101 becomes 0b1011: successive calls yield 0, 1 and 3, and
// the last resets ulStep to 0 while the earlier ones advance it and set ulRepeat.
bool PelnoxMultiPosition(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t mask,
                         std::uint32_t* position) {
    const std::uint32_t bits = ((mask & 0x7F) << 1) | 1;
    std::uint32_t seen = 0;
    for (std::uint32_t k = 0; k < 8; ++k) {
        if (!((bits >> k) & 1)) {
            continue;
        }
        if (seen++ == pKorva->ulStep) {
            *position = k;
            if ((bits >> k) >> 1) {
                ++pKorva->ulStep;
                pKorva->ulRepeat = 1;
            } else {
                pKorva->ulStep = 0;
            }
            return true;
        }
    }
    // Reached when ulStep exceeds the number of set bits; the counter restarts so the next masked
    // instruction begins at its first element.
    pKorva->ulStep = 0;
    return false;
}

// A pair is 8 bytes, its halves 4, and byte elements on a full core 2; split mode keeps the 4,
// since it packs twice as many bytes.
std::uint32_t PelnoxMultiElementSize(KORVAMARLSTONECONTEXT* pKorva, bool bPair, bool bHalf) {
    std::uint32_t bytes = bPair ? 8 : 4;
    if (bHalf) {
        bytes /= 2;
        if (PelnoxFullCore(pKorva) && PelnoxModeBit6(pKorva) && PelnoxModeField0(pKorva) != 1) {
            bytes /= 2;
        }
    }
    return bytes;
}

std::uint32_t PelnoxLaneMask(std::uint32_t bytes) {
    switch (bytes) {
    case 8:
        return kPelnoxStoreDouble;
    case 4:
        return kPelnoxStoreWord;
    case 2:
        return kPelnoxStoreHalf;
    default:
        return kPelnoxStoreByte;
    }
}

std::uint32_t PelnoxStore(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    // This encoding moves registers only, so it returns before the thread's link state is cleared
    // and before any base is read.
    if (PelnoxFullCore(pKorva) && ((ulInst >> 25) & 7) == 7 && PelnoxInstBit(ulInst, 1)) {
        StoreMoveFromFX(pKorva, ulInst);
        PelnoxAdvancePC(pKorva);
        return kPelnoxExecDone;
    }
    pKorva->aulLinkState[pKorva->ulThread & 3] = 0;
    const std::uint32_t size = PelnoxReadCT(pKorva, 12);
    const std::uint32_t unitCode = (ulInst >> 5) & 3;
    PelnoxMemBase base = PelnoxReadMemBase(pKorva, unitCode, (ulInst >> 14) & 31);
    const std::uint32_t status =
        PelnoxInstBit(ulInst, 27)
            ? StoreMultiple(pKorva, ulInst, base, size)
            : StoreSingle(pKorva, ulInst, base,
                          PelnoxReadMemBase(pKorva, unitCode, (ulInst >> 9) & 31).value, size);
    if (status != kPelnoxExecDone) {
        // A refused store returns without advancing the program counter.
        return status;
    }
    PelnoxAdvancePC(pKorva);
    return kPelnoxExecDone;
}
