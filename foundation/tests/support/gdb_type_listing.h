#pragma once

// A structure, union or class as gdb-multiarch's `ptype` prints it, for the tests that hold the
// member lists of the debug-information readers against it.

#include <string>
#include <vector>

namespace test_support {

struct GdbTypeListing {
    // The base classes, each by the last component of its name, in order.
    std::vector<std::string> bases;
    // The data members (static ones too) and the member functions, each in order, by the names
    // they declare (no pointer or reference marks, array bounds or bit-field widths).
    std::vector<std::string> fields;
    std::vector<std::string> functions;
};

// The first type listing of the text ("type = struct ... {" to "}"); empty when there is none.
GdbTypeListing ParseGdbTypeListing(const std::string& text);

// The last component of a qualified name.
std::string LastNameComponent(const std::string& name);

} // namespace test_support
