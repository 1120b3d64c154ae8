#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_exec_memory.h"
#include "korvasim/sim/korva_load_delivery.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

constexpr const char* kLoadPipeFailed = "PelnoxLoad (%s): GetReadData failed\n";
constexpr const char* kLoadDrain = "PipeDrain";
constexpr const char* kLoadFlush = "PipeFlush";

// Register codes of a read into the read pipeline: no formatting, and the 16-bit element forms.
constexpr std::uint32_t kLoadPipePlain = 16;
constexpr std::uint32_t kLoadPipeHalves = 31;
constexpr std::uint32_t kLoadPipeSplitBytes = 0x17;
constexpr std::uint32_t kLoadPipeBytes = 0x16;

// The oldest read-pipeline entry; the refusal's message names the transfer.
bool LoadPop(KORVAMARLSTONECONTEXT* pKorva, const char* what, std::uint32_t words[2]) {
    if (GetReadData(pKorva, &words[0], &words[1])) {
        return true;
    }
    PelnoxErrorMessage(pKorva, kLoadPipeFailed, what);
    return false;
}

std::uint32_t LoadSingle(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst, PelnoxMemBase& base,
                         std::uint32_t offsetReg, std::uint32_t size) {
    const std::uint32_t sizeCode = PelnoxMemSizeCode(ulInst);
    const std::uint32_t offset = PelnoxMemOffset(ulInst, offsetReg);
    const std::uint32_t ud = (ulInst >> 1) & 15;
    const std::uint32_t rd = (ulInst >> 19) & (ud == kPelnoxUnitFX ? 15 : 31);
    const std::uint32_t code = ud == kPelnoxUnitCP ? rd : sizeCode * 32 + rd;
    const bool update = PelnoxInstBit(ulInst, 7);
    if (!PelnoxAddrLoad(pKorva, &base.value, offset, base.mode, size, update,
                        PelnoxInstBit(ulInst, 0), ud, code)) {
        return kPelnoxExecRefused;
    }
    if (update) {
        PelnoxWriteReg(pKorva, base.unit, base.reg, base.value, nullptr);
    }
    return kPelnoxExecDone;
}

// One register of a multiple load, its position in the run already taken.
std::uint32_t LoadMultipleStep(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                               PelnoxMemBase& base, std::uint32_t size, std::uint32_t position) {
    const std::uint32_t kind = (ulInst >> 25) & 3;
    const bool pair = PelnoxInstBit(ulInst, 24);
    const bool full = PelnoxFullCore(pKorva);
    const bool half = PelnoxInstBit(ulInst, 0) && (!full || kind != 0);
    const std::uint32_t bytes = PelnoxMultiElementSize(pKorva, pair, half);
    std::uint32_t unit = PelnoxMemUnit((ulInst >> 3) & 3);
    std::uint32_t first = (ulInst >> 19) & 31;
    if (kind == 1) {
        unit = kPelnoxUnitCP;
    } else if (kind == 3) {
        unit = ((ulInst >> 1) & 3) == 2 ? kPelnoxDeliverACF : kPelnoxDeliverFX;
        first &= 15;
    }
    // A run that passes the end of its register file goes on from its start.
    const std::uint32_t fileMask = unit == kPelnoxDeliverA0 || unit == kPelnoxDeliverA1 ||
                                           unit == kPelnoxDeliverFX || unit == kPelnoxDeliverACF
                                       ? 15
                                       : 31;
    const std::uint32_t r = (first + position * (kind == 3 && pair ? 2 : 1)) & fileMask;
    std::uint32_t code = r + 64 + 32 * pair;
    if (!full || kind == 2) {
        code += 128 * half;
    }
    if (kind == 2 && pKorva->ulCoreConfig != 1) {
        const bool flush = PelnoxInstBit(ulInst, 1);
        std::uint32_t words[2];
        if (!LoadPop(pKorva, flush ? kLoadFlush : kLoadDrain, words)) {
            return kPelnoxExecRefused;
        }
        if (!flush) {
            PelnoxDeliverLoad(pKorva, unit, code, words[0], words[1]);
        }
        return kPelnoxExecDone;
    }
    if (kind == 1 && pKorva->ulCoreConfig == 2) {
        code = half ? kLoadPipeHalves : kLoadPipePlain;
    } else if (kind == 1 && full) {
        code = (ulInst >> 19) & 31;
        if (half) {
            code = !PelnoxModeBit6(pKorva)         ? kLoadPipeHalves
                   : PelnoxModeField0(pKorva) == 1 ? kLoadPipeSplitBytes
                                                   : kLoadPipeBytes;
        }
    }
    if (!PelnoxAddrLoad(pKorva, &base.value, bytes, base.mode, size, 1, 1, unit, code)) {
        return kPelnoxExecRefused;
    }
    PelnoxWriteReg(pKorva, base.unit, base.reg, base.value, nullptr);
    return kPelnoxExecDone;
}

// FX.f := low and, for a pair, FX.(f + 1) := high; numbers past FX.15 wrap.
void LoadWriteFX(KORVAMARLSTONECONTEXT* pKorva, bool pair, std::uint32_t f, std::uint32_t low,
                 std::uint32_t high) {
    PelnoxWriteFX(pKorva, 0, f, low, low);
    if (pair) {
        PelnoxWriteFX(pKorva, 0, f + 1, high, high);
    }
}

// Read-pipeline entries or data registers to FX registers, one mask position per step.
std::uint32_t LoadMoveToFX(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                           std::uint32_t position) {
    const bool pair = PelnoxInstBit(ulInst, 24);
    const std::uint32_t stride = pair ? 2 : 1;
    if (PelnoxInstBit(ulInst, 2)) {
        std::uint32_t words[2];
        if (!LoadPop(pKorva, kLoadDrain, words)) {
            return kPelnoxExecRefused;
        }
        LoadWriteFX(pKorva, pair, ((ulInst >> 19) & 15) + position * stride, words[0], words[1]);
        return kPelnoxExecDone;
    }
    const std::uint32_t r = ((ulInst >> 19) & 31) + position;
    const std::uint32_t f = ((ulInst >> 14) & 15) + position * stride;
    std::uint32_t d[2];
    PelnoxReadDataPair(pKorva, r, d);
    LoadWriteFX(pKorva, pair, f, d[ulInst & 1], d[!(ulInst & 1)]);
    return kPelnoxExecDone;
}

} // namespace

std::uint32_t PelnoxLoad(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const bool move =
        PelnoxFullCore(pKorva) && ((ulInst >> 25) & 7) == 7 && PelnoxInstBit(ulInst, 1);
    std::uint32_t status = kPelnoxExecDone;
    if (move || PelnoxInstBit(ulInst, 27)) {
        // A refused step leaves the run where it was.
        const std::uint32_t step = pKorva->ulStep;
        const std::uint32_t repeat = pKorva->ulRepeat;
        std::uint32_t position = 0;
        if (PelnoxMultiPosition(pKorva, (ulInst >> 7) & 0x7F, &position)) {
            if (move) {
                status = LoadMoveToFX(pKorva, ulInst, position);
            } else {
                const std::uint32_t size = PelnoxReadCT(pKorva, 12);
                PelnoxMemBase base =
                    PelnoxReadMemBase(pKorva, (ulInst >> 5) & 3, (ulInst >> 14) & 31);
                status = LoadMultipleStep(pKorva, ulInst, base, size, position);
            }
        }
        if (status != kPelnoxExecDone) {
            pKorva->ulStep = step;
            pKorva->ulRepeat = repeat;
        }
    } else {
        const std::uint32_t size = PelnoxReadCT(pKorva, 12);
        const std::uint32_t unitCode = (ulInst >> 5) & 3;
        PelnoxMemBase base = PelnoxReadMemBase(pKorva, unitCode, (ulInst >> 14) & 31);
        status = LoadSingle(pKorva, ulInst, base,
                            PelnoxReadMemBase(pKorva, unitCode, (ulInst >> 9) & 31).value, size);
    }
    if (status != kPelnoxExecDone) {
        return status;
    }
    PelnoxAdvancePC(pKorva);
    return kPelnoxExecDone;
}
