#pragma once

// The error of a request the file server fails, and the kind of root a path text starts with.
// Where a target path lies on the host is debug/semihosting/file_server_path.h's.

#include <stdexcept>
#include <string>

// A request the file server fails: the target receives the errno and the result.
class FileServerError : public std::runtime_error {
public:
    // "FileServerError : <reason> : errno = <number> : <system text of the number>". The result
    // is -1 unless an operation answers another value with its errno.
    FileServerError(const std::string& reason, int number, int result = -1);
    int number() const noexcept { return number_; }
    int result() const noexcept { return result_; }

private:
    int number_;
    int result_;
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
