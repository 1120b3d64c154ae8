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
    const std::string set = separators == nullptr ? std::string() : std::string(separators);
    // The pieces as (start, length), counted first so that the result is sized once.
    const auto for_each_piece = [&](auto&& use) {
        std::size_t start = text.find_first_not_of(set);
        while (start != std::string::npos) {
            const std::size_t stop = text.find_first_of(set, start);
            use(start, (stop == std::string::npos ? text.size() : stop) - start);
            start = stop == std::string::npos ? stop : text.find_first_not_of(set, stop);
        }
    };
    std::size_t count = 0;
    for_each_piece([&](std::size_t, std::size_t) { ++count; });
    std::vector<std::string> pieces(count);
    std::size_t next = 0;
    for_each_piece(
        [&](std::size_t start, std::size_t length) { pieces[next++].assign(text, start, length); });
    return pieces;
}

} // namespace symbols
