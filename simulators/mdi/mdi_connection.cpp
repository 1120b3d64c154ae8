/*
 * Opens and closes a connection to an MDI library and routes the library's console callbacks to
 * the object that owns each handle. Constructing a connection checks the version range, connects,
 * and enters the environment handle in a process-wide registry; devices and groups added later are
 * entered for the same owner. The two C callbacks receive only a handle, so they look up the owner
 * there and pass text to it or fetch text from it. Destruction removes the entries and closes in
 * the order devices, groups, environment.
 */
#include "simulators/mdi/mdi_connection.h"

#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "simulators/mdi/tulk_process.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace simulator {

namespace {

constexpr MDIHandleT not_connected = static_cast<MDIHandleT>(-1);

// The registry lock stays held while the owner handles the text, so another thread cannot erase
// the entry halfway through. The mutex must be recursive because lookup takes it again on this
// thread.
extern "C" MDIInt32 mdi_output_callback(MDIHandleT handle, MDIInt32, char* buffer, MDIInt32 count) {
    auto& registry = mdi_callback_registry::instance();
    std::lock_guard<std::recursive_mutex> hold(registry.mutex());
    mdi_callbacks* callbacks = registry.lookup(handle);
    if (callbacks == nullptr) {
        return -2;
    }
    // The sign is tested before the cast: a count of -1 would otherwise turn into an enormous
    // std::size_t.
    callbacks->output(buffer == nullptr || count <= 0
                          ? std::string()
                          : std::string(buffer, static_cast<std::size_t>(count)));
    return 0;
}

extern "C" MDIInt32 mdi_input_callback(MDIHandleT handle, MDIInt32, MDIInt32, char** buffer,
                                       MDIInt32* count) {
    auto& registry = mdi_callback_registry::instance();
    std::lock_guard<std::recursive_mutex> hold(registry.mutex());
    mdi_callbacks* callbacks = registry.lookup(handle);
    // The text stays valid until the next request: the link keeps it.
    static char empty[1] = {0};
    // Both results are filled in even on failure, so a caller that ignores the -2 still reads an
    // empty text.
    if (callbacks == nullptr) {
        *buffer = empty;
        *count = 0;
        return -2;
    }
    // The library receives a bare pointer into this string, so it must outlive the call; being per
    // thread, it is not overwritten by a request on another thread.
    static thread_local std::string text;
    text = callbacks->take_text();
    *buffer = text.empty() ? empty : &text[0];
    *count = static_cast<MDIInt32>(text.size());
    return 0;
}

// A version packs the major number above the low 16 bits: 0x00020020 gives major 2 and minor 32.
unsigned major_of(MDIVersionT v) {
    return v >> 16;
}
unsigned minor_of(MDIVersionT v) {
    return v & 0xffffu;
}

} // namespace

mdi_callback_registry& mdi_callback_registry::instance() {
    // Never deleted, so a callback that arrives during static destruction still finds a live
    // registry and mutex.
    static mdi_callback_registry* registry = new mdi_callback_registry; // lives to the end
    return *registry;
}

void mdi_callback_registry::set_default(mdi_callbacks* callbacks) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    default_ = callbacks;
}

void mdi_callback_registry::insert(MDIHandleT handle, mdi_callbacks* callbacks) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // emplace leaves an existing entry alone, so a handle inserted twice keeps its first owner
    // until it is erased.
    entries_.emplace(handle, callbacks);
}

void mdi_callback_registry::erase(MDIHandleT handle) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    entries_.erase(handle);
}

mdi_callbacks* mdi_callback_registry::lookup(MDIHandleT handle) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    const auto found = entries_.find(handle);
    // A handle without an entry falls back to the default owner, which covers callbacks made
    // before the handle is registered; the result is null if no default is set.
    return found == entries_.end() ? default_ : found->second;
}

// Lists the known bits in table order, so 0x14 ends in "TraceOutput,TargetGroups". Bits outside
// the table are left out silently.
std::string mdi_capability_text(MDIUint32 capabilities) {
    static const std::pair<MDIUint32, const char*> names[] = {
        {0x1, "NoParser"}, {0x4, "TraceOutput"},  {0x8, "TraceCtrl"}, {0x10, "TargetGroups"},
        {0x20, "PDTrace"}, {0x40, "TraceFetchI"}, {0x80, "TC"},       {0x100, "Teams"},
    };
    std::string text = "MDIConnect succeeded, capabilities are ";
    bool first = true;
    for (const auto& name : names) {
        if ((capabilities & name.first) != 0) {
            text += first ? "" : ",";
            text += name.second;
            first = false;
        }
    }
    return text;
}

mdi_connection::mdi_connection(std::shared_ptr<tulk_process> process,
                               std::shared_ptr<mdi_lib> functions, mdi_callbacks& owner,
                               zel::logger& logger)
    : process_(std::move(process)), functions_(std::move(functions)), owner_(owner) {
    std::strncpy(configuration_.User, "Marlstone Debugger", sizeof configuration_.User - 1);
    configuration_.MDICBOutput = mdi_output_callback;
    configuration_.MDICBInput = mdi_input_callback;

    MDIVersionRangeT range{};
    mdi_result_check(functions_->MDIVersion(&range), "read version");
    logger.info(zel::format_text("MDI Version Oldest: %u.%u, Newest: %u.%u.",
                                 major_of(range.oldest), minor_of(range.oldest),
                                 major_of(range.newest), minor_of(range.newest)));
    // Packed versions compare as plain integers, major first, and both ends of the range are
    // inclusive.
    if (range.oldest > mdi::required_version || range.newest < mdi::required_version) {
        const std::string text = zel::format_text(
            "MDI Version invalid. wanted %d.%d but available are Oldest: %u.%u, Newest: %u.%u", 2,
            32, major_of(range.oldest), minor_of(range.oldest), major_of(range.newest),
            minor_of(range.newest));
        logger.error(text);
        throw exceptions::simulator_error(text);
    }
    logger.info(zel::format_text("MDI Version Using: %u.%u.", 2u, 32u));
    MDIHandleT handle = not_connected;
    mdi_result_check(functions_->MDIConnect(mdi::required_version, &handle, &configuration_),
                     "MDIConnect");
    // Stored only after the result check, since the destructor takes any value other than
    // not_connected as an open connection.
    environment_ = handle;
    mdi_callback_registry::instance().insert(environment_, &owner_);
    logger.info(mdi_capability_text(configuration_.MDICapability));
}

void mdi_connection::add_device(MDIHandleT handle) {
    devices_.push_back(handle);
    mdi_callback_registry::instance().insert(handle, &owner_);
}

void mdi_connection::add_group(MDIHandleT handle) {
    groups_.push_back(handle);
    mdi_callback_registry::instance().insert(handle, &owner_);
}

mdi_connection::~mdi_connection() {
    if (environment_ == not_connected) {
        return;
    }
    auto& registry = mdi_callback_registry::instance();
    try {
        // Newest first, with each entry erased before its handle is closed, so output during the
        // close no longer reaches this owner through that entry.
        for (auto it = devices_.rbegin(); it != devices_.rend(); ++it) {
            registry.erase(*it);
            functions_->MDIClose(*it, 0);
        }
        for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
            registry.erase(*it);
            functions_->MDITGClose(*it, 0);
        }
    } catch (const std::runtime_error&) {
        // Closing never fails the caller.
    }
    registry.erase(environment_);
    mdi_result_warn(functions_->MDIDisconnect(environment_, 0), "disconnect", stdout_progress());
}

} // namespace simulator
