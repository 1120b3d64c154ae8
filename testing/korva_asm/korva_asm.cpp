/*
 * Assembles one line of instruction text into a 32-bit word by matching it against a table of
 * instruction forms, and draws random words of a chosen form. The table gives each form its fixed
 * bits and a list of tokens that tie pieces of text to bit fields. Assemble tries the forms in
 * table order, alias forms last; a Matcher walks the tokens over the text and settles bits in a
 * State until both end together. Generate reads the same tokens to learn which bits may vary. The
 * table is built on first use and not changed afterwards.
 */
#include "testing/korva_asm/korva_asm.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace korva_asm {

// The table's types (the forms the header names hold them).
namespace table {

// Unit codes of the instruction fields.
enum : unsigned {
    // The values themselves are stored in words: a 4-bit unit field holds them as they are and a
    // 2-bit unit field holds the first four. SetUnit also indexes an array with CT to A1, so
    // renumbering a unit changes the encoding.
    CT = 0,
    D0 = 1,
    D1 = 2,
    A0 = 3,
    A1 = 4,
    PCU = 5,
    CP = 6,
    TR = 7,
    TT = 8,
    FX = 9,
    DSP0 = 14, // the DSP register banks of D0 and D1
    DSP1 = 15
};

// How an operand's unit is encoded: one unit only, a 1-bit data or address unit select, the 2-bit
// base-unit code (0 A1, 1 D0, 2 D1, 3 A0), the same code in two fields (at and at + 2), a 4-bit
// unit code, or the partner (D0 with D1, A0 with A1) of one of those.
enum class UnitKind {
    Fixed,
    Data,
    PartnerData,
    Addr,
    Base,
    // With D1 at bit 0, code 2 lands in bits 1..0 and again in bits 3..2, giving 1010.
    BaseTwice,
    Unit4,
    PartnerBase,
    PartnerUnit4,
    Bank,        // the DSP register bank of the data unit a 1-bit select names
    PartnerBank, // the other bank
    Unit2,       // a 2-bit unit code (CT, D0, D1, A0)
    PartnerUnit2
};
struct UnitField {
    UnitKind kind;
    unsigned at; // the unit for Fixed, else the field's lowest bit
};

enum class Kind {
    Lit,      // literal text
    Opt,      // text present exactly when a bit is set
    Choice,   // one of several texts, by the index the bits make
    Cond,     // a condition name, 4 bits
    Reg,      // a register: a unit and a number field
    Other,    // the other-unit register of the data-unit groups
    Imm,      // "#0x%x" or "#-0x%x"
    Target,   // "#%d ; bytes" with " -> 0x%x" when the address is known
    List,     // registers of one unit: the first in the number field, the others as mask bits
    PortList, // a port register and the read pipeline once for each further word
    AltCond,  // the alternate name of a 4-bit condition in the DSP prefix, or nothing
    Template, // the address of a DSP template transfer, with its template register when asked
};

// One piece of a form's text together with the bits it stands for. A token fills in the members
// its kind uses and leaves the rest at their defaults. A new kind that owns bits has to be taught
// to both Matcher::Match and FieldBits, or Generate will not vary it.
struct Token {
    Kind kind = Kind::Lit;
    std::string text;
    std::vector<std::string> options;
    std::vector<unsigned> bits; // Opt: one bit; Choice: the index bits, lowest first
    UnitField unit{UnitKind::Fixed, 0};
    unsigned lo = 0, width = 0; // the number, immediate or target field
    int fixedReg = -1;          // a register the form names without a field
    unsigned plus = 0;          // the register after the one the field names (a pair's second)
    bool isSigned = false;
    int scale = 1;
    std::vector<unsigned> scaleBits; // the immediate is scaled by 1 << (index of these bits)
    bool invert = false;             // Opt: the text is present when the bit is clear
    bool emptyMatches = false;       // Choice: an empty option stands for its index
    bool ram = false;      // Reg: from revision 1.2 registers from 16 on are DSP RAM addresses
    bool write = false;    // Reg with ram, Template: the address is written
    unsigned base = 0;     // Reg: the register is base plus the field
    bool numbered = false; // Template: the template register and its order follow
    bool count = false;    // Imm: a count of words, the field its mask of contiguous bits
};

} // namespace table

// A word has this form when its bits under mask equal match. The bits outside mask belong to the
// tokens; one that no token covers stays as match has it, which is 0 in the usual row. revisions
// is a set of bits, so one form can serve several revisions.
struct Form {
    const char* name;
    std::uint32_t mask, match;
    unsigned revisions;
    std::vector<table::Token> tokens;
    bool alias = false;
    bool dsp = false; // a form of the DSP extension, printed with its prefix
};

namespace table {

// The index is the 4-bit code, so EQ is 1 and NV is 15. No entry is empty: a form with a condition
// token needs the name in the text, even A for code 0.
const char* const kConditions[16] = {"A",  "EQ", "NE", "CS", "CC", "MI", "PL", "VS",
                                     "VC", "HI", "LS", "GE", "LT", "GT", "LE", "NV"};

// Register names by unit, as the instruction set spells them; numbered spellings (D0.5) are
// read by rule.
struct Named {
    const char* name;
    unsigned unit, reg;
};
// Two names may lead to one register: RD and RA both read as CP 16. The lookup compares whole
// names, so RA standing before RAPF does no harm.
const Named kNamed[] = {
    {"TXENABLE", CT, 0},   {"TXMODE", CT, 1},     {"TXSTATUS", CT, 2},   {"TXRPT", CT, 3},
    {"TXTIMER", CT, 4},    {"TXL1START", CT, 5},  {"TXL1END", CT, 6},    {"TXL1COUNT", CT, 7},
    {"TXL2START", CT, 8},  {"TXL2END", CT, 9},    {"TXL2COUNT", CT, 10}, {"TXBPOBITS", CT, 11},
    {"TXMRSIZE", CT, 12},  {"TXTIMERI", CT, 13},  {"TXDRCTRL", CT, 14},  {"TXDRSIZE", CT, 15},
    {"TXCATCH0", CT, 16},  {"TXCATCH1", CT, 17},  {"TXCATCH2", CT, 18},  {"TXCATCH3", CT, 19},
    {"TXDEFR", CT, 20},    {"TXCPRS", CT, 21},    {"TXINTERN0", CT, 23}, {"TXAMAREG0", CT, 24},
    {"TXAMAREG1", CT, 25}, {"TXAMAREG2", CT, 26}, {"TXAMAREG3", CT, 27}, {"TXDIVTIME", CT, 28},
    {"TXPRIVEXT", CT, 29}, {"TXTACTCYC", CT, 30}, {"TXIDLECYC", CT, 31}, {"D0Re0", D0, 0},
    {"D0Ar6", D0, 1},      {"D0Ar4", D0, 2},      {"D0Ar2", D0, 3},      {"D0FrT", D0, 4},
    {"D1Re0", D1, 0},      {"D1Ar5", D1, 1},      {"D1Ar3", D1, 2},      {"D1Ar1", D1, 3},
    {"D1RtP", D1, 4},      {"A0StP", A0, 0},      {"A0FrP", A0, 1},      {"A1GbP", A1, 0},
    {"A1LbP", A1, 1},      {"CPC0", A0, 16},      {"CPC1", A1, 16},      {"PC", PCU, 0},
    {"PCX", PCU, 1},       {"RD", CP, 16},        {"RA", CP, 16},        {"RAPF", CP, 17},
    {"RAM8X32", CP, 22},   {"RAM8X", CP, 23},     {"RABZ", CP, 24},      {"RAWZ", CP, 25},
    {"RADZ", CP, 26},      {"RABX", CP, 28},      {"RAWX", CP, 29},      {"RADX", CP, 30},
    {"RAMX", CP, 31},      {"TXSTAT", TR, 0},     {"TXMASK", TR, 1},     {"TXSTATI", TR, 2},
    {"TXMASKI", TR, 3},    {"TXPOLL", TR, 4},     {"TXGPIOI", TR, 5},    {"TXPOLLI", TR, 6},
    {"TXGPIOO", TR, 7},    {"TTEXEC", TT, 0},     {"TTCTRL", TT, 1},     {"TTMARK", TT, 2},
    {"TTREC", TT, 3},      {"GTEXEC", TT, 4},
};
// The last member is a limit here, not a register: the number after the dot has to be below it.
// D0.31 is read and D0.32 is not. A unit without a row, such as TR or TT, can be reached by its
// names alone, and so can the CP registers from 16 on.
const Named kNumbered[] = {{"CT", CT, 32}, {"D0", D0, 32}, {"D1", D1, 32}, {"A0", A0, 16},
                           {"A1", A1, 16}, {"CP", CP, 8},  {"FX", FX, 16}};

// Indexed by the same 4-bit code as kConditions, so HEQ at 5 goes with MI. Codes 0 and 15 have no
// alternate name and print nothing.
const char* const kAltConditions[16] = {"",    "LEQ", "LNE", "LCS", "LCC", "HEQ", "HNE", "HCS",
                                        "HCC", "LHI", "LLS", "HHI", "HLS", "EEQ", "ECS", ""};

// The DSP banks' names: pointers and increments (revision 1.2 on, or the older ones) and
// accumulators.
struct BankName {
    std::string name;
    unsigned unit, reg;
};
const std::vector<BankName>& BankNames() {
    static const std::vector<BankName> names = [] {
        std::vector<BankName> all;
        static const char* const kPointers[8] = {"AR", "AR", "AW", "AW", "BR", "BR", "BW", "BW"};
        for (unsigned b = 0; b < 2; ++b) {
            const std::string d = "D" + std::to_string(b);
            const std::string n = std::to_string(b);
            // The low three bits pick the pointer name, bit 0 the number after the dot, and from 8
            // on the name is that of the increment. For r = 10 that is kPointers[2], "I." and 0,
            // so D0AWI.0.
            for (unsigned r = 0; r < 16; ++r)
                all.push_back({d + kPointers[r & 7] + (r >= 8 ? "I." : ".") + std::to_string(r & 1),
                               DSP0 + b, r});
            for (unsigned r = 0; r < 8; ++r) {
                all.push_back({"PR" + n + "." + std::to_string(r), DSP0 + b, r});
                // The accumulators take 16 to 23 of their bank, so AC1.2 is register 18. Several
                // forms rely on this range by fixing the top two bits of a 5-bit register field to
                // 10.
                all.push_back({"AC" + n + "." + std::to_string(r), DSP0 + b, 16 + r});
            }
            for (unsigned r = 0; r < 4; ++r)
                all.push_back({"PI" + n + "." + std::to_string(r), DSP0 + b, 12 + r});
        }
        return all;
    }();
    return names;
}

// A DSP RAM address of data unit D0 or D1 from a 5-bit field: the pointer by bits 3..2 (read or
// written), then by bits 1..0 nothing, "++", or "+" and an increment register.
std::string DspRamText(unsigned unit, unsigned field, bool write) {
    // Reading through D1 with field 26, binary 11010: bits 3..2 are 2, which is BR.0; bits 1..0
    // are 2, which is an increment ending in .0; bit 3 is set, which makes it a B increment. The
    // text is [D1BR.0+D1BRI.0]. Bit 4 is not looked at, as the callers pass fields from 16 to 31.
    const std::string d = unit == D1 ? "D1" : "D0";
    static const char* const kRead[4] = {"AR.0", "AR.1", "BR.0", "BR.1"};
    static const char* const kWritten[4] = {"AW.0", "AW.1", "BW.0", "BW.1"};
    std::string text = "[" + d + (write ? kWritten : kRead)[(field >> 2) & 3];
    const unsigned modify = field & 3;
    if (modify == 1)
        text += "++";
    else if (modify >= 2)
        text += "+" + d + ((field & 8) != 0 ? "B" : "A") + (write ? "WI" : "RI") +
                (modify == 2 ? ".0" : ".1");
    return text + "]";
}

// The dot counts as part of a name, so D0.5 is one run. Commas, brackets, blanks and plus signs
// end it.
bool NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

// The register named at pos: its unit, number and the position after it.
bool ReadRegister(const std::string& text, std::size_t& pos, unsigned& unit, unsigned& reg) {
    // The whole run of name characters is taken before anything is compared, so RAPF cannot be
    // read as RA with PF left over. pos, unit and reg change on success alone, which lets a caller
    // try another reading at the same place.
    std::size_t end = pos;
    while (end < text.size() && NameChar(text[end]))
        ++end;
    const std::string name = text.substr(pos, end - pos);
    for (const Named& n : kNamed) {
        if (name == n.name) {
            unit = n.unit;
            reg = n.reg;
            pos = end;
            return true;
        }
    }
    for (const BankName& n : BankNames()) {
        if (name == n.name) {
            unit = n.unit;
            reg = n.reg;
            pos = end;
            return true;
        }
    }
    for (const Named& n : kNumbered) {
        const std::size_t length = std::strlen(n.name);
        // The size test asks for at least one character after the dot, and strtoul then has to use
        // up all of them: D0.5 gives 5 while D0.5x is refused.
        if (name.size() > length + 1 && name.compare(0, length, n.name) == 0 &&
            name[length] == '.') {
            char* stop = nullptr;
            const unsigned long number = std::strtoul(name.c_str() + length + 1, &stop, 10);
            if (*stop != '\0' || number >= n.reg)
                return false;
            unit = n.unit;
            reg = static_cast<unsigned>(number);
            pos = end;
            return true;
        }
    }
    return false;
}

// 99 stands for no partner. It is beyond each limit that SetUnit tests, so a pair whose second
// register belongs to a unit such as CT or FX is refused there.
unsigned Partner(unsigned unit) {
    switch (unit) {
    case D0:
        return D1;
    case D1:
        return D0;
    case A0:
        return A1;
    case A1:
        return A0;
    default:
        return 99;
    }
}

// The word being built: its bits and which of them are settled.
struct State {
    // known starts as the form's mask and grows with each field a token settles. A State is handed
    // on by copy, so an attempt that fails leaves the caller's bits as they were.
    std::uint32_t word, known;

    // Fails when the value does not fit the width or contradicts a bit that is already known. This
    // is what makes two tokens over one field agree: in "ADD D0.1,D0.1,#0x5" the first register
    // settles bits 23..19 as 1, and the second passes because it is 1 again.
    bool Set(unsigned lo, unsigned width, std::uint32_t value) {
        if (width < 32 && (value >> width) != 0)
            return false;
        // Shifting a 32-bit value by 32 is undefined in C++, so a full-width field gets its mask
        // without a shift.
        const std::uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) << lo;
        const std::uint32_t bits = (value << lo) & mask;
        if (((word ^ bits) & known & mask) != 0)
            return false;
        word = (word & ~mask) | bits;
        known |= mask;
        return true;
    }
    // Does not ask whether the bits are known: an undecided bit reads as it stands in match. The
    // token that settles a bit therefore has to come before a token that reads it. width must be
    // below 32.
    std::uint32_t Get(unsigned lo, unsigned width) const {
        return (word >> lo) & ((1u << width) - 1);
    }
};

// Gives false when the field cannot name the unit or its bits clash with known ones. The partner
// kinds receive the unit written in the text and store the other one. In the pair D0.1,D1.2 the
// second register stores the code of D0, so it agrees with the first in the same field.
bool SetUnit(State& s, const UnitField& field, unsigned unit) {
    switch (field.kind) {
    case UnitKind::Fixed:
        return unit == field.at;
    case UnitKind::Data:
        return (unit == D0 || unit == D1) && s.Set(field.at, 1, unit == D1);
    case UnitKind::PartnerData:
        return (unit == D0 || unit == D1) && s.Set(field.at, 1, unit == D0);
    case UnitKind::Addr:
        return (unit == A0 || unit == A1) && s.Set(field.at, 1, unit == A1);
    case UnitKind::Base:
    case UnitKind::BaseTwice:
    case UnitKind::PartnerBase: {
        if (field.kind == UnitKind::PartnerBase)
            unit = Partner(unit);
        // Indexed by the unit code: CT has no base code, D0 is 1, D1 is 2, A0 is 3 and A1 is 0.
        // The test against A1 keeps larger units, and the 99 of a missing partner, out of the
        // array.
        static const int kCodes[5] = {-1, 1, 2, 3, 0};
        if (unit > A1 || kCodes[unit] < 0)
            return false;
        const unsigned code = static_cast<unsigned>(kCodes[unit]);
        return s.Set(field.at, 2, code) &&
               (field.kind != UnitKind::BaseTwice || s.Set(field.at + 2, 2, code));
    }
    case UnitKind::Unit4:
        return unit < 16 && s.Set(field.at, 4, unit);
    case UnitKind::PartnerUnit4:
        return Partner(unit) < 16 && s.Set(field.at, 4, Partner(unit));
    case UnitKind::Unit2:
        return unit < 4 && s.Set(field.at, 2, unit);
    case UnitKind::PartnerUnit2:
        return Partner(unit) < 4 && s.Set(field.at, 2, Partner(unit));
    case UnitKind::Bank:
        return (unit == DSP0 || unit == DSP1) && s.Set(field.at, 1, unit == DSP1);
    case UnitKind::PartnerBank:
        return (unit == DSP0 || unit == DSP1) && s.Set(field.at, 1, unit == DSP0);
    }
    return false;
}

// Takes one to eight hexadecimal digits, so the magnitude fits 32 bits and stoll cannot overflow.
// The sign stands between the # and the 0x: #-0x10 is -16. pos moves past the prefix even when the
// digits are then refused, so callers pass a copy of their position.
bool ReadImmediate(const std::string& text, std::size_t& pos, long long& value) {
    bool negative = false;
    if (text.compare(pos, 3, "#0x") == 0) {
        pos += 3;
    } else if (text.compare(pos, 4, "#-0x") == 0) {
        negative = true;
        pos += 4;
    } else {
        return false;
    }
    std::size_t end = pos;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])))
        ++end;
    if (end == pos || end - pos > 8)
        return false;
    value = std::stoll(text.substr(pos, end - pos), nullptr, 16);
    if (negative)
        value = -value;
    pos = end;
    return true;
}

// Turns a value into the contents of its field. With a scale of 64 and six signed bits, #-0x40
// becomes -1, which lies within -32..31, and masking with 63 stores 0x3F. An unsigned field
// refuses negative values instead of wrapping them.
bool SetNumber(State& s, const Token& t, long long value) {
    int scale = t.scale;
    if (!t.scaleBits.empty()) {
        // The scale follows the operand size that an earlier token or the mask has already
        // settled. With bits {1, 2} and the size D, bit 2 is set and bit 1 clear, so the index is
        // 2 and the scale 4.
        unsigned index = 0;
        for (std::size_t k = 0; k < t.scaleBits.size(); ++k)
            index |= s.Get(t.scaleBits[k], 1) << k;
        scale = 1 << index;
    }
    // The division would drop the remainder and encode another offset: #0x6 with a scale of 4 has
    // no encoding and is refused.
    if (value % scale != 0)
        return false;
    value /= scale;
    const long long span = 1LL << t.width;
    if (t.isSigned) {
        if (value < -span / 2 || value >= span / 2)
            return false;
        value &= span - 1;
    } else if (value < 0 || value >= span) {
        return false;
    }
    return s.Set(t.lo, t.width, static_cast<std::uint32_t>(value));
}

// Holds references to the form and the text, so both have to outlive it. address is the
// instruction's own place, with 0 meaning that it is not known.
struct Matcher {
    const Form& form;
    const std::string& text;
    std::uint32_t address;
    unsigned revision;

    bool Rev12() const { return (revision & kFromRevision12) != 0; }

    // The address of a template transfer at pos, its fields from bit lo up (the step or
    // increment register, the mode bit, the address register, the address unit bit).
    bool TemplateAddress(std::size_t& pos, State& s, unsigned lo, bool write) const {
        if (text.compare(pos, 1, "[") != 0)
            return false;
        // From revision 1.2 the DSP RAM spellings are tried first. They are stored with the mode
        // bit set and 8 in the step field, a value that the address-unit spellings below do not
        // use. The data unit is not read from the text but from bit 24, which has to be settled by
        // then. Text that fits none of them goes on as an A0 or A1 register.
        if (Rev12()) {
            const unsigned unit = s.Get(24, 1) != 0 ? D1 : D0;
            for (unsigned f = 16; f < 32; ++f) {
                const std::string ram = DspRamText(unit, f, write);
                if (text.compare(pos, ram.size(), ram) == 0) {
                    pos += ram.size();
                    return s.Set(lo + 9, 1, 1) && s.Set(lo + 4, 1, 1) && s.Set(lo, 4, 8) &&
                           s.Set(lo + 5, 4, f & 15);
                }
            }
        }
        // The register field has four bits, so CPC0 and CPC1, which are register 16 of their
        // units, are refused.
        unsigned unit = 0, reg = 0;
        std::size_t at = pos + 1;
        if (!ReadRegister(text, at, unit, reg) || (unit != A0 && unit != A1) || reg > 15 ||
            !s.Set(lo + 9, 1, unit == A1) || !s.Set(lo + 5, 4, reg))
            return false;
        // With the mode bit set the low four bits hold a step code. The bare "]" leaves the
        // address register alone and is stored as 0.
        const struct {
            const char* text;
            unsigned step;
        } steps[] = {{"++]", 1}, {"--]", 3}, {"]", 0}};
        for (const auto& step : steps) {
            if (text.compare(at, std::strlen(step.text), step.text) == 0) {
                pos = at + std::strlen(step.text);
                return s.Set(lo + 4, 1, 1) && s.Set(lo, 4, step.step);
            }
        }
        // With the mode bit clear the low four bits name an increment register of the same unit.
        // For lo = 9, "[A1.2+A1.3++]" sets bit 18 for A1, puts 2 in bits 17..14, clears bit 13 and
        // puts 3 in bits 12..9.
        unsigned incrementUnit = 0, increment = 0;
        if (text.compare(at, 1, "+") != 0)
            return false;
        ++at;
        if (!ReadRegister(text, at, incrementUnit, increment) || incrementUnit != unit ||
            increment > 15 || text.compare(at, 3, "++]") != 0)
            return false;
        pos = at + 3;
        return s.Set(lo + 4, 1, 0) && s.Set(lo, 4, increment);
    }

    // "Tn," before the address, or ",Tn" after it: the template register (hexadecimal).
    bool TemplateNumber(std::size_t& pos, State& s) const {
        if (text.compare(pos, 1, "T") != 0 || pos + 1 >= text.size())
            return false;
        // strchr also finds the null that ends kDigits, hence the separate test for a null
        // character. The digits are upper case: TC is template register 12, and Tc is refused.
        const char digit = text[pos + 1];
        const char* const kDigits = "0123456789ABCDEF";
        const char* at = digit != '\0' ? std::strchr(kDigits, digit) : nullptr;
        if (at == nullptr)
            return false;
        pos += 2;
        return s.Set(9, 4, static_cast<unsigned>(at - kDigits));
    }

    // Matches the tokens from ti on with the text from pos on: it tries the spellings of this
    // token and recurses for the rest. s is a copy in each call, so a choice that fails further
    // along is undone by returning. A match needs the tokens and the text to end together, and out
    // is written at that point alone.
    bool Match(std::size_t ti, std::size_t pos, State s, std::uint32_t& out) const {
        if (ti == form.tokens.size()) {
            if (pos != text.size())
                return false;
            out = s.word;
            return true;
        }
        const Token& t = form.tokens[ti];
        switch (t.kind) {
        case Kind::Lit:
            return text.compare(pos, t.text.size(), t.text) == 0 &&
                   Match(ti + 1, pos + t.text.size(), s, out);
        // Both readings settle the bit, the one with the text first. If the rest of the line does
        // not fit after taking an S, the S is left in place for the next token to use.
        case Kind::Opt: {
            State with = s;
            if (text.compare(pos, t.text.size(), t.text) == 0 &&
                with.Set(t.bits[0], 1, t.invert ? 0 : 1) &&
                Match(ti + 1, pos + t.text.size(), with, out))
                return true;
            return s.Set(t.bits[0], 1, t.invert ? 1 : 0) && Match(ti + 1, pos, s, out);
        }
        case Kind::Choice:
            // The first option that lets the rest of the line match wins. Its index is spread over
            // the listed bits, lowest first: the size D is index 2, so with bits {24, 26} bit 24
            // becomes 0 and bit 26 becomes 1.
            for (std::size_t i = 0; i < t.options.size(); ++i) {
                const std::string& option = t.options[i];
                // An empty option without emptyMatches marks bits this form has no text for, such
                // as the fourth size of LNKSET, whose bits belong to the pair form. Accepting it
                // would build the word of that other form.
                if ((option.empty() && !t.emptyMatches) ||
                    text.compare(pos, option.size(), option) != 0)
                    continue;
                State with = s;
                bool fits = true;
                for (std::size_t k = 0; k < t.bits.size(); ++k)
                    fits = fits && with.Set(t.bits[k], 1, (i >> k) & 1);
                if (fits && Match(ti + 1, pos + option.size(), with, out))
                    return true;
            }
            return false;
        case Kind::Cond:
            for (unsigned c = 0; c < 16; ++c) {
                const std::size_t length = std::strlen(kConditions[c]);
                State with = s;
                if (text.compare(pos, length, kConditions[c]) == 0 && with.Set(t.lo, 4, c) &&
                    Match(ti + 1, pos + length, with, out))
                    return true;
            }
            return false;
        case Kind::Reg: {
            unsigned unit = 0, reg = 0;
            std::size_t at = pos;
            if (t.ram && Rev12() && text.compare(pos, 1, "[") == 0) {
                // The field cannot be parsed from the text, so the sixteen spellings of each data
                // unit are written out and compared. A hit settles the unit bit and the register
                // field together.
                for (unsigned f = 16; f < 32; ++f) {
                    for (unsigned u : {D0, D1}) {
                        const std::string ram = DspRamText(u, f, t.write);
                        State with = s;
                        if (text.compare(pos, ram.size(), ram) == 0 && SetUnit(with, t.unit, u) &&
                            (t.fixedReg >= 0 ? f == static_cast<unsigned>(t.fixedReg)
                                             : with.Set(t.lo, t.width, f)) &&
                            Match(ti + 1, pos + ram.size(), with, out))
                            return true;
                    }
                }
                return false;
            }
            if (!ReadRegister(text, at, unit, reg) || !SetUnit(s, t.unit, unit))
                return false;
            // Revision 1.2 shows these registers as DSP RAM addresses only.
            if (t.ram && Rev12() && reg >= 16)
                return false;
            // The second register of a pair has no bits of its own. It must be one above the
            // first, which an earlier token has stored: FX.2 asks for FX.3, and FX.15 cannot start
            // a pair because FX.16 is not a name.
            if (t.plus != 0) {
                if (reg != s.Get(t.lo, t.width) + t.plus)
                    return false;
            } else if (t.fixedReg >= 0 ? reg != static_cast<unsigned>(t.fixedReg)
                                       : reg < t.base || !s.Set(t.lo, t.width, reg - t.base)) {
                return false;
            }
            return Match(ti + 1, at, s, out);
        }
        case Kind::AltCond:
            // The empty name of code 0 fits anywhere, and the tokens after it sort it out. In
            // "DLEQ ADDEQ" the blank that must follow the prefix fails against L, so the loop goes
            // on to LEQ, code 1. The condition after the operation fills the same four bits and so
            // has to be EQ. A prefix without a name before NV first fails with code 0 and then
            // fits with code 15.
            for (unsigned c = 0; c < 16; ++c) {
                const std::size_t length = std::strlen(kAltConditions[c]);
                State with = s;
                if (text.compare(pos, length, kAltConditions[c]) == 0 && with.Set(t.lo, 4, c) &&
                    Match(ti + 1, pos + length, with, out))
                    return true;
            }
            return false;
        case Kind::Template: {
            // A numbered transfer fills bits 23..9: the address from lo = 14 up, bit 13 for the
            // order of the two operands, and the template register in bits 12..9. at is a copy,
            // since the helpers move it.
            std::size_t at = pos;
            if (!t.numbered)
                return TemplateAddress(at, s, t.lo, t.write) && Match(ti + 1, at, s, out);
            // The template register first reads the address, after it writes it.
            if (TemplateNumber(at, s)) {
                return s.Set(13, 1, 1) && text.compare(at, 1, ",") == 0 &&
                       TemplateAddress(++at, s, t.lo, false) && Match(ti + 1, at, s, out);
            }
            return s.Set(13, 1, 0) && TemplateAddress(at, s, t.lo, true) &&
                   text.compare(at, 1, ",") == 0 && TemplateNumber(++at, s) &&
                   Match(ti + 1, at, s, out);
        }
        case Kind::Other: {
            // Bits 13..12 name a unit relative to the operation's unit, bits 11..9 its register.
            static const unsigned kRows[4][4] = {
                {A1, D1, CP, A0}, {A1, D0, CP, A0}, {A1, D0, CP, D1}, {D1, D0, CP, A0}};
            unsigned unit = 0, reg = 0;
            std::size_t at = pos;
            if (!ReadRegister(text, at, unit, reg))
                return false;
            // The row depends on the operation's unit bit, so a register of that unit has to be
            // matched before this token. With a D0 operation and D1.3 as the source, row 0 has D1
            // at code 1: bits 13..12 become 1 and bits 11..9 become 3. The operation's own unit is
            // missing from each row, so such a register is left to the plain register forms.
            const unsigned y = (t.unit.kind == UnitKind::Addr ? 2 : 0) + s.Get(t.unit.at, 1);
            for (unsigned code = 0; code < 4; ++code) {
                if (kRows[y][code] != unit)
                    continue;
                State with = s;
                // From the CP unit just the read pipeline, register 16, is taken, and it is stored
                // with zero in bits 11..9. For the other units these three bits allow registers 0
                // to 7.
                const bool fits = unit == CP
                                      ? reg == 16 && with.Set(12, 2, code) && with.Set(9, 3, 0)
                                      : with.Set(12, 2, code) && with.Set(9, 3, reg);
                if (fits && Match(ti + 1, at, with, out))
                    return true;
            }
            return false;
        }
        case Kind::Imm: {
            // A count n is stored as n - 1 ones from the bottom: in seven bits 4 becomes 0000111,
            // 1 becomes zero and 8 fills them all. Testing value first keeps the shift count from
            // going negative.
            long long value = 0;
            std::size_t at = pos;
            if (t.count)
                return ReadImmediate(text, at, value) && value >= 1 && value <= t.width + 1 &&
                       s.Set(t.lo, t.width, (1u << (value - 1)) - 1) && Match(ti + 1, at, s, out);
            return ReadImmediate(text, at, value) && SetNumber(s, t, value) &&
                   Match(ti + 1, at, s, out);
        }
        case Kind::PortList: {
            // The port register rd as written, then the read pipeline for each further word.
            unsigned unit = 0, first = 0, words = 0;
            std::size_t at = pos;
            if (!ReadRegister(text, at, unit, first) || unit != CP || first < 16 ||
                !s.Set(t.lo, t.width, first))
                return false;
            // "RABZ,RA,RA" has two further words, stored as 0000011 in bits 13..7. Looking at the
            // character behind RA keeps a longer name such as RAPF from being cut in two.
            while (text.compare(at, 3, ",RA") == 0 &&
                   (at + 3 == text.size() || text[at + 3] == ','))
                at += 3, ++words;
            return words <= 7 && s.Set(7, 7, (1u << words) - 1) && Match(ti + 1, at, s, out);
        }
        case Kind::Target: {
            if (text.compare(pos, 1, "#") != 0)
                return false;
            // The distance is decimal and counted in bytes. At address 0x1000, "#-8 ; bytes ->
            // 0xff8" is accepted, and with the scale of 4 used by the branch form -2 is stored.
            // The target is computed in 32 unsigned bits, so it wraps at either end of the address
            // space.
            char* stop = nullptr;
            const long long value = std::strtoll(text.c_str() + pos + 1, &stop, 10);
            std::size_t at = static_cast<std::size_t>(stop - text.c_str());
            while (at < text.size() && text[at] == ' ')
                ++at;
            if (text.compare(at, 7, "; bytes") != 0)
                return false;
            at += 7;
            // The printed target has to agree with address and distance, so a line copied from
            // another place is refused. With address 0 no arrow is read, and a text that has one
            // fails because characters are left over.
            if (address != 0) {
                char arrow[32];
                std::snprintf(arrow, sizeof arrow, " -> 0x%x",
                              static_cast<unsigned>(address + static_cast<std::uint32_t>(value)));
                if (text.compare(at, std::strlen(arrow), arrow) != 0)
                    return false;
                at += std::strlen(arrow);
            }
            return SetNumber(s, t, value) && Match(ti + 1, at, s, out);
        }
        case Kind::List: {
            unsigned unit = 0, first = 0;
            std::size_t at = pos;
            if (!ReadRegister(text, at, unit, first) || !SetUnit(s, t.unit, unit) ||
                !s.Set(t.lo, t.width, first))
                return false;
            // Each further register sets the bit for its distance from the first, less one:
            // "D0.2,D0.3,D0.5" stores 2 as the first register and 0000101 as the mask. The numbers
            // must rise, because a mask cannot keep an order, and stay within 7 of the first.
            std::uint32_t mask = 0;
            unsigned previous = first;
            while (at + 1 < text.size() && text[at] == ',' && NameChar(text[at + 1])) {
                unsigned nextUnit = 0, reg = 0;
                std::size_t next = at + 1;
                // A register of another unit ends the list (the read pipeline after a move).
                if (!ReadRegister(text, next, nextUnit, reg) || nextUnit != unit)
                    break;
                if (reg <= previous || reg - first > 7)
                    return false;
                mask |= 1u << (reg - first - 1);
                previous = reg;
                at = next;
            }
            return s.Set(7, 7, mask) && Match(ti + 1, at, s, out);
        }
        }
        return false;
    }
};

// Token builders for the table.
Token Make(Kind kind, const char* text = "") {
    Token t;
    t.kind = kind;
    t.text = text;
    return t;
}
// The text has to stand in the line just as written here, blanks included.
Token L(const char* text) {
    return Make(Kind::Lit, text);
}
Token O(const char* text, unsigned bit) {
    Token t = Make(Kind::Opt, text);
    t.bits = {bit};
    return t;
}
// Option i is stored as the binary digits of i. There must be at least enough bits to count the
// options, since higher digits of the index would be dropped and two options would then share a
// word.
Token Ch(std::vector<std::string> options, std::vector<unsigned> bits) {
    Token t = Make(Kind::Choice);
    t.options = std::move(options);
    t.bits = std::move(bits);
    return t;
}
Token C(unsigned lo = 1) {
    Token t = Make(Kind::Cond);
    t.lo = lo;
    return t;
}
Token R(UnitField unit, unsigned lo, unsigned width = 5) {
    Token t = Make(Kind::Reg);
    t.unit = unit;
    t.lo = lo;
    t.width = width;
    return t;
}
// Settles no register bits and just demands this number in the text. Where the word does hold the
// number, the form's mask and match have to carry it.
Token RFixed(UnitField unit, int reg) {
    Token t = Make(Kind::Reg);
    t.unit = unit;
    t.fixedReg = reg;
    return t;
}
// The register after the one a field names: the second of a floating-point pair.
Token RNext(UnitField unit, unsigned lo) {
    Token t = R(unit, lo);
    t.plus = 1;
    return t;
}
Token Oth(UnitField y) {
    Token t = Make(Kind::Other);
    t.unit = y;
    return t;
}
Token I(unsigned lo, unsigned width, bool isSigned = false, int scale = 1) {
    Token t = Make(Kind::Imm);
    t.lo = lo;
    t.width = width;
    t.isSigned = isSigned;
    t.scale = scale;
    return t;
}
Token IScaled(unsigned lo, unsigned width, std::vector<unsigned> scaleBits) {
    Token t = I(lo, width, true);
    t.scaleBits = std::move(scaleBits);
    return t;
}
Token T(unsigned lo, unsigned width, int scale) {
    Token t = Make(Kind::Target);
    t.lo = lo;
    t.width = width;
    t.isSigned = true;
    t.scale = scale;
    return t;
}
// The first register is fixed at bits 23..19 here, and the matcher puts the mask of the others in
// bits 13..7, so a form with a list has to keep both ranges free.
Token List(UnitField unit) {
    Token t = Make(Kind::List);
    t.unit = unit;
    t.lo = 19;
    t.width = 5;
    return t;
}

constexpr UnitField Fixed(unsigned unit) {
    return {UnitKind::Fixed, unit};
}
constexpr UnitField Data(unsigned bit) {
    return {UnitKind::Data, bit};
}
constexpr UnitField PartnerData(unsigned bit) {
    return {UnitKind::PartnerData, bit};
}
constexpr UnitField BaseTwice(unsigned lo) {
    return {UnitKind::BaseTwice, lo};
}
constexpr UnitField Addr(unsigned bit) {
    return {UnitKind::Addr, bit};
}
constexpr UnitField Base(unsigned lo) {
    return {UnitKind::Base, lo};
}
constexpr UnitField PartnerBase(unsigned lo) {
    return {UnitKind::PartnerBase, lo};
}
constexpr UnitField Unit4(unsigned lo) {
    return {UnitKind::Unit4, lo};
}
constexpr UnitField PartnerUnit4(unsigned lo) {
    return {UnitKind::PartnerUnit4, lo};
}
constexpr UnitField Unit2(unsigned lo) {
    return {UnitKind::Unit2, lo};
}
constexpr UnitField PartnerUnit2(unsigned lo) {
    return {UnitKind::PartnerUnit2, lo};
}
Token Count(unsigned lo, unsigned width) {
    Token t = I(lo, width);
    t.count = true;
    return t;
}
Token Ports() {
    Token t = Make(Kind::PortList);
    t.lo = 19;
    t.width = 5;
    return t;
}
constexpr UnitField BankOf(unsigned bit) {
    return {UnitKind::Bank, bit};
}
constexpr UnitField PartnerBankOf(unsigned bit) {
    return {UnitKind::PartnerBank, bit};
}

// Token builders of the DSP forms.
Token OClear(const char* text, unsigned bit) {
    Token t = O(text, bit);
    t.invert = true;
    return t;
}
Token ChEmpty(std::vector<std::string> options, std::vector<unsigned> bits) {
    Token t = Ch(std::move(options), std::move(bits));
    t.emptyMatches = true;
    return t;
}
// A data-unit register that the DSP forms show as a DSP RAM address from register 16 on.
Token DR(UnitField unit, unsigned lo, bool write = false) {
    Token t = R(unit, lo);
    t.ram = true;
    t.write = write;
    return t;
}
// Stores a window of register numbers in a narrow field: RBase(BankOf(24), 12, 2, 12) covers
// registers 12 to 15 with two bits, so PI0.1, register 13, is stored as 1. A number below the base
// is refused before the subtraction, and one above the window does not fit the width.
Token RBase(UnitField unit, unsigned lo, unsigned width, unsigned base) {
    Token t = R(unit, lo, width);
    t.base = base;
    return t;
}
Token AltC() {
    Token t = Make(Kind::AltCond);
    t.lo = 1;
    return t;
}
Token Tpl(unsigned lo, bool numbered, bool write) {
    Token t = Make(Kind::Template);
    t.lo = lo;
    t.numbered = numbered;
    t.write = write;
    return t;
}

using Tokens = std::vector<Token>;

Tokens Join(std::initializer_list<Tokens> parts) {
    Tokens all;
    for (const Tokens& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The forms of the DSP extension: its prefix letters, the operands it shows as DSP RAM addresses,
// the template transfer after a register form's operands, and its own group.
void AddDspForms(std::vector<Form>& f) {
    // Marks each form added here as a DSP form. That mark is for FormIsDsp; Assemble does not look
    // at it.
    auto add = [&f](const char* name, std::uint32_t mask, std::uint32_t match, unsigned revisions,
                    Tokens tokens) {
        f.push_back({name, mask, match, revisions, std::move(tokens)});
        f.back().dsp = true;
    };
    const unsigned notRev10 = kEveryRevision & ~kRevision10;
    const unsigned before12 = kRevision0 | kRevision10 | kRevision11;
    const UnitField y = Data(24);
    const char* const names[5] = {"ADD", "SUB", "AND", "OR", "XOR"};
    // With a template transfer bits 23..9 belong to the transfer, so no field is left for the
    // operands. The text shows register 0 of the operation's unit in their place, and any other
    // register there is refused.
    const Tokens zeros3 = {RFixed(y, 0), L(","), RFixed(y, 0), L(","), RFixed(y, 0)};
    const Tokens zeros2 = {RFixed(y, 0), L(","), RFixed(y, 0)};
    const Tokens transfer = {L(" "), Tpl(14, true, false)};
    const Tokens regs3 = {DR(y, 19, true), L(","), DR(y, 14), L(","), DR(y, 9)};
    const Tokens regsOther = {DR(y, 19, true), L(","), DR(y, 14), L(","), Oth(y)};
    const Tokens shiftName = {Ch({"LSL", "LSR", "ASL", "ASR"}, {6, 7}), O("S", 27)};
    // Bit 24 is also the operation's unit, so D0 operands go with A0.2 or A0.3 and D1 operands
    // with A1.2 or A1.3. A1.2 is index 2: bit 7 clear and bit 24 set.
    const Tokens accumulator = {L(","), Ch({"A0.2", "A0.3", "A1.2", "A1.3"}, {7, 24})};
    // The letters come in this order in the text whatever their bit positions: "DMO" sets bits 3
    // and 5, and "DOM" does not match.
    const Tokens lmo = {O("L", 4), O("M", 3), O("O", 5)};
    // A register form with the DSP marker, and with a template transfer (the operands' fields
    // then hold the transfer, the marker may be missing: "X").
    auto registerForm = [&](const char* name, std::uint32_t mask, std::uint32_t match,
                            unsigned revisions, const Tokens& letters, const Tokens& body) {
        // The added mask fixes the opcode, bits 26 and 25, the marker in bit 8 and a clear bit 1.
        // Bits 27 and 24 stay open for the S and the unit. A form's own mask adds the bits that
        // have no letter or operand.
        add(name, mask | 0xF6000102, match | 0x100, revisions,
            Join({{L("D")}, letters, {L(" ")}, body}));
    };
    auto templateForm = [&](const char* name, std::uint32_t mask, std::uint32_t match,
                            unsigned revisions, const Tokens& letters, const Tokens& body) {
        // Taking bits 23..8 out of the mask hands them to the transfer and to the X, even if the
        // register form fixes some of them. Bits 1..0 become 10, and the set bit 1 keeps these
        // words apart from the register forms, which have it clear.
        add(name, (mask | 0xF6000003) & ~0x00FFFF00u, match | 2, revisions,
            Join({{L("D")}, letters, {OClear("X", 8), L("T ")}, body, transfer}));
    };

    // Opcodes 0 and 1.
    for (unsigned op = 0; op <= 1; ++op) {
        const std::uint32_t o = op << 28;
        const Tokens name = {L(names[op]), O("S", 27)};
        const Tokens move = {L(op == 0 ? "MOV" : "NEG"), O("S", 27)};
        // For "DLO ADD D0.1,D0.2,D0.3" the letters set bits 4 and 5, the marker is 0x100, and the
        // registers add 1 << 19, 2 << 14 and 3 << 9, which makes 0x00088730.
        registerForm("DSP register", 0xC5, o, kEveryRevision, lmo, Join({name, {L(" ")}, regs3}));
        registerForm("DSP register, other unit", 0xC5, o | 1, notRev10, lmo,
                     Join({name, {L(" ")}, regsOther}));
        registerForm("DSP move", 0x7C0C5, o | 4, kEveryRevision, lmo,
                     Join({move, {L(" "), DR(y, 19, true), L(","), DR(y, 9)}}));
        templateForm("DSP register with a transfer", 0xC4, o, kEveryRevision, lmo,
                     Join({name, {L(" ")}, zeros3}));
        templateForm("DSP move with a transfer", 0xC4, o | 4, kEveryRevision, lmo,
                     Join({move, {L(" ")}, zeros2}));
        // Bits 23 and 22 are fixed as 10, so the register field can hold 16 to 23 alone, the
        // accumulators. One field and one bank bit serve all three operands: "ADD
        // AC0.1,AC0.1,AC1.1" fits, and a different number in any place clashes with the bits
        // already known.
        add("accumulator add", 0xF6C7FFFF, o | 0x00800140, kEveryRevision,
            Join({{L("D ")},
                  name,
                  {L(" "), R(BankOf(24), 19), L(","), R(BankOf(24), 19), L(","),
                   R(PartnerBankOf(24), 19)}}));
        // 0x2080 fixes bits 13..12 as 10, the top of the second source's field, so that source is
        // again one of the registers 16 to 23 of the unit's bank.
        registerForm(
            "accumulator operand", 0x30C5, o | 0x2080, kEveryRevision, lmo,
            Join({name, {L(" "), DR(y, 19, true), L(","), DR(y, 14), L(","), R(BankOf(24), 9)}}));
        registerForm("accumulator move", 0x7F0C5, o | 0x2084, kEveryRevision, lmo,
                     Join({move, {L(" "), DR(y, 19, true), L(","), R(BankOf(24), 9)}}));
    }

    // Opcodes 2 to 4: from revision 1.2 the byte lanes, vectors and accumulator forms.
    for (unsigned op = 2; op <= 4; ++op) {
        const std::uint32_t o = op << 28;
        const Tokens name = {L(names[op]), O("S", 27)};
        registerForm("DSP logic", 0xED, o, kFromRevision12, {O("L", 4)},
                     Join({name, {L(" ")}, regs3}));
        registerForm("DSP logic, other unit", 0xED, o | 1, kFromRevision12, {O("L", 4)},
                     Join({name, {L(" ")}, regsOther}));
        templateForm("DSP logic with a transfer", 0xED, o, kFromRevision12, {O("L", 4)},
                     Join({name, {L(" ")}, zeros3}));
        static const char* const kLanes[3] = {"ADD", "SUB", "MUL"};
        // Bit 3 gives these opcodes other operations than their usual names: 2 is ADD, 3 is SUB
        // and 4 is MUL, each with B8 or T8 from bit 2.
        registerForm("byte lanes", 0xE9, o | 8, kFromRevision12, {O("L", 4)},
                     Join({{L(kLanes[op - 2]), O("S", 27), Ch({"B8", "T8"}, {2}), L(" ")}, regs3}));
        if (op <= 3)
            registerForm("vector", 0x3FED, o | 0x48, kFromRevision12, {O("L", 4)},
                         {L(op == 2 ? "VADD" : "VSUB"), O("S", 27), L(" "), DR(y, 19, true), L(","),
                          DR(y, 14)});
        // M is bit 7, which also picks the accumulator named at the end of the line. A text with M
        // therefore has to end in A0.3 or A1.3, and one without it in A0.2 or A1.2.
        const Tokens qLetters = {O("L", 4), O("Q", 5), O("M", 7)};
        const Tokens qName = Join({name, {L("Q ")}});
        registerForm("with an accumulator", 0x4D, o | 0x40, kFromRevision12, qLetters,
                     Join({qName, regs3, accumulator}));
        registerForm("with an accumulator, other unit", 0x4D, o | 0x41, kFromRevision12, qLetters,
                     Join({qName, regsOther, accumulator}));
        templateForm("with an accumulator and a transfer", 0x4D, o | 0x40, kFromRevision12,
                     qLetters, Join({qName, zeros3, accumulator}));
        // Here bit 8 is clear, and the line has neither the D nor the letters after it. The form
        // still counts as a DSP form because it goes through this function's add.
        add("with an accumulator, unmarked", 0xF600017F, o | 0x40, kFromRevision12,
            Join({qName, regs3, accumulator}));
        registerForm("DSP logic", 0xC5, o, before12, lmo, Join({name, {L(" ")}, regs3}));
        registerForm("DSP logic, other unit", 0xC5, o | 1, before12 & notRev10, lmo,
                     Join({name, {L(" ")}, regsOther}));
        templateForm("DSP logic with a transfer", 0xC4, o, before12, lmo,
                     Join({name, {L(" ")}, zeros3}));
    }

    // Shifts: lane letters, "O" or with a transfer "W", and a bank register as the source.
    const Tokens rgb = {O("L", 4), ChEmpty({"", "R", "G", "B"}, {2, 3})};
    // The lane letter may be missing, which is index 0 in bits 3..2; R is 1, G is 2 and B is 3.
    // The empty choice is tried first and gives way when the next token finds a lane letter
    // instead.
    registerForm("DSP shift", 0x01, 0x50000000, kEveryRevision, Join({rgb, {O("O", 5)}}),
                 Join({shiftName, {L(" ")}, regs3}));
    registerForm(
        "DSP shift from a bank", 0x01, 0x50000001, kEveryRevision, Join({rgb, {O("O", 5)}}),
        Join({shiftName, {L(" "), DR(y, 19, true), L(","), R(BankOf(24), 14), L(","), DR(y, 9)}}));
    templateForm("DSP shift with a transfer", 0x01, 0x50000000, kEveryRevision,
                 Join({rgb, {O("W", 5)}}), Join({shiftName, {L(" ")}, zeros3}));

    // Multiplies, and the multiply-accumulates of bits 5, 2 and 7.
    const Tokens uLetters = {O("L", 4), O("U", 6), O("M", 3)};
    // The empty first option has no text of its own and is skipped when matching, so a line for
    // these forms needs one of Z, P or N. Z sets bit 2, P sets bit 7 and N sets both.
    const Tokens accumulate = {Ch({"", "Z", "P", "N"}, {2, 7})};
    // The pointer is one of registers 0 to 7 in bits 11..9, the increment one of 12 to 15 in bits
    // 13..12: "[PR0.3+PI0.1++]" stores 3 and 1. Both must come from the bank of the operation's
    // unit, as they share bit 24.
    const Tokens pair = {L(",["), R(BankOf(24), 9, 3), L("+"), RBase(BankOf(24), 12, 2, 12),
                         L("++]")};
    // Both rounds describe the same bits and differ in the spelling alone: MULW for the revisions
    // before 1.2 and MUL from there on.
    for (int old = 0; old < 2; ++old) {
        const Tokens mul = {L(old ? "MULW " : "MUL ")};
        const unsigned revisions = old ? before12 : kFromRevision12;
        registerForm("DSP multiply", 0x080000A5, 0x60000000, revisions, uLetters,
                     Join({mul, regs3}));
        registerForm("DSP multiply, other unit", 0x080000A5, 0x60000001, revisions & notRev10,
                     uLetters, Join({mul, regsOther}));
        templateForm("DSP multiply with a transfer", 0x080000A5, 0x60000000, revisions, uLetters,
                     Join({mul, zeros3}));
    }
    const Tokens mac = {L("MUL"), O("S", 27), L(" ")};
    // Bits 23 and 22 are fixed as 10, which limits the destination to the accumulators, registers
    // 16 to 23 of the bank. The multiply with a data-unit destination shares the opcode.
    registerForm("accumulate", 0x00C00021, 0x60800000, kEveryRevision, Join({uLetters, accumulate}),
                 Join({mac, {R(BankOf(24), 19), L(","), DR(y, 14), L(","), DR(y, 9)}}));
    registerForm("accumulate, other unit", 0x00C00021, 0x60800001, notRev10,
                 Join({uLetters, accumulate}),
                 Join({mac, {R(BankOf(24), 19), L(","), DR(y, 14), L(","), Oth(y)}}));
    registerForm("multiply from a pair", 0xA4, 0x60000020, kEveryRevision,
                 Join({uLetters, {Ch({"S", "C"}, {0})}}),
                 Join({mac, {DR(y, 19, true), L(","), DR(y, 14)}, pair}));
    registerForm("accumulate from a pair", 0x00C00020, 0x60800020, kEveryRevision,
                 Join({uLetters, accumulate, {Ch({"S", "C"}, {0})}}),
                 Join({mac, {R(BankOf(24), 19), L(","), DR(y, 14)}, pair}));
    add("multiply from a pair with a transfer", 0xF60001A6, 0x60000122, kEveryRevision,
        Join({{L("D")},
              uLetters,
              {Ch({"S", "C"}, {0}), L("T "), L("MUL"), O("S", 27), L(" ")},
              zeros2,
              {L(",["), RFixed(BankOf(24), 0), L("+"), RFixed(BankOf(24), 12), L("++]")},
              // The operands reach past the transfer's column: it follows them directly.
              {Tpl(14, true, false)}}));

    // Compares and the register form's operations.
    const struct {
        const char* name;
        std::uint32_t fixed, match;
        unsigned operands; // 2: rs1, rs2; 3: rd, rs1; 4: rd, rs1, rs2
        unsigned revisions;
    } operations[] = {
        {"CMP", 0x00F800ED, 0x00, 2, kEveryRevision}, {"FFB", 0x3FED, 0x04, 3, kEveryRevision},
        {"NORM", 0x3FED, 0x08, 3, kEveryRevision},    {"ABS", 0x3FED, 0x28, 3, kEveryRevision},
        {"VPACK", 0xED, 0x0C, 4, notRev10},           {"MIN", 0xED, 0x20, 4, kEveryRevision},
        {"MAX", 0xED, 0x24, 4, kEveryRevision},       {"NMIN", 0xED, 0x2C, 4, kEveryRevision},
    };
    for (const auto& o : operations) {
        // Bit 27 is fixed at 0 for these operations. With it set and the other fixed bits alike,
        // the compare becomes the TST form added after the loop.
        const std::uint32_t fixed = o.fixed | 0x08000000;
        Tokens body = {L(o.name), L(" ")};
        Tokens zeros = {RFixed(y, 0), L(","), RFixed(y, 0)};
        if (o.operands == 2)
            body = Join({body, {DR(y, 14), L(","), DR(y, 9)}});
        else if (o.operands == 3)
            body = Join({body, {DR(y, 19, true), L(","), DR(y, 14)}});
        else
            body = Join({body, regs3});
        if (o.operands == 4)
            zeros = zeros3;
        registerForm(o.name, fixed, 0x70000000 | o.match, o.revisions, {O("L", 4)}, body);
        templateForm(o.name, fixed, 0x70000000 | o.match, o.revisions, {O("L", 4)},
                     Join({{L(o.name), L(" ")}, zeros}));
    }
    registerForm("DSP test", 0x00F800ED, 0x78000000, kEveryRevision, {O("L", 4)},
                 {L("TST "), DR(y, 14), L(","), DR(y, 9)});

    // Immediate forms with bits 1..0 both set: "L" for bit 2.
    for (unsigned op = 0; op <= 7; ++op) {
        // Except for the shift, whose amount needs five bits, the immediate fills bits 18..3 and
        // leaves no room for a separate source. The text of the arithmetic forms names one
        // register twice, and the second naming has to repeat the first; the compare names it
        // once.
        const std::uint32_t o = op << 28 | 0x02000003;
        const Tokens head = {L("D"), O("L", 2), L(" ")};
        if (op <= 4)
            add("DSP immediate", 0xF6000003, o, kEveryRevision,
                Join({head,
                      {L(names[op]), O("S", 27), L(" "), DR(y, 19, true), L(","), DR(y, 19), L(","),
                       I(3, 16)}}));
        else if (op == 5)
            add("DSP shift immediate", 0xF600013B, o, kEveryRevision,
                Join({head,
                      shiftName,
                      {L(" "), DR(y, 19, true), L(","), DR(y, 14), L(","), I(9, 5)}}));
        else if (op == 6)
            for (int old = 0; old < 2; ++old)
                add("DSP multiply immediate", 0xFE000003, o, old ? before12 : kFromRevision12,
                    Join({head,
                          {L(old ? "MULW " : "MUL "), DR(y, 19, true), L(","), DR(y, 19), L(","),
                           I(3, 16)}}));
        else
            add("DSP compare immediate", 0xF6000003, o, kEveryRevision,
                Join({head, {Ch({"CMP", "TST"}, {27}), L(" "), DR(y, 19), L(","), I(3, 16)}}));
    }

    // Conditional register forms with unit 15: the operation's own unit, the condition's
    // alternate name in the prefix.
    const Tokens condHead = {L("D"), AltC(), L(" ")};
    for (unsigned op = 0; op <= 4; ++op) {
        const std::uint32_t o = op << 28 | 0x040001E0;
        const Tokens name = {L(names[op]), O("S", 27), C(), L(" ")};
        add("DSP conditional", 0xF60001E1, o, kEveryRevision, Join({condHead, name, regs3}));
        add("DSP conditional, other unit", 0xF60001E1, o | 1, notRev10,
            Join({condHead, name, regsOther}));
    }
    // Bits 7..6 of a shift and bit 6 of a multiply keep their meaning: ASR, size D.
    add("DSP conditional shift", 0xF60001E1, 0x540001E0, kEveryRevision,
        Join({condHead, {L("ASR"), O("S", 27), C(), L(" ")}, regs3}));
    for (int old = 0; old < 2; ++old)
        add("DSP conditional multiply", 0xFE0001E1, 0x640001E0, old ? before12 : kFromRevision12,
            Join({condHead, {L(old ? "MULD" : "MUL"), C(), L(" ")}, regs3}));
    add("DSP conditional compare", 0xF6F801E1, 0x740001E0, kEveryRevision,
        Join({condHead, {Ch({"CMP", "TST"}, {27}), C(), L(" "), DR(y, 14), L(","), DR(y, 9)}}));

    // The DSP group.
    const Tokens digit = {
        Ch({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"},
           {0, 1, 2, 3})};
    // The four numbers are unsigned and go up to 0x1f. "D T3 #0x1, #0x2, #0x3, #0x4" becomes
    // 0x90088643: 1 << 19, 2 << 14, 3 << 9, 4 << 4 and the template number 3 in the low bits.
    const Tokens four = {L(" "), I(19, 5), L(", "), I(14, 5), L(", "), I(9, 5), L(", "), I(4, 5)};
    add("template", 0xFF000000, 0x90000000, kEveryRevision, Join({{L("D T")}, digit, four}));
    add("template, high", 0xFF000000, 0x95000000, notRev10, Join({{L("DH T")}, digit, four}));
    // The fourth number is missing from the text, and its field, bits 8..4, is fixed at 0.
    add("template of three", 0xFF0001F0, 0x93000000, notRev10,
        Join({{L("D T")}, digit, {L(" "), I(19, 5), L(", "), I(14, 5), L(", "), I(9, 5)}}));
    const Tokens movHead = {L("D"), O("L", 2), L(" MOV ")};
    add("bank immediate", 0xFF000002, 0x91000002, kEveryRevision,
        Join({movHead, {R(BankOf(0), 19), L(","), I(3, 16, true)}}));
    // Both registers take their side from bit 0, so a bank is loaded from its own data unit: a D1
    // bank register with a D0 source clashes on that bit.
    add("bank from a data unit", 0xFF003FFA, 0x91000000, kEveryRevision,
        Join({movHead, {R(BankOf(0), 19), L(","), R(Data(0), 14)}}));
    add("data unit from a bank", 0xFF003FFA, 0x92000000, kEveryRevision,
        Join({movHead, {R(Data(0), 19), L(","), R(BankOf(0), 14)}}));
    // From an accumulator it reads as the accumulator move of opcode 0.
    f.back().alias = true;
    // SETD and GETD: registers 0..15, 16..23, or with "H" the accumulators of 24..31.
    const struct {
        // The rows split the 5-bit register field by its top bits: 0xxxx holds 0 to 15, 10xxx
        // holds 16 to 23, and 11xxx holds 16 to 23 once more under the H prefix, which is why that
        // row stores three bits above a base of 16.
        std::uint32_t mask, match;
        const char* prefix;
        bool high;
    } ranges[] = {{0x800000, 0, "D ", false},
                  {0xC00000, 0x800000, "D ", false},
                  {0xC00000, 0xC00000, "DH ", true}};
    for (const auto& r : ranges) {
        for (unsigned load = 0; load < 2; ++load) {
            for (unsigned both = 0; both < 2; ++both) {
                const Token first = r.high ? RBase(BankOf(0), 19, 3, 16) : R(BankOf(0), 19);
                const Token second =
                    r.high ? RBase(PartnerBankOf(0), 19, 3, 16) : R(PartnerBankOf(0), 19);
                Tokens regs = {first};
                if (both)
                    regs = Join({regs, {L(","), second}});
                const Tokens name = {L(r.prefix), L(load ? "GET" : "SET"), L(both ? "L " : "D ")};
                // Bit 8 tells a load from a store, and bit 2 says that both banks take part. The
                // second register then has the same number in the other bank, as in "AC0.1,AC1.1",
                // because the two tokens share the number field and the bank bit.
                const std::uint32_t match = 0x94000000 | r.match | load << 8 | both << 2;
                // A load names its registers first and reads through the address; a store names
                // the address first and uses the write pointers in its DSP RAM spelling. Bit 24 is
                // 0 in these words, so that spelling can name pointers of D0 alone.
                if (load)
                    add("bank load", 0xFF0001FE | r.mask, match, kEveryRevision,
                        Join({name, regs, {L(","), Tpl(9, false, false)}}));
                else
                    add("bank store", 0xFF0001FE | r.mask, match, kEveryRevision,
                        Join({name, {Tpl(9, false, true), L(",")}, regs}));
            }
        }
    }

    // Byte extensions with the DSP marker, and the register lists with bits 27 and 0.
    add("DSP XSD", 0xFF003FE4, 0xAA000100, kEveryRevision,
        {L("D"), O("L", 4), L(" XSD"), O("S", 3), Ch({"B", "W"}, {1}), L(" "),
         DR(Data(0), 19, true), L(","), DR(Data(0), 14)});
    add("DSP RTD", 0xFF003FE6, 0xAA000106, kEveryRevision,
        {L("D"), O("L", 4), L(" RTD"), O("S", 3), L("W "), DR(Data(0), 19, true), L(","),
         DR(Data(0), 14)});
    // W is bit 8, which is also the second bit of the list's mask. The letter and the list have to
    // agree: W goes with a list that holds the register two above the first one.
    add("DSP MSET", 0xFE000007, 0xB8000001, kEveryRevision,
        {L("D"), O("W", 8), L(" MSET"), Ch({"D", "L"}, {24}), L(" ["), R(Base(5), 14), L("++], "),
         List(Base(3))});
    add("DSP MGET", 0xFE000007, 0xC8000001, before12,
        {L("D MGET"), Ch({"D", "L"}, {24}), L(" "), List(Base(3)), L(",["), R(Base(5), 14),
         L("++]")});
}

// The order of the table is part of its meaning. Assemble takes the first form that fits within a
// pass, and the index that FormName and Generate take is the position in this table, so inserting
// a form shifts the ones after it. alias() marks the form added last and has to follow its add
// directly.
std::vector<Form> BuildForms() {
    std::vector<Form> f;
    auto add = [&f](const char* name, std::uint32_t mask, std::uint32_t match, unsigned revisions,
                    Tokens tokens) {
        f.push_back({name, mask, match, revisions, std::move(tokens)});
    };
    // A form some of whose words print as the words of another form (a unit destination that is
    // the operation's unit prints like the unconditional form, a control-group load like a
    // load of group 12): its texts assemble to the other where the other can hold them.
    auto alias = [&f]() { f.back().alias = true; };
    const unsigned notRev10 = kEveryRevision & ~kRevision10;

    // Data-unit ADD, SUB, AND, OR, XOR (opcodes 0..4) and address-unit ADD, SUB (opcode 8).
    const char* const names[5] = {"ADD", "SUB", "AND", "OR", "XOR"};
    for (unsigned op = 0; op <= 8; ++op) {
        // Opcodes 5, 6 and 7 are the shifts, multiplies and compares, which have field layouts of
        // their own and are added further down.
        if (op > 4 && op < 8)
            continue;
        const bool address = op == 8;
        const UnitField y = address ? Addr(24) : Data(24);
        const std::uint32_t opBits = op << 28;
        for (unsigned sub = 0; sub < (address ? 2u : 1u); ++sub) {
            // Opcode 8 takes its name from bit 27; the data units print bit 27 as "S".
            const std::uint32_t nameBit = address ? sub << 27 : 0;
            const std::uint32_t m = address ? 0xF8000000u : 0xF0000000u;
            const Tokens name =
                address ? Tokens{L(sub ? "SUB" : "ADD")} : Tokens{L(names[op]), O("S", 27)};
            // The destination and first source share the unit bit with the operation, so mixed
            // units do not match here. "SUB D1.1,D1.2,D1.3" becomes 0x11088600: opcode 1, bit 24
            // for D1, then 1 << 19, 2 << 14 and 3 << 9.
            const Tokens regs = {R(y, 19), L(","), R(y, 14), L(",")};
            // Register form, second source rs2 or the other-unit register.
            add("arith register", m | 0x060001FF, opBits | nameBit, kEveryRevision,
                Join({name, {L(" ")}, regs, {R(y, 9)}}));
            add("arith register, other unit", m | 0x060001FF, opBits | nameBit | 1, notRev10,
                Join({name, {L(" ")}, regs, {Oth(y)}}));
            // Revision 1.0 has no other-unit forms, and the read pipeline is the one outside
            // source it gets. 0x2001 is the word the other-unit form would build for RD: bit 0,
            // and code 2 in bits 13..12 with zero in bits 11..9.
            add("arith register, read pipeline", m | 0x06003FFF, opBits | nameBit | 0x2001,
                kRevision10, Join({name, {L(" ")}, regs, {L("RD")}}));
            // 16-bit immediates: unsigned, with "T" for the top half, or sign-extended.
            add("arith immediate", m | 0x06000006, opBits | nameBit | 0x02000000, kEveryRevision,
                Join({name, {O("T", 0), L(" "), R(y, 19), L(","), R(y, 19), L(","), I(3, 16)}}));
            // Bit 18 is the top bit of the immediate and is fixed at 1, so just negative values
            // fit. A positive value such as #0x5 fails here and belongs to the unsigned form
            // above, which leaves one encoding for each sign.
            add("arith immediate, signed", m | 0x06040007, opBits | nameBit | 0x02040002,
                kEveryRevision,
                Join({name, {L(" "), R(y, 19), L(","), R(y, 19), L(","), I(3, 16, true)}}));
            // Conditional register form: the destination's unit in bits 8..5.
            const Tokens condRegs = {C(), L(" "), R(Unit4(5), 19), L(","), R(y, 14), L(",")};
            // The destination may lie in another unit than the sources. "ADDEQ A0.1,D0.2,D0.3"
            // becomes 0x04088662: EQ is 1 in bits 4..1, A0 is 3 in bits 8..5, and the three
            // registers follow as usual.
            add("arith conditional", m | 0x06000001, opBits | nameBit | 0x04000000, kEveryRevision,
                Join({name, condRegs, {R(y, 9)}}));
            add("arith conditional, other unit", m | 0x06000001, opBits | nameBit | 0x04000001,
                notRev10, Join({name, condRegs, {Oth(y)}}));
            // Conditional 8-bit immediate, and the form with a destination unit instead.
            add("arith conditional immediate", m | 0x06000021, opBits | nameBit | 0x06000000,
                kEveryRevision,
                Join({name, {C(), L(" "), R(y, 19), L(","), R(y, 14), L(","), I(6, 8)}}));
            // Bits 4..1 hold the destination's unit where the conditional form has its condition,
            // and bit 5 tells the two apart. "ADD D0.1,D0.1,#0x5" would fit here as well, but as
            // an alias this form is tried after the one with a 16-bit immediate.
            add("arith immediate to a unit", m | 0x06000021, opBits | nameBit | 0x06000020,
                kEveryRevision,
                Join({name, {L(" "), R(Unit4(1), 19), L(","), R(y, 14), L(","), I(6, 8)}}));
            alias();
            if (!address) {
                // The accumulator is A0.2 for a D0 operation and A1.2 for D1, because the address
                // unit is read from the same bit 24 as the data unit.
                const Tokens acc = {L(","), RFixed(Addr(24), 2)};
                add("arith accumulating", 0xF6000021, opBits | 0x06000001, kFromRevision12,
                    Join({name,
                          {L("Q"), C(), L(" "), R(y, 19), L(","), R(y, 14), L(","), I(6, 8)},
                          acc}));
                add("arith accumulating to a unit", 0xF6000021, opBits | 0x06000021,
                    kFromRevision12,
                    Join({name,
                          {L("Q "), R(Unit4(1), 19), L(","), R(y, 14), L(","), I(6, 8)},
                          acc}));
            }
        }
        // MOV and NEG: the two-operand forms of ADD and SUB.
        if (op <= 1 || address) {
            for (unsigned neg = 0; neg < (address ? 2u : 1u); ++neg) {
                const char* move = address ? (neg ? "NEG" : "MOV") : (op == 1 ? "NEG" : "MOV");
                const std::uint32_t m = address ? 0xF8000000u : 0xF0000000u;
                const std::uint32_t base = opBits | (address ? neg << 27 : 0);
                const Tokens name = address ? Tokens{L(move)} : Tokens{L(move), O("S", 27)};
                // The first source is absent from the text and its field, bits 18..14, is fixed at
                // 0. Bit 2 tells the word from an ADD or SUB whose first source is register 0.
                add("move register", m | 0x0607C1FF, base | 4, kEveryRevision,
                    Join({name, {L(" "), R(y, 19), L(","), R(y, 9)}}));
                add("move other unit", m | 0x0607C1FF, base | 5, notRev10,
                    Join({name, {L(" "), R(y, 19), L(","), Oth(y)}}));
                // The address units' NEG of an immediate came with revision 1.2.
                const unsigned immediates = address && neg ? kFromRevision12 : kEveryRevision;
                add("move immediate", m | 0x06000006, base | 0x02000004, immediates,
                    Join({name, {O("T", 0), L(" "), R(y, 19), L(","), I(3, 16)}}));
                add("move immediate, signed", m | 0x06040007, base | 0x02040006, immediates,
                    Join({name, {L(" "), R(y, 19), L(","), I(3, 16, true)}}));
            }
        } else {
            // With bit 2 set, the immediate of AND, OR and XOR becomes a mask form, the pattern
            // that means MOV or NEG in the other opcodes of this loop. Bit 0 chooses B or T.
            add("mask immediate", 0xF6000006, opBits | 0x02000004, kEveryRevision,
                {L(names[op]), O("S", 27), L("M"), Ch({"B", "T"}, {0}), L(" "), R(y, 19), L(","),
                 R(y, 19), L(","), I(3, 16)});
        }
    }

    // Shifts: the name by bits 7..6.
    const Tokens shift = {Ch({"LSL", "LSR", "ASL", "ASR"}, {6, 7}), O("S", 27)};
    const UnitField d = Data(24);
    add("shift register", 0xF600013F, 0x50000000, kEveryRevision,
        Join({shift, {L(" "), R(d, 19), L(","), R(d, 14), L(","), R(d, 9)}}));
    // The amount is a 5-bit number in bits 13..9, where the register form has its second source,
    // and bit 25 tells them apart. "ASR D0.1,D0.2,#0x4" becomes 0x520888C0, with ASR as 3 in bits
    // 7..6.
    add("shift immediate", 0xF600013F, 0x52000000, kEveryRevision,
        Join({shift, {L(" "), R(d, 19), L(","), R(d, 14), L(","), I(9, 5)}}));
    add("shift conditional", 0xF6000121, 0x54000000, kEveryRevision,
        Join({shift, {C(), L(" "), R(d, 19), L(","), R(d, 14), L(","), R(d, 9)}}));
    add("shift conditional immediate", 0xF6000121, 0x56000000, kEveryRevision,
        Join({shift, {C(), L(" "), R(d, 19), L(","), R(d, 14), L(","), I(9, 5)}}));
    add("shift to a unit", 0xF6000121, 0x54000020, kEveryRevision,
        Join({shift, {L(" "), R(Unit4(1), 19), L(","), R(d, 14), L(","), R(d, 9)}}));
    alias();
    add("shift immediate to a unit", 0xF6000121, 0x56000020, kEveryRevision,
        Join({shift, {L(" "), R(Unit4(1), 19), L(","), R(d, 14), L(","), I(9, 5)}}));
    alias();

    // Multiplies: "W" or "D".
    const Tokens mulRegs = {R(d, 14), L(",")};
    add("multiply register", 0xFE0001BF, 0x60000000, kEveryRevision,
        Join({{L("MUL"), Ch({"W", "D"}, {6}), L(" "), R(d, 19), L(",")}, mulRegs, {R(d, 9)}}));
    add("multiply other unit", 0xFE0001BF, 0x60000001, notRev10,
        Join({{L("MUL"), Ch({"W", "D"}, {6}), L(" "), R(d, 19), L(",")}, mulRegs, {Oth(d)}}));
    // The W or D bit moves with the layout: it is bit 6 in the register forms, bit 2 beside a
    // 16-bit immediate and bit 0 beside an 8-bit one.
    add("multiply immediate", 0xFE000002, 0x62000000, kEveryRevision,
        {L("MUL"), Ch({"W", "D"}, {2}), O("T", 0), L(" "), R(d, 19), L(","), R(d, 19), L(","),
         I(3, 16)});
    add("multiply immediate, signed", 0xFE040003, 0x62040002, kEveryRevision,
        {L("MUL"), Ch({"W", "D"}, {2}), L(" "), R(d, 19), L(","), R(d, 19), L(","),
         I(3, 16, true)});
    add("multiply conditional", 0xFE0001A1, 0x64000000, kEveryRevision,
        Join({{L("MUL"), Ch({"W", "D"}, {6}), C(), L(" "), R(d, 19), L(",")}, mulRegs, {R(d, 9)}}));
    add("multiply to a unit", 0xFE0001A1, 0x64000020, kEveryRevision,
        Join({{L("MUL"), Ch({"W", "D"}, {6}), L(" "), R(Unit4(1), 19), L(",")},
              mulRegs,
              {R(d, 9)}}));
    alias();
    add("multiply conditional immediate", 0xFE000020, 0x66000000, kEveryRevision,
        {L("MUL"), Ch({"W", "D"}, {0}), C(), L(" "), R(d, 19), L(","), R(d, 14), L(","), I(6, 8)});
    add("multiply immediate to a unit", 0xFE000020, 0x66000020, kEveryRevision,
        {L("MUL"), Ch({"W", "D"}, {0}), L(" "), R(Unit4(1), 19), L(","), R(d, 14), L(","),
         I(6, 8)});
    alias();

    // Compares and tests, and the register form's operations.
    const Tokens cmpTst = {Ch({"CMP", "TST"}, {27})};
    // There is no destination, so bits 23..19 are fixed at 0. Bit 27, which prints as S in the
    // arithmetic groups, picks TST over CMP.
    add("compare register", 0xF6F801FF, 0x70000000, kEveryRevision,
        Join({cmpTst, {L(" "), R(d, 14), L(","), R(d, 9)}}));
    add("compare other unit", 0xF6F801FF, 0x70000001, notRev10,
        Join({cmpTst, {L(" "), R(d, 14), L(","), Oth(d)}}));
    // three says whether a second source follows the first. The operations without one have bits
    // 13..9 fixed at 0 in their mask.
    const struct {
        const char* name;
        std::uint32_t mask, match;
        bool three;
        unsigned revisions;
    } operations[] = {
        {"FFB", 0xFE003FFF, 0x70000004, false, kEveryRevision},
        {"NORM", 0xFE003FFF, 0x70000008, false, kEveryRevision},
        {"ABS", 0xFE003FFF, 0x70000028, false, kEveryRevision},
        {"VPACK", 0xFE0001FF, 0x7000000C, true, notRev10},
        {"MORT", 0xFE0001FF, 0x7000004C, true, notRev10},
        {"MIN", 0xFE0001FF, 0x70000020, true, kEveryRevision},
        {"MAX", 0xFE0001FF, 0x70000024, true, kEveryRevision},
        {"NMIN", 0xFE0001FF, 0x7000002C, true, kEveryRevision},
    };
    for (const auto& o : operations) {
        Tokens t = {L(o.name), L(" "), R(d, 19), L(","), R(d, 14)};
        if (o.three)
            t = Join({t, {L(","), R(d, 9)}});
        add(o.name, o.mask, o.match, o.revisions, t);
    }
    // The 16-bit immediate takes bits 18..3, so the compared register moves from bits 18..14 up to
    // bits 23..19.
    add("compare immediate", 0xF6000006, 0x72000000, kEveryRevision,
        Join({cmpTst, {O("T", 0), L(" "), R(d, 19), L(","), I(3, 16)}}));
    add("compare immediate, signed", 0xF6040007, 0x72040002, kEveryRevision,
        Join({cmpTst, {L(" "), R(d, 19), L(","), I(3, 16, true)}}));
    add("compare mask", 0xF6000006, 0x72000004, kEveryRevision,
        Join({cmpTst, {L("M"), Ch({"B", "T"}, {0}), L(" "), R(d, 19), L(","), I(3, 16)}}));
    add("compare conditional", 0xF6F801E1, 0x74000000, kEveryRevision,
        Join({cmpTst, {C(), L(" "), R(d, 14), L(","), R(d, 9)}}));
    add("compare conditional, other unit", 0xF6F801E1, 0x74000001, notRev10 & ~kRevision11,
        Join({cmpTst, {C(), L(" "), R(d, 14), L(","), Oth(d)}}));
    add("compare conditional immediate", 0xF6F80021, 0x76000000, kEveryRevision,
        Join({cmpTst, {C(), L(" "), R(d, 14), L(","), I(6, 8)}}));

    // The control group.
    add("NOP", 0xFFFFFFFF, 0xA0FFFFFE, kEveryRevision, {L("NOP")});
    // "BNER #8 ; bytes" with address 0 becomes 0xA0000045: NE is 2 in bits 4..1, R is bit 0, and 8
    // bytes are stored as 2 from bit 5 up. The 19 signed bits reach from -1048576 to 1048572
    // bytes.
    add("branch", 0xFF000000, 0xA0000000, kEveryRevision,
        {L("B"), C(), O("R", 0), L(" "), T(5, 19, 4)});
    // Bit 23 is the top bit of the CP register field. Fixed at 0 here, it lets registers below 16
    // through; the pipeline read that follows has it at 1 and takes 16 and up. So CPR refuses RD
    // and MOV refuses CP.3. The size is split over bits 0 and 9.
    add("port read", 0xFF803C00, 0xA1000000, kEveryRevision,
        {L("CPR"), Ch({"B", "W", "D", "L"}, {0, 9}), C(), L(" "), R(Unit4(5), 14), L(","),
         R(Fixed(CP), 19)});
    add("pipeline read", 0xFF803C00, 0xA1800000, kEveryRevision,
        {L("MOV"), Ch({"B", "W", "D", "L"}, {0, 9}), C(), L(" "), R(Unit4(5), 14), L(","),
         R(Fixed(CP), 19)});
    // Sub-opcode 2 reads a pair: the unit of bits 8..5 (from revision 1.2 the base-unit code of
    // bits 6..5) and its partner.
    const unsigned before12 = kRevision0 | kRevision10 | kRevision11;
    // Both registers of the pair are checked against one unit field: "D0.1,D1.2" stores the code
    // of D0 for the first, and the second stores its partner's code, which is the same. Two
    // registers of one unit clash.
    for (unsigned pipeline = 0; pipeline < 2; ++pipeline) {
        const char* name = pipeline ? "MOVL" : "CPRL";
        const std::uint32_t match = 0xA2000000 | pipeline << 23;
        add("port read pair", 0xFF800001, match, before12,
            {L(name), C(), L(" "), R(Unit4(5), 14), L(","), R(PartnerUnit4(5), 9), L(","),
             R(Fixed(CP), 19)});
        add("port read pair", 0xFF800181, match, kFromRevision12,
            {L(name), C(), L(" "), R(Base(5), 14), L(","), R(PartnerBase(5), 9), L(","),
             R(Fixed(CP), 19)});
    }
    add("MOVL to the trace record", 0xFF003E61, 0xA2002001, kFromRevision12,
        {L("MOVL"), C(), L(" "), RFixed(Fixed(TT), 3), L(","), R(Unit2(7), 19), L(","),
         R(PartnerUnit2(7), 14)});
    add("RTI", 0xFFFFFFFF, 0xA3FFFFFF, kEveryRevision, {L("RTI")});
    add("RTH", 0xFFFFFFFF, 0xA37FFFFF, kFromRevision12, {L("RTH")});
    add("DEFR", 0xFF003E01, 0xA3002001, kEveryRevision,
        {L("DEFR"), C(), L(" "), R(Unit4(5), 14), L(","), R(Fixed(TR), 19)});
    // Bits 9 and 0 tell the moves of this group apart: both clear is MOV, bit 9 alone is SWAP, bit
    // 0 alone with a zero source unit is KICK, and both set is TTMOV. The units stand in bits 8..5
    // and 13..10.
    add("unit move", 0xFF000201, 0xA3000000, kEveryRevision,
        {L("MOV"), C(), L(" "), R(Unit4(5), 14), L(","), R(Unit4(10), 19)});
    add("unit swap", 0xFF000201, 0xA3000200, kEveryRevision,
        {L("SWAP"), C(), L(" "), R(Unit4(5), 14), L(","), R(Unit4(10), 19)});
    // A swap with the program counter as unit B prints the counter first, as one with the counter
    // as unit A does.
    alias();
    add("KICK", 0xFF003E01, 0xA3000001, kEveryRevision,
        {L("KICK"), C(), L(" "), R(Unit4(5), 14), L(","), R(Fixed(TR), 19)});
    add("TTMOV", 0xFF000201, 0xA3000201, kFromRevision12 & ~kRevision21,
        {L("TTMOV"), C(), L(" "), R(Unit4(5), 14), L(","), R(Unit4(10), 19)});
    for (unsigned swap = 0; swap < 2; ++swap) {
        const char* name = swap ? "SWAPR" : "MOVR";
        // A0IReg and A1IReg are plain text chosen by one bit. ReadRegister does not know them, so
        // they cannot stand in any other form.
        add("register-indexed to a data register", 0xFFF83F81, 0xA3000401 | swap << 13, kRevision21,
            {L(name), C(), L(" "), R(Data(6), 14), L(","), Ch({"A0IReg", "A1IReg"}, {5})});
        add("register-indexed from a data register", 0xFF07FF81, 0xA3000C01 | swap << 13,
            kRevision21,
            {L(name), C(), L(" "), Ch({"A0IReg", "A1IReg"}, {6}), L(","), R(Data(5), 19)});
    }
    // The empty fourth size is the pattern with bits 9 and 0 both set. Those are fixed bits of the
    // pair form that follows, so the option holds the place of index 3 without ever matching. The
    // stores through a register below use the same arrangement.
    add("LNKSET", 0xFF000180, 0xA4000080, kEveryRevision,
        {L("LNKSET"), Ch({"B", "W", "D", ""}, {0, 9}), C(), L(" ["), R(Base(5), 14), L("],"),
         R(Unit4(10), 19)});
    add("LNKSET pair", 0xFF000381, 0xA4000281, kEveryRevision,
        {L("LNKSETL"), C(), L(" ["), R(Base(5), 14), L("],"), R(Unit4(10), 19), L(","),
         R(PartnerUnit4(10), 19)});
    // 0x1800 is unit code 6, CP, in bits 13..10. The general store has that field open, and this
    // form gives the words with CP and a port below 16 the spelling CPR instead of SET.
    add("port store through a register", 0xFF803D80, 0xA4001800, kEveryRevision,
        {L("CPR"), Ch({"B", "W", "D", ""}, {0, 9}), C(), L(" ["), R(Base(5), 14), L("],"),
         R(Fixed(CP), 19)});
    add("store through a register", 0xFF000180, 0xA4000000, kEveryRevision,
        {L("SET"), Ch({"B", "W", "D", ""}, {0, 9}), C(), L(" ["), R(Base(5), 14), L("],"),
         R(Unit4(10), 19)});
    add("store pair through a register", 0xFF000381, 0xA4000201, kEveryRevision,
        {L("SETL"), C(), L(" ["), R(Base(5), 14), L("],"), R(Unit4(10), 19), L(","),
         R(PartnerUnit4(10), 19)});
    // 0x2601 is unit code 9, FX, in bits 13..10 together with the pair bits 9 and 0. FX has no
    // partner unit, so the second register is the next number of the same unit.
    add("store floating-point pair through a register", 0xFF003F81, 0xA4002601, kRevision21,
        {L("SETL"), C(), L(" ["), R(Base(5), 14), L("],"), R(Fixed(FX), 19), L(","),
         RNext(Fixed(FX), 19)});
    // The base register number is a single bit, so just registers 0 and 1 of a unit can carry this
    // offset. The offset has 12 signed bits times the size in bits 2..1: for D it runs from
    // -0x2000 to 0x1ffc in steps of 4. Each form using this address has its size token before it
    // or fixes the two bits in its mask.
    const Tokens offsetAddress = {L("["), R(Base(5), 0, 1), L("+"), IScaled(7, 12, {1, 2}), L("]")};
    add("store with an offset", 0xFF000000, 0xA5000000, kEveryRevision,
        Join({{L("SET"), Ch({"B", "W", "D", ""}, {1, 2}), L(" ")},
              offsetAddress,
              {L(","), R(Base(3), 19)}}));
    add("store pair with an offset", 0xFF000006, 0xA5000006, kEveryRevision,
        Join({{L("SETL ")},
              offsetAddress,
              {L(","), R(Base(3), 19), L(","), R(PartnerBase(3), 19)}}));
    add("port write with an offset", 0xFF000018, 0xA6000000, kEveryRevision,
        Join({{L("MOV"), Ch({"B", "W", "D", "L"}, {1, 2}), L(" "), R(Fixed(CP), 19), L(",")},
              offsetAddress}));
    alias();
    add("load with an offset", 0xFF000000, 0xA7000000, kEveryRevision,
        Join({{L("GET"), Ch({"B", "W", "D", ""}, {1, 2}), L(" "), R(Base(3), 19), L(",")},
              offsetAddress}));
    alias();
    add("load pair with an offset", 0xFF000006, 0xA7000006, kEveryRevision,
        Join({{L("GETL "), R(Base(3), 19), L(","), R(PartnerBase(3), 19), L(",")}, offsetAddress}));
    alias();
    add("LOCK0", 0xFFFFFFFF, 0xA8000000, kEveryRevision, {L("LOCK0")});
    add("LOCK1", 0xFFFFFFFF, 0xA8000001, kEveryRevision, {L("LOCK1")});
    add("LOCK2", 0xFFFFFFFF, 0xA8000003, kEveryRevision, {L("LOCK2")});
    add("control immediate", 0xFF000006, 0xA9000000, kEveryRevision,
        {L("MOV"), O("T", 0), L(" "), R(Fixed(CT), 19), L(","), I(3, 16)});
    add("control immediate, signed", 0xFF040007, 0xA9040002, kEveryRevision,
        {L("MOV "), R(Fixed(CT), 19), L(","), I(3, 16, true)});
    add("trace immediate", 0xFF000006, 0xA9000004, kFromRevision12,
        {L("MOV"), O("T", 0), L(" "), R(Fixed(TT), 19), L(","), I(3, 16)});
    add("XSD", 0xFF003FF4, 0xAA000000, kEveryRevision,
        {L("XSD"), O("S", 3), Ch({"B", "W"}, {1}), L(" "), R(Data(0), 19), L(","), R(Data(0), 14)});
    add("BEX", 0xFF003FF6, 0xAA000004, kEveryRevision,
        {L("BEX"), O("S", 3), L("D "), R(Data(0), 19), L(","), R(Data(0), 14)});
    // Bit 0 is the source's unit, and the destination has to be its partner: "BEXL D1.1,D0.2"
    // leaves the bit 0 from both sides, while two registers of D0 clash.
    add("BEX to the partner", 0xFF003FF6, 0xAA000014, kEveryRevision,
        {L("BEX"), O("S", 3), L("L "), R(PartnerData(0), 19), L(","), R(Data(0), 14)});
    add("RTD", 0xFF003FF6, 0xAA000006, kEveryRevision,
        {L("RTD"), O("S", 3), L("W "), R(Data(0), 19), L(","), R(Data(0), 14)});
    // The target takes bits 23..5, which leaves three bits for the register number, 0 to 7, and
    // two for its unit.
    add("CALLR", 0xFF000000, 0xAB000000, notRev10,
        {L("CALLR "), R(Base(3), 0, 3), L(","), T(5, 19, 4)});
    add("JUMP and CALL", 0xFF000000, 0xAC000000, kEveryRevision,
        {Ch({"JUMP", "CALL"}, {2}), L(" "), R(Base(0), 19), L(","), I(3, 16, true)});
    // "DCACHE" addresses are offset in steps of 64 bytes by six signed bits, from -0x800 to 0x7c0.
    // The read forms below use steps of 4 and 8 bytes with the same field.
    add("DCACHE", 0xFF000087, 0xAD000000, kFromRevision12,
        {L("DCACHE [ "), R(Base(5), 14), L(" + "), I(8, 6, true, 64), L(" ], "), R(Base(3), 19)});
    // The two blanks before the bracket are part of the text that has to match, here and in
    // CACHEWL.
    add("CACHEWD", 0xFF000087, 0xAD000001, kFromRevision12,
        {L("CACHEWD  [ "), R(Base(5), 14), L(" + "), I(8, 6, true, 64), L(" ], "), R(Base(3), 19)});
    add("CACHERD", 0xFF000087, 0xAD000081, kFromRevision12,
        {L("CACHERD "), R(Base(3), 19), L(", [ "), R(Base(5), 14), L(" + "), I(8, 6, true, 4),
         L(" ]")});
    add("CACHEWL", 0xFF000087, 0xAD000003, kFromRevision12,
        {L("CACHEWL  [ "), R(Base(5), 14), L(" + "), I(8, 6, true, 64), L(" ], "), R(Base(3), 19),
         L(", "), R(PartnerBase(3), 19)});
    add("CACHERL", 0xFF000087, 0xAD000083, kFromRevision12,
        {L("CACHERL "), R(Base(3), 19), L(", "), R(PartnerBase(3), 19), L(", [ "), R(Base(5), 14),
         L(" + "), I(8, 6, true, 8), L(" ]")});
    add("LNKGET", 0xFF003F81, 0xAD000080, kFromRevision12,
        {L("LNKGET"), Ch({"B", "W", "D", ""}, {1, 2}), L(" "), R(Base(3), 19), L(",["),
         R(Base(5), 14), L("]")});
    add("LNKGET pair", 0xFF003F87, 0xAD000086, kFromRevision12,
        {L("LNKGETL "), R(Base(3), 19), L(","), R(PartnerBase(3), 19), L(",["), R(Base(5), 14),
         L("]")});
    // This word is also what "ICACHE #0x0,#0x0" assembles to. The two spellings lead to one
    // encoding.
    add("ICACHEEXIT", 0xFFFFFFFF, 0xAE000000, kFromRevision12, {L("ICACHEEXIT")});
    add("ICACHE", 0xFF0001E0, 0xAE000000, kFromRevision12,
        {L("ICACHE"), O("R", 0), L(" "), I(9, 15, true), L(","), I(1, 4)});
    add("SWITCH", 0xFF000000, 0xAF000000, kEveryRevision, {L("SWITCH "), I(0, 24)});

    // Single stores and loads with register or immediate offsets.
    const Tokens size = {Ch({"B", "W", "D", "L"}, {24, 26})};
    // Ways to write a memory address, each with the bits it fixes; the loop below joins them with
    // the stores and loads. The steps are immediate modifies by one unit: 0x180 holds 1 in bits
    // 13..8 with the modify bit 7, and 0x3F80 holds 0x3F there, which is -1. So for a D size
    // "[++A0.1]" and "[A0.1++#0x4]" give the same word.
    const struct {
        const char* name;
        std::uint32_t mask, match;
        Tokens address;
    } addresses[] = {
        {"register offset", 0x02000181, 0, {L("["), R(Base(5), 14), L("+"), R(Base(5), 9), L("]")}},
        {"register pre-modify",
         0x02000181,
         0x80,
         {L("["), R(Base(5), 14), L("++"), R(Base(5), 9), L("]")}},
        {"register post-modify",
         0x02000181,
         0x81,
         {L("["), R(Base(5), 14), L("+"), R(Base(5), 9), L("++]")}},
        {"one step before", 0x02003F81, 0x02000180, {L("[++"), R(Base(5), 14), L("]")}},
        {"one step back before", 0x02003F81, 0x02003F80, {L("[--"), R(Base(5), 14), L("]")}},
        {"one step after", 0x02003F81, 0x02000181, {L("["), R(Base(5), 14), L("++]")}},
        {"one step back after", 0x02003F81, 0x02003F81, {L("["), R(Base(5), 14), L("--]")}},
        {"immediate offset",
         0x02000081,
         0x02000000,
         {L("["), R(Base(5), 14), L("+"), IScaled(8, 6, {24, 26}), L("]")}},
        {"immediate pre-modify",
         0x02000081,
         0x02000080,
         {L("["), R(Base(5), 14), L("++"), IScaled(8, 6, {24, 26}), L("]")}},
        {"immediate post-modify",
         0x02000081,
         0x02000081,
         {L("["), R(Base(5), 14), L("+"), IScaled(8, 6, {24, 26}), L("++]")}},
    };
    // The address rows fix bit 25 and the low bits, and the operation adds the top bits. The size
    // sits in bits 24 and 26, which the scaled offsets read, so the size token has to precede the
    // address in the single stores and loads.
    for (const auto& a : addresses) {
        add("store", 0xF8000000 | a.mask, 0xB0000000 | a.match, kEveryRevision,
            Join({{L("SET")}, size, {L(" ")}, a.address, {L(", "), R(Unit4(1), 19)}}));
        // Bits 26 and 24 are both fixed at 1, size index 3, so an offset is scaled by 8 although
        // the token list has no size choice.
        add("store pair", 0xF5000000 | a.mask, 0xB5000000 | a.match, kEveryRevision,
            Join({{L("SETL ")},
                  a.address,
                  {L(", "), R(Unit4(1), 19), L(","), R(PartnerUnit4(1), 19)}}));
        // FX has no partner, so the pair form above refuses it. 0x12 is unit code 9 in bits 4..1,
        // and the pair is a register and its successor, such as FX.2,FX.3, with just the first one
        // stored.
        add("store floating-point pair", 0xF500001E | a.mask, 0xB5000012 | a.match, kRevision21,
            Join({{L("SETL ")},
                  a.address,
                  {L(", "), R(Fixed(FX), 19), L(","), RNext(Fixed(FX), 19)}}));
        add("load floating-point pair", 0xF500001E | a.mask, 0xC5000012 | a.match, kRevision21,
            Join(
                {{L("GETL "), R(Fixed(FX), 19), L(","), RNext(Fixed(FX), 19), L(",")}, a.address}));
        // 0x0C is unit code 6, CP, in bits 4..1. The general load below has that field open and
        // spells the same words GET.
        add("load", 0xF800001E | a.mask, 0xC000000C | a.match, kEveryRevision,
            Join({{L("MOV"), Ch({"B", "W", "D", ""}, {24, 26}), L(" "), R(Fixed(CP), 19), L(",")},
                  a.address}));
        add("load", 0xF8000000 | a.mask, 0xC0000000 | a.match, kEveryRevision,
            Join({{L("GET")}, size, {L(" "), R(Unit4(1), 19), L(",")}, a.address}));
        add("load pair", 0xF5000000 | a.mask, 0xC5000000 | a.match, kEveryRevision,
            Join({{L("GETL "), R(Unit4(1), 19), L(","), R(PartnerUnit4(1), 19), L(",")},
                  a.address}));
    }
    // Register lists: words, or pairs with bit 24.
    add("MSET", 0xFE000007, 0xB8000000, kEveryRevision,
        {L("MSET"), Ch({"D", "L"}, {24}), L(" ["), R(Base(5), 14), L("++], "), List(Base(3))});
    // "MGETD D0.1,D0.2,[A0StP++]" becomes 0xC80800E8: the first register in bits 23..19, mask bit
    // 7 for the second, 3 for A0 in bits 6..5 and 1 for D0 in bits 4..3. The list ends at the
    // bracket, which cannot start a name.
    add("MGET", 0xFE000007, 0xC8000000, kEveryRevision,
        {L("MGET"), Ch({"D", "L"}, {24}), L(" "), List(Base(3)), L(",["), R(Base(5), 14),
         L("++]")});
    // Moves of lists: from the read pipeline into a port (the pipeline once for each further
    // word), or into registers from the read pipeline; MDRD drops words of the pipeline.
    add("MMOV into a port", 0xFF00001F, 0xCA000000, notRev10,
        {L("MMOVD "), Ports(), L(",["), R(Base(5), 14), L("++]")});
    add("MMOV pairs into a port", 0xFF00001F, 0xCB000000, notRev10,
        {L("MMOVL "), Ports(), L(",["), R(Base(5), 14), L("++]")});
    // The list token stops at RD because that register belongs to another unit, and leaves ",RD"
    // for the literal that follows.
    add("MMOV from the pipeline", 0xFF07C067, 0xCC000000, notRev10,
        {L("MMOVD "), List(Base(3)), L(",RD")});
    add("MMOV pairs from the pipeline", 0xFF07C067, 0xCD000000, notRev10,
        {L("MMOVL "), List(Base(3)), L(",RD")});
    // "MDRD #0x3" becomes 0xCC000182: a count of 3 is two ones from bit 7 up. The count runs from
    // 1 to 8.
    add("MDRD", 0xFFFFC07F, 0xCC000002, notRev10, {L("MDRD "), Count(7, 7)});

    // Memory-to-memory transfers.
    add("XFR", 0xF1000000, 0xD0000000, kEveryRevision,
        {L("XFR"), Ch({"D", "L"}, {25}), L(" ["), R(Base(0), 9), L("+"), O("+", 26), R(Base(0), 4),
         L("], ["), R(Base(2), 19), L("+"), O("+", 27), R(Base(2), 14), L("]")});
    // One unit field serves both registers in a bracket, so an offset register must come from the
    // unit of its base. Bit 26 belongs to the first bracket and bit 27 to the second; here they
    // put the plus signs behind the offset, in the plain form before it.
    add("XFR post-modify", 0xF1000000, 0xD1000000, kEveryRevision,
        {L("XFR"), Ch({"D", "L"}, {25}), L(" ["), R(Base(0), 9), L("+"), R(Base(0), 4), O("++", 26),
         L("], ["), R(Base(2), 19), L("+"), R(Base(2), 14), O("++", 27), L("]")});

    // The same address unit twice makes a transfer into a port.
    add("port transfer", 0xF9C7C000, 0xD0000000, kFromRevision12,
        {L("CPR"), Ch({"D", "L"}, {25}), L("R ["), R(BaseTwice(0), 9), L("+"), O("+", 26),
         R(BaseTwice(0), 4), L("], "), R(Fixed(CP), 19, 3)});
    // Both unit fields, bits 1..0 and 3..2, carry the code of the one unit written in the bracket.
    // Bits 23..22 and 18..14 are fixed at 0, which leaves three bits for the port.
    add("port transfer post-modify", 0xFDC7C000, 0xD5000000, kFromRevision12,
        {L("CPR"), Ch({"D", "L"}, {25}), L("R ["), R(BaseTwice(0), 9), L("+"), R(BaseTwice(0), 4),
         L("++], "), R(Fixed(CP), 19, 3)});
    // Coprocessor writes.
    add("CPW pair", 0xF3003FF8, 0xE0000000, kEveryRevision,
        {L("CPW "), R(Fixed(CP), 0, 3), L(","), R(Base(26), 19), L(","), R(PartnerBase(26), 14)});
    // The mask leaves bits 27..26 open because they hold the register's unit. The port has three
    // bits, so CP.0 to CP.7 fit.
    add("CPW immediate", 0xF3000000, 0xE2000000, kEveryRevision,
        {L("CPW "), R(Fixed(CP), 0, 3), L(","), R(Base(26), 19), L(","), I(3, 16)});
    add("CPW memory", 0xF3003FD8, 0xE1000000, kEveryRevision,
        {L("CPW"), O("R", 5), L(" "), R(Fixed(CP), 0, 3), L(",["), R(Base(26), 19), L("+"),
         R(Base(26), 14), L("]")});
    add("CPW memory pre-modify", 0xF3003FD8, 0xE1000010, kEveryRevision,
        {L("CPW"), O("R", 5), L(" "), R(Fixed(CP), 0, 3), L(",["), R(Base(26), 19), L("++"),
         R(Base(26), 14), L("]")});
    // Memory operands with an immediate offset, and the steps of one 8-byte unit.
    const struct {
        // These offsets are plain bytes in eight signed bits, from -0x80 to 0x7f, without a scale.
        // Bits 4..3 tell the plain offset, 00, from pre-modify, 10, and post-modify, 11.
        const char* name;
        std::uint32_t match;
        Tokens address;
    } offsets[] = {
        {"CPW offset", 0xE3000000, {L(",["), R(Base(26), 19), L("+"), I(6, 8, true), L("]")}},
        {"CPW offset pre-modify",
         0xE3000010,
         {L(",["), R(Base(26), 19), L("++"), I(6, 8, true), L("]")}},
        {"CPW offset post-modify",
         0xE3000018,
         {L(",["), R(Base(26), 19), L("+"), I(6, 8, true), L("++]")}},
    };
    for (const auto& o : offsets)
        add(o.name, 0xF307C018, o.match, kEveryRevision,
            Join({{L("CPW"), O("R", 5), L(" "), R(Fixed(CP), 0, 3)}, o.address}));
    // The offset field, bits 13..6, is fixed here: 0x210 holds 8 in it and 0x3E10 holds 0xF8,
    // which is -8. The same words can be written with the offset forms above, as "++#0x8" or
    // "++#-0x8".
    const struct {
        std::uint32_t match;
        const char* before;
        const char* after;
    } steps[] = {{0xE3000210, ",[++", "]"},
                 {0xE3003E10, ",[--", "]"},
                 {0xE3000218, ",[", "++]"},
                 {0xE3003E18, ",[", "--]"}};
    for (const auto& st : steps)
        add("CPW step", 0xF307FFD8, st.match, kEveryRevision,
            {L("CPW"), O("R", 5), L(" "), R(Fixed(CP), 0, 3), L(st.before), R(Base(26), 19),
             L(st.after)});
    add("CPXL", 0xFFC7FFD8, 0xE0000040, kFromRevision12,
        {L("CPXL"), O("R", 5), L(" "), R(Fixed(CP), 0, 3), L(","), R(Fixed(CP), 19, 3)});
    // The DSP forms come last, so within a pass a line that fits an ordinary form is settled
    // before they are tried.
    AddDspForms(f);
    return f;
}

// Gives the bits a token can change, as a mask over the word. It has to cover the same bits that
// Matcher::Match settles for the kind: a bit missing here would stay at its match value in the
// words Generate draws.
std::uint32_t FieldBits(const Token& t) {
    auto span = [](unsigned lo, unsigned width) {
        return width == 0 ? 0u : (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1) << lo);
    };
    std::uint32_t bits = 0;
    for (unsigned b : t.bits)
        bits |= 1u << b;
    switch (t.kind) {
    case Kind::Cond:
        bits |= span(t.lo, 4);
        break;
    case Kind::Reg:
    case Kind::List:
    case Kind::PortList:
        if (t.fixedReg < 0)
            bits |= span(t.lo, t.width);
        // Besides the first register, the two list kinds vary the mask of further registers in
        // bits 13..7.
        if (t.kind != Kind::Reg)
            bits |= span(7, 7);
        break;
    case Kind::Other:
        // Two bits of unit code and three of register number, bits 13..9. The operation's own unit
        // bit is added by the switch on the unit below.
        bits |= span(9, 5);
        break;
    case Kind::Imm:
    case Kind::Target:
        bits |= span(t.lo, t.width);
        break;
    case Kind::AltCond:
        bits |= span(t.lo, 4);
        break;
    case Kind::Template:
        // A numbered transfer covers bits 23..9 with its address, order bit and template register;
        // without the number the address takes ten bits from lo.
        bits |= t.numbered ? span(9, 15) : span(t.lo, 10);
        break;
    default:
        break;
    }
    switch (t.unit.kind) {
    case UnitKind::Data:
    case UnitKind::Addr:
        bits |= 1u << t.unit.at;
        break;
    case UnitKind::PartnerData:
    case UnitKind::Bank:
    case UnitKind::PartnerBank:
        bits |= 1u << t.unit.at;
        break;
    case UnitKind::Base:
    case UnitKind::PartnerBase:
        bits |= span(t.unit.at, 2);
        break;
    case UnitKind::BaseTwice:
        bits |= span(t.unit.at, 4);
        break;
    case UnitKind::Unit2:
    case UnitKind::PartnerUnit2:
        bits |= span(t.unit.at, 2);
        break;
    case UnitKind::Unit4:
    case UnitKind::PartnerUnit4:
        bits |= span(t.unit.at, 4);
        break;
    default:
        break;
    }
    return bits;
}

} // namespace table

// The top byte is the major number and the next one the minor; the low half is ignored. 0x01010000
// is revision 1.1. Minor numbers from 2 up count as 1.2, and major numbers from 2 up count as 2.1.
unsigned RevisionOf(std::uint32_t revisionWord) {
    const unsigned major = revisionWord >> 24, minor = (revisionWord >> 16) & 0xFF;
    if (major == 0)
        return kRevision0;
    if (major >= 2)
        return kRevision21;
    return minor == 0 ? kRevision10 : minor == 1 ? kRevision11 : kRevision12;
}

namespace {

// Building the table costs many small allocations, so it is done once, on the first call from any
// of the functions below. C++ makes the initialisation of the static safe against concurrent first
// calls.
const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = table::BuildForms();
    return forms;
}

} // namespace

std::size_t FormCount() {
    return Forms().size();
}
// The index runs from 0 to FormCount() - 1. Beyond it at() throws std::out_of_range, here as in
// the other calls that take an index.
const char* FormName(std::size_t form) {
    return Forms().at(form).name;
}
unsigned FormRevisions(std::size_t form) {
    return Forms().at(form).revisions;
}
bool FormIsAlias(std::size_t form) {
    return Forms().at(form).alias;
}
bool FormIsDsp(std::size_t form) {
    return Forms().at(form).dsp;
}
// Reports forms that fix a register's unit to FX. A form with an open 4-bit unit field can also
// hold the FX code and is not reported.
bool FormNamesFx(std::size_t form) {
    for (const table::Token& t : Forms().at(form).tokens) {
        if (t.unit.kind == table::UnitKind::Fixed && t.unit.at == table::FX &&
            (t.kind == table::Kind::Reg || t.kind == table::Kind::List))
            return true;
    }
    return false;
}

// Gives the word of the first form that fits, or nullopt when none does. A form takes part when it
// shares a bit with revision. "ADD D0.1,D0.1,#0x5" becomes 0x02080028 through the 16-bit immediate
// form, before the alias with an 8-bit immediate gets its turn in the second pass.
std::optional<std::uint32_t> Assemble(const std::string& text, unsigned revision,
                                      std::uint32_t address) {
    // Forms whose words another form's texts share come last.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Form& form : Forms()) {
            if ((form.revisions & revision) == 0 || form.alias != (pass == 1))
                continue;
            std::uint32_t word = 0;
            const table::Matcher matcher{form, text, address, revision};
            // The State starts with the form's match as the word and its mask as the known bits,
            // so a token cannot change a fixed bit: a register or letter that would need to makes
            // the form fail.
            if (matcher.Match(0, 0, table::State{form.match, form.mask}, word))
                return word;
        }
    }
    return std::nullopt;
}

// Each call takes one number from the generator, so a fixed seed and order of calls give the same
// words again. The drawn bits are not checked for meaning: a 4-bit unit field may come out as 10,
// for which no register name exists here.
std::uint32_t Generate(std::size_t index, std::mt19937& random) {
    const Form& form = Forms().at(index);
    std::uint32_t free = 0;
    for (const table::Token& t : form.tokens)
        free |= table::FieldBits(t);
    // Tokens may overlap the fixed bits, as CPR does with the top bit of its port field. Removing
    // the mask keeps the word within its form, and bits that no token covers stay as match has
    // them.
    free &= ~form.mask;
    return form.match | (static_cast<std::uint32_t>(random()) & free);
}

} // namespace korva_asm
