#pragma once

// The operating-system awareness works on a thread for one operation with a program-file context
// of its own: a fresh context takes the thread's place and the thread's own comes back at the
// end, while the temporary one drops what was derived from its program and goes.

#include <memory>

class CGenericThread;
class ProgramFileContext;

// Puts a fresh context of the thread (over the same object-file manager) in place of its own and
// answers the one it replaced; null, swapping nothing, when the thread has no context.
std::shared_ptr<ProgramFileContext> SwapInFreshProgramFileContext(CGenericThread& thread);
// Puts previous back in the thread's place; the context taken out runs
// ResetDerivedState(false) and is released. Nothing for a null previous.
void RestoreProgramFileContext(CGenericThread& thread,
                               std::shared_ptr<ProgramFileContext> previous);

// For the life of the guard, a thread of OS kind 1 (Linux), or any thread when asked, works
// with a fresh context.
class ScopedProgramFileContext {
public:
    ScopedProgramFileContext(CGenericThread& thread, bool asked);
    ~ScopedProgramFileContext();
    ScopedProgramFileContext(const ScopedProgramFileContext&) = delete;
    ScopedProgramFileContext& operator=(const ScopedProgramFileContext&) = delete;

    // Whether the thread works with a fresh context now.
    bool Swapped() const { return previous_ != nullptr; }

private:
    CGenericThread& thread_;
    std::shared_ptr<ProgramFileContext> previous_;
};
