// Major opcode 10, the control group: branches, port reads, moves between units, stores and
// loads through a base register, locks, immediates into control registers, byte extensions,
// calls and jumps, cache operations, returns from interrupts and SWITCH, by bits 27..24.

#include "korvasim/disasm/korva_dis_groups.h"

namespace korvadisasm {

namespace {

// Both cursors point into one line: the mnemonic grows at p and the operands at q, which is the
// end that goes back to the caller. A NOP returns before dis->flow is set, so it doesn't count as
// a branch.
char* Branch(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word) {
    const unsigned cc = KorvaBits(word, 4, 1);
    // The NOP is the branch with offset field 0x7FFFF and condition 15, the word 0xA0FFFFFE. It
    // has to be tested first, or it would print as a branch with offset -1.
    if (!KorvaBit(word, 0) && KorvaBits(word, 23, 5) == 0x7FFFF && cc == 15) {
        KorvaDisValid(dis);
        KorvaDisText(p, "NOP");
        return q;
    }
    KorvaDisValid(dis);
    p = KorvaDisText(p, "B");
    p = KorvaDisCond(dis, p, cc);
    if (KorvaBit(word, 0))
        KorvaDisText(p, "R");
    dis->flow = kFlowBranch;
    // The 19-bit field is signed: 0x7FFFF gives -1, which becomes -4 when dis->wordOffsets asks
    // for byte offsets. The field spans -262144 to 262143, so the multiplication can't overflow.
    std::int32_t offset = KorvaDisSignExtend(KorvaBits(word, 23, 5), 19);
    if (dis->wordOffsets != 0)
        offset *= 4;
    // Conditions 0 and 15 leave no timing record of the condition flags, and neither does a
    // context without latencies (latency[0] zero).
    if (cc != 0 && cc != 15 && !KorvaDisRev2(dis) && dis->latency[0] != 0)
        KorvaTimingRecord(dis, kAccessConditionFlags);
    return KorvaDisTarget(dis, q, offset, false, false);
}

// Prints sub-opcodes 1 and 2, reading from kUnitCP into one register, or into two for sub-opcode
// 2. Mind the field names: rs1 and rs2 hold the registers written, and rd holds the one read.
char* PortRead(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word, int dual) {
    const unsigned sub = KorvaBits(word, 27, 24);
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14),
                   rs2 = KorvaBits(word, 13, 9), cc = KorvaBits(word, 4, 1);
    const bool rev12 = KorvaDisRev12(dis);
    const char* name = rd <= 15 ? "CPR" : "MOV";
    // This form has its own layout: a two-bit unit field, bits 6..5 clear and rs2 fixed at 16. It
    // must leave before the general decoding, which would read bits 8..5 as one unit number.
    if (rev12 && sub == 2 && KorvaBit(word, 0)) {
        const unsigned unit = KorvaBits(word, 8, 7);
        KorvaDisValidIf(dis, KorvaBits(word, 6, 5) == 0 && rs2 == 16);
        p = KorvaDisText(p, "MOVL");
        KorvaDisCond(dis, p, cc);
        q = KorvaDisReg(dis, q, kUnitTT, 3, kAccessWrite, false);
        q = KorvaDisReg(dis, q, unit, rd, kAccessRead, false);
        return KorvaDisReg(dis, q, KorvaDisPartner(dis, unit), rs1, kAccessRead, true);
    }
    unsigned unit = KorvaBits(word, 8, 5);
    unsigned size = 3;
    bool valid = true;
    if (sub == 1) {
        // Bit 0 is the low and bit 9 the high bit of the size, which indexes the letters B, W, D,
        // L in KorvaDisSize. Bit 9 alone gives 2, printed as "D". Size 3 is accepted here for
        // kUnitFX only, and only when KorvaDisRev2 holds.
        size = (KorvaBit(word, 0) ? 1u : 0u) + (KorvaBit(word, 9) ? 2u : 0u);
        valid =
            KorvaBits(word, 13, 10) == 0 && (size != 3 || (KorvaDisRev2(dis) && unit == kUnitFX));
    } else if (KorvaBit(word, 0)) {
        valid = false;
    } else if (rev12) {
        // Here bits 8..7 are reserved, and unit 0 stands for kUnitA1. The replacement comes before
        // the checks below, so they and the printed operand use the final unit.
        valid = KorvaBits(word, 8, 7) == 0;
        if (unit == 0)
            unit = kUnitA1;
    }
    if (KorvaDisRev10Or11(dis) && unit == kUnitCP && (rs1 == 22 || rs1 == 23))
        valid = false;
    if (unit == kUnitCP && rd <= 15)
        valid = false;
    // A size 2 read under sub-opcode 1 is exempt from this unit check. The checks from here on can
    // only clear valid, so their order doesn't matter, and a rejected word is still printed in
    // full.
    if (!(sub == 1 && size == 2) && !(KorvaIsDataOrAddress(unit) || unit == kUnitFX))
        valid = false;
    if (rev12 && dual != 0 && KorvaIsData(unit) && (rs1 > 15 || (sub == 2 && rs2 > 15)))
        valid = false;
    KorvaDisValidIf(dis, valid);
    p = KorvaDisText(p, name);
    p = KorvaDisSize(p, size);
    KorvaDisCond(dis, p, cc);
    q = KorvaDisReg(dis, q, unit, rs1, kAccessWrite, false);
    if (sub == 2) {
        // kUnitFX is marked invalid instead of being looked up as a partner. The initial kUnitD0
        // then serves as the second operand, so the line keeps its usual shape.
        unsigned partner = kUnitD0;
        if (unit == kUnitFX)
            KorvaDisInvalid(dis);
        else
            partner = KorvaDisPartner(dis, unit);
        q = KorvaDisReg(dis, q, partner, rs2, kAccessWrite, false);
    }
    return KorvaDisReg(dis, q, kUnitCP, rd, kAccessRead, true);
}

// The FX rule of moves: the floating-point unit on one side and an address unit on the other.
bool FxWithAddress(unsigned a, unsigned b) {
    return (a == kUnitFX && KorvaIsAddress(b)) || (b == kUnitFX && KorvaIsAddress(a));
}

// Tests the fixed patterns first, then picks a name and checks the unit pair. As in PortRead, the
// roles run against the names: unit a with rs1 is written, unit b with rd is read.
char* Move(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word, int dual) {
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14),
                   rs2 = KorvaBits(word, 13, 9), cc = KorvaBits(word, 4, 1);
    const bool rev12 = KorvaDisRev12(dis), rev2 = KorvaDisRev2(dis);
    if (rs2 == 16 && KorvaBit(word, 0)) {
        const unsigned unit = KorvaBits(word, 8, 5);
        // The mask 0x19 leaves bits 1 and 2 of rd free, so registers 0, 2, 4 and 6 are accepted.
        KorvaDisValidIf(dis, KorvaIsDataOrAddress(unit) && (rd & 0x19) == 0);
        p = KorvaDisText(p, "DEFR");
        KorvaDisCond(dis, p, cc);
        q = KorvaDisReg(dis, q, unit, rs1, kAccessWrite, false);
        return KorvaDisReg(dis, q, kUnitTR, rd, kAccessRead, true);
    }
    // All 24 low bits set means RTI. Without this early test the word would fall into the bit 0
    // forms below and come out as an invalid KICK or TTMOV.
    if (KorvaBits(word, 23, 0) == 0xFFFFFF) {
        KorvaDisValid(dis);
        dis->flow = kFlowReturnFromInterrupt;
        KorvaDisText(p, "RTI");
        return q;
    }
    if (rev12 && KorvaBits(word, 23, 0) == 0x7FFFFF) {
        KorvaDisValid(dis);
        KorvaDisText(p, "RTH");
        return q;
    }
    const unsigned a = KorvaBits(word, 8, 5);
    unsigned b = KorvaBits(word, 13, 10);
    const char* name = nullptr;
    bool valid = true;
    bool swap = false;
    if (KorvaBit(word, 0)) {
        if (rev2 && KorvaBits(word, 10, 7) == 8) {
            // The register-indexed forms: a data register and an index register of an address unit.
            p = KorvaDisText(p, KorvaBit(word, 13) ? "SWAPR" : "MOVR");
            KorvaDisCond(dis, p, cc);
            // Bits 12..11 give the direction. With 1, the index register is written and the data
            // register rd is read; with 0, the data register rs1 is written from the index
            // register. Bits 6 and 5 swap meaning with it: the first selects the unit written, the
            // second the unit read. A malformed word keeps its mnemonic but gets no operands.
            if (KorvaBits(word, 12, 11) != 0) {
                KorvaDisValidIf(dis, KorvaBits(word, 12, 11) == 1 && rs1 == 0);
                if (KorvaBits(word, 12, 11) != 1 || rs1 != 0)
                    return q;
                q = KorvaDisText(q, KorvaBit(word, 6) ? "A1IReg" : "A0IReg");
                q = KorvaDisText(q, ",");
                return KorvaDisReg(dis, q, KorvaDisDataUnit(KorvaBit(word, 5)), rd, kAccessRead,
                                   true);
            }
            KorvaDisValidIf(dis, rd == 0);
            if (rd != 0)
                return q;
            q = KorvaDisReg(dis, q, KorvaDisDataUnit(KorvaBit(word, 6)), rs1, kAccessWrite, false);
            return KorvaDisText(q, KorvaBit(word, 5) ? "A1IReg" : "A0IReg");
        }
        if (rev12 && KorvaBit(word, 9)) {
            name = "TTMOV";
            valid = b != 15;
        } else {
            name = "KICK";
            // The unit field overlaps rs2, which must be zero here, so b is set by hand. Both the
            // checks below and the printed source then use kUnitTR.
            b = kUnitTR;
            valid = rs2 == 0 && (rd == 0 || rd == 2);
        }
    } else if (!KorvaBit(word, 9)) {
        name = "MOV";
        if (rev12 && b == kUnitTT && (rd == 2 || rd == 3))
            valid = false;
    } else {
        name = "SWAP";
        swap = true;
        // A swap needs two different units. The register limits on kUnitTR and kUnitTT apply to
        // rd, which a swap writes as well as reads.
        valid = b != a && !(b == kUnitTR && rd > 3) && !(b == kUnitTT && (rd == 2 || rd == 3));
    }
    if (KorvaDisRev10Or11(dis) && a == kUnitCP && (rs1 == 22 || rs1 == 23))
        valid = false;
    if (KorvaIsAddress(b) && rd == 16)
        valid = false;
    if (KorvaIsDataOrAddress(a)) {
        // Bit 18 is the top bit of rs1, so a plain move into kUnitCP needs a register from 16 up
        // and a data or address unit as its source. Register 5 is rejected, while 20 can pass. A
        // swap with kUnitCP as unit a always ends in the last branch.
        if (b == kUnitCP || FxWithAddress(a, b))
            valid = false;
    } else if (a != kUnitCP || (!KorvaBit(word, 9) && KorvaBit(word, 18))) {
        if (!KorvaIsDataOrAddress(b) || FxWithAddress(a, b))
            valid = false;
    } else {
        valid = false;
    }
    // Bits 23 and 18 are the top bits of rd and rs1. In dual mode a form that involves these data
    // units is therefore limited to registers 0 to 15.
    if (rev12 && dual != 0 && (KorvaIsData(b) || a == kUnitD0) &&
        (KorvaBit(word, 23) || KorvaBit(word, 18)))
        valid = false;
    KorvaDisValidIf(dis, valid);
    p = KorvaDisText(p, name);
    KorvaDisCond(dis, p, cc);
    // A swap with kUnitPC prints that register first; other swaps print unit a first. Both
    // operands are passed as writes.
    if (swap && b == kUnitPC)
        q = KorvaDisReg(dis, q, kUnitPC, rd, kAccessWrite, false);
    else
        q = KorvaDisReg(dis, q, a, rs1, kAccessWrite, false);
    if (!swap)
        return KorvaDisReg(dis, q, b, rd, kAccessRead, true);
    if (b == kUnitPC)
        q = KorvaDisReg(dis, q, a, rs1, kAccessWrite, true);
    else
        q = KorvaDisReg(dis, q, b, rd, kAccessWrite, true);
    // A swap also reads both registers, but the operand calls above passed only the writes. The
    // two reads are recorded here, when latencies are in use.
    if (dis->latency[0] != 0) {
        KorvaTimingAccess(dis, kAccessRead, a, rs1);
        KorvaTimingAccess(dis, kAccessRead, b, rd);
    }
    return q;
}

// The data register of a store, and its second register for size L: the partner unit's register
// of the same number, or the next floating-point register.
char* StoreData(KORVADISCONTEXT* dis, char* q, unsigned unit, unsigned rd, bool pair) {
    q = KorvaDisReg(dis, q, unit, rd, kAccessRead, !pair);
    if (!pair)
        return q;
    if (unit == kUnitFX) {
        // A floating-point pair is rd and rd + 1, so rd 4 prints registers 4 and 5. From 16 up the
        // pair is marked invalid, yet both registers are still printed.
        if (rd > 15)
            KorvaDisInvalid(dis);
        return KorvaDisReg(dis, q, kUnitFX, rd + 1, kAccessRead, true);
    }
    return KorvaDisReg(dis, q, KorvaDisPartner(dis, unit), rd, kAccessRead, true);
}

// Bits 8..7 choose the form: 1 is LNKSET and 0 the plain store. The values 2 and 3 are invalid but
// still print as a plain store.
char* StoreThroughRegister(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word, int dual) {
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14),
                   cc = KorvaBits(word, 4, 1);
    const unsigned base = KorvaDisBaseUnit(KorvaBits(word, 6, 5));
    const unsigned ub = KorvaBits(word, 13, 10);
    const unsigned size = (KorvaBit(word, 0) ? 1u : 0u) + (KorvaBit(word, 9) ? 2u : 0u);
    const bool rev12 = KorvaDisRev12(dis);
    if (KorvaBits(word, 8, 7) == 1) {
        // Returns before any text is written, so a LNKSET with another kind of unit leaves the
        // mnemonic column blank.
        if (!KorvaIsDataOrAddress(ub)) {
            KorvaDisInvalid(dis);
            return q;
        }
        KorvaDisValidIf(dis, rd != 16);
        p = KorvaDisText(p, "LNKSET");
        p = KorvaDisSize(p, size);
        KorvaDisCond(dis, p, cc);
        q = KorvaDisText(q, "[");
        q = KorvaDisReg(dis, q, base, rs1, kAccessRead, true);
        q = KorvaDisText(q, "],");
        q = KorvaDisReg(dis, q, ub, rd, kAccessRead, size != 3);
        if (size == 3)
            q = KorvaDisReg(dis, q, KorvaDisPartner(dis, ub), rd, kAccessRead, true);
        return q;
    }
    bool valid = KorvaBits(word, 8, 7) == 0;
    // Size 2 and kUnitCP skip the unit check. At size 3 the second register comes from the partner
    // of ub, so that partner may not also be the base unit.
    if (valid && size != 2 && ub != kUnitCP) {
        if (!(KorvaIsDataOrAddress(ub) || (ub == kUnitFX && KorvaDisRev2(dis))))
            valid = false;
        else if (size == 3 && KorvaIsDataOrAddress(ub) && KorvaPartnerOf(ub) == base)
            valid = false;
    }
    if (KorvaIsAddress(ub) && rd == 16)
        valid = false;
    if (KorvaIsAddress(base) && rs1 == 16)
        valid = false;
    if (KorvaDisRev10(dis) && (ub == kUnitPC || ub == kUnitTR || base == ub))
        valid = false;
    if (rev12 && dual != 0 && (KorvaIsData(base) || KorvaIsData(ub)) && (rd > 15 || rs1 > 15))
        valid = false;
    KorvaDisValidIf(dis, valid);
    p = KorvaDisText(p, ub == kUnitCP && rd <= 15 ? "CPR" : "SET");
    p = KorvaDisSize(p, size);
    KorvaDisCond(dis, p, cc);
    q = KorvaDisText(q, "[");
    q = KorvaDisReg(dis, q, base, rs1, kAccessRead, true);
    q = KorvaDisText(q, "],");
    return StoreData(dis, q, ub, rd, size == 3);
}

// Serves sub-opcode 5 (store), 6 (into kUnitCP) and 7 (load). These words spend their low bits on
// base, data unit and size, so no condition is printed.
char* OffsetTransfer(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word, int dual) {
    const unsigned sub = KorvaBits(word, 27, 24);
    const unsigned rd = KorvaBits(word, 23, 19);
    const unsigned base = KorvaDisBaseUnit(KorvaBits(word, 6, 5));
    const unsigned baseReg = word & 1;
    const unsigned size = KorvaBits(word, 2, 1);
    unsigned data = KorvaDisBaseUnit(KorvaBits(word, 4, 3));
    // The 12-bit field counts units of the access size. Field 0xFFF is -1, which gives -8 at size
    // 3 and -1 at size 0. Multiplying instead of shifting keeps negative values well defined.
    const std::int32_t offset = KorvaDisSignExtend(KorvaBits(word, 18, 7), 12) * (1 << size);
    bool valid = true;
    const char* name = "SET";
    // Bits 4..3 are reserved for sub-opcode 6. Only when they are zero does kUnitCP replace the
    // unit decoded from them; otherwise the line shows the decoded unit and is invalid.
    if (sub == 6) {
        name = "MOV";
        valid = KorvaBits(word, 4, 3) == 0;
        if (valid)
            data = kUnitCP;
        if (KorvaDisRev10Or11(dis) && (rd == 22 || rd == 23))
            valid = false;
    } else if (sub == 7) {
        name = "GET";
    } else if (KorvaDisRev10(dis)) {
        // At size 3 the second register is in the partner unit, so the ban on address register 16
        // is checked there. Smaller stores check the data unit itself.
        const unsigned last = size == 3 ? KorvaPartnerOf(data) : data;
        if (base == data || (KorvaIsDataOrAddress(data) && base == KorvaPartnerOf(data)))
            valid = false;
        if (KorvaIsAddress(last) && rd == 16)
            valid = false;
    }
    if (KorvaDisRev12(dis) && dual != 0 && KorvaIsData(data) && rd > 15)
        valid = false;
    KorvaDisValidIf(dis, valid);
    p = KorvaDisText(p, name);
    KorvaDisSize(p, size);
    // Loads print the register first and the address after it; a store prints the address first
    // and leaves the data to StoreData. Size 3 adds a second register to GET but not to the move
    // into kUnitCP.
    if (sub != 5) {
        q = KorvaDisReg(dis, q, data, rd, kAccessWrite, false);
        if (sub == 7 && size == 3)
            q = KorvaDisReg(dis, q, KorvaDisPartner(dis, data), rd, kAccessWrite, false);
    }
    q = KorvaDisText(q, "[");
    q = KorvaDisReg(dis, q, base, baseReg, kAccessRead, true);
    q = KorvaDisText(q, "+");
    q = KorvaDisImm(q, offset);
    q = KorvaDisText(q, "]");
    if (sub != 5)
        return q;
    q = KorvaDisText(q, ",");
    return StoreData(dis, q, data, rd, size == 3);
}

char* Lock(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word) {
    if (KorvaBits(word, 23, 2) == 0)
        KorvaDisValid(dis);
    else
        dis->result = kNoSubEncoding;
    // Adds to dis->flow where the branch, call and return printers assign it, so bits already
    // there survive.
    dis->flow |= kFlowLock;
    p = KorvaDisText(p, "LOCK");
    // The two-bit field isn't the printed number: 0, 1 and 3 print as LOCK0, LOCK1 and LOCK2.
    // Field 2 has no name, so it is marked invalid and prints a bare LOCK.
    static const char* const kKinds[4] = {"0", "1", nullptr, "2"};
    const unsigned kind = KorvaBits(word, 1, 0);
    if (kKinds[kind] == nullptr)
        KorvaDisInvalid(dis);
    else
        KorvaDisText(p, kKinds[kind]);
    return q;
}

char* MoveImmediate(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word) {
    const bool rev12 = KorvaDisRev12(dis);
    const bool top = KorvaBit(word, 0), extend = KorvaBit(word, 1), trace = KorvaBit(word, 2);
    // The top and sign-extending forms exclude each other. Bit 2 needs KorvaDisRev12; elsewhere it
    // makes the word invalid and the operand stays in kUnitCT.
    KorvaDisValidIf(dis, !(top && extend) && (rev12 || !trace));
    KorvaDisText(p, top ? "MOVT" : "MOV");
    q = KorvaDisReg(dis, q, rev12 && trace ? kUnitTT : kUnitCT, KorvaBits(word, 23, 19),
                    kAccessWrite, false);
    // Field 0x8000 prints as #-0x8000 with sign extension and as #0x8000 without.
    const std::int32_t imm = extend ? KorvaDisSignExtend(KorvaBits(word, 18, 3), 16)
                                    : static_cast<std::int32_t>(KorvaBits(word, 18, 3));
    return KorvaDisImm(q, imm);
}

char* Extend(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word, int dual) {
    const unsigned kind = KorvaBits(word, 2, 1);
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14);
    bool valid = KorvaBits(word, 13, 4) == 0 || (KorvaBits(word, 13, 5) == 0 && kind == 2);
    // Dual mode checks fewer reserved bits: bits 8 and 4 are ignored, whatever the kind.
    if (dual != 0 && KorvaBits(word, 13, 9) == 0 && KorvaBits(word, 7, 5) == 0)
        valid = true;
    // Remembers the verdict on the reserved bits before kind 2 is refused in dual mode. That
    // refused form therefore still gets its size and operands, while a word with stray reserved
    // bits stops after the mnemonic.
    const bool printed = valid;
    if (kind == 2 && dual != 0)
        valid = false;
    KorvaDisValidIf(dis, valid);
    p = KorvaDisText(p, kind == 2 ? "BEX" : kind == 3 ? "RTD" : "XSD");
    if (KorvaBit(word, 3))
        p = KorvaDisText(p, "S");
    if (!printed)
        return q;
    if (kind == 2)
        KorvaDisSize(p, KorvaBit(word, 4) ? 3 : 2);
    else if (kind == 3)
        KorvaDisSize(p, 1);
    else
        KorvaDisSize(p, KorvaBit(word, 1) ? 1 : 0);
    const unsigned source = KorvaDisDataUnit(KorvaBit(word, 0));
    const unsigned dest = kind == 2 && KorvaBit(word, 4) ? KorvaDisPartner(dis, source) : source;
    // In dual mode the top bit of a register field turns the operand into a DSP RAM address.
    // KorvaDisDspRam reads only the low four bits, so the field can be passed on unmasked.
    const bool ram = KorvaDisRev12(dis) && dual != 0;
    if (ram && rd > 15)
        q = KorvaDisDspRam(dis, q, dest, rd, kAccessWrite, false);
    else
        q = KorvaDisReg(dis, q, dest, rd, kAccessWrite, false);
    if (ram && KorvaBit(word, 18))
        return KorvaDisDspRam(dis, q, source, rs1, kAccessRead, true);
    return KorvaDisReg(dis, q, source, rs1, kAccessRead, true);
}

char* CallRelative(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word) {
    // Nothing is printed and dis->result is left alone, so the invalid mark that KorvaDisInst sets
    // before decoding still stands.
    if (KorvaDisRev10(dis))
        return q;
    KorvaDisValid(dis);
    dis->flow = kFlowCall;
    KorvaDisText(p, "CALLR");
    q = KorvaDisReg(dis, q, KorvaDisBaseUnit(KorvaBits(word, 4, 3)), KorvaBits(word, 2, 0),
                    kAccessRead, false);
    std::int32_t offset = KorvaDisSignExtend(KorvaBits(word, 23, 5), 19);
    if (dis->wordOffsets != 0)
        offset *= 4;
    return KorvaDisTarget(dis, q, offset, false, false);
}

char* JumpOrCall(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word) {
    const unsigned rd = KorvaBits(word, 23, 19);
    const unsigned code = KorvaBits(word, 1, 0);
    const unsigned unit = KorvaDisBaseUnit(code);
    KorvaDisValidIf(dis, !(KorvaIsAddress(unit) && rd == 16));
    const bool call = KorvaBit(word, 2);
    dis->flow = call ? kFlowCall : kFlowBranch;
    KorvaDisText(p, call ? "CALL" : "JUMP");
    q = KorvaDisReg(dis, q, unit, rd, kAccessRead, false);
    const std::uint32_t prev = dis->prevWord;
    // A MOVT of the same data register just before gives the high half of a 32-bit address.
    const bool paired = prev != 0xFFFFFFFFu && (prev >> 28) == 0 && KorvaBits(prev, 2, 0) == 5 &&
                        KorvaBits(prev, 23, 19) == rd &&
                        (KorvaBit(prev, 24) ? code == 2 : code == 1);
    if (paired) {
        // The halves are joined without sign extension, since a low half such as 0x8000 would
        // otherwise overwrite the high one. With 0x8012 before and 0x3456 here the target is
        // 0x80123456. An unpaired word prints only its own half, as a signed immediate.
        const std::uint32_t target = (KorvaBits(prev, 18, 3) << 16) | KorvaBits(word, 18, 3);
        return KorvaDisTarget(dis, q, static_cast<std::int32_t>(target), true, false);
    }
    return KorvaDisImm(q, KorvaDisSignExtend(KorvaBits(word, 18, 3), 16));
}

// Bits 7 and 0 select the form: neither is DCACHE, bit 7 alone LNKGET, bit 0 alone CACHEW, both
// CACHER. Each has its own reserved bits, hence the three checks on valid.
char* DataCache(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word) {
    if (!KorvaDisRev12(dis)) {
        dis->result = kNoSubEncoding;
        return q;
    }
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14);
    const unsigned addr = KorvaDisBaseUnit(KorvaBits(word, 6, 5));
    const unsigned data = KorvaDisBaseUnit(KorvaBits(word, 4, 3));
    const std::int32_t field = KorvaDisSignExtend(KorvaBits(word, 13, 8), 6);
    const bool bit7 = KorvaBit(word, 7), bit0 = KorvaBit(word, 0), longSize = KorvaBit(word, 1);
    bool valid;
    if (!bit7 && !bit0)
        valid = KorvaBits(word, 2, 0) == 0;
    else if (bit7 && !bit0)
        valid = KorvaBits(word, 13, 8) == 0;
    else
        valid = !KorvaBit(word, 2);
    if ((KorvaIsAddress(data) && rd == 16) || (KorvaIsAddress(addr) && rs1 == 16))
        valid = false;
    KorvaDisValidIf(dis, valid);

    if (bit7 && !bit0) {
        // The size sits in bits 1 and 2 here, unlike the bits 0 and 9 of StoreThroughRegister.
        const unsigned size = (longSize ? 1u : 0u) + (KorvaBit(word, 2) ? 2u : 0u);
        p = KorvaDisText(p, "LNKGET");
        KorvaDisSize(p, size);
        q = KorvaDisReg(dis, q, data, rd, kAccessWrite, false);
        if (size == 3)
            q = KorvaDisReg(dis, q, KorvaDisPartner(dis, data), rd, kAccessWrite, false);
        q = KorvaDisText(q, "[");
        q = KorvaDisReg(dis, q, addr, rs1, kAccessRead, true);
        return KorvaDisText(q, "]");
    }
    // From here on the operands continue at p, straight after the mnemonic, instead of at the
    // operand column. The functions return p for that reason, since q would point at the wrong
    // end.
    if (!bit0) {
        p = KorvaDisText(p, "DCACHE");
    } else {
        p = KorvaDisText(p, bit7 ? "CACHER" : "CACHEW");
        p = KorvaDisSize(p, longSize ? 3 : 2);
        p = KorvaDisText(p, " ");
    }
    if (bit7) {
        p = KorvaDisReg(dis, p, data, rd, kAccessWrite, false);
        if (longSize) {
            p = KorvaDisText(p, " ");
            p = KorvaDisReg(dis, p, KorvaDisPartner(dis, data), rd, kAccessWrite, false);
        }
    }
    p = KorvaDisText(p, " [ ");
    p = KorvaDisReg(dis, p, addr, rs1, kAccessRead, true);
    p = KorvaDisText(p, " + ");
    // The signed 6-bit field counts 64-byte steps for DCACHE and CACHEW, and steps of the access
    // size for CACHER. Field 0x3F is -1 and prints as -64, -4 or -8, in hexadecimal.
    p = KorvaDisImm(p, field * (bit7 ? (longSize ? 8 : 4) : 64));
    if (bit7)
        return KorvaDisText(p, " ]");
    p = KorvaDisText(p, " ], ");
    p = KorvaDisReg(dis, p, data, rd, kAccessRead, !(bit0 && longSize));
    if (bit0 && longSize) {
        p = KorvaDisText(p, " ");
        p = KorvaDisReg(dis, p, KorvaDisPartner(dis, data), rd, kAccessRead, true);
    }
    return p;
}

char* InstructionCache(KORVADISCONTEXT* dis, char* p, char* q, std::uint32_t word) {
    if (!KorvaDisRev12(dis)) {
        dis->result = kNoSubEncoding;
        return q;
    }
    // Must come before the general form, which would accept the all-zero word as an ICACHE with
    // two zero operands.
    if (KorvaBits(word, 23, 0) == 0) {
        KorvaDisValid(dis);
        KorvaDisText(p, "ICACHEEXIT");
        return q;
    }
    KorvaDisValidIf(dis, KorvaBits(word, 8, 5) == 0);
    p = KorvaDisText(p, "ICACHE");
    if (KorvaBit(word, 0))
        KorvaDisText(p, "R");
    q = KorvaDisImm(q, KorvaDisSignExtend(KorvaBits(word, 23, 9), 15));
    q = KorvaDisText(q, ",");
    return KorvaDisImm(q, static_cast<std::int32_t>(KorvaBits(word, 4, 1)));
}

} // namespace

char* KorvaDisControl(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    char* p = line + kMnemonicColumn;
    char* q = line + kOperandColumn;
    switch (KorvaBits(word, 27, 24)) {
    case 0:
        return Branch(dis, p, q, word);
    case 1:
    case 2:
        return PortRead(dis, p, q, word, dual);
    case 3:
        return Move(dis, p, q, word, dual);
    case 4:
        return StoreThroughRegister(dis, p, q, word, dual);
    case 5:
    case 6:
    case 7:
        return OffsetTransfer(dis, p, q, word, dual);
    case 8:
        return Lock(dis, p, q, word);
    case 9:
        return MoveImmediate(dis, p, q, word);
    case 10:
        return Extend(dis, p, q, word, dual);
    case 11:
        return CallRelative(dis, p, q, word);
    case 12:
        return JumpOrCall(dis, p, q, word);
    case 13:
        return DataCache(dis, p, q, word);
    case 14:
        return InstructionCache(dis, p, q, word);
    default:
        // Only sub-opcode 15 gets here. Its 24-bit immediate is never negative, so it prints
        // unsigned.
        KorvaDisValid(dis);
        dis->flow = kFlowSwitch;
        KorvaDisText(p, "SWITCH");
        return KorvaDisImm(q, static_cast<std::int32_t>(KorvaBits(word, 23, 0)));
    }
}

} // namespace korvadisasm
