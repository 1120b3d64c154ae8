#pragma once

// Which OS-awareness comms a thread's comms are wrapped in, chosen from its OS information: the
// comms kinds themselves belong to the OS-awareness code, which makes the one chosen here.

#include "debug/targets/os_info.h"
#include "debug/targets/stpid.h"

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
