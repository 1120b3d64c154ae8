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
