/*
 * Builds the error a failed file request raises and sorts path texts by how they begin.
 * FileServerError composes its message once, at construction, and keeps the errno and result
 * beside it for the answer to the target. The path functions work on the text alone, so they never
 * ask the host whether a path exists.
 */
#include "debug/threads/file_server_paths.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsLetter(char c) {
    // The cast matters: isalpha is undefined for negative values, which a plain char above 127 may
    // be.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

} // namespace

const char* const kFileServerErrorFormat = "FileServerError : %s : errno = %d : %s";

std::string FormatFileServerError(const std::string& format, const std::string& description,
                                  int number, const std::string& text) {
    // Each directive takes the next argument in order; any other text is copied.
    std::string out;
    // Counts %d as well as %s. In kFileServerErrorFormat the first %s sees 0 and takes the
    // description, %d raises the count from 1 to 2, and the last %s takes the text.
    int next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const char directive = format[++i];
        if (directive == '%') {
            out += '%';
        } else if (directive == 'd') {
            out += std::to_string(number);
            ++next;
        } else if (directive == 's') {
            out += next == 0 ? description : text;
            ++next;
        } else {
            out += '%';
            out += directive;
        }
    }
    return out;
}

FileServerError::FileServerError(const std::string& reason, int number, int result)
    : std::runtime_error(
          FormatFileServerError(kFileServerErrorFormat, reason, number, std::strerror(number))),
      number_(number), result_(result) {}

PathRoot PathRootKind(const std::string& path) {
    if (path.empty()) {
        return PathRoot::relative;
    }
    if (IsSeparator(path[0])) {
        return path.size() >= 2 && IsSeparator(path[1]) ? PathRoot::network : PathRoot::rooted;
    }
    if (path.size() < 2 || !IsLetter(path[0])) {
        return PathRoot::relative;
    }
    if (path[1] == ':') {
        return PathRoot::drive;
    }
    // "com1:" reaches the colon at position 4 and is a device, while "a.b:" stops at the dot and
    // is relative.
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] == ':') {
            return PathRoot::device;
        }
        if (std::isalnum(static_cast<unsigned char>(path[i])) == 0) {
            return PathRoot::relative;
        }
    }
    return PathRoot::relative;
}

std::string ConvertPathSeparators(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}
