#include "disasm/disassembler_options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(DisassemblerOptions, TextsGiveTheirWords) {
    const struct {
        const char* text;
        std::uint32_t word;
    } cases[] = {
        {"opstrings", 0x1},
        {"+hexvals", 0x10000},
        {"hexvals|symbolics", 0x50000},
        {"opstrings,,tracing", 0x5},
        {"defaults", 0},
        {"defaults+opstrings", 0x1},
        {"tracing+must_align", 0xC},
        {" uppercase | hexvals ", 0x12000},
        {"effaddrs show_isa,", 0x100002},
        {"opstrings,opstrings", 0x1},
        {"opstrings+effaddrs+tracing+must_align+uppercase+hexvals+symbolics+show_isa", 0x15200F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disasm::ParseDisassemblerOptions(c.text), c.word) << c.text;
    }
}

TEST(DisassemblerOptions, TextsWithoutKeywordsOrWithUnknownPiecesAreRefused) {
    const std::string none = "no disassembler options specified";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", none},
        {"+", none},
        {"+,|", none},
        {"  ", none},
        {"HEXVALS", "Unrecognised disassembler option HEXVALS specified in : HEXVALS"},
        {"+0x80000", "Unrecognised disassembler option 0x80000 specified in : +0x80000"},
        {"opstrings,Uppercase",
         "Unrecognised disassembler option Uppercase specified in : opstrings,Uppercase"},
        // A tab separates nothing: it is part of the piece.
        {"opstrings\ttracing",
         "Unrecognised disassembler option opstrings\ttracing specified in : opstrings\ttracing"},
        // The first unknown piece is named, with the whole text as given.
        {"loud,opstrings,quiet",
         "Unrecognised disassembler option loud specified in : loud,opstrings,quiet"},
        // A format directive in a piece is copied, not expanded.
        {"%s%n", "Unrecognised disassembler option %s%n specified in : %s%n"},
    };
    for (const auto& c : cases) {
        try {
            disasm::ParseDisassemblerOptions(c.text);
            ADD_FAILURE() << "accepted \"" << c.text << "\"";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.text;
        }
    }
}

TEST(DisassemblerOptions, WordsPrintAsKeywordsAndParseBack) {
    const struct {
        std::uint32_t word;
        const char* text;
        bool parses; // bits without a keyword do not parse back
    } cases[] = {
        {0, "defaults", true},
        {0x10006, "effaddrs+tracing+hexvals", true},
        {0x12000, "hexvals+uppercase", true},
        {0x80001, "opstrings+0x80000", false},
        {0x80000, "0x80000", false},
        {0x15200F, "opstrings+effaddrs+tracing+must_align+hexvals+uppercase+symbolics+show_isa",
         true},
        {0xFFFFFFFF,
         "opstrings+effaddrs+tracing+must_align+hexvals+uppercase+symbolics+show_isa+0xffeadff0",
         false},
    };
    for (const auto& c : cases) {
        const std::string text = disasm::FormatDisassemblerOptions(c.word);
        EXPECT_EQ(text, c.text) << std::hex << c.word;
        if (c.parses) {
            EXPECT_EQ(disasm::ParseDisassemblerOptions(text), c.word) << text;
        } else {
            EXPECT_THROW(disasm::ParseDisassemblerOptions(text), std::runtime_error) << text;
        }
    }
    // Every keyword's bit alone prints as that keyword and parses back to it.
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        const std::string text = disasm::FormatDisassemblerOptions(bit);
        if (text.rfind("0x", 0) != 0) {
            EXPECT_EQ(disasm::ParseDisassemblerOptions(text), bit) << text;
        }
    }
}

} // namespace
