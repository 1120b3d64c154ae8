#pragma once

// The disassembler option word and its text form: what a disassembly should produce (operand
// text, effective addresses, flow targets, alignment, case, number style, symbols, ISA bits of
// printed targets). Scripts give it as keywords; the front ends and engines take the word.

#include <cstdint>
#include <string>

namespace disasm {

constexpr std::uint32_t OptionOpStrings = 0x1;
constexpr std::uint32_t OptionEffAddrs = 0x2;
constexpr std::uint32_t OptionTracing = 0x4;
constexpr std::uint32_t OptionMustAlign = 0x8;
constexpr std::uint32_t OptionUpperCase = 0x2000;
constexpr std::uint32_t OptionHexVals = 0x10000;
// Tested by a front end but set by no keyword.
constexpr std::uint32_t OptionBit19 = 0x80000;
constexpr std::uint32_t OptionSymbolics = 0x40000;
constexpr std::uint32_t OptionShowIsa = 0x100000;

// The word of keywords ("opstrings", "effaddrs", "tracing", "must_align", "uppercase",
// "hexvals", "symbolics", "show_isa", and "defaults", which adds nothing) separated by runs of
// '+', ',', ' ' or '|'. Keywords match exactly. std::runtime_error "no disassembler options
// specified" for a text without keywords, "Unrecognised disassembler option <piece> specified
// in : <text>" for a piece that is no keyword.
std::uint32_t ParseDisassemblerOptions(const std::string& text);

// The keywords of the word's bits joined by '+' (hexvals before uppercase), any bits left as
// "0x" and lower-case hexadecimal, "defaults" for 0. Never throws.
std::string FormatDisassemblerOptions(std::uint32_t options);

} // namespace disasm
