#pragma once

#include <string>
#include <utility>

namespace zel {

// The text before the position and the text after it, without the character at the position.
// At npos (or beyond the end), the whole text and an empty text.
std::pair<std::string, std::string> split(const std::string& text, std::string::size_type position);

} // namespace zel
