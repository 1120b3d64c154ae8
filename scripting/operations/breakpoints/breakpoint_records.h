#pragma once

// One breakpoint as the breakpoint operations of the script class XQ hold it between reading
// and writing its settings: the thread named by its identifier, its number and a copy of its
// request; and the steps every such operation shares.

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/targets/stpid.h"
#include "scripting/operations/breakpoints/breakpoint_description.h"

#include <cstdint>
#include <string>

class CVORN;

namespace Scripting {

class Handler;

namespace breakpoints {

struct BreakpointRecord {
    STPID owner;
    std::uint32_t number = 0;
    CBreakpointRequest request;

    BreakpointIdentifier Identifier() const {
        return BreakpointIdentifier(owner, static_cast<std::int32_t>(number));
    }
};

// The identifier text of a breakpoint of the thread: the thread that carries its breakpoints,
// "b" and the number.
std::string BreakpointName(CVORN& registry, const STPID& thread, std::uint32_t number);

// The record of the identifier; BreakpointError when it names no breakpoint, or, for a data
// record, when the breakpoint does not watch data.
BreakpointRecord ReadRecord(CVORN& registry, const std::string& identifier);
BreakpointRecord ReadDataRecord(CVORN& registry, const std::string& identifier);
bool IsWatchType(std::int32_t type);

// Writes the record's request back; BreakpointError when the breakpoint layer refuses it.
void WriteBack(CVORN& registry, const BreakpointRecord& record);

// What the thread's target can watch. Watch hardware is described by the target's trigger
// model; until a target has one it has no sizes or types to offer.
WatchAccessSupport WatchSupport(CVORN& registry, const STPID& thread, std::int32_t kind);

// Writes every breakpoint of the thread's program again, so that memory and hardware follow a
// change; nothing when the thread has no program file.
void Reapply(CVORN& registry, const STPID& thread);

} // namespace breakpoints
} // namespace Scripting
