#pragma once

// A file-system path taken apart into components, for comparing paths without regard to case,
// joining them with either separator, appending, stripping a leading directory and expressing
// one path relative to another. Text only: nothing here touches the file system.

#include <cstdint>
#include <string>
#include <vector>

namespace path_util {

// Root kinds, as the foundation's path classification names them.
enum RootKind : std::int32_t {
    kRelative = 0,
    kNetwork = 1, // two separators at the start
    kDrive = 2,   // a letter and ':'
    kRooted = 3,  // one separator at the start
    kDevice = 4,  // a name of two or more letters and digits and ':'
};

struct Path {
    // For a rooted path the first component is the root: "/", "//" or a drive such as "C:/".
    std::vector<std::string> components;
    std::int32_t root_kind = kRelative;

    void swap(Path& other) noexcept;
};

void swap(Path& a, Path& b) noexcept;

// Splits the text, drops "." components and folds each ".." into the component before it,
// except where that would climb into the root (a network path's host and share, a drive or
// device prefix, "/").
Path SplitPath(const std::string& text);

// The components joined with the separator ('/' or '\'), which also replaces the other
// separator inside the root; no separator follows a component ending in '/', ':' or '\'.
std::string JoinPath(const Path& path, char separator);
std::string JoinRange(std::vector<std::string>::const_iterator first,
                      std::vector<std::string>::const_iterator last, char separator);

// Appends other to path; an absolute other replaces path.
Path& AppendPath(Path& path, const Path& other);

bool SameComponent(const std::string& a, const std::string& b);
// The same root kind and the same components without regard to case.
bool SamePath(const Path& a, const Path& b);

// Removes prefix from the front of path, which becomes relative, when path starts with all of
// prefix's components; otherwise path stays as it is.
void StripPrefix(Path& path, const Path& prefix);

// Expresses path relative to base when both have the same, non-relative root (and the same
// host and share, or drive); ".." components climb out of base only when allow_up is set,
// else path stays as it is.
void MakeRelative(Path& path, const Path& base, bool allow_up);

// The first two characters of the first component; empty for a path without components.
std::string DriveOf(const Path& path);
// The second component; empty when there are fewer than 2.
std::string HostOf(const Path& path);
// The third component; empty when there are fewer than 3.
std::string ShareOf(const Path& path);

} // namespace path_util
