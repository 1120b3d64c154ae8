#pragma once

// What the run-control, reset and thread-status operations need of the module around them: the
// running test and the status refresh of a thread, the child threads the target list knows, the
// events it queued for a thread, and the reset tracking. Each function is the one place that
// asks for its answer, so that the operations stay the same when the answer comes from
// elsewhere.

#include "debug/targets/stpid.h"
#include "protocol/client/probe_identifier.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Scripting {

class Handler;

namespace run_control {

// Whether the thread runs: its run status is 9, or (after a refresh when asked) its last stop
// event is 11, 12 or 13. Raises Error "Unable to read target status on <id>" when the facade
// cannot tell.
bool QueryRunning(Handler& handler, const STPID& thread, bool refresh);
// Reads the thread's state from its comms again. A thread that shares its core's context is
// left alone when skipShared is set.
void RefreshStatus(Handler& handler, const STPID& thread, bool skipShared);

// The child threads of a thread, in the target list's order.
std::vector<STPID> ChildThreads(Handler& handler, const STPID& thread);

// One event the target list queued for a thread: its kind, value and text.
struct QueuedEvent {
    std::int32_t kind = 0;
    Any value;
    std::string text;
};
// Takes the thread's queued events out of the target list; the next call answers only what
// was queued since.
std::vector<QueuedEvent> TakeThreadEvents(Handler& handler, const STPID& thread);

// The reset check of target validation: off until a script turns it on.
void SetResetCheck(Handler& handler, bool enabled);
// Clears the pending reset of the probe.
void AcknowledgeProbeReset(Handler& handler, const VrellSerialNum& probe);

} // namespace run_control
} // namespace Scripting
