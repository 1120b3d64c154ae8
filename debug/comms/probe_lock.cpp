#include "debug/comms/probe_lock.h"

#include "scripting/values/script_error.h"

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

} // namespace

const char* const connection_lock_suffix = "_connection";

std::string ProbeLockName(const VrellSerialNum& id) {
    const std::string name =
        id.type >= 0 && id.type <= last_hardware_type ? id.LabelText() : id.ToString();
    return escape_file_name(name);
}

CVrellLockFail::CVrellLockFail() : std::runtime_error(lock_fail_text) {}

recursive_mutex::recursive_mutex(const std::string& name, const std::string& directory)
    : mutex(name, directory) {}

CVrellLock::CVrellLock(std::shared_ptr<recursive_mutex> mutex)
    : mutex_(std::move(mutex)), holder_(mutex_->mutex, mutex_->count) {}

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
