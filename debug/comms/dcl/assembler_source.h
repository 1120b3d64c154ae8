#pragma once

// The front end of the command-list assembler: the error types, the literal conversions, the
// cleaning of the source text, the grammar of a line and of an operand, and the symbol table of
// labels, local variables, channels and triggers.

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <boost/optional.hpp>

namespace dcl {
namespace assembler {

// What leaves the assembler for every fault in the source.
class syntax_error : public std::exception {
public:
    // line is 0-based; -1 when no line is known.
    syntax_error(std::string command, std::string message, int line = -1);
    const char* what() const noexcept override { return what_.c_str(); }

    const std::string& command() const noexcept { return command_; }
    const std::string& message() const noexcept { return message_; }
    int line() const noexcept { return line_; }

private:
    std::string command_;
    std::string message_;
    int line_;
    std::string what_;
};

// Thrown by a register lookup for a name the thread does not have.
class invalid_register : public std::exception {};

class cast_error : public std::exception {
public:
    explicit cast_error(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A literal that does not fit the operand it is written for; T is the operand's C type.
template <typename T>
class result_does_not_fit : public cast_error {
public:
    explicit result_does_not_fit(const std::string& literal);
};

// Literal conversions. A text that is no literal, or a hexadecimal literal with a minus, throws
// cast_error; a literal outside the range throws result_does_not_fit of the target type.
std::uint8_t to_uint8(const std::string& text);
std::uint16_t to_uint16(const std::string& text);
std::uint32_t to_uint32(const std::string& text);
std::uint64_t to_uint64(const std::string& text);
std::int8_t to_int8(const std::string& text);
std::int16_t to_int16(const std::string& text);
std::int32_t to_int32(const std::string& text);
std::int64_t to_int64(const std::string& text);

// Whether the text is a literal at all (case-sensitive: "0XFF" and "12U" are names).
bool is_number(const std::string& text);

struct operand_text {
    std::string prefix;     // "*", "$" or "*$"
    std::string memoryType; // before the colon
    std::string name;
    std::string argument; // with its parentheses
    std::string size;     // with its "@"
    std::string index;    // the whole bracketed expression
    std::string modulo;
    std::string stride;
    std::string text; // the operand without white space
};

struct source_line {
    std::string label;
    std::string loopVariable;
    std::string rangeCount;
    std::string mnemonic;
    operand_text operands[3];
    std::string text;
    int lineNumber = 0;
};

namespace symbol_kinds {
constexpr int label = 0;
constexpr int local_variable = 1;
constexpr int host_channel = 2;
constexpr int target_channel = 3;
constexpr int trigger = 4;
} // namespace symbol_kinds

struct symbol {
    int kind;
    std::uint32_t value;
};

using symbol_table = std::map<std::string, symbol>;

// The instruction index that the predefined label "end" names.
constexpr std::uint32_t end_of_list = 0xffff;

// Line ends made uniform, comments removed (a block comment leaves its line feeds), cut at every
// line feed.
std::vector<std::string> source_lines(const std::string& source);

// One line parsed by the line and operand grammar.
source_line parse_line(const std::string& text, int lineNumber);

// The labels, declarations and the predefined "end" of all lines; checks the declarations and
// the number of instructions.
symbol_table build_symbols(const std::vector<source_line>& lines);

// Whether a mnemonic declares symbols instead of naming an instruction (lower case only).
bool is_declaration(const std::string& mnemonic);

// The text inside a parenthesised argument.
std::string strip_parentheses(const std::string& argument);

} // namespace assembler
} // namespace dcl
