// The thread view's program-file entry points.

#include "debug/facade/vorn.h"

#include "debug/download/download_request.h"
#include "debug/facade/locked_symbol_table.h"
#include "debug/osaware/scoped_program_file_context.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/shared_libraries.h"

#include <memory>
#include <string>
#include <utility>

// Hands out, refreshes, swaps and shares the program files that a thread or its target works with.
// The entry points find the thread under the registry lock and do their work before that lock
// goes; the symbol table look-up instead moves its locks into the caller's record, so they stay
// held after it returns. Where the symbol lock is needed too, it is taken after the registry lock.
// A context taken out by the fresh-context call is meant to be handed back through the restore
// call.
void CVORN::ThreadView::GetSymbolTable(LockedSymbolTable& record, const STPID& id) const {
    // Built aside, so that a failed look-up leaves the caller's record and no lock behind.
    LockedSymbolTable made;
    // The tables are this process's own: no probe is asked or locked for them.
    made.registryLock = facade_->LockRegistryAlone();
    CGenericThread* thread = facade_->FindThread(id);
    if (thread == nullptr) {
        ThrowInvalidIdentifier(id);
    }
    made.thread = thread;
    made.symbolLock = std::unique_lock<SymbolAccessLock>(SymbolAccessLock::Global());
    // The program files set on the target answer for it; otherwise the thread's own view.
    made.programFile = thread->GetProgramFile();
    // When neither source has a program file the pointer stays null, yet the record is still
    // filled and both locks are held; HasProgramFile then answers false.
    if (made.programFile == nullptr) {
        if (ProgramFileContext* context = thread->GetProgramFileContext()) {
            made.programFile = context->programFile();
        }
    }
    // What the record held before goes first, symbol lock before registry lock.
    record.programFile = nullptr;
    record.thread = nullptr;
    // Unlocking a unique_lock that owns nothing throws std::system_error, and a record used for
    // the first time owns nothing.
    if (record.symbolLock.owns_lock()) {
        record.symbolLock.unlock();
    }
    record.registryLock.reset();
    record = std::move(made);
}

void CVORN::ThreadView::UpdateProgramFiles(const STPID& id) const {
    OnLockedThread(id, [](CGenericThread& thread) {
        if (ProgramFileContext* context = thread.GetProgramFileContext()) {
            context->Refresh();
        }
    });
}

void CVORN::ThreadView::ApplyOSFeatures(const STPID& id, bool apply) const {
    OnLockedThread(id, [apply](CGenericThread& thread) {
        ProgramFileContext* context = thread.GetProgramFileContext();
        if (context == nullptr) {
            return;
        }
        // Covers both branches and ends with the lambda, while the registry lock is still held
        // outside it.
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        if (apply) {
            context->ApplyOSFeatures(true);
        } else {
            context->DropOSAwareness(false);
        }
    });
}

void CVORN::ThreadView::InstallSharedLibraryNotifier(const STPID& id,
                                                     const CDownLoadRequest& request) const {
    // The leading :: selects the free function; inside this class the plain name would find this
    // member instead.
    OnThreadOrThrow(
        id, [&](CGenericThread& thread) { ::InstallSharedLibraryNotifier(thread, request.path); });
}

void CVORN::ThreadView::GetThreadMemoryInfo(const STPID& child, const STPID& parent) const {
    // One lock spans both look-ups and the lending, so neither thread can leave the registry in
    // between. The child is looked up first: when both are unknown, the error names the child.
    const VornLockHolder lock = facade_->LockRegistry();
    CGenericThread* sharing = facade_->FindThread(child);
    if (sharing == nullptr) {
        ThrowInvalidIdentifier(child);
    }
    CGenericThread* owner = facade_->FindThread(parent);
    if (owner == nullptr) {
        ThrowInvalidIdentifier(parent);
    }
    owner->LendProgramFileContext(*sharing);
}

std::shared_ptr<ProgramFileContext>
CVORN::ThreadView::GiveFreshProgramFileContext(const STPID& id) const {
    return OnThreadOrThrow(
        id, [](CGenericThread& thread) { return SwapInFreshProgramFileContext(thread); });
}

void CVORN::ThreadView::RestoreProgramFileContext(
    const STPID& id, std::shared_ptr<ProgramFileContext> context) const {
    // For an unknown thread the lambda does not run and nothing is thrown.
    OnThread(id, [&context](CGenericThread& thread) {
        ::RestoreProgramFileContext(thread, std::move(context));
    });
}
