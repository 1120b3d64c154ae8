// The Korva disassembler's entry: paired words, the line layout, the dispatch on the major
// opcode, and the immediate and target operands every group prints.

#include <cstdio>
#include <cstdlib>

#include "korvasim/disasm/korva_dis_groups.h"

namespace korvadisasm {

// Prepares the context and a blank line, runs the decoder and returns kInvalidBit or zero.
// window[4] is the current word, with earlier words below it and later ones above. If the window
// isn't used, dis->inst must already hold the word to decode.
std::uint32_t KorvaDisInst(char* line, KORVADISCONTEXT* dis) {
    for (auto& entry : dis->accesses)
        entry = 0;
    dis->flow = 0;
    // Starts out invalid, so a printer that returns without giving a verdict leaves the word
    // marked invalid.
    dis->result = static_cast<std::int32_t>(kInvalidBit);

    std::uint32_t pairFlag = 0;
    const bool paired = (dis->revision & 1) != 0 && dis->window[4] != 0xFFFFFFFFu;
    if (paired) {
        unsigned k = 5;
        dis->inst = dis->window[4];
        dis->prevWord = dis->window[3];
        // A prefix just before the current word is skipped to find the real previous word. If the
        // current word is itself the prefix, the word after it is decoded instead, and the search
        // for the next word starts one entry later.
        if (dis->window[3] == kPairPrefix) {
            dis->prevWord = dis->window[2];
            pairFlag = kFlowPrefixBefore;
        } else if (dis->window[4] == kPairPrefix) {
            dis->inst = dis->window[5];
            pairFlag = kFlowPrefixHere;
            k = 6;
        }
        // The window ends at entry 7; a prefix there has no word after it to pair with.
        dis->nextWord =
            dis->window[k] == kPairPrefix && k + 1 < 8 ? dis->window[k + 1] : dis->window[k];
    }

    dis->result2 = kInvalidBit;
    // The printers write at fixed columns and leave gaps, so the blanks must be in place before
    // decoding.
    for (int i = 0; i < kBlankColumns; ++i)
        line[i] = ' ';
    line[kTerminatorColumn] = '\0';
    KorvaDecoder decode = dis->decode != nullptr ? dis->decode : KorvaDisBase;
    decode(dis, line, dis->inst, 0);

    // Runs after decoding for two reasons: printers such as Branch assign dis->flow and would wipe
    // the pair flag, and JumpOrCall still needs prevWord. Without a prefix both neighbours are
    // reset to the "none" value.
    if ((dis->revision & 1) != 0 && pairFlag != 0) {
        dis->flow |= pairFlag;
    } else {
        dis->nextWord = 0xFFFFFFFFu;
        dis->prevWord = 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(dis->result) & kInvalidBit;
}

char* KorvaDisBase(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    char* end = line + kMnemonicColumn;
    const unsigned major = word >> 28;
    const unsigned sub = KorvaBits(word, 27, 24);
    switch (major) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
        end = KorvaDisArith(dis, line, word, dual);
        break;
    case 5:
        end = KorvaDisShift(dis, line, word, dual);
        break;
    case 6:
        end = KorvaDisMul(dis, line, word, dual);
        break;
    case 7:
        end = KorvaDisCmp(dis, line, word, dual);
        break;
    case 10:
        end = KorvaDisControl(dis, line, word, dual);
        break;
    case 11:
    case 12:
        // Major 11 has sub-opcodes 0 to 9 and major 12 has 0 to 13. Others print nothing, and end
        // stays at the mnemonic column.
        if (sub <= (major == 11 ? 9u : 13u))
            end = KorvaDisTransfer(dis, line, word, dual);
        else
            dis->result = kNoSubEncoding;
        break;
    case 13:
        end = KorvaDisXfr(dis, line, word, dual);
        break;
    case 14:
        end = KorvaDisCpw(dis, line, word, dual);
        break;
    default:
        dis->result = kNoMajorDecoder;
        break;
    }
    return KorvaDisEndLine(line, end);
}

char* KorvaDisEndLine(char* line, char* end) {
    // Short lines are extended to kBaseEndColumn, so text appended later starts at a fixed place.
    // The columns in between must already be blank.
    if (end - line <= kBaseEndColumn - 1)
        end = line + kBaseEndColumn;
    *end = '\0';
    return end;
}

char* KorvaDisSize(char* p, unsigned size) {
    static const char kLetters[] = "BWDL";
    const char text[2] = {kLetters[size & 3], '\0'};
    return KorvaDisText(p, text);
}

char* KorvaDisImm(char* p, std::int32_t value) {
    // "#0x%x", or "#-0x%x" of the magnitude, written out (most lines have one).
    char text[24];
    std::size_t n = 0;
    text[n++] = '#';
    if (value < 0)
        text[n++] = '-';
    text[n++] = '0';
    text[n++] = 'x';
    // Negating in unsigned arithmetic also covers the most negative value, which gives 0x80000000
    // without overflow. The loop below stops at the last digit, so 0 prints as #0x0 and -20 as
    // #-0x14.
    const std::uint32_t magnitude =
        value >= 0 ? static_cast<std::uint32_t>(value) : 0u - static_cast<std::uint32_t>(value);
    int shift = 28;
    while (shift > 0 && (magnitude >> shift) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        text[n++] = "0123456789abcdef"[(magnitude >> shift) & 0xF];
    text[n] = '\0';
    return KorvaDisText(p, text);
}

char* KorvaDisTarget(KORVADISCONTEXT* dis, char* p, std::int32_t value, bool absolute, bool high) {
    // The unsigned sum wraps at 32 bits, so a negative displacement works: address 0x1000 and
    // value -4 give 0xffc. An address of 0 counts as unknown, and then only the displacement is
    // printed.
    const std::uint32_t target = absolute ? static_cast<std::uint32_t>(value)
                                          : dis->address + static_cast<std::uint32_t>(value);
    const char* name =
        dis->symbolLookup != nullptr ? dis->symbolLookup(dis->symbolData, target) : nullptr;
    // Room for the longest name the lookup gives and the fixed parts of the formats.
    char text[160];
    if (name != nullptr) {
        if (!absolute)
            std::snprintf(text, sizeof text, "%.140s", name);
        else
            std::snprintf(text, sizeof text, high ? "#HI(%.140s)" : "#LO(%.140s)", name);
    } else if (absolute) {
        std::snprintf(text, sizeof text, "#0x%x ", target);
    } else if (dis->address != 0) {
        std::snprintf(text, sizeof text, "#%-+7d ; bytes -> 0x%x ", value, target);
    } else {
        std::snprintf(text, sizeof text, "#%-+7d ; bytes ", value);
    }
    return KorvaDisText(p, text);
}

std::int32_t KorvaDisSignExtend(std::uint32_t value, unsigned bits) {
    // Flipping the sign bit and subtracting it copies it upwards: 0x8000 with 16 bits becomes 0,
    // then -0x8000. Higher bits of value are masked off first. bits must be 1 to 32.
    const std::uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return static_cast<std::int32_t>((value ^ sign) - sign);
}

std::int32_t KorvaDisSignExtendMark(KORVADISCONTEXT* dis, std::uint32_t value, unsigned bits) {
    const std::int32_t extended = KorvaDisSignExtend(value, bits);
    // Marks values that come out zero or positive. The mark is ORed into dis->result, so a verdict
    // assigned afterwards would drop it.
    if (extended >= 0)
        dis->result = static_cast<std::int32_t>(static_cast<std::uint32_t>(dis->result) | 0x20000u);
    return extended;
}

char* KorvaDisDspRam(KORVADISCONTEXT* dis, char* p, unsigned dataUnit, unsigned field, int access,
                     bool last) {
    const unsigned bank = dataUnit == kUnitD1 ? kUnitDsp1 : kUnitDsp0;
    const bool write = access == kAccessWrite;
    const unsigned pointer = KorvaBits(field, 3, 2);
    // Pointer registers of the bank: AR.0 AR.1 AW.0 AW.1 BR.0 BR.1 BW.0 BW.1, then the
    // increments in the same order from register 8.
    const unsigned pointerReg = (pointer >> 1) * 4 + (write ? 2 : 0) + (pointer & 1);
    p = KorvaDisText(p, "[");
    p = KorvaDisReg(dis, p, bank, pointerReg, access, true);
    const unsigned modify = field & 3;
    if (modify == 1) {
        p = KorvaDisText(p, "++");
    } else if (modify >= 2) {
        p = KorvaDisText(p, "+");
        // The increment follows the same order but takes its last bit from modify. A read with
        // field 0xE uses pointer 5 and increment 8 + 4 = 12. It is passed as a read even when the
        // access is a write.
        const unsigned increment =
            8 + (KorvaBit(field, 3) ? 4 : 0) + (write ? 2 : 0) + (modify - 2);
        p = KorvaDisReg(dis, p, bank, increment, kAccessRead, true);
    }
    p = KorvaDisText(p, "]");
    if (!last)
        p = KorvaDisText(p, ",");
    return p;
}

} // namespace korvadisasm
