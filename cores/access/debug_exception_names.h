#pragma once

#include <cstdint>

// The name of a Debug.DExcCode value (the exception that re-entered debug mode), as the EJTAG
// engine and the DBU debug monitor's messages print it; null beyond the 5-bit field.
const char* debug_exception_code_name(std::uint32_t code);
