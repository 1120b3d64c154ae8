// The disassembler against the test assembler: words of every form with random fields, on every
// core revision and option set, and their texts back.

#include "testing/korva_asm/korva_asm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "korvasim/disasm/tests/korva_dis_harness.h"

namespace {

using korva_dis_test::Harness;

// Words are compared as these strings, so a failed check prints them in hexadecimal. The text and
// its terminator take 11 of the 16 bytes.
std::string Hex(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

// A generated word is disassembled, its text assembled, and the result disassembled again; the two
// texts must agree. One generator with a fixed seed runs through all the loops, so a form added to
// the table can change the words drawn for everything after it.
TEST(KorvaAsm, EveryValidWordOfEveryFormAssemblesBack) {
    const std::uint32_t revisions[] = {korva_dis_test::kRev0, korva_dis_test::kRev10,
                                       korva_dis_test::kRev11, korva_dis_test::kRev12,
                                       korva_dis_test::kRev21};
    // DSP forms are skipped under both option sets; the next test runs them.
    const unsigned optionSets[] = {0, korva_dis_test::kFpu};
    std::mt19937 random(41);
    for (std::uint32_t revisionWord : revisions) {
        const unsigned revision = korva_asm::RevisionOf(revisionWord);
        for (unsigned options : optionSets) {
            Harness h(revisionWord, options);
            for (std::size_t form = 0; form < korva_asm::FormCount(); ++form) {
                if ((korva_asm::FormRevisions(form) & revision) == 0 || korva_asm::FormIsDsp(form))
                    continue;
                unsigned valid = 0;
                // Words until enough of them are valid: some forms are valid for few values of
                // their fields.
                for (int n = 0; n < 2000 && valid < 40; ++n) {
                    // Generate is told neither the revision nor the options, so a word it makes
                    // may be invalid here. Such a word is passed over, not counted as a failure.
                    const std::uint32_t word = korva_asm::Generate(form, random);
                    // Even draws sit at address 0, where a backward relative target wraps below
                    // zero, and odd ones at 0x40001000. Disassembler and assembler must get the
                    // same address, since the text can hold the absolute target.
                    const std::uint32_t address = (n & 1) != 0 ? 0x40001000u : 0;
                    const auto d = h.Run(word, address);
                    if (!d.valid)
                        continue;
                    ++valid;
                    const auto back = korva_asm::Assemble(d.text, revision, address);
                    // A failed ASSERT leaves the whole test, so an empty result is not
                    // dereferenced below, and the forms after the failing one are not tried.
                    ASSERT_TRUE(back.has_value())
                        << korva_asm::FormName(form) << " " << Hex(word) << ": " << d.text;
                    // This comparison holds for alias forms too: their word may come back
                    // different, but it must still print the same text.
                    const auto again = h.Run(*back, address);
                    ASSERT_EQ(again.text, d.text) << korva_asm::FormName(form);
                    ASSERT_TRUE(again.valid) << d.text;
                    // For a form that is no alias the text must lead back to the very same word,
                    // so a field bit that the text fails to show is caught here.
                    if (!korva_asm::FormIsAlias(form))
                        ASSERT_EQ(Hex(*back), Hex(word))
                            << korva_asm::FormName(form) << ": " << d.text;
                }
                // Without the FPU option a form that names floating-point registers may have no
                // valid word at all, so the count below is not asked of it. Words that did prove
                // valid have been checked above.
                if (options == 0 && korva_asm::FormNamesFx(form))
                    continue;
                // Without this check a form whose words were all rejected would pass untested.
                // EXPECT lets the loop go on, so one run can report several such forms.
                EXPECT_GT(valid, 0u) << "no valid word of " << korva_asm::FormName(form)
                                     << " on revision " << std::hex << revisionWord;
            }
        }
    }
}

// The DSP forms through the DSP layer: the prefix is part of the text the assembler reads.
TEST(KorvaAsm, EveryValidDspWordAssemblesBack) {
    const std::uint32_t revisions[] = {korva_dis_test::kRev10, korva_dis_test::kRev11,
                                       korva_dis_test::kRev12, korva_dis_test::kRev21};
    std::mt19937 random(117);
    for (std::uint32_t revisionWord : revisions) {
        const unsigned revision = korva_asm::RevisionOf(revisionWord);
        Harness h(revisionWord, korva_dis_test::kDsp);
        for (std::size_t form = 0; form < korva_asm::FormCount(); ++form) {
            if ((korva_asm::FormRevisions(form) & revision) == 0 || !korva_asm::FormIsDsp(form))
                continue;
            unsigned valid = 0;
            for (int n = 0; n < 2000 && valid < 40; ++n) {
                const std::uint32_t word = korva_asm::Generate(form, random);
                const auto d = h.Run(word, 0);
                if (!d.valid)
                    continue;
                ++valid;
                const auto back = korva_asm::Assemble(d.full, revision, 0);
                ASSERT_TRUE(back.has_value())
                    << korva_asm::FormName(form) << " " << Hex(word) << ": " << d.full;
                const auto again = h.Run(*back, 0);
                ASSERT_EQ(again.full, d.full) << korva_asm::FormName(form);
                ASSERT_TRUE(again.valid) << d.full;
                if (!korva_asm::FormIsAlias(form))
                    ASSERT_EQ(Hex(*back), Hex(word)) << korva_asm::FormName(form) << ": " << d.full;
            }
            // No form is excused for its registers here, because the DSP option names the
            // floating-point registers as well.
            EXPECT_GT(valid, 0u) << "no valid word of " << korva_asm::FormName(form)
                                 << " on revision " << std::hex << revisionWord;
        }
    }
}

// Texts the instruction set describes, assembled and listed again.
TEST(KorvaAsm, TextsAssembleToTheirWords) {
    // The disassembler must print each text exactly, so blanks and trailing notes count. The rows
    // with relative targets hold for address 0x1000 only: BA #-4 lists 0x1000 - 4 = 0xffc, and
    // CALLR with +28 lists 0x101c.
    const struct {
        const char* text;
        std::uint32_t word;
    } cases[] = {
        {"ADD D0Re0,D0Re0,D0Re0", 0x00000000},
        {"ADD D0Re0,D0Re0,A1GbP", 0x00000001},
        {"ADD D0Re0,D0Re0,#-0x8000", 0x02040002},
        {"ANDMT D0Re0,D0Re0,#0x0", 0x22000005},
        {"XORSA TXENABLE,D0Re0,D0Re0", 0x4C000000},
        {"ADD D1Re0,D0Re0,#0x0", 0x06000024},
        {"ADD A0StP,A0StP,CPC0", 0x80002000},
        {"LSLSEQ D0Re0,D0Re0,#0x1", 0x5E000202},
        {"MULDA D0Re0,D0Re0,#0x0", 0x66000001},
        {"CMPMT D0Re0,#0x0", 0x72000005},
        {"MORT D0Re0,D0Re0,D0Re0", 0x7000004C},
        {"BA #-4      ; bytes -> 0xffc", 0xA0FFFFE0},
        {"MOVBA D0Re0,RD", 0xA1800020},
        {"MOVRA D0Re0,A0IReg", 0xA3000401},
        {"LNKSETBA [A1GbP],D0Re0", 0xA4000480},
        {"SETL [A1GbP+#0x0],A1GbP,A0StP", 0xA5000006},
        {"CALLR A0StP,#+28     ; bytes -> 0x101c", 0xAB0000F8},
        {"CACHERD A1GbP, [ A1GbP + #0x0 ]", 0xAD000081},
        {"SWITCH #0x123456", 0xAF123456},
        {"SETB [--A1GbP], D0Re0", 0xB2003F82},
        {"GETL A1LbP,A0FrP,[A1GbP+A1GbP]", 0xC5080008},
        {"MOVD RA,[A1GbP+A1GbP]", 0xC480000C},
        {"MSETD [A1GbP++], A1LbP,A1.2", 0xB8080080},
        {"CPRDR [D0Re0+D0Re0], CP.0", 0xD0000005},
        {"CPWR CP.0,[A1GbP+A1GbP]", 0xE1000020},
        {"CPRLA D0Re0,D1Ar5,CP.0", 0xA2000220},
        {"MOVLEQ D0Re0,D1Re0,RD", 0xA2800022},
        {"MOVLA TTREC,D0Re0,D1Re0", 0xA2002081},
        {"MOVRA A1IReg,D1Re0", 0xA3000C61},
        {"SWAPRA A0IReg,D0Re0", 0xA3002C01},
        {"SWAPRA D0Re0,A0IReg", 0xA3002401},
        {"CACHEWL  [ A1GbP + #0x0 ], A1GbP, A0StP", 0xAD000003},
        {"CACHERL A1GbP, A0StP, [ A1GbP + #0x0 ]", 0xAD000083},
        {"MMOVD RA,RA,[A1GbP++]", 0xCA800080},
        {"MMOVD A1GbP,A1LbP,RD", 0xCC000080},
        {"MDRD #0x3", 0xCC000182},
        {"CPW CP.0,[A1GbP+#0x1]", 0xE3000040},
        {"CPW CP.0,[A1GbP++#0x2]", 0xE3000090},
        {"CPW CP.0,[++A1GbP]", 0xE3000210},
        {"CPW CP.0,[A1GbP--]", 0xE3003E18},
    };
    Harness h(korva_dis_test::kRev21);
    for (const auto& c : cases) {
        const auto word = korva_asm::Assemble(c.text, korva_asm::kRevision21, 0x1000);
        ASSERT_TRUE(word.has_value()) << c.text;
        // The expected word comes from the table, so a mistake that assembler and disassembler
        // share, which a round trip alone would miss, still shows.
        EXPECT_EQ(Hex(*word), Hex(c.word)) << c.text;
        EXPECT_EQ(h.Run(*word, 0x1000).text, c.text);
    }
    // DSP texts, prefix first.
    const struct {
        // The plain ADD of D0Re0 is word 0 in the table above, and with the prefix D it is 0x100.
        // DT and DLT differ in bit 4 alone, 0x102 against 0x112. The ANDQ row has no prefix, so
        // there the full text is the bare instruction.
        const char* text;
        std::uint32_t word;
    } dsp[] = {
        {"D ADD D0Re0,D0Re0,D0Re0", 0x00000100},
        {"DT ADD D0Re0,D0Re0,D0Re0 [A0StP+A0StP++],T0", 0x00000102},
        {"DLT ADD D0Re0,D0Re0,D0Re0 [A0StP+A0StP++],T0", 0x00000112},
        {"D ADD D0Ar2,[D0AR.0++],D0Re0", 0x001C4100},
        {"D ADD [D0AW.0],D0Re0,D0Re0", 0x00800100},
        {"D ADD AC0.0,AC0.0,AC1.0", 0x00800140},
        {"D ADDB8 D0Re0,D0Re0,D0Re0", 0x20000108},
        {"D VADD D0Re0,D0Re0", 0x20000148},
        {"ANDQ D0Re0,D0Re0,D0Re0,A0.3", 0x200000C0},
        {"DB LSL D0Re0,D0Re0,D0Re0", 0x5000010C},
        {"D T0 #0x0, #0x0, #0x0, #0x1", 0x90000010},
        {"D MOV D0AR.0,#0x0", 0x91000002},
        {"D SETL [A0StP+A0StP++],D0AR.0,D1AR.0", 0x94000004},
        {"D ADD D0Re0,D0Re0,#0x0", 0x02000003},
        {"D ADD [D0AW.0],[D0AR.0],#0x0", 0x02800003},
        {"D ADDA D0Re0,D0Re0,D0Re0", 0x040001E0},
        {"DLEQ ADDEQ D0Re0,D0Re0,D0Re0", 0x040001E2},
    };
    Harness d(korva_dis_test::kRev21, korva_dis_test::kDsp);
    for (const auto& c : dsp) {
        const auto word = korva_asm::Assemble(c.text, korva_asm::kRevision21, 0x1000);
        ASSERT_TRUE(word.has_value()) << c.text;
        EXPECT_EQ(Hex(*word), Hex(c.word)) << c.text;
        EXPECT_EQ(d.Run(*word, 0x1000).full, c.text);
    }
    // A text with an operand too few, and one that revision 10 has no form for, must give an empty
    // result and not some near match.
    EXPECT_FALSE(korva_asm::Assemble("ADD D0Re0,D0Re0", korva_asm::kRevision21, 0).has_value());
    EXPECT_FALSE(korva_asm::Assemble("RTH", korva_asm::kRevision10, 0).has_value());
}

} // namespace
