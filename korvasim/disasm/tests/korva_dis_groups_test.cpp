// The group decoders' words as the instruction set describes them, on every core revision and
// option set, and a sweep over every major and sub-opcode for the line's columns.

#include "korvasim/disasm/korva_dis_groups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "korvasim/disasm/tests/korva_dis_harness.h"

namespace {

using korva_dis_test::Harness;
using korva_dis_test::kDsp;
using korva_dis_test::kFpu;
using korva_dis_test::kRev0;
using korva_dis_test::kRev10;
using korva_dis_test::kRev11;
using korva_dis_test::kRev12;
using korva_dis_test::kRev21;

// Whether the DSP layer hands a word to the base decoder unchanged: words of its own group, and
// words with DSP option bits, decode differently with the DSP option.
bool DspPassesThrough(std::uint32_t word) {
    const unsigned major = word >> 28;
    const unsigned form = (word >> 25) & 3;
    if (major <= 7) {
        if (form == 0)
            return (word & 0x102) == 0;
        if (form == 1)
            return (word & 3) != 3;
        if (form == 2)
            return ((word >> 5) & 15) != 15;
        return true;
    }
    if (major == 9)
        return false;
    if (major == 10)
        return !(((word >> 24) & 15) == 10 && (word & 0x100) != 0);
    if (major == 11 || major == 12)
        return (word & 0x08000001) != 0x08000001;
    return true;
}

struct Case {
    std::uint32_t word;
    // The revisions the expectation holds on: a mask of the revision list below.
    unsigned revisions;
    const char* text; // null: the text is not part of the case
    bool valid;
    std::uint32_t flow;
};

const std::uint32_t kRevisions[] = {kRev0, kRev10, kRev11, kRev12, kRev21};
constexpr unsigned R0 = 1, R10 = 2, R11 = 4, R12 = 8, R21 = 16;
constexpr unsigned kAll = R0 | R10 | R11 | R12 | R21;
constexpr unsigned kFrom11 = R11 | R12 | R21;
constexpr unsigned kFrom12 = R12 | R21;

const Case kCases[] = {
    // Arithmetic and logic.
    {0x00000000, kAll, "ADD D0Re0,D0Re0,D0Re0", true, 0},
    {0x00000002, kAll, "ADD D0Re0,D0Re0,D0Re0", false, 0},
    {0x00000001, kFrom11, "ADD D0Re0,D0Re0,A1GbP", true, 0},
    {0x00000001, R10, "ADD D0Re0,D0Re0,RD", false, 0},
    {0x00002001, kAll, "ADD D0Re0,D0Re0,RD", true, 0},
    {0x00000004, kAll, "MOV D0Re0,D0Re0", true, 0},
    {0x10000004, kAll, "NEG D0Re0,D0Re0", true, 0},
    {0x20000004, kAll, nullptr, false, 0},
    {0x02040002, kAll, "ADD D0Re0,D0Re0,#-0x8000", true, 0},
    {0x02040000, kAll, "ADD D0Re0,D0Re0,#0x8000", true, 0},
    {0x02000005, kAll, "MOVT D0Re0,#0x0", true, 0},
    {0x12000005, kAll, nullptr, false, 0},
    {0x02000007, kAll, nullptr, false, 0},
    {0x22000005, kAll, "ANDMT D0Re0,D0Re0,#0x0", true, 0},
    {0x04000001, kFrom11, "ADDA TXENABLE,D0Re0,A1GbP", true, 0},
    {0x4C000000, kAll, "XORSA TXENABLE,D0Re0,D0Re0", true, 0},
    {0x06003FC0, kAll, "ADDA D0Re0,D0Re0,#0xff", true, 0},
    {0x06000024, kAll, "ADD D1Re0,D0Re0,#0x0", true, 0},
    // Bit 5 names a destination unit also in the accumulating form (CT here); without it the
    // condition is printed.
    {0x06000021, kFrom12, "ADDQ TXENABLE,D0Re0,#0x0,A0.2", true, 0},
    {0x06000001, kFrom12, "ADDQA D0Re0,D0Re0,#0x0,A0.2", true, 0},
    {0x06000021, R0 | R10 | R11, nullptr, false, 0},
    {0x06000001, R0 | R10 | R11, nullptr, false, 0},
    {0x88000000, kAll, "SUB A0StP,A0StP,A0StP", true, 0},
    {0x80002000, kAll, "ADD A0StP,A0StP,CPC0", true, 0},
    {0x86000001, kAll, nullptr, false, 0},
    {0x8A000004, kFrom12, "NEG A0StP,#0x0", true, 0},
    {0x8A000004, R0 | R10 | R11, "NEG A0StP,#0x0", false, 0},
    {0x04B000C0 | (6u << 5), R10 | R11, nullptr, false, 0}, // ADDA RAM8X,... on old cores
    // Shifts, multiplies and compares.
    {0x52003EC0, kAll, "ASR D0Re0,D0Re0,#0x1f", true, 0},
    {0x52000100, kAll, nullptr, false, 0},
    {0x56003E20, kAll, "LSL TXENABLE,D0Re0,#0x1f", true, 0},
    {0x5E000202, kAll, "LSLSEQ D0Re0,D0Re0,#0x1", true, 0},
    {0x60000040, kAll, "MULD D0Re0,D0Re0,D0Re0", true, 0},
    {0x68000000, kAll, "MULSW D0Re0,D0Re0,D0Re0", false, 0},
    {0x62000001, kAll, "MULWT D0Re0,D0Re0,#0x0", true, 0},
    {0x62000003, kAll, nullptr, false, 0},
    {0x66000001, kAll, "MULDA D0Re0,D0Re0,#0x0", true, 0},
    {0x64000020, kFrom11, "MULW TXENABLE,D0Re0,D0Re0", false, 0},
    {0x64000020, R0 | R10, "MULW TXENABLE,D0Re0,D0Re0", true, 0},
    {0x70000000, kAll, "CMP D0Re0,D0Re0", true, 0},
    {0x78000001, kFrom11, "TST D0Re0,A1GbP", true, 0},
    {0x72000005, kAll, "CMPMT D0Re0,#0x0", true, 0},
    {0x72000007, kAll, nullptr, false, 0},
    {0x7000004C, kFrom11 | R0, "MORT D0Re0,D0Re0,D0Re0", true, 0},
    {0x7000000C, kFrom11 | R0, "VPACK D0Re0,D0Re0,D0Re0", true, 0},
    {0x7000000C, R10, "VPACK D0Re0,D0Re0,D0Re0", false, 0},
    {0x70000010, kAll, "CMP D0Re0,D0Re0", false, 0},
    // The control group, at address 0x1000.
    {0xA0000000, kAll, "BA #+0      ; bytes -> 0x1000", true, 1},
    {0xA0FFFFFE, kAll, "NOP", true, 0},
    {0xA0FFFFE0, kAll, "BA #-4      ; bytes -> 0xffc", true, 1},
    {0xA0000003, kAll, "BEQR #+0      ; bytes -> 0x1000", true, 1},
    {0xA1800020, kAll, "MOVBA D0Re0,RD", true, 0},
    {0xA1000220, kAll, "CPRDA D0Re0,CP.0", true, 0},
    {0xA1000221, kAll, nullptr, false, 0},
    {0xA3FFFFFF, kAll, "RTI", true, 8},
    {0xA37FFFFF, kFrom12, "RTH", true, 0},
    {0xA3000401, R21, "MOVRA D0Re0,A0IReg", true, 0},
    {0xA4000480, kAll, "LNKSETBA [A1GbP],D0Re0", true, 0},
    {0xA4000080, kAll, "", false, 0},
    {0xA5000006, kFrom11 | R0, "SETL [A1GbP+#0x0],A1GbP,A0StP", true, 0},
    {0xA7000006, kAll, "GETL A1GbP,A0StP,[A1GbP+#0x0]", true, 0},
    {0xA8000002, kAll, "LOCK", false, 0x2000},
    {0xA8000003, kAll, "LOCK2", true, 0x2000},
    {0xAB0000F8, kFrom11 | R0, "CALLR A0StP,#+28     ; bytes -> 0x101c", true, 2},
    {0xAB0000F8, R10, "", false, 0},
    {0xAD000000, kFrom12, "DCACHE [ A1GbP + #0x0 ], A1GbP", true, 0},
    {0xAD000081, kFrom12, "CACHERD A1GbP, [ A1GbP + #0x0 ]", true, 0},
    {0xAD000000, R0 | R10 | R11, "", false, 0},
    {0xAE000000, kFrom12, "ICACHEEXIT", true, 0},
    {0xAF123456, kAll, "SWITCH #0x123456", true, 16},
    // Memory and port transfers.
    {0xB0000002, kAll, "SETB [A1GbP+A1GbP], D0Re0", true, 0},
    {0xB0000022, kAll, nullptr, false, 0},
    {0xB2003F82, kAll, "SETB [--A1GbP], D0Re0", true, 0},
    {0xB2000183, kAll, "SETB [A1GbP++], D0Re0", true, 0},
    {0xB2000103, kAll, nullptr, false, 0},
    {0xC5080008, kAll, "GETL A1LbP,A0FrP,[A1GbP+A1GbP]", true, 0},
    {0xC480000C, kAll, "MOVD RA,[A1GbP+A1GbP]", true, 0},
    {0xC400000C, kAll, nullptr, false, 0},
    {0xB8080080, kFrom11 | R0, "MSETD [A1GbP++], A1LbP,A1.2", true, 0},
    {0xB8080080, R10, "MSETD [A1GbP++], A1LbP,A1.2", true, 0x4000},
    {0xB8003F90, kFrom11 | R0, "MSETD [A1GbP++], D1Re0,D1Ar5,D1Ar3,D1Ar1,D1RtP,D1.5,D1.6,D1.7",
     true, 0},
    {0xCC000002, kFrom11 | R0, "MDRD #0x1", true, 0},
    {0xCC000102, kFrom11 | R0, nullptr, false, 0},
    {0xD0000004, kAll, "XFRD [A1GbP+A1GbP], [D0Re0+D0Re0]", true, 0},
    {0xD0000005, kFrom12, "CPRDR [D0Re0+D0Re0], CP.0", true, 0},
    {0xD0000005, R10, "XFRD [D0Re0+D0Re0], [D0Re0+D0Re0]", false, 0},
    {0xE0000000, kAll, "CPW CP.0,A1GbP,A0StP", true, 0},
    {0xE2000020, kAll, "CPW CP.0,A1GbP,#0x4", true, 0},
    {0xE1000020, kAll, "CPWR CP.0,[A1GbP+A1GbP]", true, 0},
};

TEST(KorvaDisGroups, WordsOnEveryRevisionAndOptionSet) {
    const unsigned optionSets[] = {0, kFpu, kDsp, kDsp | kFpu};
    for (unsigned r = 0; r < 5; ++r) {
        for (unsigned options : optionSets) {
            Harness h(kRevisions[r], options);
            for (const Case& c : kCases) {
                if ((c.revisions & (1u << r)) == 0)
                    continue;
                if ((options & kDsp) != 0 && !DspPassesThrough(c.word))
                    continue;
                const auto d = h.Run(c.word);
                const std::string where = "word 0x" +
                                          [&] {
                                              char hex[16];
                                              std::snprintf(hex, sizeof hex, "%08X", c.word);
                                              return std::string(hex);
                                          }() +
                                          " revision " + std::to_string(r) + " options " +
                                          std::to_string(options);
                if (c.text != nullptr)
                    EXPECT_EQ(d.text, c.text) << where;
                EXPECT_EQ(d.valid, c.valid) << where << ": " << d.text;
                EXPECT_EQ(d.flow & 0xFFFFFF, c.flow) << where;
            }
        }
    }
}

// A floating-point register list runs past the blank columns of the line; nothing is cut.
TEST(KorvaDisGroups, FloatingPointListsRunOn) {
    Harness h(kRev21, kFpu);
    const auto d = h.Run(0xCF017782);
    EXPECT_EQ(d.prefix, "FL");
    EXPECT_EQ(d.text, "MMOVL FX.5,FX.7,FX.9,FX.11,FX.13,FX.15,???09,D0Re0,D0Ar6,D0Ar4,D0Ar2,D0FrT,"
                      "D0.6,D0.7");
    EXPECT_FALSE(d.valid);
}

TEST(KorvaDisGroups, FloatingPointLayer) {
    const struct {
        std::uint32_t word;
        const char* prefix;
        const char* text;
        bool valid;
    } cases[] = {
        {0xF0000000, "F", "MOVA FX.0,FX.0", true},
        {0xF0000002, "FLEQ", "MOVFEQ FX.0,FX.0", true},
        {0xF0000020, "FD", "MOVA FX.0,FX.0", true},
        // Conditions 5 and 6 have no floating-point form.
        {0xF000000A, "FHEQ", "MOVMI FX.0,FX.0", false},
        {0xF1000001, "F", "ADDA FX.0,FX.0,FX.0", true},
        {0xF1000081, "FI", "ADDA FX.0,FX.0,FX.0", true},
        {0xF2002100, "F", "FTOIA FX.0,FX.0", true},
        {0xF3000100, "F", "CMPA FX.0,#0", true},
        {0xF6000000, "F", "MAC ACF.0,FX.0,FX.0", true},
        {0xF6000009, "F", "MAW1 FX.0,FX.0", true},
        {0xF7000200, "FQ", "RCP FX.0,FX.0", true},
        // Double precision wants even registers.
        {0xF0000020 | (3u << 19), "FD", "MOVA FX.3,FX.0", false},
        // Core instructions with an FX operand, printed below and marked.
        {0x04000122, "F", "ADDEQ FX.0,D0Re0,D0Re0", true},
        {0xC2000012, "F", "GETB FX.0,[A1GbP+#0x0]", true},
        {0xF0040000, "", "", false},
        {0xF8000000, "", "", false},
        // A list from FX.31: the registers after it have no names.
        {0xBE000000 | (31u << 19) | (1u << 7), "F", "MSETD [A1GbP],???09,???09", false},
        // An ACF register above 2.
        {0xBF000004 | (3u << 19), "F", "SETL [A1GbP++],ACF.3", false},
    };
    for (unsigned options : {kFpu, kFpu | kDsp}) {
        Harness h(kRev21, options);
        for (const auto& c : cases) {
            const auto d = h.Run(c.word);
            // The DSP layer below names the condition in the prefix ("DX" and the alternate
            // name); the mark of the FX operand takes its first column.
            const bool named = (options & kDsp) != 0 && c.word == 0x04000122;
            EXPECT_EQ(d.prefix, named ? "FXLEQ" : c.prefix) << std::hex << c.word;
            EXPECT_EQ(d.text, c.text) << std::hex << c.word;
            EXPECT_EQ(d.valid, c.valid) << std::hex << c.word;
        }
    }
    // Without the option group 15 has no decoder.
    Harness h(kRev21);
    const auto d = h.Run(0xF0000000);
    EXPECT_EQ(d.text, "");
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(h.dis.result, korvadisasm::kNoMajorDecoder);
}

// Registers past the name tables: the second register of a pair after register 31.
TEST(KorvaDisGroups, PairsPastTheLastRegister) {
    const struct {
        std::uint32_t word;
        const char* text;
    } cases[] = {
        // SETL through a register, FX.31 and the register after it.
        {0xA4000000 | (31u << 19) | (9u << 10) | 0x201, "SETLA [A1GbP],???09,???09"},
        // A single store of size L from FX.31.
        {0xB5000000 | (31u << 19) | (9u << 1), "SETL [A1GbP+A1GbP], ???09,???09"},
    };
    for (const auto& c : cases) {
        Harness h(kRev21, kFpu);
        const auto d = h.Run(c.word);
        EXPECT_EQ(d.text, c.text);
        EXPECT_FALSE(d.valid) << d.text;
    }
}

// A MOVT of the same data register before a JUMP gives the high half of its address.
TEST(KorvaDisGroups, JumpWithItsHighHalf) {
    Harness h(kRev21 | 1);
    for (auto& entry : h.dis.window)
        entry = 0;
    h.dis.window[3] = 0x02000005 | (0x1234u << 3); // MOVT D0Re0,#0x1234
    h.dis.window[4] = 0xAC000001 | (0x5678u << 3); // JUMP D0Re0,#0x5678
    h.dis.inst = h.dis.window[4];
    h.dis.address = 0x1000;
    auto d = h.Decode();
    EXPECT_EQ(d.text, "JUMP D0Re0,#0x12345678");
    EXPECT_EQ(d.flow, 1u);
    // Another register, or the other data unit, keeps the immediate.
    h.dis.window[3] = 0x03000005 | (0x1234u << 3); // MOVT D1Re0,#0x1234
    h.dis.inst = h.dis.window[4];
    d = h.Decode();
    EXPECT_EQ(d.text, "JUMP D0Re0,#0x5678");
    h.dis.window[4] = 0xAC000006; // CALL D1Re0,#0x0
    h.dis.inst = h.dis.window[4];
    d = h.Decode();
    EXPECT_EQ(d.text, "CALL D1Re0,#0x12340000");
    EXPECT_EQ(d.flow, 2u);
}

// Random words of every major and sub-opcode on every revision and option set: the text stays
// inside the blank columns, the terminator where the layout puts it, nothing written past it.
TEST(KorvaDisGroups, LinesEndInsideTheirColumns) {
    static const char kZeros[korvadisasm::kLineSize - korvadisasm::kTerminatorColumn] = {};
    std::mt19937 random(138);
    const unsigned optionSets[] = {0, kFpu, kDsp, kDsp | kFpu};
    for (std::uint32_t revision : kRevisions) {
        for (unsigned options : optionSets) {
            for (std::uint32_t paired = 0; paired < 2; ++paired) {
                Harness h(revision | paired, options);
                for (std::uint32_t top = 0; top < 256; ++top) {
                    for (int n = 0; n < 24; ++n) {
                        std::uint32_t word = (top << 24) | (random() & 0xFFFFFF);
                        const auto d = h.Run(word, n & 1 ? 0x80001000u : 0);
                        const std::size_t length = std::strlen(h.line);
                        ASSERT_LE(length, static_cast<std::size_t>(
                                              (options & kFpu) != 0 ? korvadisasm::kLineSize - 1
                                                                    : korvadisasm::kBlankColumns))
                            << d.line;
                        ASSERT_GE(length, static_cast<std::size_t>(korvadisasm::kBaseEndColumn))
                            << d.line;
                        ASSERT_EQ(std::memcmp(h.line + korvadisasm::kTerminatorColumn, kZeros,
                                              sizeof kZeros),
                                  0)
                            << std::hex << word;
                        std::size_t count = 0;
                        while (count < korvadisasm::kAccessSlots && h.dis.accesses[count] != 0)
                            ++count;
                        ASSERT_LT(count, static_cast<std::size_t>(korvadisasm::kAccessSlots));
                    }
                }
            }
        }
    }
}

} // namespace
