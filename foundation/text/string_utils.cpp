#include "foundation/text/string_utils.h"

#include "foundation/text/regex.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace zel {

namespace {

bool same_ignoring_case(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

bool in_set(const char* set, char c) {
    // strchr would also find the terminating NUL; a NUL byte of the text is in no set.
    return set != nullptr && c != '\0' && std::strchr(set, c) != nullptr;
}

// Group 1: what follows the dollar sign; group 2: a braced name; group 3: a parenthesised text.
const regex& plain_references() {
    static const regex expression(R"(\$(\$|\w+|\{([^}]+)\}))");
    return expression;
}

const regex& command_references() {
    static const regex expression(R"(\$(\$|\w+|\{([^}]+)\}|\(([^)]+)\)))");
    return expression;
}

// Force both expressions to be compiled while the program starts, not under the first caller.
const bool expressions_built = (plain_references(), command_references(), true);

// One text being expanded. Nested expansions of a recursive call are kept on an explicit
// stack, so that a lookup that keeps producing new names cannot exhaust the thread's stack.
// A nested text always expands at the current end of the output, so one output serves all.
struct expansion {
    std::string text;
    std::size_t position;
    std::string name; // whose value text is; empty for the caller's text
};

std::string expand(const std::string& text, const variable_lookup& lookup, const regex& expression,
                   bool with_commands, bool recursive) {
    unsigned expanded = 0;
    std::string out;
    std::set<std::string> path;
    std::vector<expansion> stack;
    stack.push_back({text, 0, std::string()});
    while (!stack.empty()) {
        expansion& current = stack.back();
        smatch match;
        const auto flags = current.position == 0 ? match_default : match_prev_avail;
        if (!regex_search(current.text, current.position, match, expression, flags)) {
            out.append(current.text, current.position, std::string::npos);
            path.erase(current.name);
            stack.pop_back();
            continue;
        }
        out.append(current.text, current.position, match.position(0) - current.position);
        current.position = match.position(0) + match.length(0);
        if (match[1] == "$") {
            out += '$';
            continue;
        }
        std::string name;
        if (match[2].matched) {
            name = match[2].str();
        } else if (with_commands && match[3].matched) {
            name = match[3].str();
        } else {
            name = match[1].str();
        }
        if (++expanded > max_expanded_references || path.count(name) != 0) {
            continue;
        }
        std::string value = lookup(name);
        if (!recursive || value.empty()) {
            out += value;
            continue;
        }
        path.insert(name);
        stack.push_back({std::move(value), 0, std::move(name)});
    }
    return out;
}

} // namespace

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool istarts_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), same_ignoring_case);
}

bool iends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), same_ignoring_case);
}

void remove_prefix(std::string& text, const std::string& prefix) {
    if (starts_with(text, prefix)) {
        text.erase(0, prefix.size());
    }
}

void strip_quotes(std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text.erase(text.size() - 1);
        text.erase(0, 1);
    }
}

void remove_whitespace(std::string& text) {
    remove_chars(text, whitespace_characters);
}

void remove_chars(std::string& text, const char* set) {
    text.erase(std::remove_if(text.begin(), text.end(), [set](char c) { return in_set(set, c); }),
               text.end());
}

void keep_chars(std::string& text, const char* set) {
    text.erase(std::remove_if(text.begin(), text.end(), [set](char c) { return !in_set(set, c); }),
               text.end());
}

void escape_regex(std::string& text) {
    static const char special[] = "\\.[]{}()*+?|^$";
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (in_set(special, c)) {
            out += '\\';
        }
        out += c;
    }
    text = std::move(out);
}

void wildcard_to_regex(std::string& pattern) {
    escape_regex(pattern);
    replace_all(pattern, "\\*", ".*");
    pattern.insert(0, 1, '^');
    pattern += '$';
}

std::string expand_variables(const std::string& text, const variable_lookup& lookup,
                             bool recursive) {
    return expand(text, lookup, plain_references(), false, recursive);
}

std::string expand_with_commands(const std::string& text, const variable_lookup& lookup) {
    return expand(text, lookup, command_references(), true, true);
}

} // namespace zel
