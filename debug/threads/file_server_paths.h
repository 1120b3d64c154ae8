#pragma once

// How the file server places a target's paths on the host: the kind of root a path text starts
// with, and the host path of a target path under a settings record's root and current directory.
// The file server resolves every request with the same builder, so a script that asks for a
// path sees exactly the file the target would reach.

#include <stdexcept>
#include <string>

// A path the file server refuses to serve.
class FileServerError : public std::runtime_error {
public:
    // "FileServerError : <reason> : errno = <number> : <system text of the number>".
    FileServerError(const std::string& reason, int number);
    int number() const noexcept { return number_; }

private:
    int number_;
};

enum class PathRoot {
    relative = 0,
    // Two leading separators.
    network = 1,
    // A letter and ':'.
    drive = 2,
    // One leading separator.
    rooted = 3,
    // Letters and digits, a letter first, then ':' at position 2 or later.
    device = 4,
};

// '/' and '\' both count as separators.
PathRoot PathRootKind(const std::string& path);
// Every '\' becomes '/'.
std::string ConvertPathSeparators(std::string path);

class FileServerPathBuilder {
public:
    FileServerPathBuilder(std::string root, std::string currentDirectory)
        : root_(std::move(root)), currentDirectory_(std::move(currentDirectory)) {}

    // The host path of the target path: with an empty root the normalised path, else the root
    // and the normalised path below it. A path that climbs above a non-empty root or names a
    // drive or device under it throws FileServerError (ENOENT).
    std::string HostPath(const std::string& path) const;

private:
    std::string root_;
    std::string currentDirectory_;
};
