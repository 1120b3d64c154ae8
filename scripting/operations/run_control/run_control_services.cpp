#include "scripting/operations/run_control/run_control_services.h"

#include "debug/facade/vorn.h"
#include "scripting/handler/handler.h"
#include "scripting/values/script_error.h"

namespace Scripting {
namespace run_control {

namespace {

constexpr std::uint32_t kRunningStatus = 9;

bool IsRunningEvent(std::uint32_t first) {
    return first == 11 || first == 12 || first == 13;
}

// A connection with state processing reads the thread's state from its comms; releasing it at
// once carries out nothing that was not already under way. A thread some caller keeps connected
// already had its state read by that connection.
void UpdateThreadStatus(CVORN& registry, const STPID& thread) {
    bool made = false;
    registry.threadView.ConnectThread(thread, made);
    if (made) {
        registry.threadView.DisconnectThread(thread);
    }
}

} // namespace

bool QueryRunning(Handler& handler, const STPID& thread, bool refresh) {
    CVORN& registry = handler.registry();
    std::uint32_t status = 0;
    if (!registry.threadView.GetStopReason(thread, status)) {
        throw Error("Unable to read target status on " + thread.ToString());
    }
    if (status == kRunningStatus) {
        return true;
    }
    if (refresh) {
        RefreshStatus(handler, thread, false);
    }
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    return registry.threadView.GetStopDetails(thread, first, second) && IsRunningEvent(first);
}

void RefreshStatus(Handler& handler, const STPID& thread, bool skipShared) {
    CVORN& registry = handler.registry();
    if (!thread.NamesThread()) {
        UpdateThreadStatus(registry, thread);
        return;
    }
    // Without a way to tell whether the thread has a context of its own, a child thread is
    // taken to share its core's, which its parent's refresh covers.
    if (skipShared) {
        return;
    }
    if (thread.tc == 0) {
        STPID hardware = thread;
        hardware.softwareThread = 0;
        UpdateThreadStatus(registry, hardware);
    }
    UpdateThreadStatus(registry, thread);
}

std::vector<STPID> ChildThreads(Handler& handler, const STPID& thread) {
    return handler.registry().threadView.GetChildThreadIds(thread);
}

std::vector<QueuedEvent> TakeThreadEvents(Handler&, const STPID&) {
    // The target list queues no events per thread yet.
    return {};
}

namespace {
bool resetCheck = false;
} // namespace

void SetResetCheck(Handler&, bool enabled) {
    // Target validation does not track resets yet; the switch is kept for when it does.
    resetCheck = enabled;
}

void AcknowledgeProbeReset(Handler&, const VrellSerialNum&) {
    // No reset is pending while the target list tracks none.
}

} // namespace run_control
} // namespace Scripting
