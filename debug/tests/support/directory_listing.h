#pragma once

// The names a directory holds as the host lists them, "." and ".." included, sorted: what tests
// compare before and after an operation that must leave the directory alone.

#include <string>
#include <vector>

namespace xq_test {

// Empty when the directory cannot be opened.
std::vector<std::string> DirectoryNames(const std::string& directory);

} // namespace xq_test
