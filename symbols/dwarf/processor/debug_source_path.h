#pragma once

// The full path of a source file that debug information names by a directory and a file name.

#include <string>

namespace symbols {

// Builds the path in `buffer` from the directory part and the name (either may be null; an
// absolute name stands alone, "." and ".." are folded) and answers the buffer's text.
const char* ResolveDebugSourcePath(std::string& buffer, const char* directory, const char* name);

} // namespace symbols
