#pragma once

// Path names handled as plain text. Both "/" and "\" separate components everywhere, ":" ends a
// drive or device prefix, and a path is rebuilt with whichever separator the caller asks for.
// Nothing here touches the file system.

#include <iosfwd>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace file_ops {

enum class path_type : int {
    relative = 0,
    unc = 1,
    drive = 2,
    absolute = 3,
    device = 4,
};

// Prints the kind's name ("relative", "unc", ...).
std::ostream& operator<<(std::ostream& out, path_type type);

bool is_separator(char c) noexcept;

path_type path_type_of(std::string path);

// True when the final separator may be dropped without changing the path's meaning: '/', 'c:/'
// and 'c:\' keep theirs.
bool has_trailing_separator(const std::string& path);
bool has_trailing_separator(const char* path);

std::string strip_trailing_separators(std::string path);

// Removes the final component from path and returns it.
std::string split_last(std::string& path);

// (directory, leaf)
std::pair<std::string, std::string> split_path(std::string path);

// (drive, rest); the drive is empty unless the path starts with a drive letter.
std::pair<std::string, std::string> split_drive(std::string path);

// The components, leaf first; the last element is the root when the path has one.
std::vector<std::string> path_components(std::string path);

std::string join_path(std::string directory, std::string name, char separator = '/');

// Joins a root-first component list with one separator.
template <typename Iterator>
std::string join_components(Iterator first, Iterator last, char separator = '/');

template <typename Range>
std::string join_components(const Range& components, char separator = '/') {
    using std::begin;
    using std::end;
    return join_components(begin(components), end(components), separator);
}

// Resolves "." and ".." in a root-first component list.
void remove_dots(std::vector<std::string>& components);

std::string normalise_path(std::string path, char separator = '/');

namespace detail {
std::string first_component(std::string component, char separator);
std::string append_component(std::string path, const std::string& component, char separator);
} // namespace detail

template <typename Iterator>
std::string join_components(Iterator first, Iterator last, char separator) {
    if (first == last) {
        return std::string();
    }
    std::string result = detail::first_component(std::string(*first), separator);
    for (++first; first != last; ++first) {
        result = detail::append_component(std::move(result), std::string(*first), separator);
    }
    return result;
}

} // namespace file_ops
