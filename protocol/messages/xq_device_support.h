// Routines of the device layer that sit with the xq commands: a scoped scaling of the command
// time-out for long operations, the probe's firmware version record, and the walk by which one
// resume or suspend command per core reaches all listed threads of that core.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "protocol/messages/message_view.h"
#include "protocol/messages/target_selector.h"
#include "protocol/messages/xq_run_control_commands.h"

namespace Nail {

// For the life of the scope the device's command time-out is the one in force when the scope
// began times the factor (0 counts as 1); on every exit, an exception included, the earlier
// time-out is put back. A product beyond 64 bits holds the largest time-out instead of
// wrapping to a short one.
//
// Device needs GetCommandTimeout() -> uint64_t and SetCommandTimeout(uint64_t).
template <class Device>
class ScopedTimeoutScale {
public:
    ScopedTimeoutScale(Device& device, uint32_t factor)
        : device_(device), saved_(device.GetCommandTimeout()) {
        const uint64_t scale = factor == 0 ? 1 : factor;
        const uint64_t most = std::numeric_limits<uint64_t>::max();
        device_.SetCommandTimeout(saved_ > most / scale ? most : saved_ * scale);
    }
    ~ScopedTimeoutScale() {
        try {
            device_.SetCommandTimeout(saved_);
        } catch (...) {
            // A destructor must not throw; the device keeps whatever it could set.
        }
    }
    ScopedTimeoutScale(const ScopedTimeoutScale&) = delete;
    ScopedTimeoutScale& operator=(const ScopedTimeoutScale&) = delete;

private:
    Device& device_;
    uint64_t saved_;
};

// The probe's firmware version, read once at connection with read_version.
struct FirmwareVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;    // leading decimal digits of the revision text
    uint32_t revision = 0; // leading decimal digits of the insig text
    std::string name;      // the revision text
    std::string banner;
};

// The version record of a read_version reply with its 44 payload bytes (std::out_of_range
// when shorter).
FirmwareVersion DecodeFirmwareVersion(const MessageView& reply);

// Per core (soc and core of the listed targets, thread 0, no thread context) the mask of its
// listed threads, bit n for thread n; ordered by soc, then core.
using CoreThreadMasks = std::map<TargetSelector, uint8_t>;

// Groups targets by core. A thread of 8 or more cannot be named in a mask and is refused with
// 0x30002 before anything is sent.
CoreThreadMasks GroupThreadsByCore(const std::vector<TargetSelector>& targets);

// Calls operation(device, entry) for each entry in order; an exception stops the walk and
// passes to the caller, so the remaining cores get no command.
template <class Iterator, class Operation, class Device>
void ForEachCoreMask(Iterator begin, Iterator end, Operation operation, Device& device) {
    for (; begin != end; ++begin) {
        operation(device, *begin);
    }
}

// The two walk operations: one resume or suspend command for the entry's core whose mask names
// all its listed threads. Device needs Execute(CommandBase&).
template <class Device>
void ResumeCoreThreads(Device& device, const CoreThreadMasks::value_type& entry) {
    Command<xq::resume> command(entry.first);
    command.SetThreadMask(entry.second);
    device.Execute(command);
}

template <class Device>
void SuspendCoreThreads(Device& device, const CoreThreadMasks::value_type& entry) {
    Command<xq::suspend> command(entry.first);
    command.SetThreadMask(entry.second);
    device.Execute(command);
}

} // namespace Nail
