#pragma once

// What the session tests read back from the server's diagnostic logs.

#include <cstddef>
#include <string>

namespace session_test {

// What the diagnostic log of that name holds now, its first MiB at most; total, when given,
// gets the size of the whole log.
std::string diagnostic_log(const char* name, unsigned* total = nullptr);
// The same of "XQ Verbose Log".
std::string verbose_log();
// How many times what stands in the text, overlapping ones counted.
std::size_t occurrences(const std::string& text, const std::string& what);

} // namespace session_test
