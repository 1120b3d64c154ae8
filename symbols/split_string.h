#pragma once

// Splitting a text at a separator character, or at any of a set of them.

#include <string>
#include <vector>

namespace symbols {

// The pieces between separators: every separator ends a piece, so n separators give n + 1
// pieces, empty ones included ("" gives one empty piece, "a," gives "a" and "").
std::vector<std::string> SplitString(const std::string& text, char separator);

// The non-empty pieces between any of the characters of `separators`: runs of separators only
// separate ("|a||b|" with "|" gives "a" and "b"; a text of separators gives nothing). With no
// separators a non-empty text is its one piece. The vector's storage is allocated once.
std::vector<std::string> SplitString(const std::string& text, const char* separators);

} // namespace symbols
