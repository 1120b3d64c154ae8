#include "debug/threads/file_server_paths.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

std::string ErrorText(const std::string& reason, int number) {
    return "FileServerError : " + reason + " : errno = " + std::to_string(number) + " : " +
           std::strerror(number);
}

} // namespace

FileServerError::FileServerError(const std::string& reason, int number)
    : std::runtime_error(ErrorText(reason, number)), number_(number) {}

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

std::string FileServerPathBuilder::HostPath(const std::string& path) const {
    const std::string joined = currentDirectory_ + "/" + path;
    // The leading run of separators is the path's root part; the rest splits at separators.
    std::size_t position = 0;
    while (position < joined.size() && IsSeparator(joined[position])) {
        ++position;
    }
    // A network path keeps both of its leading separators; any other root part is one.
    const std::string rootPart = position == 0 ? std::string()
                                 : PathRootKind(currentDirectory_) == PathRoot::network ? "//"
                                                                                        : "/";
    std::vector<std::string> components;
    while (position < joined.size()) {
        std::size_t end = position;
        while (end < joined.size() && !IsSeparator(joined[end])) {
            ++end;
        }
        const std::string component = joined.substr(position, end - position);
        if (component == "..") {
            if (!components.empty() && components.back() != "..") {
                components.pop_back();
            } else {
                components.push_back(component);
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        position = end + 1;
    }

    std::string below;
    for (const std::string& component : components) {
        if (!below.empty()) {
            below += '/';
        }
        below += component;
    }
    if (root_.empty()) {
        return rootPart + below;
    }
    for (const std::string& component : components) {
        if (component == ".." || component.find(':') != std::string::npos) {
            throw FileServerError(
                "Path '" + joined + "' attempts to access files outside of the FileServer root '" +
                    root_ + "'",
                ENOENT);
        }
    }
    return root_ + "/" + below;
}
