#include "symbols/split_string.h"

#include "foundation/text/strings.h"

namespace symbols {

std::vector<std::string> SplitString(const std::string& text, char separator) {
    if (text.empty()) {
        return {std::string()};
    }
    return {zel::TokenIterator(text, std::string(1, separator), false), zel::TokenIterator()};
}

std::vector<std::string> SplitString(const std::string& text, const char* separators) {
    // Counted first so that the result is sized once.
    std::size_t count = 0;
    ForEachPiece(text, separators, [&](std::size_t, std::size_t) { ++count; });
    std::vector<std::string> pieces(count);
    std::size_t next = 0;
    ForEachPiece(text, separators, [&](std::size_t start, std::size_t length) {
        pieces[next++].assign(text, start, length);
    });
    return pieces;
}

} // namespace symbols
