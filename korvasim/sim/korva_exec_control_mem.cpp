// The control group's sub-operations 4 to 14: stores through a register and the link store,
// stores, port loads and loads with an offset, the locks, immediates into control registers, the
// byte operations, calls and jumps, and the data-cache and link operations. Every address
// register is used through a copy, so none of them changes the base register.

#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_dsp_ram.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_exec_control.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

// Indexed by the two-bit size code z: 0 byte, 1 half, 2 word, 3 double. The same z is the shift
// that scales offsets below, so z = 2 stores a word and counts its offset in steps of 4 bytes.
constexpr std::uint32_t kMiscByteDisable[4] = {kPelnoxStoreByte, kPelnoxStoreHalf, kPelnoxStoreWord,
                                               kPelnoxStoreDouble};

// The mask drops everything above the field first, so callers may pass a shifted instruction word
// unmasked. Flipping the sign bit and subtracting it then extends the field: with bits = 12, 0xfff
// becomes 0x7ff and then 0xffffffff, while 0x001 becomes 0x801 and returns to 1. bits has to lie
// between 1 and 32.
constexpr std::uint32_t MiscSignExtend(std::uint32_t x, unsigned bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    x &= (sign << 1) - 1;
    return (x ^ sign) - sign;
}

bool MiscPlainCore(const KORVAMARLSTONECONTEXT* pKorva) {
    return pKorva->ulCoreConfig == 0 || pKorva->ulCoreConfig == 4;
}

bool MiscAddressUnit(std::uint32_t unit) {
    return unit == kPelnoxUnitA0 || unit == kPelnoxUnitA1;
}

// The slot of the thread's link state (the context keeps four).
std::uint32_t MiscLinkSlot(const KORVAMARLSTONECONTEXT* pKorva) {
    // The mask keeps the index within 0 to 3 for any thread number.
    return pKorva->ulThread & 3;
}

// The address mode of a base register: the TXMODE field of A1 or A0, none for the data units.
std::uint32_t MiscBaseMode(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit) {
    if (unit == kPelnoxUnitA1) {
        return PelnoxModeField12(pKorva, 1);
    }
    if (unit == kPelnoxUnitA0) {
        return PelnoxModeField8(pKorva, 1);
    }
    return 0;
}

// The same, taken straight from TXMODE as the cache operations do.
std::uint32_t MiscCacheBaseMode(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit) {
    const std::uint32_t txmode = PelnoxReadCT(pKorva, 1);
    if (unit == kPelnoxUnitA1) {
        // Bits 14 to 12 hold the mode of A1 and bits 10 to 8 that of A0, so a TXMODE of 0x3500
        // gives 3 for A1 and 5 for A0.
        return (txmode >> 12) & 7;
    }
    if (unit == kPelnoxUnitA0) {
        return (txmode >> 8) & 7;
    }
    return 0;
}

// The data of a store through a register: unit Us register Rd, size code z. False when the
// instruction ends unexecuted.
bool MiscStoreData(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst, std::uint32_t z,
                   std::uint32_t* low, std::uint32_t* high) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    // Us is a full four-bit unit number, unlike the two-bit base-unit codes used by the address
    // fields.
    const std::uint32_t us = (ulInst >> 10) & 15;
    const std::uint32_t rd = PelnoxInstRd(ulInst);
    *low = 0;
    *high = 0;
    switch (us) {
    case kPelnoxUnitCT:
        *low = PelnoxReadCT(pKorva, rd);
        return true;
    case kPelnoxUnitD0:
        *low = k.aulD0[rd];
        // D1 supplies the upper word of a 64-bit store only; for smaller sizes that word stays 0.
        if (z == 3) {
            *high = k.aulD1[rd];
        }
        return true;
    case kPelnoxUnitD1:
    case kPelnoxUnitA0:
    case kPelnoxUnitA1: {
        // Turns the unit number back into the two-bit code that both lookups expect. A0 gives code
        // 3, whose base unit is A0 and whose partner is A1, so a 64-bit store takes its upper word
        // from the same register number in A1.
        const std::uint32_t code = us == kPelnoxUnitD1 ? 2 : us == kPelnoxUnitA0 ? 3 : 0;
        *low = PelnoxMiscRegValue(pKorva, PelnoxMiscBaseUnit(code), rd);
        *high = PelnoxMiscRegValue(pKorva, PelnoxMiscPartnerUnit(code), rd);
        return true;
    }
    case kPelnoxUnitPC:
        *low = (rd & 1) ? k.ulPCX : k.ulNextPC;
        return true;
    case kPelnoxUnitCP:
        return PelnoxMiscPortRead(pKorva, rd, ulInst, low, high);
    case kPelnoxUnitTR:
        *low = PelnoxMiscTriggerAck(pKorva, rd, PelnoxReadTR(pKorva, rd));
        // A 64-bit trigger read is reported but not refused: the store goes on with an upper word
        // of 0.
        if (z == 3) {
            PelnoxErrorMessage(pKorva, "Cannot do 64-bit transfers from TR unit\n");
        }
        return true;
    case kPelnoxUnitFX:
        // On cores other than 0 and 4 nothing is read, and the store goes ahead with zeros.
        if (MiscPlainCore(pKorva)) {
            // The register field has five bits; the file has sixteen registers.
            const std::uint32_t f = rd & 15;
            // A 64-bit store takes a whole even and odd pair, so the lowest register bit has no
            // effect: f = 4 and f = 5 both use index 2.
            if (z == 3) {
                *low = k.aulFXEven[f >> 1];
                *high = k.aulFXOdd[f >> 1];
            } else {
                *low = PelnoxReadFX(pKorva, rd);
            }
        }
        return true;
    default:
        PelnoxErrorMessage(pKorva, "Unknown data source for PelnoxMisc Us=%d (%08x)\n",
                           static_cast<int>(us), ulInst);
        return false;
    }
}

// Sub-operation 4: SET and CPR through a register, LNKSET.
std::uint32_t MiscStoreThrough(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                               std::uint32_t mrSize) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    const std::uint32_t addrUnit = PelnoxMiscBaseUnit((ulInst >> 5) & 3);
    const std::uint32_t us = (ulInst >> 10) & 15;
    // The size code is split over two bits of the instruction: bit 9 set with bit 0 clear gives z
    // = 2, a word.
    const std::uint32_t z = 2 * PelnoxInstBit(ulInst, 9) + (ulInst & 1);
    // This check comes before MiscStoreData, so a refused instruction has not touched the read
    // port or acknowledged a trigger.
    if (k.ulCoreConfig == 1 && addrUnit == us) {
        PelnoxErrorMessage(pKorva, "PelnoxMisc address and data in same unit (%d/%d) (%08x)\n",
                           static_cast<int>(addrUnit), static_cast<int>(addrUnit), ulInst);
        return kPelnoxExecRefused;
    }
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // The data is fetched before the condition is tested. A port read or a trigger acknowledgement
    // therefore takes place even when the condition then fails and nothing is stored.
    if (!MiscStoreData(pKorva, ulInst, z, &low, &high)) {
        return kPelnoxExecRefused;
    }
    if (!PelnoxTestCond(pKorva, PelnoxInstCc(ulInst))) {
        k.ulPC += 4;
        return kPelnoxExecDone;
    }
    // A local copy, because PelnoxAddrStore takes the address by pointer. It is passed with mode 0
    // and no update, and is not written back to the register.
    std::uint32_t address = PelnoxMiscRegValue(pKorva, addrUnit, PelnoxInstRs1(ulInst));
    // Bit 7 marks the link store. It reaches memory only while the thread's slot is valid, which
    // the LNKGET branch of MiscCacheOp sets up.
    if (PelnoxInstBit(ulInst, 7)) {
        const std::uint32_t t = MiscLinkSlot(pKorva);
        k.aulLinkState[t] = 1;
        // Bit 30 of control register 20 is set for addresses in this range before validity is
        // tested. The mask used on the failure path below keeps bit 30, so the mark survives a
        // store that does not happen.
        if (address >= 0x80000000u && address <= 0x81ffffffu) {
            k.aulCT[20] |= 1u << 30;
        }
        if (k.aulLinkValid[t] == 0) {
            // Without a valid link the store is dropped: bits 29 to 24 are cleared, bits 26 and 23
            // are set, and the slot's state returns to 0. The instruction still counts as done and
            // the program counter moves on.
            k.aulCT[20] = (k.aulCT[20] & 0xc0ffffffu) | 0x04800000u;
            k.aulLinkState[t] = 0;
            k.ulPC += 4;
            return kPelnoxExecDone;
        }
    }
    if (!PelnoxAddrStore(pKorva, &address, 0, kMiscByteDisable[z], low, high, 0, mrSize, 0, 0)) {
        return kPelnoxExecRefused;
    }
    k.ulPC += 4;
    return kPelnoxExecDone;
}

// The base register (code bits 6..5, register bit 0) and scaled offset of sub-operations 5..7.
struct MiscOffsetAccess {
    std::uint32_t baseUnit;
    std::uint32_t base;
    // Already in bytes: the scaling by the access size has been applied.
    std::uint32_t offset;
    std::uint32_t z;
};

// Shared by the offset store, port load and offset load, which must agree on these fields.
MiscOffsetAccess MiscOffsetOperands(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    MiscOffsetAccess a{};
    a.baseUnit = PelnoxMiscBaseUnit((ulInst >> 5) & 3);
    a.base = PelnoxMiscRegValue(pKorva, a.baseUnit, ulInst & 1);
    a.z = (ulInst >> 1) & 3;
    // The 12-bit field is signed and counted in units of the access size. With z = 2 a field of
    // 0xffe is -2 and becomes 0xfffffff8, 8 bytes below the base; unsigned wrap-around in the
    // address sum makes that a subtraction.
    a.offset = MiscSignExtend(ulInst >> 7, 12) << a.z;
    return a;
}

// Sub-operation 5: SET with an offset.
std::uint32_t MiscStoreOffset(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                              std::uint32_t mrSize) {
    MiscOffsetAccess a = MiscOffsetOperands(pKorva, ulInst);
    const std::uint32_t code = (ulInst >> 3) & 3;
    const std::uint32_t dataUnit = PelnoxMiscBaseUnit(code);
    // Core 1 cannot take address and data from one unit. A 64-bit store also reads the partner
    // unit, which is of the same kind, so there the two units must differ in kind as well: base A1
    // with data A0 is refused because the upper word would come from A1.
    if (pKorva->ulCoreConfig == 1 &&
        (a.baseUnit == dataUnit ||
         (a.z == 3 && MiscAddressUnit(a.baseUnit) == MiscAddressUnit(dataUnit)))) {
        PelnoxErrorMessage(pKorva, "PelnoxMisc address and data in same unit (%d/%d) (%08x)\n",
                           static_cast<int>(a.baseUnit), static_cast<int>(dataUnit), ulInst);
        return kPelnoxExecRefused;
    }
    const std::uint32_t rd = PelnoxInstRd(ulInst);
    const std::uint32_t low = PelnoxMiscRegValue(pKorva, dataUnit, rd);
    const std::uint32_t high = PelnoxMiscRegValue(pKorva, PelnoxMiscPartnerUnit(code), rd);
    // The update argument is 0, and a.base is a copy in any case, so the base register keeps its
    // value.
    if (!PelnoxAddrStore(pKorva, &a.base, a.offset, kMiscByteDisable[a.z], low, high,
                         MiscBaseMode(pKorva, a.baseUnit), mrSize, 0, 0)) {
        return kPelnoxExecRefused;
    }
    pKorva->ulPC += 4;
    return kPelnoxExecDone;
}

// Sub-operation 6: a read from memory for the read port.
std::uint32_t MiscPortLoad(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                           std::uint32_t mrSize) {
    const MiscOffsetAccess a = MiscOffsetOperands(pKorva, ulInst);
    std::uint32_t address = 0;
    // Only the address is formed here. The data goes to the read port, so no register unit is
    // named as the destination.
    PelnoxAddrAdd(a.base, a.offset, &address, MiscBaseMode(pKorva, a.baseUnit), mrSize);
    // A refused issue returns before the program counter moves.
    if (!IssueReadAddress(pKorva, address, kPelnoxReadPortUnit, PelnoxInstRd(ulInst))) {
        return kPelnoxExecRefused;
    }
    pKorva->ulPC += 4;
    return kPelnoxExecDone;
}

// Sub-operation 7: GET with an offset.
std::uint32_t MiscLoadOffset(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                             std::uint32_t mrSize) {
    MiscOffsetAccess a = MiscOffsetOperands(pKorva, ulInst);
    const std::uint32_t destUnit = PelnoxMiscBaseUnit((ulInst >> 3) & 3);
    // The last argument packs the size code above the five-bit register number: a word load (z =
    // 2) into register 5 passes 2 * 32 + 5 = 69.
    if (!PelnoxAddrLoad(pKorva, &a.base, a.offset, MiscBaseMode(pKorva, a.baseUnit), mrSize, 0, 0,
                        destUnit, 32 * a.z + PelnoxInstRd(ulInst))) {
        return kPelnoxExecRefused;
    }
    pKorva->ulPC += 4;
    return kPelnoxExecDone;
}

// Sub-operation 8: LOCK; the host has been asked by the pre-step.
std::uint32_t MiscLock(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    // The members are references into the context, so assigning through this table changes the
    // lock state itself.
    struct {
        std::uint32_t& held;
        std::uint32_t& owner;
    } locks[2] = {{k.ulLock0Held, k.ulLock0Owner}, {k.ulLock1Held, k.ulLock1Owner}};
    for (unsigned i = 0; i < 2; ++i) {
        // Bit i asks for lock i. The lock is taken without looking at its present owner, so the
        // caller must have settled that beforehand. A clear bit releases the lock only if this
        // thread is the recorded owner: bits 01 take lock 0 and give up lock 1 if it was ours.
        if (PelnoxInstBit(ulInst, i)) {
            locks[i].held = 1;
            locks[i].owner = k.ulThread;
        } else if (locks[i].owner == k.ulThread) {
            locks[i].held = 0;
        }
    }
    k.ulPC += 4;
    return kPelnoxExecDone;
}

// Sub-operation 9: MOV and MOVT of an immediate into a control register.
std::uint32_t MiscMoveImmediate(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    // With bit 2 set no register is written; the instruction only moves the program counter.
    if (!PelnoxInstBit(ulInst, 2)) {
        std::uint32_t v = (ulInst >> 3) & 0xffff;
        // Sign extension comes before the shift, so for the upper half its effect is shifted out.
        // The immediate 0x8001 gives 0x00008001 plain, 0xffff8001 with bit 1, and 0x80010000
        // whenever bit 0 is set.
        if (PelnoxInstBit(ulInst, 1)) {
            v = MiscSignExtend(v, 16);
        }
        if (ulInst & 1) {
            v <<= 16;
        }
        PelnoxWriteReg(pKorva, kPelnoxUnitCT, PelnoxInstRd(ulInst), v, nullptr);
    }
    pKorva->ulPC += 4;
    return kPelnoxExecDone;
}

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
constexpr std::uint32_t MiscByteSwap(std::uint32_t x) {
    return (x >> 24) | ((x >> 8) & 0xff00) | ((x << 8) & 0xff0000) | (x << 24);
}

// Sub-operation 10: XSD, BEX and RTD on D0 and D1.
std::uint32_t MiscByteOp(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t u = ulInst & 1;
    const std::uint32_t op = (ulInst >> 1) & 3;
    const bool dsp = PelnoxInstBit(ulInst, 8);
    // Bit 4 selects both data units only together with bit 8; op 2 below gives bit 4 a meaning of
    // its own.
    std::uint32_t pair = dsp && PelnoxInstBit(ulInst, 4);
    const std::uint32_t rs1 = PelnoxInstRs1(ulInst);
    const std::uint32_t rd = PelnoxInstRd(ulInst);
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // Register numbers from 16 up name DSP memory when bit 8 is set. The pointer update needs the
    // position returned by the read, so it has to follow it.
    if (dsp && rs1 >= 16) {
        std::uint32_t pos = 0;
        PelnoxDspRamRead(pKorva, rs1, 0, &pos, &low, &high);
        PelnoxDspPtrUpdate(pKorva, pos, rs1 & 3, u, pair);
    } else {
        low = pKorva->aulD0[rs1];
        high = pKorva->aulD1[rs1];
    }
    switch (op) {
    case 0:
        low = MiscSignExtend(low, 8);
        high = MiscSignExtend(high, 8);
        break;
    case 1:
        low = MiscSignExtend(low, 16);
        high = MiscSignExtend(high, 16);
        break;
    case 2:
        // The pair is reversed as one 64-bit value, so the words change places too: low 0x11223344
        // and high 0x55667788 become low 0x88776655 and high 0x44332211. The old low word is saved
        // first because low is overwritten before high is computed.
        if (PelnoxInstBit(ulInst, 4)) {
            const std::uint32_t l = low;
            low = MiscByteSwap(high);
            high = MiscByteSwap(l);
            // Both halves have changed, so both must be written even when bit 8 is clear and pair
            // was 0.
            pair = 1;
        } else if (u) {
            high = MiscByteSwap(high);
        } else {
            low = MiscByteSwap(low);
        }
        break;
    default:
        // Swaps the halves of each word: 0x11223344 becomes 0x33441122.
        low = (low << 16) | (low >> 16);
        high = (high << 16) | (high >> 16);
        break;
    }
    if (dsp && rd >= 16) {
        PelnoxDspRamWrite(pKorva, u, pair, rd, low, high);
    } else {
        PelnoxWriteDualD(pKorva, u, pair, rd, low, high);
    }
    if (PelnoxInstBit(ulInst, 3)) {
        // The flags follow the result of the unit chosen by bit 0, also when both units were
        // written.
        PelnoxSetFlags(pKorva, PelnoxPlainFlags(u ? high : low));
    }
    pKorva->ulPC += 4;
    return kPelnoxExecDone;
}

// Sub-operation 11: CALLR, the relative call.
std::uint32_t MiscCallRelative(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    if (k.ulCoreConfig == 1) {
        PelnoxErrorMessage(pKorva, "Instruction group 0xABxxxxxx not done!\n");
        k.ulPC += 4;
        return kPelnoxExecDone;
    }
    // The signed 19-bit field counts instructions of 4 bytes, so 0x7ffff means -4. The reach is 1
    // MiB either way from the call's own address.
    const std::uint32_t off = MiscSignExtend(ulInst >> 5, 19) << 2;
    k.ulNextPC = k.ulNextPC2;
    // The return address goes to one of the first eight registers of the chosen unit. It is taken
    // from ulNextPC2, so ulNextPC must be updated before this write.
    PelnoxWriteReg(pKorva, PelnoxMiscBaseUnit((ulInst >> 3) & 3), ulInst & 7, k.ulNextPC, nullptr);
    k.ulPC += off;
    k.ulPCWritten = 3;
    return kPelnoxExecDone;
}

// Sub-operation 12: JUMP and CALL through a register.
std::uint32_t MiscJump(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    const std::uint32_t unit = PelnoxMiscBaseUnit(ulInst & 3);
    const std::uint32_t rd = PelnoxInstRd(ulInst);
    // The offset is an unsigned 16-bit byte count, neither scaled nor sign-extended. The target
    // has to be computed before the link write below, since a call puts its return address into
    // the same register that holds the target.
    const std::uint32_t target = PelnoxMiscRegValue(pKorva, unit, rd) + ((ulInst >> 3) & 0xffff);
    if (PelnoxInstBit(ulInst, 2)) {
        PelnoxWriteReg(pKorva, unit, rd, k.ulNextPC, nullptr);
    }
    k.ulPCWritten = 2;
    k.ulPC = target;
    return kPelnoxExecDone;
}

// Sub-operation 13: the data-cache and link operations.
std::uint32_t MiscCacheOp(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                          std::uint32_t mrSize) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    const std::uint32_t baseUnit = PelnoxMiscBaseUnit((ulInst >> 5) & 3);
    const std::uint32_t base = PelnoxMiscRegValue(pKorva, baseUnit, PelnoxInstRs1(ulInst));
    const std::uint32_t mode = MiscCacheBaseMode(pKorva, baseUnit);
    const std::uint32_t off6 = MiscSignExtend(ulInst >> 8, 6);
    const std::uint32_t code = (ulInst >> 3) & 3;
    const std::uint32_t rd = PelnoxInstRd(ulInst);
    std::uint32_t address = 0;
    // Cores other than 0 treat every form as a write with a line offset: six signed bits times 64,
    // from -2048 to 1984 bytes. Bit 7 is not looked at here.
    if (k.ulCoreConfig != 0) {
        PelnoxAddrAdd(base, off6 * 64, &address, mode, mrSize);
        DCacheWriteOp(pKorva, address, PelnoxMiscRegValue(pKorva, PelnoxMiscBaseUnit(code), rd), 0,
                      (ulInst & 1) ? 0 : 1, 3);
        k.ulPC += 4;
        return kPelnoxExecDone;
    }
    // Bits 7 and 0 together choose the operation. With both clear the defaults stand: a write of
    // kind 1, size 3, with an offset in steps of 64.
    const bool read = PelnoxInstBit(ulInst, 7);
    const bool bit0 = ulInst & 1;
    const std::uint32_t bit1 = PelnoxInstBit(ulInst, 1);
    std::uint32_t kind = 1;
    std::uint32_t size = 3;
    std::uint32_t offset = off6 * 64;
    if (!read && bit0) { // CACHEW
        kind = 3;
        size = 2 + bit1;
    } else if (read && !bit0) { // LNKGET
        kind = 2;
        size = (ulInst >> 1) & 3;
        offset = off6;
    } else if (read) { // CACHER
        kind = 3;
        size = 2 + bit1;
        // The offset counts in units of the transfer: 8 bytes for size 3 and 4 bytes for size 2.
        offset = off6 * (bit1 ? 8 : 4);
    }
    PelnoxAddrAdd(base, offset, &address, mode, mrSize);
    if (read) {
        // The linked read records its address and marks the slot valid for a later link store
        // through MiscStoreThrough. State 2 stands for a linked read, where that store sets 1;
        // aulLinkWide notes a 64-bit access.
        if (!bit0) {
            const std::uint32_t t = MiscLinkSlot(pKorva);
            k.aulLinkAddr[t] = address;
            k.pMaster->aulLinkAddr[t] = 0;
            k.aulLinkValid[t] = 1;
            k.aulLinkState[t] = 2;
            k.aulLinkWide[t] = size == 3 ? 1 : 0;
        }
        DCacheReadOp(pKorva, address, kind, size, PelnoxMiscBaseUnit(code), rd);
    } else {
        DCacheWriteOp(pKorva, address, PelnoxMiscRegValue(pKorva, PelnoxMiscBaseUnit(code), rd),
                      PelnoxMiscRegValue(pKorva, PelnoxMiscPartnerUnit(code), rd), kind, size);
    }
    k.ulPC += 4;
    return kPelnoxExecDone;
}

// Sub-operation 14: ICACHE and ICACHEEXIT, no-operations on the full cores.
std::uint32_t MiscInstructionCache(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    // Moved before the core check, so this is the one handler here that steps past the instruction
    // and still reports a refusal.
    pKorva->ulPC += 4;
    if (MiscPlainCore(pKorva)) {
        return kPelnoxExecDone;
    }
    PelnoxLogMessage(pKorva, "Unknown PelnoxMisc encountered (%08x)\n", ulInst);
    return kPelnoxExecRefused;
}

} // namespace

std::uint32_t PelnoxMiscMemory(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                               std::uint32_t mrSize) {
    // Bits 27 to 24 select the handler. Each one moves the program counter itself, so a new one
    // must do so on its successful paths; numbers outside 4 to 14 are refused with the counter
    // unchanged.
    switch ((ulInst >> 24) & 15) {
    case 4:
        return MiscStoreThrough(pKorva, ulInst, mrSize);
    case 5:
        return MiscStoreOffset(pKorva, ulInst, mrSize);
    case 6:
        return MiscPortLoad(pKorva, ulInst, mrSize);
    case 7:
        return MiscLoadOffset(pKorva, ulInst, mrSize);
    case 8:
        return MiscLock(pKorva, ulInst);
    case 9:
        return MiscMoveImmediate(pKorva, ulInst);
    case 10:
        return MiscByteOp(pKorva, ulInst);
    case 11:
        return MiscCallRelative(pKorva, ulInst);
    case 12:
        return MiscJump(pKorva, ulInst);
    case 13:
        return MiscCacheOp(pKorva, ulInst, mrSize);
    case 14:
        return MiscInstructionCache(pKorva, ulInst);
    default:
        return kPelnoxExecRefused;
    }
}
