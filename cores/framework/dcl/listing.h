#pragma once

// The text form of command lists: the names of opcodes, branch conditions and predefined
// values, and the helpers every command and operand prints itself with. The command-list
// assembler of the client uses the same names, so these tables are shared vocabulary.

#include <cstdint>
#include <string>

namespace dcl {

// Identifiers of the predefined read-only values (operand kind 8).
namespace predefined {
constexpr std::int32_t vrell_timer = -1;
constexpr std::int32_t current_thread = -2;
constexpr std::int32_t initial_thread = -3;
constexpr std::int32_t us_timer = -6;
constexpr std::int32_t host_channel_ready = -32;
constexpr std::int32_t target_channel_ready = -31;
constexpr std::int32_t host_channel_space = -30;
constexpr std::int32_t target_channel_space = -29;
} // namespace predefined

// Operand names that are not reserved words of the language.
extern const char* const host_channel_text;
extern const char* const target_channel_text;
extern const char* const local_text;

// The mnemonic of an opcode; empty for opcodes without one.
std::string opcode_name(std::uint8_t opcode);
// "a" to "nv" for codes 0 to 15; empty for the others.
std::string condition_name(std::uint8_t code);
bool is_signed_opcode(std::uint8_t opcode);
bool is_predefined_id(std::int32_t identifier);
// The name of a predefined value; empty for an unknown identifier.
std::string predefined_name(std::int32_t identifier);

// Lower-case hexadecimal without leading zeros.
std::string hex(std::uint32_t value);
// "0x" and at least eight lower-case hexadecimal digits.
std::string hex8(std::uint32_t value);

// "@8", "@16", "" or "@64" for 1, 2, 4 or 8 bytes.
std::string width_suffix(std::uint32_t width);
// "[n % count * stride]" with the terms that the operand's words give; empty when it has
// neither a count nor a stride word.
std::string index_suffix(bool has_count_word, std::uint32_t count, bool has_stride_word,
                         std::int32_t stride);

// One command's line: a loop prefix when it has several elements, then the name and the
// operands' text.
std::string command_text(std::uint32_t element_count, const std::string& name,
                         const std::string& operands_text);
// The line a listener receives before a command runs.
std::string listener_line(std::uint32_t program_counter, const std::string& command_text);

} // namespace dcl
