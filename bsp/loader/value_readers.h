#pragma once

// The readers of parameter values in board description files: numbers of a register's width,
// signed 32-bit shifts and bit numbers, register start addresses. Problems with a value are
// warnings on the load's report and the value is repaired or defaulted; only a start address
// that is neither a number nor a register reference is an error (bsp::ExpressionError).

#include "bsp/model/value_types.h"
#include "foundation/log/logger.h"
#include "foundation/numbers/integer_variant.h"
#include "xml/node.h"

#include <cstdint>
#include <string>

namespace bsp {

// The value text of a parameter element: the value of its first child node, empty when it
// has none.
std::string ParameterText(const xml::Node& node);

// The message prefix of a position: empty for line 0, column 0, else "(line, column)" and a
// line break with two blanks.
std::string PositionPrefix(const xml::Location& position);

// The text as an unsigned value of bytes (1, 2, 4 or 8) bytes. A text that is not a number
// warns and gives 0; a value that does not fit warns and keeps its low bits. Never throws for
// bad text.
integer_variant ParseUnsigned(const std::string& text, std::uint32_t bytes,
                              const xml::Location& position, zel::logger& report);

// A parameter's value of bytes bytes. A text without a base prefix is taken as hexadecimal
// (with a warning) when it reads as such.
integer_variant ReadNumber(const xml::Node& node, zel::logger& report, std::uint32_t bytes);

// A parameter's value as a signed 32-bit number: numbers with a base prefix or a leading "0"
// are read as 32-bit unsigned and reinterpreted ("0xffffffff" is -1); decimal text is clamped
// to the 32-bit range with a warning, and text that is no number warns and gives 0.
std::int32_t ReadSigned32(const xml::Node& node, zel::logger& report);

// The start of a register: a number of up to 64 bits, kept as its trimmed text, or a register
// reference beginning with "$" ("$cp0.12.0"). Anything else throws bsp::ExpressionError.
std::string ReadRegisterAddress(const xml::Node& node);

// Memory timings in their text form; a text that does not parse warns and gives the defaults.
Memory::Timings ReadTimings(const xml::Node& node, zel::logger& report);

// "0x" and the lower-case hexadecimal digits of value, without padding.
std::string HexText32(std::uint32_t value);

// Whether the text begins with one of the base prefixes "0x", "0o", "0b" (either case) or "0".
bool HasNumericPrefix(const std::string& text);

} // namespace bsp
