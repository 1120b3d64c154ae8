#include "scripting/handler/ds_environment.h"

#include "debug/facade/vorn.h"
#include "foundation/text/strings.h"
#include "scripting/handler/thread_callbacks.h"
#include "scripting/values/script_error.h"

namespace {

const char* const environment_name = "RE-dadozi";

} // namespace

DSEnvironment::DSEnvironment(CVORN* registry, const ModuleVersion& version)
    : registry_(registry), targetList_(registry), version_(version) {}

DSEnvironment::~DSEnvironment() = default;

CVORN* DSEnvironment::Registry() {
    return registry_;
}

STPID DSEnvironment::CurrentTarget() {
    return currentTarget_;
}

void DSEnvironment::Disconnect() {
    targetList_.Disconnect();
}

void DSEnvironment::GetProfiler() {
    Scripting::ThrowError(std::string(environment_name) + " does not have a profiler");
}

void DSEnvironment::GetInternalSimulator() {
    Scripting::ThrowError(std::string(environment_name) + " does not have an internal simulator");
}

std::string DSEnvironment::GetVersion() {
    return zel::format_text("%d.%d.%d", version_.major, version_.minor, version_.revision);
}

std::string DSEnvironment::GetName() {
    return environment_name;
}

void DSEnvironment::RegisterThreadCallbacks(ThreadCallbacks* callbacks) {
    targetList_.SetThreadCallbacks(callbacks);
}

void DSEnvironment::ProcessPendingTargets(zel::logger& logger) {
    targetList_.ProcessPendingTargets(&logger);
}

STPID DSEnvironment::GetFirstTarget() {
    return targetList_.GetFirstTarget();
}

STPID DSEnvironment::GetNextTarget(const STPID& target) {
    return targetList_.GetNextTarget(target);
}

void DSEnvironment::SelectTarget(const STPID& target, const std::string& argumentName) {
    if (!targetList_.ContainsTarget(target)) {
        throw Scripting::InvalidArgError("Target identifier not found", argumentName);
    }
    currentTarget_ = target;
}

STPID DSEnvironment::GetFirstThread() {
    return targetList_.GetFirstThread(currentTarget_);
}

STPID DSEnvironment::GetNextThread(const STPID& thread) {
    return targetList_.GetNextThread(thread);
}

std::vector<VrellSerialNum> DSEnvironment::GetConnectedProbes() {
    return targetList_.GetConnectedProbes();
}

std::vector<STPID> DSEnvironment::AddTarget(const VrellSerialNum& probe,
                                            const Nail::OptionMap& options, zel::logger& logger) {
    if (targetList_.HasProbe(probe)) {
        Scripting::ThrowError(zel::format_text(
            "Attempted to add %s more than once, use RemoveTarget to rescan a target",
            probe.ToString().c_str()));
    }
    ProcessPendingTargets(logger);
    std::vector<STPID> found = targetList_.AddProbe(&logger, probe, options);
    currentTarget_ = found.empty() ? STPID() : found.front();
    return found;
}

std::vector<STPID> DSEnvironment::UseTarget(const VrellSerialNum& probe,
                                            const Nail::OptionMap& options, zel::logger& logger) {
    const std::vector<VrellSerialNum> connected = targetList_.GetConnectedProbes();
    if (connected.size() == 1 && connected.front() == probe) {
        return GetAllTargets();
    }
    Disconnect();
    return AddTarget(probe, options, logger);
}

std::vector<STPID> DSEnvironment::GetAllTargets() {
    return targetList_.GetAllTargets();
}

std::map<VrellSerialNum, ScanFailure> DSEnvironment::GetUnconnectedTargets() {
    return targetList_.GetUnconnectedTargets();
}

bool DSEnvironment::RemoveTarget(const VrellSerialNum& probe) {
    return targetList_.RemoveProbe(probe);
}

std::vector<std::string> DSEnvironment::GetDiagnosticFileList(const VrellSerialNum& probe) {
    return targetList_.GetDiagnosticFileList(probe);
}

std::string DSEnvironment::GetDiagnosticFile(const VrellSerialNum& probe, const std::string& name) {
    return targetList_.GetDiagnosticFile(probe, name);
}

bool DSEnvironment::IsResetPending(const VrellSerialNum& probe) {
    return targetList_.IsResetPending(probe);
}

void DSEnvironment::AcknowledgeReset(const VrellSerialNum& probe) {
    targetList_.AcknowledgeReset(probe);
}

std::vector<TargetEvent> DSEnvironment::TakeThreadEvents(const STPID& thread) {
    return targetList_.TakeThreadEvents(thread);
}
