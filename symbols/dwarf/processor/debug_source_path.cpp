/*
 * Joins a directory and a file name into one normalised path with forward slashes. Each part has
 * its cygdrive prefix rewritten before the two are joined, so a name under /cygdrive/c already
 * carries its drive when it meets the directory. The rewriting works on component lists, and text
 * without such a prefix passes through unchanged.
 */
#include "symbols/dwarf/processor/debug_source_path.h"

#include <algorithm>
#include <cctype>

#include "symbols/path_components.h"

namespace symbols {

namespace {

bool IsCygdriveComponent(const std::string& component) {
    static const char cygdrive[] = "cygdrive";
    // sizeof counts the terminating zero, hence the 1 taken off. Equal lengths also keep the
    // loop's index inside the literal.
    if (component.size() != sizeof(cygdrive) - 1)
        return false;
    for (std::size_t i = 0; i < component.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(component[i])) != cygdrive[i])
            return false;
    return true;
}

// The path's components in order; the root, when there is one, first.
std::vector<std::string> SourcePathComponents(const std::string& path) {
    std::string consumed = path;
    std::vector<std::string> components = SplitPathComponents(consumed);
    // The splitter yields the last component first.
    std::reverse(components.begin(), components.end());
    return components;
}

// A path's text with a cygdrive prefix turned into a drive; any other path unchanged.
std::string SourcePathWithDrive(const std::string& path) {
    const std::vector<std::string> components = SourcePathComponents(path);
    const std::vector<std::string> translated = CygdriveToDrive(components);
    // Equal lists mean no prefix was found, and the caller's own text is kept instead of a
    // rejoined one.
    if (translated == components)
        return path;
    return JoinPathComponents(translated.begin(), translated.end(), '/');
}

} // namespace

bool IsAbsolutePath(const std::string& path) {
    return PathRootKind(path) != 0;
}

bool IsRelativePath(const std::string& path) {
    return PathRootKind(path) == 0;
}

std::vector<std::string> CygdriveToDrive(const std::vector<std::string>& components) {
    const auto cygdrive = std::find_if(components.begin(), components.end(), IsCygdriveComponent);
    if (cygdrive == components.end() || cygdrive + 1 == components.end() || cygdrive[1].size() != 1)
        return components;
    std::string text = cygdrive[1] + ":";
    for (auto rest = cygdrive + 2; rest != components.end(); ++rest)
        text += "/" + *rest;
    // "c:" alone is the drive's root.
    if (cygdrive + 2 == components.end())
        text += "/";
    // Splitting the new text again gives the drive root the same component form as any other drive
    // path.
    return SourcePathComponents(text);
}

const char* ResolveDebugSourcePath(std::string& buffer, const char* directory, const char* name) {
    // Both arguments are copied before the buffer is written, so either may point into it.
    const std::string leaf = name == nullptr ? std::string() : SourcePathWithDrive(name);
    const std::string base = directory == nullptr ? std::string() : SourcePathWithDrive(directory);
    if (base.empty())
        buffer = NormalisePath(leaf, '/');
    else if (leaf.empty())
        buffer = NormalisePath(base, '/');
    else
        buffer = NormalisePath(JoinPath(base, leaf, '/'), '/');
    std::replace(buffer.begin(), buffer.end(), '\\', '/');
    return buffer.c_str();
}

} // namespace symbols
