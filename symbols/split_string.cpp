#include "symbols/split_string.h"

#include "foundation/text/strings.h"

namespace symbols {

std::vector<std::string> SplitString(const std::string& text, char separator) {
    if (text.empty()) {
        return {std::string()};
    }
    return {zel::TokenIterator(text, std::string(1, separator), false), zel::TokenIterator()};
}

} // namespace symbols
