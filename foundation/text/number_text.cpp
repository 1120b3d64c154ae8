/*
 * Converts unsigned numbers to text by writing digits and padding backwards and then reversing the
 * whole. For 255 in base 16, padded with '0' to width 4, the buffer goes from "ff" to "ff00" to
 * "00ff". Zero still yields one digit, because the loop body runs before its test.
 */
#include "foundation/text/number_text.h"

#include <algorithm>

namespace {

const char* const digits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int lowest_base = 2;
constexpr int highest_base = 36;
constexpr int widest_integer_text = 64;

} // namespace

void format_unsigned_to_buffer(std::uint64_t value, char* destination, int base, int least_width,
                               char pad) {
    char* out = destination;
    if (base >= lowest_base && base <= highest_base) {
        const auto divisor = static_cast<std::uint64_t>(base);
        // Least significant digit first; the text is turned round at the end.
        do {
            *out++ = digits[value % divisor];
            value /= divisor;
        } while (value != 0);
    }
    const int written = static_cast<int>(out - destination);
    for (int remaining = least_width - written; remaining > 0; --remaining) {
        *out++ = pad;
    }
    std::reverse(destination, out);
    *out = '\0';
}

std::string FormatInteger(std::uint64_t value, int radix, int width, char fill) {
    char text[number_text_buffer_size];
    // The cap keeps padding within the local buffer: 64 characters and the zero byte need 65 of
    // its 66.
    format_unsigned_to_buffer(value, text, radix, std::min(width, widest_integer_text), fill);
    return text;
}
