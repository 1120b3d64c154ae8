#include "korvasim/sim/korva_validity.h"

#include "korvasim/library_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct ValidityCase {
    std::uint32_t word;
    // Answer on the core configurations 0, 1, 2 and 4.
    bool invalid[4];
    const char* why;
};

constexpr std::uint32_t kConfigs[4] = {0, 1, 2, 4};

// Every row of the check with words on both sides of it, read from the encodings' masks. A word
// is invalid on a configuration when its flag for that configuration is set.
const std::vector<ValidityCase> kValidityCases = {
    {0x00000000, {0, 0, 0, 0}, "ADD D0.0 of D0 registers 0"},
    {0x08000140, {1, 0, 0, 1}, "ADD, S, form 0, bits 8 and 6: the FX transfer"},
    {0x08000100, {0, 0, 0, 0}, "the same without bit 6"},
    {0x18000140, {0, 0, 0, 0}, "the FX transfer shape in SUB"},
    {0x28000140, {0, 0, 0, 0}, "the FX transfer shape in AND"},
    {0x06000032, {1, 0, 0, 1}, "ADD form 3 to unit 9"},
    {0x06000030, {0, 0, 0, 0}, "ADD form 3 to unit 8"},
    {0x06000012, {0, 0, 0, 0}, "ADD form 3 with bit 5 clear (condition 9)"},
    {0x46000032, {1, 0, 0, 1}, "XOR form 3 to unit 9"},
    {0x3fffffff, {0, 0, 0, 0}, "every bit of an OR word"},
    {0x54000032, {1, 1, 1, 1}, "group 5 with bit 26 to unit 9"},
    {0x54000030, {0, 0, 0, 0}, "group 5 with bit 26 to unit 8"},
    {0x50000032, {0, 0, 0, 0}, "group 5 without bit 26"},
    {0x68000000, {1, 1, 1, 1}, "group 6 with S"},
    {0x60000000, {0, 0, 0, 0}, "group 6 without S"},
    {0x64000032, {1, 1, 1, 1}, "group 6 with bit 26 to unit 9"},
    {0x78000000, {0, 0, 0, 0}, "group 7 with S"},
    {0x74000032, {1, 1, 1, 1}, "group 7 with bit 26 to unit 9"},
    {0x80000000, {0, 0, 0, 0}, "group 8 form 0"},
    {0x897ffe05, {0, 0, 0, 0}, "group 8 form 0, all of its mask"},
    {0x80000002, {1, 1, 1, 1}, "group 8 form 0 with bit 1"},
    {0x80800000, {1, 1, 1, 1}, "group 8 form 0 with bit 23"},
    {0x82000002, {0, 0, 0, 0}, "group 8 form 1 with bit 1"},
    {0x86000001, {1, 1, 1, 1}, "group 8 form 3 with bit 0"},
    {0x86000000, {0, 0, 0, 0}, "group 8 form 3 without bit 0"},
    {0x91980000, {0, 0, 0, 0}, "group 9 f 1, Rd 19"},
    {0x91a00000, {1, 1, 1, 1}, "group 9 f 1, Rd 20"},
    {0x92000005, {0, 0, 0, 0}, "group 9 f 2 inside its mask"},
    {0x92000002, {1, 1, 1, 1}, "group 9 f 2 with bit 1"},
    {0x9204c000, {0, 0, 0, 0}, "group 9 f 2, bits 18..14 = 19"},
    {0x92050000, {1, 1, 1, 1}, "group 9 f 2, bits 18..14 = 20"},
    {0x93fffe0f, {0, 0, 0, 0}, "group 9 f 3 outside bits 8..4"},
    {0x93000010, {1, 1, 1, 1}, "group 9 f 3 with bit 4"},
    {0x94001700, {0, 0, 0, 0}, "group 9 f 4 inside the second mask only"},
    {0x94002700, {0, 0, 0, 0}, "group 9 f 4 inside the first mask only"},
    {0x94003000, {1, 1, 1, 1}, "group 9 f 4 outside both masks"},
    {0x94d80000, {0, 0, 0, 0}, "group 9 f 4, Rd 27"},
    {0x94e00000, {1, 1, 1, 1}, "group 9 f 4, Rd 28"},
    {0x95ffffff, {0, 0, 0, 0}, "group 9 f 5"},
    {0x96000000, {1, 1, 1, 1}, "group 9 f 6"},
    {0x9f000000, {1, 1, 1, 1}, "group 9 f 15"},
    {0xa1000120, {0, 0, 0, 0}, "group 10 f 1 naming unit 9 inside its mask"},
    {0xa1000400, {1, 1, 1, 1}, "group 10 f 1 with bit 10"},
    {0xa3000100, {0, 0, 0, 0}, "group 10 f 3, Ud 8"},
    {0xa3000120, {1, 1, 1, 1}, "group 10 f 3, Ud 9"},
    {0xa3002400, {1, 1, 1, 1}, "group 10 f 3, bits 13..10 = 9"},
    {0xa4000120, {1, 1, 1, 1}, "group 10 f 4, Ud 9"},
    {0xa4000080, {0, 1, 1, 0}, "group 10 f 4 with bit 7"},
    {0xa6ffffe7, {0, 0, 0, 0}, "group 10 f 6, all of its mask"},
    {0xa6000008, {1, 1, 1, 1}, "group 10 f 6 with bit 3"},
    {0xa8000003, {0, 0, 0, 0}, "group 10 f 8, all of its mask"},
    {0xa8000004, {1, 1, 1, 1}, "group 10 f 8 with bit 2"},
    {0xaa000004, {0, 0, 0, 0}, "group 10 f 10, bits 2..1 = 2 without bit 8"},
    {0xaa000104, {1, 1, 1, 1}, "group 10 f 10, bits 2..1 = 2 with bit 8"},
    {0xaa000102, {0, 0, 0, 0}, "group 10 f 10, bits 2..1 = 1 with bit 8"},
    {0xaa000020, {1, 1, 1, 1}, "group 10 f 10 with bit 5"},
    {0xad000078, {0, 0, 0, 0}, "group 10 f 13, bits 7 and 0 clear"},
    {0xad000004, {1, 1, 1, 1}, "group 10 f 13 with bit 2"},
    {0xad000001, {0, 1, 1, 1}, "group 10 f 13 with bit 0"},
    {0xad000003, {0, 1, 1, 1}, "group 10 f 13 with bits 1 and 0"},
    {0xad000080, {0, 1, 1, 1}, "group 10 f 13 with bit 7"},
    {0xad000100, {0, 0, 0, 0}, "group 10 f 13 with bit 8"},
    {0xad000180, {1, 1, 1, 1}, "group 10 f 13 with bits 8 and 7"},
    {0xad000081, {0, 1, 1, 1}, "group 10 f 13 with bits 7 and 0"},
    {0xad000085, {1, 1, 1, 1}, "group 10 f 13 with bits 7, 2 and 0"},
    {0xa0000120, {0, 0, 0, 0}, "group 10 f 0 names unit 9"},
    {0xa5ffffff, {0, 0, 0, 0}, "group 10 f 5"},
    {0xb0000010, {0, 0, 0, 0}, "group 11 f 0"},
    {0xb0000100, {1, 1, 1, 1}, "group 11 f 0 with bit 8"},
    {0xb5000012, {1, 1, 1, 1}, "group 11 f 5 to unit 9"},
    {0xb2ffffff, {0, 0, 0, 0}, "group 11 f 2"},
    {0xb6000100, {0, 0, 0, 0}, "group 11 f 6 with bit 8"},
    {0xb7000012, {1, 1, 1, 1}, "group 11 f 7 to unit 9"},
    {0xb8000000, {0, 0, 0, 0}, "group 11 f 8"},
    {0xb9000004, {1, 1, 1, 1}, "group 11 f 9 with bit 2"},
    {0xbc000000, {0, 0, 0, 0}, "group 11 f 12 (form 2)"},
    {0xbe000000, {1, 1, 1, 1}, "group 11 f 14 (form 3)"},
    {0xc0000100, {1, 1, 1, 1}, "group 12 f 0 with bit 8"},
    {0xc1000012, {1, 1, 1, 1}, "group 12 f 1 to unit 9"},
    {0xc4000010, {0, 0, 0, 0}, "group 12 f 4"},
    {0xc6000000, {0, 0, 0, 0}, "group 12 f 6 (form 3 without S)"},
    {0xc6000012, {1, 1, 1, 1}, "group 12 f 6 to unit 9"},
    {0xc8000001, {1, 1, 1, 1}, "group 12 f 8 with bit 0"},
    {0xc9fffff8, {0, 0, 0, 0}, "group 12 f 9, all of its mask"},
    {0xca000002, {1, 1, 1, 1}, "group 12 f 10 with bit 1"},
    {0xcb000001, {0, 0, 0, 0}, "group 12 f 11 with bit 0"},
    {0xcc003f82, {0, 0, 0, 0}, "group 12 f 12 inside the first mask"},
    {0xccf83f98, {0, 0, 0, 0}, "group 12 f 12 inside the second mask"},
    {0xccf83f9a, {1, 1, 1, 1}, "group 12 f 12 outside both masks"},
    {0xcdf83f98, {0, 0, 0, 0}, "group 12 f 13, all of its mask"},
    {0xcd000001, {1, 1, 1, 1}, "group 12 f 13 with bit 0"},
    {0xc2ffffff, {0, 0, 0, 0}, "group 12 f 2"},
    {0xce000000, {1, 1, 1, 1}, "group 12 f 14: S with form 3"},
    {0xdfffffff, {0, 0, 0, 0}, "group 13"},
    {0xe0000007, {0, 0, 0, 0}, "group 14 f 0"},
    {0xe0000008, {1, 1, 1, 1}, "group 14 f 0 with bit 3"},
    {0xe0000010, {1, 1, 1, 1}, "group 14 f 0 with bit 4"},
    {0xe4ffc007, {0, 0, 0, 0}, "group 14 f 4, all of its mask"},
    {0xe8000008, {1, 1, 1, 1}, "group 14 f 8 with bit 3"},
    {0xe3f83fff, {0, 0, 0, 0}, "group 14 f 3, all of its mask"},
    {0xef040000, {1, 1, 1, 1}, "group 14 f 15 with bit 18"},
    {0xe2ffffff, {0, 0, 0, 0}, "group 14 f 2"},
    {0xe1380067, {0, 0, 0, 0}, "group 14 f 1 inside the first mask"},
    {0xe1c00000, {0, 0, 0, 0}, "group 14 f 1 inside the second mask"},
    {0xe9000080, {1, 1, 1, 1}, "group 14 f 9 with bit 7"},
    {0xf0000000, {1, 1, 1, 1}, "group 15"},
    {0xffffffff, {1, 1, 1, 1}, "group 15, every bit"},
};

TEST(KorvaValidity, AnswersEveryGroupOnEveryCore) {
    LibraryContextPtr context = CreateLibraryContext();
    for (const ValidityCase& c : kValidityCases) {
        for (int i = 0; i < 4; ++i) {
            context->ulCoreConfig = kConfigs[i];
            EXPECT_EQ(PelnoxInstInvalid(context.get(), c.word), c.invalid[i] ? 1u : 0u)
                << std::hex << "word 0x" << c.word << " (" << c.why << ") on configuration "
                << kConfigs[i];
        }
    }
}

// Group 9 with f 0 is judged by the word its template stands for, and the check leaves the
// context as it found it.
TEST(KorvaValidity, TemplateInstanceIsJudgedByItsTemplate) {
    LibraryContextPtr context = CreateLibraryContext();
    const struct {
        std::uint32_t templateWord;
        std::uint32_t invalid;
    } cases[] = {
        {0x08000140, 1}, // ADD with bits 27, 8 and 6
        {0x0e000140, 1}, // the same in form 3
        {0x08000100, 0}, // without bit 6
        {0x00000140, 0}, // without S
        {0x18000140, 0}, // SUB
    };
    for (const auto& c : cases) {
        context->aulTX[3] = c.templateWord;
        const KORVAMARLSTONECONTEXT before = *context;
        EXPECT_EQ(PelnoxInstInvalid(context.get(), 0x90fffe03), c.invalid)
            << std::hex << c.templateWord;
        EXPECT_EQ(std::memcmp(&before, context.get(), sizeof before), 0);
        // Template 2 is empty, whatever template 3 holds.
        EXPECT_EQ(PelnoxInstInvalid(context.get(), 0x90000002), 0u);
    }
}

} // namespace
