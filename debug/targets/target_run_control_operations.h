// Run control of a target's threads (inside CGenericTarget): what a thread's connection with
// state processing finds out about the thread, the analysis of a halt and the breakpoint that
// caused it, the start of the thread's pending request when its connection is released, and the
// reset of the core. Every operation runs under the registry lock, inside the thread's
// connection; none throws on its own.

// ---- Stop reasons and statuses. ----
// A stop reason with its detail word, as a thread keeps them.
struct StopPair {
    std::uint32_t reason = 0;
    std::uint32_t detail = 0;
    friend bool operator==(const StopPair& a, const StopPair& b) {
        return a.reason == b.reason && a.detail == b.detail;
    }
    friend bool operator!=(const StopPair& a, const StopPair& b) { return !(a == b); }
};
// The breakpoint that stopped a thread, as the halt analysis found it: where the list files it,
// the thread's stop count then, and the thread's trigger-hit words.
struct TriggeredBreakpointRecord {
    BreakpointIdentifier location;
    std::uint32_t stopCount = 0;
    std::uint32_t triggerKind = 0;
    std::int32_t triggerIndex = -1;
};

static bool IsHaltStatus(std::uint32_t status);
static bool IsStoppedReason(std::uint32_t reason);
static bool HaltedNow(std::uint32_t status, std::uint32_t previousReason);

// ---- Connection processing. ----
// Judges the thread's state against its current request; false when the thread is not stopped
// and usable.
bool OnThreadConnected(CGenericThread& thread);
// A thread the breakpoint manager holds answers status 15 with the pair (16, 0) without asking
// the probe.
bool QueryConnectStatus(CGenericThread& thread, std::uint32_t& status, StopPair& pair);
bool ShouldStopOtherThreads(CGenericThread& thread);
StopPair StepStateAfterConnect(CGenericThread& thread, ThreadStopState& request, StopPair pair);
void ProcessStatus13(CGenericThread& thread, std::uint32_t status, ThreadStopState& request,
                     StopPair& pair);
// How far a step or run request got at a halt; the request is stored when it changes.
StopPair CheckStepProgress(CGenericThread& thread, StopPair pair, ThreadStopState& request,
                           std::uint32_t trigger);
void MarkStepInProgress(CGenericThread& thread, ThreadStopState& request, StopPair pair);
StopPair CheckStepOut(CGenericThread& thread, StopPair pair, ThreadStopState& request,
                      std::uint32_t trigger);

// ---- Halt analysis. ----
void AnalyseHalt(CGenericThread& thread, std::uint32_t status, ThreadStopState& request,
                 StopPair& pair);
// The action code of the breakpoint that triggered; matched tells whether its hit counts.
std::int32_t FindTriggeredBreakpoint(CGenericThread& thread, std::uint32_t status,
                                     BreakpointDescription& description, bool& matched);
// Whether a breakpoint triggered, and its location.
bool LocateTriggeredBreakpoint(CGenericThread& thread, std::uint32_t status,
                               BreakpointDescription& description, BreakpointIdentifier& location,
                               bool& foundByList, bool& foundOnOtherThread);
// The threads the thread shares breakpoints with, without the thread itself.
std::vector<CGenericThread*> OtherThreadsSharing(CGenericThread& thread, bool withShared,
                                                 bool withAllThreadBreakpoints);
// Another thread's breakpoint at this thread's PC: (that thread, the breakpoint's address).
bool BreakpointHitsOnOtherThreads(CGenericThread& thread,
                                  std::vector<std::pair<CGenericThread*, TargetAddress>>& found);
// A halt at a breakpoint that never halts: when it is one of the overlay manager's, the thread's
// program-file context follows the manager; the breakpoint of a deferred overlay activation goes
// once its stop is handled.
void HandleOverlayBreakpointStop(CGenericThread& thread);
bool HandleUnclaimedBreak(CGenericThread& thread, std::uint32_t status, ThreadStopState& request,
                          StopPair& pair, bool& stillBreak);
// The breakpoint kept for the thread at its last halt; false (and 0) when there is none.
bool GetTriggeredBreakpoint(const STPID& threadId, BreakpointIdentifier& location,
                            std::uint32_t& stopCount);
const TriggeredBreakpointRecord* TriggeredRecordOf(const STPID& threadId) const;

// ---- Release processing. ----
// Starts the thread's pending request; false when the thread's state was lost.
bool OnThreadDisconnecting(CGenericThread& thread);
// Prepares the thread to resume for its request (with the threads that must go with it); the
// resume itself follows in StartRunning. Always (13, 0).
StopPair ResumeForRequest(CGenericThread& thread, std::uint32_t mode);
bool StartRunning(CGenericThread& thread, std::uint32_t status, ThreadStopState& request,
                  std::int32_t submittedStatus);
bool ResumeTeam(CGenericThread& thread, ThreadStopState& request);
StopPair ReportRequestFailed(CGenericThread& thread, ThreadStopState& request);
StopPair StartInitialise(CGenericThread& thread, ThreadStopState& request);
StopPair StartStop(CGenericThread& thread, StopPair pair, ThreadStopState& request);
StopPair AfterRun(CGenericThread& thread, std::int32_t submittedStatus, StopPair pair,
                  ThreadStopState& request);
StopPair RunToAddress(CGenericThread& thread, std::int32_t submittedStatus, StopPair pair,
                      ThreadStopState& request);
StopPair StartStep(CGenericThread& thread, std::int32_t submittedStatus, StopPair pair,
                   ThreadStopState& request, std::uint32_t& status);
bool PrepareStep(CGenericThread& thread, ThreadStopState& request, bool& stepDone,
                 bool& stopInstead);
bool ForceStepOverBreakpoint(CGenericThread& thread, std::uint32_t status,
                             ThreadStopState& request);
// The thread, then every thread of the target on the same core with the same identifier kind
// (the thread included again).
std::vector<CGenericThread*> ThreadsOnSameHardwareThread(CGenericThread& thread);

// ---- Reset. ----
// Resets the core through its comms (kind 0 soft, 1 hard) and stores an initialise request on
// every thread afterwards (kind 26 withoutSymbols, else 2). False, storing nothing, when the
// core cannot be selected or the comms refuses the reset.
bool Reset(std::uint32_t kind, bool withoutSymbols);
void PrepareThreadsForReset();
void AfterReset();
bool ResetThroughLinuxComms();

private:
// Sets the pair on the thread (counting the change) and in pair.
static void SetPair(CGenericThread& thread, StopPair& pair, std::uint32_t reason,
                    std::uint32_t detail);
// Sends the event about the thread with the pair in words 1 and 2.
static void Notify(CGenericThread& thread, APPNOTIFY event, StopPair pair);
static void NotifyThread(CGenericThread& thread, APPNOTIFY event, const CNotifyParmeter& parameter);
// The request is under way: stored as such, the thread running and the start announced. A start
// that still has to resume the thread is announced only once the resume succeeded.
StopPair MarkStarted(CGenericThread& thread, std::int32_t submittedStatus, StopPair pair,
                     ThreadStopState& request);
// Whether the breakpoint manager holds the thread, or holds a pending hold for it.
bool IsHeld(CGenericThread& thread) const;
bool IsHoldPending(CGenericThread& thread) const;
// A thread debugged under OS awareness.
static bool IsOSAware(CGenericThread& thread);
// Stops every thread of the list that halted did not stop with itself, each in its own
// connection. An OS task of halted's own hardware thread is stopped already: its stop would reach
// that hardware thread through the same comms, a request to halt a core that has halted.
static void StopThreads(CGenericThread& halted, const std::vector<CGenericThread*>& threads);
// Runs the threads of the list together with thread.
static bool RunThreads(CGenericThread& thread, const std::vector<CGenericThread*>& others);
// The probe status each thread had at its last connection.
std::uint32_t LastRunStatus(const STPID& id) const;

std::map<STPID, TriggeredBreakpointRecord> triggered_;
std::map<STPID, std::uint32_t> lastRunStatus_;
// The threads whose connection or release is being processed: a connection the processing itself
// opens on such a thread (through a comms that keeps no selection) is not processed again.
std::set<STPID> processing_;
// The step-over state of each thread: 3 while a forced step over a breakpoint is under way.
std::map<STPID, std::uint32_t> stepOverState_;
// The threads each thread is to take with it at its next resume.
std::map<STPID, std::vector<STPID>> resumePartners_;
// The threads whose start is announced when their resume succeeds.
std::set<STPID> startsToAnnounce_;

public:
