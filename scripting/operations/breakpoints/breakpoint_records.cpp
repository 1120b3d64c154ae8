// Reading and writing back the request of one breakpoint.

#include "scripting/operations/breakpoints/breakpoint_records.h"

#include "debug/facade/vorn.h"
#include "scripting/operations/threads/thread_queries.h"
#include "scripting/values/script_error.h"

namespace Scripting {
namespace breakpoints {

namespace {

// Identifier texts are parsed into a thread and a number, and the name is formatted again from
// those two for the calls on the registry's thread view. ReadRecord hands out a copy of the
// request, so edits reach the breakpoint layer only when WriteBack passes the whole request over.
// An identifier without a breakpoint and a refused update both surface as BreakpointError.
const char* const kInvalidIdentifier = "Invalid breakpoint identifier: ";
const char* const kNotData = "Breakpoint is not a data breakpoint.";
const char* const kWriteBackFailed = "Failed to set the breakpoint parameters";

} // namespace

std::string BreakpointName(CVORN& registry, const STPID& thread, std::uint32_t number) {
    STPID context;
    {
        // The lock is held for the context lookup alone; the name is formatted from the local copy
        // after its release.
        VornLockHolder lock = registry.LockRegistry();
        context = registry.threadView.GetBreakpointContext(thread);
    }
    return FormatBreakpointName(BreakpointIdentifier(context, static_cast<std::int32_t>(number)));
}

BreakpointRecord ReadRecord(CVORN& registry, const std::string& identifier) {
    const BreakpointIdentifier parsed = ParseBreakID(identifier);
    BreakpointRecord record;
    record.owner = parsed.id;
    record.number = static_cast<std::uint32_t>(parsed.number);
    const std::string name = FormatBreakpointName(parsed);
    if (!registry.threadView.GetBreakpointDetails(record.owner, name, record.request)) {
        // The message carries the reformatted name, not the text the caller passed in.
        throw BreakpointError(kInvalidIdentifier + name);
    }
    return record;
}

bool IsWatchType(std::int32_t type) {
    return type == 2 || type == 3 || type == 4 || type == 6;
}

BreakpointRecord ReadDataRecord(CVORN& registry, const std::string& identifier) {
    BreakpointRecord record = ReadRecord(registry, identifier);
    // The lookup has already succeeded here, so an unknown identifier raises the identifier error
    // and only an existing breakpoint of another type raises this one.
    if (record.request.type != breakpoint_types::kWatchAccess &&
        record.request.type != breakpoint_types::kWatchData) {
        throw BreakpointError(kNotData);
    }
    return record;
}

void WriteBack(CVORN& registry, const BreakpointRecord& record) {
    const std::string name = FormatBreakpointName(record.Identifier());
    if (registry.threadView.UpdateBreakpoint(record.owner, name, record.request, true)) {
        return;
    }
    // The layer's reason is fetched only after a refusal; if it has none, the bare message is
    // raised.
    std::string text;
    if (registry.threadView.GetLastBreakpointError(record.owner, name, text)) {
        throw BreakpointError(std::string(kWriteBackFailed) + " : " + text);
    }
    throw BreakpointError(kWriteBackFailed);
}

WatchAccessSupport WatchSupport(CVORN& registry, const STPID& target, std::int32_t kind) {
    // The thread lists the access types of the kind and answers the mask of its access sizes.
    WatchAccessSupport support;
    // Sizes and types are filled by the same call whose result becomes known.
    support.known = registry.threadView.GetModeList(target, static_cast<std::uint32_t>(kind),
                                                    support.sizes, support.types);
    return support;
}

void Reapply(CVORN& registry, const STPID& thread) {
    if (HasProgramFile(registry, thread)) {
        registry.threadView.ReinstallAllBreakpoints(thread);
    }
}

} // namespace breakpoints
} // namespace Scripting
