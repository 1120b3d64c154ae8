// Run, resynchronisation and snapshot operations of a thread (inside CGenericThread). The
// target's run control and stop processing call them between the thread state and the comms.

// ---- Resuming and resynchronising. ----
// Writes back deferred registers and resumes the thread with the run kind; others are further
// threads the comms runs together with it. True when the comms accepted the run.
bool ResumeThread(std::uint32_t runKind, bool flag, const std::vector<STPID>& others);
// Tells the real-time kernel awareness of the other threads a run resumed that they run.
void NoteKernelsResumed(const std::vector<STPID>& others);

// Repeats status passes over this thread and its sibling hardware threads until none of them
// asks for another pass, at most kResyncPassLimit passes. Throws Scripting::TargetDisconnected
// when the thread cannot be connected.
void ResynchroniseThreads();
static constexpr int kResyncPassLimit = 16;
// What the target's stop processing leaves for the next resynchronisation pass: a request for
// another pass, and a pending change that asks for one when no request does.
void SetResyncRequest(bool request) {
    resyncRequest_ = request ? 1 : 0;
}
void SetResyncPending(bool pending) {
    resyncPending_ = pending ? 1 : 0;
}
bool ResyncRequested() const {
    return resyncRequest_ != 0 || resyncPending_ != 0;
}

// Changes the status of the current request in place, keeping the previous request.
void SetStopStatus(std::int32_t status) {
    stopState_.status = status;
}
// The run mode of the last resume; run requests read it to decide what an earlier stop keeps.
std::uint32_t GetResumeMode() const {
    return resumeMode_;
}
void SetResumeMode(std::uint32_t mode) {
    resumeMode_ = mode;
}

// ---- Snapshots, walked back by unstep requests. ----
// One stretch of memory to save with a snapshot; only sizes 1 to kLargestSnapshotEntry are saved.
struct SnapshotEntry {
    TargetAddress address;
    std::uint32_t size = 0;
};
using SnapshotRegion = std::vector<SnapshotEntry>;
static constexpr std::uint32_t kLargestSnapshotEntry = 253;
// The word of a snapshot that goes together with the one before it when the list is trimmed.
static constexpr std::uint32_t kLinkedSnapshot = 2;

// Saves the main register context and the memory of the regions' entries under address, with
// the caller's word and flag. False, saving nothing, when the context or any entry cannot be
// read. Keeps at most kHistoryLimit snapshots.
bool TakeSnapshot(const std::vector<SnapshotRegion>& regions, const TargetAddress& address,
                  std::uint32_t word, std::uint8_t flag);
// Writes the last snapshot's registers and memory back. False, with a message to the target's
// logger, when there is none, when its context does not fit the thread's, or when a write
// fails.
bool RestoreSnapshot();
// Empties the snapshot list.
bool ClearSnapshots();

// ---- Queries and helpers of the stop processing. ----
// The identifiers of the target's threads that use this thread's breakpoints (its children), in
// target order.
std::vector<STPID> ChildThreadIds();
// Copies this thread's shared-library state into another thread.
void CopySharedLibraryState(CGenericThread& to) const;
// Moves the PC past the instruction at the PC. False when the PC or the instruction size
// cannot be had, or the write fails.
bool SkipInstructionAtPC();

private:
std::uint8_t resyncRequest_ = 0;
std::uint8_t resyncPending_ = 0;

public:
