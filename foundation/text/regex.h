#pragma once

// A compiled regular expression and the operations the tree runs with it: whole-text match,
// search (from a position), and replacement. The expression library stays inside regex.cpp,
// so that a file that matches text does not pay for compiling the library's templates.
//
// The names follow the expression library's own (regex, smatch, regex_match, regex_search,
// regex_replace, the flag names), and so does every answer: matches, groups, replacement
// texts and error messages are the library's.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zel {

// Reaches the library's objects behind the classes below; defined in regex.cpp only.
struct regex_access;

// An expression that does not compile, or a match that the library gave up on (too complex
// or too deep); what() is the library's message.
class regex_error : public std::runtime_error {
public:
    explicit regex_error(const std::string& message) : std::runtime_error(message) {}
};

// How a search or replacement runs; the values combine with |.
enum match_flag_type : unsigned {
    match_default = 0,
    // The character before the start of the search is part of the text (for \b, ^ and the
    // like), as when a search goes on from where the previous match ended.
    match_prev_avail = 1u << 0,
    // '.' does not match a line feed.
    match_not_dot_newline = 1u << 1,
    // A match must begin where the search begins.
    match_continuous = 1u << 2,
    // The replacement text is read with the full format syntax ($n, ${n}, \n, (?n...)).
    format_all = 1u << 3,
};

inline match_flag_type operator|(match_flag_type a, match_flag_type b) {
    return static_cast<match_flag_type>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// A compiled expression. Copies share one compiled form, which matching only reads, so one
// expression may serve several threads at once.
class regex {
public:
    using flag_type = unsigned;
    // Perl syntax, the default.
    static constexpr flag_type perl = 0;
    // POSIX extended syntax.
    static constexpr flag_type extended = 1u << 0;
    // Letters match without regard to case.
    static constexpr flag_type icase = 1u << 1;
    // '.' does not match a line feed unless the expression says (?s).
    static constexpr flag_type no_mod_s = 1u << 2;

    // Throws regex_error when the expression does not compile.
    explicit regex(const std::string& expression, flag_type flags = perl);
    // A copy shares the compiled form; so does a move, which leaves the source usable.
    regex(const regex&) = default;
    regex& operator=(const regex&) = default;

    // The expression as written.
    const std::string& str() const noexcept;
    // The number of groups the expression has, not counting the whole match.
    std::size_t mark_count() const noexcept;

private:
    friend struct regex_access;
    struct impl;
    std::shared_ptr<const impl> impl_;
};

// One group of a match: what it matched, and where in the searched text.
class sub_match {
public:
    sub_match() = default;
    sub_match(std::size_t position, std::string text)
        : matched(true), position_(position), text_(std::move(text)) {}

    // Whether the group took part in the match.
    bool matched = false;

    const std::string& str() const noexcept { return text_; }
    std::size_t length() const noexcept { return text_.size(); }
    // The offset of the group in the whole text given to the match or search (not from the
    // search's starting position); npos for a group that did not take part.
    std::size_t position() const noexcept { return position_; }
    operator std::string() const { return text_; }

private:
    std::size_t position_ = std::string::npos;
    std::string text_;
};

inline bool operator==(const sub_match& group, const std::string& text) {
    return group.str() == text;
}
inline bool operator==(const sub_match& group, const char* text) {
    return group.str() == text;
}
inline bool operator!=(const sub_match& group, const std::string& text) {
    return !(group == text);
}
inline bool operator!=(const sub_match& group, const char* text) {
    return !(group == text);
}

// The groups of the last successful match: element 0 the whole match, then each group of the
// expression. Empty after a failed one. Holds copies, so it outlives the searched text.
class smatch {
public:
    std::size_t size() const noexcept { return groups_.size(); }
    bool empty() const noexcept { return groups_.empty(); }
    // A group beyond the expression's reads as one that did not take part.
    const sub_match& operator[](std::size_t group) const noexcept;
    std::string str(std::size_t group = 0) const { return (*this)[group].str(); }
    std::size_t position(std::size_t group = 0) const noexcept { return (*this)[group].position(); }
    std::size_t length(std::size_t group = 0) const noexcept { return (*this)[group].length(); }

private:
    friend struct regex_access;
    std::vector<sub_match> groups_;
};

// Each operation below throws regex_error when the library gives up on the match.

// Whether the expression matches the whole text.
bool regex_match(const std::string& text, const regex& expression);
bool regex_match(const std::string& text, smatch& groups, const regex& expression);

// Whether the expression matches somewhere in the text (from position on, when given); groups
// then holds the first match.
bool regex_search(const std::string& text, const regex& expression,
                  match_flag_type flags = match_default);
bool regex_search(const std::string& text, smatch& groups, const regex& expression,
                  match_flag_type flags = match_default);
bool regex_search(const std::string& text, std::size_t position, smatch& groups,
                  const regex& expression, match_flag_type flags = match_default);

// The text with every match replaced by the format, read as the flags say.
std::string regex_replace(const std::string& text, const regex& expression,
                          const std::string& format, match_flag_type flags = match_default);

} // namespace zel
