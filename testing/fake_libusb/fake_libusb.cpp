// The libusb-1.0 entry points of the stand-in library, over the emulated bus of fake_bus.h.
// One process-wide mutex serialises every call. Device state (engines, kernel drivers, claims)
// belongs to the bus and outlives contexts, as a real chip's does; a context created after the
// FAKE_LIBUSB_* variables changed sees a bus built anew from them.

#include "testing/fake_libusb/fake_bus.h"
#include "testing/fake_libusb/fake_libusb_hooks.h"
#include "testing/fake_libusb/libusb_api.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/mips_board/dbu_tap.h"
#include "testing/mips_board/mips64_core.h"
#include "testing/mips_board/mips_core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Answers libusb calls from simulated devices, so a program linked against it runs with no
// hardware. A caller starts with libusb_init, which gives the context its own snapshot of the
// current bus. libusb_get_device_list wraps those devices in libusb_device objects, libusb_open
// makes a handle on one, and control and bulk transfers go through that handle to the shared
// fake_device. Bulk transfers also need the interface claimed, and a claim needs the kernel driver
// detached first. The fake_libusb_ functions at the end look at the bus built last, which may be
// newer than the one an older context holds.
extern char** environ;

// extern "C" keeps the plain libusb symbol names that callers link to, and default visibility
// exports them even when the library is built with hidden visibility.
#define FAKE_LIBUSB_EXPORT extern "C" __attribute__((visibility("default")))

using xq_testing::bus_config_error;
using xq_testing::chain_line;
using xq_testing::fake_bus_config;
using xq_testing::fake_device;

struct libusb_device {
    // The context that created this object and owns it through its devices vector.
    libusb_context* context;
    std::shared_ptr<fake_device> device;
    // Bookkeeping only: no code here frees the device when the count reaches 0. The object lives
    // until its context is destroyed.
    int references;
};

struct libusb_context {
    // The devices this context handed out, made on its first list; freed at libusb_exit.
    std::vector<std::unique_ptr<libusb_device>> devices;
    // A copy of the bus's pointers made when the context was created. A later rebuild replaces the
    // vector in bus_state, while these references keep the older devices alive for this context.
    std::vector<std::shared_ptr<fake_device>> bus;
};

struct libusb_device_handle {
    // Not owning: it points to an object held by the context, so a handle has to be closed before
    // its context is ended.
    libusb_device* device;
};

namespace {

// Not recursive, and the exported functions take it on entry. Code running under it must therefore
// call the internal helpers, not another exported function.
std::mutex lock_all;

// State shared by all contexts; read and change it only with lock_all held. The two sets hold the
// live contexts and handles, and validity checks are lookups in them.
struct bus_state {
    std::string signature;
    // Needed beside the signature: a bus never built and one built with no FAKE_LIBUSB_ variable
    // set both have an empty signature.
    bool built = false;
    int init_error = 0;
    std::vector<std::shared_ptr<fake_device>> devices;
    std::set<libusb_context*> contexts;
    std::set<libusb_device_handle*> handles;
    libusb_context* default_context = nullptr;
    // Counts the successful libusb_init calls that passed no context; the default context is
    // destroyed when libusb_exit brings it back to 0.
    int default_users = 0;
};

// Since the object is not deleted, release_chains can still walk it while the library is being
// unloaded.
bus_state& bus() {
    static bus_state* state = new bus_state; // lives to the end of the process
    return *state;
}

// Every FAKE_LIBUSB_ variable, sorted: the bus is rebuilt when this changes.
std::string environment_signature() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        // 12 is the length of the prefix, so whole "NAME=value" entries are collected, and a
        // changed value alters the signature as much as an added or removed name.
        if (std::strncmp(*entry, "FAKE_LIBUSB_", 12) == 0)
            entries.emplace_back(*entry);
    }
    // The order of environ may shift when variables are set again; sorting keeps that from looking
    // like a change and triggering a rebuild.
    std::sort(entries.begin(), entries.end());
    std::string signature;
    // The newline keeps neighbouring entries apart. With two devices and serial X the result is
    // "FAKE_LIBUSB_DEVICES=2", newline, "FAKE_LIBUSB_SERIAL=X", newline.
    for (const auto& entry : entries)
        signature += entry + '\n';
    return signature;
}

// The TAP kinds of other libraries that a chain may hold: the simulated MIPS board's MIPS32 and
// MIPS64 cores and its DBU clusters.
void add_board_kinds() {
    // Rebuilds can happen many times in a process, but the kinds are registered a single time.
    static std::once_flag added;
    std::call_once(added, [] {
        // Works in two stages, as the other two kinds do: the description is parsed at once, so
        // its errors surface when the text is read, and the returned maker holds the parsed config
        // by value and builds a TAP from it each time it is called.
        xq_testing::add_tap_kind("mips32", [](const std::string& text) {
            const xq_testing::mips_core_config config = xq_testing::parse_mips32_description(text);
            return xq_testing::device_maker(
                [config] { return xq_testing::mips_core::make_tap(config); });
        });
        xq_testing::add_tap_kind("mips64", [](const std::string& text) {
            const xq_testing::mips64_core_config config =
                xq_testing::parse_mips64_description(text);
            return xq_testing::device_maker(
                [config] { return xq_testing::mips64_core::make_tap(config); });
        });
        xq_testing::add_tap_kind("dbu", [](const std::string& text) {
            const xq_testing::dbu_cluster_config config = xq_testing::parse_dbu_description(text);
            return xq_testing::device_maker(
                [config] { return xq_testing::dbu_tap::make_tap(config); });
        });
    });
}

// Rebuilds the bus from the environment; LIBUSB_ERROR_INVALID_PARAM for a bad description or a
// chain whose TAPs cannot be made (a board core's program that does not load ...).
int rebuild_bus() {
    bus_state& state = bus();
    // Has to come before read_bus_config, because a chain item such as "mips32,halted" is only
    // recognised once its kind is registered.
    add_board_kinds();
    fake_bus_config config;
    try {
        config = xq_testing::read_bus_config([](const std::string& name) {
            const char* value = std::getenv(name.c_str());
            // An unset variable becomes nullopt while one set to nothing becomes an empty string.
            // The difference matters: an unset serial gets a default, an empty one means the
            // device has no serial string.
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
    } catch (const bus_config_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // Clearing built makes the next ensure_bus try again even if the environment stays the
        // same. The previous devices stay in state.devices, as nothing has been replaced yet.
        state.built = false;
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // Devices are collected in a local vector and moved into the state only when all were made, so
    // a chain that fails halfway leaves the old list whole.
    std::vector<std::shared_ptr<fake_device>> devices;
    try {
        for (const auto& device : config.devices)
            devices.push_back(std::make_shared<fake_device>(device));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake libusb: FAKE_LIBUSB_CHAIN: %s\n", e.what());
        state.built = false;
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // From here on nothing reports an error. The new devices start with fresh engines, no claims
    // and the kernel driver bound; contexts made earlier keep the devices they already hold.
    state.devices = std::move(devices);
    state.init_error = config.init_error;
    state.signature = environment_signature();
    state.built = true;
    return 0;
}

// Keeps the existing devices, with their claims and engine state, as long as the environment is
// unchanged; otherwise rebuilds. Returns 0 or the error of the rebuild.
int ensure_bus() {
    bus_state& state = bus();
    if (!state.built || state.signature != environment_signature())
        return rebuild_bus();
    return 0;
}

int create_context(libusb_context** out) {
    int status = ensure_bus();
    if (status != 0)
        return status;
    // The injected libusb_init fault is applied after the bus is built and before anything is
    // allocated, so a failing init leaves no context behind and does not write the caller's
    // pointer.
    if (bus().init_error != 0)
        return bus().init_error;
    auto* context = new libusb_context;
    context->bus = bus().devices;
    bus().contexts.insert(context);
    *out = context;
    return 0;
}

// Frees the libusb_device objects the context handed out and drops its references to the fake
// devices. A device from an earlier bus ends here if no other context holds it.
void destroy_context(libusb_context* context) {
    bus().contexts.erase(context);
    delete context;
}

// Maps a null context to the default one. The result is still null when no default context exists;
// valid_context then rejects it, because null is not put in the set.
libusb_context* resolve(libusb_context* context) {
    return context ? context : bus().default_context;
}

bool valid_context(libusb_context* context) {
    return bus().contexts.count(context) != 0;
}

// Compares the pointer with the set of open handles and does not follow it, so a handle already
// closed is refused without reading freed memory.
bool valid_handle(libusb_device_handle* handle) {
    return bus().handles.count(handle) != 0;
}

bool valid_interface(int interface_number) {
    return interface_number >= 0 && interface_number < fake_device::interface_count;
}

// The bulk endpoints of interface i are OUT 2 + 2i and IN 0x81 + 2i.
int endpoint_interface(unsigned char endpoint) {
    // For example 0x83 matches neither 2 nor 0x81 at i = 0, then matches 0x81 + 2 at i = 1, giving
    // channel B. An address outside these four gives -1.
    for (int i = 0; i < fake_device::interface_count; ++i) {
        if (endpoint == 2 + 2 * i || endpoint == 0x81 + 2 * i)
            return i;
    }
    return -1;
}

// Holds a whole descriptor tree in one allocation, so a single delete frees it. Its pointers refer
// to places inside the block, so it must not be copied or moved once filled, and config must stay
// the first member because libusb_free_config_descriptor casts that address back to the block.
struct config_block {
    libusb_config_descriptor config;
    libusb_interface interfaces[fake_device::interface_count];
    libusb_interface_descriptor settings[fake_device::interface_count];
    libusb_endpoint_descriptor endpoints[fake_device::interface_count][4];
};

// The first error name and text of each code.
struct error_entry {
    int code;
    const char* name;
    const char* text;
};

constexpr error_entry error_table[] = {
    {LIBUSB_SUCCESS, "LIBUSB_SUCCESS", "Success"},
    {LIBUSB_ERROR_IO, "LIBUSB_ERROR_IO", "Input/Output Error"},
    {LIBUSB_ERROR_INVALID_PARAM, "LIBUSB_ERROR_INVALID_PARAM", "Invalid parameter"},
    {LIBUSB_ERROR_ACCESS, "LIBUSB_ERROR_ACCESS", "Access denied (insufficient permissions)"},
    {LIBUSB_ERROR_NO_DEVICE, "LIBUSB_ERROR_NO_DEVICE",
     "No such device (it may have been disconnected)"},
    {LIBUSB_ERROR_NOT_FOUND, "LIBUSB_ERROR_NOT_FOUND", "Entity not found"},
    {LIBUSB_ERROR_BUSY, "LIBUSB_ERROR_BUSY", "Resource busy"},
    {LIBUSB_ERROR_TIMEOUT, "LIBUSB_ERROR_TIMEOUT", "Operation timed out"},
    {LIBUSB_ERROR_OVERFLOW, "LIBUSB_ERROR_OVERFLOW", "Overflow"},
    {LIBUSB_ERROR_PIPE, "LIBUSB_ERROR_PIPE", "Pipe error"},
    {LIBUSB_ERROR_INTERRUPTED, "LIBUSB_ERROR_INTERRUPTED",
     "System call interrupted (perhaps due to signal)"},
    {LIBUSB_ERROR_NO_MEM, "LIBUSB_ERROR_NO_MEM", "Insufficient memory"},
    {LIBUSB_ERROR_NOT_SUPPORTED, "LIBUSB_ERROR_NOT_SUPPORTED",
     "Operation not supported or unimplemented on this platform"},
    {LIBUSB_ERROR_OTHER, "LIBUSB_ERROR_OTHER", "Other error"},
};

// Returns null for a code outside the table, which can occur because the fault variables may
// supply other numbers; the callers then use a fixed fallback text.
const error_entry* find_error(int code) {
    for (const auto& entry : error_table) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

// Returns null for a negative or too large number. It does not call ensure_bus, so it sees the bus
// as last built, and finds nothing before the first build.
std::shared_ptr<fake_device> bus_device(int number) {
    const auto& devices = bus().devices;
    if (number < 0 || static_cast<std::size_t>(number) >= devices.size())
        return nullptr;
    return devices[static_cast<std::size_t>(number)];
}

// When the library is unloaded (or the process ends), the chains go first: a board core runs
// its program on a thread of its own, which must stop before this code and Unicorn's go away.
// Devices (kept alive by contexts the caller never ended, too) stay usable with empty chains.
__attribute__((destructor)) void release_chains() {
    // Waiting for the mutex could hang the unloading process if a thread holding it can no longer
    // run, so the lock is only tried.
    std::unique_lock<std::mutex> held(lock_all, std::try_to_lock);
    if (!held.owns_lock())
        return; // a call is still running on another thread: leave everything to it
    bus_state& state = bus();
    // The same device is usually reachable from the bus and from several contexts; the set makes
    // sure its chain is released once.
    std::set<fake_device*> released;
    auto release = [&](const std::shared_ptr<fake_device>& device) {
        if (device && released.insert(device.get()).second)
            device->release_chain();
    };
    for (const auto& device : state.devices)
        release(device);
    // Contexts created before a rebuild hold devices that are no longer in state.devices, so they
    // have to be searched as well.
    for (libusb_context* context : state.contexts) {
        for (const auto& device : context->bus)
            release(device);
    }
}

} // namespace

FAKE_LIBUSB_EXPORT int libusb_init(libusb_context** context) {
    std::lock_guard<std::mutex> held(lock_all);
    if (context)
        return create_context(context);
    // The default context, shared by every caller that passes none.
    bus_state& state = bus();
    // Only the first such call builds the context. If that fails, default_context stays null and
    // the user count is untouched, so a later call can try again.
    if (state.default_context == nullptr) {
        int status = create_context(&state.default_context);
        if (status != 0)
            return status;
    }
    ++state.default_users;
    return 0;
}

FAKE_LIBUSB_EXPORT void libusb_exit(libusb_context* context) {
    std::lock_guard<std::mutex> held(lock_all);
    bus_state& state = bus();
    if (context == nullptr) {
        // The null check comes first so that an exit without a matching init does not bring the
        // count below 0. After two inits, the first exit takes the count from 2 to 1 and keeps the
        // context; the second destroys it.
        if (state.default_context && --state.default_users == 0) {
            destroy_context(state.default_context);
            state.default_context = nullptr;
        }
        return;
    }
    // A context that is unknown or already ended is ignored.
    if (valid_context(context))
        destroy_context(context);
}

FAKE_LIBUSB_EXPORT void libusb_set_debug(libusb_context*, int) {}

FAKE_LIBUSB_EXPORT ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list) {
    std::lock_guard<std::mutex> held(lock_all);
    context = resolve(context);
    if (!valid_context(context) || list == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    // The wrappers are made once per context, so repeated lists return the same libusb_device
    // pointers and callers can compare them.
    if (context->devices.empty()) {
        for (const auto& device : context->bus)
            context->devices.push_back(
                std::unique_ptr<libusb_device>(new libusb_device{context, device, 0}));
    }
    // The extra element stays zero from calloc and is the null end mark that
    // libusb_free_device_list looks for. An empty bus gives a list of just that mark and a result
    // of 0. The memory has to come from the malloc family because it is released with std::free.
    auto** array = static_cast<libusb_device**>(
        std::calloc(context->devices.size() + 1, sizeof(libusb_device*)));
    if (array == nullptr)
        return LIBUSB_ERROR_NO_MEM;
    for (std::size_t i = 0; i < context->devices.size(); ++i) {
        array[i] = context->devices[i].get();
        ++array[i]->references;
    }
    *list = array;
    return static_cast<ssize_t>(context->devices.size());
}

FAKE_LIBUSB_EXPORT void libusb_free_device_list(libusb_device** list, int unref_devices) {
    std::lock_guard<std::mutex> held(lock_all);
    if (list == nullptr)
        return;
    // Without unref_devices the references taken by the list pass to the caller, who gives them
    // back one by one through libusb_unref_device.
    if (unref_devices) {
        for (libusb_device** entry = list; *entry; ++entry)
            --(*entry)->references;
    }
    std::free(list);
}

FAKE_LIBUSB_EXPORT libusb_device* libusb_ref_device(libusb_device* device) {
    std::lock_guard<std::mutex> held(lock_all);
    ++device->references;
    return device;
}

FAKE_LIBUSB_EXPORT void libusb_unref_device(libusb_device* device) {
    std::lock_guard<std::mutex> held(lock_all);
    // The context keeps the device object until libusb_exit, so a late unref stays harmless.
    if (device && device->references > 0)
        --device->references;
}

FAKE_LIBUSB_EXPORT uint8_t libusb_get_bus_number(libusb_device* device) {
    std::lock_guard<std::mutex> held(lock_all);
    return device->device->config().bus;
}

FAKE_LIBUSB_EXPORT uint8_t libusb_get_device_address(libusb_device* device) {
    std::lock_guard<std::mutex> held(lock_all);
    return device->device->config().address;
}

FAKE_LIBUSB_EXPORT int libusb_get_device_descriptor(libusb_device* device,
                                                    libusb_device_descriptor* out) {
    std::lock_guard<std::mutex> held(lock_all);
    if (device == nullptr || out == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    const auto& config = device->device->config();
    // An injected fault is returned before the output is touched.
    if (config.faults.descriptor != 0)
        return config.faults.descriptor;
    libusb_device_descriptor descriptor{};
    descriptor.bLength = 18;
    descriptor.bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor.bcdUSB = 0x0200;
    descriptor.bMaxPacketSize0 = 64;
    descriptor.idVendor = config.vendor;
    descriptor.idProduct = config.product;
    descriptor.bcdDevice = config.bcd_device;
    descriptor.iManufacturer = 1;
    descriptor.iProduct = 2;
    // 0 when the device has no serial string, which in USB means that no such string exists.
    descriptor.iSerialNumber = device->device->serial_index();
    descriptor.bNumConfigurations = 1;
    if (!config.ftdi)
        descriptor.bDeviceClass = 9; // hub
    *out = descriptor;
    return 0;
}

FAKE_LIBUSB_EXPORT int libusb_get_config_descriptor(libusb_device* device, uint8_t index,
                                                    libusb_config_descriptor** out) {
    std::lock_guard<std::mutex> held(lock_all);
    if (device == nullptr || out == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    const auto& config = device->device->config();
    if (config.faults.config != 0)
        return config.faults.config;
    if (index != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    // The braces zero the whole block, so fields not set below, and the second interface of a
    // device that is not FTDI, read as zero or null.
    auto* block = new config_block{};
    // A device that is not FTDI is presented as a hub with a single interface.
    const int interfaces = config.ftdi ? fake_device::interface_count : 1;
    block->config.bLength = 9;
    block->config.bDescriptorType = LIBUSB_DT_CONFIG;
    // The USB total covers the 9-byte configuration, 9 bytes for each interface and 7 for each
    // endpoint. With two interfaces of two endpoints: 9 + 2 * (9 + 14) = 55.
    block->config.wTotalLength =
        static_cast<uint16_t>(9 + interfaces * (9 + 7 * static_cast<int>(config.endpoints)));
    block->config.bNumInterfaces = static_cast<uint8_t>(interfaces);
    block->config.bConfigurationValue = 1;
    block->config.bmAttributes = 0x80;
    // USB 2.0 counts this field in units of 2 mA, so 75 declares 150 mA.
    block->config.MaxPower = 75;
    block->config.interface = block->interfaces;
    for (int i = 0; i < interfaces; ++i) {
        libusb_interface_descriptor& setting = block->settings[i];
        setting.bLength = 9;
        setting.bDescriptorType = LIBUSB_DT_INTERFACE;
        setting.bInterfaceNumber = static_cast<uint8_t>(i);
        setting.bNumEndpoints = static_cast<uint8_t>(config.endpoints);
        // 0xFF is the vendor-specific class in USB, and 9 is the hub class.
        setting.bInterfaceClass = config.ftdi ? 0xFF : 9;
        setting.bInterfaceSubClass = config.ftdi ? 0xFF : 0;
        setting.bInterfaceProtocol = config.ftdi ? 0xFF : 0;
        setting.iInterface = 2;
        setting.endpoint = block->endpoints[i];
        // The count must not exceed 4, the size of each interface's row in config_block. With 0
        // endpoints the loop does nothing and bNumEndpoints is 0.
        for (unsigned e = 0; e < config.endpoints; ++e) {
            libusb_endpoint_descriptor& endpoint = block->endpoints[i][e];
            endpoint.bLength = 7;
            endpoint.bDescriptorType = LIBUSB_DT_ENDPOINT;
            // IN first, as the chips list them; endpoints past the two bulk ones are extra.
            if (e == 0)
                endpoint.bEndpointAddress = static_cast<uint8_t>(0x81 + 2 * i);
            else if (e == 1)
                endpoint.bEndpointAddress = static_cast<uint8_t>(0x02 + 2 * i);
            else
                endpoint.bEndpointAddress = static_cast<uint8_t>(0x05 + 2 * i + 2 * e);
            // Transfer type 3 is interrupt, the kind a hub uses to report status changes.
            endpoint.bmAttributes = config.ftdi ? LIBUSB_TRANSFER_TYPE_BULK : 0x03;
            endpoint.wMaxPacketSize = config.packet_size;
        }
        block->interfaces[i].altsetting = &block->settings[i];
        block->interfaces[i].num_altsetting = 1;
    }
    *out = &block->config;
    return 0;
}

FAKE_LIBUSB_EXPORT void libusb_free_config_descriptor(libusb_config_descriptor* config) {
    // The descriptor is the first member of its block.
    delete reinterpret_cast<config_block*>(config);
}

FAKE_LIBUSB_EXPORT int libusb_open(libusb_device* device, libusb_device_handle** handle) {
    std::lock_guard<std::mutex> held(lock_all);
    if (device == nullptr || handle == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    const auto& config = device->device->config();
    if (config.faults.open != 0)
        return config.faults.open;
    auto* opened = new libusb_device_handle{device};
    // The open handle counts as a reference of its own, given back in libusb_close.
    ++device->references;
    bus().handles.insert(opened);
    *handle = opened;
    return 0;
}

FAKE_LIBUSB_EXPORT void libusb_close(libusb_device_handle* handle) {
    std::lock_guard<std::mutex> held(lock_all);
    if (!valid_handle(handle))
        return;
    // Closing gives up the claims, as closing the device file does.
    fake_device& device = *handle->device->device;
    // Only claims owned by this handle are cleared; an interface claimed through another handle on
    // the same device stays claimed. The kernel driver is not bound again.
    for (int i = 0; i < fake_device::interface_count; ++i) {
        if (device.claimed_by(i) == handle)
            device.set_claimed_by(i, nullptr);
    }
    --handle->device->references;
    bus().handles.erase(handle);
    delete handle;
}

FAKE_LIBUSB_EXPORT libusb_device* libusb_get_device(libusb_device_handle* handle) {
    std::lock_guard<std::mutex> held(lock_all);
    return valid_handle(handle) ? handle->device : nullptr;
}

FAKE_LIBUSB_EXPORT int libusb_get_string_descriptor_ascii(libusb_device_handle* handle,
                                                          uint8_t index, unsigned char* data,
                                                          int length) {
    std::lock_guard<std::mutex> held(lock_all);
    // Index 0 is refused because USB reserves it for the language table. It is also what the
    // descriptor reports for a missing serial, so asking for that string fails here. The check on
    // length also keeps length - 1 below from going negative.
    if (!valid_handle(handle) || data == nullptr || length <= 0 || index == 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    auto text = handle->device->device->string_descriptor(index);
    if (!text)
        return LIBUSB_ERROR_PIPE;
    // A string descriptor holds at most 126 UTF-16 characters; the conversion writes '?' for
    // characters outside ASCII and always terminates the text.
    std::size_t count = std::min<std::size_t>(text->size(), 126);
    // Leaves room for the terminator. "FTDI" read into 3 bytes gives "FT" and a zero byte, and the
    // result is 2, as the terminator is not counted.
    count = std::min(count, static_cast<std::size_t>(length - 1));
    for (std::size_t i = 0; i < count; ++i) {
        // Works on bytes, so a character that takes two bytes in UTF-8 comes out as two question
        // marks.
        auto c = static_cast<unsigned char>((*text)[i]);
        data[i] = c < 0x80 ? c : '?';
    }
    data[count] = 0;
    return static_cast<int>(count);
}

FAKE_LIBUSB_EXPORT int libusb_kernel_driver_active(libusb_device_handle* handle,
                                                   int interface_number) {
    std::lock_guard<std::mutex> held(lock_all);
    if (!valid_handle(handle) || !valid_interface(interface_number))
        return LIBUSB_ERROR_INVALID_PARAM;
    return handle->device->device->kernel_driver(interface_number) ? 1 : 0;
}

FAKE_LIBUSB_EXPORT int libusb_detach_kernel_driver(libusb_device_handle* handle,
                                                   int interface_number) {
    std::lock_guard<std::mutex> held(lock_all);
    if (!valid_handle(handle) || !valid_interface(interface_number))
        return LIBUSB_ERROR_INVALID_PARAM;
    fake_device& device = *handle->device->device;
    if (device.config().faults.detach != 0)
        return device.config().faults.detach;
    // Detaching twice gives LIBUSB_ERROR_NOT_FOUND the second time, since no driver is bound any
    // more.
    if (!device.kernel_driver(interface_number))
        return LIBUSB_ERROR_NOT_FOUND;
    device.set_kernel_driver(interface_number, false);
    return 0;
}

FAKE_LIBUSB_EXPORT int libusb_attach_kernel_driver(libusb_device_handle* handle,
                                                   int interface_number) {
    std::lock_guard<std::mutex> held(lock_all);
    if (!valid_handle(handle) || !valid_interface(interface_number))
        return LIBUSB_ERROR_INVALID_PARAM;
    fake_device& device = *handle->device->device;
    // The driver cannot return while any handle holds the interface, so callers release it first
    // and then attach.
    if (device.kernel_driver(interface_number) || device.claimed_by(interface_number))
        return LIBUSB_ERROR_BUSY;
    device.set_kernel_driver(interface_number, true);
    return 0;
}

FAKE_LIBUSB_EXPORT int libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
    std::lock_guard<std::mutex> held(lock_all);
    if (!valid_handle(handle))
        return LIBUSB_ERROR_INVALID_PARAM;
    fake_device& device = *handle->device->device;
    if (device.config().faults.claim != 0)
        return device.config().faults.claim;
    // The single interface of a device that is not FTDI is number 0, although fake_device keeps
    // state for two.
    if (!valid_interface(interface_number) || (!device.config().ftdi && interface_number != 0))
        return LIBUSB_ERROR_NOT_FOUND;
    const void* owner = device.claimed_by(interface_number);
    // Claiming again through the same handle succeeds and changes nothing.
    if (owner == handle)
        return 0;
    // Another handle's claim, or the kernel driver still bound.
    if (owner != nullptr || device.kernel_driver(interface_number))
        return LIBUSB_ERROR_BUSY;
    device.set_claimed_by(interface_number, handle);
    return 0;
}

FAKE_LIBUSB_EXPORT int libusb_release_interface(libusb_device_handle* handle,
                                                int interface_number) {
    std::lock_guard<std::mutex> held(lock_all);
    if (!valid_handle(handle) || !valid_interface(interface_number))
        return LIBUSB_ERROR_INVALID_PARAM;
    fake_device& device = *handle->device->device;
    if (device.claimed_by(interface_number) != handle)
        return LIBUSB_ERROR_NOT_FOUND;
    // Only the claim is dropped; the kernel driver stays detached until
    // libusb_attach_kernel_driver is called.
    device.set_claimed_by(interface_number, nullptr);
    return 0;
}

FAKE_LIBUSB_EXPORT int libusb_control_transfer(libusb_device_handle* handle, uint8_t request_type,
                                               uint8_t request, uint16_t value, uint16_t index,
                                               unsigned char* data, uint16_t length, unsigned int) {
    std::lock_guard<std::mutex> held(lock_all);
    if (!valid_handle(handle))
        return LIBUSB_ERROR_INVALID_PARAM;
    // Needs an open handle but no claimed interface, unlike a bulk transfer. The timeout argument
    // is ignored.
    return handle->device->device->control(request_type, request, value, index, data, length);
}

FAKE_LIBUSB_EXPORT int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                            unsigned char* data, int length, int* transferred,
                                            unsigned int) {
    std::lock_guard<std::mutex> held(lock_all);
    // Gives the device code a place to write the count when the caller passes null. The count is
    // set to 0 before any check, so a refused transfer reports no bytes moved.
    int ignored = 0;
    if (transferred == nullptr)
        transferred = &ignored;
    *transferred = 0;
    if (!valid_handle(handle))
        return LIBUSB_ERROR_INVALID_PARAM;
    fake_device& device = *handle->device->device;
    const int interface_number = endpoint_interface(endpoint);
    if (!device.config().ftdi || interface_number < 0)
        return LIBUSB_ERROR_NOT_FOUND;
    // Transfers need the interface claimed by this handle.
    if (device.claimed_by(interface_number) != handle)
        return LIBUSB_ERROR_IO;
    // Bit 7 of a USB endpoint address gives the direction: 0x81 goes to bulk_in and 0x02 to
    // bulk_out.
    if (endpoint & LIBUSB_ENDPOINT_IN)
        return device.bulk_in(interface_number, data, length, transferred);
    return device.bulk_out(interface_number, data, length, transferred);
}

FAKE_LIBUSB_EXPORT const char* libusb_error_name(int code) {
    const error_entry* entry = find_error(code);
    return entry ? entry->name : "**UNKNOWN**";
}

FAKE_LIBUSB_EXPORT const char* libusb_strerror(int code) {
    const error_entry* entry = find_error(code);
    return entry ? entry->text : "Unknown error";
}

// Rebuilds even when the environment is unchanged, which gives fresh devices. Contexts that are
// already open go on using their old ones, so a caller needs a new context to reach the devices
// the other hooks now report on.
FAKE_LIBUSB_EXPORT int fake_libusb_reset(void) {
    std::lock_guard<std::mutex> held(lock_all);
    return rebuild_bus();
}

FAKE_LIBUSB_EXPORT int fake_libusb_device_count(void) {
    std::lock_guard<std::mutex> held(lock_all);
    // Picks up changed variables without a libusb_init. A bus description that cannot be built
    // counts as 0 devices, and an injected init error has no effect here.
    if (ensure_bus() != 0)
        return 0;
    return static_cast<int>(bus().devices.size());
}

FAKE_LIBUSB_EXPORT int fake_libusb_get_state(int number, fake_libusb_state* out) {
    std::lock_guard<std::mutex> held(lock_all);
    auto device = bus_device(number);
    if (!device || out == nullptr)
        return LIBUSB_ERROR_NOT_FOUND;
    const auto counters = device->counters();
    // The engine values and the latency timer are those of interface 0 (channel A), the one wired
    // to the JTAG chain; only the driver and claim flags cover both interfaces.
    const xq_testing::mpsse_engine& engine = device->engine(0);
    fake_libusb_state state{};
    state.bulk_in_transfers = counters.bulk_in;
    state.bulk_out_transfers = counters.bulk_out;
    state.control_transfers = counters.control;
    state.tck_clocks = engine.clocks();
    state.bad_commands = engine.bad_commands();
    state.bit_mode = engine.bit_mode();
    state.latency_timer = device->latency_timer(0);
    state.clock_divisor = engine.clock_divisor();
    state.divide_by_5 = engine.divide_by_5();
    state.three_phase = engine.three_phase();
    state.adaptive_clocking = engine.adaptive();
    state.loopback = engine.loopback();
    state.gpio_value = engine.gpio_value();
    state.gpio_direction = engine.gpio_direction();
    for (int i = 0; i < fake_device::interface_count; ++i) {
        state.kernel_driver[i] = device->kernel_driver(i);
        state.claimed[i] = device->claimed_by(i) != nullptr;
    }
    *out = state;
    return 0;
}

FAKE_LIBUSB_EXPORT int fake_libusb_get_line(int number, const char* name) {
    std::lock_guard<std::mutex> held(lock_all);
    auto device = bus_device(number);
    chain_line line;
    // The name lookup runs only if the device exists, and line is read only after the lookup has
    // succeeded and filled it in.
    if (!device || !xq_testing::chain_line_by_name(name, &line))
        return LIBUSB_ERROR_NOT_FOUND;
    return device->chain().line(line) ? 1 : 0;
}

FAKE_LIBUSB_EXPORT int fake_libusb_set_line(int number, const char* name, int level) {
    std::lock_guard<std::mutex> held(lock_all);
    auto device = bus_device(number);
    chain_line line;
    if (!device || !xq_testing::chain_line_by_name(name, &line))
        return LIBUSB_ERROR_NOT_FOUND;
    // Any level other than 0 sets the line to true. The change is made on the chain itself, not
    // through the GPIO pins of the engine.
    device->chain().set_line(line, level != 0);
    return 0;
}
