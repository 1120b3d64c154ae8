// The thread's side of the shared-library loading: the stop at the loader's notification
// function and the breakpoint that causes it.

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/shared_libraries.h"

#include <string>
#include <vector>

void CGenericThread::HandleSharedLibraryEvent() {
    if (!comms_) {
        return;
    }
    std::vector<std::uint8_t> list(kLoadedObjectListSize, 0);
    std::uint32_t validBytes = 0;
    if (!comms_->ReadLoadedObjectList(id(), list.data(), kLoadedObjectListSize,
                                      sharedLibraryState_.LoaderDataAddress(), validBytes)) {
        return;
    }
    SuppressAllBreakpoints(0, 0);
    UpdateSharedLibraries(sharedLibraryState_, *this, list, validBytes);
    ActivateAllBreakpoints(0, 0);
    EnableMarkedBreakpoints();
}

void CGenericThread::SetSharedLibraryBreakpoint(const TargetAddress& address) {
    if (target_ == nullptr) {
        return;
    }
    for (const GatheredBreakpointEntry& entry : BreakpointsAt(address, 0, 0, 0)) {
        if (entry.breakpoint != nullptr) {
            if (entry.breakpoint->GetDetails(true).IsSharedLibraryNotifier()) {
                return;
            }
        }
    }
    // A stop there is handed to the thread (the handler's code 4) and the thread runs on.
    CBreakpointRequest request(breakpoint_types::kCode, false);
    request.address = address;
    request.location_expression = address.ToString();
    request.trigger_callback = true;
    request.trigger_start = false;
    std::string message;
    target_->CreateFiledBreakpoint(GetBreakpointThread(), request, message);
}

SharedLibraryState MakeSharedLibraryState(CGenericThread& thread) {
    CGenericThread* owner = &thread;
    return SharedLibraryState([owner] {
        CGenericTarget* target = owner->target();
        return target != nullptr ? target->GetSharedLibrarySettings().searchPaths
                                 : std::vector<std::string>();
    });
}
