#pragma once

// Number texts written into a caller's buffer without allocating: target selector texts, value
// texts and listings are built from it on paths that must not allocate per digit.

#include <cstdint>
#include <string>

// Writes value in base (2 to 36, lower-case letters above 9) into destination, left-padded with
// pad to least_width characters, and a terminating zero byte. A narrower width cuts nothing. A
// base outside 2 to 36 writes no digits, only the padding. The destination must hold
// max(digits, least_width) + 1 characters; number_text_buffer_size always suffices for widths
// up to 65.
void format_unsigned_to_buffer(std::uint64_t value, char* destination, int base, int least_width,
                               char pad);

constexpr int number_text_buffer_size = 66;

// The same as a string: value in radix (2 to 36) left-filled with fill to width characters, a
// width above 64 taken as 64. A bad radix gives only the fill.
std::string FormatInteger(std::uint64_t value, int radix, int width, char fill);
