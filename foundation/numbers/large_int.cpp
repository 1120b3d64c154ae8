#include "foundation/numbers/large_int.h"

#include "foundation/text/strings.h"

#include <cctype>

namespace zel {

namespace {
const char* const divide_by_zero_message = "large_int error - divide by zero";
const char* const bad_string_message =
    "large_int string conversion failure - unknown character encountered";
} // namespace

large_int_divide_by_zero_error::large_int_divide_by_zero_error()
    : large_int_error(divide_by_zero_message) {}

large_int_bad_string_conversion_error::large_int_bad_string_conversion_error()
    : large_int_error(bad_string_message) {}

namespace large_int_detail {

std::string normalise_number_text(const std::string& text) {
    std::string s = text;
    trim_left_whitespace(s);
    trim_right_whitespace(s);
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

int digit_of(char c, unsigned radix) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    }
    return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
}

std::string hex_word(std::uint32_t w, bool leading_zeros) {
    static const char digits[] = "0123456789abcdef";
    std::string r(8, '0');
    for (int i = 7; i >= 0; --i) {
        r[static_cast<std::size_t>(i)] = digits[w & 0xF];
        w >>= 4;
    }
    if (!leading_zeros) {
        const std::size_t first = r.find_first_not_of('0');
        r.erase(0, first == std::string::npos ? 7 : first);
    }
    return r;
}

} // namespace large_int_detail

} // namespace zel
