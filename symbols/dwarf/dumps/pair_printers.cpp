/*
 * Sends the integer overloads through one template that chooses the column's base and width, and
 * the stream operators through PrintTablePair, which comes back to these overloads for integer
 * elements.
 */
#include "symbols/dwarf/dumps/pair_printers.h"

#include <iomanip>

#include "objfile/support/debug_output.h"

namespace symbols {

namespace {

template <class T>
std::ostream& PrintPairInteger(std::ostream& out, T value) {
    out << std::right;
    // The mode is asked for at each element. The value 42 fills its column as 0000002a or as 42
    // after four blanks, while a negative 32-bit value in hexadecimal shows its bits: -1 gives
    // ffffffff.
    if (ObjFileDebug::DebugHexMode())
        return out << std::hex << std::setfill('0') << std::setw(8) << value;
    return out << std::dec << std::setfill(' ') << std::setw(6) << value;
}

} // namespace

std::ostream& PrintPairElement(std::ostream& out, std::int32_t value) {
    return PrintPairInteger(out, value);
}

std::ostream& PrintPairElement(std::ostream& out, std::uint32_t value) {
    return PrintPairInteger(out, value);
}

std::ostream& PrintPairElement(std::ostream& out, std::uint64_t value) {
    return PrintPairInteger(out, value);
}

std::ostream& PrintPairElement(std::ostream& out, bool value) {
    return out << std::setw(1) << value;
}

std::ostream& operator<<(std::ostream& out, const std::pair<FileLine, std::int32_t>& pair) {
    return PrintTablePair(out, pair.first, pair.second);
}

std::ostream& operator<<(std::ostream& out, const std::pair<std::uint64_t, std::uint32_t>& pair) {
    return PrintTablePair(out, pair.first, pair.second);
}

// The entries of a std::map have a const key, which makes them a different pair type from the one
// above.
std::ostream& operator<<(std::ostream& out,
                         const std::pair<const std::uint64_t, std::uint32_t>& pair) {
    return PrintTablePair(out, pair.first, pair.second);
}

} // namespace symbols
