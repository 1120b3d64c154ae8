// Finishing a thread's step after a halt and judging a stop at a breakpoint.

#include "debug/breakpoints/breakpoint_errors.h"
#include "debug/breakpoints/generic_breakpoint.h"
#include "debug/breakpoints/multi_breakpoint.h"
#include "debug/targets/breakpoint_creation.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/run_requests.h"
#include "foundation/log/logger.h"

#include <boost/format.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The OS kind of MIPS MT thread contexts and of child threads.
constexpr std::uint32_t kThreadContextOS = 11;
constexpr std::uint32_t kChildThreadOS = 10;

bool IsStepOverKind(std::uint32_t kind) {
    return kind == run_requests::kStepOver || kind == run_requests::kSourceStepOver;
}

bool IsSourceStepKind(std::uint32_t kind) {
    return kind == run_requests::kSourceStep || kind == run_requests::kSourceStepOver;
}

std::string StepAddressText(const TargetAddress& address) {
    return (boost::format("0x%x") % address.value).str();
}

} // namespace

const char* const CGenericThread::kDelaySlotStepRefused =
    "Cannot step at %s: the step would go on inside a branch delay slot.";
const char* const CGenericThread::kStepBreakpointRefused =
    "Cannot step to %s: no breakpoint can be set there to stop the step.";

bool CGenericThread::FileServerRequestPending() {
    if (!fileServer_->IsInitialised()) {
        return false;
    }
    FileServerRequest request;
    return fileServer_->DecodeRequest(request);
}

void CGenericThread::WarnStep(const std::string& text) {
    if (zel::logger* logger = MessageLogger()) {
        logger->log(zel::log_level::warning, std::string(), text);
    }
}

bool CGenericThread::RequestSingleStep(bool& started) {
    started = false;
    try {
        SetSingleStep(true);
    } catch (const std::runtime_error& error) {
        WarnStep(error.what());
        return false;
    }
    started = SingleStepRequested();
    return true;
}

void CGenericThread::NotifyStepEvent(std::uint32_t event) {
    if (target_ != nullptr) {
        target_->NotifyBreakpointManager({id_}, event, BreakpointNotice());
    }
}

bool CGenericThread::CompleteStep(StepRecord& step, const TargetAddress& stopAddress,
                                  ThreadStopState& stop, bool& report, bool& atBreakpoint,
                                  bool& done) {
    report = KeepsStopHistory();
    atBreakpoint = false;
    done = false;
    if (target_ == nullptr) {
        return false;
    }
    // A model without its own step analysis steps one instruction in hardware or software,
    // wherever it ends.
    if (!SupportsStepping()) {
        TargetAddress runTo;
        if (GetStepRunAddress(step, stopAddress, runTo)) {
            stop.stepped = false;
            stop.address = runTo;
            step.next = runTo;
            SetSingleStep(false);
            return RunStepToBreakpoint(runTo, stopAddress, stop) > 0;
        }
        bool started = false;
        if (!RequestSingleStep(started) || !started) {
            return false;
        }
        stop.address = TargetAddress();
        stop.addressImplied = true;
        stop.stepped = true;
        return true;
    }

    TargetAddress from = stopAddress;
    TargetAddress next;
    bool redirected = false;
    std::uint32_t passes = 0;
    for (;;) {
        ++passes;
        next = AdvanceAddress(from, step.instruction);
        if (IsInDelaySlot(from, next)) {
            if ((step.options & kRefuseDelaySlotRedirect) != 0) {
                WarnStep((boost::format(kDelaySlotStepRefused) % StepAddressText(from)).str());
                return false;
            }
            step.flags = kRedirectedStepFlags;
            if (step.ranges.empty()) {
                step.ranges.emplace_back();
            }
            if (step.ranges.front().addresses.empty()) {
                step.ranges.front().addresses.emplace_back();
            }
            step.ranges.front().addresses.front() = next;
            redirected = true;
        }
        if (!AnalyseStep(step.flags, step, from, next, stop, report)) {
            return false;
        }
        done = GetStepResult(step, stop, 1) != 0;
        step.next = next;

        if (IsStepFlagSet(step.flags) &&
            (!IsStepOverKind(step.kind) || (step.flags & kStepOverFlags) != kStepOverFlags)) {
            if (done) {
                break;
            }
        } else {
            const COSInfo& os = *osInfo_;
            if ((os.osKind == kChildThreadOS || !os.hasStub || os.kernelThread) &&
                FileServerRequestPending()) {
                if (!PrefersSingleStep()) {
                    NotifyStepEvent(kStepAtFileServerRequestEvent);
                    return false;
                }
                stop.address = next;
                bool started = false;
                if (!RequestSingleStep(started)) {
                    return false;
                }
                stop.stepped = started;
                return true;
            }
            NotifyStepEvent(kStepStalledEvent);
            return false;
        }

        ProgramFileContext* program = GetProgramFileContext();
        if (!target_->GetSourceStepFlag() || !IsSourceStepKind(step.kind) ||
            !IsStepFlagSet(step.flags) || program == nullptr) {
            break;
        }
        const SourcePosition line = program->LineAtAddress(next);
        if (!line.IsValid() || line != stop.sourcePosition) {
            break;
        }
        // A breakpoint on the line being stepped over is passed through: the step repeats from
        // the breakpoint's address.
        const std::vector<GatheredBreakpointEntry> found =
            GetBreakpointThread().BreakpointsAt(next, 0, 0, 0);
        if (found.empty() || found.front().breakpoint == nullptr ||
            !found.front().breakpoint->IsEnabled() || next == from) {
            break;
        }
        report = false;
        step.description = found.front().breakpoint->GetRequest(false).location_text;
        step.ranges.push_back(StepRange{next, next, {}});
        from = next;
    }

    if (done) {
        return true;
    }
    stop.stepped = false;
    stop.address = next;
    SetSingleStep(false);
    // Returns whether a single step past a file-server request started; throws nothing.
    bool failed = false;
    const auto fileServerStep = [&]() {
        const bool allowed =
            !IsStepOverKind(step.kind) || (step.flags & kRedirectedStepFlags) == 0 || redirected;
        if (!FileServerRequestPending() || passes != 1 || !allowed ||
            !IsStepFlagClear(step.flags)) {
            return false;
        }
        if (!PrefersSingleStep() && !(next == stopAddress)) {
            return false;
        }
        bool started = false;
        if (!RequestSingleStep(started)) {
            failed = true;
            return false;
        }
        stop.stepped = started;
        return true;
    };
    if (fileServerStep()) {
        return stop.stepped;
    }
    if (failed) {
        return false;
    }
    // The thread runs to where the analysis says the step ends.
    const int run = RunStepToBreakpoint(next, stopAddress, stop);
    if (run >= 0) {
        return run > 0;
    }
    return fileServerStep() && stop.stepped;
}

int CGenericThread::RunStepToBreakpoint(const TargetAddress& next, const TargetAddress& stopAddress,
                                        ThreadStopState& stop) {
    // A step that would end where it starts cannot move the thread, and one whose stop cannot be
    // planted would run away.
    if (next == stopAddress) {
        NotifyStepEvent(kStepStalledEvent);
        return 0;
    }
    if (!PlantStepBreakpoint(next)) {
        return 0;
    }
    if (HandleBreakpointStop(stop)) {
        // The instruction at the start runs with the breakpoints there taken out, or the core
        // would stop on them at once; the target activates them again at the stop.
        return SuppressBreakpointsAt(stopAddress) ? 1 : 0;
    }
    return -1;
}

bool CGenericThread::SuppressBreakpointsAt(const TargetAddress& address) {
    CGenericThread& owner = GetBreakpointThread();
    for (const GatheredBreakpointEntry& entry : owner.BreakpointsAt(address, 0, 0, 0)) {
        if (entry.breakpoint != nullptr && entry.breakpoint->IsActive() &&
            !entry.breakpoint->Suppress(owner)) {
            WarnStep(entry.breakpoint->GetLastError());
            return false;
        }
    }
    return true;
}

bool CGenericThread::PlantStepBreakpoint(const TargetAddress& address) {
    CBreakpointRequest request;
    request.address = address;
    request.origin = breakpoint_origins::kOneShot;
    request.thread_group = false;
    request.all_threads = false;
    CGenericThread& owner = GetBreakpointThread();
    // Where no software code breakpoint can be planted, the step stops at one of the thread's
    // own hardware kinds.
    if (!owner.SupportsPlainCodeBreakpoints()) {
        request.mechanism = breakpoint_creation::kHardware;
    }
    try {
        const auto made = std::make_shared<CMultiBreakpoint>(owner, request, true);
        if (!target_->GetBreakpointList().AddBreakpoint(owner, made, std::string()).IsEmpty()) {
            return true;
        }
    } catch (const std::exception& error) {
        WarnStep(error.what());
        return false;
    }
    WarnStep((boost::format(kStepBreakpointRefused) % StepAddressText(address)).str());
    return false;
}

bool CGenericThread::HandleBreakpointStop(ThreadStopState&) {
    TargetAddress pc;
    if (target_ == nullptr || !GetProgramCounterAddress(pc)) {
        return true;
    }
    CGenericThread& owner = GetBreakpointThread();
    const std::vector<GatheredBreakpointEntry> found = owner.BreakpointsAt(pc, 0, 0, 0);
    if (found.empty() || found.front().breakpoint == nullptr) {
        return true;
    }
    CGenericBreakpoint& breakpoint = *found.front().breakpoint;
    const CBreakpointRequest request = breakpoint.GetRequest(false);
    // A breakpoint that breaks after its instruction has run stops here only where the processor
    // can make it.
    if (request.break_after_execution && request.halt_execution && breakpoint.IsEnabled()) {
        if (SupportsBreakAfterExecution()) {
            return true;
        }
        WarnStep(request.location_text);
        return false;
    }
    bool reset = true;
    if (!(osInfo_->osKind == kThreadContextOS && id_.tc != 0)) {
        try {
            reset = breakpoint.Reset(owner);
        } catch (const BreakpointError&) {
            reset = false;
        }
    }
    if (FileServerRequestPending() && PrefersSingleStep()) {
        bool started = false;
        if (RequestSingleStep(started) && started) {
            return true;
        }
    }
    return reset;
}
