#include "scripting/operations/registers/isa_mode_names.h"

#include "disasm/isa_mode_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// 0x10000000 and 0x0B000000 name no mode.
constexpr std::uint32_t unnamed_word = 0x10000000u;
constexpr std::uint32_t other_unnamed_word = 0x0B000000u;

TEST(isa_mode_names, unnamed_words_are_dropped_without_a_gap) {
    const struct {
        std::vector<std::uint32_t> words;
        std::vector<std::string> names;
    } cases[] = {
        {{}, {}},
        {{unnamed_word, other_unnamed_word}, {}},
        {{disasm::IsaAuto, unnamed_word, disasm::IsaMips32, other_unnamed_word, disasm::IsaJov},
         {"auto", "mips32", "jov"}},
        {{disasm::IsaKorva2, disasm::IsaAuto, disasm::IsaShader}, {"korva2", "auto", "shader"}},
        {{disasm::IsaMicroMips | disasm::AseDsp},
         {disasm::IsaModeName(disasm::IsaMicroMips | disasm::AseDsp)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scripting::IsaModeNames(c.words), c.names);
    }
}

} // namespace
