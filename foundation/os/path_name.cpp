#include "foundation/os/path_name.h"

#include <algorithm>
#include <cctype>
#include <ostream>

namespace file_ops {

namespace {

const char* const type_names[] = {"relative", "unc", "drive", "absolute", "device"};
const char* const unknown_type_name = "???unknown???";

bool is_alpha(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool is_alnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool ends_a_prefix(char c) {
    return is_separator(c) || c == ':';
}

std::string::size_type last_separator(const std::string& path) {
    return path.find_last_of("/\\");
}

} // namespace

std::ostream& operator<<(std::ostream& out, path_type type) {
    const int value = static_cast<int>(type);
    if (value < 0 || value > 4) {
        return out << unknown_type_name;
    }
    return out << type_names[value];
}

bool is_separator(char c) noexcept {
    return c == '/' || c == '\\';
}

path_type path_type_of(std::string path) {
    if (path.empty()) {
        return path_type::relative;
    }
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        return path_type::unc;
    }
    if (is_separator(path[0])) {
        return path_type::absolute;
    }
    if (path.size() == 1) {
        return path_type::relative;
    }
    if (is_alpha(path[0]) && path[1] == ':') {
        return path_type::drive;
    }
    const auto colon = path.find(':');
    if (colon != std::string::npos && colon >= 2 && is_alpha(path[0]) &&
        std::all_of(path.begin(), path.begin() + colon, is_alnum)) {
        return path_type::device;
    }
    return path_type::relative;
}

bool has_trailing_separator(const std::string& path) {
    const auto size = path.size();
    if (size < 2 || !is_separator(path[size - 1])) {
        return false;
    }
    return size == 2 || path[size - 2] != ':';
}

bool has_trailing_separator(const char* path) {
    return path != nullptr && has_trailing_separator(std::string(path));
}

std::string strip_trailing_separators(std::string path) {
    while (has_trailing_separator(path)) {
        path.pop_back();
    }
    return path;
}

std::string split_last(std::string& path) {
    const auto last = last_separator(path);
    if (last == std::string::npos) {
        const auto colon = path.find(':');
        std::string leaf;
        if (colon != std::string::npos) {
            leaf = path.substr(colon + 1);
            path.erase(colon + 1);
        } else {
            leaf.swap(path);
        }
        return leaf;
    }

    std::string leaf = path.substr(last + 1);
    auto start = last;
    while (start > 0 && is_separator(path[start - 1])) {
        --start;
    }
    if (start == 0) {
        // A leading run of separators is the root: '/' for one, '//' for two or more. Dropping
        // a longer run altogether would turn '///x' into the relative 'x'.
        path.erase(last == 0 ? 1 : 2);
    } else if (path[start - 1] == ':') {
        path.erase(start + 1);
    } else {
        path.erase(start);
    }
    return leaf;
}

std::pair<std::string, std::string> split_path(std::string path) {
    std::string leaf = split_last(path);
    return {std::move(path), std::move(leaf)};
}

std::pair<std::string, std::string> split_drive(std::string path) {
    if (path_type_of(path) == path_type::drive) {
        return {path.substr(0, 2), path.substr(2)};
    }
    return {std::string(), std::move(path)};
}

std::vector<std::string> path_components(std::string path) {
    std::vector<std::string> components;
    components.reserve(1 + std::count_if(path.begin(), path.end(), is_separator));

    std::string leaf = split_last(path);
    if (!leaf.empty()) {
        components.push_back(std::move(leaf));
    }
    while (!path.empty() && !ends_a_prefix(path.back())) {
        components.push_back(split_last(path));
    }
    if (!path.empty()) {
        components.push_back(std::move(path));
    }
    return components;
}

std::string join_path(std::string directory, std::string name, char separator) {
    if (path_type_of(name) != path_type::relative) {
        return name;
    }
    return detail::append_component(std::move(directory), name, separator);
}

void remove_dots(std::vector<std::string>& components) {
    std::size_t p = 0;
    while (p < components.size()) {
        if (components[p] == ".") {
            components.erase(components.begin() + p);
            continue;
        }
        if (components[p] != "..") {
            ++p;
            continue;
        }
        // A ".." never climbs above the root: past the server and share of a network path, past
        // a drive, a device prefix or '/'.
        std::size_t kept_up_to = 0;
        switch (path_type_of(components.front())) {
        case path_type::unc:
            kept_up_to = 2;
            break;
        case path_type::drive:
        case path_type::absolute:
        case path_type::device:
            kept_up_to = 1;
            break;
        case path_type::relative:
            kept_up_to = 0;
            break;
        }
        if (p <= kept_up_to || components[p - 1] == "..") {
            ++p;
            continue;
        }
        components.erase(components.begin() + (p - 1), components.begin() + (p + 1));
        --p;
    }
}

std::string normalise_path(std::string path, char separator) {
    std::vector<std::string> components = path_components(std::move(path));
    std::reverse(components.begin(), components.end());
    remove_dots(components);
    return join_components(components.begin(), components.end(), separator);
}

namespace detail {

std::string first_component(std::string component, char separator) {
    const char other = separator == '/' ? '\\' : '/';
    std::replace(component.begin(), component.end(), other, separator);
    return component;
}

std::string append_component(std::string path, const std::string& component, char separator) {
    if (!path.empty() && !ends_a_prefix(path.back())) {
        path += separator;
    }
    path += component;
    return path;
}

} // namespace detail

} // namespace file_ops
