#pragma once

// The number a Jov decoder value text stands for.

#include <cstdint>
#include <string>

namespace disasm {

// An unsigned number in the base its prefix gives ("0x" or "0X" hexadecimal, a leading 0
// octal, else decimal), with white space allowed around it. An empty text, any other character
// or a value past 32 bits throws boost::bad_lexical_cast.
std::uint32_t ParseUnsignedText(const std::string& text);

} // namespace disasm
