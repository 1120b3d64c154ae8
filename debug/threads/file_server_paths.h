#pragma once

// The error of a path the file server refuses, and the kind of root a path text starts with.
// Where a target path lies on the host is expr/file_server_path.h's.

#include <stdexcept>
#include <string>

// A path the file server refuses to serve.
class FileServerError : public std::runtime_error {
public:
    // "FileServerError : <reason> : errno = <number> : <system text of the number>". The second
    // word is -1 for a path refused by the resolution.
    FileServerError(const std::string& reason, int number, int second = -1);
    int number() const noexcept { return number_; }
    int second() const noexcept { return second_; }

private:
    int number_;
    int second_;
};

// The format "FileServerError : %s : errno = %d : %s" filled with the description, the error
// number and the error text, in that order.
extern const char* const kFileServerErrorFormat;
std::string FormatFileServerError(const std::string& format, const std::string& description,
                                  int number, const std::string& text);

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
