#pragma once

// What several sources of the session share: the number that stands for no SoC or core in a log
// message, and the refusal of a command whose parameters do not fit.

#include "foundation/base/exceptions.h"

// The SoC or core number of a log message that concerns none.
constexpr int no_unit = 255;

// Refuses the command with category 2, code 3 (a bad parameter).
[[noreturn]] inline void refuse(const char* text) {
    exceptions::raise_category_error(exceptions::code::bad_parameter, text);
}
