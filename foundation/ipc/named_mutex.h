#pragma once

// A mutex shared by name between the processes of one host: a record lock on the first byte of
// a lock file. Record locks belong to a process and the kernel drops them when it ends, so a
// held named mutex also tells others that its holder is alive.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace zel {

namespace ipc {

// The maker's prefix that every host-wide object name carries.
std::string name_prefix();

// The name itself when it already carries the prefix, otherwise "." + prefix + "." + name.
std::string qualified_name(const std::string& name);

// Where lock files live unless a caller (a test) names another directory.
extern const char* const default_lock_directory;

// False for a name that could reach another path than the one it names: one that contains
// "/" or a zero byte. Without a "/", dots are ordinary bytes of the one file name.
bool is_safe_name(const std::string& name);

// Why is_safe_name refused a name, for the error that reports it.
constexpr const char* unsafe_name_reason = "the name may not contain '/' or a zero byte";

} // namespace ipc

class mutex_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class named_mutex {
public:
    // A limit of all ones waits without end.
    static constexpr std::uint64_t no_limit = ~std::uint64_t{0};

    // Opens or creates the lock file of the qualified name in the lock directory; directory
    // must end with "/". The file is created with the given access mode; a lock asked for as
    // private to its owner (no group or other bits) must belong to this user and grant nobody
    // else access, or it is refused.
    explicit named_mutex(const std::string& name,
                         const std::string& directory = ipc::default_lock_directory,
                         unsigned mode = 0666);
    ~named_mutex();
    named_mutex(const named_mutex&) = delete;
    named_mutex& operator=(const named_mutex&) = delete;

    // One attempt: true when taken, false when another process holds the lock.
    bool try_lock();
    // Attempts every millisecond until taken (true) or limit microseconds have passed (false).
    bool timed_lock(std::uint64_t limit);
    void lock();
    // Releases the lock however often this process took it.
    void unlock();

    const std::string& name() const noexcept { return name_; }
    const std::string& path() const noexcept { return path_; }

private:
    bool attempt();

    std::string name_;
    std::string path_;
    int descriptor_;
};

template <typename Mutex>
class unique_lock {
public:
    explicit unique_lock(Mutex& mutex, bool owns = false) noexcept : mutex_(&mutex), owns_(owns) {}
    ~unique_lock() { unlock(); }
    unique_lock(const unique_lock&) = delete;
    unique_lock& operator=(const unique_lock&) = delete;

    void lock() {
        mutex_->lock();
        owns_ = true;
    }
    void unlock() {
        if (owns_) {
            owns_ = false;
            mutex_->unlock();
        }
    }
    bool owns_lock() const noexcept { return owns_; }
    Mutex* mutex() const noexcept { return mutex_; }

private:
    Mutex* mutex_;
    bool owns_;
};

using shared_named_lock = std::shared_ptr<unique_lock<named_mutex>>;

// Takes the mutex and returns the owning lock in a shared holder: the lock is released when
// the last holder goes. With a limit, waits at most that many microseconds and then throws
// mutex_error naming the mutex.
shared_named_lock lock_shared(named_mutex& mutex, std::uint64_t limit = named_mutex::no_limit);

} // namespace zel
