#include "debug/targets/step_refresh.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"

void RefreshAfterStep(CGenericThread& thread) {
    thread.RefreshFrames();
    if (ProgramFileContext* context = thread.GetProgramFileContext()) {
        context->ReapplyActiveOverlays();
        context->ClearSyncAddresses();
    }
}

StopKindGuard::~StopKindGuard() {
    if (kind_ == kHardwareBreak) {
        thread_.ResetTriggerState();
    }
}

bool PendingRequestMatch::operator()(const PendingRequest& request) const {
    return request.key == key_ && request.thread != nullptr && request.thread->id() == id_;
}
