#pragma once

// One command-line text from an argument list and back. Arguments holding whitespace are
// enclosed in double quotes, with their backslashes and double quotes escaped by a backslash;
// splitting understands double and single quotes and those two escapes.

#include <iterator>
#include <string>
#include <vector>

namespace file_ops {

// An argument without a space, tab, vertical tab or newline comes back unchanged.
std::string quote_argument(const std::string& argument);

// The quoted arguments separated by one space.
template <typename Iterator>
std::string join_arguments(Iterator first, Iterator last) {
    std::string text;
    for (Iterator it = first; it != last; ++it) {
        if (it != first) {
            text += ' ';
        }
        text += quote_argument(*it);
    }
    return text;
}

inline std::string join_arguments(const std::vector<std::string>& arguments) {
    return join_arguments(arguments.begin(), arguments.end());
}

// Whitespace outside quotes separates arguments; a quote character starts a quoted part that
// the same character ends. A backslash escapes a double quote or a backslash and is kept
// before anything else, including at the very end of the text.
std::vector<std::string> split_arguments(const std::string& text);

} // namespace file_ops
