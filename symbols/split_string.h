#pragma once

// Splitting a text at a separator character, or at any of a set of them.

#include <cstddef>
#include <string>
#include <vector>

namespace symbols {

// Calls use(start, length) for each non-empty piece between any of the characters of
// `separators`, in order, without copying the pieces (SplitString's pieces, in place).
template <typename Use>
void ForEachPiece(const std::string& text, const char* separators, Use&& use) {
    bool separator[256] = {};
    for (const char* c = separators; c != nullptr && *c != '\0'; ++c) {
        separator[static_cast<unsigned char>(*c)] = true;
    }
    const std::size_t size = text.size();
    std::size_t at = 0;
    while (at < size) {
        while (at < size && separator[static_cast<unsigned char>(text[at])]) {
            ++at;
        }
        const std::size_t start = at;
        while (at < size && !separator[static_cast<unsigned char>(text[at])]) {
            ++at;
        }
        if (at > start) {
            use(start, at - start);
        }
    }
}

// The pieces between separators: every separator ends a piece, so n separators give n + 1
// pieces, empty ones included ("" gives one empty piece, "a," gives "a" and "").
std::vector<std::string> SplitString(const std::string& text, char separator);

// The non-empty pieces between any of the characters of `separators`: runs of separators only
// separate ("|a||b|" with "|" gives "a" and "b"; a text of separators gives nothing). With no
// separators a non-empty text is its one piece. The vector's storage is allocated once.
std::vector<std::string> SplitString(const std::string& text, const char* separators);

} // namespace symbols
