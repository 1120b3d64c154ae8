#pragma once

// Which OS-awareness comms a thread's comms are wrapped in, chosen from its OS information: the
// comms kinds themselves belong to the OS-awareness code, which makes the one chosen here.

#include "debug/targets/os_info.h"
#include "debug/targets/stpid.h"

#include <array>
#include <cstdint>

enum class OSCommsKind {
    // Nothing particular: the thread model's default, a plain no-OS comms.
    Default,
    OSWithStubandRawMemComms,
    LinuxKernelComms,
    LinuxAppComms,
    LinuxComms,
    OSWithStubComms,
    MipsTcComms,
    RTOSComms,
    // A copy of the parent thread's gdbserver comms, sharing its connection.
    GdbServerCopy,
};

// The comms kind for a thread with this identifier and OS information; a gdbserver process
// always copies its parent's comms.
OSCommsKind ChooseOSComms(const STPID& id, const COSInfo& info, bool gdbServer);

// The real-time kernels a thread's OS detection looks for and how the thread handles overlays:
// one enable flag and one support word per kernel kind, in the order of kKernelKinds, then the
// overlay status word and the overlay mode word. A thread without a record of its own reads the
// default one: everything 0 but the overlay status 1.
struct OSOverlaySettings {
    static constexpr std::array<std::uint32_t, 8> kKernelKinds{3, 4, 5, 6, 2, 7, 8, 9};
    std::array<bool, 8> enabled{};
    std::array<std::uint32_t, 8> support{};
    std::uint32_t overlayStatus = 1;
    std::uint32_t overlayMode = 0;

    // Whether the kernel kind is enabled: both its flag and its support word are set. A kind
    // that is not listed is never enabled.
    bool KernelEnabled(std::uint32_t kind) const;
};
