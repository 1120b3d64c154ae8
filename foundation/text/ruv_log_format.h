#pragma once

// The text of a Ruv log call: a printf-style format that a target program made, with its
// arguments as 32-bit words. The format is untrusted, so it never reaches the host formatter:
// each conversion is checked against the accepted forms (flags "-+ #0", a width and a precision
// as digits or '*', at most one length letter h, l or L, and the conversions d i o u x X c s p
// e E f F g G n %), then formatted alone with a value of its own type. Anything else is copied
// as literal text and takes no argument. "%n" writes nothing: the characters produced so far
// are handed back with the index of the word that holds the count's address.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zel {

// Bytes of the result.
constexpr std::size_t ruv_log_max_text = 1000;

// Where the arguments of one call come from. Word 0 is the format's own word; the conversions
// take words 1, 2, ... in order.
class ruv_log_source {
public:
    virtual ~ruv_log_source() = default;
    // False when the word is missing or cannot be read: the output ends there.
    virtual bool word(std::size_t index, std::uint32_t& out) = 0;
    // The text a "%s" argument points to.
    virtual std::string text(std::uint32_t address) = 0;
    // Whether a double whose high word would be at this index first skips one word, so that
    // its two words are aligned. The default aligns the pair to even indices.
    virtual bool pad_before_double(std::size_t index);
};

struct ruv_log_output {
    std::string text;
    // Per "%n": the index of the word with the count's address, and the count.
    std::vector<std::pair<std::size_t, std::uint32_t>> counts;
    // Conversions over the limit, shown as a literal '%'.
    std::size_t over_limit = 0;
    // The characters that ended specifiers as not accepted, in order.
    std::string unknown;
    // The format ended inside a specifier.
    bool open_at_end = false;
};

// max_words bounds the argument words (0: no bound); a conversion that would take a word
// beyond it is shown as a single '%' and takes nothing.
ruv_log_output format_ruv_log_text(const std::string& format, ruv_log_source& source,
                                   std::size_t max_words = 0);

} // namespace zel
