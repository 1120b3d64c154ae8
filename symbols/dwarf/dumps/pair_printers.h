#pragma once

// The pairs of the reader's table dumps written in one shape, "(first, second)", with integer
// elements in a fixed column so that dumped tables line up: right-aligned, in decimal six wide
// (blank-filled), or in hexadecimal eight wide (zero-filled) while the debug output's
// hexadecimal mode is on. A bool is one column wide; any other element is written by its own
// printer with the stream as it is. The base, fill and alignment chosen for an integer stay
// set on the stream; the width applies to the element alone.

#include <cstdint>
#include <ostream>
#include <utility>

#include "symbols/dwarf/reader/build_state_records.h"

namespace symbols {

// One element of a dumped pair.
std::ostream& PrintPairElement(std::ostream& out, std::int32_t value);
std::ostream& PrintPairElement(std::ostream& out, std::uint32_t value);
std::ostream& PrintPairElement(std::ostream& out, std::uint64_t value);
std::ostream& PrintPairElement(std::ostream& out, bool value);
template <class T>
std::ostream& PrintPairElement(std::ostream& out, const T& value) {
    return out << value;
}

template <class First, class Second>
std::ostream& PrintTablePair(std::ostream& out, const First& first, const Second& second) {
    out << '(';
    PrintPairElement(out, first);
    out << ", ";
    PrintPairElement(out, second);
    return out << ')';
}

// A file-and-line coordinate with a number, and the (address, number) entries of the scope
// address maps.
std::ostream& operator<<(std::ostream& out, const std::pair<FileLine, std::int32_t>& pair);
std::ostream& operator<<(std::ostream& out, const std::pair<std::uint64_t, std::uint32_t>& pair);
std::ostream& operator<<(std::ostream& out,
                         const std::pair<const std::uint64_t, std::uint32_t>& pair);

} // namespace symbols
