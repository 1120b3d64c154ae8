#pragma once

// Text operations shared by the settings, process and persistence code: prefix and suffix
// tests, character removal, quoting, wildcards turned into regular expressions, and the
// expansion of $NAME, ${NAME} and $(TEXT) references through a caller's lookup.

#include <functional>
#include <string>

namespace zel {

// Answers the value of a name (an environment variable, a setting); may throw, and the
// failure then leaves the expansion.
using variable_lookup = std::function<std::string(const std::string& name)>;

// Expansion stops looking references up after this many in one call; the rest expand to "".
constexpr unsigned max_expanded_references = 10000;

bool starts_with(const std::string& text, const std::string& prefix);
bool ends_with(const std::string& text, const std::string& suffix);
// The same without regard to (ASCII) case.
bool istarts_with(const std::string& text, const std::string& prefix);
bool iends_with(const std::string& text, const std::string& suffix);

// Removes prefix from text when text starts with it.
void remove_prefix(std::string& text, const std::string& prefix);
// Removes one pair of enclosing double quotes, when both ends have one.
void strip_quotes(std::string& text);
// Removes every blank, carriage return, line feed, horizontal and vertical tab.
void remove_whitespace(std::string& text);
// Removes every character that is (is not) in set; a null set is the empty set.
void remove_chars(std::string& text, const char* set);
void keep_chars(std::string& text, const char* set);

// Puts a backslash before every character that regular expressions treat specially.
void escape_regex(std::string& text);
// Turns a pattern where '*' matches any run of characters, and every other character only
// itself, into an anchored regular expression: "a*.txt" becomes "^a.*\.txt$".
void wildcard_to_regex(std::string& pattern);

// Replaces $$ by $, and $NAME and ${NAME} by lookup(NAME). With recursive, each non-empty
// value is expanded again; a name met again inside its own expansion expands to "".
std::string expand_variables(const std::string& text, const variable_lookup& lookup,
                             bool recursive);
// As expand_variables, always recursive, and $(TEXT) also hands TEXT to the lookup.
std::string expand_with_commands(const std::string& text, const variable_lookup& lookup);

} // namespace zel
