#pragma once

// Reads what is left of a stream into one text, for readers that want a whole file at once.

#include <istream>
#include <string>

namespace xml {

// Everything from the stream's position to its end: at most as many bytes as the end position
// says, so a stream that cannot seek gives the empty text, as does a failed stream. An end
// position beyond 32 bits throws std::length_error.
std::string ReadWholeStream(std::istream& in);

} // namespace xml
