/*
 * Provides scratch and current directories that are undone by destructors, along with helpers for
 * inspecting files, moving their time stamps and making unique names. A working_directory placed
 * inside a scratch_directory has to end first, so that the process has left the directory before
 * it is removed. The file helpers report failure through their result, as false or an empty value,
 * rather than by throwing.
 */
#include "foundation/tests/support/scratch_directory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace test_support {

scratch_directory::scratch_directory() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/xq-test-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated copy.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (::mkdtemp(text.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = std::string(text.data()) + "/";
}

scratch_directory::~scratch_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

working_directory::working_directory(const std::string& path) {
    std::error_code error;
    previous_ = std::filesystem::current_path(error).string();
    if (error || ::chdir(path.c_str()) != 0) {
        throw std::runtime_error("cannot change to the directory " + path);
    }
}

working_directory::~working_directory() {
    // A destructor cannot report the failure, and carrying on would resolve later relative paths
    // in the wrong directory.
    if (::chdir(previous_.c_str()) != 0) {
        std::abort();
    }
}

std::vector<std::string> directory_entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    // A directory that cannot be opened gives an empty list.
    for (dirent* entry; dir != nullptr && (entry = ::readdir(dir)) != nullptr;) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    return names;
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool advance_modification_time(const std::string& path, long seconds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    // With a modification time of 100, a status-change time of 250 and seconds of 10, the new
    // modification time is 260. Fractions of a second are dropped from both stamps.
    const timeval times[2] = {{st.st_atime, 0}, {std::max(st.st_mtime, st.st_ctime) + seconds, 0}};
    return ::utimes(path.c_str(), times) == 0;
}

std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process id separates processes, including a forked child that inherits the salt and counter;
// the counter separates calls within one process.
std::string unique_token() {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    return std::to_string(::getpid()) + "-" + std::to_string(salt % 100000) + "-" +
           std::to_string(counter++);
}

} // namespace test_support
