/*
 * Lends a thread a fresh program-file context and later puts its own back. The guard keeps the
 * displaced context in previous_ from constructor to destructor; when that is null, nothing was
 * swapped and the destructor changes nothing.
 */
#include "debug/osaware/scoped_program_file_context.h"

#include "debug/targets/os_info.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"

std::shared_ptr<ProgramFileContext> SwapInFreshProgramFileContext(CGenericThread& thread) {
    ProgramFileContext* own = thread.GetProgramFileContext();
    if (own == nullptr) {
        return nullptr;
    }
    return thread.ExchangeProgramFileContext(
        std::make_shared<ProgramFileContext>(thread, own->ObjFileManager()));
}

void RestoreProgramFileContext(CGenericThread& thread,
                               std::shared_ptr<ProgramFileContext> previous) {
    if (!previous) {
        return;
    }
    const std::shared_ptr<ProgramFileContext> temporary =
        thread.ExchangeProgramFileContext(std::move(previous));
    // The reset runs only after the exchange, when the thread already has its own context again
    // and no longer uses the temporary one.
    if (temporary) {
        temporary->ResetDerivedState(false);
    }
}

ScopedProgramFileContext::ScopedProgramFileContext(CGenericThread& thread, bool asked)
    : thread_(thread) {
    if (asked || thread.osInfo().osKind == COSInfo::kLinux) {
        previous_ = SwapInFreshProgramFileContext(thread);
    }
}

ScopedProgramFileContext::~ScopedProgramFileContext() {
    RestoreProgramFileContext(thread_, std::move(previous_));
}
