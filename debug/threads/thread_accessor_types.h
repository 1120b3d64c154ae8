#pragma once

// The records and objects of other subsystems that a thread hands out or reads through its
// accessors, forwarders and default operations.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/exec_trace_manager.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/shared_libraries.h"

#include <deque>
#include <memory>

namespace bsp {
class ZizContext;
}
class ITcbRevSupport;
class MemoryMap;
