#pragma once

// One line of the debug-information readers' memory-use report: a container's name, its
// element count and its bytes, in fixed columns.

#include <cstdint>
#include <iomanip>
#include <ostream>
#include <string>

namespace symbols {

// The name right-aligned in 40 columns (a longer name whole), ".size = ", the element count
// right-aligned in 10, and in parentheses the count times the element size right-aligned in 14;
// then the end of the line. The numbers go through the stream's locale (a grouping locale groups
// them), in decimal; the stream is left right-aligned and decimal. The element size is the one
// the report names for the container, whatever the host's layout of it.
inline void PrintContainerSizeLine(std::ostream& out, const std::string& name, std::uint64_t count,
                                   std::uint64_t element_size) {
    out << std::right << std::dec << std::setfill(' ') << std::setw(40) << name
        << ".size = " << std::setw(10) << count << "(" << std::setw(14) << count * element_size
        << ")" << '\n';
}

// The line of a container with the host's element size, flushed.
template <class Container>
void PrintContainerSize(std::ostream& out, const Container& container, const std::string& name) {
    PrintContainerSizeLine(out, name, container.size(), sizeof(typename Container::value_type));
    out.flush();
}

} // namespace symbols
