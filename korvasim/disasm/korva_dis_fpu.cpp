// The floating-point layer of the Korva disassembler: with the FPU option it stands in front of
// the decoder below it, prints the floating-point group and the floating-point forms of the
// transfers from a table of rows with format strings, and marks core instructions that touch
// the FX unit with "F" in the prefix column.

#include <cstdio>
#include <cstring>

#include "korvasim/disasm/korva_dis_groups.h"

namespace korvadisasm {

namespace {

// The top bit of options puts a row on one of two paths. With it clear, KorvaDisFpu prints the
// instruction itself from text and format. With it set, the decoder below prints the line and the
// row only decides which mark goes into the prefix column, so text and format are not read.
struct FpuRow {
    const char* text; // the mnemonic, or a description of a row the decoder below prints
    // A value bit outside mask would make the row unmatchable, because the word is masked before
    // the comparison.
    std::uint32_t mask, value;
    // Goes to dis->result for a row printed here, where 0x80 also asks for a condition code from
    // word bits 1 to 4, so the mask of such a row must leave those bits clear. In a row with
    // options 0x80000000 it has to be 4, 8, 16 or 32 to give a plain "F" mark.
    std::uint32_t rowClass;
    // Most flags name a word bit to test, and their letter is printed when both the flag and that
    // bit are set; 0x8 needs no word bit. 0x80000 is tested nowhere here but stands in each
    // printed row, and so reaches the caller through dis->result2.
    std::uint32_t options;
    const char* format; // the operands, or a description
};

// Searched in order; the first row whose mask and value match wins.
const FpuRow kFpuRows[] = {
    {"FT FX", 0xFE0421EE, 0x08000146, 0x0, 0x80000010, "DFT MOV Dx,FX [Ro],Tx"},
    {"FT FX", 0xFE0421EE, 0x08002146, 0x0, 0x80000010, "DFT MOV Dx,FX Tx,[Ro]"},
    {"FT DX", 0xFE0421EE, 0x080001C6, 0x0, 0x80000010, "DFT MOV FX,Dx [Ro],Tx"},
    {"FT DX", 0xFE0421EE, 0x080021C6, 0x0, 0x80000010, "DFT MOV FX,Dx Tx,[Ro]"},
    {"FT FX", 0xFE0721EE, 0x08040146, 0x0, 0x80000010, "DFT MOV Dx,FX [i2],Tx"},
    {"FT FX", 0xFE0721EE, 0x08042146, 0x0, 0x80000010, "DFT MOV Dx,FX Tx,[i2]"},
    {"FT FX", 0xFE87E1E6, 0x08860146, 0x0, 0x80000010, "DFT MOV Dx,FX [DSPRAM],Tx"},
    {"FT FX", 0xFE87E1E6, 0x08862146, 0x0, 0x80000010, "DFT MOV Dx,FX Tx,[DSPRAM]"},
    {"FT DX", 0xFE0721EE, 0x080401C6, 0x0, 0x80000010, "DFT MOV FX,Dx [i2],Tx"},
    {"FT DX", 0xFE0721EE, 0x080421C6, 0x0, 0x80000010, "DFT MOV FX Dx Tx,[i2]"},
    {"FT DX", 0xFE87E1E6, 0x088601C6, 0x0, 0x80000010, "DFT MOV FX,Dx [DSPRAM],Tx"},
    {"FT DX", 0xFE87E1E6, 0x088621C6, 0x0, 0x80000010, "DFT MOV FX,Dx Tx,[DSPRAM]"},
    {"Ud FX", 0xF60001E0, 0x04000120, 0x8, 0x80000000, "ADDcc FX,Dx,Rx"},
    {"Ud FX", 0xF600003F, 0x06000032, 0x4, 0x80000000, "ADD FX,Dx,#I8"},
    {"Ud FX", 0xF60001E0, 0x14000120, 0x8, 0x80000000, "SUBcc FX,Dx,Rx"},
    {"Ud FX", 0xF600003F, 0x16000032, 0x4, 0x80000000, "SUB FX,Dx,#I8"},
    {"Ud FX", 0xF60001E0, 0x24000120, 0x8, 0x80000000, "ANDcc FX,Dx,Rx"},
    {"Ud FX", 0xF600003E, 0x26000032, 0x4, 0x80000000, "AND FX,Dx,#I8"},
    {"Ud FX", 0xF60001E0, 0x34000120, 0x8, 0x80000000, "ORcc FX,Dx,Rx"},
    {"Ud FX", 0xF600003E, 0x36000032, 0x4, 0x80000000, "OR FX,Dx,#I8"},
    {"Ud FX", 0xF60001E0, 0x44000120, 0x8, 0x80000000, "XORcc FX,Dx,Rx"},
    {"Ud FX", 0xF600003E, 0x46000032, 0x4, 0x80000000, "XOR FX,Dx,#I8"},
    {"Ud FX", 0xF600013F, 0x54000032, 0x4, 0x80000000, "SHIFT FX,Dx,Dx"},
    {"Ud FX", 0xF600013F, 0x56000032, 0x4, 0x80000000, "SHIFT FX,Dx,#I5"},
    {"Ud FX", 0xFF003DE1, 0xA1000120, 0x8, 0x80000000, "MOV[BW]+CPR[BW]"},
    {"Ud FX", 0xFB00001E, 0xC2000012, 0x4, 0x80000000, "GET[BW] Ud,[Rb+#n]"},
    {"Ud FX", 0xFB00011E, 0xC0000012, 0x4, 0x80000000, "GET[BW] Ud,[Rb+Ro]"},
    {"Us FX", 0xFB00001E, 0xB2000012, 0x10, 0x80000000, "SET[BW] [Rb+#n],Us"},
    {"Us FX", 0xFB00011E, 0xB0000012, 0x10, 0x80000000, "SET[BW] [Rb+Ro],Us"},
    {"Us FX", 0xFF003D81, 0xA4002400, 0x20, 0x80000000, "SET[BW]cc"},
    {"Ud FX", 0xFF003FE1, 0xA1000121, 0x8, 0x80000000, "MOVD+CPRD"},
    {"Ud FX", 0xFF00001E, 0xC3000012, 0x4, 0x80000000, "GETD Ud,[Rb+#n]"},
    {"Ud FX", 0xFF00011E, 0xC1000012, 0x4, 0x80000000, "GETD Ud,[Rb+Ro]"},
    {"Us FX", 0xFF00001E, 0xB3000012, 0x10, 0x80000000, "SETD [Rb+#n],Us"},
    {"Us FX", 0xFF00011E, 0xB1000012, 0x10, 0x80000000, "SETD [Rb+Ro],Us"},
    {"Us FX", 0xFF003F81, 0xA4002401, 0x20, 0x80000000, "SETDcc"},
    {"Ud FX", 0xFF007FE1, 0xA1000321, 0x8, 0x80000000, "MOVL+CPRL"},
    {"Ud FX", 0xFF08001E, 0xC7000012, 0x4, 0x80000000, "GETL Ud,[Rb+#n]"},
    {"Ud FX", 0xFF08011E, 0xC5000012, 0x4, 0x80000000, "GETL Ud,[Rb+Ro]"},
    {"Us FX", 0xFF08001E, 0xB7000012, 0x10, 0x80000000, "SETL [Rb+#n],Us"},
    {"Us FX", 0xFF08011E, 0xB5000012, 0x10, 0x80000000, "SETL [Rb+Ro],Us"},
    {"Us FX", 0xFF083F81, 0xA4002601, 0x20, 0x80000000, "SETLcc"},
    {"Us FX", 0xFF003E01, 0xA3002400, 0x20, 0x80000000, "MOVcc Ud,FX"},
    {"Ud FX", 0xFF0003E1, 0xA3000120, 0x8, 0x80000000, "MOVcc FX,Us"},
    {"Us FX", 0xFF003E01, 0xA3002600, 0x20, 0x80000000, "SWAPcc Ud,FX"},
    {"Ud FX", 0xFF0003E1, 0xA3000320, 0x8, 0x80000000, "SWAPcc FX,Us"},
    {"MOV", 0xFE07E1EF, 0x08000144, 0x0, 0x00080010, "%24DU1%19R5,%9F5"},
    {"MOV", 0xFE87C1EF, 0x080001C4, 0x0, 0x00080010, "%19F5,%24DU1%9R5"},
    {"MSET", 0xFE00001F, 0xBE000000, 0x0, 0x00080020, "[%5BB2%14R5],%19F5%7M7"},
    {"MMOV", 0xFE04007E, 0xBE000002, 0x0, 0x00080020, "%0DU1%19R5%7M7,%14F5%7L7"},
    {"SETL", 0xFFE03F9F, 0xBF000004, 0x0, 0x00080000, "[%5BB2%14R5++],%19AF2"},
    {"MGET", 0xFE80001F, 0xCE000000, 0x0, 0x00080020, "%19F5%7M7,[%5BB2%14R5]"},
    {"MMOV", 0xFE84007E, 0xCE000002, 0x0, 0x00080020, "%14F5%7L7,%0DU1%19R5%7M7"},
    {"GETL", 0xFFE03F9F, 0xCF000004, 0x0, 0x00080000, "%19AF2,[%5BB2%14R5++]"},
    {"MMOV", 0xFEFC007F, 0xCE000006, 0x0, 0x00080020, "%14F5%7M7,RD"},
    {"CPW", 0xFF87FFF8, 0xE0000008, 0x0, 0x00080008, "%0CP3,%19f5"},
    {"MOV", 0xFF843FA1, 0xF0000000, 0x80, 0x000C0000, "%19F5,%14F5"},
    {"ABS", 0xFF843FA1, 0xF0000080, 0x80, 0x000C0000, "%19F5,%14F5"},
    {"NEG", 0xFF843FA1, 0xF0000100, 0x80, 0x000C0000, "%19F5,%14F5"},
    {"PACK", 0xFF8421FF, 0xF0000180, 0x0, 0x00080000, "%19f5,%14F5,%9F5"},
    {"SWAP", 0xFF843FFF, 0xF00001C0, 0x0, 0x00080000, "%19f5,%14f5"},
    {"MOV", 0xFF800003, 0xF0000001, 0x0, 0x000A0000, "%19F5,%3I16"},
    {"ADD", 0xFF842121, 0xF1000001, 0x80, 0x000C0400, "%19F5,%14F5,%9F5"},
    {"MUL", 0xFF842121, 0xF1000100, 0x80, 0x000C0400, "%19F5,%14F5,%9F5"},
    {"SUB", 0xFF842121, 0xF1000101, 0x80, 0x000C0400, "%19F5,%14F5,%9F5"},
    {"FTOH", 0xFF843FA1, 0xF2000300, 0x80, 0x000C0000, "%19F5,%14F5"},
    {"FTOI", 0xFF842FA1, 0xF2002100, 0x80, 0x000C0100, "%19F5,%14F5"},
    {"FTOX", 0xFF8401A1, 0xF2000000, 0x80, 0x000C0000, "%19F5,%14F5,%9I5"},
    {"FTOD", 0xFF843FE1, 0xF2000101, 0x80, 0x00080000, "%19f5,%14F5"},
    {"DTOF", 0xFF843FE1, 0xF2000121, 0x80, 0x00080000, "%19F5,%14f5"},
    {"HTOF", 0xFF843FA1, 0xF2000301, 0x80, 0x000C0000, "%19F5,%14F5"},
    {"ITOF", 0xFF843FA1, 0xF2002101, 0x80, 0x000C0000, "%19F5,%14F5"},
    {"XTOF", 0xFF8401A1, 0xF2000001, 0x80, 0x000C0000, "%19F5,%14F5,%9I5"},
    {"CMP", 0xFFF42121, 0xF3000000, 0x80, 0x000C5000, "%14F5,%9F5"},
    {"CMP", 0xFFF43F21, 0xF3000100, 0x80, 0x000C5000, "%14F5,#0"},
    {"MIN", 0xFF8421A1, 0xF3000001, 0x80, 0x000C0000, "%19F5,%14F5,%9F5"},
    {"MAX", 0xFF8421A1, 0xF3000081, 0x80, 0x000C0000, "%19F5,%14F5,%9F5"},
    {"MOV", 0xFF843FE1, 0xF0000020, 0x80, 0x00090000, "%19f5,%14f5"},
    {"ABS", 0xFF843FE1, 0xF00000A0, 0x80, 0x00090000, "%19f5,%14f5"},
    {"NEG", 0xFF843FE1, 0xF0000120, 0x80, 0x00090000, "%19f5,%14f5"},
    {"MOV", 0xFF800007, 0xF0000003, 0x0, 0x00088000, "%19f5,%3I16"},
    {"ADD", 0xFF842161, 0xF1000021, 0x80, 0x00090400, "%19f5,%14f5,%9f5"},
    {"MUL", 0xFF842161, 0xF1000120, 0x80, 0x00090400, "%19f5,%14f5,%9f5"},
    {"SUB", 0xFF842161, 0xF1000121, 0x80, 0x00090400, "%19f5,%14f5,%9f5"},
    {"DTOL", 0xFF842FE1, 0xF2002320, 0x80, 0x00080100, "%19f5,%14f5"},
    {"DTOH", 0xFF843FE1, 0xF2000320, 0x80, 0x00080000, "%19F5,%14f5"},
    {"DTOI", 0xFF842FE1, 0xF2002120, 0x80, 0x00080100, "%19F5,%14f5"},
    {"DTOX", 0xFF8401E1, 0xF2000020, 0x80, 0x00080000, "%19F5,%14f5,%9I5"},
    {"DTOXL", 0xFF8400E1, 0xF20000A0, 0x80, 0x00080000, "%19f5,%14f5,%8I6"},
    {"LTOD", 0xFF843FE1, 0xF2002321, 0x80, 0x00080000, "%19f5,%14f5"},
    {"HTOD", 0xFF843FE1, 0xF2000321, 0x80, 0x00080000, "%19f5,%14F5"},
    {"ITOD", 0xFF843FE1, 0xF2002121, 0x80, 0x00080000, "%19f5,%14F5"},
    {"XTOD", 0xFF8401E1, 0xF2000021, 0x80, 0x00080000, "%19f5,%14F5,%9I5"},
    {"XLTOD", 0xFF8400E1, 0xF20000A1, 0x80, 0x00080000, "%19f5,%14f5,%8I6"},
    {"CMP", 0xFFF42161, 0xF3000020, 0x80, 0x00095000, "%14f5,%9f5"},
    {"CMP", 0xFFF43F61, 0xF3000120, 0x80, 0x00095000, "%14f5,#0"},
    {"MIN", 0xFF8421E1, 0xF3000021, 0x80, 0x00090000, "%19f5,%14f5,%9f5"},
    {"MAX", 0xFF8421E1, 0xF30000A1, 0x80, 0x00090000, "%19f5,%14f5,%9f5"},
    {"ADDRE", 0xFF84217F, 0xF4000000, 0x0, 0x00080408, "%19f5,%14f5,%9f5"},
    {"MULRE", 0xFF84217F, 0xF4000001, 0x0, 0x00080408, "%19f5,%14f5,%9f5"},
    {"SUBRE", 0xFF84217F, 0xF4000100, 0x0, 0x00080408, "%19f5,%14f5,%9f5"},
    {"MXA", 0xFF842020, 0xF5000000, 0x80, 0x000C04C0, "%19f5,%14f5,%9f5"},
    {"MAC", 0xFFFC20FF, 0xF6000000, 0x0, 0x00080080, "ACF.0,%14F5,%9F5"},
    {"MAR", 0xFF8420FF, 0xF6000004, 0x0, 0x00080080, "%19F5,%14F5,%9F5"},
    {"MAW", 0xFF8420FF, 0xF6000008, 0x0, 0x00080080, "%19F5,%14F5,%9F5"},
    {"MAW", 0xFF8420FF, 0xF6000009, 0x0, 0x000800C0, "%14F5,%9F5"},
    {"MUZ", 0xFF84203C, 0xF6000010, 0x0, 0x000C0CC0, "%19F5,%14F5,%9F5"},
    {"RCP", 0xFF843FBF, 0xF7000200, 0x0, 0x000C2000, "%19F5,%14F5"},
    {"RCP", 0xFF843BBF, 0xF7000000, 0x0, 0x000C0200, "%19F5,%14F5"},
    {"RSQ", 0xFF843FBF, 0xF7000300, 0x0, 0x000C2000, "%19F5,%14F5"},
    {"RSQ", 0xFF843BBF, 0xF7000100, 0x0, 0x000C0200, "%19F5,%14F5"},
    {"MXA", 0xFF842060, 0xF5000020, 0x80, 0x000904C0, "%19f5,%14f5,%9f5"},
    {"MAC", 0xFFFC20FF, 0xF6000020, 0x0, 0x00090080, "ACF.0,%14f5,%9f5"},
    {"MAR", 0xFF8420FF, 0xF6000024, 0x0, 0x00090080, "%19f5,%14f5,%9f5"},
    {"MAW", 0xFF8420FF, 0xF6000028, 0x0, 0x00090080, "%19f5,%14f5,%9f5"},
    {"MAW", 0xFF8420FF, 0xF6000029, 0x0, 0x000900C0, "%14f5,%9f5"},
    {"MUZ", 0xFF84207C, 0xF6000030, 0x0, 0x00090CC0, "%19f5,%14f5,%9f5"},
    {"RCP", 0xFF843FFF, 0xF7000220, 0x0, 0x00092000, "%19f5,%14f5"},
    {"RCP", 0xFF843BFF, 0xF7000020, 0x0, 0x00090200, "%19f5,%14f5"},
    {"RSQ", 0xFF843FFF, 0xF7000320, 0x0, 0x00092000, "%19f5,%14f5"},
    {"RSQ", 0xFF843BFF, 0xF7000120, 0x0, 0x00090200, "%19f5,%14f5"},
};

// Condition names of the floating-point operations: by condition code, then from 16 the forms
// the prefix column takes.
const char* const kFpuConditions[32] = {"A",   "FEQ", "UNE", "FLO", "UHS", "FMI", "UPL", "UVS",
                                        "FVC", "UHI", "FLE", "FGE", "ULT", "FGT", "ULE", "NV",
                                        "A",   "LEQ", "LNE", "LLO", "LHS", "HEQ", "HNE", "HLO",
                                        "HHS", "LGR", "LLE", "HGR", "HLE", "EEQ", "ELO", "NV"};

// Tested as a single bit to choose the path, then compared for equality to tell plain marked rows
// from the DSP template rows.
constexpr std::uint32_t kBelowPrints = 0x80000000u;
// Its low 0x10 is also the flag for the bit 4 width test, but rows with the top bit set never get
// as far as DoublePrecision, so the two uses do not meet.
constexpr std::uint32_t kBelowPrintsTemplate = 0x80000010u;

// True when at least one bit of option is set; the callers here pass single bits.
bool Opt(std::uint32_t options, std::uint32_t option) {
    return (options & option) != 0;
}

// Whether the row's options and the word select double precision.
bool DoublePrecision(std::uint32_t o, std::uint32_t w) {
    // Flag and word bit go in pairs, so the bit has to be free in the row's mask to give both
    // widths. For example, ADD with options 0xC0400 is wide when bit 6 is set, while 0x90400 looks
    // at bit 5 instead. The wide result covers the cases whose prefix letter is L as well as those
    // with D.
    return (Opt(o, 0x40000) && KorvaBit(w, 6)) || (Opt(o, 0x20000) && KorvaBit(w, 2)) ||
           (Opt(o, 0x10000) && KorvaBit(w, 5)) || (Opt(o, 0x8000) && KorvaBit(w, 1)) || Opt(o, 8) ||
           (Opt(o, 0x20) && KorvaBit(w, 24)) || (Opt(o, 0x10) && KorvaBit(w, 4));
}

// The result points into the static table and stays valid; null means that no row matches, and
// KorvaDisFpu then hands the word to the decoder below.
const FpuRow* FindRow(std::uint32_t word) {
    for (const FpuRow& row : kFpuRows) {
        if ((word & row.mask) == row.value)
            return &row;
    }
    return nullptr;
}

// Moves the caller's pointer past the digits it reads. With no digit it returns 0 and leaves the
// pointer where it was.
unsigned Number(const char*& f) {
    unsigned n = 0;
    while (*f >= '0' && *f <= '9')
        n = n * 10 + static_cast<unsigned>(*f++ - '0');
    return n;
}

} // namespace

// A directive is a percent sign, the lowest bit of a field, one or more letters and the field's
// width in bits; only the first letter selects the action. With "%19F5,%14F5,%9F5" the word
// 0xF1088601 gives registers 1, 2 and 3 from bits 19, 14 and 9. Characters outside directives are
// copied as they are. Returns the position after the last text printed.
char* KorvaDisFormat(KORVADISCONTEXT* dis, char* p, std::uint32_t options, std::uint32_t word,
                     const char* format) {
    const bool wide = DoublePrecision(options, word);
    // True for the MMOV encodings, which have bit 1 set. MSET and MGET share the top seven bits
    // but have it clear, and for them an empty register mask is acceptable.
    const bool listTransfer =
        (word & 0xFE000002u) == 0xBE000002u || (word & 0xFE000002u) == 0xCE000002u;
    // Set by the B and D directives, which print nothing, and used by the R directives after them.
    // In "%24DU1%19R5" bit 24 picks the unit and bits 19 to 23 the register.
    unsigned unit = kUnitD0;
    // Where an L or M list continues from: the register printed last, so a list directive has to
    // follow an F or R directive.
    unsigned lastUnit = kUnitFX, lastReg = 0;
    bool first = true;
    char text[2] = {0, 0};
    for (const char* f = format; *f != '\0';) {
        if (*f != '%') {
            text[0] = *f++;
            p = KorvaDisText(p, text);
            continue;
        }
        ++f;
        const unsigned at = Number(f);
        char kind = *f;
        // Skips the remaining letters, such as the U in DU or the second B in BB, so that the
        // width is read from the digits behind them.
        while ((*f >= 'A' && *f <= 'Z') || (*f >= 'a' && *f <= 'z'))
            ++f;
        const unsigned width = Number(f);
        // The width must stay below 32 for the shift to be defined; the widest field in the table
        // is 16 bits. A missing width gives 0 and so a zero value.
        const std::uint32_t v = (word >> at) & ((1u << width) - 1);
        // A lowercase letter makes this operand double in either case, while an uppercase one
        // follows the precision of the word. That is how FTOD can mix "%19f5" with "%14F5".
        const bool lower = (kind >= 'a' && kind <= 'z') || wide;
        // Setting 0x20 folds the letter to lowercase, so F and f share a case; kind itself keeps
        // the original, which lower depends on.
        switch (kind | 0x20) {
        case 'a': {
            // Selectors 0 to 2 are accepted. For "%19AF2" a field of 3 still prints as ACF.3, but
            // the instruction is marked invalid.
            if ((v & 7) > 2)
                KorvaDisInvalid(dis);
            const char acf[8] = {'A', 'C', 'F', '.', static_cast<char>('0' + (v & 7)), 0};
            p = KorvaDisText(p, acf);
            break;
        }
        case 'b':
            unit = KorvaDisBaseUnit(v);
            break;
        case 'd':
            unit = KorvaDisDataUnit(v);
            break;
        case 'c':
            p = KorvaDisReg(dis, p, kUnitCP, v, kAccessTransfer, true);
            break;
        case 'f':
        case 'r': {
            const unsigned regUnit = (kind | 0x20) == 'f' ? kUnitFX : unit;
            // A double occupies an even-numbered FX register and the next one, so an odd number is
            // invalid; the register is still printed.
            if (regUnit == kUnitFX && lower && (v & 1) != 0)
                KorvaDisInvalid(dis);
            // Only F and R directives clear first, so their order in the format decides which
            // register is passed with kAccessWrite.
            p = KorvaDisReg(dis, p, regUnit, v, first ? kAccessWrite : kAccessRead, true);
            first = false;
            lastUnit = regUnit;
            lastReg = v;
            break;
        }
        case 'i':
            p = KorvaDisImm(p, static_cast<std::int32_t>(v));
            break;
        case 'l':
        // With register 4 printed last and a field of binary 101, L adds 5 and 6 while M adds 5
        // and 7. "%0DU1%19R5%7M7,%14F5%7L7" reads the same field twice, so both lists get the same
        // number of registers: scattered ones on the first side, consecutive ones on the FX side.
        case 'm': {
            // L lists the next registers one by one; M names them by the mask bit's place.
            const unsigned step = lastUnit == kUnitFX && lower ? 2 : 1;
            const bool byPlace = (kind | 0x20) == 'm';
            // An MMOV needs at least one register named by its mask; L reads the same field, so
            // the check is made once, at M.
            if (byPlace && listTransfer && v == 0)
                KorvaDisInvalid(dis);
            unsigned reg = lastReg;
            for (unsigned k = 0; k < width; ++k) {
                // M advances for each bit, set or not, so this has to come before the test that
                // skips clear bits; L advances after that test.
                if (byPlace)
                    reg += step;
                if (((v >> k) & 1) == 0)
                    continue;
                if (!byPlace)
                    reg += step;
                // The place of a mask bit can lie past register 15. Such a register is left out of
                // the text and the instruction marked invalid, while the loop goes on with the
                // other bits.
                if (byPlace && listTransfer && reg > 15) {
                    KorvaDisInvalid(dis);
                    continue;
                }
                p = KorvaDisText(p, ",");
                p = KorvaDisReg(dis, p, lastUnit, reg, kAccessRead, true);
            }
            lastReg = reg;
            break;
        }
        // An unknown letter prints nothing, and its directive has already been consumed, so the
        // loop still moves on.
        default:
            break;
        }
    }
    return p;
}

// Returns the end of the printed text and leaves the outcome in dis->result. dual has no effect
// here beyond being passed to the decoder below.
char* KorvaDisFpu(KORVADISCONTEXT* dis, char* line, std::uint32_t word, int dual) {
    const FpuRow* row = FindRow(word);
    const unsigned major = word >> 28;
    char* end;
    if (row != nullptr && (row->options & kBelowPrints) == 0) {
        const std::uint32_t o = row->options;
        // Both results are stored before any operand is formatted, so what KorvaDisInvalid records
        // later is not overwritten by them.
        dis->result = static_cast<std::int32_t>(row->rowClass);
        dis->result2 = o;
        // Up to six flag letters can collect here, F included, and the condition part adds the
        // alternate name and at most three more. With the terminator, that leaves room for an
        // alternate name of six characters; a new flag letter would reduce it.
        char prefix[16] = "F";
        char suffix[16] = "";
        // At most one precision letter is added. The last test excludes major 15, so ADDRE with
        // its 0x8 flag is treated as double by the formatter but gets no L here.
        if ((Opt(o, 0x40000) && KorvaBit(word, 6)) || (Opt(o, 0x20000) && KorvaBit(word, 2)))
            std::strcat(prefix, "L");
        else if ((Opt(o, 0x10000) && KorvaBit(word, 5)) || (Opt(o, 0x8000) && KorvaBit(word, 1)))
            std::strcat(prefix, "D");
        else if (major != 15 && (Opt(o, 8) || (Opt(o, 0x20) && KorvaBit(word, 24)) ||
                                 (Opt(o, 0x10) && KorvaBit(word, 4))))
            std::strcat(prefix, "L");
        if (Opt(o, 0x4000) && KorvaBit(word, 19))
            std::strcat(prefix, "A");
        // The letters come in a fixed order: an ADD word with bits 6 and 7 set and options 0xC0400
        // gets "FLI".
        if (Opt(o, 0x400) && KorvaBit(word, 7))
            std::strcat(prefix, "I");
        // Q has three flags because its word bit differs between rows: bit 1 for MUZ, bit 7 for
        // CMP and bit 9 for RCP and RSQ.
        if ((Opt(o, 0x800) && KorvaBit(word, 1)) || (Opt(o, 0x1000) && KorvaBit(word, 7)) ||
            (Opt(o, 0x2000) && KorvaBit(word, 9)))
            std::strcat(prefix, "Q");
        if ((Opt(o, 0x100) && KorvaBit(word, 12)) || (Opt(o, 0x200) && KorvaBit(word, 10)))
            std::strcat(prefix, "Z");
        if (Opt(o, 0x80) && KorvaBit(word, 8))
            std::strcat(suffix, "S");
        // The two-operand MAW rows have bit 0 fixed in their mask, so this is what turns their
        // name into MAW1.
        if (Opt(o, 0x40) && KorvaBit(word, 0))
            std::strcat(suffix, "1");
        // Transfers carry the width in the name too: MGET becomes MGETL with bit 24 set and MGETD
        // with it clear. Major 15 shows it in the prefix alone.
        if (major != 15) {
            if (Opt(o, 8))
                std::strcat(suffix, "L");
            else if (Opt(o, 0x20))
                std::strcat(suffix, KorvaBit(word, 24) ? "L" : "D");
            else if (Opt(o, 0x10))
                std::strcat(suffix, KorvaBit(word, 4) ? "L" : "D");
        }
        if (row->rowClass == 0x80) {
            // Four bits, so c is at most 15 and c + 16 stays inside kFpuConditions.
            const unsigned c = KorvaBits(word, 4, 1);
            const char* alternate = dis->altCondNames[c];
            // A null or empty alternate name means that only the suffix gets a condition.
            // Otherwise codes other than 5 and 6 put a second name in the prefix: code 1 gives LEQ
            // there and FEQ after the mnemonic.
            if (alternate != nullptr && alternate[0] != '\0' && (c == 5 || c == 6)) {
                // These two have no floating-point form: the integer names, and not valid.
                std::strcat(prefix, alternate);
                std::strcat(suffix, dis->condNames[c]);
                KorvaDisInvalid(dis);
            } else {
                if (alternate != nullptr && alternate[0] != '\0')
                    std::strcat(prefix, kFpuConditions[c + 16]);
                std::strcat(suffix, kFpuConditions[c]);
            }
        }
        // The fields start at fixed columns, not one after another, and no step here fills the
        // gaps between them.
        KorvaDisText(line, prefix);
        char* p = KorvaDisText(line + kMnemonicColumn, row->text);
        KorvaDisText(p, suffix);
        end = KorvaDisFormat(dis, line + kOperandColumn, o, word, row->format);
        // A short line is extended to the base end column before it is terminated; a longer one
        // ends where its operands do.
        if (end - line <= kBaseEndColumn - 1)
            end = line + kBaseEndColumn;
        *end = '\0';
    } else {
        // A null decodeBelow selects the base decoder, so this layer also works with nothing
        // configured under it.
        const KorvaDecoder below = dis->decodeBelow != nullptr ? dis->decodeBelow : KorvaDisBase;
        end = below(dis, line, word, dual);
        // The marks are written over columns the decoder below has just filled, so they must
        // follow its call. A word it found invalid keeps its line unmarked.
        if (row != nullptr && (static_cast<std::uint32_t>(dis->result) & kInvalidBit) == 0) {
            if (row->options == kBelowPrints) {
                const std::uint32_t c = row->rowClass;
                if (c == 4 || c == 8 || c == 16 || c == 32) {
                    line[0] = 'F';
                    // The same bit that the options of each row printed here carry, so
                    // dis->result2 shows it on both paths.
                    dis->result2 = 0x80000;
                } else {
                    line[0] = 'X';
                    line[2] = '?';
                }
            } else if (line[0] == 'D') {
                // A DSP prefix keeps its letters one column further right, after the "F".
                std::memmove(line + 2, line + 1, kMnemonicColumn - 3);
                line[1] = row->options == kBelowPrintsTemplate ? 'F' : '?';
            } else {
                line[2] = '?';
            }
        }
    }
    // Taken before the code below rewrites dis->result.
    const bool marker = dis->result == kNoMajorDecoder || dis->result == kNoSubEncoding;
    if (major != 15) {
        // In majors 11 and 12 a missing sub-encoding is reported as a plain invalid instruction;
        // the other majors below 15 keep the marker they were given.
        if (dis->result == kNoSubEncoding && (major == 11 || major == 12))
            dis->result = static_cast<std::int32_t>(kInvalidBit);
    } else {
        if (marker)
            dis->result = static_cast<std::int32_t>(kInvalidBit);
        // Has to come after the marker test, which would otherwise replace this result with the
        // invalid bit. From 0xF8000000 up it overrides whatever the decoder below reported; the
        // table's last rows have 0xF7 in the top byte.
        if (word >= 0xF8000000u)
            dis->result = kNoSubEncoding;
    }
    return end;
}

} // namespace korvadisasm
