/*
 * Finds the directories for settings from the environment, maps a topic to a file name in them,
 * and reads, saves or updates that file. The directory functions throw when a directory cannot be
 * named or used; the three functions that return a topic's section catch this and fall back, in
 * the end to an empty section. Saving creates the user's directory first and lets failures out.
 * Updating does the same, but reads, changes and writes under one file lock.
 */
#include "foundation/settings/user_config.h"

#include "foundation/os/file_system.h"
#include "foundation/os/path_name.h"
#include "foundation/settings/ini_section.h"
#include "foundation/settings/section_impl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zel {
namespace persistence {

namespace {

const char* const home_variable = "HOME";
const char* const user_home_variable = "ZELKIN_USER_HOME";
const char* const user_config_variable = "ZELKIN_USER_CONFIG";
const char* const tools_leaf = "zelkin";
const char* const user_config_leaf = ".com.zelkin";
const char* const system_root = "/etc";
const char* const topic_suffix = "_config";
// The settings may hold host names and paths the user would rather keep private.
const mode_t user_config_mode = 0700;

// A variable set to the empty text counts as not set.
const char* variable(const char* name) {
    // The pointer leads into the environment and may go stale when a variable is changed, so
    // callers copy the text into a string at once.
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// "My Topic" becomes my_topic_config. Topics that differ only in ASCII case, or in blank against
// underscore, share one file. Other characters stay, slashes included.
std::string topic_file_name(const std::string& topic) {
    std::string name = topic;
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == ' ') {
            c = '_';
        }
    }
    return name + topic_suffix;
}

iosection load_config(const std::string& directory, const std::string& topic) {
    return load_ini_file(config_file_path(directory, topic), default_import_opener,
                         default_import_resolver);
}

const char* const lock_suffix = ".lock";
// Applies only when the open creates the file; an existing lock file keeps its mode.
const mode_t lock_file_mode = 0600;

// An exclusive lock on a file, held while the object lives. The lock belongs to this open of
// the file, so two threads of one process exclude each other as two processes do.
class exclusive_file_lock {
public:
    // Waits until the lock is free. O_CLOEXEC closes the descriptor in programs this process
    // starts, which could otherwise hold the lock beyond the object's life.
    explicit exclusive_file_lock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, lock_file_mode)) {
        if (fd_ < 0) {
            throw error("Could not open lock file " + path + ": " + std::strerror(errno));
        }
        // A signal may interrupt the wait; that is no failure, so the call is repeated.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                // Saved because close may change errno. The close is needed here, since no
                // destructor runs for an object whose constructor throws.
                const int reason = errno;
                ::close(fd_);
                throw error("Could not lock file " + path + ": " + std::strerror(reason));
            }
        }
    }
    ~exclusive_file_lock() {
        // Closing the descriptor releases the lock.
        ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    exclusive_file_lock(const exclusive_file_lock&) = delete;
    exclusive_file_lock& operator=(const exclusive_file_lock&) = delete;

private:
    int fd_;
};

} // namespace

std::string home_directory() {
    const char* home = variable(home_variable);
    if (!home) {
        throw std::runtime_error("HOME environment variable is not set");
    }
    return home;
}

std::string user_home_directory() {
    // A configured directory is returned as it stands, without asking for HOME, so this works
    // where HOME is not set.
    if (const char* configured = variable(user_home_variable)) {
        return configured;
    }
    return file_ops::join_path(home_directory(), tools_leaf, '/');
}

std::string user_home_path(const std::string& name) {
    return file_ops::join_path(user_home_directory(), name, '/');
}

std::string user_config_root() {
    if (const char* configured = variable(user_config_variable)) {
        return configured;
    }
    return file_ops::join_path(home_directory(), user_config_leaf, '/');
}

std::string make_user_config_directory() {
    const std::string root = user_config_root();
    // Failing to create is no error by itself: the directory may exist already.
    file_ops::make_directory(root, user_config_mode);
    // Testing after the attempt covers a directory that was there before and one another process
    // made in the meantime. A plain file of that name ends in the exception.
    if (!file_ops::is_directory(root)) {
        throw std::runtime_error("Could not create directory " + root);
    }
    return root;
}

std::string user_config_directory() {
    const std::string root = user_config_root();
    if (!file_ops::is_directory(root)) {
        throw std::runtime_error("Could not open directory " + root);
    }
    return root;
}

std::string system_config_directory() {
    const std::string directory = file_ops::join_path(system_root, tools_leaf, '/');
    if (!file_ops::is_directory(directory)) {
        throw std::runtime_error("Could not open directory " + directory);
    }
    return directory;
}

std::string config_file_path(const std::string& directory, const std::string& topic) {
    // An error passes as it is; any other std::runtime_error becomes an error with the same text.
    try {
        return file_ops::join_path(directory, topic_file_name(topic), '/');
    } catch (const error&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw error(e.what());
    }
}

// Takes no lock and writes the given section without reading the file first, unlike
// update_user_config.
void save_user_config(const std::string& topic, const isection& section) {
    save_ini_file(config_file_path(make_user_config_directory(), topic), section);
}

void update_user_config(const std::string& topic,
                        const std::function<void(iosection& section)>& change) {
    const std::string directory = make_user_config_directory();
    // The path is worked out once, so the lock, the read and the write concern the same file even
    // if the environment changes meanwhile.
    const std::string path = config_file_path(directory, topic);
    // Taken before the read and held until the write is done. The lock sits on a file of its own,
    // which saving the topic's file does not touch.
    const exclusive_file_lock lock(path + lock_suffix);
    // As a plain read does: a file that cannot be read counts as empty.
    iosection section = make_section_impl();
    // If the load throws, the assignment does not happen and the section stays empty.
    try {
        section = load_config(directory, topic);
    } catch (const std::exception&) {
    }
    // An exception from the change skips the save and releases the lock on its way out.
    change(section);
    save_ini_file(path, section);
}

iosection user_config_section(const std::string& topic) {
    try {
        return load_config(user_config_directory(), topic);
    } catch (const std::exception&) {
        return make_section_impl();
    }
}

iosection system_config_section(const std::string& topic) {
    try {
        return load_config(system_config_directory(), topic);
    } catch (const std::exception&) {
        return make_section_impl();
    }
}

// The choice is between whole files: values missing from the user's file are not filled in from
// the system's.
iosection config_section(const std::string& topic) {
    try {
        return load_config(user_config_directory(), topic);
    } catch (const std::exception&) {
        return system_config_section(topic);
    }
}

} // namespace persistence
} // namespace zel
