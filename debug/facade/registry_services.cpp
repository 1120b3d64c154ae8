// The facade's own operations: connecting a probe's targets and listing them, removing probes,
// the registry's policy flags, the logger tee and the execution-trace store.

#include "bsp/packages/cached_bsp_file_system.h"
#include "debug/facade/vorn.h"
#include "debug/registry/global_target.h"
#include "debug/targets/exec_trace_manager.h"
#include "debug/threads/program_file_context.h"

std::vector<STPIDCore> CVORN::ConnectTargets(const ProbeDescription& request, zel::logger& logger) {
    VornLockHolder lock = LockRegistry();
    // The scan reports both to the caller and to whoever listens to the facade's scan log. The
    // targets it makes keep the logger they were made with, so they get the facade's own, which
    // lives as long as they do; the caller's logger is a member only while the scan runs.
    struct CallerLog {
        zel::logger_tee& tee;
        zel::logger& caller;
        CallerLog(zel::logger_tee& tee, zel::logger& caller) : tee(tee), caller(caller) {
            tee.add(caller);
        }
        ~CallerLog() { tee.remove(caller); }
    } callerLog(*scanLog_, logger);
    const BoardSupportFiles boardFiles{*boardFiles_, {}};
    Probe* probe = registryPointer_->ConnectTargets(request, &boardFiles, *scanLog_,
                                                    &defaultFileServer_, &notifier_, 0);
    return probe->TargetIds();
}

std::vector<STPIDCore> CVORN::GetProbeTargets(const VrellSerialNum& probe) const {
    auto held = LockProbe(probe).Acquire();
    return held->TargetIds();
}

std::vector<VrellSerialNum> CVORN::GetConnectedProbes() const {
    VornLockHolder lock = LockRegistry();
    return registryPointer_->ProbeIds();
}

void CVORN::RemoveProbe(VrellSerialNum probe) {
    VornLockHolder lock = LockRegistry();
    registryPointer_->DisconnectProbe(probe);
}

void CVORN::ClearTargets() {
    VornLockHolder lock = LockRegistry();
    registryPointer_->Clear();
}

void CVORN::ClearProgramFileState() {
    ProgramFileContext::StopStateDeleter();
}

bool CVORN::IsValidThread(const STPID& id) const {
    VornLockHolder lock = LockRegistryAlone();
    return registryPointer_->IsValidThread(id);
}

void CVORN::AcquireTargetsExclusively() {
    registryPointer_->AcquireTargetsExclusively();
}

void CVORN::EnableAllMemory(const VrellSerialNum& probe) {
    registryPointer_->EnableAllMemory(probe);
}

void CVORN::AddLogger(zel::logger& logger) {
    VornLockHolder lock = LockRegistry();
    log_->add(logger);
}

void CVORN::RemoveLogger(zel::logger& logger) {
    VornLockHolder lock = LockRegistry();
    log_->remove(logger);
}

Scripting::Any CVORN::GetExecutionTraceMessages() {
    return execTraceManager_->TakeMessages();
}

void CVORN::FrameDetails(const STPID& id, std::int32_t index, const Scripting::Any& details) {
    execTraceManager_->AddFrameDetails(id, index, details);
}

void CVORN::FrameArguments(const STPID& id, const Scripting::Any& entries,
                           const Scripting::Any& texts, std::int32_t index) {
    execTraceManager_->AddFrameArguments(id, entries, texts, index);
}

void CVORN::RecordExecutionFrame(const STPID& id, const std::string& expression,
                                 const Scripting::Any& value, const std::string& valueText) {
    execTraceManager_->AddEvalExpression(id, expression, value, valueText);
}
