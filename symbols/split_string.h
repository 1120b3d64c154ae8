#pragma once

// Splitting a text at a separator character.

#include <string>
#include <vector>

namespace symbols {

// The pieces between separators: every separator ends a piece, so n separators give n + 1
// pieces, empty ones included ("" gives one empty piece, "a," gives "a" and "").
std::vector<std::string> SplitString(const std::string& text, char separator);

} // namespace symbols
