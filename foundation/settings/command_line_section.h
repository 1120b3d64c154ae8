#pragma once

// Program arguments as a read-only settings section: "-name=value" is an option, "-name" an
// option with an empty value, and a bare argument a value of the empty key (a positional
// argument). Repeated options keep every value in argument order.

#include "foundation/settings/section.h"

#include <string>
#include <vector>

namespace zel {
namespace persistence {

// Never fails; writing to the result or descending into it raises.
isection parse_command_line(const std::vector<std::string>& arguments);

} // namespace persistence
} // namespace zel
