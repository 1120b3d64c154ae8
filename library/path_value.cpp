/*
 * Holds a path as a list of components with the root in front, and does its work on that list.
 * SplitPath builds the normalized form that the other functions count on, and AppendPath goes back
 * through it after joining text. Comparisons go through SameComponent and so disregard case, while
 * the functions that change a path return early and leave it untouched when their conditions fail.
 */
#include "library/path_value.h"

#include <algorithm>

#include "foundation/os/path_name.h"
#include "foundation/text/string_utils.h"

namespace path_util {

void Path::swap(Path& other) noexcept {
    components.swap(other.components);
    std::swap(root_kind, other.root_kind);
}

void swap(Path& a, Path& b) noexcept {
    a.swap(b);
}

Path SplitPath(const std::string& text) {
    Path path;
    path.components = file_ops::path_components(text);
    // The components arrive last first, so they are reversed before dots are folded and the root
    // is taken from the front.
    std::reverse(path.components.begin(), path.components.end());
    // The cast relies on RootKind using the same numbers as the foundation's path types.
    path.root_kind = static_cast<std::int32_t>(file_ops::path_type_of(text));
    file_ops::remove_dots(path.components);
    if (!path.components.empty()) {
        std::string& root = path.components.front();
        std::replace(root.begin(), root.end(), '\\', '/');
    }
    return path;
}

std::string JoinPath(const Path& path, char separator) {
    return JoinRange(path.components.begin(), path.components.end(), separator);
}

std::string JoinRange(std::vector<std::string>::const_iterator first,
                      std::vector<std::string>::const_iterator last, char separator) {
    return file_ops::join_components(first, last, separator);
}

Path& AppendPath(Path& path, const Path& other) {
    // Splitting the joined text again lets a leading ".." in other fold into path: a/b with ../c
    // becomes a/c.
    path = SplitPath(file_ops::join_path(JoinPath(path, '/'), JoinPath(other, '/'), '/'));
    return path;
}

bool SameComponent(const std::string& a, const std::string& b) {
    // With equal lengths, a case-blind prefix match is a match of the whole text.
    return a.size() == b.size() && zel::istarts_with(a, b);
}

namespace {

bool SameComponents(std::vector<std::string>::const_iterator first,
                    std::vector<std::string>::const_iterator last,
                    std::vector<std::string>::const_iterator other) {
    // Reads as many elements from other as the first range has, so callers must compare the sizes
    // first.
    return std::equal(first, last, other, SameComponent);
}

} // namespace

bool SamePath(const Path& a, const Path& b) {
    return a.components.size() == b.components.size() && a.root_kind == b.root_kind &&
           SameComponents(a.components.begin(), a.components.end(), b.components.begin());
}

void StripPrefix(Path& path, const Path& prefix) {
    const auto count = prefix.components.size();
    // An empty prefix would match everything and turn a rooted path into a relative one, so it is
    // refused.
    if (count == 0 || path.components.size() < count ||
        !SameComponents(prefix.components.begin(), prefix.components.end(),
                        path.components.begin())) {
        return;
    }
    path.components.erase(path.components.begin(), path.components.begin() + count);
    path.root_kind = kRelative;
}

void MakeRelative(Path& path, const Path& base, bool allow_up) {
    if (path.root_kind != base.root_kind || path.root_kind == kRelative) {
        return;
    }
    std::size_t common = 0;
    if (path.root_kind == kNetwork) {
        if (!SameComponent(HostOf(path), HostOf(base)) ||
            !SameComponent(ShareOf(path), ShareOf(base))) {
            return;
        }
        common = 1;
    } else if (path.root_kind == kDrive) {
        if (!SameComponent(DriveOf(path), DriveOf(base))) {
            return;
        }
        // The drive was compared by its first two characters, so C: and C:/ count as equal here
        // although their components differ.
        common = 1;
    }
    if (SamePath(path, base)) {
        // Equal paths give an empty relative path, not ".".
        path = Path();
        return;
    }
    const std::size_t shorter = std::min(path.components.size(), base.components.size());
    common = std::min(common, shorter);
    while (common < shorter && SameComponent(path.components[common], base.components[common])) {
        ++common;
    }
    // Each base component past the common part costs one "..". For C:/a/b/c against C:/a/d, common
    // is 2 and up is 1, which gives ../b/c.
    const std::size_t up = base.components.size() - common;
    if (up > 0 && !allow_up) {
        return;
    }
    path.components.erase(path.components.begin(), path.components.begin() + common);
    path.components.insert(path.components.begin(), up, "..");
    path.root_kind = kRelative;
}

std::string DriveOf(const Path& path) {
    return path.components.empty() ? std::string() : path.components.front().substr(0, 2);
}

std::string HostOf(const Path& path) {
    return path.components.size() < 2 ? std::string() : path.components[1];
}

std::string ShareOf(const Path& path) {
    return path.components.size() < 3 ? std::string() : path.components[2];
}

} // namespace path_util
