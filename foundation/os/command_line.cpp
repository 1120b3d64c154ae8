#include "foundation/os/command_line.h"

#include <cctype>

namespace file_ops {

namespace {

const char* const argument_breaks = " \t\v\n";

bool is_break(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\n';
}

} // namespace

std::string quote_argument(const std::string& argument) {
    if (argument.find_first_of(argument_breaks) == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::vector<std::string> split_arguments(const std::string& text) {
    std::vector<std::string> arguments;
    std::string current;
    char quote = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 == text.size()) {
                current += c; // a trailing backslash is an ordinary character
                ++i;
            } else {
                const char next = text[i + 1];
                if (next != '"' && next != '\\') {
                    current += c;
                }
                current += next;
                i += 2;
            }
        } else if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                current += c;
            }
            ++i;
        } else if (c == '"' || c == '\'') {
            quote = c;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            arguments.push_back(current);
            current.clear();
            ++i;
            while (i < text.size() && is_break(text[i])) {
                ++i;
            }
        } else {
            current += c;
            ++i;
        }
    }
    if (!current.empty()) {
        arguments.push_back(current);
    }
    return arguments;
}

} // namespace file_ops
