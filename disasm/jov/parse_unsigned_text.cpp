/*
 * Trims blanks from both ends, picks the base from the prefix and adds up the digits, so that each
 * failure, from an empty text to a value past 32 bits, ends in the same boost::bad_lexical_cast.
 */
#include "disasm/jov/parse_unsigned_text.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <cctype>

namespace disasm {
namespace {

bool IsJovTextBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The value of a digit in the base, or -1.
int JovTextDigit(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

} // namespace

std::uint32_t ParseUnsignedText(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsJovTextBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsJovTextBlank(text[end - 1])) {
        --end;
    }
    if (begin == end) {
        throw boost::bad_lexical_cast();
    }
    unsigned base = 10;
    if (end - begin >= 2 && text[begin] == '0' &&
        (text[begin + 1] == 'x' || text[begin + 1] == 'X')) {
        base = 16;
        begin += 2;
        // "0x" needs at least one digit after it.
        if (begin == end) {
            throw boost::bad_lexical_cast();
        }
    } else if (text[begin] == '0') {
        // The leading 0 is kept as a digit, so a lone "0" gives 0, while "08" throws because 8 is
        // no octal digit.
        base = 8;
    }
    std::uint64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const int digit = JovTextDigit(text[i], base);
        if (digit < 0) {
            throw boost::bad_lexical_cast();
        }
        value = value * base + static_cast<unsigned>(digit);
        // Checked after each digit: value is at most 0xFFFFFFFF before a step, so times 16 plus 15
        // cannot overflow 64 bits.
        if (value > 0xFFFFFFFFull) {
            throw boost::bad_lexical_cast();
        }
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace disasm
