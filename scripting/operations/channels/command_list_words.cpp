#include "scripting/operations/channels/command_list_words.h"

#include "scripting/values/script_error.h"

namespace Scripting {

namespace {

const char* const command_list_argument = "CommandList";

std::uint32_t ParseWord(const std::string& item) {
    std::uint64_t value = 0;
    bool fits = !item.empty();
    for (const char c : item) {
        if (c < '0' || c > '9') {
            fits = false;
            break;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu) {
            fits = false;
            break;
        }
    }
    if (!fits) {
        throw InvalidConversion("Can't convert " + item + " to an unsigned 32-bit integer",
                                command_list_argument);
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::vector<std::uint32_t> ParseCommandListWords(const std::string& text) {
    std::vector<std::uint32_t> words;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = text.find(',', start);
        words.push_back(ParseWord(text.substr(start, comma - start)));
        if (comma == std::string::npos) {
            return words;
        }
        start = comma + 1;
    }
}

} // namespace Scripting
