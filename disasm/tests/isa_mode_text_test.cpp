#include "disasm/isa_mode_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct parse_case {
    const char* text;
    std::uint32_t word;
};

TEST(IsaModeText, ParsesIsaAndExtensionKeywords) {
    const parse_case cases[] = {
        {"mips32", 0x01000000},
        {"mips32+dsp+msa", 0x01000018},
        {"mips32++dsp+", 0x01000008},
        {"mips32+dsp+dsp", 0x01000008},
        {"micromips64r6+mt", 0x09000004},
        {"nanomips+nms", 0x0D000080},
        {"mips16e2+macro+copy", 0x0A000060},
        {"mips64r6", 0x07000000},
        {"korva2+vantle+fpu", 0x205},
        {"korva+dsp", 0x202},
        {"korva1", 0x100},
        {"jov+anything+at+all", 0x100000},
        {"shader+msa", 0x10000},
        {"auto", 0},
    };
    for (const parse_case& c : cases) {
        EXPECT_EQ(disasm::ParseIsaFormat(c.text), c.word) << c.text;
    }
}

struct refusal_case {
    const char* text;
    const char* message;
};

TEST(IsaModeText, RefusesUnknownIsasAndExtensionsNamingThem) {
    const refusal_case cases[] = {
        {"MIPS32", "Unrecognised ISA MIPS32 in ISA format : MIPS32"},
        {"korva2+msa", "Unrecognised ASE msa in ISA format : korva2+msa"},
        {"mips32+fpu", "Unrecognised ASE fpu in ISA format : mips32+fpu"},
        {"", "Unrecognised ISA  in ISA format : "},
        {"+mips32", "Unrecognised ISA  in ISA format : +mips32"},
    };
    for (const refusal_case& c : cases) {
        try {
            disasm::ParseIsaFormat(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(IsaModeText, NamesWordsByTheFirstMatchingRule) {
    const parse_case cases[] = {
        {"auto", 0},
        {"jov", 0x100000},
        {"jov", 0x01100000}, // Jov wins over a MIPS field
        {"korva1+vantle+fpu", 0x105},
        {"korva2+dsp", 0x302},
        {"shader", 0x10000},
        {"mips32+3d+smart+mt+dsp+msa+macro+copy+nms", 0x010000FF},
        {"micromips64r6", 0x09000000},
        {"mips32+dsp", 0x01000008},
        {"korva2+vantle", 0x201},
        {"korva2", 0x300},
        {"korva1", 0x100},
        {"korva1", 0x10100}, // Korva wins over the shader bit
        {"jov", 0xFFFFFFFF},
        {"mips64", 0x02000000},
        {"micromips", 0x03000000},
        {"micromips64", 0x04000000},
        {"mips16", 0x05000000},
        {"mips32r6+msa", 0x06000010},
        {"mips64r6", 0x07000000},
        {"micromipsr6+nms", 0x08000080},
        {"mips16e2+macro+copy", 0x0A000060},
        {"nanomips", 0x0D000000},
        {"nanomips64+mt", 0x0E000004},
        // An ISA number without a name shows only its extensions.
        {"", 0x0B000000},
        {"+3d+msa", 0x0B000011},
        {"+3d+smart+mt+dsp+msa+macro+copy+nms", 0xFF0000FF},
        {"+dsp", 0x00000008},
    };
    for (const parse_case& c : cases) {
        EXPECT_EQ(disasm::IsaModeName(c.word), c.text) << std::hex << c.word;
    }
}

TEST(IsaModeText, EveryNamedMipsSetParsesBackToItsWord) {
    for (std::uint32_t field = 1; field <= 0x0E; ++field) {
        const std::uint32_t word = (field << 24) | disasm::AseDsp;
        const std::string name = disasm::IsaModeName(word);
        if (name == "+dsp") {
            // No name for the ISA: the text is refused as a format.
            EXPECT_THROW(disasm::ParseIsaFormat(name), std::runtime_error) << std::hex << word;
            continue;
        }
        EXPECT_EQ(disasm::ParseIsaFormat(name), word) << name;
    }
}

TEST(IsaModeText, FamiliesOfferTheirModesAfterTheOptionalAuto) {
    const std::vector<std::uint32_t> mips{
        0x10000000, 0x01000000, 0x06000000, 0x02000000, 0x07000000, 0x03000000, 0x08000000,
        0x0D000000, 0x04000000, 0x09000000, 0x0E000000, 0x05000000, 0x0A000000};
    const struct {
        std::uint32_t family;
        std::vector<std::uint32_t> modes;
    } cases[] = {
        {5, mips}, {9, mips}, {3, {0x200}}, {4, {0x100000}}, {8, {0x10000}}, {0, {}},
        {1, {}},   {2, {}},   {6, {}},      {7, {}},         {10, {}},       {255, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> without;
        disasm::SupportedIsaModes(without, c.family, false);
        EXPECT_EQ(without, c.modes) << c.family;
        // The list is appended to, after what it held, with 0 leading when asked for.
        std::vector<std::uint32_t> with{0xABCD};
        disasm::SupportedIsaModes(with, c.family, true);
        std::vector<std::uint32_t> expected{0xABCD, 0};
        expected.insert(expected.end(), c.modes.begin(), c.modes.end());
        EXPECT_EQ(with, expected) << c.family;
    }
}

TEST(IsaModeText, NormalizingKeepsTheMipsSetAndTheFirstSevenExtensionFlags) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x01000000, 0x01000000}, {0x0A00007F, 0x0A00007F}, {0x0A0000FF, 0x0A00007F},
        {0x0B000001, 0x00000001}, {0x0D000010, 0x00000010}, {0xFF000000, 0x00000000},
        {0x00100000, 0x00000000}, {0x00010000, 0x00000000}, {0x06000180, 0x06000000},
        {0x07FFFF3C, 0x0700003C}, {0x00000200, 0x00000000}, {0x00000000, 0x00000000},
        {0x10000000, 0x00000000}, {0x05000040, 0x05000040},
    };
    for (const auto& c : cases)
        EXPECT_EQ(disasm::NormalizeIsaMode(c.first), c.second) << std::hex << c.first;
}

} // namespace
