// The thread view's program-file entry points (inside CVORN::ThreadView).

// Fills the record with the registry mutex (no probe lock), the symbol lock and the thread's
// program files; raises "Invalid Target Identifier: %s" (holding nothing) for an unknown thread.
void GetSymbolTable(LockedSymbolTable& record, const STPID& id) const;
// Whether the record holds a program file; false for a record that holds none.
static bool HasProgramFile(const LockedSymbolTable& record) {
    return record.programFile != nullptr;
}
// The profiler's name for the same question: whether the record holds a program file.
static bool GetObjectFileForProfiler(const LockedSymbolTable& record) {
    return HasProgramFile(record);
}
// Refreshes the thread's view of its program files; nothing when it has none.
void UpdateProgramFiles(const STPID& id) const;
// With apply, the thread's program-file context applies the thread's OS features to the loaded
// program again (OS detection, the overlay manager's breakpoint, the file-server hooks);
// otherwise it drops the awareness of a real-time operating system. Nothing for a thread without
// a context; the thread must be connected for the hooks to reach the target.
void ApplyOSFeatures(const STPID& id, bool apply) const;
// Follows the dynamic loader of the program the request loaded onto the thread, under the
// registry lock; raises "Invalid Target Identifier: %s" for an unknown thread.
void InstallSharedLibraryNotifier(const STPID& id, const CDownLoadRequest& request) const;
// Lets the child share the parent's program-file context; raises "Invalid Target Identifier: %s"
// when either thread is unknown.
void GetThreadMemoryInfo(const STPID& child, const STPID& parent) const;
// Gives the thread a fresh, empty program-file context over the same object-file manager and
// returns the context it replaced; null, the thread left as it is, when it has none.
std::shared_ptr<ProgramFileContext> GiveFreshProgramFileContext(const STPID& id) const;
// Puts the context back as the thread's own; the fresh one taken out drops what was derived from
// its program and goes (scoped_program_file_context.h). Nothing for a thread that went meanwhile
// or a null context.
void RestoreProgramFileContext(const STPID& id, std::shared_ptr<ProgramFileContext> context) const;
