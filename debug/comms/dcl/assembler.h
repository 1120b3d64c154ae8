#pragma once

// The command-list assembler: DCL source text to the word stream that the probe's command-list
// engine runs. A pure function of the text and of the register lookup of one thread.

#include "debug/comms/dcl/assembler_source.h"

#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/optional.hpp>

namespace dcl {
namespace assembler {

// Register name to register number; throws invalid_register for a name the thread lacks.
using register_lookup = boost::function<int(const std::string&)>;

struct encoded_operand {
    std::uint8_t descriptor = 0;
    boost::optional<std::uint32_t> value;
    boost::optional<std::uint32_t> second;
    boost::optional<std::uint32_t> count;
    boost::optional<std::uint32_t> stride;
    // The branch target; never part of the stream.
    boost::optional<std::uint32_t> target;
};

struct encoded_instruction {
    boost::optional<std::uint32_t> word;
    boost::optional<encoded_operand> operands[3];
};

// One parsed line against the symbols of the whole source; a line without an instruction gives
// an instruction without a word.
encoded_instruction encode_line(const source_line& line, const symbol_table& symbols,
                                const register_lookup& lookup);

// The instruction words with their operand words, in line order.
std::vector<std::uint32_t> flatten(const std::vector<encoded_instruction>& instructions);

// The whole pipeline. Every fault in the source is a syntax_error naming the line, except an
// element count that is no literal or too large, which leaves as its cast_error.
std::vector<std::uint32_t> assemble(const std::string& source, const register_lookup& lookup);

} // namespace assembler
} // namespace dcl
