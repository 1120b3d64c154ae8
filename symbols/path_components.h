#pragma once

// Path texts as the symbol and debug-information readers combine them: a file name joined to
// the directory it was recorded against, and a path with its "." and ".." components resolved.
// Both '/' and '\' separate components, whatever the host; drive letters ("C:"), network roots
// ("//srv") and device or scheme prefixes ("dev0:", "abc://") are recognised. Text only: nothing
// here touches the file system.

#include <string>
#include <vector>

#include "foundation/os/path_name.h"

namespace symbols {

// How the path starts: 0 relative, 1 network root (two separators), 2 drive ("C:"), 3 rooted
// (one separator), 4 device or scheme prefix (a letter, then letters or digits up to a ':' at
// position 2 or later).
int PathRootKind(const std::string& path);

// The path unchanged when it has a root (any kind above but 0); otherwise the directory, the
// separator (left out when the directory is empty or already ends in '/', '\', ':' or a NUL
// character) and the path. A relative directory is no error.
std::string JoinPath(const std::string& directory, const std::string& path, char separator);

// The path's components, the last one first and the root, when there is one, last. A trailing
// separator gives no empty component. Consumes its argument.
std::vector<std::string> SplitPathComponents(std::string& path);

// The components joined in order: the first with its separators turned into the one given, each
// further one added as JoinPath adds a path.
template <typename Iterator>
std::string JoinPathComponents(Iterator first, Iterator last, char separator) {
    return file_ops::join_components(first, last, separator);
}

// The path split, "." dropped and each ".." removed together with the component before it,
// rejoined with the separator. A ".." never climbs above the root: past the server and share of
// a network path, past a drive, a device prefix or '/'; such a ".." stays.
std::string NormalisePath(const std::string& path, char separator);

} // namespace symbols
