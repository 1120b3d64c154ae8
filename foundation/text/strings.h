#pragma once

// Small byte-string helpers: trimming, replacing, printable escaping and splitting at
// delimiter characters. Nothing here knows about character sets; every byte is a character.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace zel {

// Blank, carriage return, line feed, horizontal and vertical tab. Form feed is not whitespace
// here.
extern const char* const whitespace_characters;

// Remove the leading (trailing) characters that belong to set; a string made only of such
// characters becomes empty.
void trim_left(std::string& s, const std::string& set);
void trim_right(std::string& s, const std::string& set);
void trim_left_whitespace(std::string& s);
void trim_right_whitespace(std::string& s);

// Replace every occurrence of find, left to right. The replacement text is never searched
// again, so replacing "a" by "aa" terminates. An empty find changes nothing.
void replace_all(std::string& s, const std::string& find, const std::string& replacement);

// The printable C-style form of s: \t \n \v \r \" \' \\ and \xHH (lower-case digits) for the
// other control bytes and every byte from 0x7f up.
std::string escape(const std::string& s);

// The text that printf would write for the format and the arguments.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The template with its placeholder filled by the one string argument, by the rules of the
// format library: any conversion takes the string (as "%s" would), flags and widths apply, and
// a template with more or fewer placeholders than one is formatted with what there is instead
// of reading an argument that was never given.
std::string FormatWithString(const std::string& format, const std::string& argument);

// The format library's text of the template with four string arguments, in this order, and of
// the template with a 64-bit count and three 32-bit counts (the counts of a collector's run).
// These go by the library's own rules: a template that does not take exactly these arguments
// raises its error (boost::io::format_error).
std::string FormatString4(const std::string& format, const std::string& a, const std::string& b,
                          const std::string& c, const std::string& d);
std::string FormatCollectorStatistics(const std::string& format, std::uint64_t total,
                                      std::uint32_t reads, std::uint32_t full, std::uint32_t half);

// A byte count for people: whole GB, MB or KB (rounded down), or bytes below 1024 ("16MB",
// "1023B").
std::string size_text(std::uint32_t bytes);

// The tokens of text between delimiter characters; empty tokens are dropped.
std::vector<std::string> tokenize(const std::string& text, const std::string& delimiters);

// Walks the tokens of a text separated by any character of a delimiter set. With skip_empty,
// runs of delimiters count as one and no empty token is produced; without it, "a,,b" gives
// "a", "" and "b", and "a," gives "a" and "". A default-constructed iterator is the end.
class TokenIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = std::string;

    static constexpr std::size_t npos = std::string::npos;

    TokenIterator() = default;
    TokenIterator(std::string text, std::string delimiters, bool skip_empty);

    // The current token; the empty string at the end.
    std::string operator*() const;
    TokenIterator& operator++();
    TokenIterator operator++(int);

    bool operator==(const TokenIterator& other) const;
    bool operator!=(const TokenIterator& other) const { return !(*this == other); }

    // Start of the current token in the text, npos at the end.
    std::size_t position() const { return position_; }

private:
    std::size_t token_start(std::size_t from) const;

    std::string text_;
    std::string delimiters_;
    std::size_t position_ = npos;
    bool skip_empty_ = false;
};

} // namespace zel
