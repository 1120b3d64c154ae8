#pragma once

// The text of a simulated program's Ruv log call, its words given by the simulator; the
// checked formatter of foundation/text/ruv_log_format.h does the formatting.

#include "foundation/text/ruv_log_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace memory {
class basic_accessor;
} // namespace memory

namespace simulator {

// Bytes of the result, and of a format or text read from target memory.
using zel::ruv_log_max_text;

// Word 0 addresses the format; the conversions take the following words in order (a double
// takes an aligned pair of word indices, high half first; "%n" takes its word and writes
// nothing). The output ends before a conversion that lacks its words. Texts are read through
// the accessor for the context, as memory type 0; its failures reach the caller.
std::string format_ruv_log(std::uint32_t context, const std::vector<std::uint32_t>& words,
                           memory::basic_accessor& accessor);

} // namespace simulator
