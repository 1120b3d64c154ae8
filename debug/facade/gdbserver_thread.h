#pragma once

// Which threads of the facade are software threads that a gdbserver serves.

#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"

// A software thread of a core reached through a gdbserver.
inline bool IsGdbServerSoftwareThread(const CGenericThread& thread) {
    if (thread.id().softwareThread == 0) {
        return false;
    }
    const CGenericTarget* target = thread.target();
    return target != nullptr ? target->IsGdbServerTarget()
                             : thread.GetProcessorType() == CGenericThread::kGdbServer;
}
