#pragma once

// The numbers the target's run control shares with the scripts and the breakpoint side (the
// notification events it sends about a thread, the status it gives a held thread and the
// breakpoint origins its cleanup removes), and the guard that keeps its processing of one thread
// from starting again inside itself.

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/comms/comms_notification.h"

#include "debug/targets/stpid.h"

#include <cstdint>
#include <set>

namespace run_control {

// Notification events, sent with the stop reason and detail in words 1 and 2.
constexpr APPNOTIFY kStartedEvent = 1;
constexpr APPNOTIFY kStoppedEvent = 2;
constexpr APPNOTIFY kStartingEvent = 3;
constexpr APPNOTIFY kStateEvent = 4;
constexpr APPNOTIFY kFailedEvent = 5;
constexpr APPNOTIFY kDeferredBreakpointEvent = 18;
constexpr APPNOTIFY kTriggerCallbackEvent = 19;
constexpr APPNOTIFY kSharedLibrariesEvent = 33;

// The probe status of a thread the breakpoint manager holds.
constexpr std::uint32_t kHeldStatus = 15;

// Breakpoint origins as the bulk operations filter them.
constexpr std::int32_t kUserBreakpoints = breakpoint_origins::kUser;
// The one-shot breakpoints of run-to and step requests.
constexpr std::int32_t kOneShotBreakpoints = breakpoint_origins::kOneShot;

// Marks the thread as being processed for the scope; false when it already was.
class ProcessingScope {
public:
    ProcessingScope(std::set<STPID>& processing, const STPID& id)
        : processing_(processing), id_(id), entered_(processing.insert(id).second) {}
    ProcessingScope(const ProcessingScope&) = delete;
    ProcessingScope& operator=(const ProcessingScope&) = delete;
    ~ProcessingScope() {
        if (entered_) {
            processing_.erase(id_);
        }
    }
    bool Entered() const { return entered_; }

private:
    std::set<STPID>& processing_;
    STPID id_;
    bool entered_;
};

} // namespace run_control
