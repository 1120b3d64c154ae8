/*
 * Turns option keywords into the bits of one word and back, both ways through the same keyword
 * table. Parsing ORs in the bit of each piece, so order and repeats do not matter. Formatting
 * clears each bit it prints, so what is left at the end is exactly what no keyword covers.
 */
#include "disasm/disassembler_options.h"

#include "foundation/text/strings.h"
#include "symbols/split_string.h"

#include <stdexcept>
#include <vector>

namespace disasm {
namespace {

constexpr const char* no_options_text = "no disassembler options specified";
constexpr const char* unknown_option_format =
    "Unrecognised disassembler option %s specified in : %s";
constexpr const char* defaults_keyword = "defaults";
constexpr const char* option_separators = "+, |";

struct option_keyword {
    const char* text;
    std::uint32_t bit;
};

// In the order a word is printed in.
constexpr option_keyword option_keywords[] = {
    {"opstrings", OptionOpStrings},  {"effaddrs", OptionEffAddrs}, {"tracing", OptionTracing},
    {"must_align", OptionMustAlign}, {"hexvals", OptionHexVals},   {"uppercase", OptionUpperCase},
    {"symbolics", OptionSymbolics},  {"show_isa", OptionShowIsa},
};

} // namespace

std::uint32_t ParseDisassemblerOptions(const std::string& text) {
    const std::vector<std::string> pieces = symbols::SplitString(text, option_separators);
    if (pieces.empty()) {
        throw std::runtime_error(no_options_text);
    }
    std::uint32_t options = 0;
    for (const std::string& piece : pieces) {
        // The word still counts as a piece, so "defaults" alone passes the check for empty input
        // and gives 0.
        if (piece == defaults_keyword) {
            continue;
        }
        bool known = false;
        for (const option_keyword& option : option_keywords) {
            if (piece == option.text) {
                options |= option.bit;
                known = true;
            }
        }
        if (!known) {
            throw std::runtime_error(
                zel::format_text(unknown_option_format, piece.c_str(), text.c_str()));
        }
    }
    return options;
}

std::string FormatDisassemblerOptions(std::uint32_t options) {
    std::string text;
    for (const option_keyword& option : option_keywords) {
        if (options & option.bit) {
            text += std::string("+") + option.text;
            options &= ~option.bit;
        }
    }
    // Bits outside the table end up here: 0x80001 has become "+opstrings" and gets "+0x80000"
    // added.
    if (options != 0) {
        text += zel::format_text("+0x%x", options);
    }
    if (text.empty()) {
        text = defaults_keyword;
    }
    // Each part was added with a '+' in front: 0x5 has built "+opstrings+tracing" and is returned
    // as "opstrings+tracing".
    zel::trim_left(text, "+");
    return text;
}

} // namespace disasm
