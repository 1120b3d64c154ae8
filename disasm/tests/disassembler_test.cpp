#include "disasm/disassembler.h"

#include "disasm/isa_mode_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct option_case {
    const char* text;
    std::uint32_t word;
};

TEST(Disassembler, OptionTextsGiveTheirWords) {
    const option_case cases[] = {
        {"opstrings", 0x1},
        {"", 0},
        {"opstrings,effaddrs", 0x3},
        {"tracing+must_align", 0xC},
        {" uppercase | hexvals ", 0x12000},
        {"symbolics,,show_isa", 0x140000},
        {"opstrings,opstrings", 0x1},
    };
    for (const option_case& c : cases) {
        EXPECT_EQ(disasm::ParseDisassemblerOptions(c.text), c.word) << c.text;
    }
}

TEST(Disassembler, AnUnknownOptionIsRefusedByName) {
    try {
        disasm::ParseDisassemblerOptions("opstrings,Uppercase");
        FAIL() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unrecognised disassembler option Uppercase in : opstrings,Uppercase");
    }
}

struct sizes_case {
    std::uint32_t isa;
    std::vector<std::uint32_t> sizes;
};

TEST(Disassembler, InstructionSizesFollowTheInstructionSet) {
    const sizes_case cases[] = {
        {disasm::IsaMips32, {4}},           {disasm::IsaMips64R6 | disasm::AseMsa, {4}},
        {disasm::IsaMicroMips, {2, 4}},     {disasm::IsaMicroMips64R6, {2, 4}},
        {disasm::IsaMips16e2, {2, 4}},      {disasm::IsaNanoMips, {2, 4, 6}},
        {disasm::IsaNanoMips64, {2, 4, 6}}, {disasm::IsaJov, {12}},
    };
    for (const sizes_case& c : cases) {
        EXPECT_EQ(disasm::IsaInstructionSizes(c.isa), c.sizes) << std::hex << c.isa;
    }
}

class nothing_engine : public disasm::disassembler {
public:
    disasm::instruction Disassemble(disasm::model&, const TargetAddress&, std::uint32_t) override {
        return {};
    }
};

TEST(Disassembler, EnginesAreFoundByTheNameTheyWereRegisteredUnder) {
    const std::string name = "registry_test_engine";
    EXPECT_THROW(disasm::FindDisassembler(name), std::runtime_error);
    auto first = std::make_shared<nothing_engine>();
    auto second = std::make_shared<nothing_engine>();
    disasm::RegisterDisassembler(name, first);
    EXPECT_EQ(disasm::FindDisassembler(name), first);
    disasm::RegisterDisassembler(name, second);
    EXPECT_EQ(disasm::FindDisassembler(name), second);
    disasm::RegisterDisassembler(name, nullptr);
    try {
        disasm::FindDisassembler(name);
        FAIL() << "still registered";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "No disassembler is available for " + name);
    }
}

} // namespace
