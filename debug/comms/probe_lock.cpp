#include "debug/comms/probe_lock.h"

#include "scripting/values/script_error.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const lock_fail_text = "Unable to acquire target";
const char* const in_use_text = "is already in use by another process";

// The highest type number of the hardware probe families, whose locks use the device name.
constexpr std::int32_t last_hardware_type = VrellSerialNum::ZaRedad;

// Keeps every name one file name and distinct names distinct; a name without '/' or '%' is left
// as it is, so that it names the same file as in every other process on the host.
std::string escape_file_name(const std::string& name) {
    std::string escaped;
    for (const char c : name) {
        if (c == '%') {
            escaped += "%25";
        } else if (c == '/') {
            escaped += "%2f";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The holder record: process id and stamp, 8 bytes each.
constexpr std::size_t holder_record_size = 16;

// This process's id, asked of the system once (and again in a child after a fork).
std::uint64_t ProcessId() {
    static std::atomic<std::uint64_t> known{0};
    static std::once_flag forks;
    std::call_once(forks, [] { ::pthread_atfork(nullptr, nullptr, [] { known = 0; }); });
    std::uint64_t id = known.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<std::uint64_t>(::getpid());
        known.store(id, std::memory_order_relaxed);
    }
    return id;
}

} // namespace

const char* const connection_lock_suffix = "_connection";

std::string ProbeLockName(const VrellSerialNum& id) {
    const std::string name =
        id.type >= 0 && id.type <= last_hardware_type ? id.LabelText() : id.ToString();
    return escape_file_name(name);
}

CVrellLockFail::CVrellLockFail() : std::runtime_error(lock_fail_text) {}

const char* const holder_file_suffix = "_holder";

recursive_mutex::recursive_mutex(const std::string& name, const std::string& directory)
    : mutex(name, directory) {
    // Beside the lock file, with the same care: no links followed, a regular file only, open to
    // every user as the lock file is.
    const std::string path = mutex.path() + holder_file_suffix;
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        ::fchmod(fd, 0666);
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), flags);
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    holderFile_ = fd;
    // The record is read through a shared mapping of the file, which shows what any process
    // last wrote (through the file or a mapping of its own) without a system call; a file too
    // short for a record gets one of zeros first (lengthening never cuts a record another
    // process is writing). Without a mapping the record is read from the file.
    if (fd >= 0 && (st.st_size >= static_cast<off_t>(holder_record_size) ||
                    ::ftruncate(fd, holder_record_size) == 0)) {
        void* mapped = ::mmap(nullptr, holder_record_size, PROT_READ, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED) {
            holderRecord_ = static_cast<const std::uint64_t*>(mapped);
        }
    }
}

recursive_mutex::~recursive_mutex() {
    if (holderRecord_ != nullptr) {
        ::munmap(const_cast<std::uint64_t*>(holderRecord_), holder_record_size);
    }
    if (holderFile_ >= 0) {
        ::close(holderFile_);
    }
}

void recursive_mutex::StampHolding() {
    if (holderFile_ < 0) {
        otherHolderSeen_ = true;
        return;
    }
    const std::uint64_t self = ProcessId();
    std::uint64_t found[2] = {0, 0};
    bool read = true;
    if (holderRecord_ != nullptr) {
        // Written only under the lock, which this holder holds.
        found[0] = holderRecord_[0];
        found[1] = holderRecord_[1];
    } else {
        read = ::pread(holderFile_, found, sizeof found, 0) == static_cast<ssize_t>(sizeof found);
    }
    const bool mine = read && found[0] == self && found[1] == lastStamp_ && lastStamp_ != 0;
    if (mine) {
        // Still this holder's own record: nobody came between, and any other holder will tell
        // it from its own.
        return;
    }
    otherHolderSeen_ = true;
    // Numbers are drawn for the whole process, so that two mutexes of one name in one process
    // also tell each other's holdings apart.
    static std::atomic<std::uint64_t> stamps{0};
    const std::uint64_t written[2] = {self, ++stamps};
    if (::pwrite(holderFile_, written, sizeof written, 0) == static_cast<ssize_t>(sizeof written)) {
        lastStamp_ = written[1];
    } else {
        // Nothing of this holder's is there to be recognised next time.
        lastStamp_ = 0;
    }
}

bool recursive_mutex::TakeOtherHolderSeen() {
    const bool seen = otherHolderSeen_;
    otherHolderSeen_ = false;
    return seen;
}

CVrellLock::CVrellLock(std::shared_ptr<recursive_mutex> mutex)
    : mutex_(std::move(mutex)), holder_(mutex_->mutex, mutex_->count) {
    if (mutex_->count == 1) {
        mutex_->StampHolding();
    }
}

ProbeConnectionLock::ProbeConnectionLock(const VrellSerialNum& id, const std::string& directory)
    : connectionMutex(ProbeLockName(id) + connection_lock_suffix, directory) {}

void ProbeConnectionLock::Acquire() {
    try {
        connectionLock =
            std::make_shared<RecursiveLock<zel::named_mutex>>(connectionMutex, connectionCount, 0);
    } catch (const CVrellLockFail&) {
        throw Scripting::FailedToConnectToProbe(in_use_text);
    }
}
