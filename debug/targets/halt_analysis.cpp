// Why a thread halted: the breakpoint that triggered, what it asks for, a break instruction
// nobody owns, another thread's breakpoint, and what the running request learns from the halt.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/run_control_events.h"
#include "debug/targets/step_refresh.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/run_requests.h"

#include <algorithm>
#include <cstdint>

namespace {

// The breakpoint classes the trigger search tries, in order.
constexpr std::int32_t kTriggerClasses[] = {2, 3, 1};
// Kind 6 of the gathering: the watch breakpoints.
constexpr int kWatchBreakpoints = 6;

// Accepts a breakpoint that says it caused the halt of the status it holds.
class TriggeredBreakpointFinder {
public:
    TriggeredBreakpointFinder(std::uint32_t status, std::uint32_t word)
        : status_(status), word_(word) {}
    // Has the shape that the manager's FindBreakpoint calls for each candidate; the watch search
    // in LocateTriggeredBreakpoint calls it directly. Null arguments are rejected before WasHit is
    // asked.
    bool operator()(CGenericBreakpoint* breakpoint, std::uint32_t, CGenericThread* thread) const {
        static_cast<void>(word_);
        return breakpoint != nullptr && thread != nullptr &&
               breakpoint->WasHit(*thread, static_cast<int>(status_));
    }

private:
    std::uint32_t status_;
    std::uint32_t word_;
};

// Whether a request is one that ResumeForRequest can carry on with; AnalyseHalt replaces other
// kinds by a plain run. The two range tests rely on the numeric order of the kinds, so a kind
// added between their ends is accepted too.
bool IsRunOrStepKind(std::int32_t kind) {
    return kind == run_requests::kRun || kind == run_requests::kRunToAddress ||
           (kind >= run_requests::kSingleStep && kind <= run_requests::kSourceStepOver) ||
           (kind >= run_requests::kStepIn && kind <= run_requests::kSourceStepUntil) ||
           kind == run_requests::kRunWithoutSymbols;
}

// The thread's breakpoint at address of the hit filter, with its identifier; false when none.
bool BreakpointAt(CGenericThread& thread, const TargetAddress& address,
                  CGenericThread::GatheredBreakpointEntry& found) {
    const std::vector<CGenericThread::GatheredBreakpointEntry> entries =
        thread.BreakpointsAt(address, 0, 0, 0);
    for (const auto& entry : entries) {
        // Inactive breakpoints at the address are passed over and the first active one wins. When
        // there is none, found is left untouched.
        if (entry.breakpoint != nullptr && entry.breakpoint->IsActive()) {
            found = entry;
            return true;
        }
    }
    return false;
}

// The post-hit operation a one-shot breakpoint asks for: removed at once, or disabled.
void RunPostHitOperation(CGenericThread& thread, const BreakpointIdentifier& location,
                         const BreakpointDescription& description) {
    if (!description.postHit) {
        return;
    }
    const std::string name = FormatBreakpointName(location);
    // postHitSecond chooses between the two operations: set, the breakpoint is disabled; clear, it
    // is cleared. Both take the formatted name rather than the identifier.
    if (description.postHitSecond) {
        thread.DisableBreakpoint(name);
    } else {
        thread.ClearBreakpoint(name);
    }
}

} // namespace

std::vector<CGenericThread*> CGenericTarget::OtherThreadsSharing(CGenericThread& thread,
                                                                 bool withShared,
                                                                 bool withAllThreadBreakpoints) {
    std::vector<CGenericThread*> threads;
    // Without a breakpoint manager nothing is shared and the list stays empty.
    if (const std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager()) {
        threads = manager->ThreadsSharing(&thread, withShared, withAllThreadBreakpoints);
    }
    // The manager's list may contain the asking thread itself; callers want only the others, in
    // the manager's order.
    threads.erase(std::remove(threads.begin(), threads.end(), &thread), threads.end());
    return threads;
}

bool CGenericTarget::BreakpointHitsOnOtherThreads(
    CGenericThread& thread, std::vector<std::pair<CGenericThread*, TargetAddress>>& found) {
    TargetAddress pc;
    // Needs a readable PC and a thread that owns breakpoints, otherwise no comparison is made.
    if (!thread.GetProgramCounterAddress(pc) || !thread.OwnsBreakpoints()) {
        return false;
    }
    for (CGenericThread* other : OtherThreadsSharing(thread, false, false)) {
        CGenericThread::GatheredBreakpointEntry entry;
        if (other->OwnsBreakpoints() && BreakpointAt(*other, pc, entry)) {
            // The search ends at the first match, so a call adds at most one pair: the other
            // thread and the address where this one stands.
            found.emplace_back(other, pc);
            return true;
        }
    }
    return false;
}

// Searches in three steps and stops at the first hit: the trigger classes, the watch breakpoints,
// then breakpoints of other threads at the same PC. The last two fill in description; a hit by
// class leaves it alone, and FindTriggeredBreakpoint reads it from the breakpoint afterwards. On
// false, description and location are unchanged.
bool CGenericTarget::LocateTriggeredBreakpoint(CGenericThread& thread, std::uint32_t status,
                                               BreakpointDescription& description,
                                               BreakpointIdentifier& location, bool& foundByList,
                                               bool& foundOnOtherThread) {
    foundByList = false;
    foundOnOtherThread = false;
    const std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
    if (!manager) {
        return false;
    }
    const TriggeredBreakpointFinder finder(status, 0);
    for (std::int32_t breakClass : kTriggerClasses) {
        const std::pair<std::uint32_t, CGenericBreakpoint*> hit =
            manager->FindBreakpoint(&thread, breakClass, finder);
        if (hit.second != nullptr) {
            // The identifier joins the thread the breakpoint is bound to, which may differ from
            // the halted one, with the number the manager found it under.
            location = BreakpointIdentifier(hit.second->GetBoundThreadId(),
                                            static_cast<std::int32_t>(hit.first));
            return true;
        }
    }
    for (const GatheredBreakpoint& entry :
         manager->GatherBreakpoints(&thread, kWatchBreakpoints, true)) {
        // Gathering selects by kind only, so each entry still has to confirm that it caused this
        // halt.
        if (entry.breakpoint != nullptr && finder(entry.breakpoint, entry.id, &thread)) {
            description = DescribeBreakpoint(*entry.breakpoint);
            location = BreakpointIdentifier(entry.breakpoint->GetBoundThreadId(),
                                            static_cast<std::int32_t>(entry.id));
            foundByList = true;
            return true;
        }
    }
    // Only for status 11 on a thread that shares breakpoint hits.
    if (thread.SharesBreakpointHits(0, 0) && status == 11) {
        TargetAddress pc;
        for (const auto& other : threads_) {
            // Skips the thread itself. If its PC cannot be read, every turn is skipped and the
            // search ends without a hit.
            if (other->id() == thread.id() || !thread.GetProgramCounterAddress(pc)) {
                continue;
            }
            CGenericThread::GatheredBreakpointEntry entry;
            // Judged by address alone: an active breakpoint of the other thread at this thread's
            // PC is enough, and WasHit is not asked.
            if (BreakpointAt(*other, pc, entry)) {
                description = DescribeBreakpoint(*entry.breakpoint);
                location = entry.location;
                foundOnOtherThread = true;
                return true;
            }
        }
    }
    return false;
}

// Turns the search into an action code for AnalyseHalt and stores what was found in triggered_,
// where HandleOverlayBreakpointStop and GetTriggeredBreakpoint read it later. The answer is the
// breakpoint's action code, 1 for a breakpoint of another thread, kNeverHalt for a trigger hit, or
// 0 when nothing triggered.
std::int32_t CGenericTarget::FindTriggeredBreakpoint(CGenericThread& thread, std::uint32_t status,
                                                     BreakpointDescription& description,
                                                     bool& matched) {
    matched = false;
    BreakpointIdentifier location;
    bool foundByList = false;
    bool foundOnOtherThread = false;
    const bool found = LocateTriggeredBreakpoint(thread, status, description, location, foundByList,
                                                 foundOnOtherThread);
    TriggeredBreakpointRecord& record = triggered_[thread.id()];
    // Reset on each search, so that nothing of the previous halt survives. If no breakpoint is
    // found, the record remains with an empty location, which its readers take as none.
    record = TriggeredBreakpointRecord();
    record.location = found ? location : BreakpointIdentifier();
    record.stopCount = thread.stopCount();
    // For another thread's breakpoint neither the hit check nor the post-hit operation runs, and
    // matched stays false.
    if (foundOnOtherThread) {
        return 1;
    }
    if (found) {
        const std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
        CGenericBreakpoint* breakpoint =
            manager ? manager->FindBreakpointAt(&thread,
                                                static_cast<std::uint32_t>(location.number), true)
                    : nullptr;
        // The breakpoint can no longer be looked up, so the answer rests on what the search left
        // in description, with matched still false.
        if (breakpoint == nullptr) {
            return description.actionCode;
        }
        // A copy is taken before the post-hit operation, which may clear the breakpoint; after
        // that only the copy is read.
        description = DescribeBreakpoint(*breakpoint);
        // If the check answers true, the post-hit operation runs and notMatched can still withhold
        // the match: with it set, matched is false and AnalyseHalt takes its unmatched branch. If
        // the check answers false, matched is set and the breakpoint keeps its state.
        if (CheckBreakpointHit(*breakpoint, thread, description)) {
            RunPostHitOperation(thread, location, description);
            matched = !description.notMatched;
        } else {
            matched = true;
        }
        return description.actionCode;
    }
    // No breakpoint explains the halt, so the thread's trigger hit is asked. A nonzero kind gives
    // kNeverHalt; the location stays empty, and the kind and index are kept in the record.
    const std::pair<std::uint32_t, std::int32_t> hit = thread.GetTriggerHit();
    record.triggerKind = hit.first;
    record.triggerIndex = hit.second;
    return hit.first != 0 ? BreakpointDescription::kNeverHalt : 0;
}

// Passes an overlay breakpoint's event on to the program file context. It works from the record
// that FindTriggeredBreakpoint stored, so it has to run after it in the same halt.
void CGenericTarget::HandleOverlayBreakpointStop(CGenericThread& thread) {
    const TriggeredBreakpointRecord* record = TriggeredRecordOf(thread.id());
    const std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
    if (record == nullptr || record->location.IsEmpty() || !manager) {
        return;
    }
    CGenericBreakpoint* breakpoint = manager->FindBreakpointAt(
        &thread, static_cast<std::uint32_t>(record->location.number), true);
    // The post-hit operation may already have cleared the recorded breakpoint.
    if (breakpoint == nullptr) {
        return;
    }
    const CBreakpointRequest request = breakpoint->GetDetails(false);
    // Breakpoints with any other overlay event are left alone.
    if (request.overlay_event != ProgramFileContext::kOverlayManagerEntry &&
        request.overlay_event != ProgramFileContext::kDeferredOverlayActivation) {
        return;
    }
    if (ProgramFileContext* context = thread.GetProgramFileContext()) {
        context->OverlayEvent(request);
    }
    // A deferred request is removed once its event has been delivered, even if there was no
    // context to receive it. The request is a copy, so it does not depend on the breakpoint
    // staying alive.
    if (request.overlay_deferred) {
        manager->Remove(&thread.GetBreakpointThread(),
                        static_cast<std::uint32_t>(record->location.number));
    }
}

// Decides about a break that no breakpoint of the thread claimed. On true, stillBreak has been
// cleared and the caller must leave the pair as it is. On false, stillBreak and the pair are
// untouched and the caller chooses the stop itself.
bool CGenericTarget::HandleUnclaimedBreak(CGenericThread& thread, std::uint32_t status,
                                          ThreadStopState& request, StopPair& pair,
                                          bool& stillBreak) {
    static_cast<void>(status);
    static_cast<void>(request);
    std::vector<std::pair<CGenericThread*, TargetAddress>> others;
    if (BreakpointHitsOnOtherThreads(thread, others)) {
        const std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
        // Here the thread stands on a breakpoint meant for another thread, so it is sent on with
        // its own request and all breakpoints are installed again.
        if (IsOSAware(thread) || (manager && manager->NeedsAllThreads(&thread))) {
            bool handled = false;
            for (const auto& other : others) {
                CGenericThread::GatheredBreakpointEntry entry;
                // The breakpoint is looked up again before the thread is resumed; if it is no
                // longer active there, nothing is done for that entry.
                if (!BreakpointAt(*other.first, other.second, entry)) {
                    continue;
                }
                const StopPair next = ResumeForRequest(thread, 0);
                SetPair(thread, pair, next.reason, next.detail);
                thread.ReinstallAllBreakpoints(0, 0);
                stillBreak = false;
                handled = true;
            }
            return handled;
        }
        // Without OS awareness or a need for all threads, the break counts as handled and the pair
        // keeps its values.
        stillBreak = false;
        return true;
    }
    TargetAddress pc;
    if (!thread.GetProgramCounterAddress(pc)) {
        return false;
    }
    // A current thread of this kind and its parent can stand at the same halt. If the parent
    // stopped at the same PC for a reason other than 11 or 12, its result is copied: a parent at
    // (9, 0) gives this thread (9, 0).
    if (thread.osInfo().osKind == COSInfo::kThreadContext && thread.IsCurrentThread() &&
        thread.parent() != nullptr) {
        CGenericThread& parent = *thread.parent();
        TargetAddress parentPc;
        if (parent.stopReason() != 11 && parent.stopReason() != 12 &&
            parent.GetProgramCounterAddress(parentPc) && parentPc == pc) {
            SetPair(thread, pair, parent.stopReason(), parent.stopDetail());
            stillBreak = false;
            return true;
        }
    }
    const std::int32_t size = thread.BreakpointInstructionSize(pc);
    // Also protects the buffer below: a negative size cast to size_t would ask for an enormous
    // vector.
    if (size <= 0) {
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    MemoryAccessOptions access;
    const MemoryAccessResults read =
        thread.ReadMemoryChecked(pc, bytes.size(), bytes.data(), access);
    // If the memory at the PC cannot be read, a thread with reason 16 is settled as (11, 0); for
    // any other reason the caller decides.
    if (read.empty() || read.AnyFailed()) {
        if (pair.reason == 16) {
            stillBreak = false;
            SetPair(thread, pair, 11, 0);
            return true;
        }
        return false;
    }
    // Only a real break instruction at the PC gets further; any other bytes leave the halt
    // unexplained.
    if (!thread.IsBreakpointInstruction(pc, bytes)) {
        return false;
    }
    std::vector<TargetAddress> stepBreakpoints;
    // Only the count matters here, not the collected addresses. A step breakpoint at the PC means
    // the break belongs to a step, so this thread's request resumes and all threads of the target,
    // this one included, are run before the breakpoints are installed again.
    if (thread.CollectStepBreakpoints(pc, CBreakpointRequest(), stepBreakpoints) != 0) {
        const StopPair next = ResumeForRequest(thread, 0);
        SetPair(thread, pair, next.reason, next.detail);
        std::vector<CGenericThread*> everyone;
        for (const auto& other : threads_) {
            everyone.push_back(other.get());
        }
        RunThreads(thread, everyone);
        thread.ReinstallAllBreakpoints(0, 0);
    } else {
        // A break instruction that no thread and no step accounts for is a stop of its own. Detail
        // 1 sets it apart from the (9, 0) of a breakpoint and the (9, 2) of a served stop request.
        SetPair(thread, pair, 9, 1);
    }
    stillBreak = false;
    return true;
}

// Turns a raw halt into the (reason, detail) pair of the thread. Held threads and pairs already
// settled return early. Statuses 8, 10 and 11 look for a triggered breakpoint, whose action code
// selects a branch. Status 12, and a matched breakpoint during a run-to or step request, go on to
// the step progress at the end.
void CGenericTarget::AnalyseHalt(CGenericThread& thread, std::uint32_t status,
                                 ThreadStopState& request, StopPair& pair) {
    // Whichever way the handling below ends, a hardware break resets the trigger state after it.
    const StopKindGuard stopKindGuard(thread, status);
    // A held thread is not analysed: with OS awareness it reports (16, 0), otherwise its pair
    // stays.
    if (IsHeld(thread)) {
        if (IsOSAware(thread)) {
            SetPair(thread, pair, 16, 0);
        }
        return;
    }
    if (IsHoldPending(thread)) {
        return;
    }
    // Pairs that are already a result end the analysis, so judging the same halt again does not
    // change them. Among them are results set further down, such as (9, 0), (10, 0), (14, 5) and
    // (17, 0).
    switch (pair.reason) {
    case 8:
    case 9:
    case 10:
    case 17:
        return;
    case 11:
        // This pair is what a served request leaves behind further down when the thread goes on.
        if (pair.detail == 2) {
            return;
        }
        break;
    case 14:
        if (pair.detail == 5) {
            return;
        }
        break;
    case 7:
        // Details 5 and 2 are final only without a stub; with one the halt is analysed again.
        if ((pair.detail == 5 || pair.detail == 2) && !HasStub(thread.osInfo())) {
            return;
        }
        break;
    default:
        break;
    }
    thread.TraceStatusEvent(status, static_cast<std::uint32_t>(request.kind));
    if (status == 11) {
        thread.ClearHardwareTriggers();
    }

    BreakpointDescription description;
    bool matched = false;
    std::int32_t action = 0;
    // For other statuses action stays 0 and the record of the last search is not touched. Status
    // 12 then skips the switch, the rest end in its default branch.
    if (status == 8 || status == 10 || status == 11) {
        action = FindTriggeredBreakpoint(thread, status, description, matched);
    }

    bool stepProgress = status == 12;
    if (!stepProgress) {
        switch (action) {
        case BreakpointDescription::kHaltWhenMatched:
        case BreakpointDescription::kHalt: {
            // A hit that counts halts the thread: a run-to or step request judges the halt
            // itself, anything else stops at the breakpoint. A hit that does not count lets the
            // thread go on with its request.
            if (matched) {
                if (request.status == run_requests::kInProgress &&
                    (request.kind == run_requests::kRunToAddress ||
                     run_requests::IsStepRequest(request.kind))) {
                    stepProgress = true;
                    // Leaves the switch, not just the test, and is the one way from here to the
                    // step progress below; the other branches return.
                    break;
                }
                SetPair(thread, pair, 9, 0);
                thread.OnAfterStop();
                return;
            }
            CBreakpointRequest triggeredRequest;
            const TriggeredBreakpointRecord* record = TriggeredRecordOf(thread.id());
            const std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
            // The record gives the breakpoint's number, but the post-hit operation may have
            // cleared it. In that case a default request is what the thread is asked to accept.
            CGenericBreakpoint* breakpoint =
                record != nullptr && manager
                    ? manager->FindBreakpointAt(
                          &thread, static_cast<std::uint32_t>(record->location.number), true)
                    : nullptr;
            if (breakpoint != nullptr) {
                triggeredRequest = breakpoint->GetDetails(false);
            }
            if (thread.AcceptsBreakpointType(triggeredRequest)) {
                // The thread needs a request that can be continued. If its kind is not a run or
                // step, it is given a plain run.
                if (!IsRunOrStepKind(thread.stopState().kind)) {
                    run_requests::SetStopState(*this, thread.id(), run_requests::kRun,
                                               TargetAddress(), std::string(), false);
                    // SetStopState changed the thread's own state, so the caller's copy must be
                    // read again to agree with it.
                    request = thread.stopState();
                }
                // In this mode the thread is not resumed here and the pair keeps its values.
                if (description.stopMode == 2 && !thread.ReportsBreakpointStops()) {
                    SetPair(thread, pair, pair.reason, pair.detail);
                    return;
                }
                const StopPair next = ResumeForRequest(thread, 0);
                SetPair(thread, pair, next.reason, next.detail);
            } else {
                thread.SuppressAllBreakpoints(action, description.secondWord);
                thread.ActivateAllBreakpoints(action, description.secondWord);
                // A thread that does not accept the breakpoint's type is judged as a step would
                // be, and a resync is requested.
                const StopPair next = CheckStepProgress(thread, pair, request, status);
                SetPair(thread, pair, next.reason, next.detail);
                thread.SetResyncRequest(true);
            }
            return;
        }
        case BreakpointDescription::kHandler:
            if (matched) {
                // Codes 3 and 4 notify before the thread resumes; any other code only resumes it.
                if (description.handlerCode == 3) {
                    CNotifyParmeter parameter;
                    parameter.words[0] = 1;
                    parameter.words[3] = 3;
                    NotifyThread(thread, run_control::kTriggerCallbackEvent, parameter);
                } else if (description.handlerCode == 4) {
                    // The thread processes the library event before the notification goes out, so
                    // listeners are told only afterwards.
                    thread.HandleSharedLibraryEvent();
                    NotifyThread(thread, run_control::kSharedLibrariesEvent, CNotifyParmeter());
                }
                const StopPair next = ResumeForRequest(thread, 3);
                SetPair(thread, pair, next.reason, next.detail);
            } else {
                // A handler breakpoint that did not match ends as an ordinary breakpoint stop.
                SetPair(thread, pair, 9, 0);
                thread.OnAfterStop();
            }
            return;
        case BreakpointDescription::kNeverHalt:
            // matched is not consulted here. A trigger hit also takes this branch; its record has
            // an empty location, so the overlay call returns at once and only the pair is set.
            HandleOverlayBreakpointStop(thread);
            SetPair(thread, pair, 9, 0);
            return;
        default: {
            // Nothing triggered.
            bool stillBreak = true;
            bool handled = false;
            std::uint32_t code = 0;
            std::uint32_t flag = 0;
            // A request of the program to the host comes first; the file server moves the
            // thread on itself when it answers. Otherwise the model judges its own stop.
            int served = 0;
            bool stopServed = false;
            const bool fileServed = HandleFileServerRequest(thread.id(), served, stopServed);
            if (fileServed) {
                code = static_cast<std::uint32_t>(served);
                flag = stopServed ? 1 : 0;
            }
            // The pending stop is asked for only when the file server had nothing, so it cannot
            // overwrite the code and flag taken from the served request.
            if (fileServed || thread.GetPendingStop(code, flag)) {
                // Code 2 ends the analysis at (17, 0) without moving the PC.
                if (code == 2) {
                    SetPair(thread, pair, 17, 0);
                    thread.SetRunState(2);
                    return;
                }
                // A request that goes on resumes past the instruction that asked for it.
                if (fileServed && flag == 0) {
                    thread.SkipInstructionAtPC();
                }
                // The PC moves at most once: a file request that goes on has been skipped above,
                // and the short circuit prevents a second skip. A served stop does not move it at
                // all. For a pending stop the skip has to succeed, otherwise control falls through
                // to the tests after this block.
                if (fileServed || thread.SkipInstructionAtPC()) {
                    if (flag != 0) {
                        SetPair(thread, pair, 9, 2);
                        thread.OnAfterStop();
                    } else {
                        std::uint32_t reason = pair.reason;
                        // Reason 7 survives only while a stop request is still open. With a run
                        // request (7, x) becomes (11, 2); with a kStop not yet completed it
                        // becomes (7, 2).
                        if (reason == 7 && !(request.kind == run_requests::kStop &&
                                             request.status != run_requests::kCompleted)) {
                            reason = 11;
                        }
                        // Quiet requests turn into a plain run in progress, and the change is
                        // written back so that the thread's state matches the local request.
                        if (request.kind == run_requests::kStopQuiet ||
                            request.kind == run_requests::kRunQuiet) {
                            request.kind = run_requests::kRun;
                            request.status = run_requests::kInProgress;
                            thread.SetStopState(request);
                        }
                        SetPair(thread, pair, reason, 2);
                        thread.SetResyncRequest(code != 0);
                    }
                    return;
                }
            } else if (status == 10) {
                handled = HandleUnclaimedBreak(thread, status, request, pair, stillBreak);
            }
            // With nothing explained, any reason but 4 becomes (14, 5). With reason 4, status 8
            // gives (9, 0) and other statuses (7, 5). A break that HandleUnclaimedBreak settled
            // has status 10 and stillBreak false, so it passes all three tests and keeps its pair.
            if (stillBreak && pair.reason != 4) {
                SetPair(thread, pair, 14, 5);
            } else if (status == 8 && pair.reason == 4) {
                SetPair(thread, pair, 9, 0);
            } else if (!handled && stillBreak) {
                SetPair(thread, pair, 7, 5);
            }
            return;
        }
        }
    }

    // Step progress.
    if (pair.reason == 13 && status == 12) {
        // One-shot breakpoints are cleared before the progress is judged below.
        thread.ClearAllBreakpoints(run_control::kOneShotBreakpoints);
    }
    // Only reasons 12 and 13 are judged as step progress; any other reason that gets this far ends
    // as (10, 0).
    if (pair.reason != 12 && pair.reason != 13) {
        SetPair(thread, pair, 10, 0);
        return;
    }
    if (pair.reason == 13) {
        thread.OnAfterStop();
    }
    // The check receives the current pair and may answer with a new one, which becomes the
    // thread's result.
    const StopPair next = CheckStepProgress(thread, pair, request, status);
    SetPair(thread, pair, next.reason, next.detail);
}

bool CGenericTarget::GetTriggeredBreakpoint(const STPID& threadId, BreakpointIdentifier& location,
                                            std::uint32_t& stopCount) {
    // Both outputs are reset first, so a false answer leaves an empty location and a count of 0
    // rather than the caller's old values.
    location = BreakpointIdentifier();
    stopCount = 0;
    // The target must still know the thread; a record in the map alone is not enough.
    if (FindThread(threadId) == nullptr) {
        return false;
    }
    const TriggeredBreakpointRecord* record = TriggeredRecordOf(threadId);
    // An empty location means that the last search found no breakpoint, even if a trigger hit was
    // recorded.
    if (record == nullptr || record->location.IsEmpty()) {
        return false;
    }
    location = record->location;
    stopCount = record->stopCount;
    return true;
}

const CGenericTarget::TriggeredBreakpointRecord*
CGenericTarget::TriggeredRecordOf(const STPID& threadId) const {
    // Uses find so that a query adds no record, unlike the indexing in FindTriggeredBreakpoint.
    // The pointer leads into the map, so the next search for this thread overwrites what it shows.
    const auto found = triggered_.find(threadId);
    return found == triggered_.end() ? nullptr : &found->second;
}
