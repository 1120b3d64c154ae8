#pragma once

// The locks that keep the processes of one host apart on a probe. Both are whole-file write
// locks of the foundation's named mutex: the probe lock, taken around every target operation and
// re-entrant within a process, and the connection lock, tried once when a probe is connected for
// exclusive use and held while it stays connected.

#include "foundation/ipc/named_mutex.h"
#include "protocol/client/probe_identifier.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// The name of a probe's locks: the printed identifier for the network and simulator kinds, the
// device name for the hardware probe families. A name is one file name in the lock directory,
// so a "/" (a serial device of a remote kind) and the escape character itself are escaped.
std::string ProbeLockName(const VrellSerialNum& id);

// What follows the probe lock's name in the name of the connection lock.
extern const char* const connection_lock_suffix;

class CVrellLockFail : public std::runtime_error {
public:
    CVrellLockFail();
};

// What follows the probe lock's name in the name of its holder file.
extern const char* const holder_file_suffix;

// The probe lock of one connected probe, shared by the probe's record and every CVrellLock on it.
//
// Beside the lock file lies its holder file: whoever takes the lock first in its process finds
// there the process id and number (16 bytes, host order) of the last holder, and, unless they are
// its own from its last holding, writes its own while it holds the lock. Finding another record
// than its own tells that another process (or another mutex of this one) has held the probe
// since, and may have run, stepped or reset its targets.
class recursive_mutex {
public:
    // The directory (ending with "/") is the system's lock directory unless a test names another.
    explicit recursive_mutex(const std::string& name,
                             const std::string& directory = zel::ipc::default_lock_directory);
    ~recursive_mutex();
    recursive_mutex(const recursive_mutex&) = delete;
    recursive_mutex& operator=(const recursive_mutex&) = delete;

    // Called by the first holder of this process with the lock taken: reads and rewrites the
    // holder file. A file that cannot be opened, read or written counts as held by another.
    void StampHolding();
    // Whether another process may have held the lock since the last call (true at first);
    // clears the mark.
    bool TakeOtherHolderSeen();

    zel::named_mutex mutex;
    // How many holders of this process hold the lock.
    std::int32_t count = 0;

private:
    // The holder file, open while the mutex lives; -1 when it cannot be used. It is never locked,
    // so closing it drops no lock.
    int holderFile_ = -1;
    // The file's record mapped shared, or null when the file cannot be mapped.
    const volatile std::uint64_t* holderRecord_ = nullptr;
    std::uint64_t lastStamp_ = 0;
    bool otherHolderSeen_ = true;
};

// A scoped holder of a process-wide file lock that nests: the first holder takes the file lock,
// further holders raise the count, and only the last release unlocks the file, whatever the
// order of the releases. A further holder asks nothing of the system: the file lock belongs to
// the process, which holds it already, so asking again could only be granted at once (a script
// call's nested holdings cost no system call each). The count is guarded by whoever serialises
// the holders of one count (the registry's mutex for the probe locks).
template <typename Mutex>
class RecursiveLock {
public:
    // Waits at most timeout microseconds (all ones: without limit; 0: one attempt) and throws
    // CVrellLockFail, leaving the count as it was, when the lock is not granted in time.
    RecursiveLock(Mutex& mutex, std::int32_t& count, std::uint64_t timeout)
        : mutex_(&mutex), count_(&count) {
        if (count <= 0 && !mutex.timed_lock(timeout)) {
            throw CVrellLockFail();
        }
        locked_ = true;
        ++*count_;
    }

    // Waits without limit.
    RecursiveLock(Mutex& mutex, std::int32_t& count) : mutex_(&mutex), count_(&count) {
        if (count <= 0) {
            mutex.lock();
        }
        locked_ = true;
        ++*count_;
    }

    ~RecursiveLock() {
        const std::int32_t before = (*count_)--;
        if (before >= 2) {
            return;
        }
        if (locked_) {
            mutex_->unlock();
        }
        *count_ = 0;
    }

    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

private:
    Mutex* mutex_;
    bool locked_ = false;
    std::int32_t* count_;
};

// One holding of a probe lock, blocking until granted; keeps the probe's mutex alive.
class CVrellLock {
public:
    explicit CVrellLock(std::shared_ptr<recursive_mutex> mutex);
    CVrellLock(const CVrellLock&) = delete;
    CVrellLock& operator=(const CVrellLock&) = delete;

private:
    std::shared_ptr<recursive_mutex> mutex_;
    RecursiveLock<zel::named_mutex> holder_;
};

// The connection lock a probe record keeps: its own mutex and count, and the holder that holds
// it from a successful Acquire until the record goes.
class ProbeConnectionLock {
public:
    // Creates the lock file but takes no lock.
    explicit ProbeConnectionLock(const VrellSerialNum& id,
                                 const std::string& directory = zel::ipc::default_lock_directory);

    // One attempt; a lock another process holds fails with Scripting::FailedToConnectToProbe.
    // A holder stored before is replaced (and released) only after the new one is taken.
    void Acquire();
    bool Held() const { return connectionLock != nullptr; }
    const zel::named_mutex& Mutex() const { return connectionMutex; }

private:
    zel::named_mutex connectionMutex;
    std::int32_t connectionCount = 0;
    // Declared last, so that it is released before the mutex goes.
    std::shared_ptr<RecursiveLock<zel::named_mutex>> connectionLock;
};
