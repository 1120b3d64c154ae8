// Starting a thread's pending request when its connection is released: initialise, stop, run,
// run to an address and the steps, with the threads that must run with it.

#include "debug/breakpoints/breakpoint_errors.h"
#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/run_control_events.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/run_requests.h"
#include "foundation/log/logger.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// A target status, not a stop reason: a pair.reason of 9 belongs to a separate numbering.
constexpr std::uint32_t kRunningStatus = 9;
// Decoded-instruction flags.
constexpr std::uint32_t kReturnFlag = 0x2;
constexpr std::uint32_t kBranchFlag = 0x800;
// Stands in for the flags when decoding fails, and also when PrepareStep hides a branch from a
// step that does not step over.
constexpr std::uint32_t kUndecodedFlag = 0x8000;
constexpr std::uint32_t kDelaySlotFlag = 0x10000;

// Step-out kinds count as stepping over too, so PrepareStep keeps the branch flags for them.
bool IsStepOverKind(std::int32_t kind) {
    return kind == run_requests::kStepOver || kind == run_requests::kSourceStepOver ||
           kind == run_requests::kStepOut || kind == run_requests::kSourceStepOut;
}

// The decoded flags of the instruction at address; 0x8000 when it cannot be decoded.
std::uint32_t DecodedFlags(CGenericTarget& target, CGenericThread& thread,
                           const TargetAddress& address, DisassemblyResult& result) {
    if (!target.DisassembleAddress(thread.id(), address, result, true, true)) {
        return kUndecodedFlag;
    }
    return result.flowFlags;
}

// Whether an enabled breakpoint of the thread is planted at its PC, so that the thread has to
// step over it before it can go on.
bool BreakpointAtPc(CGenericThread& thread) {
    // A PC that cannot be read counts as no breakpoint here, whereas AfterRun takes it as one.
    TargetAddress pc;
    BreakpointIdentifier location;
    bool found = false;
    return thread.GetProgramCounterAddress(pc) &&
           thread.FindBreakpointAt(pc, location, found, 0, 0) && found;
}

// Writes the PC in the width of the address kind and fails when the thread has no PC register.
bool WriteProgramCounter(CGenericThread& thread, const TargetAddress& address) {
    const RegisterSpecification reg = thread.GetPCRegister();
    if (reg.number == CGenericThread::kNoRegister) {
        return false;
    }
    // A 32-bit address may be held sign-extended in 64 bits; the cast drops the upper half, so
    // 0xFFFFFFFF80001000 is written as 0x80001000.
    const integer_variant value = address.kind == TargetAddress::kind_32
                                      ? integer_variant(static_cast<std::uint32_t>(address.value))
                                      : integer_variant(address.value);
    return thread.WriteRegister(reg.number, value, true, -1);
}

} // namespace

// Runs in two phases: a submitted request is started by the handler for its kind, which leaves a
// stop reason in pair, and then that reason alone decides whether the thread is resumed. Returns
// false when the thread is lost, offline or could not be started, and true when it was started or
// rightly stays as it is.
bool CGenericTarget::OnThreadDisconnecting(CGenericThread& thread) {
    // The scope is keyed by thread ID. If it is not entered, the release ends here and the request
    // is left untouched.
    const run_control::ProcessingScope scope(processing_, thread.id());
    if (!scope.Entered()) {
        return true;
    }
    StopPair pair{thread.stopReason(), thread.stopDetail()};
    ThreadStopState request = thread.stopState();
    // With reason 17 only the initialise and stop kinds go ahead. A run, a step or an abort
    // returns here with its status unchanged, so it stays pending.
    if (pair.reason == 17 && request.kind != run_requests::kInitialise &&
        request.kind != run_requests::kStop && request.kind != run_requests::kStopQuiet &&
        request.kind != run_requests::kInitialiseWithoutSymbols) {
        return true;
    }
    // Kept because the handlers overwrite request.status. MarkStarted and StartRunning need the
    // old value to tell a new request from a later stage of a step.
    const std::int32_t submittedStatus = request.status;
    std::uint32_t status = 1;
    // Shared exit for a thread that can no longer be controlled: its one-shot breakpoints go and
    // reason 1 is reported.
    const auto lost = [&]() {
        thread.ClearAllBreakpoints(run_control::kOneShotBreakpoints);
        SetPair(thread, pair, 1, 0);
        return false;
    };
    // The query gets its own copy, so what it reports serves the held test only and does not
    // replace the reason in pair.
    StopPair queried = pair;
    if (!QueryConnectStatus(thread, status, queried)) {
        return lost();
    }
    const bool held = status == run_control::kHeldStatus && queried.reason == 16;
    // A kStepping request is started again on each release, because a multi-stage step goes on
    // from here. One in progress or completed is not started twice.
    const bool starting = !held && request.kind != 0 &&
                          (request.status == run_requests::kNotSubmitted ||
                           request.status == run_requests::kStepping);
    // A release after a mere look at a running thread (a status query) leaves it as it runs: only
    // a request started here sets a running core going.
    const bool runsAlready = !starting && status == kRunningStatus;
    if (starting) {
        Notify(thread, run_control::kStartingEvent, pair);
        // What the stop cache kept of a stopped thread goes to the execution-trace recorder before
        // the thread runs or steps.
        const bool stoppedToggle =
            request.kind == run_requests::kToggleRunStop && thread.runState() != 3;
        // The range test relies on the step kinds being numbered in one run from kSingleStep to
        // kSourceStepUntil; the default case below relies on it too.
        if (request.kind == run_requests::kRun || request.kind == run_requests::kRunToAddress ||
            stoppedToggle || request.kind == run_requests::kRunWithoutSymbols ||
            (request.kind >= run_requests::kSingleStep &&
             request.kind <= run_requests::kSourceStepUntil)) {
            thread.RecordStopCacheBlocks();
        }
        switch (request.kind) {
        case run_requests::kInitialise:
        case run_requests::kInitialiseWithoutSymbols:
            pair = StartInitialise(thread, request);
            break;
        case run_requests::kAbort:
        case run_requests::kStop:
            // Run state 3 means running. A thread in another state has nothing to halt, so a new
            // request is completed at once, and a deferred one does not even send the stop.
            if (thread.runState() == 3) {
                pair = StartStop(thread, pair, request);
            } else if (request.status == run_requests::kNotSubmitted) {
                if (!request.deferred) {
                    thread.Stop(false);
                }
                request.status = run_requests::kCompleted;
                thread.SetStopState(request);
            }
            break;
        case run_requests::kStopQuiet:
            pair = StartStop(thread, pair, request);
            break;
        case run_requests::kRun:
            // A thread in run state 3 normally skips AfterRun, so no started event is queued for
            // it. Status 6 or 8 sends it through AfterRun in spite of its run state.
            if (thread.runState() != 3 || status == 6 || status == 8) {
                pair = AfterRun(thread, submittedStatus, pair, request);
            } else if (request.status == run_requests::kNotSubmitted) {
                if (!request.deferred) {
                    thread.ResumeThread(run_requests::kRun, false, std::vector<STPID>());
                }
                request.status = run_requests::kInProgress;
                thread.SetStopState(request);
            }
            break;
        case run_requests::kRunQuiet:
            // Reason 11 takes the request to run() below, where StartRunning handles the quiet
            // kind without calling ResumeThread. No started event is queued.
            SetPair(thread, pair, 11, 0);
            request.status = run_requests::kInProgress;
            thread.SetStopState(request);
            thread.SetRunState(3);
            thread.ResetMemoryCache();
            break;
        case run_requests::kRunToAddress:
            pair = RunToAddress(thread, submittedStatus, pair, request);
            break;
        case run_requests::kToggleRunStop:
            // The toggle is rewritten as a plain stop or run and stored before the handler is
            // called, so that the request read back after the switch carries the real kind.
            request.status = run_requests::kNotSubmitted;
            if (thread.runState() == 3) {
                request.kind = run_requests::kStop;
                thread.SetStopState(request);
                pair = StartStop(thread, pair, request);
            } else {
                request.kind = run_requests::kRun;
                thread.SetStopState(request);
                pair = AfterRun(thread, submittedStatus, pair, request);
            }
            break;
        case run_requests::kRunWithoutSymbols:
            pair = AfterRun(thread, submittedStatus, pair, request);
            break;
        default:
            if (request.kind >= run_requests::kSingleStep &&
                request.kind <= run_requests::kSourceStepUntil) {
                // Must come before StartStep, since PrepareStep clears the flag again when
                // CompleteStep reports a breakpoint.
                if (request.kind <= run_requests::kSourceStepOver) {
                    thread.SetResyncPending(true);
                }
                pair = StartStep(thread, submittedStatus, pair, request, status);
            } else {
                // An unknown kind fails with reason 1, which ends in lost() below.
                pair = ReportRequestFailed(thread, request);
            }
            break;
        }
        // Has to follow the handlers, which may have written registers such as the PC, and precede
        // run(), which may set the thread going.
        thread.FlushAllContexts();
    }
    // The request as the start left it.
    request = thread.stopState();
    // Taking the entry out here means that a queued start is announced at most once, and is
    // dropped if the thread does not get going.
    const bool announce = startsToAnnounce_.erase(thread.id()) > 0;
    // Sends the queued started event only after StartRunning has succeeded, so a failed start is
    // not announced as a run.
    const auto run = [&]() {
        if (runsAlready) {
            thread.SetRunState(3);
            return true;
        }
        if (!StartRunning(thread, status, request, submittedStatus)) {
            return false;
        }
        if (announce) {
            thread.SetRunState(3);
            Notify(thread, run_control::kStartedEvent, pair);
        }
        return true;
    };

    // Reasons 11 and 12 resume, 13 resumes after a step over the breakpoint, and 16 and 17 leave
    // the thread and its one-shot breakpoints alone. The others drop the one-shot breakpoints. For
    // example, a stop that succeeded with reason 7 drops them and returns true.
    switch (pair.reason) {
    case 3:
        thread.ClearAllBreakpoints(run_control::kOneShotBreakpoints);
        return false;
    case 4:
        thread.ClearAllBreakpoints(run_control::kOneShotBreakpoints);
        // StartInitialise gives reason 4 even for a core that was running, so such a core is set
        // going again here.
        if (status == kRunningStatus) {
            thread.ResumeThread(kRunningStatus, false, std::vector<STPID>());
        }
        return true;
    case 13:
        // The step over has to be prepared before run() resumes the thread, or the thread would
        // meet the planted instruction again.
        if (!runsAlready && !ForceStepOverBreakpoint(thread, status, request)) {
            return lost();
        }
        return run();
    case 11:
    case 12:
        return run();
    case 16:
    case 17:
        return true;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 14:
    case 15:
    case 18:
        thread.ClearAllBreakpoints(run_control::kOneShotBreakpoints);
        return true;
    default:
        return lost();
    }
}

// Records the failure on the request, the run state and the event. The returned reason 1 makes
// OnThreadDisconnecting end in lost(), so a handler can simply return this pair.
CGenericTarget::StopPair CGenericTarget::ReportRequestFailed(CGenericThread& thread,
                                                             ThreadStopState& request) {
    StopPair pair;
    SetPair(thread, pair, 1, 0);
    request.status = run_requests::kError;
    thread.SetStopState(request);
    thread.SetRunState(1);
    Notify(thread, run_control::kFailedEvent, pair);
    return pair;
}

CGenericTarget::StopPair CGenericTarget::StartInitialise(CGenericThread& thread,
                                                         ThreadStopState& request) {
    std::uint32_t status = 0;
    std::uint32_t detail = 0;
    // Without comms, or when the status query fails, the thread is treated as stopped.
    const bool running = thread.comms() &&
                         thread.comms()->GetTargetStatus(thread.id(), status, detail) &&
                         status == kRunningStatus;
    // Breakpoints and counter registers are reset only for an ID that names no thread; one that
    // names a thread just gets the status and the event.
    if (!thread.id().NamesThread()) {
        thread.SuppressAllBreakpoints(0, 2);
        thread.SuppressAllBreakpoints(3, 0);
        thread.RestorePerformanceCounterRegs();
        if (!running) {
            thread.OnStopComplete();
        }
        // Without symbols the breakpoints suppressed above are not activated again here.
        if (request.kind != run_requests::kInitialiseWithoutSymbols) {
            thread.ActivateAllBreakpoints(0, 2);
        }
    }
    StopPair pair;
    SetPair(thread, pair, 4, 0);
    request.status = run_requests::kCompleted;
    thread.SetStopState(request);
    // The stopped event is sent in both cases, so the run state is what tells a listener whether
    // the core is still running.
    thread.SetRunState(running ? 3 : 2);
    Notify(thread, run_control::kStoppedEvent, pair);
    return pair;
}

CGenericTarget::StopPair CGenericTarget::StartStop(CGenericThread& thread, StopPair pair,
                                                   ThreadStopState& request) {
    bool stopped = true;
    // A thread that does not own its breakpoints, and any quiet stop, is not sent a stop and
    // counts as stopped.
    if (thread.OwnsBreakpoints() && request.kind != run_requests::kStopQuiet) {
        stopped = thread.Stop(request.deferred);
    }
    thread.OnAfterStop();
    if (stopped) {
        // For a GDB server target the pair passed in is returned as it came; other targets get
        // reason 7.
        if (!IsGdbServerTarget()) {
            SetPair(thread, pair, 7, 0);
        }
    } else {
        // Reason 3 makes the caller give the thread up and return false.
        SetPair(thread, pair, 3, 0);
    }
    if (!stopped) {
        request.status = run_requests::kOffline;
    } else if (request.kind == run_requests::kStopQuiet) {
        // A quiet stop is finished at once, with its event. An ordinary stop stays in progress,
        // and no event is sent for it here.
        request.status = run_requests::kCompleted;
        thread.SetRunState(2);
        Notify(thread, run_control::kStoppedEvent, pair);
    } else {
        request.status = run_requests::kInProgress;
    }
    thread.SetStopState(request);
    return pair;
}

// Puts the request in progress, and announces the start or queues the announcement.
CGenericTarget::StopPair CGenericTarget::MarkStarted(CGenericThread& thread,
                                                     std::int32_t submittedStatus, StopPair pair,
                                                     ThreadStopState& request) {
    // A multi-stage step that goes on was announced when it started.
    if (submittedStatus != run_requests::kStepping) {
        // Reasons 11 to 13 still need StartRunning, which can fail, so the thread is only noted
        // and run() announces it later. With other reasons, such as 9 for a step completed without
        // running, the event is sent at once.
        if (pair.reason >= 11 && pair.reason <= 13) {
            startsToAnnounce_.insert(thread.id());
        } else {
            thread.SetRunState(3);
            Notify(thread, run_control::kStartedEvent, pair);
        }
    }
    request.status = run_requests::kInProgress;
    thread.SetStopState(request);
    return pair;
}

// Chooses between a plain run (reason 11) and a run that first steps over a breakpoint (reason
// 13), then marks the request as started.
CGenericTarget::StopPair CGenericTarget::AfterRun(CGenericThread& thread,
                                                  std::int32_t submittedStatus, StopPair pair,
                                                  ThreadStopState& request) {
    StopPair next{11, 0};
    // A thread that stopped at a breakpoint, or came to one by a step, steps over it first:
    // resumed onto the planted op-code it would stop there again at once.
    if (pair.reason == 9 || BreakpointAtPc(thread)) {
        TargetAddress pc;
        TargetAddress alternate;
        BreakpointIdentifier location;
        bool found = false;
        const TriggeredBreakpointRecord* record = TriggeredRecordOf(thread.id());
        // An unreadable PC counts as being at a breakpoint, which costs at most a needless step
        // over. Otherwise a breakpoint at the PC, one at its alternate address or a non-empty
        // triggered record is enough.
        const bool atBreakpoint = !thread.GetProgramCounterAddress(pc) ||
                                  thread.FindBreakpointAt(pc, location, found, 0, 0) ||
                                  (thread.GetAlternateBreakpointAddress(pc, alternate, false) &&
                                   thread.FindBreakpointAt(alternate, location, found, 0, 0)) ||
                                  (record != nullptr && !record->location.IsEmpty());
        if (atBreakpoint) {
            next = ResumeForRequest(thread, 0);
        } else {
            // Reason 9 was reported but no breakpoint is there, so the breakpoints are taken out
            // and planted anew and the thread runs with reason 11.
            thread.SuppressAllBreakpoints(0, 0);
            thread.ActivateAllBreakpoints(0, 0);
        }
    } else if (pair.reason == 13) {
        // Reason 13 means that ResumeForRequest has already set up the step over, as RunToAddress
        // does; a plain 11 would lose it.
        next = pair;
    }
    SetPair(thread, pair, next.reason, next.detail);
    return MarkStarted(thread, submittedStatus, pair, request);
}

// Plants a one-shot breakpoint at the requested address and then runs as an ordinary run does.
// When the PC is at or just before the address, the step over is arranged first.
CGenericTarget::StopPair CGenericTarget::RunToAddress(CGenericThread& thread,
                                                      std::int32_t submittedStatus, StopPair pair,
                                                      ThreadStopState& request) {
    // The breakpoint is planted on, and the run started for, the thread that holds the
    // breakpoints, which may not be the one asked. Failures are reported on the thread that was
    // asked.
    CGenericThread& owner = thread.GetBreakpointThread();
    TargetAddress pc;
    try {
        CBreakpointRequest breakpoint;
        breakpoint.address = request.address;
        // This origin is the value ClearAllBreakpoints gets elsewhere here, so the breakpoint goes
        // when the thread stops or is lost.
        breakpoint.origin = run_control::kOneShotBreakpoints;
        breakpoint.thread_group = false;
        breakpoint.all_threads = false;
        // The condition is set only when there is text; an empty one leaves the breakpoint
        // unconditional.
        if (!request.text.empty()) {
            breakpoint.breakpoint_condition = 1;
            breakpoint.condition_expression = request.text;
        }
        BreakpointListEntry entry;
        if (!CreateMultiBreakpoint(owner.id(), entry, breakpoint, true, std::string()) ||
            !owner.GetProgramCounterAddress(pc)) {
            return ReportRequestFailed(thread, request);
        }
    } catch (const BreakpointError&) {
        return ReportRequestFailed(thread, request);
    }
    // The script's address and the PC both where the breakpoint is planted (a 32-bit core's
    // address sign-extended on a 64-bit thread, a Jov code unit as its bytes): compared raw, a
    // thread halted at the target would not see it reached, and instruction sizes in bytes would
    // be added to code units.
    const TargetAddress target = owner.TranslateAddress(request.address);
    const TargetAddress at = owner.TranslateAddress(pc);
    // A BreakpointError in this block does not fail the request: AfterRun continues with the pair
    // as it stands.
    try {
        if (at == target) {
            // The thread already stands on the breakpoint just planted, so it must step over it or
            // it would stop without having moved.
            const StopPair next = ResumeForRequest(owner, 0);
            SetPair(owner, pair, next.reason, next.detail);
        } else if (at < target && target.value <= at.value + owner.GetMaxInstrSize()) {
            // Catches a target in the delay slot of the instruction at the PC. With a 4-byte
            // branch at 0x1000 and a target of 0x1004, at.value + decoded.size equals the target,
            // so the run begins with a step over. A target further on, or an instruction without a
            // delay slot, runs normally.
            DisassemblyResult decoded;
            if (DisassembleAddress(owner.id(), pc, decoded, true, true) &&
                (decoded.flowFlags & kDelaySlotFlag) != 0 &&
                target.value == at.value + decoded.size) {
                const StopPair next = ResumeForRequest(owner, 0);
                SetPair(owner, pair, next.reason, next.detail);
            }
        }
    } catch (const BreakpointError&) {
    }
    return AfterRun(owner, submittedStatus, pair, request);
}

// Lets PrepareStep do what it can without running the thread, then picks the reason by which the
// caller resumes or stops it.
CGenericTarget::StopPair CGenericTarget::StartStep(CGenericThread& thread,
                                                   std::int32_t submittedStatus, StopPair pair,
                                                   ThreadStopState& request,
                                                   std::uint32_t& status) {
    // A multi-stage step that comes back with reason 13 and status 12 has been prepared already;
    // preparing it again would repeat the snapshot and the step record.
    if (!(pair.reason == 13 && submittedStatus == run_requests::kStepping && status == 12)) {
        bool stepDone = false;
        bool stopInstead = false;
        if (!PrepareStep(thread, request, stepDone, stopInstead)) {
            return ReportRequestFailed(thread, request);
        }
        if (stopInstead) {
            // PrepareStep met a deferred breakpoint, so the step becomes a stop.
            return StartStop(thread, pair, request);
        }
        if (stepDone) {
            // These kinds go on running after their first step. Status is a reference, so the
            // caller's ResumeThread gets 9 instead of the queried status, and the early return
            // leaves the request's own status as it was.
            if (request.kind == run_requests::kStepRun ||
                request.kind == run_requests::kStepUntil ||
                request.kind == run_requests::kSourceStepRun ||
                request.kind == run_requests::kSourceStepUntil) {
                SetPair(thread, pair, 12, 0);
                status = 9;
                thread.ClearAllBreakpoints(run_control::kOneShotBreakpoints);
                return pair;
            }
            // The step is complete without the thread having run. Reason 9 makes MarkStarted
            // announce it at once and the caller return without resuming.
            SetPair(thread, pair, 9, 0);
        } else if (request.kind == run_requests::kUnstep ||
                   request.kind == run_requests::kSourceUnstep) {
            // An unstep has only restored snapshots, so the thread stays halted and reason 7
            // reports a stop.
            thread.Stop(false);
            SetPair(thread, pair, 7, 0);
        } else if (pair.reason == 9 || BreakpointAtPc(thread)) {
            // Reason 13 gets the thread off the planted instruction first; with no breakpoint at
            // the PC, reason 12 below steps directly.
            const StopPair next = ResumeForRequest(thread, 0);
            SetPair(thread, pair, next.reason, next.detail);
        } else {
            SetPair(thread, pair, 12, 0);
        }
    }
    return MarkStarted(thread, submittedStatus, pair, request);
}

// Does the part of a step that needs no running: it restores history for an unstep, or decodes the
// instruction at the PC, offers the step to CompleteStep and records snapshots for a later unstep.
// False means that the request failed, which includes an unstep with an empty history.
bool CGenericTarget::PrepareStep(CGenericThread& thread, ThreadStopState& request, bool& stepDone,
                                 bool& stopInstead) {
    stepDone = false;
    stopInstead = false;
    if (request.kind == run_requests::kUnstep || request.kind == run_requests::kSourceUnstep) {
        bool restored = false;
        // The loop counts on RestoreSnapshot shortening the history. That is why ends and the
        // address are taken from the entry before the call.
        while (!thread.GetHistory().empty()) {
            const auto& snapshot = thread.GetHistory().back();
            // A linked snapshot never ends the unstep, so a branch and its delay slot are undone
            // together. A source unstep also passes entries of word 1 and flag 0, the later stages
            // of a source step: after stages flagged 1, 0, 0 it restores three entries and ends at
            // the one flagged 1.
            const bool ends =
                snapshot.word != CGenericThread::kLinkedSnapshot &&
                (request.kind == run_requests::kUnstep || snapshot.word != 1 || snapshot.flag != 0);
            request.address = snapshot.address;
            if (!thread.RestoreSnapshot()) {
                return false;
            }
            restored = true;
            if (ends) {
                break;
            }
        }
        return restored;
    }
    TargetAddress pc;
    if (!thread.GetProgramCounterAddress(pc)) {
        return false;
    }
    DisassemblyResult decoded;
    std::uint32_t flags = DecodedFlags(*this, thread, pc, decoded);
    if ((flags & kBranchFlag) != 0 && !IsStepOverKind(request.kind)) {
        // Replaces all the flags, not just the branch bit: 0x10800 becomes 0x8000 for a single
        // step, so no delay slot is handled below, while a step over keeps 0x10800.
        flags = kUndecodedFlag;
    }
    // Set only for a step out that stands on a return instruction. Assigning it each time also
    // clears a value left by an earlier stage.
    request.checkReturn =
        (flags & kReturnFlag) != 0 &&
        (request.kind == run_requests::kStepOut || request.kind == run_requests::kSourceStepOut);
    // If the frame cannot be located, the address is emptied so that no earlier frame is compared
    // by mistake.
    if (request.checkReturn && !thread.GetFrameLocation(request.stepFrameAddress, true)) {
        request.stepFrameAddress = TargetAddress();
    }
    // Returns true because this is no failure: stopInstead makes StartStep turn the request into a
    // stop, and no snapshot is taken.
    if (thread.IsDeferredBreakpointFlag(flags)) {
        NotifyThread(thread, run_control::kDeferredBreakpointEvent, CNotifyParmeter());
        stopInstead = true;
        return true;
    }
    CGenericThread::StepRecord step;
    step.kind = static_cast<std::uint32_t>(request.kind);
    step.start = pc;
    step.flags = flags;
    step.instruction.address = pc;
    step.instruction.length = static_cast<std::uint8_t>(decoded.size);
    bool report = false;
    bool atBreakpoint = false;
    // May finish the step by itself, in which case stepDone is set and step.next holds the address
    // to go on from.
    if (!thread.CompleteStep(step, pc, request, report, atBreakpoint, stepDone)) {
        return false;
    }
    // Undoes the flag that OnThreadDisconnecting set before the step was prepared.
    if (atBreakpoint) {
        thread.SetResyncPending(false);
    }
    if (report) {
        const bool source = request.kind == run_requests::kSourceStep ||
                            request.kind == run_requests::kSourceStepOver;
        // Marks the first stage of a source step. Later stages arrive with status kStepping and
        // get 0, which is how a source unstep finds where the step began.
        const std::uint8_t mark = source && request.status != run_requests::kStepping ? 1 : 0;
        if (!thread.TakeSnapshot({}, pc, source ? 1 : 0, mark)) {
            report = false;
        } else if ((flags & kDelaySlotFlag) != 0) {
            // The thread moves the PC on: a Jov's counts code units, not bytes.
            const TargetAddress next = thread.AdvanceAddress(pc, step.instruction);
            DisassemblyResult following;
            if (!DisassembleAddress(thread.id(), next, following, true, true) ||
                !thread.TakeSnapshot({}, next, CGenericThread::kLinkedSnapshot, 0)) {
                report = false;
            }
        }
    }
    if (!report) {
        // One snapshot that is not wanted or could not be taken empties the whole history, because
        // an unstep across a gap would restore a state that does not fit.
        thread.ClearSnapshots();
    }
    // A step the thread completed without running leaves the PC where the step goes on.
    if (stepDone && !WriteProgramCounter(thread, step.next)) {
        return false;
    }
    return true;
}

// Prepares the internal step that takes the thread off a breakpoint before the real request goes
// on. State 3 records that this is done, and ResumeForRequest sets it back to 0. False makes the
// caller report the thread as lost.
bool CGenericTarget::ForceStepOverBreakpoint(CGenericThread& thread, std::uint32_t status,
                                             ThreadStopState& request) {
    // State 3 alone is not enough: the address must also be implied, or a stop breakpoint record 2
    // must exist; otherwise the step is prepared afresh.
    const bool skipPreparation =
        stepOverState_[thread.id()] == 3 &&
        (request.addressImplied || thread.GetStopBreakpointRecord(2) != nullptr);
    if (!skipPreparation) {
        stepOverState_[thread.id()] = 3;
        // Breakpoints are taken out before the step, or the thread would execute the planted
        // instruction again. The resume mode is the one that ResumeForRequest stored.
        thread.SuppressAllBreakpoints(static_cast<std::int32_t>(thread.GetResumeMode()), 0);
        // A request of its own keeps the step's kind and frame data out of the user's request,
        // which still has to be carried out.
        ThreadStopState step;
        step.kind = run_requests::kForceStep;
        step.internal = true;
        bool stepDone = false;
        bool stopInstead = false;
        if (!PrepareStep(thread, step, stepDone, stopInstead)) {
            StopPair pair;
            SetPair(thread, pair, 1, 0);
            request.status = run_requests::kError;
            thread.SetStopState(request);
            return false;
        }
        if (request.kind >= run_requests::kRun && request.kind <= run_requests::kRunToAddress &&
            request.status == run_requests::kInProgress) {
            // The internal step may have taken a snapshot; clearing it keeps a later unstep from
            // going back across the run.
            thread.ClearSnapshots();
        }
    }
    // With status 13 the resync flag is left as it is.
    if (status != 13) {
        thread.SetResyncPending(true);
    }
    return true;
}

// Only sets up the step over: it stores the partners, state and mode, and returns reason 13.
// ForceStepOverBreakpoint and StartRunning do the work later in the same release, so the thread
// has not moved when this returns.
CGenericTarget::StopPair CGenericTarget::ResumeForRequest(CGenericThread& thread,
                                                          std::uint32_t mode) {
    const std::shared_ptr<BreakpointManager>& manager = GetBreakpointManager();
    const bool needsAll = manager && manager->NeedsAllThreads(&thread);
    bool atPc = false;
    TargetAddress pc;
    if (manager && thread.GetProgramCounterAddress(pc)) {
        BreakpointIdentifier location;
        bool found = false;
        atPc = thread.FindBreakpointAt(pc, location, found, 0, 0) && found;
    }
    std::vector<STPID>& partners = resumePartners_[thread.id()];
    // Emptied first, so that partners from an earlier resume are not set going with this one.
    partners.clear();
    // Other threads matter when the thread is OS-aware, when it stands on a breakpoint or when the
    // manager asks for all; otherwise the list stays empty.
    if (IsOSAware(thread) || atPc || needsAll) {
        for (CGenericThread* other : OtherThreadsSharing(thread, needsAll, atPc)) {
            partners.push_back(other->id());
        }
    }
    stepOverState_[thread.id()] = 0;
    thread.SetResyncPending(true);
    thread.SetResumeMode(mode);
    return StopPair{13, 0};
}

// Makes the actual resume once the reason allows it. True does not always mean that ResumeThread
// was called: a quiet run and a team member being resumed by another thread return true without
// it.
bool CGenericTarget::StartRunning(CGenericThread& thread, std::uint32_t status,
                                  ThreadStopState& request, std::int32_t submittedStatus) {
    // Copied and then erased, so the partners are used once, even if the hold check below refuses
    // the start.
    std::vector<STPID> others = resumePartners_[thread.id()];
    resumePartners_.erase(thread.id());
    // Other threads are added for a new request only; a later stage of a step does not gather them
    // again.
    if (ShouldStopOtherThreads(thread) && submittedStatus == run_requests::kNotSubmitted) {
        for (CGenericThread* other : OtherThreadsSharing(thread, false, false)) {
            others.push_back(other->id());
        }
    }
    // A held thread is not started, and its pending hold is used up here. Only an OS-aware one
    // gets reason 16, which a later release leaves alone.
    if (IsHeld(thread) || IsHoldPending(thread)) {
        if (IsOSAware(thread)) {
            StopPair pair;
            SetPair(thread, pair, 16, 0);
        }
        if (const std::shared_ptr<BreakpointManager>& manager = GetBreakpointManager()) {
            manager->ClearPendingHold(thread.id());
        }
        return false;
    }
    // Only the run state changes and the thread is not resumed. The shared stop caches are
    // refreshed when the run is new, not on each later release.
    if (request.kind == run_requests::kRunQuiet) {
        if (submittedStatus != run_requests::kInProgress) {
            thread.RefreshSharedStopCaches();
        }
        thread.SetRunState(3);
        return true;
    }
    // False comes only while another member's ResumeTeam is resuming this thread, so a second
    // resume here is left out.
    if (!ResumeTeam(thread, request)) {
        return true;
    }
    bool resumed = false;
    try {
        resumed = thread.ResumeThread(status, request.deferred, others);
    } catch (const std::runtime_error& error) {
        // The comms refused to set the thread going (a step they cannot make, say): the request
        // failed, and the thread must not read as under way.
        GetLogger().log(zel::log_level::warning, std::string(), error.what());
        ReportRequestFailed(thread, request);
        return false;
    }
    if (resumed) {
        thread.SetRunState(3);
        return true;
    }
    // For an ID that names no thread, a refused resume means the core is offline. A named thread
    // or a GDB server target counts as started, and run() sends any queued event.
    if (!thread.id().NamesThread() && !IsGdbServerTarget()) {
        StopPair pair;
        SetPair(thread, pair, 3, 0);
        request.status = run_requests::kOffline;
        thread.SetStopState(request);
        return false;
    }
    return true;
}

// Sets the other members of the thread's team going before the thread itself. False tells
// StartRunning to leave the resume to the member that is already doing it; having no registry or
// no team gives true.
bool CGenericTarget::ResumeTeam(CGenericThread& thread, ThreadStopState& request) {
    if (registry_ == nullptr) {
        return true;
    }
    const std::vector<STPID> team = registry_->TeamMembersOf(thread.id());
    if (team.empty()) {
        return true;
    }
    const std::uint32_t status = LastRunStatus(thread.id());
    // With reason 13 this thread must first get off its breakpoint, so the team is not resumed
    // yet.
    if ((status == 8 || status == 10 || status == 11) && thread.stopReason() == 13) {
        return true;
    }
    // The flag is set below on each member being resumed. Without this test, two members would go
    // on resuming each other.
    if (request.osRefresh) {
        return false;
    }
    for (const STPID& member : team) {
        if (member == thread.id()) {
            continue;
        }
        CGenericThread* other = registry_->FindThreadOf(member);
        if (other == nullptr || other->target() == nullptr) {
            continue;
        }
        CGenericTarget& target = *other->target();
        const std::uint32_t memberStatus = target.LastRunStatus(member);
        // Only members whose last run status is 8, 10 or 11 are resumed; the others are left as
        // they are.
        if (memberStatus != 8 && memberStatus != 10 && memberStatus != 11) {
            continue;
        }
        ThreadStopState memberRequest = other->stopState();
        // Stored before the connection is opened, because releasing that connection can lead back
        // into this method for the member.
        memberRequest.osRefresh = true;
        other->SetStopState(memberRequest);
        {
            // The block ends the connection while osRefresh is still set; clearing the flag first
            // would let the release resume the team again.
            ThreadConnection connection(*other, false);
            if (connection.IsConnected() &&
                !(other->stopReason() == 11 && other->stopDetail() == 2)) {
                const StopPair next = target.ResumeForRequest(*other, 0);
                StopPair pair;
                SetPair(*other, pair, next.reason, next.detail);
                // The member's partners are passed directly and erased, since this resume does not
                // go through StartRunning, which would otherwise use them up.
                other->ResumeThread(0, false, target.resumePartners_[member]);
                target.resumePartners_.erase(member);
                other->SetRunState(2);
            }
        }
        // Read again because the release may have changed the member's request; storing the
        // earlier copy would undo that.
        memberRequest = other->stopState();
        memberRequest.osRefresh = false;
        other->SetStopState(memberRequest);
    }
    return true;
}

// The given thread comes first. Others must match in both core and kind, and the pointers stay
// owned by threads_.
std::vector<CGenericThread*> CGenericTarget::ThreadsOnSameHardwareThread(CGenericThread& thread) {
    std::vector<CGenericThread*> threads{&thread};
    for (const auto& other : threads_) {
        if (STPID::SameCore(other->id(), thread.id()) && other->id().kind == thread.id().kind) {
            threads.push_back(other.get());
        }
    }
    return threads;
}
