#pragma once

// The full path of a source file that debug information names by a directory and a file name,
// with the paths that Windows-hosted compilers write as /cygdrive/<letter>/rest turned into
// drive-letter paths.

#include <string>
#include <vector>

namespace symbols {

// Whether the path has a root of any kind (PathRootKind not 0), or none.
bool IsAbsolutePath(const std::string& path);
bool IsRelativePath(const std::string& path);

// The components unchanged, unless the first component equal to "cygdrive" (in any case) is
// followed by a one-character component: then the components of "<that character>:/" and all
// that follow it, so that /cygdrive/c/work/a.c gives the components of c:/work/a.c.
std::vector<std::string> CygdriveToDrive(const std::vector<std::string>& components);

// Builds the path in `buffer` from the directory part and the name (either may be null; an
// absolute name stands alone, "." and ".." are folded, cygdrive paths become drive paths and
// every '\' a '/') and answers the buffer's text: the empty text when both are absent.
const char* ResolveDebugSourcePath(std::string& buffer, const char* directory, const char* name);

} // namespace symbols
