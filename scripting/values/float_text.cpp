#include "scripting/values/float_text.h"

#include <cstdint>
#include <cstring>
#include <ios>
#include <ostream>
#include <sstream>

namespace Scripting {

namespace {

template <class Bits, class Float>
Bits bits_of(Float value) {
    static_assert(sizeof(Bits) == sizeof(Float), "one word per value");
    Bits bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The kind, then the raw bits and the width letter, in a text of its own: the caller's stream
// keeps its flags for the finite values it writes later.
template <class Bits>
std::ostream& write_non_finite(std::ostream& os, bool negative, const char* kind, Bits bits,
                               char width) {
    std::ostringstream text;
    text << (negative ? "-" : "") << kind << " (0x" << std::hex << std::uppercase
         << std::uint64_t{bits} << '_' << width << ')';
    return os << text.str();
}

} // namespace

std::ostream& operator<<(std::ostream& os, SingleText text) {
    const std::uint32_t bits = bits_of<std::uint32_t>(text.value);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude < 0x7F800000u) {
        return os << text.value;
    }
    const char* kind = magnitude == 0x7F800000u ? "inf" : magnitude < 0x7FC00000u ? "snan" : "qnan";
    return write_non_finite(os, (bits & 0x80000000u) != 0, kind, bits, 'F');
}

std::ostream& operator<<(std::ostream& os, DoubleText text) {
    const std::uint64_t bits = bits_of<std::uint64_t>(text.value);
    const std::uint32_t high = static_cast<std::uint32_t>(bits >> 32) & 0x7FFFFFFFu;
    const std::uint32_t low = static_cast<std::uint32_t>(bits);
    if (high < 0x7FF00000u) {
        return os << text.value;
    }
    const char* kind = high == 0x7FF00000u && low == 0 ? "inf"
                       : high < 0x7FF80000u            ? "snan"
                                                       : "qnan";
    return write_non_finite(os, (bits >> 63) != 0, kind, bits, 'D');
}

} // namespace Scripting
