/*
 * Forwards each call to the registry's thread view, the environment or the handler itself, keeping
 * no state and checking no argument here.
 */
#include "scripting/operations/run_control/run_control_services.h"

#include "debug/facade/vorn.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"

namespace Scripting {
namespace run_control {

std::vector<STPID> ChildThreads(Handler& handler, const STPID& thread) {
    return handler.registry().threadView.GetChildThreadIds(thread);
}

// A caller that drops the result loses those events, since they have already left the queue.
std::vector<QueuedEvent> TakeThreadEvents(Handler& handler, const STPID& thread) {
    return handler.environment().TakeThreadEvents(thread);
}

// Set on the handler as a whole, whereas an acknowledgement names one probe.
void SetResetCheck(Handler& handler, bool enabled) {
    handler.SetResetCheckEnabled(enabled);
}

void AcknowledgeProbeReset(Handler& handler, const VrellSerialNum& probe) {
    handler.environment().AcknowledgeReset(probe);
}

} // namespace run_control
} // namespace Scripting
