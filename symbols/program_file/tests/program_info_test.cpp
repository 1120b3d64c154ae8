// The program-information record's tables: instruction sets of the architecture levels with
// their extensions, and ABI names of the object-file layer's indices.

#include <gtest/gtest.h>

#include <string>

#include "disasm/isa_mode_text.h"
#include "symbols/program_file/program_info.h"
#include "targets/abi.h"

namespace {

TEST(ProgramInfoIsa, LevelsAndExtensionsGiveTheirInstructionSet) {
    struct Case {
        int level, extensions;
        std::string text;
    } cases[] = {
        {8, 0x20 | 0x40 | 0x80,
         disasm::IsaModeName(disasm::IsaMips32 | disasm::Ase3d | disasm::AseMt | disasm::AseSmart)},
        // MIPS I to V and MIPS32 release 1 run the MIPS32 set.
        {1, 0, "mips32"},
        {6, 0, "mips32"},
        {6, 0x2, "micromips"},
        {8, 0, "mips32"},
        {8, 0x10, "mips32+dsp"},
        {8, 0x2, "micromips"},
        {8, 0x2 | 0x10, "micromips+dsp"},
        // MIPS16 wins over microMIPS, whatever the level.
        {3, 0x4 | 0x2, "mips16"},
        {11, 0x4, "mips16"},
        {7, 0, "mips64"},
        {9, 0x2, "micromips64"},
        {10, 0, "mips32r6"},
        {10, 0x2, "micromipsr6"},
        {11, 0, "mips64r6"},
        {11, 0x2 | 0x100, "micromips64r6+msa"},
        {12, 0x1, "nanomips"},
        {13, 0, "nanomips64"},
        {0, 0x10, "auto"},
        {14, 0, "auto"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(disasm::IsaModeName(program_file::MipsIsaMode(c.level, c.extensions)), c.text)
            << c.level << " " << c.extensions;
    }
}

TEST(ProgramInfoAbi, IndicesNameTheirSchemes) {
    const char* const names[] = {"korva", "o32", "o64", "n32",     "n64",    "o32",
                                 "o64",   "p32", "p64", "unknown", "unknown"};
    for (int index = 0; index < 11; ++index) {
        EXPECT_EQ(targets::abi::name(program_file::AbiCodeOfIndex(index)), names[index]) << index;
    }
    EXPECT_EQ(targets::abi::name(program_file::AbiCodeOfIndex(-1)), "unknown");
}

} // namespace
