#include "scripting/handler/handler.h"
#include "scripting/handler/trace/trace_state.h"

#include "debug/facade/vorn.h"
#include "debug/profilers/korva_ip_profiler_targets.h"
#include "foundation/log/logger.h"
#include "scripting/handler/environment.h"
#include "scripting/values/callback_adaptors.h"

namespace Scripting {

Handler::Handler(Environment* environment) : environment_(environment) {
    // The Korva IP thread models make their profiler targets from the targets of the profilers.
    static const bool targetsInstalled = (korva_profiler_targets::InstallTargets(), true);
    (void)targetsInstalled;
    registry_ = environment_->Registry();
    scanLogger_ = boost::shared_ptr<zel::logger>(new zel::null_progress());
    environment_->RegisterThreadCallbacks(this);
}

Handler::~Handler() {
    // Destruction is never reached in the library: the process's handler lives until exit.
    environment_->Disconnect();
    if (scriptLogger_) {
        registry_->RemoveLogger(*scriptLogger_);
    }
}

void Handler::BeginCall() {
    // An environment without a facade has no probe to doubt.
    if (registry_ != nullptr) {
        registry_->BeginCall();
    }
    // Failures of the pending work come first; a parked failure then waits for the next call.
    environment_->ProcessPendingTargets(*scanLogger_);
    ThrowDeferredException();
}

void Handler::ThrowDeferredException() {
    deferred_.ThrowDeferredException();
}

void Handler::Disconnect() {
    environment_->Disconnect();
    if (scriptLogger_) {
        registry_->RemoveLogger(*scriptLogger_);
        scriptLogger_.reset();
    }
}

std::string Handler::GetVersion() {
    return environment_->GetVersion();
}

std::string Handler::GetName() {
    return environment_->GetName();
}

void Handler::Log(const STPID& target, std::uint32_t kind, const std::string& text) {
    const auto forTarget = targetCallbacks_.find(target);
    if (forTarget == targetCallbacks_.end()) {
        return;
    }
    const auto writer = forTarget->second.find(kind);
    if (writer != forTarget->second.end() && writer->second) {
        writer->second->write(text);
    }
}

void Handler::DeferException(const Error& error) {
    deferred_.DeferException(error);
}

bool Handler::HasDeferredException() const {
    return deferred_.HasDeferredException();
}

std::string Handler::ReadStandardInput(const STPID& target, std::int32_t count) {
    const auto reader = standardInputReaders_.find(target);
    if (reader == standardInputReaders_.end() || !reader->second) {
        return std::string();
    }
    return reader->second->read(count);
}

bool Handler::HasStandardInputReader(const STPID& target) {
    const auto reader = standardInputReaders_.find(target);
    return reader != standardInputReaders_.end() && reader->second;
}

bool Handler::TargetRemoved(const STPID& target) {
    targetCallbacks_.erase(target);
    standardInputReaders_.erase(target);
    // The target's statistical profiler stops; its entry stays until it is destroyed or replaced.
    return traceState_ && traceState_->profilers.Remove(target, false);
}

void Handler::SetTargetCallback(const STPID& target, std::uint32_t kind,
                                boost::shared_ptr<Writer> writer) {
    if (writer) {
        targetCallbacks_[target][kind] = std::move(writer);
        return;
    }
    const auto forTarget = targetCallbacks_.find(target);
    if (forTarget != targetCallbacks_.end()) {
        forTarget->second.erase(kind);
        if (forTarget->second.empty()) {
            targetCallbacks_.erase(forTarget);
        }
    }
}

void Handler::SetStandardInputReader(const STPID& target, boost::shared_ptr<Reader> reader) {
    if (reader) {
        standardInputReaders_[target] = std::move(reader);
    } else {
        standardInputReaders_.erase(target);
    }
}

} // namespace Scripting
