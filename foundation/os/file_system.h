#pragma once

// A small, portable view of the file system: an interface that callers ask for directories,
// existence tests and listings (other parts of the system serve files of their own through it),
// its implementation over the host, and the free functions behind that implementation.

#include <sys/types.h>

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace file_ops {

class filesystem {
public:
    virtual std::string program_directory() = 0;
    virtual std::string current_directory() = 0;
    // The drive prefix that completes a rooted path without a drive.
    virtual std::string current_drive() = 0;
    virtual std::string home_directory() = 0;
    virtual bool chdir(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual bool is_directory(const std::string& path) = 0;
    virtual std::vector<std::string> list(const std::string& directory) = 0;
    virtual std::vector<std::string> list(const std::string& directory,
                                          const std::string& pattern) = 0;
    virtual std::vector<std::string> list_paths(const std::string& directory) = 0;
    virtual std::vector<std::string> list_paths(const std::string& directory,
                                                const std::string& pattern) = 0;
    virtual ~filesystem() = default;
};

// The host's file system. A virtual base, so that a class can combine it with another
// implementation of the same interface and inherit what it does not override.
class real_filesystem : public virtual filesystem {
public:
    std::string program_directory() override;
    std::string current_directory() override;
    std::string current_drive() override;
    std::string home_directory() override;
    bool chdir(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    std::vector<std::string> list(const std::string& directory) override;
    std::vector<std::string> list(const std::string& directory,
                                  const std::string& pattern) override;
    std::vector<std::string> list_paths(const std::string& directory) override;
    std::vector<std::string> list_paths(const std::string& directory,
                                        const std::string& pattern) override;
};

class system_error : public std::runtime_error {
public:
    explicit system_error(const std::string& message) : std::runtime_error(message) {}
};

// These report failure through their result only; errno tells why.
bool exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_executable(const std::string& path);
bool make_directory(const std::string& path, mode_t mode);
bool remove_directory(const std::string& path);
// Creates the missing parents too.
bool make_directories(const std::string& path, mode_t mode);
// Removes the directory, then each parent up to the root; false at the first parent that cannot
// be removed (one that still holds other entries, for example).
bool remove_directories(const std::string& path);

// Entry names of a directory ('' is the current one) in the order the host gives them, without
// "." and "..". A missing or unreadable directory gives what could be read: nothing, mostly.
std::vector<std::string> list_directory(const std::string& directory);
// Only the names that match the pattern as a whole, ignoring letter case; "*" matches any run of
// characters and every other character matches itself.
std::vector<std::string> list_directory(const std::string& directory, const std::string& pattern);

// Each name placed in the directory.
std::vector<std::string> prefix_paths(const std::string& directory,
                                      const std::vector<std::string>& names, char separator);
std::vector<std::string> list_paths(const std::string& directory);
std::vector<std::string> list_paths(const std::string& directory, const std::string& pattern);

// The full path of a loaded module; only the running program (a null handle) has one here.
std::string module_path(void* handle);
std::string executable_path();
std::string executable_directory();
std::string home_path();
std::string separator();
std::string temp_directory();

// Whether the two paths name one file (links followed); raises system_error when either cannot
// be looked at.
bool same_file(const std::string& first, const std::string& second);

std::string absolute_path(filesystem& fs, const std::string& path, char separator = '/');
std::string absolute_path(const std::string& path, char separator = '/');

// Reads up to count bytes; fewer at the end of the stream.
std::string read_text(std::istream& in, std::size_t count);
// The same, leaving the stream's state and read position as they were.
std::string peek_text(std::istream& in, std::size_t count);

} // namespace file_ops
