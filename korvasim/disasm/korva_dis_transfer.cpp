// Major opcodes 11 and 12 (stores and loads with register or immediate offsets and register
// lists), 13 (memory-to-memory and port transfers) and 14 (coprocessor writes).

#include "korvasim/disasm/korva_dis_groups.h"

namespace korvadisasm {

namespace {

// The address of a single transfer, "[" ... "]"; a post-modify without modify (bit 0 without
// bit 7) prints as the plain form and is invalid by the caller's field test.
char* TransferAddress(KORVADISCONTEXT* dis, char* q, std::uint32_t word, unsigned base,
                      unsigned sizeIndex) {
    const unsigned rs1 = KorvaBits(word, 18, 14), rs2 = KorvaBits(word, 13, 9);
    const bool modify = KorvaBit(word, 7), post = KorvaBit(word, 0);
    q = KorvaDisText(q, "[");
    if (!KorvaBit(word, 25)) {
        q = KorvaDisReg(dis, q, base, rs1, kAccessRead, true);
        q = KorvaDisText(q, modify && !post ? "++" : "+");
        q = KorvaDisReg(dis, q, base, rs2, kAccessRead, true);
        if (modify && post)
            q = KorvaDisText(q, "++");
        return KorvaDisText(q, "]");
    }
    const std::int32_t field = KorvaDisSignExtend(KorvaBits(word, 13, 8), 6);
    const bool step = modify && (field == 1 || field == -1);
    if (step && !post)
        q = KorvaDisText(q, field == 1 ? "++" : "--");
    q = KorvaDisReg(dis, q, base, rs1, kAccessRead, true);
    if (step && post) {
        q = KorvaDisText(q, field == 1 ? "++" : "--");
    } else if (!step) {
        q = KorvaDisText(q, modify && !post ? "++" : "+");
        q = KorvaDisImm(q, field * (1 << sizeIndex));
        if (modify && post)
            q = KorvaDisText(q, "++");
    }
    return KorvaDisText(q, "]");
}

// The data registers of a single transfer: rd of the data unit and, for size L, the second
// register (partner unit, or the next floating-point register).
char* TransferData(KORVADISCONTEXT* dis, char* q, unsigned unit, unsigned rd, bool pair,
                   bool load) {
    const int access = load ? kAccessWrite : kAccessRead;
    q = KorvaDisReg(dis, q, unit, rd, access, !load && !pair);
    if (!pair)
        return q;
    if (unit == kUnitFX && KorvaDisRev2(dis)) {
        if (load ? (rd & 1) != 0 : rd > 15)
            KorvaDisInvalid(dis);
        return KorvaDisReg(dis, q, kUnitFX, load ? (rd | 1) : rd + 1, access, !load);
    }
    return KorvaDisReg(dis, q, KorvaDisPartner(dis, unit), rd, access, !load);
}

char* SingleTransfer(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    const bool load = (word >> 28) == 12;
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14),
                   rs2 = KorvaBits(word, 13, 9);
    const unsigned base = KorvaDisBaseUnit(KorvaBits(word, 6, 5));
    const unsigned data = KorvaBits(word, 4, 1);
    const unsigned sizeIndex = (KorvaBit(word, 24) ? 1u : 0u) + (KorvaBit(word, 26) ? 2u : 0u);
    const bool registerOffset = !KorvaBit(word, 25);
    bool valid =
        (!registerOffset || !KorvaBit(word, 8)) && (!KorvaBit(word, 0) || KorvaBit(word, 7));
    if (KorvaIsAddress(base) && (rs1 == 16 || (registerOffset && rs2 == 16)))
        valid = false;
    if (!load && registerOffset && base == data)
        valid = false;
    if (sizeIndex != 2 && !(KorvaIsDataOrAddress(data) || data == kUnitFX || data == kUnitCP))
        valid = false;
    if (data == kUnitCP && rd < 16)
        valid = false;
    if (KorvaDisRev10Or11(dis) && data == kUnitCP && (rd == 22 || rd == 23))
        valid = false;
    if (KorvaDisRev10(dis) && !load &&
        (data == base || data == KorvaPartnerOf(base) || data == kUnitPC || data == kUnitTR ||
         (KorvaIsAddress(data) && rd == 16)))
        valid = false;
    if (KorvaDisRev12(dis) && dual != 0 && (KorvaIsData(base) || KorvaIsData(data)) &&
        (KorvaBit(word, 23) || KorvaBit(word, 18)))
        valid = false;

    KorvaDisValidIf(dis, valid);
    char* p = line + kMnemonicColumn;
    if (load)
        p = KorvaDisText(p, data == kUnitCP ? "MOV" : "GET");
    else
        p = KorvaDisText(p, data == kUnitCP && rd <= 15 ? "CPR" : "SET");
    KorvaDisSize(p, sizeIndex);
    char* q = line + kOperandColumn;
    if (load) {
        q = TransferData(dis, q, data, rd, sizeIndex == 3, true);
        if (data == kUnitPC && dis->latency[0] != 0)
            KorvaTimingAccess(dis, kAccessWrite, kUnitPC, rd);
        return TransferAddress(dis, q, word, base, sizeIndex);
    }
    q = TransferAddress(dis, q, word, base, sizeIndex);
    q = KorvaDisText(q, ", ");
    return TransferData(dis, q, data, rd, sizeIndex == 3, false);
}

char* ListTransfer(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    const bool load = (word >> 28) == 12;
    const unsigned sub = KorvaBits(word, 27, 24);
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14);
    const unsigned form = KorvaBits(word, 26, 25);
    const bool rev10 = KorvaDisRev10(dis);
    const bool move = load && sub >= 10;
    char* p = line + kMnemonicColumn;
    char* q = line + kOperandColumn;
    if (move && rev10)
        return q;
    const unsigned mask = 1u | (KorvaBits(word, 13, 7) << 1);
    const bool dataRead = move && sub == 12 && KorvaBits(word, 2, 0) == 2;
    if (dataRead) {
        // A count of read-pipeline words to drop: mask bits from bit 7 up, without gaps.
        const unsigned bits = KorvaBits(word, 13, 7);
        const bool contiguous = (bits & (bits + 1)) == 0;
        KorvaDisValidIf(dis,
                        contiguous && KorvaBits(word, 24, 14) == 0 && KorvaBits(word, 6, 3) == 0);
        KorvaDisText(p, "MDRD");
        unsigned count = 1;
        for (unsigned b = bits; b != 0; b >>= 1)
            count += b & 1;
        return KorvaDisImm(q, static_cast<std::int32_t>(count));
    }
    KorvaDisValid(dis);
    if (!move && rev10)
        dis->flow |= kFlowMultiTransfer;
    const bool port = !rev10 && form == 1;
    const bool fromPipeline = !rev10 && form == 2;
    const unsigned unit = port ? kUnitCP : KorvaDisBaseUnit(KorvaBits(word, 4, 3));
    const unsigned base = KorvaDisBaseUnit(KorvaBits(word, 6, 5));

    if (!port && 31 - __builtin_clz(mask) + rd > 7)
        KorvaDisInvalid(dis);
    if (move && (sub == 10 || sub == 11)) {
        if (KorvaBits(word, 4, 0) != 0)
            KorvaDisInvalid(dis);
        if (KorvaBits(word, 2, 0) == 0 && (mask & (mask + 1)) != 0)
            KorvaDisInvalid(dis);
        if (KorvaDisRev12(dis) &&
            (rd == 22 || rd == 23 || rd == 31 || (dual != 0 && rd >= 26 && rd <= 30)))
            KorvaDisInvalid(dis);
    }
    if (port && rd < 16)
        KorvaDisInvalid(dis);
    if (fromPipeline &&
        (rs1 != 0 || KorvaBits(word, 6, 5) != 0 || KorvaBit(word, 2) || KorvaBit(word, 0)))
        KorvaDisInvalid(dis);

    p = KorvaDisText(p, move ? "MMOV" : load ? "MGET" : "MSET");
    // A list moves words, or pairs of words with bit 24.
    KorvaDisSize(p, KorvaBit(word, 24) ? 3 : 2);
    const int access = load ? kAccessWrite : kAccessRead;
    if (!load) {
        q = KorvaDisText(q, "[");
        q = KorvaDisReg(dis, q, base, rs1, kAccessRead, true);
        q = KorvaDisText(q, "++]");
        q = KorvaDisText(q, ", ");
    }
    for (unsigned k = 0; k < 8; ++k) {
        if ((mask & (1u << k)) == 0)
            continue;
        const unsigned reg = port ? (k == 0 ? rd : 16u) : rd + k;
        const bool last = !load && (mask >> (k + 1)) == 0;
        q = KorvaDisReg(dis, q, unit, reg, access, last);
    }
    if (!load)
        return q;
    if (fromPipeline)
        return KorvaDisReg(dis, q, kUnitCP, 16, kAccessRead, true);
    q = KorvaDisText(q, "[");
    q = KorvaDisReg(dis, q, base, rs1, kAccessRead, true);
    return KorvaDisText(q, "++]");
}

} // namespace

char* KorvaDisTransfer(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    if (KorvaBit(word, 27))
        return ListTransfer(dis, line, word, dual);
    return SingleTransfer(dis, line, word, dual);
}

char* KorvaDisXfr(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14),
                   rs2 = KorvaBits(word, 13, 9), second = KorvaBits(word, 8, 4);
    const unsigned first = KorvaDisBaseUnit(KorvaBits(word, 1, 0));
    const unsigned other = KorvaDisBaseUnit(KorvaBits(word, 3, 2));
    const bool same = first == other;
    const bool port = same && KorvaDisRev12(dis);
    const bool b24 = KorvaBit(word, 24), b26 = KorvaBit(word, 26), b27 = KorvaBit(word, 27);
    bool valid = !(b24 && !b26 && !b27);
    if (same && (!KorvaDisRev12(dis) || b27 || rs1 != 0 || KorvaBits(word, 23, 22) != 0))
        valid = false;
    if (KorvaIsAddress(other) && (rd == 16 || rs1 == 16))
        valid = false;
    if (KorvaIsAddress(first) && (rs2 == 16 || second == 16))
        valid = false;
    if (!port && KorvaDisRev12(dis) && dual != 0 && (KorvaIsData(other) || first == kUnitD0) &&
        (!KorvaBit(word, 23) || KorvaBit(word, 18)))
        valid = false;
    KorvaDisValidIf(dis, valid);
    char* p = KorvaDisText(line + kMnemonicColumn, port ? "CPR" : "XFR");
    p = KorvaDisSize(p, KorvaBit(word, 25) ? 3 : 2);
    if (port)
        KorvaDisText(p, "R");
    char* q = KorvaDisText(line + kOperandColumn, "[");
    q = KorvaDisReg(dis, q, first, rs2, kAccessRead, true);
    q = KorvaDisText(q, b26 && !b24 ? "++" : "+");
    q = KorvaDisReg(dis, q, first, second, kAccessRead, true);
    if (b26 && b24)
        q = KorvaDisText(q, "++");
    if (port) {
        q = KorvaDisText(q, "], ");
        return KorvaDisReg(dis, q, kUnitCP, rd & 7, kAccessTransfer, true);
    }
    q = KorvaDisText(q, "], [");
    q = KorvaDisReg(dis, q, other, rd, kAccessRead, true);
    q = KorvaDisText(q, b27 && !b24 ? "++" : "+");
    q = KorvaDisReg(dis, q, other, rs1, kAccessRead, true);
    if (b27 && b24)
        q = KorvaDisText(q, "++");
    return KorvaDisText(q, "]");
}

char* KorvaDisCpw(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14);
    const unsigned unit = KorvaDisBaseUnit(KorvaBits(word, 27, 26));
    const bool b24 = KorvaBit(word, 24), b25 = KorvaBit(word, 25);
    char* p = line + kMnemonicColumn;
    char* q = line + kOperandColumn;
    if (KorvaDisRev12(dis) && !b24 && !b25 && KorvaBits(word, 18, 7) == 0 && KorvaBit(word, 6)) {
        KorvaDisValidIf(dis, KorvaBits(word, 23, 22) == 0 && KorvaBits(word, 27, 26) == 0 &&
                                 KorvaBits(word, 4, 3) == 0);
        p = KorvaDisText(p, "CPXL");
        if (KorvaBit(word, 5))
            KorvaDisText(p, "R");
        q = KorvaDisReg(dis, q, kUnitCP, KorvaBits(word, 2, 0), kAccessTransfer, false);
        return KorvaDisReg(dis, q, kUnitCP, rd & 7, kAccessTransfer, true);
    }
    const std::int32_t offset = KorvaDisSignExtend(KorvaBits(word, 13, 6), 8);
    const bool b3 = KorvaBit(word, 3), b4 = KorvaBit(word, 4);
    bool valid = true;
    bool printsRs1 = true;
    if (!b24) {
        if (!b25)
            valid = KorvaBits(word, 13, 3) == 0;
        else
            printsRs1 = false;
    } else {
        if (b25) {
            valid = rs1 == 0;
            printsRs1 = false;
        } else {
            valid = KorvaBits(word, 13, 6) == 0;
        }
        if (b3 && !b4)
            valid = false;
    }
    if (KorvaIsAddress(unit) && (rd == 16 || (printsRs1 && rs1 == 16)))
        valid = false;
    if (KorvaDisRev12(dis) && dual != 0 && KorvaIsData(unit) && rd > 15)
        valid = false;
    KorvaDisValidIf(dis, valid);
    p = KorvaDisText(p, "CPW");
    if (b24 && KorvaBit(word, 5))
        KorvaDisText(p, "R");
    q = KorvaDisReg(dis, q, kUnitCP, KorvaBits(word, 2, 0), kAccessTransfer, false);
    if (!b24) {
        q = KorvaDisReg(dis, q, unit, rd, kAccessRead, false);
        if (b25)
            return KorvaDisImm(q, static_cast<std::int32_t>(KorvaBits(word, 18, 3)));
        return KorvaDisReg(dis, q, KorvaDisPartner(dis, unit), rs1, kAccessRead, true);
    }
    // A memory operand with the data register as its base: pre-modify with bit 4, post-modify
    // with bits 4 and 3; a step of one 8-byte unit prints as ++ or --.
    const bool modify = b4, post = b3;
    const bool step = b25 && modify && (offset == 8 || offset == -8);
    q = KorvaDisText(q, "[");
    if (step && !post)
        q = KorvaDisText(q, offset > 0 ? "++" : "--");
    q = KorvaDisReg(dis, q, unit, rd, kAccessRead, true);
    if (step) {
        if (post)
            q = KorvaDisText(q, offset > 0 ? "++" : "--");
        return KorvaDisText(q, "]");
    }
    q = KorvaDisText(q, modify && !post ? "++" : "+");
    if (b25)
        q = KorvaDisImm(q, offset);
    else
        q = KorvaDisReg(dis, q, unit, rs1, kAccessRead, true);
    if (post)
        q = KorvaDisText(q, "++");
    return KorvaDisText(q, "]");
}

} // namespace korvadisasm
