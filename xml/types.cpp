/*
 * Formats a location for messages; the casts make a negative number print as a large unsigned one.
 */
#include "xml/types.h"

namespace xml {

std::string to_string(const Location& location) {
    return "(" + std::to_string(static_cast<std::uint32_t>(location.line)) + ", " +
           std::to_string(static_cast<std::uint32_t>(location.column)) + ")";
}

} // namespace xml
