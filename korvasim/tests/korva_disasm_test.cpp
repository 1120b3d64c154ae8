// The disassembler object: its line layout, the address rules of its set-up, the line of a word
// it cannot decode, the flags, length and target of flow-control and paired instructions, and
// words of the test assembler's forms whose lines assemble back to them.

#include "korvasim/korva_disasm.h"

#include "korvasim/disasm/korva_dis_context.h"
#include "korvasim/disasm/tests/korva_dis_harness.h"
#include "korvasim/korva_isa_mode.h"
#include "testing/korva_asm/korva_asm.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using korvadisasm::DisassemblyLine;
using korvadisasm::DisassemblyRecord;

constexpr std::uint32_t kKorva2 = 0x200;
constexpr std::uint32_t kKorva2Vantle = 0x201;

std::string Blanks(std::size_t n) {
    return std::string(n, ' ');
}

// A text as the disassembler lays it out: prefix, mnemonic at column 8, operands at 18, blanks
// to column 86.
std::string Laid(const std::string& prefix, const std::string& mnemonic,
                 const std::string& operands) {
    std::string text = prefix + Blanks(8 - prefix.size()) + mnemonic;
    text += Blanks(text.size() < 18 ? 18 - text.size() : 1);
    text += operands;
    if (text.size() < 86)
        text += Blanks(86 - text.size());
    return text;
}

DisassemblyRecord Decode(korvadisasm::Disasm& disasm, const std::vector<std::uint32_t>& words,
                         std::uint32_t address, std::uint32_t mode, std::uint32_t options = 0) {
    std::uint32_t window[8] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                               0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    for (std::size_t i = 0; i < words.size() && i < 8; ++i)
        window[i] = words[i];
    return disasm.Disassemble(window, TargetAddress(address, TargetAddress::kind_32), mode, options,
                              korvadisasm::RegisterReader());
}

TEST(KorvaDisasmLine, MnemonicPartAndOperandColumn) {
    struct Case {
        std::string text;
        bool dsp;
        std::string line;
        std::vector<std::string> columns;
    };
    const std::string longName = "ABCDEFGHIJK";
    const Case cases[] = {
        // Column 9 holds a letter of the mnemonic: the line breaks behind it and its blanks.
        {Laid("", "ADD", "D0Re0,D0Re0,D0Re0"), false, Blanks(8) + "ADD", {"D0Re0,D0Re0,D0Re0"}},
        {Laid("", "RTI", ""), false, Blanks(8) + "RTI", {}},
        {Laid("", longName, "D0Re0"), false, Blanks(8) + longName, {"D0Re0"}},
        // A text of exactly w characters has no column.
        {"0123456789", false, Blanks(8) + "0123456789", {}},
        {Blanks(8) + "AB", false, Blanks(8) + Blanks(8) + "AB", {}},
        // Column 9 blank: the head is the first ten characters behind eight blanks.
        {Blanks(8) + "X" + Blanks(9) + "#0x4", false, Blanks(16) + "X", {Blanks(8) + "#0x4"}},
        // With the DSP option the head is 18 characters wide ...
        {Laid("D", "ADD", "D0Re0,D0Re0"), true, "D       ADD", {"D0Re0,D0Re0"}},
        {Laid("", "ADD", "D0Re0,D0Re0"), true, Blanks(8) + "ADD", {"D0Re0,D0Re0"}},
        // ... and a DSP form whose mnemonic runs into column 17 breaks behind its second word.
        {"D       " + longName + " D0Re0" + Blanks(20), true, "D       " + longName, {"D0Re0"}},
        {"        " + longName + " D0Re0" + Blanks(20), true, "        " + longName, {"D0Re0"}},
        // Trailing white space of both parts goes.
        {Blanks(8) + "NOP\t\r\n\v" + Blanks(10) + "#1 \t", false, Blanks(8) + "NOP", {"#1"}},
    };
    for (const Case& c : cases) {
        const DisassemblyLine line = korvadisasm::FormatDisassemblyLine(c.text, c.dsp);
        EXPECT_EQ(line.text, c.line) << "[" << c.text << "]";
        EXPECT_EQ(line.columns, c.columns) << "[" << c.text << "]";
        EXPECT_EQ(line.separator, ',');
    }
}

TEST(KorvaDisasmLine, UndecodableWordsAndAddressMarks) {
    const struct {
        std::uint32_t word;
        std::string message;
        std::string column;
    } cases[] = {
        {0x90000000, Laid("", "", ""), "0x90000000"},
        {0x1234, "", "0x00001234"},
        {0xB0000022, Laid("", "SETB", "[A1GbP+A1GbP]"),
         "0xb0000022     ; " + Laid("", "SETB", "[A1GbP+A1GbP]")},
        {0xFFFFFFFF, " \t x", "0xffffffff     ;  \t x"},
    };
    for (const auto& c : cases) {
        const DisassemblyLine line = korvadisasm::FormatUndecodableLine(c.word, c.message);
        EXPECT_EQ(line.text, "DWORD");
        EXPECT_EQ(line.columns, std::vector<std::string>{c.column});
    }
    EXPECT_EQ(korvadisasm::AddressMarkText(0x1234), "\xA2"
                                                    "0x00001234");
    EXPECT_EQ(korvadisasm::AddressMarkText(0x82000000), "\xA2"
                                                        "0x82000000");
}

TEST(KorvaDisasmLine, SymbolTextCallbackTerminatesAndSwallowsFailures) {
    korvadisasm::SymbolTextRecord record;
    EXPECT_EQ(korvadisasm::SymbolTextCallback(reinterpret_cast<std::uintptr_t>(&record), 4),
              nullptr);
    record.formatter = [](std::uint32_t) -> std::string { throw std::runtime_error("no"); };
    EXPECT_EQ(korvadisasm::SymbolTextCallback(reinterpret_cast<std::uintptr_t>(&record), 4),
              nullptr);
    record.formatter = [](std::uint32_t a) { return std::string(2000, char('a' + a)); };
    const char* text =
        korvadisasm::SymbolTextCallback(reinterpret_cast<std::uintptr_t>(&record), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(1023, 'b'));
    record.formatter = &korvadisasm::AddressMarkText;
    EXPECT_EQ(std::string(korvadisasm::SymbolTextCallback(reinterpret_cast<std::uintptr_t>(&record),
                                                          0x1234)),
              "\xA2"
              "0x00001234");
}

TEST(KorvaDisasm, ConfigureLeavesOutPairedWordsWhereTheCoreRunsNone) {
    korvadisasm::Disasm disasm;
    const struct {
        std::uint32_t mode;
        std::uint32_t address;
        std::uint32_t revision;
    } cases[] = {
        {kKorva2Vantle, 0x07FFFFFC, 0x02010000}, {kKorva2Vantle, 0x82000000, 0x02010000},
        {kKorva2Vantle, 0x83FFFFFC, 0x02010000}, {kKorva2Vantle, 0x08800000, 0x02010000},
        {kKorva2Vantle, 0x40800000, 0x02010000}, {kKorva2Vantle, 0x08000000, 0x02010001},
        {kKorva2Vantle, 0x08900000, 0x02010001}, {kKorva2Vantle, 0x40F00000, 0x02010001},
        {kKorva2Vantle, 0x84000000, 0x02010001}, {kKorva2Vantle, 0x81FFFFFC, 0x02010001},
        {kKorva2, 0x08000000, 0x02010000},       {0x101, 0x1000, 0x01020001},
        {0x100, 0x08000000, 0x01020000},         {0x207, 0x1000, 0x02010000},
        {0x207, 0x40000000, 0x02010001},
    };
    for (const auto& c : cases) {
        disasm.Configure(c.address, c.mode);
        EXPECT_EQ(disasm.context()->disasm.revision, c.revision)
            << std::hex << c.mode << " " << c.address;
    }
    // The layers follow the mode: the floating-point layer in front of the DSP layer.
    disasm.Configure(0x1000, 0x206);
    EXPECT_EQ(disasm.context()->disasm.decode, &korvadisasm::KorvaDisFpu);
    // The same revision without the layers sets the base decoder up again.
    disasm.Configure(0x1000, 0x200);
    EXPECT_EQ(disasm.context()->disasm.decode, &korvadisasm::KorvaDisBase);
    disasm.Configure(0x1000, 0x204);
    EXPECT_EQ(disasm.context()->disasm.decode, &korvadisasm::KorvaDisFpu);
    EXPECT_EQ(disasm.context()->disasm.decodeBelow, &korvadisasm::KorvaDisBase);
}

TEST(KorvaDisasm, WordsItCannotDecodeGiveTheDwordLine) {
    korvadisasm::Disasm disasm;
    // Major opcode 9 is the DSP layer's, 15 the floating-point layer's.
    for (const std::uint32_t word : {0x90000000u, 0xF0000000u}) {
        const DisassemblyRecord record = Decode(disasm, {0, 0, 0, 0, word}, 0x1000, kKorva2);
        EXPECT_EQ(record.flags, 0x80008000u);
        EXPECT_EQ(record.length, 4);
        ASSERT_EQ(record.lines.size(), 1u);
        EXPECT_EQ(record.lines[0].text, "DWORD");
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", word);
        EXPECT_EQ(record.lines[0].columns, std::vector<std::string>{hex});
        EXPECT_FALSE(record.isFlow);
    }
    // A decoder that got as far as a mnemonic leaves it behind the word.
    const DisassemblyRecord record = Decode(disasm, {0, 0, 0, 0, 0xA8000002}, 0x1000, kKorva2);
    EXPECT_EQ(record.flags, 0x80008000u);
    ASSERT_EQ(record.lines[0].columns.size(), 1u);
    EXPECT_EQ(record.lines[0].columns[0], "0xa8000002     ; " + record.text);
    EXPECT_EQ(record.text.substr(0, 12), Blanks(8) + "LOCK");
}

TEST(KorvaDisasm, FlowFlagsLengthAndTarget) {
    korvadisasm::Disasm disasm;
    const struct {
        std::uint32_t word;
        std::uint32_t flags;
        const char* line;
    } cases[] = {
        {0xA0000000, 0x20000, "BA"},     {0xA3FFFFFF, 0x20008, "RTI"},
        {0xAF123456, 0x20010, "SWITCH"}, {0xAB0000F8, 0x20000, "CALLR"},
        {0xA0FFFFFE, 0, "NOP"},          {0xA8000003, 0x2000, "LOCK2"},
        {0x00000000, 0, "ADD"},
    };
    // Without flow targets every instruction names the one after it (the evaluated targets
    // and their bits are the flow-target tests').
    for (const auto& c : cases) {
        for (const std::uint32_t options : {0u}) {
            const DisassemblyRecord record =
                Decode(disasm, {0, 0, 0, 0, c.word}, 0x1000, kKorva2, options);
            EXPECT_EQ(record.flags, c.flags) << std::hex << c.word;
            EXPECT_EQ(record.isFlow, (c.flags & 0x20000) != 0) << std::hex << c.word;
            EXPECT_EQ(record.length, 4);
            EXPECT_EQ(record.target, TargetAddress(0x1004, TargetAddress::kind_32));
            EXPECT_EQ(record.target.kind, TargetAddress::kind_32);
            EXPECT_EQ(record.address, TargetAddress(0x1000, TargetAddress::kind_32));
            ASSERT_EQ(record.lines.size(), 1u);
            EXPECT_EQ(record.lines[0].text, Blanks(8) + c.line) << std::hex << c.word;
        }
    }
    // A branch's target text with address marks names its address by the mark.
    const DisassemblyRecord marked =
        Decode(disasm, {0, 0, 0, 0, 0xA0FFFFE0}, 0x1000, kKorva2, korvadisasm::kOptionAddressMarks);
    EXPECT_EQ(marked.lines[0].columns, std::vector<std::string>{"\xA2"
                                                                "0x00000ffc"});
    const DisassemblyRecord plain = Decode(disasm, {0, 0, 0, 0, 0xA0FFFFE0}, 0x1000, kKorva2);
    EXPECT_EQ(plain.lines[0].columns, std::vector<std::string>{"#-4      ; bytes -> 0xffc"});
}

TEST(KorvaDisasm, PairedWordsInVantleCode) {
    korvadisasm::Disasm disasm;
    const std::uint32_t add = 0x00000000;
    // The prefix at the address: an 8-byte instruction of the word after it.
    DisassemblyRecord record =
        Decode(disasm, {0, 0, 0, 0, korvadisasm::kPairPrefix, add}, 0x08000000, kKorva2Vantle);
    EXPECT_EQ(record.flags, 0x1000000u);
    EXPECT_EQ(record.length, 8);
    EXPECT_EQ(record.target, TargetAddress(0x08000008, TargetAddress::kind_32));
    EXPECT_EQ(record.lines[0].text, Blanks(8) + "ADD");
    // The word behind a prefix.
    record = Decode(disasm, {0, 0, 0, korvadisasm::kPairPrefix, add}, 0x08000004, kKorva2Vantle);
    EXPECT_EQ(record.flags, 0x2000000u);
    EXPECT_EQ(record.length, 4);
    // Where the core runs no paired words the prefix is an instruction of its own.
    record = Decode(disasm, {0, 0, 0, 0, korvadisasm::kPairPrefix, add}, 0x07FFFFF0, kKorva2Vantle);
    EXPECT_EQ(record.flags & 0x3000000u, 0u);
    EXPECT_EQ(record.length, 4);
}

TEST(KorvaDisasm, LinesOfAssembledWordsAssembleBack) {
    // The line's text and column, joined by one blank, are the assembler's text of the word.
    const struct {
        std::uint32_t mode;
        std::uint32_t revisionWord;
    } modes[] = {{0x200, 0x02010000}, {0x204, 0x02010000}, {0x100, 0x01020000}};
    std::mt19937 random(102);
    korvadisasm::Disasm disasm;
    for (const auto& m : modes) {
        const unsigned revision = korva_asm::RevisionOf(m.revisionWord);
        unsigned checked = 0;
        for (std::size_t form = 0; form < korva_asm::FormCount(); ++form) {
            // The DSP layer's forms are its own tests' (these modes run no DSP).
            if ((korva_asm::FormRevisions(form) & revision) == 0 || korva_asm::FormIsAlias(form) ||
                korva_asm::FormIsDsp(form) || ((m.mode & 4) == 0 && korva_asm::FormNamesFx(form)))
                continue;
            for (int n = 0; n < 50; ++n) {
                const std::uint32_t word = korva_asm::Generate(form, random);
                const std::uint32_t address = 0x40001000u + 4 * n;
                const DisassemblyRecord record =
                    Decode(disasm, {0, 0, 0, 0, word}, address, m.mode);
                // Forms in the floating-point layer's prefix columns are the layer's tests'.
                if ((record.flags & 0x80000000u) != 0 || record.text[0] != ' ')
                    continue;
                const DisassemblyLine& line = record.lines.at(0);
                // Blanks stand in front of the mnemonic.
                const std::size_t first = line.text.find_first_not_of(' ');
                ASSERT_NE(first, std::string::npos) << std::hex << word;
                // The assembler reads the disassembler's text back to the word, and the line
                // splits that text into the mnemonic and, behind the blanks after it, the
                // column.
                const std::string text = korva_dis_test::Normalise(record.text.c_str());
                const auto back = korva_asm::Assemble(text, revision, address);
                ASSERT_TRUE(back.has_value()) << std::hex << m.mode << " " << word << " "
                                              << korva_asm::FormName(form) << ": " << text;
                EXPECT_EQ(*back, word) << korva_asm::FormName(form) << ": " << text;
                const std::string mnemonic = line.text.substr(first);
                ASSERT_EQ(text.substr(0, mnemonic.size()), mnemonic) << text;
                const std::size_t column = text.find_first_not_of(' ', mnemonic.size());
                EXPECT_EQ(line.columns, column == std::string::npos
                                            ? std::vector<std::string>{}
                                            : std::vector<std::string>{text.substr(column)})
                    << text;
                ++checked;
            }
        }
        EXPECT_GT(checked, 1000u) << std::hex << m.mode;
    }
}

} // namespace
