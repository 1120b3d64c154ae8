#pragma once

// The small value types that every part of the XML document model shares.

#include <cstdint>
#include <string>

namespace xml {

// A UTF-8 byte string: every name, value and text inside the model.
using DOMString = std::string;

// The number that stands for an element or attribute name in a document's name registry.
// Negative values are the fixed names of the other node kinds.
using NodeNameId = std::int32_t;

// Where a node or a problem began in a text, both counted from 1; 0, 0 when no position applies.
struct Location {
    std::int32_t line = 0;
    std::int32_t column = 0;
};

inline bool operator==(const Location& a, const Location& b) {
    return a.line == b.line && a.column == b.column;
}
inline bool operator!=(const Location& a, const Location& b) {
    return !(a == b);
}

// The text form used in messages: "(12, 5)", both numbers unsigned decimal.
std::string to_string(const Location& location);

} // namespace xml
