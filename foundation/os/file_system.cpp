#include "foundation/os/file_system.h"

#include "foundation/os/path_name.h"
#include "foundation/settings/user_config.h"
#include "foundation/text/regex_filter.h"
#include "foundation/text/string_utils.h"

#include <boost/format.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <tuple>

namespace file_ops {

namespace {

const char* const temp_variables[] = {"TMPDIR", "TEMP", "TMP"};
const char* const home_path_variable = "HOMEPATH";
const char* const default_temp_directory = "/tmp";
const char* const own_executable_link = "/proc/self/exe";
const char* const file_information_format = "Cannot get file information for %s: %s";
const char* const no_current_directory = "Cannot get the current directory: ";
const char* const stream_not_restored = "Cannot put back the bytes peeked from a stream";

const std::size_t read_chunk = 64 * 1024;

std::string host_error_text(int error) {
    return std::generic_category().message(error);
}

const char* non_empty_variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Splits off the leaf; a path that ends with separators gives the leaf before them.
std::pair<std::string, std::string> split_parent(const std::string& path) {
    auto parts = split_path(path);
    if (parts.second.empty()) {
        parts = split_path(parts.first);
    }
    return parts;
}

bool file_status(const std::string& path, struct stat& status) {
    return ::stat(path.c_str(), &status) == 0;
}

struct file_identity {
    std::uint64_t device;
    std::uint64_t inode;
};

file_identity identity_of(const std::string& path) {
    struct stat status {};
    if (!file_status(path, status)) {
        const int error = errno;
        throw system_error(
            (boost::format(file_information_format) % path % host_error_text(error)).str());
    }
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Appends what it reads to text as it goes, so that a caller still knows what was consumed
// when the stream raises.
void read_into(std::istream& in, std::size_t count, std::string& text) {
    while (count > 0) {
        const std::size_t chunk = std::min(count, read_chunk);
        const std::size_t before = text.size();
        text.resize(before + chunk);
        try {
            in.read(&text[before], static_cast<std::streamsize>(chunk));
        } catch (...) {
            text.resize(before +
                        static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
            throw;
        }
        const auto got = static_cast<std::size_t>(in.gcount());
        text.resize(before + got);
        if (got < chunk) {
            return;
        }
        count -= got;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tests and directories

bool exists(const std::string& path) {
    struct stat status {};
    return file_status(strip_trailing_separators(path), status);
}

bool is_directory(const std::string& path) {
    struct stat status {};
    return file_status(strip_trailing_separators(path), status) && S_ISDIR(status.st_mode);
}

bool is_executable(const std::string& path) {
    struct stat status {};
    return file_status(path, status) && (status.st_mode & 0111) != 0 &&
           (status.st_mode & 0x4000) == 0;
}

bool make_directory(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode) == 0;
}

bool remove_directory(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool make_directories(const std::string& path, mode_t mode) {
    const auto [parent, leaf] = split_parent(path);
    if (parent.empty() || leaf.empty() || exists(parent)) {
        return make_directory(path, mode);
    }
    if (!make_directories(parent, mode) && errno != EEXIST) {
        return false;
    }
    if (leaf == ".") {
        return true;
    }
    return make_directory(path, mode);
}

bool remove_directories(const std::string& path) {
    remove_directory(path);
    auto [parent, leaf] = split_parent(path);
    while (!parent.empty() && !leaf.empty()) {
        if (!remove_directory(parent)) {
            return false;
        }
        std::tie(parent, leaf) = split_path(parent);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Listings

std::vector<std::string> list_directory(const std::string& directory) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    try {
        for (fs::directory_iterator entry(directory.empty() ? std::string(".") : directory), end;
             entry != end; ++entry) {
            names.push_back(entry->path().filename().string());
        }
    } catch (const fs::filesystem_error&) {
        // A directory that cannot be read (or read further) lists what was read so far.
    }
    return names;
}

std::vector<std::string> list_directory(const std::string& directory, const std::string& pattern) {
    std::string expression = pattern;
    zel::wildcard_to_regex(expression);
    return zel::filter_matching_icase(list_directory(directory), expression);
}

std::vector<std::string> prefix_paths(const std::string& directory,
                                      const std::vector<std::string>& names, char separator) {
    // Entry names are names inside the directory, even one such as 'c:x' that would stand for
    // a drive or device as a path of its own.
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& name : names) {
        paths.push_back(detail::append_component(directory, name, separator));
    }
    return paths;
}

std::vector<std::string> list_paths(const std::string& directory) {
    return prefix_paths(directory, list_directory(directory), '/');
}

std::vector<std::string> list_paths(const std::string& directory, const std::string& pattern) {
    return prefix_paths(directory, list_directory(directory, pattern), '/');
}

// ---------------------------------------------------------------------------------------------
// Places

std::string module_path(void* handle) {
    if (handle != nullptr) {
        return std::string();
    }
    std::string buffer(1024, '\0');
    for (;;) {
        const ssize_t length = ::readlink(own_executable_link, &buffer[0], buffer.size());
        if (length < 0) {
            return std::string();
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string executable_path() {
    return module_path(nullptr);
}

std::string executable_directory() {
    return split_path(executable_path()).first;
}

std::string home_path() {
    const char* value = std::getenv(home_path_variable);
    return value != nullptr ? value : std::string();
}

std::string separator() {
    return "/";
}

std::string temp_directory() {
    // A variable set to the empty text names no directory, so it counts as not set.
    for (const char* name : temp_variables) {
        if (const char* value = non_empty_variable(name)) {
            return value;
        }
    }
    if (is_directory(default_temp_directory)) {
        return default_temp_directory;
    }
    try {
        // Temporary files go to the per-user settings directory when the host has no /tmp.
        return zel::persistence::make_user_config_directory();
    } catch (const std::runtime_error&) {
        return executable_directory();
    }
}

bool same_file(const std::string& first, const std::string& second) {
    const file_identity b = identity_of(second);
    const file_identity a = identity_of(first);
    return a.device == b.device && a.inode == b.inode;
}

std::string absolute_path(filesystem& fs, const std::string& path, char separator) {
    if (path_type_of(path) == path_type::absolute) {
        return normalise_path(fs.current_drive() + path, separator);
    }
    return normalise_path(join_path(fs.current_directory(), path, '/'), separator);
}

std::string absolute_path(const std::string& path, char separator) {
    real_filesystem fs;
    return absolute_path(fs, path, separator);
}

// ---------------------------------------------------------------------------------------------
// Streams

std::string read_text(std::istream& in, std::size_t count) {
    std::string text;
    read_into(in, count, text);
    return text;
}

std::string peek_text(std::istream& in, std::size_t count) {
    std::streambuf* buffer = in.rdbuf();
    if (count == 0 || buffer == nullptr || !in.good()) {
        // Nothing can be read, so nothing changes.
        return std::string();
    }
    const std::streampos position = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);

    std::string text;
    // Seeks back when the stream has a position; otherwise (a pipe) hands the bytes back to the
    // stream's buffer one by one.
    auto put_back = [&]() {
        in.clear();
        if (position != std::streampos(-1)) {
            return buffer->pubseekpos(position, std::ios_base::in) == position;
        }
        for (auto c = text.rbegin(); c != text.rend(); ++c) {
            if (buffer->sputbackc(*c) == std::char_traits<char>::eof()) {
                return false;
            }
        }
        return true;
    };
    try {
        read_into(in, count, text);
    } catch (...) {
        put_back();
        throw;
    }
    if (!put_back()) {
        in.setstate(std::ios_base::badbit);
        throw system_error(stream_not_restored);
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// The host's file system behind the interface

std::string real_filesystem::program_directory() {
    return executable_directory();
}

std::string real_filesystem::current_directory() {
    std::unique_ptr<char, decltype(&std::free)> directory(::getcwd(nullptr, 0), &std::free);
    if (!directory) {
        const int error = errno;
        throw system_error(no_current_directory + host_error_text(error));
    }
    return std::string(directory.get());
}

std::string real_filesystem::current_drive() {
    return std::string();
}

std::string real_filesystem::home_directory() {
    return home_path();
}

bool real_filesystem::chdir(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

bool real_filesystem::exists(const std::string& path) {
    return file_ops::exists(path);
}

bool real_filesystem::is_directory(const std::string& path) {
    return file_ops::is_directory(path);
}

std::vector<std::string> real_filesystem::list(const std::string& directory) {
    return list_directory(directory);
}

std::vector<std::string> real_filesystem::list(const std::string& directory,
                                               const std::string& pattern) {
    return list_directory(directory, pattern);
}

std::vector<std::string> real_filesystem::list_paths(const std::string& directory) {
    return file_ops::list_paths(directory);
}

std::vector<std::string> real_filesystem::list_paths(const std::string& directory,
                                                     const std::string& pattern) {
    return file_ops::list_paths(directory, pattern);
}

} // namespace file_ops
