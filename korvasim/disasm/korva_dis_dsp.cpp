// The DSP layer of the Korva disassembler: with the DSP option it is the decoder of the context.
// It finds the DSP variants the extension encodes in bits the core instruction set leaves
// reserved, writes their prefix ("D" and letters) in the columns before the mnemonic, removes the
// DSP bits and lets the base decoder print the rest in its dual mode, which turns on the dual-only
// forms and the DSP RAM operands. A parallel template transfer follows the operands. Major opcode
// 9, the DSP group, is decoded here alone; words without DSP bits pass through unchanged.

#include <cstdio>
#include <cstring>

#include "korvasim/disasm/korva_dis_groups.h"

namespace korvadisasm {

namespace {

constexpr int kPrefixColumns = 8;
constexpr int kTemplateColumn = 42;
constexpr int kTemplateWidth = 20;
constexpr int kMarkerEndColumn = 95;
constexpr std::uint32_t kResult2Coprocessor = 0x90000000u;
// The register fields a template transfer takes over in a register form.
constexpr std::uint32_t kTemplateFields = 0x00FFFE00u;

// Who prints a DSP form: the base decoder, or one of the layer's own printers.
enum class Printer { Base, AccumulatorAdd, AccumulatorOperand, MultiplyAccumulate, Shift };

// A DSP form on its way to the printers: its prefix, the word with the prefix and template bits
// removed, and the layer's own verdict on its option bits.
struct DspForm {
    char prefix[kPrefixColumns + 1] = "D";
    std::uint32_t word = 0;
    bool valid = true;
    bool transfer = false; // a template transfer follows the operands
    Printer printer = Printer::Base;
};

void AddLetters(DspForm& form, const char* letters) {
    std::size_t length = std::strlen(form.prefix);
    while (*letters != '\0' && length < kPrefixColumns)
        form.prefix[length++] = *letters++;
    form.prefix[length] = '\0';
}

unsigned BankOf(unsigned dataUnit) {
    return dataUnit == kUnitD1 ? kUnitDsp1 : kUnitDsp0;
}

char* Mnemonic(char* line, const char* name, bool setsFlags) {
    char* p = KorvaDisText(line + kMnemonicColumn, name);
    return setsFlags ? KorvaDisText(p, "S") : p;
}

// The address of a template transfer. Its fields sit from bit lo up: the increment register or
// step (4 bits), the mode bit, the address register (4 bits) and the address unit bit.
char* TemplateAddress(KORVADISCONTEXT* dis, char* p, std::uint32_t word, unsigned lo,
                      unsigned ramUnit, int access) {
    const unsigned step = KorvaBits(word, lo + 3, lo);
    const bool fixed = KorvaBit(word, lo + 4);
    const unsigned reg = KorvaBits(word, lo + 8, lo + 5);
    const bool second = KorvaBit(word, lo + 9);
    if (KorvaDisRev12(dis) && second && fixed && step == 8)
        return KorvaDisDspRam(dis, p, ramUnit, 16 | reg, access, true);
    const unsigned unit = second ? kUnitA1 : kUnitA0;
    p = KorvaDisText(p, "[");
    p = KorvaDisReg(dis, p, unit, reg, kAccessRead, true);
    if (fixed) {
        if (step == 1)
            p = KorvaDisText(p, "++");
        else if (step != 0)
            p = KorvaDisText(p, "--");
        if (step >= 2 && step != 3)
            KorvaDisInvalid(dis);
    } else {
        p = KorvaDisText(p, "+");
        p = KorvaDisReg(dis, p, unit, step, kAccessRead, true);
        p = KorvaDisText(p, "++");
    }
    return KorvaDisText(p, "]");
}

// Appends the template transfer of a register form after its operands, from column 42 on, and
// ends the line again.
char* AppendTemplate(KORVADISCONTEXT* dis, char* line, char* end, std::uint32_t word) {
    char* p = end;
    while (p > line + kTemplateColumn && p[-1] == ' ')
        --p;
    // Built aside first: the text never runs past the blank columns.
    char text[96];
    char* t = text;
    char number[8];
    std::snprintf(number, sizeof number, "T%X", KorvaBits(word, 12, 9));
    const unsigned ramUnit = KorvaDisDataUnit(KorvaBit(word, 24));
    if (KorvaBit(word, 13)) {
        t = KorvaDisText(t, number);
        t = KorvaDisText(t, ",");
        t = TemplateAddress(dis, t, word, 14, ramUnit, kAccessRead);
    } else {
        t = TemplateAddress(dis, t, word, 14, ramUnit, kAccessWrite);
        t = KorvaDisText(t, ",");
        t = KorvaDisText(t, number);
    }
    while (t < text + kTemplateWidth)
        *t++ = ' ';
    const std::size_t room =
        p < line + kBlankColumns ? static_cast<std::size_t>(line + kBlankColumns - p) : 0;
    const std::size_t length = static_cast<std::size_t>(t - text);
    std::memcpy(p, text, length < room ? length : room);
    p += length < room ? length : room;
    while (p < end)
        *p++ = ' ';
    return KorvaDisEndLine(line, p);
}

// Accumulator add: the bank register rd of the operation's unit, again, and the other bank's.
char* AccumulatorAdd(KORVADISCONTEXT* dis, char* line, std::uint32_t word) {
    const unsigned y = KorvaDisDataUnit(KorvaBit(word, 24));
    const unsigned rd = KorvaBits(word, 23, 19);
    KorvaDisValid(dis);
    Mnemonic(line, (word >> 28) == 0 ? "ADD" : "SUB", KorvaBit(word, 27));
    char* q = line + kOperandColumn;
    q = KorvaDisReg(dis, q, BankOf(y), rd, kAccessWrite, false);
    q = KorvaDisReg(dis, q, BankOf(y), rd, kAccessRead, false);
    return KorvaDisReg(dis, q, BankOf(KorvaDisPartner(dis, y)), rd, kAccessRead, true);
}

// Accumulator operand: a data register or DSP RAM address, the same for the first source unless
// the form moves or negates, and a bank register last.
char* AccumulatorOperand(KORVADISCONTEXT* dis, char* line, std::uint32_t word) {
    const unsigned y = KorvaDisDataUnit(KorvaBit(word, 24));
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14),
                   rs2 = KorvaBits(word, 13, 9);
    const bool add = (word >> 28) == 0, move = KorvaBit(word, 2);
    KorvaDisValidIf(dis, !move || rs1 == 0);
    Mnemonic(line, move ? (add ? "MOV" : "NEG") : (add ? "ADD" : "SUB"), KorvaBit(word, 27));
    char* q = line + kOperandColumn;
    q = KorvaDisDataReg(dis, q, y, rd, kAccessWrite, false, 1);
    if (!move)
        q = KorvaDisDataReg(dis, q, y, rs1, kAccessRead, false, 1);
    return KorvaDisReg(dis, q, BankOf(y), rs2, kAccessRead, true);
}

// Multiply-accumulate: into a bank register (an accumulator) when bits 2 or 7 ask for it, with
// bit 5 from a pair of bank registers that steps on.
char* MultiplyAccumulate(KORVADISCONTEXT* dis, char* line, std::uint32_t word,
                         std::uint32_t options) {
    const unsigned y = KorvaDisDataUnit(KorvaBit(word, 24));
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14);
    const bool accumulator = KorvaBit(options, 2) || KorvaBit(options, 7);
    KorvaDisValidIf(dis, !accumulator || (rd >= 16 && rd <= 23));
    Mnemonic(line, "MUL", KorvaBit(word, 27));
    char* q = line + kOperandColumn;
    if (accumulator)
        q = KorvaDisReg(dis, q, BankOf(y), rd, kAccessWrite, false);
    else
        q = KorvaDisDataReg(dis, q, y, rd, kAccessWrite, false, 1);
    q = KorvaDisDataReg(dis, q, y, rs1, kAccessRead, false, 1);
    if (!KorvaBit(options, 5))
        return KorvaDisSecondSource(dis, q, word, y, false, 1);
    q = KorvaDisText(q, "[");
    q = KorvaDisReg(dis, q, BankOf(y), KorvaBits(word, 11, 9), kAccessRead, true);
    q = KorvaDisText(q, "+");
    q = KorvaDisReg(dis, q, BankOf(y), 12 + KorvaBits(word, 13, 12), kAccessRead, true);
    return KorvaDisText(q, "++]");
}

// A shift whose source may be a bank register (bit 0).
char* DspShift(KORVADISCONTEXT* dis, char* line, std::uint32_t word, std::uint32_t options) {
    const unsigned y = KorvaDisDataUnit(KorvaBit(word, 24));
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14),
                   rs2 = KorvaBits(word, 13, 9);
    KorvaDisValid(dis);
    Mnemonic(line, KorvaDisShiftName(KorvaBits(options, 7, 6)), KorvaBit(word, 27));
    char* q = line + kOperandColumn;
    q = KorvaDisDataReg(dis, q, y, rd, kAccessWrite, false, 1);
    if (KorvaBit(options, 0))
        q = KorvaDisReg(dis, q, BankOf(y), rs1, kAccessRead, false);
    else
        q = KorvaDisDataReg(dis, q, y, rs1, kAccessRead, false, 1);
    return KorvaDisDataReg(dis, q, y, rs2, kAccessRead, true, 1);
}

// The prefix letters of a register form (bits 26..25 clear) of opcodes 0 to 7 with bit 8 or bit
// 1, and the bits that remain for the printers. Which option bits print as letters, and which
// the form itself reads, depends on the opcode.
DspForm RegisterForm(const KORVADISCONTEXT* dis, std::uint32_t word) {
    const unsigned op = word >> 28;
    const bool rev12 = KorvaDisRev12(dis);
    const bool logic = op >= 2 && op <= 4;
    std::uint32_t left = word; // option bits not yet taken by a letter
    std::uint32_t strip = 0x102u;
    auto set = [&left](unsigned bit) { return KorvaBit(left, bit); };
    auto take = [&left, &strip](unsigned bit) {
        left &= ~(1u << bit);
        strip |= 1u << bit;
    };
    DspForm form;
    if (set(4)) {
        AddLetters(form, "L");
        take(4);
    }
    const bool qualified = rev12 && logic && !set(3) && set(5);
    if (qualified) {
        AddLetters(form, "Q");
        take(5);
    }
    if (op == 6 && set(6)) {
        AddLetters(form, "U");
        take(6);
    }
    bool noteW = false;
    if (op == 5) {
        static const char* const kLanes[4] = {"", "R", "G", "B"};
        AddLetters(form, kLanes[KorvaBits(left, 3, 2)]);
        take(3);
        take(2);
        if (set(5) && set(1)) {
            noteW = true;
            take(5);
        }
    }
    if ((op <= 1 || op == 6 || (logic && !rev12)) && set(3)) {
        AddLetters(form, "M");
        take(3);
    } else if (rev12 && logic && set(7)) {
        // A letter, and in the forms with an accumulator also their choice of accumulator.
        AddLetters(form, "M");
    }
    if (op == 6) {
        static const char* const kAccumulate[4] = {"", "Z", "P", "N"};
        AddLetters(form, kAccumulate[(set(7) ? 2 : 0) + (set(2) ? 1 : 0)]);
        take(7);
        take(2);
        if (set(5)) {
            AddLetters(form, set(0) ? "C" : "S");
            take(5);
            take(0);
        }
    }
    if (set(5) && (op <= 1 || op == 5 || (logic && !rev12))) {
        AddLetters(form, "O");
        take(5);
    }
    if (noteW)
        AddLetters(form, "W");
    if (!KorvaBit(word, 8))
        AddLetters(form, "X");
    if (KorvaBit(word, 1)) {
        AddLetters(form, "T");
        form.transfer = true;
        strip |= kTemplateFields;
    }

    // The layer's own printers, for forms with the DSP marker.
    const unsigned rd = KorvaBits(word, 23, 19), rs2 = KorvaBits(word, 13, 9);
    if (KorvaBit(word, 8)) {
        if (op <= 1 && (word & 0x7FFFFu) == 0x140u && rd >= 16 && rd <= 23)
            form.printer = Printer::AccumulatorAdd;
        else if (op <= 1 && KorvaBit(word, 7) && !KorvaBit(word, 6) && !KorvaBit(word, 0) &&
                 !form.transfer && rs2 >= 16 && rs2 <= 23)
            form.printer = Printer::AccumulatorOperand;
        else if (op == 6 && (KorvaBit(word, 5) || KorvaBit(word, 2) || KorvaBit(word, 7)))
            form.printer = Printer::MultiplyAccumulate;
        else if (op == 5 && ((KorvaBit(word, 7) && !KorvaBit(word, 6)) || KorvaBit(word, 0)))
            form.printer = Printer::Shift;
    }

    // Option bits no letter took: the ones the form reads stay, the others make it invalid.
    std::uint32_t reads = 0;
    if (op <= 1)
        reads = form.printer != Printer::Base ? 0xC4u : 0x04u;
    else if (logic && rev12) {
        const bool lanes = KorvaBit(word, 3), accumulator = KorvaBit(word, 6);
        reads = 0x48u;
        if (lanes && !accumulator)
            reads |= 0x04u;
        if (accumulator && !lanes)
            reads |= 0x80u;
        if (qualified && !(accumulator && !lanes))
            form.valid = false; // "Q" belongs to the forms with an accumulator
    } else if (op == 5)
        reads = 0xC0u;
    else if (op == 7)
        reads = 0x2Cu;
    const std::uint32_t stray = left & 0xFCu & ~reads;
    if (stray != 0) {
        form.valid = false;
        strip |= stray;
    }
    form.word = word & ~strip;
    return form;
}

// The layer's own printers of register forms; the option bits come from the word as it was.
char* SpecialPrinter(KORVADISCONTEXT* dis, char* line, std::uint32_t word, const DspForm& form) {
    switch (form.printer) {
    case Printer::AccumulatorAdd:
        return AccumulatorAdd(dis, line, word);
    case Printer::AccumulatorOperand:
        return AccumulatorOperand(dis, line, form.word);
    case Printer::MultiplyAccumulate:
        return MultiplyAccumulate(dis, line, form.word, word);
    case Printer::Shift:
        return DspShift(dis, line, form.word, word);
    default:
        return nullptr;
    }
}

// Opcodes 0 to 7: which words carry DSP bits depends on the form (bits 26..25).
bool DataUnitForm(const KORVADISCONTEXT* dis, std::uint32_t word, DspForm& form) {
    const unsigned op = word >> 28;
    const unsigned y = KorvaDisDataUnit(KorvaBit(word, 24));
    switch (KorvaBits(word, 26, 25)) {
    case 0:
        if ((word & 0x102u) != 0) {
            form = RegisterForm(dis, word);
            return true;
        }
        // The forms of opcodes 2 to 4 with an accumulator also come without the DSP marker,
        // and then without a prefix.
        if (KorvaDisRev12(dis) && op >= 2 && op <= 4 && KorvaBit(word, 6) && !KorvaBit(word, 3)) {
            form.prefix[0] = '\0';
            form.word = word;
            return true;
        }
        return false;
    case 1:
        if ((word & 3u) != 3u)
            return false;
        if (KorvaBit(word, 2))
            AddLetters(form, "L");
        form.word = word & ~7u;
        return true;
    case 2:
        if (KorvaBits(word, 8, 5) != 15)
            return false;
        // Unit 15 writes the operation's own unit. Where bits 8..5 are no unit field, the bits
        // the form reads stay: the shift kind of bits 7..6, the multiply's size in bit 6.
        if (op <= 4)
            form.word = (word & ~0x1E0u) | y << 5;
        else
            form.word = word & ~(op == 5 ? 0x120u : op == 6 ? 0x1A0u : 0x1E0u);
        return true;
    default:
        return false;
    }
}

// Opcodes 11 and 12 with bits 27 and 0: the register-list transfers of the DSP.
DspForm DspListTransfer(const KORVADISCONTEXT* dis, std::uint32_t word) {
    DspForm form;
    const bool load = (word >> 28) == 12;
    const unsigned sub = KorvaBits(word, 27, 24), rd = KorvaBits(word, 23, 19);
    if (KorvaBit(word, 8)) {
        if (!load)
            AddLetters(form, "W");
        else if (rd == 22 || rd == 23)
            AddLetters(form, "B");
        else if (rd == 24)
            AddLetters(form, "BH");
        else if (rd == 25)
            AddLetters(form, "WH");
    }
    if (load && sub == 12) {
        if (KorvaBits(word, 2, 0) > 1)
            form.valid = false;
        else if (KorvaDisRev10Or11(dis) && (rd == 22 || rd == 23))
            form.valid = false;
    }
    if (load && KorvaDisRev12(dis) && (sub == 8 || sub == 9))
        form.valid = false;
    form.word = word & ~1u;
    return form;
}

// The registers of a SETD or GETD: one bank register, or with "L" it and the same register of the
// other bank.
char* BankRegisters(KORVADISCONTEXT* dis, char* q, std::uint32_t word, unsigned reg, int access,
                    bool load) {
    const unsigned bank = KorvaBit(word, 0) ? kUnitDsp1 : kUnitDsp0;
    const bool pair = KorvaBit(word, 2);
    q = KorvaDisReg(dis, q, bank, reg, access, !load && !pair);
    if (pair)
        q = KorvaDisReg(dis, q, bank == kUnitDsp0 ? kUnitDsp1 : kUnitDsp0, reg, access, !load);
    return q;
}

char* Immediates(char* q, std::uint32_t word, unsigned count) {
    for (unsigned k = 0; k < count; ++k) {
        if (k != 0)
            q = KorvaDisText(q, ", ");
        const unsigned lo = 19 - 5 * k;
        q = KorvaDisImm(q, static_cast<std::int32_t>(KorvaBits(word, lo + 4, lo)));
    }
    return q;
}

// Major opcode 9, the DSP group, by bits 27..24.
char* DspGroup(KORVADISCONTEXT* dis, char* line, std::uint32_t word, DspForm& form) {
    const unsigned value = KorvaBits(word, 27, 24);
    const unsigned rd = KorvaBits(word, 23, 19), rs1 = KorvaBits(word, 18, 14);
    const unsigned bank = KorvaBit(word, 0) ? kUnitDsp1 : kUnitDsp0;
    const unsigned data = KorvaDisDataUnit(KorvaBit(word, 0));
    char* p = line + kMnemonicColumn;
    char* q = line + kOperandColumn;
    char digit[8];
    std::snprintf(digit, sizeof digit, "T%X", KorvaBits(word, 3, 0));
    switch (value) {
    case 0:
    case 5:
        KorvaDisValidIf(dis, value == 0 || !KorvaDisRev10(dis));
        if (value == 5)
            AddLetters(form, "H");
        KorvaDisText(p, digit);
        return Immediates(q, word, 4);
    case 1: {
        KorvaDisValidIf(dis, (KorvaBit(word, 1) || KorvaBits(word, 13, 3) == 0) &&
                                 (rd != 12 || KorvaDisRev12(dis)));
        if (KorvaBit(word, 2))
            AddLetters(form, "L");
        KorvaDisText(p, "MOV");
        q = KorvaDisReg(dis, q, bank, rd, kAccessWrite, false);
        if (KorvaBit(word, 1))
            return KorvaDisImm(q, KorvaDisSignExtend(KorvaBits(word, 18, 3), 16));
        return KorvaDisReg(dis, q, data, rs1, kAccessRead, true);
    }
    case 2:
        KorvaDisValidIf(dis, KorvaBits(word, 13, 3) == 0 && !KorvaBit(word, 1));
        if (KorvaBit(word, 2))
            AddLetters(form, "L");
        KorvaDisText(p, "MOV");
        q = KorvaDisReg(dis, q, data, rd, kAccessWrite, false);
        return KorvaDisReg(dis, q, bank, rs1, kAccessRead, true);
    case 3:
        KorvaDisValidIf(dis, KorvaBits(word, 8, 4) == 0 && !KorvaDisRev10(dis));
        KorvaDisText(p, digit);
        return Immediates(q, word, 3);
    case 4: {
        KorvaDisValid(dis);
        const bool load = KorvaBit(word, 8);
        unsigned reg = rd;
        if (KorvaBits(word, 23, 22) == 3) {
            AddLetters(form, "H");
            reg &= ~8u;
        }
        p = KorvaDisText(p, load ? "GET" : "SET");
        KorvaDisText(p, KorvaBit(word, 2) ? "L" : "D");
        const unsigned ramUnit = KorvaDisDataUnit(KorvaBit(word, 24));
        if (load) {
            q = BankRegisters(dis, q, word, reg, kAccessWrite, true);
            return TemplateAddress(dis, q, word, 9, ramUnit, kAccessRead);
        }
        q = TemplateAddress(dis, q, word, 9, ramUnit, kAccessWrite);
        q = KorvaDisText(q, ",");
        return BankRegisters(dis, q, word, reg, kAccessRead, false);
    }
    default:
        dis->result = kNoSubEncoding;
        return q;
    }
}

// Step 5 of every word: a printed condition with an alternate name puts that name in the
// prefix, which a word without one gets for it ("D" for a branch, else "DX").
void ConditionPrefix(KORVADISCONTEXT* dis, char* line, std::uint32_t word) {
    const auto result = static_cast<std::uint32_t>(dis->result);
    if ((result & kInvalidBit) != 0 || (result & kConditionPrinted) == 0)
        return;
    const char* alternate = dis->altCondNames[KorvaBits(word, 4, 1)];
    if (alternate == nullptr || alternate[0] == '\0')
        return;
    int at = 0;
    if (line[0] != 'D') {
        const char* start = (word >> 24) == 0xA0u ? "D" : "DX";
        for (; start[at] != '\0'; ++at)
            line[at] = start[at];
    } else {
        while (at < kPrefixColumns && line[at] != ' ')
            ++at;
    }
    for (; *alternate != '\0' && at < kPrefixColumns; ++at)
        line[at] = *alternate++;
}

} // namespace

char* KorvaDisDsp(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int /*dual*/) {
    dis->result2 = kInvalidBit;
    const unsigned major = word >> 28;
    DspForm form;
    bool dsp = false;
    char* end = nullptr;
    switch (major) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        dsp = DataUnitForm(dis, word, form);
        break;
    case 9:
        dsp = true;
        form.word = word;
        end = KorvaDisEndLine(line, DspGroup(dis, line, word, form));
        break;
    case 10:
        if (KorvaBits(word, 27, 24) == 10 && KorvaBit(word, 8)) {
            dsp = true;
            if (KorvaBit(word, 4))
                AddLetters(form, "L");
            form.word = word & ~0x110u;
        }
        break;
    case 11:
    case 12:
        if (KorvaBit(word, 27) && KorvaBit(word, 0)) {
            dsp = true;
            form = DspListTransfer(dis, word);
        }
        break;
    case 13:
    case 14:
    case 15:
        dis->result2 = kResult2Coprocessor;
        break;
    default:
        break;
    }
    if (!dsp) {
        end = KorvaDisBase(dis, line, word, 0);
        ConditionPrefix(dis, line, word);
        return end;
    }
    if (end == nullptr) {
        end = SpecialPrinter(dis, line, word, form);
        if (end != nullptr)
            end = KorvaDisEndLine(line, end);
        else
            end = KorvaDisBase(dis, line, form.word, 1);
    }
    if (!form.valid)
        KorvaDisInvalid(dis);
    std::memcpy(line, form.prefix, std::strlen(form.prefix));
    if (form.transfer)
        end = AppendTemplate(dis, line, end, word);
    if (dis->result == kNoMajorDecoder || dis->result == kNoSubEncoding) {
        // No encoding below: the letters go, "D" stays.
        for (int i = 1; i < kPrefixColumns; ++i)
            line[i] = ' ';
        if (form.valid && major != 9 && end < line + kMarkerEndColumn) {
            while (end < line + kMarkerEndColumn)
                *end++ = ' ';
            *end = '\0';
        }
        return end;
    }
    ConditionPrefix(dis, line, word);
    return end;
}

} // namespace korvadisasm
