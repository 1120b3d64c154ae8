#pragma once

// The names of the processor-family codes that object files and threads carry: the program
// information of scripts and the refusals of the direct probe API name families with them.

#include <cstdint>
#include <string>

namespace targets {

// "reserved", "hitachi", "arm", ... "register_block"; "<unknown>" for a code without a name.
std::string ProcessorFamilyName(std::int32_t family);

} // namespace targets
