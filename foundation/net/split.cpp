#include "foundation/net/split.h"

namespace zel {

std::pair<std::string, std::string> split(const std::string& text,
                                          std::string::size_type position) {
    if (position >= text.size()) {
        return {text, std::string()};
    }
    return {text.substr(0, position), text.substr(position + 1)};
}

} // namespace zel
