// What a thread's connection with state processing finds out: the thread's state from the probe,
// its stop reason, how far its request got, and what the scripts and the breakpoint manager hear.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/run_control_events.h"
#include "debug/targets/step_refresh.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/run_requests.h"
#include "debug/threads/thread_group_run.h"

#include <cstdint>

using namespace run_requests;
using namespace run_control;

void CGenericTarget::SetPair(CGenericThread& thread, StopPair& pair, std::uint32_t reason,
                             std::uint32_t detail) {
    pair.reason = reason;
    pair.detail = detail;
    thread.SetStopCount(reason, detail);
}

bool CGenericTarget::IsHaltStatus(std::uint32_t status) {
    return status == 8 || status == 10 || status == 11 || status == 12 || status == 13;
}

bool CGenericTarget::IsStoppedReason(std::uint32_t reason) {
    return reason == 8 || reason == 9 || reason == 10 || reason == 14;
}

bool CGenericTarget::HaltedNow(std::uint32_t status, std::uint32_t previousReason) {
    return IsHaltStatus(status) && !IsStoppedReason(previousReason);
}

bool CGenericTarget::QueryConnectStatus(CGenericThread& thread, std::uint32_t& status,
                                        StopPair& pair) {
    if (IsHeld(thread) || IsHoldPending(thread)) {
        status = kHeldStatus;
        pair.reason = 16;
        pair.detail = 0;
        return true;
    }
    return thread.QueryStatus(status);
}

bool CGenericTarget::ShouldStopOtherThreads(CGenericThread& thread) {
    if (!allStopMode_) {
        return false;
    }
    const COSInfo& info = thread.osInfo();
    return info.osKind != COSInfo::kLinux || !HasStub(info);
}

bool CGenericTarget::OnThreadConnected(CGenericThread& thread) {
    const ProcessingScope scope(processing_, thread.id());
    if (!scope.Entered()) {
        return true;
    }
    const std::uint32_t previousReason = thread.stopReason();
    // The status the thread had before this connection asked again.
    const std::uint32_t previousStatus = LastRunStatus(thread.id());
    ThreadStopState request = thread.stopState();
    StopPair pair{thread.stopReason(), thread.stopDetail()};

    std::uint32_t status = 1;
    // The pair a held thread is answered with is the query's; the thread's own changes below.
    StopPair queried = pair;
    if (!QueryConnectStatus(thread, status, queried)) {
        thread.ClearAllBreakpoints(kOneShotBreakpoints);
        SetPair(thread, pair, 1, 0);
        return false;
    }
    lastRunStatus_[thread.id()] = status;
    // A thread waiting for input keeps its request until it runs again.
    if (previousReason == 17 && status != 4 && status != 5 && request.kind != kInitialise &&
        request.kind != kStop && request.kind != kStopQuiet &&
        request.kind != kInitialiseWithoutSymbols) {
        return true;
    }

    const auto trace = [&](std::uint32_t kind) { thread.TraceStatusEvent(status, kind); };
    const auto reset = [&](std::int32_t kind) { ResetRequest(thread, kind, request); };
    // A request under way is judged below by the new reason rather than replaced here.
    const bool underWay = request.status == kInProgress || request.status == kStepping;
    const auto set = [&](std::uint32_t reason, std::uint32_t detail) {
        SetPair(thread, pair, reason, detail);
    };
    if (status > 18) {
        if (pair.reason != 2) {
            set(2, 0);
        }
    } else {
        switch (status) {
        case 0:
        case 1:
            if (pair.reason != 1) {
                set(1, 0);
            }
            break;
        case 3:
            if (pair.reason != 3) {
                trace(static_cast<std::uint32_t>(request.kind));
                set(3, 0);
            }
            break;
        case 4:
            if (pair.reason != 5) {
                trace(static_cast<std::uint32_t>(request.kind));
                if (pair.reason != 4) {
                    reset(kInitialise);
                }
                set(5, 0);
                // Nothing read before the reset holds now.
                thread.ForgetStopTimeState();
                thread.ResetMemoryCache();
            }
            break;
        case 5:
            if (pair.reason != 6) {
                trace(static_cast<std::uint32_t>(request.kind));
                if (pair.reason != 4) {
                    reset(kInitialise);
                }
                set(6, 0);
            }
            break;
        case 6:
        case 2:
        case 18:
            if (status == 6 && request.kind == kStop && previousStatus == 9) {
                trace(kRun);
            }
            if (pair.reason != 7) {
                trace(static_cast<std::uint32_t>(request.kind));
                if (!IsHeld(thread) && !underWay) {
                    reset(kStopQuiet);
                }
                set(7, 0);
            }
            break;
        case 7:
            if (pair.reason != 8) {
                trace(static_cast<std::uint32_t>(request.kind));
                set(8, 0);
            }
            break;
        case 9:
            if (pair.reason != 11 && pair.reason != 12 && pair.reason != 13) {
                if (request.status != kInProgress) {
                    reset(request.kind == kInitialise ? kRun : kRunQuiet);
                }
                set(11, 0);
            }
            break;
        case 12:
            if (pair.reason != 8) {
                trace(static_cast<std::uint32_t>(request.kind));
                const StopPair next = StepStateAfterConnect(thread, request, pair);
                if (next != pair) {
                    set(next.reason, next.detail);
                }
            }
            break;
        case 13:
            ProcessStatus13(thread, status, request, pair);
            break;
        case 14:
            set(15, 0);
            break;
        case 15:
            if (pair.reason != 16) {
                trace(static_cast<std::uint32_t>(request.kind));
                if (request.status == kInProgress) {
                    set(7, 0);
                } else {
                    set(16, 0);
                }
            }
            break;
        case 16:
            // The loader's breakpoint is the thread's own, not the user's: it stays listed to be
            // planted again when the thread comes back.
            thread.SuppressAllBreakpoints(0, 0);
            thread.ClearUserBreakpoints();
            thread.ClearAllBreakpoints(kOneShotBreakpoints);
            thread.ActivateAllBreakpoints(3, 0);
            break;
        case 17:
            if (pair.reason != 18) {
                trace(static_cast<std::uint32_t>(request.kind));
                if (pair.reason != 7 && !IsHeld(thread) && !underWay) {
                    reset(kStopQuiet);
                }
                set(18, 0);
            }
            break;
        default: // 8, 10, 11: a halt.
            if (!request.osRefresh && thread.TeamHasRunningThread()) {
                thread.SetRunState(2);
                set(7, 0);
                return true;
            }
            AnalyseHalt(thread, status, request, pair);
            break;
        }
    }
    pair.reason = thread.stopReason();
    pair.detail = thread.stopDetail();
    // Back from status 16: what was kept of its breakpoints goes into the target again.
    if (previousStatus == 16 && status != 16 && pair.reason > 3) {
        thread.ActivateAllBreakpoints(kUserBreakpoints, 0);
    }

    if (status != 3 && status != 9) {
        thread.RefreshPC();
    }

    // The outcome of a request under way.
    const auto finish = [&](std::int32_t requestStatus, std::uint32_t runState) {
        request.status = requestStatus;
        thread.SetStopState(request);
        thread.SetRunState(runState);
        Notify(thread, kStoppedEvent, pair);
    };
    if (request.status == kInProgress) {
        switch (pair.reason) {
        case 3:
            set(3, pair.detail);
            Notify(thread, kStateEvent, pair);
            break;
        case 5:
        case 6:
            finish(kInterrupted, 2);
            break;
        case 7:
        case 18:
            if (status == kHeldStatus) {
                set(16, 0);
            } else if (request.kind == kStop || request.kind == kStopQuiet ||
                       request.kind == kUnstep || request.kind == kSourceUnstep) {
                finish(kCompleted, 2);
            } else if (request.kind == kRun && previousReason == 11) {
                finish(kInterrupted, 2);
            } else {
                finish(kAborted, 2);
            }
            break;
        case 8:
        case 10:
            finish(kCompleted, 2);
            break;
        case 9:
            if (request.kind == kRunQuiet) {
                request.kind = kStopQuiet;
                finish(kCompleted, 2);
            } else {
                finish(kInterrupted, 2);
            }
            break;
        case 11:
        case 12:
        case 13:
            thread.SetRunState(3);
            break;
        case 14:
            finish(kError, 2);
            break;
        case 15:
            thread.SetRunState(4);
            Notify(thread, kStateEvent, pair);
            break;
        case 4:
        case 16:
        case 17:
            break;
        default:
            request.status = kError;
            thread.SetStopState(request);
            thread.SetRunState(1);
            Notify(thread, kFailedEvent, pair);
            break;
        }
    }

    // Stopping the threads that stop with this one.
    if (HaltedNow(status, previousReason) && IsStoppedReason(pair.reason)) {
        if (ShouldStopOtherThreads(thread)) {
            StopThreads(thread, OtherThreadsSharing(thread, false, false));
        }
        thread.OnHaltStatus(status);
    } else if (status == 6 && previousStatus != 6) {
        thread.OnHaltStatus(6);
    }

    std::uint32_t refreshed = 0;
    thread.RefreshRunStatus(refreshed);

    if (status != kHeldStatus && status != 9 && (IsOSAware(thread) || IsGdbServerTarget())) {
        if (IsGdbServerTarget()) {
            thread.SuppressAllBreakpoints(0, 0);
        } else if (const std::shared_ptr<BreakpointManager>& manager = GetBreakpointManager()) {
            manager->SoftwareBreakpointPass(&thread, 0, 0);
        }
    }

    if (pair.reason == 3) {
        return false;
    }
    const std::uint32_t reason = thread.stopReason();
    if (reason != previousReason && previousReason == 3 && !thread.CheckOSVersion()) {
        SetPair(thread, pair, 3, 0);
        return false;
    }
    if (reason <= 2) {
        thread.ClearAllBreakpoints(kOneShotBreakpoints);
        SetPair(thread, pair, 1, 0);
        return false;
    }
    return true;
}

CGenericTarget::StopPair CGenericTarget::StepStateAfterConnect(CGenericThread& thread,
                                                               ThreadStopState& request,
                                                               StopPair pair) {
    switch (pair.reason) {
    case 8:
    case 9:
    case 10:
    case 14:
        return pair;
    case 13:
        thread.ClearAllBreakpoints(kOneShotBreakpoints);
        thread.OnAfterStop();
        return CheckStepProgress(thread, pair, request, 12);
    case 12:
        return CheckStepProgress(thread, pair, request, 12);
    default:
        return StopPair{request.osRefresh ? 8u : 14u, 0};
    }
}

void CGenericTarget::ProcessStatus13(CGenericThread& thread, std::uint32_t status,
                                     ThreadStopState& request, StopPair& pair) {
    if (pair.reason == 14) {
        if (thread.SupportsStatusCallback() && thread.ReadStatusWords() &&
            thread.ErrorCode().first == 6 && thread.ErrorCode().second == 15) {
            thread.CallStopCallback(2);
        }
        return;
    }
    thread.TraceStatusEvent(status, static_cast<std::uint32_t>(request.kind));
    const StopPair next = thread.HasPostStopCheck() ? ResumeForRequest(thread, 0) : StopPair{14, 0};
    SetPair(thread, pair, next.reason, next.detail);
}

namespace {

bool IsStepOutKind(std::int32_t kind) {
    return kind == kStepOut || kind == kSourceStepOut;
}

} // namespace

CGenericTarget::StopPair CGenericTarget::CheckStepProgress(CGenericThread& thread, StopPair pair,
                                                           ThreadStopState& request,
                                                           std::uint32_t trigger) {
    thread.ActivateAllBreakpoints(0, 0);
    thread_group_run::ResumeGroup(thread);
    if (request.kind == kStop || request.kind == kStopQuiet) {
        return request.status == kInProgress ? StopPair{7, 0} : pair;
    }
    const bool stepKind = request.kind == kRunToAddress || IsStepRequest(request.kind);
    if (!stepKind) {
        SetPair(thread, pair, 11, 0);
        return pair;
    }
    if (request.status != kInProgress) {
        return pair;
    }
    if (IsStepOutKind(request.kind)) {
        return CheckStepOut(thread, pair, request, trigger);
    }
    TargetAddress pc;
    if (!thread.GetProgramCounterAddress(pc)) {
        SetPair(thread, pair, 1, 0);
        return pair;
    }
    bool modeDiffered = false;
    const bool match = thread.AddressesMatch(request.address, pc, modeDiffered);
    const std::uint32_t doneDetail = modeDiffered ? 4 : 0;
    const bool keepGoing = pair.reason == 13 && trigger == 12;
    const auto notYet = [&]() {
        if (keepGoing) {
            request.status = kStepping;
            thread.SetStopState(request);
            return pair;
        }
        SetPair(thread, pair, 12, 0);
        return pair;
    };
    const auto goOn = [&]() {
        request.status = kStepping;
        thread.SetStopState(request);
        return pair;
    };
    const auto done = [&](std::uint32_t detail) {
        SetPair(thread, pair, 8, detail);
        RefreshAfterStep(thread);
        return pair;
    };
    const bool reached = match || request.addressImplied;
    switch (request.kind) {
    case kRunToAddress:
        if (match) {
            SetPair(thread, pair, 10, 0);
            RefreshAfterStep(thread);
            return pair;
        }
        if (keepGoing) {
            return goOn();
        }
        SetPair(thread, pair, 11, 0);
        return pair;
    case kSingleStep:
    case kForceStep:
    case kStepOver:
    case kSourceForceStep:
        return reached ? done(doneDetail) : notYet();
    case kSourceStep:
        if (!reached) {
            return notYet();
        }
        return SourceLineChanged(thread, pc, request) ? done(doneDetail) : goOn();
    case kSourceStepOver:
        if (!reached) {
            return notYet();
        }
        if (!SourceLineChanged(thread, pc, request) ||
            IsOutsideFunctionRange(thread, pc, request, 1)) {
            return goOn();
        }
        return done(doneDetail);
    case kStepIn:
    case kSourceStepIn:
        if (!reached) {
            return notYet();
        }
        if (!request.frameChecked && !IsOutsideFunctionRange(thread, pc, request, 3)) {
            MarkStepInProgress(thread, request, pair);
            if (ProgramFileContext* program = thread.GetProgramFileContext()) {
                program->ResetStepCaches();
            }
            return pair;
        }
        return done(0);
    case kStepRun:
    case kSourceStepRun:
        if (!reached) {
            return notYet();
        }
        MarkStepInProgress(thread, request, pair);
        return pair;
    case kStepUntil:
    case kSourceStepUntil: {
        if (!reached) {
            return notYet();
        }
        const EvaluationResult value = EvaluateInThread(thread, request.text);
        if (value.hasValue && value.IsZero()) {
            MarkStepInProgress(thread, request, pair);
            return pair;
        }
        return done(doneDetail);
    }
    default: // Unstep requests end at the halt that restored their snapshot.
        SetPair(thread, pair, 11, 0);
        return pair;
    }
}

void CGenericTarget::MarkStepInProgress(CGenericThread& thread, ThreadStopState& request,
                                        StopPair pair) {
    TargetAddress pc;
    if (!thread.GetProgramCounterAddress(pc)) {
        return;
    }
    // The notification of each intermediate stop is the models' choice; the base models make
    // none.
    static_cast<void>(pair);
    request.status = kStepping;
    thread.SetStopState(request);
}

CGenericTarget::StopPair CGenericTarget::CheckStepOut(CGenericThread& thread, StopPair pair,
                                                      ThreadStopState& request,
                                                      std::uint32_t trigger) {
    TargetAddress pc;
    if (!thread.GetProgramCounterAddress(pc)) {
        SetPair(thread, pair, 1, 0);
        return pair;
    }
    bool modeDiffered = false;
    if (!thread.AddressesMatch(request.address, pc, modeDiffered) && !request.addressImplied) {
        if (pair.reason == 13 && trigger == 12) {
            request.status = kStepping;
            thread.SetStopState(request);
            return pair;
        }
        SetPair(thread, pair, 12, 0);
        return pair;
    }
    if (request.checkReturn) {
        request.checkReturn = false;
        TargetAddress frame;
        if (thread.GetFrameLocation(frame, true) && request.stepFrameAddress.kind != 0 &&
            !(frame == request.stepFrameAddress)) {
            request.leftRange = true;
        }
    }
    bool finished = false;
    if (request.frameChecked || request.stepOutPending) {
        TargetAddress frame;
        thread.GetFrameLocation(frame, true);
        if (request.leftRange && frame == request.frameAddress) {
            request.leftRange = false;
            request.stepOutPending = false;
            MarkStepInProgress(thread, request, pair);
            if (ProgramFileContext* program = thread.GetProgramFileContext()) {
                program->ResetStepCaches();
            }
            return pair;
        }
        if (thread.ChecksAddressRanges()) {
            finished = request.frameAddress < frame && frame.value != 0;
        } else {
            finished = !(request.frameAddress < frame);
        }
        request.stepOutPending = request.frameChecked ? !finished : false;
    } else {
        finished = IsOutsideFunctionRange(thread, pc, request, 2);
    }
    if (finished) {
        SetPair(thread, pair, 8, 0);
        RefreshAfterStep(thread);
        return pair;
    }
    MarkStepInProgress(thread, request, pair);
    if (ProgramFileContext* program = thread.GetProgramFileContext()) {
        program->ResetStepCaches();
    }
    return pair;
}

// ---- Helpers. ----

void CGenericTarget::Notify(CGenericThread& thread, APPNOTIFY event, StopPair pair) {
    NotifyThread(thread, event, CNotifyParmeter(pair.reason, pair.detail));
}

void CGenericTarget::NotifyThread(CGenericThread& thread, APPNOTIFY event,
                                  const CNotifyParmeter& parameter) {
    // Events about a thread go to the facade's notifier, as the thread's own would.
    CGenericTarget* target = thread.target();
    if (target != nullptr) {
        target->NotifyTargets({thread.id()}, event, parameter);
    }
}

bool CGenericTarget::IsHeld(CGenericThread& thread) const {
    const std::shared_ptr<BreakpointManager>& manager = GetBreakpointManager();
    return manager && manager->IsThreadHeld(thread.id());
}

bool CGenericTarget::IsHoldPending(CGenericThread& thread) const {
    const std::shared_ptr<BreakpointManager>& manager = GetBreakpointManager();
    return manager && manager->IsThreadHoldPending(thread.id());
}

bool CGenericTarget::IsOSAware(CGenericThread& thread) {
    return thread.osInfo().osKind != COSInfo::kNoOS || thread.IsOSThread();
}

void CGenericTarget::StopThreads(CGenericThread& halted,
                                 const std::vector<CGenericThread*>& threads) {
    for (CGenericThread* other : threads) {
        STPID served = other->id();
        served.softwareThread = 0;
        if (other->id().softwareThread != 0 && served == halted.id() &&
            other->comms() == halted.comms()) {
            continue;
        }
        ThreadConnection connection(*other, false);
        if (connection.IsConnected()) {
            other->Stop(false);
        }
    }
}

bool CGenericTarget::RunThreads(CGenericThread& thread,
                                const std::vector<CGenericThread*>& others) {
    std::vector<STPID> ids;
    for (CGenericThread* other : others) {
        if (other != &thread) {
            ids.push_back(other->id());
        }
    }
    return thread.ResumeThread(kRun, false, ids);
}

std::uint32_t CGenericTarget::LastRunStatus(const STPID& id) const {
    const auto found = lastRunStatus_.find(id);
    return found == lastRunStatus_.end() ? 0 : found->second;
}
