#pragma once

// Runs the disassembler as the library sets it up for a request, and shows its line as the
// tables of the tests write it: from the mnemonic column, the blanks between a mnemonic and its
// operand column collapsed to one, trailing blanks dropped.

#include <cstdint>
#include <cstring>
#include <string>

#include "korvasim/disasm/korva_dis_context.h"

namespace korva_dis_test {

// The core revisions of the tables, as revision words.
constexpr std::uint32_t kRev0 = 0;
constexpr std::uint32_t kRev10 = 0x01000000;
constexpr std::uint32_t kRev11 = 0x01010000;
constexpr std::uint32_t kRev12 = 0x01020000;
constexpr std::uint32_t kRev21 = 0x02010000;

constexpr unsigned kDsp = 1;
constexpr unsigned kFpu = 2;

struct Decoded {
    std::string text;   // normalised
    std::string prefix; // the prefix columns, trailing blanks dropped
    std::string line;   // the whole line as written
    std::string full;   // the prefix, a blank and the collapsed text (or the text alone)
    bool valid;
    std::uint32_t flow;
    std::uint32_t firstAccess;
};

inline std::string Normalise(const char* line) {
    const std::size_t length = std::strlen(line);
    if (length <= korvadisasm::kMnemonicColumn)
        return "";
    std::string text(line + korvadisasm::kMnemonicColumn, length - korvadisasm::kMnemonicColumn);
    const std::size_t operands = korvadisasm::kOperandColumn - korvadisasm::kMnemonicColumn;
    // Blanks that run up to the operand column separate the mnemonic from its operands.
    if (text.size() > operands && text[operands - 1] == ' ' && text[operands] != ' ') {
        std::size_t start = operands - 1;
        while (start > 0 && text[start - 1] == ' ')
            --start;
        if (start > 0)
            text = text.substr(0, start) + " " + text.substr(operands);
    }
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// The line with a DSP template transfer's blank columns before column 42 collapsed to one blank
// too (a transfer that follows operands reaching past that column keeps following them).
inline std::string Collapsed(const char* line) {
    constexpr std::size_t kTransfer = 42;
    const std::size_t length = std::strlen(line);
    if (length <= kTransfer || line[kTransfer - 1] != ' ' || line[kTransfer] == ' ')
        return Normalise(line);
    std::string tail(line + kTransfer);
    tail.erase(tail.find_last_not_of(' ') + 1);
    return Normalise(std::string(line, kTransfer).c_str()) + " " + tail;
}

// A disassembler context set up as for one request: revision, timing, then the DSP and the
// floating-point options.
struct Harness {
    korvadisasm::KORVADISCONTEXT dis{};
    char line[korvadisasm::kLineSize]{};

    Harness(std::uint32_t revision, unsigned options = 0) { Configure(revision, options); }

    void Configure(std::uint32_t revision, unsigned options) {
        korvadisasm::KorvaDisInit(revision, &dis);
        korvadisasm::KorvaDisResetTiming(&dis);
        if ((options & kDsp) != 0)
            korvadisasm::KorvaDisAddDsp(&dis);
        if ((options & kFpu) != 0)
            korvadisasm::KorvaDisAddFpu(&dis);
    }

    Decoded Run(std::uint32_t word, std::uint32_t address = 0x1000) {
        for (auto& entry : dis.window)
            entry = 0;
        dis.window[4] = word;
        dis.inst = word;
        dis.address = address;
        return Decode();
    }

    Decoded Decode() {
        std::memset(line, 0, sizeof line);
        const std::uint32_t result = korvadisasm::KorvaDisInst(line, &dis);
        std::string prefix(line, strnlen(line, korvadisasm::kMnemonicColumn));
        prefix.erase(prefix.find_last_not_of(' ') + 1);
        const std::string collapsed = Collapsed(line);
        return {Normalise(line),
                prefix,
                line,
                prefix.empty() ? collapsed : prefix + " " + collapsed,
                result == 0,
                dis.flow,
                dis.accesses[0]};
    }
};

} // namespace korva_dis_test
