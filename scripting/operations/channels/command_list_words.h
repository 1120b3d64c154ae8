#pragma once

// Command-list words as scripts hand them over: unsigned 32-bit decimal numbers joined by ",".

#include <cstdint>
#include <string>
#include <vector>

namespace Scripting {

// The words in order. A item that is not a plain decimal number of 32 bits (a sign, a "0x"
// prefix, blanks or a value above 0xFFFFFFFF) raises InvalidConversion naming "CommandList";
// nothing is wrapped into range.
std::vector<std::uint32_t> ParseCommandListWords(const std::string& text);

} // namespace Scripting
