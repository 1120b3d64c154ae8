// The stand-in MDI simulator library (libMDI_RSPMIPS.so): connects at MDIConnect to the stand-in
// simulator process at IMPERAS_MDI_HOST:IMPERAS_MDI_PORT and forwards the calls the links make
// over the stand-in protocol; every entry point the links never call answers "unsupported".
//
// FAKE_MDI_VERSION: "oldest:newest" as numbers (default 0x20000:0x20020).
// FAKE_MDI_CAPABILITIES: the capability word (default 0x10, target groups).
// FAKE_MDI_GROUPS: the target-group names, "," between (default "sim"); every device belongs to
// the first group not named "reserved".
// FAKE_MDI_HANG_WHEN: a file; once it exists, the next MDIRead or MDIWrite never returns.

#include "simulators/mdi/mdi_interface.h"
#include "testing/hang_switch/hang_switch.h"
#include "testing/mdi_stand_in/wire.h"

#include <netdb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mdi_stand_in;

constexpr MDIHandleT environment_handle = 1;
constexpr MDIHandleT group_base = 0x100;
constexpr MDIHandleT device_base = 0x1000;

struct device_info {
    std::string name;
    std::string isa;
    bool little;
};

struct state {
    std::mutex lock;
    int fd = -1;
    MDIConfigT config{};
    std::vector<device_info> devices;
    std::vector<std::string> groups;
};

state& the() {
    static state* s = new state; // lives as long as the process: the library stays loaded
    return *s;
}

std::uint32_t number(const char* text, std::uint32_t fallback) {
    return text != nullptr && *text != 0
               ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0))
               : fallback;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

// One exchange; -1 when the simulator is gone.
MDIInt32 call(std::uint32_t op, MDIHandleT device, std::uint32_t a, std::uint32_t b,
              std::uint32_t c, std::uint64_t offset, const void* data, std::uint32_t length,
              std::string* reply_data = nullptr, reply_header* reply = nullptr) {
    state& s = the();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.fd < 0) {
        return -1;
    }
    const request_header q{op, device - device_base, a, b, c, length, offset};
    reply_header r{};
    if (!send_all(s.fd, &q, sizeof q) || !send_all(s.fd, data, length) ||
        !receive_all(s.fd, &r, sizeof r)) {
        return -1;
    }
    std::string text(r.length, '\0');
    if (r.length > 0 && !receive_all(s.fd, &text[0], r.length)) {
        return -1;
    }
    if (reply_data != nullptr) {
        *reply_data = text;
    }
    if (reply != nullptr) {
        *reply = r;
    }
    return r.result;
}

bool is_device(MDIHandleT h) {
    return h >= device_base && h < device_base + the().devices.size();
}

int connect_to_simulator() {
    const char* host = std::getenv("IMPERAS_MDI_HOST");
    const char* port = std::getenv("IMPERAS_MDI_PORT");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host != nullptr && *host != 0 ? host : "localhost",
                      port != nullptr ? port : "", &hints, &found) != 0) {
        return -1;
    }
    int fd = ::socket(found->ai_family, found->ai_socktype, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        send_at_once(fd);
    }
    ::freeaddrinfo(found);
    return fd;
}

void say(MDIHandleT handle, const std::string& text) {
    const auto out = the().config.MDICBOutput;
    if (out != nullptr) {
        std::string copy = text;
        out(handle, 1, &copy[0], static_cast<MDIInt32>(copy.size()));
    }
}

void copy_field(char* to, std::size_t size, const std::string& from) {
    std::strncpy(to, from.c_str(), size - 1);
}

} // namespace

#define XQ_EXPORT extern "C" __attribute__((visibility("default")))

XQ_EXPORT MDIInt32 MDIVersion(MDIVersionRangeT* range) {
    const std::string text =
        std::getenv("FAKE_MDI_VERSION") != nullptr ? std::getenv("FAKE_MDI_VERSION") : "";
    const auto parts = split(text, ':');
    range->oldest = number(parts.size() > 0 ? parts[0].c_str() : nullptr, 0x20000);
    range->newest = number(parts.size() > 1 ? parts[1].c_str() : nullptr, 0x20020);
    return 0;
}

XQ_EXPORT MDIInt32 MDIConnect(MDIVersionT, MDIHandleT* handle, MDIConfigT* config) {
    state& s = the();
    if (s.fd >= 0) {
        return -32;
    }
    s.fd = connect_to_simulator();
    if (s.fd < 0) {
        return -1;
    }
    copy_field(config->Implementer, sizeof config->Implementer, "Stand-in MDI library");
    config->MDICapability = number(std::getenv("FAKE_MDI_CAPABILITIES"), 0x10);
    s.config = *config;
    const char* groups = std::getenv("FAKE_MDI_GROUPS");
    s.groups = split(groups != nullptr && *groups != 0 ? groups : "sim", ',');
    std::string text;
    call(op_describe, device_base, 0, 0, 0, 0, nullptr, 0, &text);
    s.devices.clear();
    for (const auto& d : split(text, ';')) {
        const auto f = split(d, ',');
        if (f.size() == 3) {
            s.devices.push_back({f[0], f[1], f[2] == "little"});
        }
    }
    *handle = environment_handle;
    say(environment_handle, "Connected to the stand-in simulator\r\n");
    return 0;
}

XQ_EXPORT MDIInt32 MDIDisconnect(MDIHandleT handle, MDIUint32) {
    state& s = the();
    if (handle != environment_handle || s.fd < 0) {
        return -20;
    }
    ::close(s.fd);
    s.fd = -1;
    return 0;
}

XQ_EXPORT MDIInt32 MDITGQuery(MDIHandleT handle, MDIInt32* count, MDITGDataT* groups) {
    state& s = the();
    if (handle != environment_handle) {
        return -20;
    }
    if (groups == nullptr) {
        *count = static_cast<MDIInt32>(s.groups.size());
        return 0;
    }
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(*count), s.groups.size());
    for (std::size_t i = 0; i < n; ++i) {
        groups[i].TGId = static_cast<MDIUint32>(i);
        copy_field(groups[i].TGName, sizeof groups[i].TGName, s.groups[i]);
    }
    *count = static_cast<MDIInt32>(n);
    return 0;
}

XQ_EXPORT MDIInt32 MDITGOpen(MDIHandleT handle, MDIUint32 id, MDIUint32, MDIHandleT* group) {
    if (handle != environment_handle || id >= the().groups.size()) {
        return -33;
    }
    *group = group_base + id;
    return 0;
}

XQ_EXPORT MDIInt32 MDITGClose(MDIHandleT, MDIUint32) {
    return 0;
}

XQ_EXPORT MDIInt32 MDIDQuery(MDIHandleT group, MDIInt32* count, MDIDDataT* devices) {
    state& s = the();
    // The devices live in the first group that is not reserved, or on the environment.
    std::size_t home = 0;
    while (home < s.groups.size() && s.groups[home] == "reserved") {
        ++home;
    }
    const bool groups = (s.config.MDICapability & 0x10) != 0;
    const bool owner = groups ? group == group_base + home : group == environment_handle;
    const std::size_t available = owner ? s.devices.size() : 0;
    if (devices == nullptr) {
        *count = static_cast<MDIInt32>(available);
        return 0;
    }
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(*count), available);
    for (std::size_t i = 0; i < n; ++i) {
        MDIDDataT& d = devices[i];
        d = MDIDDataT{};
        d.Id = static_cast<MDIUint32>(i);
        copy_field(d.DName, sizeof d.DName, s.devices[i].name);
        copy_field(d.Family, sizeof d.Family, "CPU");
        copy_field(d.FClass, sizeof d.FClass, "MIPS");
        copy_field(d.FPart, sizeof d.FPart, "stand-in");
        copy_field(d.FISA, sizeof d.FISA, s.devices[i].isa);
        copy_field(d.Vendor, sizeof d.Vendor, "none");
        d.Endian = s.devices[i].little ? 1 : 0;
    }
    *count = static_cast<MDIInt32>(n);
    return 0;
}

XQ_EXPORT MDIInt32 MDIOpen(MDIHandleT, MDIUint32 id, MDIUint32, MDIHandleT* device) {
    if (id >= the().devices.size()) {
        return -25;
    }
    *device = device_base + id;
    return 0;
}

XQ_EXPORT MDIInt32 MDIClose(MDIHandleT device, MDIUint32) {
    return is_device(device) ? 0 : -2;
}

XQ_EXPORT MDIInt32 MDIRead(MDIHandleT device, MDIResourceT resource, MDIOffsetT offset,
                           void* buffer, MDIUint32 size, MDIUint32 count) {
    xq_testing::hang_when_asked("FAKE_MDI_HANG_WHEN");
    if (!is_device(device)) {
        return -2;
    }
    if (resource == 0 || resource > 0x1fff) {
        return -3;
    }
    std::string data;
    const MDIInt32 result = call(op_read, device, resource, size, count, offset, nullptr, 0, &data);
    if (result == 0) {
        std::memcpy(buffer, data.data(), data.size());
    }
    return result;
}

XQ_EXPORT MDIInt32 MDIWrite(MDIHandleT device, MDIResourceT resource, MDIOffsetT offset,
                            const void* buffer, MDIUint32 size, MDIUint32 count) {
    xq_testing::hang_when_asked("FAKE_MDI_HANG_WHEN");
    if (!is_device(device)) {
        return -2;
    }
    if (resource == 0 || resource > 0x1fff) {
        return -3;
    }
    const std::uint32_t bytes = (size == 0 ? 1 : size) * count;
    return call(op_write, device, resource, size, count, offset, buffer, bytes);
}

XQ_EXPORT MDIInt32 MDIExecute(MDIHandleT device) {
    return is_device(device) ? call(op_execute, device, 0, 0, 0, 0, nullptr, 0) : -2;
}

XQ_EXPORT MDIInt32 MDIStep(MDIHandleT device, MDIUint32 steps, MDIUint32) {
    return is_device(device) ? call(op_step, device, steps, 0, 0, 0, nullptr, 0) : -2;
}

XQ_EXPORT MDIInt32 MDIStop(MDIHandleT device) {
    return is_device(device) ? call(op_stop, device, 0, 0, 0, 0, nullptr, 0) : -2;
}

XQ_EXPORT MDIInt32 MDIReset(MDIHandleT device, MDIUint32) {
    return is_device(device) ? call(op_reset, device, 0, 0, 0, 0, nullptr, 0) : -2;
}

XQ_EXPORT MDIInt32 MDIRunState(MDIHandleT device, MDIInt32, MDIRunStateT* run_state) {
    if (!is_device(device)) {
        return -2;
    }
    reply_header r{};
    const MDIInt32 result = call(op_run_state, device, 0, 0, 0, 0, nullptr, 0, nullptr, &r);
    run_state->Status = r.v1;
    run_state->Info.Value = r.v2;
    return result;
}

XQ_EXPORT MDIInt32 MDISetBp(MDIHandleT device, MDIBpDataT* bp) {
    if (!is_device(device)) {
        return -2;
    }
    reply_header r{};
    const MDIInt32 result =
        call(op_set_bp, device, 0, 0, 0, bp->RangeStart, nullptr, 0, nullptr, &r);
    bp->Id = r.v1;
    return result;
}

XQ_EXPORT MDIInt32 MDIClearBp(MDIHandleT device, MDIBpIdT id) {
    return is_device(device) ? call(op_clear_bp, device, id, 0, 0, 0, nullptr, 0) : -2;
}

XQ_EXPORT MDIInt32 MDISetRunMode(MDIHandleT device, MDIInt32, MDIUint32, MDIUint32 suspend) {
    return is_device(device) ? call(op_run_mode, device, suspend, 0, 0, 0, nullptr, 0) : -2;
}

XQ_EXPORT MDIInt32 MDITCQuery(MDIHandleT device, MDIInt32* count, MDITCDataT*) {
    if (!is_device(device)) {
        return -2;
    }
    *count = 0;
    return 0;
}

// Entry points the links bind but never call, or call only for what this stand-in lacks.
#define XQ_UNSUPPORTED(name)                                                                       \
    XQ_EXPORT MDIInt32 name() {                                                                    \
        return -27;                                                                                \
    }

XQ_UNSUPPORTED(MDITGExecute)
XQ_UNSUPPORTED(MDITGStop)
XQ_UNSUPPORTED(MDIReadList)
XQ_UNSUPPORTED(MDIWriteList)
XQ_UNSUPPORTED(MDIMove)
XQ_UNSUPPORTED(MDIFill)
XQ_UNSUPPORTED(MDIFind)
XQ_UNSUPPORTED(MDICacheQuery)
XQ_UNSUPPORTED(MDICacheFlush)
XQ_UNSUPPORTED(MDISetSWBp)
XQ_UNSUPPORTED(MDIEnableBp)
XQ_UNSUPPORTED(MDIDisableBp)
XQ_UNSUPPORTED(MDIBpQuery)
XQ_UNSUPPORTED(MDIDoCommand)
XQ_UNSUPPORTED(MDIAbort)
XQ_UNSUPPORTED(MDITraceEnable)
XQ_UNSUPPORTED(MDITraceDisable)
XQ_UNSUPPORTED(MDITraceClear)
XQ_UNSUPPORTED(MDITraceStatus)
XQ_UNSUPPORTED(MDITraceCount)
XQ_UNSUPPORTED(MDITraceRead)
XQ_UNSUPPORTED(MDISetTC)
XQ_UNSUPPORTED(MDIGetTC)
XQ_UNSUPPORTED(MDITeamCreate)
XQ_UNSUPPORTED(MDIQueryTeams)
XQ_UNSUPPORTED(MDIHwBpQuery)
XQ_UNSUPPORTED(MDICacheOp)
XQ_UNSUPPORTED(MDICacheSync)
XQ_UNSUPPORTED(MDICacheInfo)
XQ_UNSUPPORTED(MDITeamClear)
XQ_UNSUPPORTED(MDITeamDestroy)
XQ_UNSUPPORTED(MDITMAttach)
XQ_UNSUPPORTED(MDITMDetach)
XQ_UNSUPPORTED(MDIQueryTM)
XQ_UNSUPPORTED(MDITeamExecute)
XQ_UNSUPPORTED(MDISetBpPrimingCondition)
XQ_UNSUPPORTED(MDIGetBpPrimingCondition)
XQ_UNSUPPORTED(MDICbtConfigQuery)
XQ_UNSUPPORTED(MDIGetStopWatchValue)
XQ_UNSUPPORTED(MDIClearStopWatch)
XQ_UNSUPPORTED(MDISetStopWatchMode)
#ifndef FAKE_MDI_INCOMPLETE
XQ_UNSUPPORTED(MDIGetStopWatchMode)
#endif
