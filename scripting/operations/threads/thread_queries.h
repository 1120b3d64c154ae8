#pragma once

// What the thread operations ask of the registry about one thread beyond its own entry points:
// the threads made as its children, whether a program file is loaded on it, and which side of
// Linux (kernel or process) it is debugged as.

#include "debug/targets/stpid.h"

#include <vector>

class CVORN;

namespace Scripting {

// The threads of the same target whose parent is the thread, in the target's order; empty for an
// identifier the registry does not know.
std::vector<STPID> ChildThreadsOf(CVORN& registry, const STPID& thread);

// Whether the registry holds a program file for the thread.
bool HasProgramFile(CVORN& registry, const STPID& thread);

// Whether the thread is debugged under Linux awareness as the kernel (kernel true) or as a
// process (kernel false).
bool IsLinuxThread(CVORN& registry, const STPID& thread, bool kernel);

// The threads among those walked that have a program file loaded; a Linux kernel without one
// stands for its Linux processes that have one.
std::vector<STPID> LoadedThreads(CVORN& registry, const std::vector<STPID>& walked);

} // namespace Scripting
