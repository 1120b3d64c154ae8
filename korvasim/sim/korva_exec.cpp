/*
 * Provides steps that the instruction groups share: testing a condition against the flags,
 * fetching operands from registers, the read pipeline, DSP RAM or an immediate field, and storing
 * and expanding templates. Executors gather operands with these helpers and then test the
 * condition. Templates live in the context's aulTX, so an instance expands to the definition
 * stored last in its slot.
 */
#include "korvasim/sim/korva_exec.h"

#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_dsp_ram.h"
#include "korvasim/sim/korva_memory.h"

std::uint32_t PelnoxTestCond(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t cc) {
    const std::uint32_t flags = pKorva->ulFlags;
    const bool c = flags & kPelnoxFlagC;
    const bool v = flags & kPelnoxFlagV;
    const bool n = flags & kPelnoxFlagN;
    const bool z = flags & kPelnoxFlagZ;
    // With the split marker the signed comparisons test the two halves' flags instead.
    const bool split = flags & kPelnoxFlagSplit;
    bool holds = false;
    switch (cc & 15) {
    case 0:
        holds = true;
        break;
    case 1:
        holds = z;
        break;
    case 2:
        holds = !z;
        break;
    case 3:
        holds = c;
        break;
    case 4:
        holds = !c;
        break;
    case 5:
        holds = n;
        break;
    case 6:
        holds = !n;
        break;
    case 7:
        holds = v;
        break;
    case 8:
        holds = !v;
        break;
    case 9:
        holds = !(c || z);
        break;
    case 10:
        holds = c || z;
        break;
    case 11:
        // In the split flags of an add or subtract, V and N describe the high half's carry and
        // zero, so this holds when the high half neither carried nor is zero.
        holds = split ? !(v || n) : n == v;
        break;
    case 12:
        holds = split ? (v || n) : n != v;
        break;
    case 13:
        // In split mode condition 13 means that some half is zero and 14 that some half carried,
        // so unlike the plain tests they are not opposites.
        holds = split ? (n || z) : (!z && n == v);
        break;
    case 14:
        holds = split ? (v || c) : (z || n != v);
        break;
    default:
        holds = false;
        break;
    }
    return holds ? 1 : 0;
}

bool PelnoxO2RFromPipe(const KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    return pKorva->ulCoreConfig == 1 || ((ulInst >> 12) & 3) == 2;
}

bool PelnoxO2ROperand(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst, std::uint32_t* pulFirst,
                      std::uint32_t* pulSecond) {
    if (PelnoxO2RFromPipe(pKorva, ulInst)) {
        return GetReadData(pKorva, pulFirst, pulSecond) != 0;
    }
    const std::uint32_t n = (ulInst >> 9) & 7;
    std::uint32_t value = 0;
    switch ((ulInst >> 12) & 3) {
    case 0:
        value = pKorva->aulA1[n];
        break;
    case 1:
        value = PelnoxDataRegs(pKorva, PelnoxInstUnit(ulInst) ^ 1)[n];
        break;
    // Selector 2 was taken by the pipeline branch, so 3 alone gets here.
    default:
        value = pKorva->aulA0[n];
        break;
    }
    *pulFirst = value;
    *pulSecond = value;
    return true;
}

void PelnoxReadDspSource(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t regField,
                         std::uint32_t unitFirst, bool bBoth, std::uint32_t words[2]) {
    std::uint32_t pos = 0;
    // Cleared first because the read leaves its outputs alone on the older cores.
    words[0] = 0;
    words[1] = 0;
    PelnoxDspRamRead(pKorva, regField, 0, &pos, &words[0], &words[1]);
    // The step follows the read, since a table read looks up the pointer's current value.
    PelnoxDspPtrUpdate(pKorva, pos, regField & 3, unitFirst, bBoth ? 1 : 0);
}

void PelnoxDualImmediateOperands(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst, bool bBoth,
                                 std::uint32_t first[2], std::uint32_t second[2]) {
    const std::uint32_t rd = PelnoxInstRd(ulInst);
    if (PelnoxFullCore(pKorva) && rd >= 16) {
        PelnoxReadDspSource(pKorva, rd, PelnoxInstUnit(ulInst), bBoth, first);
    } else {
        PelnoxReadDataPair(pKorva, rd, first);
    }
    const std::uint32_t imm = (ulInst >> 3) & 0xffff;
    // An immediate of 0xfffe becomes 0xfffefffe in split mode and 0xfffffffe otherwise.
    second[0] = second[1] = PelnoxModeField0(pKorva) == 1
                                ? (imm << 16) | imm
                                : static_cast<std::uint32_t>(static_cast<std::int16_t>(imm));
}

void PelnoxDefineTemplate(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    pKorva->aulTX[(ulInst >> 9) & 15] = ulInst;
}

std::uint32_t PelnoxTemplateExpand(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                                   std::uint32_t* pulTemplate, std::uint32_t* pbTemplateBit) {
    const std::uint32_t t = pKorva->aulTX[ulInst & 15];
    // Each of the three masks clears bit 1, the definition marker, so an expanded word is not
    // itself taken as a template definition. None of them covers bits 23..9, which come from the
    // instance.
    std::uint32_t mask = 0xff0001fc;
    std::uint32_t extra = t & 1;
    if (PelnoxInstGroup(t) == 5) {
        mask = 0xff0001dd;
        extra = (t >> 5) & 1;
    } else if (PelnoxInstGroup(t) == 6 && (t & 0x120) == 0x120) {
        mask = 0xff0001fd;
        extra = 0;
    }
    if (pulTemplate) {
        *pulTemplate = t;
    }
    if (pbTemplateBit) {
        *pbTemplateBit = extra;
    }
    return (t & mask) | (ulInst & 0x00fffe00);
}
