#pragma once

// Register naming by ABI: the one entry point that translates, for a naming scheme, between
// register indexes, names, sizes and register contexts (named groups of registers moved
// together). Each operation hands the question to the scheme of the ABI's family: the MIPS
// kinds to the MIPS scheme, "korva" and "jov" to their table-driven schemes; the other kinds
// have no register naming.

#include "targets/abi.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zel {

// The text with every character passed through the C library's tolower.
std::string to_lower(std::string text);

} // namespace zel

namespace targets {

// A context's registers in the order they are moved: (register index, size in bytes).
using context_register_list = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Context numbers shared by every scheme.
namespace context {
constexpr std::uint32_t general = 0;
constexpr std::uint32_t floating_point = 1;
constexpr std::uint32_t hardbreak = 2;
constexpr std::uint32_t dsp_accumulators = 5;
constexpr std::uint32_t config = 8;
constexpr std::uint32_t dsp_extension = 9;
constexpr std::uint32_t static_config = 10;
constexpr std::uint32_t callstack = 11;
} // namespace context

// The pieces of text between separator characters; runs of separators give no empty pieces.
std::vector<std::string> split_names(const std::string& text, const std::string& separators);

// Every register index of the scheme, ascending; empty for a kind without naming.
std::vector<std::uint32_t> register_indexes(abi::type kind);

// Size in bytes of a register; 4 for a kind without naming.
std::uint32_t register_size(abi::type kind, std::uint32_t index);

// True for the floating-point registers of the scheme.
bool is_floating_point_register(abi::type kind, std::uint32_t index);

// Context name to number, context name to its register list, and number back to the name.
// All throw std::runtime_error: "No context support for abi <name>" for a kind without
// naming, "Invalid context <name> valid contexts are ..." for a name the scheme does not
// accept, "No known context with number/size <n>/<size>" for an unknown number.
std::uint32_t context_number(abi::type kind, const std::string& name);
context_register_list context_registers(abi::type kind, const std::string& name);
std::string context_name(abi::type kind, std::uint32_t number, std::uint32_t size);

// The index of a register name, compared without regard to case. Throws std::runtime_error
// "No register found with name '<lower-case name>'" (Korva, Jov; the MIPS scheme has its
// own text) or "Cannot lookup register name <name> for abi <kind>" for a kind without naming.
std::uint32_t register_index(abi::type kind, const std::string& name);

// Every name of a register, the preferred one first. Throws std::runtime_error "Invalid
// index <index> in abi korva|jov" for an index without names, or "Cannot get register names
// for <index> for abi <kind>" for a kind without naming.
std::vector<std::string> register_names(abi::type kind, std::uint32_t index);
// The preferred name; throws as register_names does.
std::string register_name(abi::type kind, std::uint32_t index);

// The preferred name for logs and listings: "<reg:0x...>" for an index without names and
// "<bad abi:<kind> index:0x...>" for a kind without naming. Never throws for a scheme.
std::string register_display_name(abi::type kind, std::uint32_t index);

namespace jov {
// The name of the Jov context that holds the register, or the empty text.
std::string context_of_register(std::uint32_t index);
} // namespace jov

} // namespace targets
