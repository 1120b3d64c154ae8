#pragma once

// The text of a Ruv log call: a printf-style format that a simulated program made, with its
// arguments as 32-bit words. The format is untrusted, so it never reaches the host formatter:
// each conversion is checked against the accepted forms (flags "-+ #0", a width and a precision
// as digits or '*', at most one length letter h, l or L, and the conversions d i o u x X c s p
// e E f F g G n %), then formatted alone with a value of its own type. Anything else is copied
// as literal text and takes no argument.

#include <cstdint>
#include <string>
#include <vector>

namespace memory {
class basic_accessor;
} // namespace memory

namespace simulator {

// Bytes of the result, and of a format or text read from target memory.
constexpr std::size_t ruv_log_max_text = 1000;

// Word 0 addresses the format; the conversions take the following words in order (a double
// takes an aligned pair of word indices, high half first; "%n" takes its word and writes
// nothing). The output ends before a conversion that lacks its words. Texts are read through
// the accessor for the context, as memory type 0; its failures reach the caller.
std::string format_ruv_log(std::uint32_t context, const std::vector<std::uint32_t>& words,
                           memory::basic_accessor& accessor);

} // namespace simulator
