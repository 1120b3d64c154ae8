// Major opcodes 5 (shifts), 6 (multiplies) and 7 (compares, tests and the single-operand and
// min/max operations), in the four forms of the arithmetic groups.

#include "korvasim/disasm/korva_dis_groups.h"

namespace korvadisasm {

namespace {

// The destination of a conditional form: with bit 5 the unit of bits 4..1 (and no condition),
// otherwise the operation's unit after the condition name.
struct Destination {
    unsigned unit;
    bool byUnit;
};

Destination ConditionalDestination(std::uint32_t word, unsigned y) {
    if (KorvaBit(word, 5))
        return {KorvaBits(word, 4, 1), true};
    return {y, false};
}

bool EarlyCore(const KORVADISCONTEXT* dis) {
    return (dis->revision >> 24) == 0 || KorvaDisRev10(dis);
}

} // namespace

const char* KorvaDisShiftName(unsigned kind) {
    static const char* const kShiftNames[4] = {"LSL", "LSR", "ASL", "ASR"};
    return kShiftNames[kind & 3];
}

char* KorvaDisShift(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    const unsigned y = KorvaDisDataUnit(KorvaBit(word, 24));
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14),
                   rs2 = KorvaBits(word, 13, 9);
    const bool immediate = KorvaBit(word, 25), conditional = KorvaBit(word, 26);
    char* p = KorvaDisText(line + kMnemonicColumn, KorvaDisShiftName(KorvaBits(word, 7, 6)));
    if (KorvaBit(word, 27))
        p = KorvaDisText(p, "S");
    Destination dest{y, false};
    if (conditional) {
        dest = ConditionalDestination(word, y);
        KorvaDisValidIf(dis, !KorvaBit(word, 8) && !KorvaBit(word, 0));
        if (!dest.byUnit)
            KorvaDisCond(dis, p, KorvaBits(word, 4, 1));
    } else {
        KorvaDisValidIf(dis, KorvaBits(word, 5, 0) == 0 && !KorvaBit(word, 8));
    }
    char* q = line + kOperandColumn;
    q = KorvaDisDataReg(dis, q, dest.unit, rd, kAccessWrite, false, dual);
    q = KorvaDisDataReg(dis, q, y, rs1, kAccessRead, false, dual);
    if (immediate)
        return KorvaDisImm(q, static_cast<std::int32_t>(rs2));
    return KorvaDisDataReg(dis, q, y, rs2, kAccessRead, true, dual);
}

char* KorvaDisMul(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    const unsigned y = KorvaDisDataUnit(KorvaBit(word, 24));
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14),
                   cc = KorvaBits(word, 4, 1);
    const unsigned form = KorvaBits(word, 26, 25);
    const bool extend = KorvaBit(word, 1), top = KorvaBit(word, 0);
    bool wide = false;
    bool valid = true;
    switch (form) {
    case 0:
        wide = KorvaBit(word, 6);
        valid = KorvaBits(word, 5, 1) == 0 && KorvaBits(word, 8, 7) == 0;
        break;
    case 1:
        wide = KorvaBit(word, 2);
        valid = !(extend && top);
        break;
    case 2:
        wide = KorvaBit(word, 6);
        valid = KorvaBits(word, 8, 7) == 0;
        break;
    default:
        wide = KorvaBit(word, 0);
        break;
    }
    Destination dest{y, false};
    if (form >= 2) {
        dest = ConditionalDestination(word, y);
        const unsigned u = dest.unit;
        if (dest.byUnit) {
            if (!EarlyCore(dis)) {
                if (u < kUnitD0 || u > kUnitA1)
                    valid = false;
            } else if (wide) {
                if (u == kUnitCT || (u >= kUnitPC && u <= kUnitTT))
                    valid = false;
                if (KorvaDisRev10(dis) && (u == kUnitD0 || (u == kUnitD1 && form == 2)))
                    valid = false;
            }
            if (KorvaDisRev10Or11(dis) && u == kUnitCP && (rd == 22 || rd == 23))
                valid = false;
        } else if (cc != 0 && wide && !KorvaDisRev2(dis)) {
            valid = false;
        }
    }
    if (KorvaBit(word, 27))
        valid = false;
    KorvaDisValidIf(dis, valid);

    char* p = KorvaDisText(line + kMnemonicColumn, "MUL");
    if (KorvaBit(word, 27))
        p = KorvaDisText(p, "S");
    if (KorvaDisRev10Or11(dis) || dual == 0)
        p = KorvaDisText(p, wide ? "D" : "W");
    if (form == 1 && top)
        p = KorvaDisText(p, "T");
    if (form >= 2 && !dest.byUnit)
        KorvaDisCond(dis, p, cc);

    char* q = line + kOperandColumn;
    q = KorvaDisDataReg(dis, q, dest.unit, rd, kAccessWrite, false, dual);
    switch (form) {
    case 1: {
        q = KorvaDisDataReg(dis, q, y, rd, kAccessRead, false, dual);
        const std::int32_t imm = extend ? KorvaDisSignExtend(KorvaBits(word, 18, 3), 16)
                                        : static_cast<std::int32_t>(KorvaBits(word, 18, 3));
        return KorvaDisImm(q, imm);
    }
    case 3:
        q = KorvaDisDataReg(dis, q, y, rs1, kAccessRead, false, dual);
        return KorvaDisImm(q, static_cast<std::int32_t>(KorvaBits(word, 13, 6)));
    default:
        q = KorvaDisDataReg(dis, q, y, rs1, kAccessRead, false, dual);
        return KorvaDisSecondSource(dis, q, word, y, false, dual);
    }
}

char* KorvaDisCmp(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    const unsigned y = KorvaDisDataUnit(KorvaBit(word, 24));
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14),
                   rs2 = KorvaBits(word, 13, 9), cc = KorvaBits(word, 4, 1);
    const unsigned form = KorvaBits(word, 26, 25);
    const bool test = KorvaBit(word, 27);
    char* p = line + kMnemonicColumn;
    char* q = line + kOperandColumn;

    if (form == 0 && !test && KorvaBits(word, 1, 0) == 0) {
        // The register form's operations by bits 5..2: operand count and the bits they leave zero.
        const unsigned op = KorvaBits(word, 5, 2);
        const char* name = "CMP";
        unsigned operands = 0; // 0: rs1, rs2; 2: rd, rs1; 3: rd, rs1, rs2
        bool valid = true;
        switch (op) {
        case 0:
            valid = KorvaBits(word, 8, 6) == 0 && rd == 0;
            break;
        case 1:
        case 2:
            name = op == 1 ? "FFB" : "NORM";
            operands = 2;
            valid = KorvaBits(word, 13, 6) == 0;
            break;
        case 3:
            name = KorvaBit(word, 6) ? "MORT" : "VPACK";
            operands = 3;
            valid = KorvaBits(word, 8, 6) == (KorvaBit(word, 6) ? 1u : 0u) && !KorvaDisRev10(dis);
            break;
        case 8:
        case 9:
        case 11:
            name = op == 8 ? "MIN" : op == 9 ? "MAX" : "NMIN";
            operands = 3;
            valid = KorvaBits(word, 8, 6) == 0;
            break;
        case 10:
            name = "ABS";
            operands = 2;
            valid = KorvaBits(word, 13, 6) == 0;
            break;
        default:
            valid = false;
            break;
        }
        KorvaDisValidIf(dis, valid);
        KorvaDisText(p, name);
        if (operands != 0)
            q = KorvaDisDataReg(dis, q, y, rd, kAccessWrite, false, dual);
        q = KorvaDisDataReg(dis, q, y, rs1, kAccessRead, operands == 2, dual);
        if (operands != 2)
            q = KorvaDisDataReg(dis, q, y, rs2, kAccessRead, true, dual);
        return q;
    }

    p = KorvaDisText(p, test ? "TST" : "CMP");
    switch (form) {
    case 0: {
        const bool valid = rd == 0 && (test ? KorvaBits(word, 8, 1) == 0
                                            : KorvaBits(word, 8, 2) == 0 && !KorvaBit(word, 1));
        KorvaDisValidIf(dis, valid);
        q = KorvaDisDataReg(dis, q, y, rs1, kAccessRead, false, dual);
        return KorvaDisSecondSource(dis, q, word, y, false, dual);
    }
    case 1: {
        // The 16-bit immediate takes bits 18..3, so the register compared is rd's field.
        const bool top = KorvaBit(word, 0), extend = KorvaBit(word, 1), mask = KorvaBit(word, 2);
        KorvaDisValidIf(dis, !(extend && (top || mask)));
        if (mask)
            KorvaDisText(p, top ? "MT" : "MB");
        else if (top)
            KorvaDisText(p, "T");
        q = KorvaDisDataReg(dis, q, y, rd, kAccessRead, false, dual);
        const std::int32_t imm = extend ? KorvaDisSignExtend(KorvaBits(word, 18, 3), 16)
                                        : static_cast<std::int32_t>(KorvaBits(word, 18, 3));
        return KorvaDisImm(q, imm);
    }
    case 2: {
        bool valid = rd == 0 && KorvaBits(word, 8, 5) == 0;
        if (KorvaBit(word, 0) && (dis->revision >> 16) == 0x0101 && rs2 != 16)
            valid = false;
        KorvaDisValidIf(dis, valid);
        KorvaDisCond(dis, p, cc);
        q = KorvaDisDataReg(dis, q, y, rs1, kAccessRead, false, dual);
        return KorvaDisSecondSource(dis, q, word, y, false, dual);
    }
    default:
        KorvaDisValidIf(dis, rd == 0 && !KorvaBit(word, 5) && !KorvaBit(word, 0));
        KorvaDisCond(dis, p, cc);
        q = KorvaDisDataReg(dis, q, y, rs1, kAccessRead, false, dual);
        return KorvaDisImm(q, static_cast<std::int32_t>(KorvaBits(word, 13, 6)));
    }
}

} // namespace korvadisasm
