// Run, stop and step requests of the script class XQ: each validates the target, checks that
// the thread is in the state the request needs, and hands the request to the facade, which
// carries it out when the thread's connection is released.

#include "debug/callstack/call_stack.h"
#include "debug/callstack/stack_frame.h"
#include "debug/facade/vorn.h"
#include "debug/targets/os_info.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/run_requests.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/run_control/run_control_services.h"
#include "scripting/operations/symbols/frame_position.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <algorithm>
#include <memory>

namespace Scripting {

namespace {

constexpr std::int32_t kStop = 4;
constexpr std::int32_t kRun = 6;
constexpr std::int32_t kRunToAddress = 8;
constexpr std::int32_t kStep = 10;
constexpr std::int32_t kStepForce = 11;
constexpr std::int32_t kStepOver = 12;
constexpr std::int32_t kStepSrc = 13;
constexpr std::int32_t kStepForceSrc = 14;
constexpr std::int32_t kStepOverSrc = 15;
constexpr std::int32_t kUnstep = 16;
constexpr std::int32_t kUnstepSrc = 17;
constexpr std::int32_t kStepIn = 18;
constexpr std::int32_t kStepOut = 19;
constexpr std::int32_t kStepRun = 20;
constexpr std::int32_t kStepUntil = 21;
constexpr std::int32_t kStepInSrc = 22;
constexpr std::int32_t kStepOutSrc = 23;
constexpr std::int32_t kStepRunSrc = 24;
constexpr std::int32_t kStepUntilSrc = 25;

const char* const kStopKindNames[] = {
    "busy",
    "init",
    "abort",
    "stop",
    "stop quietly",
    "Run",
    "run quietly",
    "run to address",
    "toggle run stop state",
    "Step",
    "StepForce",
    "StepOver",
    "StepSrc",
    "StepForceSrc",
    "StepOverSrc",
    "Unstep",
    "UnstepSrc",
    "StepIn",
    "StepOut",
    "StepRun",
    "StepUntil",
    "StepInSrc",
    "StepOutSrc",
    "StepRunSrc",
    "StepUntilSrc",
    "init no symbols",
    "run no symbols",
    "none",
};
const char* const kUndefinedKind = "undef";

const char* const kRunListExpected =
    "Run expects either no arguments (run current thread) or a list of threads to run";
const char* const kStopListExpected =
    "Stop expects either no arguments (stop current thread) or a list of threads to stop";
const char* const kNoCallStack = "No call stack data available";
const char* const kCannotStepOut = "Cannot step out from here";

// The facade takes a step before the thread is set going: a step whose core went offline on the
// way is recorded so in the thread's request (a resume the comms refused raises on its own). A
// step that ended in an error state of its own (a Jov's step onto a software breakpoint, say)
// still ran.
bool StepWasNotLost(CVORN& registry, const STPID& target) {
    const VornLockHolder lock = registry.LockRegistry();
    CGenericThread* thread = registry.FindThread(target);
    if (thread == nullptr) {
        return false;
    }
    return thread->stopState().status != run_requests::kOffline;
}

bool SameCore(const STPID& a, const STPID& b) {
    return a.corePart.probe == b.corePart.probe && a.corePart.soc == b.corePart.soc &&
           a.corePart.core == b.corePart.core;
}

} // namespace

std::string Handler::StopKindName(std::int32_t kind) {
    constexpr std::int32_t count = sizeof kStopKindNames / sizeof kStopKindNames[0];
    return kind >= 1 && kind <= count ? kStopKindNames[kind - 1] : kUndefinedKind;
}

void Handler::ExecuteRunControl(const STPID& target, std::int32_t kind,
                                const TargetAddress& address, const std::string& condition,
                                bool moreFollow) {
    // The facade finds the thread that carries out a request for the identifier itself.
    std::string failure = "Failed to " + StopKindName(kind);
    if (kind == kRunToAddress) {
        failure += " to address " + address.ToString();
    }
    if (!condition.empty()) {
        failure += " with condition " + condition;
    }
    failure += " target " + target.ToString();

    const bool running = QueryRunning(target, true);
    if ((kind == kStop) != running) {
        throw ExecutionStateError(failure + " the target is already " +
                                  (running ? "running" : "halted"));
    }
    if (!registry_->threadView.SetTargetStopState(target, kind, address, condition, moreFollow)) {
        throw Error(failure);
    }
    RefreshStatus(target, false);
}

bool Handler::TryExecuteRunControl(const STPID& target, std::int32_t kind) {
    try {
        ExecuteRunControl(target, kind, TargetAddress(), std::string(), false);
    } catch (const ExecutionStateError&) {
        return false;
    }
    return true;
}

std::int32_t Handler::ExecuteOnAll(std::int32_t kind) {
    std::int32_t succeeded = 0;
    for (const STPID& target : environment_->GetAllTargets()) {
        if (TryExecuteRunControl(target, kind)) {
            ++succeeded;
        }
    }
    return succeeded;
}

bool Handler::OSThreadFilter(const STPID& thread, std::int32_t mode) {
    const COSInfo info = registry_->threadView.GetOSInfo(thread);
    if (info.osKind != COSInfo::kLinux) {
        return false;
    }
    switch (mode) {
    case 1:
        return info.kernelThread;
    case 2:
        return !info.kernelThread;
    default:
        return true;
    }
}

void Handler::RefreshUnlessFiltered(const STPID& target) {
    if (target.NamesThread() && !OSThreadFilter(target, 2)) {
        return;
    }
    RefreshStatus(target, false);
}

bool Handler::RunStopThreads(const std::vector<STPID>& threads, std::int32_t kind, bool batching) {
    // Only Linux application threads among the OS threads take requests of their own. The
    // batch ends with the last request actually made, so a skipped thread at the end of the
    // list cannot leave the batch waiting for a request that never comes.
    std::vector<STPID> requested;
    for (const STPID& thread : threads) {
        if (!thread.NamesThread() || OSThreadFilter(thread, 2)) {
            requested.push_back(thread);
        }
    }
    bool any = false;
    for (std::size_t i = 0; i < requested.size(); ++i) {
        const STPID& thread = requested[i];
        const TargetAddress zero(0, registry_->threadView.GetAddressWidthMode(thread));
        const bool moreFollow = batching && i + 1 < requested.size();
        if (registry_->threadView.SetTargetStopState(thread, kind, zero, std::string(),
                                                     moreFollow)) {
            any = true;
        }
        if (thread.NamesThread()) {
            continue;
        }
        // A Linux debug stub runs and stops its threads through the first of them.
        const std::vector<STPID> children = run_control::ChildThreads(*this, thread);
        if (!children.empty() && registry_->threadView.UsesLinuxDebugStub(children.front())) {
            const STPID& stub = children.front();
            const TargetAddress stubZero(0, registry_->threadView.GetAddressWidthMode(stub));
            if (registry_->threadView.SetTargetStopState(stub, kind, stubZero, std::string(),
                                                         false)) {
                any = true;
            }
        }
    }
    for (const STPID& thread : threads) {
        RefreshUnlessFiltered(thread);
    }
    return any;
}

bool Handler::RunStopList(const Any& threads, std::int32_t kind) {
    if (threads.kind() != kind_list || threads.size() == 0) {
        throw InvalidArgError(kind == kRun ? kRunListExpected : kStopListExpected);
    }
    std::vector<STPID> targets;
    targets.reserve(threads.size());
    for (std::uint32_t i = 0; i < threads.size(); ++i) {
        targets.push_back(
            ResolveTarget(Any::ToString(threads.get_element(static_cast<std::int32_t>(i))), true));
    }
    // Core by core: each core's requests go out as one batch.
    bool all = true;
    for (auto group = targets.begin(); group != targets.end();) {
        const STPID first = *group;
        const auto end = std::stable_partition(
            group, targets.end(), [&first](const STPID& id) { return SameCore(id, first); });
        if (!RunStopThreads(std::vector<STPID>(group, end), kind, true)) {
            all = false;
        }
        group = end;
    }
    return all;
}

bool Handler::RunStopAllThreads(bool loadedOnly, std::int32_t kind) {
    CheckTarget(CurrentTarget(), true);
    // Every thread the environment lists counts as loaded: program files are not tracked per
    // thread yet.
    (void)loadedOnly;
    std::vector<STPID> threads;
    for (STPID thread = environment_->GetFirstThread(); registry_->IsValidThread(thread);
         thread = environment_->GetNextThread(thread)) {
        threads.push_back(CheckTarget(thread, true));
    }
    return RunStopThreads(threads, kind, true);
}

bool Handler::Run() {
    BeginCall();
    return TryExecuteRunControl(CheckTarget(CurrentTarget(), true), kRun);
}

bool Handler::Run(const Any& threads) {
    BeginCall();
    if (threads.empty()) {
        return TryExecuteRunControl(CheckTarget(CurrentTarget(), true), kRun);
    }
    return RunStopList(threads, kRun);
}

bool Handler::Stop() {
    BeginCall();
    return TryExecuteRunControl(CheckTarget(CurrentTarget(), true), kStop);
}

bool Handler::Stop(const Any& threads) {
    BeginCall();
    if (threads.empty()) {
        return TryExecuteRunControl(CheckTarget(CurrentTarget(), true), kStop);
    }
    return RunStopList(threads, kStop);
}

bool Handler::RunTarget(const std::string& target) {
    BeginCall();
    return TryExecuteRunControl(ResolveTarget(target, true), kRun);
}

bool Handler::StopTarget(const std::string& target) {
    BeginCall();
    return TryExecuteRunControl(ResolveTarget(target, true), kStop);
}

std::int32_t Handler::RunAllTargets() {
    BeginCall();
    return ExecuteOnAll(kRun);
}

std::int32_t Handler::StopAllTargets() {
    BeginCall();
    return ExecuteOnAll(kStop);
}

bool Handler::RunAllThreads() {
    return RunAllThreads(true);
}

bool Handler::RunAllThreads(bool loadedOnly) {
    BeginCall();
    return RunStopAllThreads(loadedOnly, kRun);
}

bool Handler::StopAllThreads() {
    return StopAllThreads(true);
}

bool Handler::StopAllThreads(bool loadedOnly) {
    BeginCall();
    return RunStopAllThreads(loadedOnly, kStop);
}

bool Handler::StepCurrent(std::int32_t kind, const std::string& condition) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    const TargetAddress zero(0, registry_->threadView.GetAddressWidthMode(target));
    ExecuteRunControl(target, kind, zero, condition, false);
    return StepWasNotLost(*registry_, target);
}

bool Handler::Step() {
    return StepCurrent(kStep, std::string());
}
bool Handler::StepInto() {
    return Step();
}
bool Handler::StepForce() {
    return StepCurrent(kStepForce, std::string());
}
bool Handler::StepOver() {
    return StepCurrent(kStepOver, std::string());
}
bool Handler::StepIn() {
    return StepCurrent(kStepIn, std::string());
}
bool Handler::StepOut() {
    return StepCurrent(kStepOut, std::string());
}
bool Handler::StepRun() {
    return StepCurrent(kStepRun, std::string());
}
bool Handler::Unstep() {
    return StepCurrent(kUnstep, std::string());
}
bool Handler::StepSrc() {
    return StepCurrent(kStepSrc, std::string());
}
bool Handler::StepIntoSrc() {
    return StepSrc();
}
bool Handler::StepForceSrc() {
    return StepCurrent(kStepForceSrc, std::string());
}
bool Handler::StepOverSrc() {
    return StepCurrent(kStepOverSrc, std::string());
}
bool Handler::StepInSrc() {
    return StepCurrent(kStepInSrc, std::string());
}
bool Handler::StepOutSrc() {
    return StepCurrent(kStepOutSrc, std::string());
}
bool Handler::StepRunSrc() {
    return StepCurrent(kStepRunSrc, std::string());
}
bool Handler::UnstepSrc() {
    return StepCurrent(kUnstepSrc, std::string());
}
bool Handler::StepUntil(const std::string& location) {
    return StepCurrent(kStepUntil, location);
}
bool Handler::StepUntilSrc(const std::string& location) {
    return StepCurrent(kStepUntilSrc, location);
}

bool Handler::StepReturn() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    // The run goes to the program counter of the innermost frame's caller, which reaching
    // frame 1 unwinds (the earlier selection is put back). The stack and the locks it holds are
    // let go before the core runs.
    TargetAddress address;
    {
        const std::shared_ptr<CCallStack> stack = GetCallStack(target);
        if (stack->GetInnermostFrame(true) == nullptr) {
            throw Error(kNoCallStack);
        }
        FramePosition callerFrame(*stack, 1);
        CStackFrame* frame = stack->GetInnermostFrame(false);
        CFrameInfo* caller = frame != nullptr ? frame->GetUnwoundFrameInfo() : nullptr;
        if (!callerFrame.reached() || frame == nullptr || !frame->unwound || caller == nullptr) {
            throw Error(kCannotStepOut);
        }
        address = caller->PCValue();
    }
    ExecuteRunControl(target, kRunToAddress, address, std::string(), false);
    return true;
}

void Handler::RunToAddress(const Any& address) {
    RunToAddress(address, std::string());
}

void Handler::RunToAddress(const Any& address, const std::string& condition) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    const TargetAddress converted = ToAddressValue(address, target);
    ExecuteRunControl(target, kRunToAddress, converted, condition, false);
}

bool Handler::IsRunning() {
    BeginCall();
    return AnswerRunning(CheckTarget(CurrentTarget(), true));
}

bool Handler::IsTargetRunning(const std::string& target) {
    BeginCall();
    return AnswerRunning(ResolveTarget(target, true));
}

bool Handler::AnswerRunning(const STPID& target) {
    // One holding of the registry and the probe locks for the inquiry and the answer read from
    // it: the reads nested in it take no lock of their own (no system calls each), and no other
    // process can move the core between the inquiry and the answer.
    const VornLockHolder lock = registry_->LockRegistry();
    RefreshStatus(target, false);
    return QueryRunning(target, true);
}

Any Handler::GetSteppingMethods() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    bool softBreaks = false;
    bool changeable = false;
    const bool answered = registry_->threadView.GetUseSoftBreaks(target, softBreaks, changeable);
    bool autoSoftBreak = false;
    registry_->threadView.GetAutoSoftBreak(target, autoSoftBreak);
    // Threads of a gdbserver target and threads under an OS stub step their own way and
    // answer method 0 without the software flag.
    std::uint8_t method = 0;
    bool software = false;
    registry_->threadView.GetUserSteppingMethod(target, method, software);
    return MakeTuple(answered && softBreaks, answered && changeable, autoSoftBreak, method != 0,
                     software);
}

void Handler::SetUserSteppingMethod(bool method) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    registry_->threadView.SetUserSteppingMethod(target, method ? 1 : 0);
}

} // namespace Scripting
