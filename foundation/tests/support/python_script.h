#pragma once

// Runs a short Python program in the system interpreter and hands back what it printed, so
// that tests can check arithmetic and encodings against Python's own.

#include <string>
#include <vector>

namespace test_support {

// Runs /usr/bin/python3 -c script with the given arguments and returns its standard output.
// Throws std::runtime_error when the interpreter cannot be started or exits with a failure.
std::string run_python(const std::string& script, const std::vector<std::string>& args = {});

} // namespace test_support
