#pragma once

// Path texts as the symbol and debug-information readers combine them: a file name joined to
// the directory it was recorded against, and a path with its "." and ".." components resolved.
// Text only: nothing here touches the file system.

#include <string>

namespace symbols {

// The path unchanged when it is absolute; otherwise the directory, the separator (left out when
// the directory already ends in '/', ':' or '\') and the path.
std::string JoinPath(const std::string& directory, const std::string& path, char separator);

// The whole path split at '/' and '\', "." components dropped and each ".." removed together
// with the component before it (a root or drive prefix is kept), joined with the separator.
std::string LastPathComponents(const std::string& path, char separator);

} // namespace symbols
