#pragma once

// One open environment of a simulator library of the MIPS Debug Interface: the version check and
// connection at construction, the target groups and devices opened through it, and their closing
// at destruction. The library calls back with a handle (environment, group or device); the
// process-wide registry routes each handle's callbacks to the link that owns it, and while a link
// is being built (the registry locked by its builder) to that link.

#include "simulators/comms/mdi_support.h"
#include "simulators/mdi/mdi_lib.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zel {
class logger;
} // namespace zel

namespace simulator {

class tulk_process;

class mdi_callback_registry {
public:
    static mdi_callback_registry& instance();

    std::recursive_mutex& mutex() { return mutex_; }
    void set_default(mdi_callbacks* callbacks);
    // A handle already present keeps its first entry.
    void insert(MDIHandleT handle, mdi_callbacks* callbacks);
    void erase(MDIHandleT handle);
    // The handle's callbacks, else the default (null outside a link's construction).
    mdi_callbacks* lookup(MDIHandleT handle);

private:
    std::recursive_mutex mutex_;
    std::map<MDIHandleT, mdi_callbacks*> entries_;
    mdi_callbacks* default_ = nullptr;
};

class mdi_connection {
public:
    // Call with the registry locked. Raises exceptions::simulator_error when the library's
    // versions exclude 2.32 (without connecting) and the result check's failures when the
    // connection is refused.
    mdi_connection(std::shared_ptr<tulk_process> process, std::shared_ptr<mdi_lib> functions,
                   mdi_callbacks& owner, zel::logger& logger);
    // Closes the devices, then the groups (last opened first), then disconnects; never throws.
    ~mdi_connection();
    mdi_connection(const mdi_connection&) = delete;
    mdi_connection& operator=(const mdi_connection&) = delete;

    mdi_lib& functions() { return *functions_; }
    MDIHandleT environment() const { return environment_; }
    MDIUint32 capabilities() const { return configuration_.MDICapability; }
    // Registered for the owning link.
    void add_device(MDIHandleT handle);
    void add_group(MDIHandleT handle);
    // Gives up the simulator process, which stops when no one else holds it.
    void release_process() { process_.reset(); }

private:
    std::shared_ptr<tulk_process> process_;
    std::shared_ptr<mdi_lib> functions_;
    mdi_callbacks& owner_;
    MDIConfigT configuration_{};
    MDIHandleT environment_ = static_cast<MDIHandleT>(-1);
    std::vector<MDIHandleT> devices_;
    std::vector<MDIHandleT> groups_;
};

// "MDIConnect succeeded, capabilities are " and the names of the capability bits.
std::string mdi_capability_text(MDIUint32 capabilities);

} // namespace simulator
