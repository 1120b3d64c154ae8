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

std::string Hex(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

TEST(KorvaAsm, EveryValidWordOfEveryFormAssemblesBack) {
    const std::uint32_t revisions[] = {korva_dis_test::kRev0, korva_dis_test::kRev10,
                                       korva_dis_test::kRev11, korva_dis_test::kRev12,
                                       korva_dis_test::kRev21};
    const unsigned optionSets[] = {0, korva_dis_test::kFpu};
    std::mt19937 random(41);
    for (std::uint32_t revisionWord : revisions) {
        const unsigned revision = korva_asm::RevisionOf(revisionWord);
        for (unsigned options : optionSets) {
            Harness h(revisionWord, options);
            for (std::size_t form = 0; form < korva_asm::FormCount(); ++form) {
                if ((korva_asm::FormRevisions(form) & revision) == 0)
                    continue;
                unsigned valid = 0;
                // Words until enough of them are valid: some forms are valid for few values of
                // their fields.
                for (int n = 0; n < 2000 && valid < 40; ++n) {
                    const std::uint32_t word = korva_asm::Generate(form, random);
                    const std::uint32_t address = (n & 1) != 0 ? 0x40001000u : 0;
                    const auto d = h.Run(word, address);
                    if (!d.valid)
                        continue;
                    ++valid;
                    const auto back = korva_asm::Assemble(d.text, revision, address);
                    ASSERT_TRUE(back.has_value())
                        << korva_asm::FormName(form) << " " << Hex(word) << ": " << d.text;
                    const auto again = h.Run(*back, address);
                    ASSERT_EQ(again.text, d.text) << korva_asm::FormName(form);
                    ASSERT_TRUE(again.valid) << d.text;
                    if (!korva_asm::FormIsAlias(form))
                        ASSERT_EQ(Hex(*back), Hex(word))
                            << korva_asm::FormName(form) << ": " << d.text;
                }
                if (options == 0 && korva_asm::FormNamesFx(form))
                    continue;
                EXPECT_GT(valid, 0u) << "no valid word of " << korva_asm::FormName(form)
                                     << " on revision " << std::hex << revisionWord;
            }
        }
    }
}

// Texts the instruction set describes, assembled and listed again.
TEST(KorvaAsm, TextsAssembleToTheirWords) {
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
    };
    Harness h(korva_dis_test::kRev21);
    for (const auto& c : cases) {
        const auto word = korva_asm::Assemble(c.text, korva_asm::kRevision21, 0x1000);
        ASSERT_TRUE(word.has_value()) << c.text;
        EXPECT_EQ(Hex(*word), Hex(c.word)) << c.text;
        EXPECT_EQ(h.Run(*word, 0x1000).text, c.text);
    }
    EXPECT_FALSE(korva_asm::Assemble("ADD D0Re0,D0Re0", korva_asm::kRevision21, 0).has_value());
    EXPECT_FALSE(korva_asm::Assemble("RTH", korva_asm::kRevision10, 0).has_value());
}

} // namespace
