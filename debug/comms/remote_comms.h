#pragma once

// Comms kinds a target or thread recognises by type: the comms of a Linux system reached
// through its remote debug agent, and those of the GDB remote protocol. Their comms classes
// implement these beside CGenericComms; the target only asks whether its comms are one.

#include "debug/comms/comms.h"

class LinuxRemoteComms {
public:
    virtual ~LinuxRemoteComms() = default;
};

class GDB_RSPComms {
public:
    virtual ~GDB_RSPComms() = default;
    // New comms over the same connection, for a process of the gdbserver.
    virtual CommsPtr CopySharingConnection() = 0;
};
