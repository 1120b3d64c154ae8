#pragma once

// Python as an oracle for texts: its posixpath and ntpath for paths. Each question names an
// operation and up to two paths; the answers come back in the same order from one python3 run.
//
// Operations: "posix.norm" and "nt.norm" (normpath of a), "posix.join" and "nt.join" (normpath
// of join(a, b)), "posix.rel" and "nt.rel" (relpath(a, b)), "nt.same" ("1" when a and b are the
// same path after normpath and normcase, else "0").

#include <string>
#include <vector>

namespace library_test {

struct PathQuestion {
    std::string operation;
    std::string a;
    std::string b;
};

// The bytes as two lower-case hexadecimal digits each, the form in which texts cross to Python.
std::string HexBytes(const std::string& bytes);

std::vector<std::string> AskPython(const std::vector<PathQuestion>& questions);

} // namespace library_test
