#pragma once

// Floating-point values as the library's formatted texts show them. A finite value is written as
// the stream writes its type, with the stream's flags; a non-finite one names its kind and its
// raw bits, so that two NaNs of different payloads, and signalling from quiet NaNs, stay apart:
// "-" for a set sign bit, then "inf", "snan" or "qnan", then " (0x<bits>_F)" for a single or
// " (0x<bits>_D)" for a double, the bits in upper-case hexadecimal without leading zeros.
//
//     boost::format("%s") % FloatText(value)

#include <iosfwd>

namespace Scripting {

struct SingleText {
    float value;
};

struct DoubleText {
    double value;
};

inline SingleText FloatText(float value) {
    return SingleText{value};
}

inline DoubleText FloatText(double value) {
    return DoubleText{value};
}

std::ostream& operator<<(std::ostream& os, SingleText text);
std::ostream& operator<<(std::ostream& os, DoubleText text);

} // namespace Scripting
