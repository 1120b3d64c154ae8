#pragma once
// Small helpers that the board support model shares with the program-file, symbol, trace and
// scripting layers: integer conversion with automatic base, a text splitter, message formatting
// and integer values by register width.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "bsp/model/value_types.h"
#include "foundation/numbers/integer_variant.h"
#include "xml/types.h"

namespace bsp {

// Reads a whole text as an int with the stream's base detection ("0x" hexadecimal, a leading
// "0" octal, else decimal); trailing white space is allowed. Throws boost::bad_lexical_cast.
std::int32_t LexicalCastInt(const std::string& text);

// Each separator character ends a field; empty fields are kept, and an empty text gives none.
std::vector<std::string> SplitText(const std::string& text, const std::string& separators);

// An unsigned value of 1, 2, 4 or 8 bytes for width codes 0, 1, 2 and anything else.
integer_variant MakeIntegerVariant(std::uint64_t value, AccessWidth width);

// "(line, column)".
std::string LocationText(const xml::Location& location);

namespace detail {
inline void FeedFormat(boost::format&) {}
template <typename First, typename... Rest>
void FeedFormat(boost::format& format, const First& first, const Rest&... rest) {
    format % first;
    FeedFormat(format, rest...);
}
inline std::string FormatArgument(const xml::Location& location) {
    return LocationText(location);
}
template <typename T>
const T& FormatArgument(const T& value) {
    return value;
}
} // namespace detail

// The printf-style format filled with the arguments in order; locations print as
// LocationText does, integer_variant values in their own text form.
template <typename... Args>
std::string FormatMessage(const std::string& format, const Args&... args) {
    boost::format f(format);
    detail::FeedFormat(f, detail::FormatArgument(args)...);
    return f.str();
}

} // namespace bsp
