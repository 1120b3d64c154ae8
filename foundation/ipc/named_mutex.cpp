#include "foundation/ipc/named_mutex.h"

#include "foundation/settings/time_spec.h"
#include "foundation/text/strings.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace ipc {

const char* const default_lock_directory = "/var/tmp/";

std::string name_prefix() {
    return std::string("com.") + "zelkin";
}

std::string qualified_name(const std::string& name) {
    const std::string prefix = name_prefix();
    if (name.find(prefix) != std::string::npos) {
        return name;
    }
    return "." + prefix + "." + name;
}

bool is_safe_name(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace ipc

namespace {

const char* const create_failure = "mutex_error : Could not create mutex '";
const char* const lock_failure = "mutex_error : Could not create lock mutex '";
const char* const wait_failure = "mutex_error : Could not lock mutex '";
const char* const not_a_file_reason = "the lock file is not a regular file";
const char* const not_private_reason =
    "the lock file is shared with other users but was asked for as private";

// Bounds the create-or-open race with a process that keeps removing the file.
constexpr int open_attempts = 100;

std::string failure(const char* what, const std::string& name, const std::string& reason) {
    return what + name + "' : " + reason;
}

std::string system_text(int error) {
    return std::strerror(error);
}

// Opens the lock file, creating it readable and writable by every user. The mode is set on the
// descriptor so that the process's file-creation mask is never touched. Symbolic links are not
// followed and only a regular file is accepted, so the name cannot be turned into another
// file or a FIFO that would block.
int open_lock_file(const std::string& name, const std::string& path, mode_t mode) {
    const int common = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int error = 0;
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
        int fd = ::open(path.c_str(), common | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            if (::fchmod(fd, mode) != 0) {
                error = errno;
                ::close(fd);
                throw mutex_error(failure(create_failure, name, system_text(error)));
            }
            return fd;
        }
        if (errno != EEXIST) {
            error = errno;
            break;
        }
        fd = ::open(path.c_str(), common);
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                throw mutex_error(failure(create_failure, name, not_a_file_reason));
            }
            if ((mode & 077) == 0 && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
                ::close(fd);
                throw mutex_error(failure(create_failure, name, not_private_reason));
            }
            return fd;
        }
        error = errno;
        if (error != ENOENT) {
            break;
        }
    }
    throw mutex_error(failure(create_failure, name, system_text(error)));
}

// Record locks belong to the process and the file: closing any descriptor of a lock file drops
// every lock the process holds on it. So the objects of one process that name the same lock
// file share one descriptor, closed when the last of them goes; closing one object never
// releases a lock another one took.
struct shared_descriptor {
    int fd;
    dev_t device;
    ino_t inode;
    int users;
};

std::mutex& descriptor_table_lock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, shared_descriptor>& descriptor_table() {
    static auto* table = new std::map<std::string, shared_descriptor>();
    return *table;
}

int acquire_descriptor(const std::string& name, const std::string& path, mode_t mode) {
    std::lock_guard<std::mutex> hold(descriptor_table_lock());
    auto& table = descriptor_table();
    auto found = table.find(path);
    struct stat st {};
    if (found != table.end() && ::lstat(path.c_str(), &st) == 0 &&
        st.st_dev == found->second.device && st.st_ino == found->second.inode) {
        if ((mode & 077) == 0 && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
            throw mutex_error(failure(create_failure, name, not_private_reason));
        }
        ++found->second.users;
        return found->second.fd;
    }
    const int fd = open_lock_file(name, path, mode);
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw mutex_error(failure(create_failure, name, system_text(error)));
    }
    if (found != table.end()) {
        // The file was replaced: the old descriptor stays with the objects that hold it, and is
        // no longer found by name.
        const shared_descriptor old = found->second;
        table.erase(found);
        table.emplace(path + '\0' + std::to_string(old.fd), old);
    }
    table[path] = shared_descriptor{fd, st.st_dev, st.st_ino, 1};
    return fd;
}

void release_descriptor(int fd) {
    std::lock_guard<std::mutex> hold(descriptor_table_lock());
    auto& table = descriptor_table();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->second.fd == fd) {
            if (--it->second.users == 0) {
                ::close(fd);
                table.erase(it);
            }
            return;
        }
    }
}

struct flock first_byte(short type) {
    struct flock record {};
    record.l_type = type;
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 1;
    return record;
}

} // namespace

named_mutex::named_mutex(const std::string& name, const std::string& directory, unsigned mode)
    : name_(name), descriptor_(-1) {
    const std::string qualified = ipc::qualified_name(name);
    if (!ipc::is_safe_name(qualified)) {
        // Escaped, so that a zero byte does not cut the message short.
        throw mutex_error(failure(create_failure, zel::escape(name), ipc::unsafe_name_reason));
    }
    path_ = directory + qualified;
    descriptor_ = acquire_descriptor(name_, path_, static_cast<mode_t>(mode));
}

named_mutex::~named_mutex() {
    release_descriptor(descriptor_);
}

bool named_mutex::attempt() {
    struct flock record = first_byte(F_WRLCK);
    if (::fcntl(descriptor_, F_SETLK, &record) == 0) {
        return true;
    }
    const int error = errno;
    if (error == EAGAIN || error == EACCES) {
        return false;
    }
    throw mutex_error(failure(lock_failure, name_, system_text(error)));
}

bool named_mutex::try_lock() {
    return attempt();
}

bool named_mutex::timed_lock(std::uint64_t limit) {
    const bool unlimited = limit == no_limit;
    const std::uint64_t start = unlimited ? 0 : zel::monotonic_microseconds();
    auto remaining = [&]() -> std::uint64_t {
        if (unlimited) {
            return no_limit;
        }
        const std::uint64_t elapsed = zel::monotonic_microseconds() - start;
        return elapsed >= limit ? 0 : limit - elapsed;
    };
    for (;;) {
        if (attempt()) {
            return true;
        }
        if (remaining() != 0) {
            const timespec pause{0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
        if (remaining() == 0) {
            return false;
        }
    }
}

void named_mutex::lock() {
    if (!timed_lock(no_limit)) {
        throw mutex_error(failure(wait_failure, name_, system_text(errno)));
    }
}

void named_mutex::unlock() {
    struct flock record = first_byte(F_UNLCK);
    ::fcntl(descriptor_, F_SETLK, &record);
}

shared_named_lock lock_shared(named_mutex& mutex, std::uint64_t limit) {
    if (limit == named_mutex::no_limit) {
        auto held = std::make_shared<unique_lock<named_mutex>>(mutex);
        held->lock();
        return held;
    }
    if (!mutex.timed_lock(limit)) {
        throw mutex_error(failure(wait_failure, mutex.name(),
                                  "another process has held it for more than " +
                                      std::to_string(limit / 1000) + " ms"));
    }
    try {
        return std::make_shared<unique_lock<named_mutex>>(mutex, true);
    } catch (...) {
        mutex.unlock();
        throw;
    }
}

} // namespace zel
