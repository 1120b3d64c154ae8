// The DSP layer's words as the DSP extension describes them, on every core revision, with and
// without the DSP option and with the floating-point layer in front of it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "korvasim/disasm/tests/korva_dis_harness.h"

namespace {

using korva_dis_test::Harness;
using korva_dis_test::kDsp;
using korva_dis_test::kFpu;

const std::uint32_t kRevisions[] = {korva_dis_test::kRev10, korva_dis_test::kRev11,
                                    korva_dis_test::kRev12, korva_dis_test::kRev21};
constexpr unsigned R10 = 1, R11 = 2, R12 = 4, R21 = 8;
constexpr unsigned kAll = R10 | R11 | R12 | R21;
constexpr unsigned kBefore12 = R10 | R11;
constexpr unsigned kFrom12 = R12 | R21;

std::string Hex(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

struct Case {
    std::uint32_t word;
    unsigned revisions;
    const char* prefix;
    const char* text; // blank columns collapsed, the template transfer after one blank
    bool valid;
};

const Case kWithDsp[] = {
    {0x00000100, kAll, "D", "ADD D0Re0,D0Re0,D0Re0", true},
    {0x00000102, kAll, "DT", "ADD D0Re0,D0Re0,D0Re0 [A0StP+A0StP++],T0", true},
    {0x00000112, kAll, "DLT", "ADD D0Re0,D0Re0,D0Re0 [A0StP+A0StP++],T0", true},
    {0x00000108, kAll, "DM", "ADD D0Re0,D0Re0,D0Re0", true},
    {0x00000120, kAll, "DO", "ADD D0Re0,D0Re0,D0Re0", true},
    // Without the DSP marker a template transfer runs beside an ordinary operation.
    {0x00000002, kAll, "DXT", "ADD D0Re0,D0Re0,D0Re0 [A0StP+A0StP++],T0", true},
    // Template fields: the second address unit, a step, the template register first.
    {0x10000102 | (1u << 23) | (5u << 19) | (1u << 18) | (1u << 14) | (1u << 13) | (7u << 9), kAll,
     "DT", "SUB D0Re0,D0Re0,D0Re0 T7,[A1.5++]", true},
    {0x00000102 | (1u << 18) | (3u << 14), kAll, "DT", "ADD D0Re0,D0Re0,D0Re0 [A0StP--],T0", true},
    {0x00000102 | (1u << 18) | (2u << 14), kAll, "DT", "ADD D0Re0,D0Re0,D0Re0 [A0StP--],T0", false},
    {0x00000102 | (1u << 23) | (2u << 19) | (24u << 14), kFrom12, "DT",
     "ADD D0Re0,D0Re0,D0Re0 [D0AW.0+D0AWI.0],T0", true},
    {0x00000102 | (1u << 23) | (2u << 19) | (24u << 14), kBefore12, "DT",
     "ADD D0Re0,D0Re0,D0Re0 [A1.2--],T0", false},
    // Registers from 16 on are DSP RAM addresses from revision 1.2.
    {0x001C4100, kFrom12, "D", "ADD D0Ar2,[D0AR.0++],D0Re0", true},
    {0x001C4100, kBefore12, "D", "ADD D0Ar2,D0.17,D0Re0", true},
    {0x00800100, kFrom12, "D", "ADD [D0AW.0],D0Re0,D0Re0", true},
    {0x00800100, kBefore12, "D", "ADD D0.16,D0Re0,D0Re0", true},
    {0x01800108 | (27u << 9), kFrom12, "DM", "ADD [D1AW.0],D1Re0,[D1BR.0+D1BRI.1]", true},
    // The accumulator forms of opcodes 0 and 1.
    {0x00800140, kAll, "D", "ADD AC0.0,AC0.0,AC1.0", true},
    {0x19880140, kAll, "D", "SUBS AC1.1,AC1.1,AC0.1", true},
    {0x00A00140, kFrom12, "D", "ADD AC0.4,AC0.4,AC1.4", false},
    {0x00802180, kFrom12, "D", "ADD [D0AW.0],D0Re0,AC0.0", true},
    {0x00802184, kFrom12, "D", "MOV [D0AW.0],AC0.0", true},
    {0x00806184, kFrom12, "D", "MOV [D0AW.0],AC0.0", false},
    {0x10802184, kBefore12, "D", "NEG D0.16,AC0.0", true},
    {0x00000140, kAll, "D", "ADD D0Re0,D0Re0,D0Re0", false},
    // Opcodes 2 to 4: byte lanes, the vector forms and the forms with an accumulator.
    {0x20000108, kFrom12, "D", "ADDB8 D0Re0,D0Re0,D0Re0", true},
    {0x3000010C, kFrom12, "D", "SUBT8 D0Re0,D0Re0,D0Re0", true},
    {0x40000108, kFrom12, "D", "MULB8 D0Re0,D0Re0,D0Re0", true},
    {0x20000108, kBefore12, "DM", "AND D0Re0,D0Re0,D0Re0", true},
    {0x20000148, kFrom12, "D", "VADD D0Re0,D0Re0", true},
    {0x30000148, kFrom12, "D", "VSUB D0Re0,D0Re0", true},
    {0x20000148, kBefore12, "DM", "AND D0Re0,D0Re0,D0Re0", false},
    {0x200000C0, kFrom12, "", "ANDQ D0Re0,D0Re0,D0Re0,A0.3", true},
    {0x31000040, kFrom12, "", "ORQ D1Re0,D1Re0,D1Re0,A1.2", true},
    {0x200000C0, kBefore12, "", "AND D0Re0,D0Re0,D0Re0", false},
    {0x400001E0, kFrom12, "DQM", "XORQ D0Re0,D0Re0,D0Re0,A0.3", true},
    {0x20000120, kFrom12, "DQ", "AND D0Re0,D0Re0,D0Re0", false},
    {0x20000104, kAll, "D", "AND D0Re0,D0Re0,D0Re0", false},
    // Shifts: the lane letters, "W" with a template, and a bank register as the source.
    {0x50000104, kAll, "DR", "LSL D0Re0,D0Re0,D0Re0", true},
    {0x50000108, kAll, "DG", "LSL D0Re0,D0Re0,D0Re0", true},
    {0x5000010C, kAll, "DB", "LSL D0Re0,D0Re0,D0Re0", true},
    {0x50000122, kAll, "DWT", "LSL D0Re0,D0Re0,D0Re0 [A0StP+A0StP++],T0", true},
    {0x50000181, kFrom12, "D", "ASL D0Re0,D0AR.0,D0Re0", true},
    {0x50000181, kBefore12, "D", "ASL D0Re0,PR0.0,D0Re0", true},
    {0x500001C1 | (1u << 14), kFrom12, "D", "ASR D0Re0,D0AR.1,D0Re0", true},
    {0x500001C1 | (1u << 14), kBefore12, "D", "ASR D0Re0,PR0.1,D0Re0", true},
    // Multiplies and multiply-accumulates.
    {0x60000100, kFrom12, "D", "MUL D0Re0,D0Re0,D0Re0", true},
    {0x60000100, kBefore12, "D", "MULW D0Re0,D0Re0,D0Re0", true},
    {0x60000148, kFrom12, "DUM", "MUL D0Re0,D0Re0,D0Re0", true},
    {0x60800180, kFrom12, "DP", "MUL AC0.0,D0Re0,D0Re0", true},
    {0x68800184, kFrom12, "DN", "MULS AC0.0,D0Re0,D0Re0", true},
    {0x60000104, kFrom12, "DZ", "MUL D0AR.0,D0Re0,D0Re0", false},
    {0x60000104, kBefore12, "DZ", "MUL PR0.0,D0Re0,D0Re0", false},
    {0x60000121 | (2u << 9) | (1u << 12), kFrom12, "DC", "MUL D0Re0,D0Re0,[D0AW.0+D0BRI.1++]",
     true},
    {0x60000120, kFrom12, "DS", "MUL D0Re0,D0Re0,[D0AR.0+D0BRI.0++]", true},
    // Compares: bits 5..2 still choose the operation; bits 6 and 7 have no meaning.
    {0x70000108, kAll, "D", "NORM D0Re0,D0Re0", true},
    {0x70000130, kAll, "DL", "MIN D0Re0,D0Re0,D0Re0", true},
    {0x70000140, kAll, "D", "CMP D0Re0,D0Re0", false},
    // The DSP group.
    {0x90000010, kAll, "D", "T0 #0x0, #0x0, #0x0, #0x1", true},
    {0x9FFFFFFF, kAll, "D", "", false},
    {0x90FFFFFA, kAll, "D", "TA #0x1f, #0x1f, #0x1f, #0x1f", true},
    {0x95000003, kAll & ~R10, "DH", "T3 #0x0, #0x0, #0x0, #0x0", true},
    {0x95000003, R10, "DH", "T3 #0x0, #0x0, #0x0, #0x0", false},
    {0x93FFFE0F, kAll & ~R10, "D", "TF #0x1f, #0x1f, #0x1f", true},
    {0x93FFFE0F, R10, "D", "TF #0x1f, #0x1f, #0x1f", false},
    {0x93000010, kAll, "D", "T0 #0x0, #0x0, #0x0", false},
    {0x91000002, kFrom12, "D", "MOV D0AR.0,#0x0", true},
    {0x91000002, kBefore12, "D", "MOV PR0.0,#0x0", true},
    {0x9107FFFA, kFrom12, "D", "MOV D0AR.0,#-0x1", true},
    {0x91600002, kFrom12, "D", "MOV D0BRI.0,#0x0", true},
    {0x91600002, kBefore12, "D", "MOV PI0.0,#0x0", false},
    {0x91084005, kFrom12, "DL", "MOV D1AR.1,D1Ar5", true},
    {0x91084008, kFrom12, "D", "MOV D0AR.1,D0Ar6", false},
    {0x92084001, kFrom12, "D", "MOV D1Ar5,D1AR.1", true},
    {0x92084003, kFrom12, "D", "MOV D1Ar5,D1AR.1", false},
    {0x94000004, kFrom12, "D", "SETL [A0StP+A0StP++],D0AR.0,D1AR.0", true},
    {0x94000004, kBefore12, "D", "SETL [A0StP+A0StP++],PR0.0,PR1.0", true},
    {0x94000000, kFrom12, "D", "SETD [A0StP+A0StP++],D0AR.0", true},
    {0x94000100, kFrom12, "D", "GETD D0AR.0,[A0StP+A0StP++]", true},
    {0x94180101 | (1u << 18) | (3u << 14) | (1u << 13) | (1u << 9), kFrom12, "D",
     "GETD D1AW.1,[A1.3++]", true},
    {0x94C80005, kFrom12, "DH", "SETL [A0StP+A0StP++],AC1.1,AC0.1", true},
    {0x96000000, kAll, "D", "", false},
    // Conditions with an alternate name show it in the prefix.
    {0xA0000002, kAll, "DLEQ", "BEQ #+0      ; bytes -> 0x1000", true},
    {0x04000008, kAll, "DXLCC", "ADDCC TXENABLE,D0Re0,D0Re0", true},
    {0x0400001E, kAll, "", "ADDNV TXENABLE,D0Re0,D0Re0", true},
    // The immediate form with bits 1..0 both set, the conditional form with unit 15.
    {0x02000003, kAll, "D", "ADD D0Re0,D0Re0,#0x0", true},
    {0x02800003, kFrom12, "D", "ADD [D0AW.0],[D0AR.0],#0x0", true},
    {0x0200FFFF, kAll, "DL", "ADD D0Re0,D0Re0,#0x1fff", true},
    {0x040001E0, kAll, "D", "ADDA D0Re0,D0Re0,D0Re0", true},
    {0x050001E2, kAll, "DLEQ", "ADDEQ D1Re0,D1Re0,D1Re0", true},
    {0x740001E2, kAll, "DLEQ", "CMPEQ D0Re0,D0Re0", true},
    {0x5C0001E0, kAll, "D", "ASRSA D0Re0,D0Re0,D0Re0", true},
    {0x640001E0, kFrom12, "D", "MULA D0Re0,D0Re0,D0Re0", true},
    {0x640001E0, kBefore12, "D", "MULDA D0Re0,D0Re0,D0Re0", true},
    {0x640001E2, R10 | R11, "D", "MULDEQ D0Re0,D0Re0,D0Re0", false},
    // Byte extensions with the DSP marker.
    {0xAA000100 | (17u << 19) | (1u << 18), kFrom12, "D", "XSDB [D0AW.0++],[D0AR.0]", true},
    {0xAA000116, kAll, "DL", "RTDW D0Re0,D0Re0", true},
    {0xAA000104, kAll, "D", "BEXD D0Re0,D0Re0", false},
    // Register-list transfers with bits 27 and 0.
    {0xB8000081, kAll, "D", "MSETD [A1GbP++], A1GbP,A1LbP", true},
    {0xB8000181, kAll, "DW", "MSETD [A1GbP++], A1GbP,A1LbP,A1.2", true},
    {0xC8000001, kBefore12, "D", "MGETD A1GbP,[A1GbP++]", true},
    {0xC8000001, kFrom12, "D", "MGETD A1GbP,[A1GbP++]", false},
    {0xCC000001, R11 | kFrom12, "D", "MMOVD A1GbP,RD", true},
    {0xCC000001, R10, "D", "", false},
    {0xCC000101, kFrom12, "D", "MMOVD A1GbP,A1.2,RD", true},
    {0xCAC00181, kFrom12, "DBH", "MMOVD RABZ,RA,RA,[A1GbP++]", true},
    {0xCC000003, kFrom12, "D", "MDRD #0x1", false},
};

TEST(KorvaDisDsp, WordsOnEveryRevision) {
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned options : {kDsp, kDsp | kFpu}) {
            Harness h(kRevisions[r], options);
            for (const Case& c : kWithDsp) {
                if ((c.revisions & (1u << r)) == 0)
                    continue;
                const auto d = h.Run(c.word);
                const std::string where = Hex(c.word) + " revision " + std::to_string(r) +
                                          " options " + std::to_string(options);
                EXPECT_EQ(d.prefix, c.prefix) << where;
                EXPECT_EQ(korva_dis_test::Collapsed(h.line), c.text) << where;
                EXPECT_EQ(d.valid, c.valid) << where;
            }
        }
    }
}

// A template transfer starts at column 42, or right after operands that reach past it.
TEST(KorvaDisDsp, TemplateColumn) {
    Harness h(korva_dis_test::kRev21, kDsp);
    h.Run(0x00000102);
    EXPECT_EQ(std::string(h.line + 42, 18), "[A0StP+A0StP++],T0");
    EXPECT_EQ(std::strlen(h.line), static_cast<std::size_t>(korvadisasm::kBaseEndColumn));
    // A multiply-accumulate from a pair reaches past column 42.
    const auto d = h.Run(0x60000122 | (17u << 19) | (1u << 18) | (1u << 14));
    EXPECT_EQ(d.prefix, "DST");
    EXPECT_EQ(std::string(h.line + korvadisasm::kOperandColumn, 42),
              "D0Re0,D0Re0,[D0AR.0+D0BRI.0++][A1LbP++],T0");
    EXPECT_EQ(std::strlen(h.line), static_cast<std::size_t>(korvadisasm::kBaseEndColumn));
}

// Without the option the same words are core words, and the DSP group has no decoder.
TEST(KorvaDisDsp, WithoutTheOption) {
    const struct {
        std::uint32_t word;
        const char* text;
    } cases[] = {
        {0x00000102, "ADD D0Re0,D0Re0,D0Re0"},
        {0x02000003, "ADDT D0Re0,D0Re0,#0x0"},
        {0x00000100, "ADD D0Re0,D0Re0,D0Re0"},
        {0x00000112, "ADD D0Re0,D0Re0,D0Re0"},
        {0x00000108, "ADD D0Re0,D0Re0,D0Re0"},
        {0x00000120, "ADD D0Re0,D0Re0,D0Re0"},
        {0x001C4100, "ADD D0Ar2,D0.17,D0Re0"},
        {0x00800100, "ADD D0.16,D0Re0,D0Re0"},
        {0x00800140, "ADD D0.16,D0Re0,D0Re0"},
        {0x20000108, "AND D0Re0,D0Re0,D0Re0"},
        {0x20000148, "AND D0Re0,D0Re0,D0Re0"},
        {0x5000010C, "LSL D0Re0,D0Re0,D0Re0"},
        {0x90000010, ""},
        {0x91000002, ""},
        {0x94000004, ""},
        {0x96000000, ""},
        {0x02800003, "ADDT D0.16,D0.16,#0x0"},
        {0x040001E0, "ADDA ???0F,D0Re0,D0Re0"},
        {0x200000C0, "AND D0Re0,D0Re0,D0Re0"},
    };
    for (std::uint32_t revision : kRevisions) {
        for (unsigned options : {0u, kFpu}) {
            Harness h(revision, options);
            for (const auto& c : cases) {
                const auto d = h.Run(c.word);
                EXPECT_EQ(d.prefix, "") << Hex(c.word);
                EXPECT_EQ(d.text, c.text) << Hex(c.word);
                EXPECT_FALSE(d.valid) << Hex(c.word);
            }
        }
    }
    // A condition keeps its plain prefix column without the DSP option.
    for (unsigned options : {0u, kFpu}) {
        Harness h(korva_dis_test::kRev21, options);
        const auto d = h.Run(0xA0000002);
        EXPECT_EQ(d.prefix, "");
        EXPECT_EQ(d.text, "BEQ #+0      ; bytes -> 0x1000");
        EXPECT_TRUE(d.valid);
    }
}

// A group-11 list past its sub-opcodes has no encoding below: the letters go, "D" stays, and the
// line runs to column 95.
TEST(KorvaDisDsp, NoEncodingBelow) {
    Harness h(korva_dis_test::kRev21, kDsp);
    const auto d = h.Run(0xBA000101);
    EXPECT_EQ(d.prefix, "D");
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(h.dis.result, korvadisasm::kNoSubEncoding);
    EXPECT_EQ(std::strlen(h.line), 95u);
    // The floating-point layer in front makes it a plain invalid word.
    Harness f(korva_dis_test::kRev21, kDsp | kFpu);
    f.Run(0xBA000101);
    EXPECT_EQ(f.dis.result, static_cast<std::int32_t>(korvadisasm::kInvalidBit));
}

} // namespace
