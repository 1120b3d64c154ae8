#include "scripting/handler/ds_environment.h"

#include "debug/facade/vorn.h"
#include "foundation/text/strings.h"
#include "scripting/handler/thread_callbacks.h"
#include "scripting/values/script_error.h"

namespace {

const char* const environment_name = "RE-dadozi";

} // namespace

DSEnvironment::DSEnvironment(CVORN* registry, const ModuleVersion& version)
    : registry_(registry), version_(version) {}

DSEnvironment::~DSEnvironment() = default;

CVORN* DSEnvironment::Registry() {
    return registry_;
}

STPID DSEnvironment::CurrentTarget() {
    return currentTarget_;
}

void DSEnvironment::Disconnect() {
    // Whoever keeps state per target hears of each target before its probe goes.
    for (const VrellSerialNum& probe : registry_->GetConnectedProbes()) {
        if (threadCallbacks_ != nullptr) {
            for (const STPIDCore& core : registry_->GetProbeTargets(probe)) {
                threadCallbacks_->TargetRemoved(STPID::ForCore(core));
            }
        }
        registry_->RemoveProbe(probe);
    }
    registry_->ClearTargets();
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
    threadCallbacks_ = callbacks;
}

void DSEnvironment::ProcessPendingTargets(zel::logger&) {
    // Nothing is recorded for later yet: the registry's notifications reach the script only once
    // the target list keeps them.
}
