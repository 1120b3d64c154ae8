#pragma once

// What the run-control, reset and thread-status operations need of the module around them: the
// child threads the target list knows, the events it queued for a thread, and the reset
// tracking. Each function is the one place that
// asks for its answer, so that the operations stay the same when the answer comes from
// elsewhere.

#include "debug/targets/stpid.h"
#include "protocol/client/probe_identifier.h"
#include "scripting/handler/target_event.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Scripting {

class Handler;

namespace run_control {

// The child threads of a thread, in the target list's order.
std::vector<STPID> ChildThreads(Handler& handler, const STPID& thread);

using QueuedEvent = TargetEvent;
// Takes the thread's queued events out of the target list; the next call answers only what
// was queued since.
std::vector<QueuedEvent> TakeThreadEvents(Handler& handler, const STPID& thread);

// The reset check of target validation: off until a script turns it on.
void SetResetCheck(Handler& handler, bool enabled);
// Clears the pending reset of the probe.
void AcknowledgeProbeReset(Handler& handler, const VrellSerialNum& probe);

} // namespace run_control
} // namespace Scripting
