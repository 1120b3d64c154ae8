/*
 * Runs one instance of a DSP template: an operation and a memory or DSP RAM transfer issued as one
 * instruction. PelnoxDspTemplateInstance expands the template into InstanceFields, which the
 * helpers share to pick the store data, offset, lanes and pipeline codes. Store data that the
 * operation may overwrite are read before it runs, results after it. A load delivers data already
 * waiting in the read pipeline and then queues the read for a later element, so the pipeline must
 * be filled before the first load. The base register and program counter change last, after the
 * steps that can refuse.
 */
#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_dsp_ram.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_exec_memory.h"
#include "korvasim/sim/korva_load_delivery.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

constexpr const char* kInstanceUnknownOp = "Unknown PelnoxDSP DB op encountered (%08x)\n";
constexpr const char* kInstancePipeFailed = "PelnoxDSP: GetReadData failed\n";
constexpr const char* kInstanceRs1Source = "0x%08x : Rs1 used as data source\n";
constexpr const char* kInstanceRs2Source = "0x%08x : Rs2 used as data source\n";
constexpr const char* kInstanceUnalignedDual =
    "0x%08x: unaligned Dual mode instructions base:0x%08x, offset:0x%08x\n";

// The same control register that PelnoxStore reads for its size argument.
constexpr std::uint32_t kInstanceTxMrSize = 12;
constexpr std::uint32_t kInstanceTxPrivExt = 29;

// Register codes of the next element's read into the read pipeline.
constexpr std::uint32_t kInstancePipePlain = 16;
// Also compared with the code of the waiting entry on core configuration 2, to tell how that entry
// was requested.
constexpr std::uint32_t kInstancePipeHalves = 31;

// Where the data of a store come from.
enum class InstanceSource { M, P, PWithoutRd, Q, B, Rs1After, Rs2Before };

// The fields of one instance.
struct InstanceFields {
    std::uint32_t h;  // the operation word
    std::uint32_t t;  // the template
    std::uint32_t g;  // group of h
    std::uint32_t rd; // registers of the operation
    std::uint32_t rs1;
    std::uint32_t rs2;
    std::uint32_t m; // the transfer register
    bool e16;
    // Set when bits 27..24 of the instance are 5; it turns off r and selects narrower elements.
    bool sub5;
    bool full;
    bool older;
    bool split;
    // Result of InstanceQuickRot; with 16-bit transfers it forces the upper-half layout even when
    // the mode selects bytes.
    bool q;
    bool dual; // the operation acts on both units
    bool r;    // and the transfer is dual too
    bool b(unsigned bit) const { return (h >> bit) & 1; }
    bool logicGroup() const { return g >= 2 && g <= 4; }
    bool sameRegs() const { return rd == rs1 && rd == rs2; }
    // On full cores a register field of 16 or more refers to DSP RAM.
    bool wide() const { return rs1 >= 16 || rs2 >= 16; }
};

bool InstanceQuickRot(const InstanceFields& f) {
    if (!(f.g == 2 || f.g == 3 || (f.g == 4 && f.full))) {
        return false;
    }
    // The deciding bit depends on bits 26..25: bit 6 for 0, bits 8..6 all set for 2, bit 0 for 3.
    // Value 1 never qualifies.
    switch ((f.h >> 25) & 3) {
    case 0:
        return f.b(6);
    case 2:
        return ((f.h >> 6) & 7) == 7;
    case 3:
        return f.b(0);
    default:
        return false;
    }
}

// The selection table of the store data, by the operation's group. forceSingle is set when the
// transfer is single whatever the operation.
InstanceSource InstanceSelect(KORVAMARLSTONECONTEXT* pKorva, const InstanceFields& f,
                              bool* forceSingle) {
    const std::uint32_t g = f.g;
    if (g <= 1) {
        // The tests run in order, so this one outranks the DSP RAM and split cases below; it also
        // makes the transfer single even for a dual operation.
        if (f.b(8) && f.b(6) && (g == 1 || ((f.h >> 25) & 7) != 4)) {
            *forceSingle = true;
            return InstanceSource::B;
        }
        if (f.b(8) && ((f.full && f.wide()) || f.b(7))) {
            return InstanceSource::M;
        }
        if (f.b(8) && f.b(3) && f.split) {
            return f.m != f.rs2 || f.m == f.rs1 ? InstanceSource::Rs1After
                                                : InstanceSource::Rs2Before;
        }
        if (f.b(8)) {
            return InstanceSource::P;
        }
        return f.b(2) ? InstanceSource::M : InstanceSource::P;
    }
    if (g == 4) {
        if (f.older) {
            return InstanceSource::P;
        }
        // False when a DSP RAM operand is not exempted by its bits. With rs1 below 16 and rs2 at
        // 17, bit 3 clear gives M, while bit 3 set gives Q.
        const bool w = !((f.rs1 >= 16 && !(f.b(7) && f.b(3))) || (f.rs2 >= 16 && !f.b(3)));
        if (!f.b(3)) {
            return w ? InstanceSource::P : InstanceSource::M;
        }
        return w ? InstanceSource::Q : InstanceSource::B;
    }
    if (g == 5) {
        if (f.older || !f.wide()) {
            return f.b(8) && f.b(0) ? InstanceSource::M : InstanceSource::P;
        }
        return InstanceSource::M;
    }
    if (g == 6) {
        if (!f.b(8)) {
            return f.b(6) ? InstanceSource::Q : InstanceSource::P;
        }
        return (f.older ? !f.b(5) : !f.wide()) ? InstanceSource::Q : InstanceSource::B;
    }
    if (g == 7) {
        const std::uint32_t bits32 = (f.h >> 2) & 3;
        if ((f.b(5) && bits32 == 2) || (!f.b(5) && f.b(2) != f.b(3))) {
            return InstanceSource::M;
        }
        const bool w = f.older || !f.wide();
        if (!f.b(27) && (f.b(5) || bits32 != 0)) {
            return w ? InstanceSource::P : InstanceSource::M;
        }
        return w ? InstanceSource::PWithoutRd : InstanceSource::M;
    }
    // Groups 2 and 3.
    if (f.older) {
        return pKorva->ulCoreConfig == 2 && f.sameRegs() && !f.b(27) ? InstanceSource::B
                                                                     : InstanceSource::P;
    }
    // All three registers equal with bits 27, 6 and 3 clear: the store sends the register's old
    // value, not the result.
    if (f.sameRegs() && !f.b(27) && !f.b(6) && !f.b(3)) {
        return InstanceSource::B;
    }
    if ((f.rs2 >= 16 && !f.b(3)) || (f.rs1 >= 16 && !(f.b(7) && f.b(3)))) {
        return InstanceSource::M;
    }
    return InstanceSource::P;
}

// The register the store data come from, when, and whether its bytes are extracted.
struct InstanceData {
    std::uint32_t reg;
    bool after;
    bool extract;
};

// Turns the source kind into a register number and a moment to read it. With rd 1, rs1 2 and rs2
// 3, kind P behaves as follows: transfer register 7 matches no source and stores register 1 after
// the operation, while 3 stores register 3 before it.
InstanceData InstanceResolve(KORVAMARLSTONECONTEXT* pKorva, const InstanceFields& f,
                             InstanceSource source) {
    const bool notSource = f.m != f.rs1 && f.m != f.rs2;
    switch (source) {
    case InstanceSource::M: {
        // For split dual operations of groups 0 and 1 the comparison is with rs1 rather than rd,
        // so only a match there delays the read.
        const bool splitPair = f.g <= 1 && f.dual && f.split && f.b(3);
        return {f.m, f.m == (splitPair ? f.rs1 : f.rd), false};
    }
    case InstanceSource::P:
    case InstanceSource::PWithoutRd:
        // With m equal to both rd and rs1, P stores the new result, whereas PWithoutRd falls
        // through and stores the old rs1.
        if ((source == InstanceSource::P && f.m == f.rd) || notSource) {
            return {f.rd, true, false};
        }
        break;
    case InstanceSource::B:
        return {f.m, false, false};
    case InstanceSource::Rs1After:
        return {f.rs1, true, false};
    case InstanceSource::Rs2Before:
        PelnoxLogMessage(pKorva, kInstanceRs2Source, pKorva->ulInstPC);
        return {f.rs2, false, false};
    case InstanceSource::Q:
        break;
    }
    // Q.
    if (f.m == f.rs2) {
        return {f.rs2, false, f.b(3) && f.logicGroup()};
    }
    // Only Q can arrive here with a register that matches neither source; rs1 is then stored
    // anyway and the choice logged.
    if (f.m != f.rs1) {
        PelnoxLogMessage(pKorva, kInstanceRs1Source, pKorva->ulInstPC);
    }
    return {f.rs1, false, f.b(7) && f.b(3) && f.logicGroup()};
}

// Register r of both data units; on full cores a field of 16 or more reads DSP RAM through it.
void InstanceReadPair(KORVAMARLSTONECONTEXT* pKorva, const InstanceFields& f, std::uint32_t r,
                      bool writePointer, std::uint32_t words[2]) {
    if (f.full && r >= 16) {
        std::uint32_t pos = 0;
        PelnoxDspRamRead(pKorva, r, writePointer, &pos, &words[0], &words[1]);
        return;
    }
    PelnoxReadDataPair(pKorva, r, words);
}

// The pointer field a DSP RAM transfer reads through: Rs1 or Rs2 when they share the field's
// bank and pointer bits and the operation does not use them otherwise, else the field itself.
std::uint32_t InstancePointerField(const InstanceFields& f, std::uint32_t field) {
    const std::uint32_t g = f.g;
    const bool shortcut = (f.sameRegs() && (g == 2 || g == 3) && !f.b(27) && !f.b(6) && !f.b(3)) ||
                          (g < 2 && ((f.h >> 25) & 7) == 0 && ((f.h >> 6) & 7) == 5);
    if (shortcut) {
        return field;
    }
    // Compares bits 4..3 alone: fields 17 and 18 both give 2 and share, while 26 gives 3. rs1 is
    // tried first, so it wins when both would do.
    const auto shares = [field](std::uint32_t r) { return ((r >> 3) & 3) == ((field >> 3) & 3); };
    const bool rs1Free = !f.logicGroup() ? (g != 5 || !f.b(0)) : !(f.b(8) && f.b(7) && f.b(3));
    if (shares(f.rs1) && rs1Free) {
        return f.rs1;
    }
    const bool rs2Used =
        (f.logicGroup() && f.b(8) && f.b(3)) || (g < 2 && ((f.h >> 25) & 3) == 0 && f.b(7));
    if (shares(f.rs2) && !rs2Used) {
        return f.rs2;
    }
    return field;
}

// Reads both units' DSP RAM words through the pointer chosen for field; the field's own pointer
// then steps by its update mode.
void InstanceDspRamSource(KORVAMARLSTONECONTEXT* pKorva, const InstanceFields& f,
                          std::uint32_t field, std::uint32_t unit, std::uint32_t words[2]) {
    const std::uint32_t p = InstancePointerField(f, field);
    std::uint32_t pos = 0;
    PelnoxDspRamRead(pKorva, p | 16, 0, &pos, &words[0], &words[1]);
    // When an operand's field was substituted, no step happens here, so the transfer does not move
    // a pointer of its own.
    if (p == field) {
        PelnoxDspPtrUpdate(pKorva, pos, p & 3, unit, f.r);
    }
}

// Keeps one byte of each half, the upper ones when bit 2 is set: 0x11223344 gives 0x00110033 then
// and 0x00220044 otherwise. Group 4 moves them to the top of the halves, so 0x00110033 becomes
// 0x11003300.
void InstanceExtractBytes(const InstanceFields& f, std::uint32_t words[2]) {
    for (int i = 0; i < 2; ++i) {
        std::uint32_t x = f.b(2) ? words[i] >> 8 : words[i];
        x &= 0x00FF00FF;
        words[i] = f.g == 4 ? x << 8 : x;
    }
}

// The immediate offset of the transfer: the signed element count of T bits 15..14 scaled by the
// element size.
std::uint32_t InstanceImmediateOffset(KORVAMARLSTONECONTEXT* pKorva, const InstanceFields& f) {
    const std::uint32_t count = (f.t >> 14) & 3;
    // Counts 0 to 3 mean 0, 1, -2 and -1. The product wraps as unsigned, so count 3 at scale 4
    // gives 0xFFFFFFFC, which steps the address back by 4.
    const std::uint32_t k = (count & 2) ? count | ~3u : count;
    std::uint32_t scale = 0;
    if (f.older) {
        scale = (f.e16 ? 2 : 4) * (f.dual ? 2 : 1);
    } else if (!f.e16) {
        scale = f.sub5 ? 2 : (f.r ? 8 : 4);
    } else if (!PelnoxModeBit6(pKorva) || f.q) {
        scale = f.r ? 4 : 2;
    } else if (!f.split) {
        scale = f.r ? 2 : 1;
    } else if (f.sub5) {
        scale = f.dual ? 2 : 1;
    } else {
        scale = f.dual ? 4 : 2;
    }
    return k * scale;
}

// The lane mask and data words of a store of the two transfer words.
std::uint32_t InstanceStoreData(KORVAMARLSTONECONTEXT* pKorva, const InstanceFields& f, bool dual,
                                std::uint32_t words[2]) {
    const std::uint32_t first = words[0];
    const std::uint32_t second = words[1];
    if (!f.e16) {
        if (f.sub5) {
            return dual ? kPelnoxStoreWord : kPelnoxStoreHalf;
        }
        return dual ? kPelnoxStoreDouble : kPelnoxStoreWord;
    }
    words[1] = 0;
    if (f.older || !PelnoxModeBit6(pKorva) || f.q) {
        // Upper halves, the transfer unit's in the low position: 0x12345678 and 0x9ABCDEF0 give
        // 0x9ABC1234. A single store writes just 0x1234, because its mask covers only the lower
        // two bytes.
        words[0] = (second & 0xFFFF0000) | (first >> 16);
        return dual && !f.sub5 ? kPelnoxStoreWord : kPelnoxStoreHalf;
    }
    if (f.split) {
        // Split bytes use the packing of StorePackHalves; a single store writes the lower two
        // bytes, and the narrower form just one.
        words[0] = (first & 0xFF) | ((first >> 8) & 0xFF00) | ((second & 0xFF) << 16) |
                   ((second << 8) & 0xFF000000);
        if (dual) {
            return kPelnoxStoreWord;
        }
        return f.sub5 ? kPelnoxStoreByte : kPelnoxStoreHalf;
    }
    words[0] = ((second & 0xFF) << 8) | (first & 0xFF);
    return dual && !f.sub5 ? kPelnoxStoreHalf : kPelnoxStoreByte;
}

// The register code of the next element's read into the read pipeline on a full core.
std::uint32_t InstanceNextReadCode(KORVAMARLSTONECONTEXT* pKorva, const InstanceFields& f) {
    if (f.e16) {
        if (!PelnoxModeBit6(pKorva) || f.q) {
            return kInstancePipeHalves;
        }
        if (f.split) {
            return f.sub5 && !f.dual ? 24 : 23;
        }
        return 22;
    }
    return f.sub5 && !f.dual ? 25 : kInstancePipePlain;
}

} // namespace

std::uint32_t PelnoxDspTemplateInstance(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    // Kept from the start so that the final program counter is this address plus 4, whatever the
    // operation does to ulPC.
    const std::uint32_t address = pKorva->ulPC;
    InstanceFields f{};
    std::uint32_t e16 = 0;
    f.h = PelnoxTemplateExpand(pKorva, ulInst, &f.t, &e16);
    f.e16 = e16 != 0;
    f.g = f.h >> 28;
    f.rd = (f.h >> 19) & 31;
    f.rs1 = (f.h >> 14) & 31;
    f.rs2 = (f.h >> 9) & 31;
    f.m = (ulInst >> 4) & 31;
    f.sub5 = ((ulInst >> 24) & 15) == 5;
    f.full = PelnoxFullCore(pKorva);
    f.older = !f.full;
    f.split = PelnoxModeField0(pKorva) == 1;
    f.q = InstanceQuickRot(f);
    f.dual = f.b(8) && f.b(4);
    f.r = f.dual && !f.sub5;
    const bool load = (f.t >> 13) & 1;
    const bool dspRam = f.full && ((f.t >> 17) & 3) == 3;
    const std::uint32_t transferUnit = (f.t >> 24) & 1;

    // The store data, or those of their source read before the operation.
    std::uint32_t words[2] = {0, 0};
    InstanceData data{0, false, false};
    bool forceSingle = false;
    if (!load) {
        // Bit 8 is the top bit of the transfer register field, so it means m is 16 or more: the
        // data come from DSP RAM and the selection table is skipped.
        if (f.full && PelnoxInstBit(ulInst, 8)) {
            InstanceDspRamSource(pKorva, f, f.m, transferUnit, words);
        } else {
            data = InstanceResolve(pKorva, f, InstanceSelect(pKorva, f, &forceSingle));
            // Read now, since the operation may overwrite this register.
            if (!data.after) {
                InstanceReadPair(pKorva, f, data.reg, false, words);
                if (data.extract) {
                    InstanceExtractBytes(f, words);
                }
            }
        }
    } else if (dspRam) {
        InstanceDspRamSource(pKorva, f, (f.t >> 19) & 31, transferUnit, words);
    }

    if (f.h >> 31) {
        PelnoxErrorMessage(pKorva, kInstanceUnknownOp, f.h);
        return kPelnoxExecRefused;
    }
    // Groups 2 and 3 do not exist for this configuration's templates here; they are refused
    // without a message.
    if (pKorva->ulCoreConfig == 1 && (f.g == 2 || f.g == 3)) {
        return kPelnoxExecRefused;
    }
    std::uint32_t out[2];
    const std::uint32_t status = PelnoxDspTemplatedOp(pKorva, f.h, &out[0], &out[1]);
    if (status != kPelnoxExecDone) {
        return status;
    }
    if (data.after) {
        // For these groups the operation's own outputs serve as the data. Other groups, a no-op,
        // or a register other than rd need a read of the register after the operation.
        if (data.reg == f.rd && (f.g <= 1 || f.g == 7) && !PelnoxDspOpIsNoOp(f.h)) {
            words[0] = out[0];
            words[1] = out[1];
        } else {
            InstanceReadPair(pKorva, f, data.reg, true, words);
        }
    }

    // The transfer's address.
    const std::uint32_t size = PelnoxReadCT(pKorva, kInstanceTxMrSize);
    const std::uint32_t baseCode = (f.t >> 23) & 1 ? 0 : 3; // A1 or A0
    PelnoxMemBase base = PelnoxReadMemBase(pKorva, baseCode, (f.t >> 19) & 15);
    const std::uint32_t offset = (f.t >> 18) & 1
                                     ? InstanceImmediateOffset(pKorva, f)
                                     : PelnoxReadMemBase(pKorva, baseCode, (f.t >> 14) & 15).value;
    // A dual transfer with linear mode 0 should start on an 8-byte boundary: base 0x1000 with
    // offset 4 is logged. If bit 4 of the control register is set the core is also marked halted,
    // but this instance still completes its transfer.
    if (f.full && f.dual && !((f.t >> 1) & 1) && base.mode == 0 && ((base.value + offset) & 7)) {
        PelnoxLogMessage(pKorva, kInstanceUnalignedDual, pKorva->ulInstPC, base.value, offset);
        if (PelnoxReadCT(pKorva, kInstanceTxPrivExt) & (1u << 4)) {
            pKorva->lHaltState = 1;
            pKorva->ulHaltReason = 1;
        }
    }

    const std::uint32_t deliverUnit = transferUnit ? kPelnoxDeliverD1 : kPelnoxDeliverD0;
    if (load && !dspRam) {
        // Taken before GetReadData, since afterwards the first slot may no longer describe the
        // entry being delivered.
        const std::uint32_t entryDest = pKorva->ulRdCount ? pKorva->aRdPipe[0].ulDest : 0;
        std::uint32_t popped[2];
        if (!GetReadData(pKorva, &popped[0], &popped[1])) {
            PelnoxErrorMessage(pKorva, kInstancePipeFailed);
            return kPelnoxExecRefused;
        }
        std::uint32_t nextCode = kInstancePipePlain;
        if (pKorva->ulCoreConfig == 1) {
            // The code combines register, dual flag and layout: register 5, dual, with 16-bit
            // elements gives 5 + 32 + 192 = 229.
            PelnoxDeliverLoad(pKorva, deliverUnit, f.m + 32 * f.dual + (f.e16 ? 192 : 64),
                              popped[0], popped[1]);
        } else if (pKorva->ulCoreConfig == 2) {
            // An entry requested with code 31 is delivered like a plain one. Since 16-bit loads
            // below queue their next read with 31, the 192 form applies to entries queued some
            // other way.
            const bool halves = f.e16 && entryDest != kInstancePipeHalves;
            PelnoxDeliverLoad(pKorva, deliverUnit, f.m + 32 * f.dual + (halves ? 192 : 64),
                              popped[0], popped[1]);
            nextCode = f.e16 ? kInstancePipeHalves : kInstancePipePlain;
        } else {
            // Registers of 16 and up name DSP RAM, which is written directly instead of through
            // load delivery.
            if (f.m < 16) {
                PelnoxDeliverLoad(pKorva, deliverUnit, f.m + 32 * f.r + 64, popped[0], popped[1]);
            } else {
                PelnoxDspRamWrite(pKorva, transferUnit, f.r, f.m, popped[0], popped[1]);
            }
            nextCode = InstanceNextReadCode(pKorva, f);
        }
        // Queues a read at the current address for a later instance and steps base.value; the data
        // just delivered came from an earlier request.
        if (!PelnoxAddrLoad(pKorva, &base.value, offset, base.mode, size, 1, 1, kPelnoxUnitCP,
                            nextCode)) {
            return kPelnoxExecRefused;
        }
    } else if (!load) {
        // words is in unit order, but the store wants the transfer unit first: for unit 1 the pair
        // is words[1], words[0].
        std::uint32_t pair[2] = {words[transferUnit], words[1 - transferUnit]};
        // The narrower form stays dual on dual operations, although r is off for it; forceSingle
        // affects only the other forms.
        const bool dual = f.sub5 ? f.dual : f.r && !forceSingle;
        const std::uint32_t lanes = InstanceStoreData(pKorva, f, dual, pair);
        // DSP RAM gets the two words in unit order, without the packing done on pair.
        if (dspRam) {
            PelnoxDspRamWrite(pKorva, transferUnit, f.r, 16 | ((f.t >> 19) & 15), words[0],
                              words[1]);
        } else if (!PelnoxAddrStore(pKorva, &base.value, offset, lanes, pair[0], pair[1], base.mode,
                                    size, 1, 1)) {
            return kPelnoxExecRefused;
        }
    }
    // For a DSP RAM transfer these bits name a pointer field rather than an address register, so
    // writing the base back would touch an unrelated register.
    if (!dspRam) {
        *PelnoxDataAddressWord(pKorva, base.unit, base.reg) = base.value;
    }
    pKorva->ulPC = address + 4;
    return kPelnoxExecDone;
}
