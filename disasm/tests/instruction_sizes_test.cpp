#include "disasm/instruction_sizes.h"

#include "disasm/isa_mode_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(InstructionSizes, FollowTheInstructionSetWhateverItsExtensions) {
    const struct {
        std::uint32_t isa;
        std::vector<std::uint32_t> sizes;
    } cases[] = {
        {disasm::IsaMips32 | disasm::AseDsp, {4}},
        {disasm::IsaMips64, {4}},
        {disasm::IsaMips32R6, {4}},
        {disasm::IsaMips64R6 | disasm::AseMsa, {4}},
        {0x10000000u, {4}},
        {disasm::IsaMicroMips, {2, 4}},
        {disasm::IsaMicroMips64, {2, 4}},
        {disasm::IsaMips16, {2, 4}},
        {disasm::IsaMicroMipsR6, {2, 4}},
        {disasm::IsaMicroMips64R6, {2, 4}},
        {disasm::IsaMips16e2 | disasm::AseMacro | disasm::AseCopy, {2, 4}},
        {disasm::IsaNanoMips, {2, 4, 6}},
        {disasm::IsaNanoMips64 | disasm::AseNms, {2, 4, 6}},
        {disasm::IsaJov, {12}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disasm::InstructionSizes(c.isa), c.sizes) << std::hex << c.isa;
    }
}

TEST(InstructionSizes, WordsOfNoKnownLengthAreRefusedByName) {
    const struct {
        std::uint32_t isa;
        const char* message;
    } cases[] = {
        {disasm::IsaAuto, "unknown ISA format : auto specified"},
        {disasm::IsaKorva2, "unknown ISA format : korva2 specified"},
        {disasm::IsaKorva1 | 0x2, "unknown ISA format : korva1+dsp specified"},
        {disasm::IsaShader, "unknown ISA format : shader specified"},
        // A set number without a name, and the Jov bit beside a MIPS set.
        {0x0B000000u, "unknown ISA format :  specified"},
        {disasm::IsaJov | disasm::IsaMips32, "unknown ISA format : jov specified"},
    };
    for (const auto& c : cases) {
        try {
            disasm::InstructionSizes(c.isa);
            ADD_FAILURE() << "sizes for " << std::hex << c.isa;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << std::hex << c.isa;
        }
    }
}

} // namespace
