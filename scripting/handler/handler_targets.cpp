// The handler's target list and selection operations.

#include "debug/facade/vorn.h"
#include "foundation/log/logger.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/target_list.h"
#include "scripting/values/any.h"
#include "scripting/values/callback_adaptors.h"
#include "scripting/xqtiny/target_selection.h"
#include "scripting/xqtiny/xqtiny_impl.h"

namespace Scripting {

namespace {

std::string IdentifierText(const STPID& id) {
    return id.IsEmpty() ? std::string() : id.ToString();
}

Any IdentifierList(const std::vector<STPID>& targets) {
    std::vector<std::string> texts;
    texts.reserve(targets.size());
    for (const STPID& target : targets) {
        texts.push_back(IdentifierText(target));
    }
    return Any(texts);
}

} // namespace

Any Handler::AddTarget(const Any& probe) {
    return AddTarget(probe, Any(), Any());
}

Any Handler::AddTarget(const Any& probe, const Any& options) {
    return AddTarget(probe, options, Any());
}

Any Handler::ScanProbe(const Any& probe, const Any& options, const Any& logger, bool useOnly) {
    const Nail::OptionMap connection = OptionsFromAny(options);
    // A script's logger serves this one scan; without one the scan logger hears it.
    const boost::shared_ptr<zel::logger> scriptLogger =
        logger.empty() ? scanLogger_ : MakeLogger(this, logger);
    const VrellSerialNum identifier = ProbeIdentifierArgument(probe);
    return IdentifierList(useOnly ? environment_->UseTarget(identifier, connection, *scriptLogger)
                                  : environment_->AddTarget(identifier, connection, *scriptLogger));
}

Any Handler::AddTarget(const Any& probe, const Any& options, const Any& logger) {
    return ScanProbe(probe, options, logger, false);
}

Any Handler::AddTargetOn(const Any& probe, const std::string& location) {
    return AddTarget(probe, Any(location));
}

Any Handler::UseTarget(const Any& probe) {
    return UseTarget(probe, Any(), Any());
}

Any Handler::UseTarget(const Any& probe, const Any& options) {
    return UseTarget(probe, options, Any());
}

Any Handler::UseTarget(const Any& probe, const Any& options, const Any& logger) {
    return ScanProbe(probe, options, logger, true);
}

Any Handler::UseTargetOn(const Any& probe, const std::string& location) {
    return UseTarget(probe, Any(location));
}

void Handler::RemoveTarget(const std::string& probe) {
    BeginCall();
    environment_->RemoveTarget(ParseProbeIdentifier(probe, std::string()));
}

void Handler::UpdateTargets() {
    ThrowError("UpdateTargets is no longer supported, please use RemoveTarget and AddTarget with "
               "the probe identifiers you need");
}

void Handler::DoNotScanTargets() {}

Any Handler::GetAllTargets() {
    try {
        BeginCall();
    } catch (const TargetNotFound&) {
        // A target that went away while pending does not stop the walk of those that remain.
    }
    return IdentifierList(environment_->GetAllTargets());
}

std::string Handler::GetFirstTarget() {
    BeginCall();
    return IdentifierText(environment_->GetFirstTarget());
}

std::string Handler::GetNextTarget(const std::string& target) {
    BeginCall();
    return IdentifierText(environment_->GetNextTarget(ResolveTarget(target, false)));
}

void Handler::SelectTarget(const std::string& target) {
    environment_->SelectTarget(ResolveTarget(target, false), "TargetID('" + target + "')");
}

std::string Handler::GetCurrentTarget() {
    BeginCall();
    return IdentifierText(CheckTarget(CurrentTarget(), false));
}

Any Handler::GetUnconnectedTargets() {
    std::vector<Any> records;
    for (const auto& [probe, failure] : environment_->GetUnconnectedTargets()) {
        records.push_back(
            Any(std::vector<Any>{Any(probe.ToString()), Any(failure.message), Any(failure.files)}));
    }
    return Any(records);
}

std::string Handler::GetScanTargetLog() {
    return environment_->GetDiagnosticFile(VrellSerialNum(), scan_target_log);
}

std::string Handler::GetScanTargetLog(const std::string& probe) {
    const VrellSerialNum identifier =
        probe.empty() ? VrellSerialNum() : ParseProbeIdentifier(probe, std::string());
    return environment_->GetDiagnosticFile(identifier, scan_target_log);
}

void Handler::SetScanTargetLogger() {
    scanLogger_ = boost::shared_ptr<zel::logger>(new zel::null_progress());
}

void Handler::SetScanTargetLogger(const Any& logger) {
    if (!logger.empty() && Any::ToBool(logger)) {
        scanLogger_ = MakeLogger(this, logger);
    } else {
        SetScanTargetLogger();
    }
}

std::string Handler::GetFirstThread() {
    BeginCall();
    return IdentifierText(environment_->GetFirstThread());
}

std::string Handler::GetNextThread(const std::string& thread) {
    BeginCall();
    return IdentifierText(environment_->GetNextThread(ResolveTarget(thread, false)));
}

Any Handler::GetAllThreads() {
    BeginCall();
    std::vector<STPID> threads;
    for (STPID thread = environment_->GetFirstThread(); registry_->IsValidThread(thread);
         thread = environment_->GetNextThread(thread)) {
        threads.push_back(thread);
    }
    return IdentifierList(threads);
}

bool Handler::IsChildThread(const std::string& thread) {
    return ResolveTarget(thread, true).NamesThread();
}

Any Handler::GetConnectedProbes() {
    std::vector<std::string> texts;
    for (const VrellSerialNum& probe : environment_->GetConnectedProbes()) {
        texts.push_back(Scripting::NormaliseProbeIdentifier(probe.ToString()));
    }
    return Any(texts);
}

bool Handler::IsProbeConnected(const std::string& probe) {
    const VrellSerialNum wanted(Scripting::NormaliseProbeIdentifier(probe));
    for (const VrellSerialNum& connected : environment_->GetConnectedProbes()) {
        if (connected == wanted ||
            Scripting::NormaliseProbeIdentifier(connected.ToString()) == wanted.ToString()) {
            return true;
        }
    }
    return false;
}

std::string Handler::NormaliseProbeIdentifier(const std::string& probe) {
    return Scripting::NormaliseProbeIdentifier(probe);
}

STPID Handler::CheckTarget(const STPID& target, bool) {
    // Pending resets are not tracked yet, so the reset check has nothing to report.
    if (!registry_->IsValidThread(target)) {
        throw TargetInvalid("Invalid Target");
    }
    return target;
}

STPID Handler::ResolveTarget(const std::string& text, bool checkReset) {
    return CheckTarget(ParseThreadName(text), checkReset);
}

void Handler::RaiseTargetUnavailable(const STPID& target) {
    SessionContext session;
    TargetState state;
    if (registry_->targetView.GetCurrentSession(target, session, state)) {
        const std::int32_t sessionWord = session.sessionState.state;
        if (sessionWord == 0 && state.state == 0 && state.lockedUp == 1) {
            throw UnrecoverableMemoryFault(
                "An unrecoverable memory fault has been detected.\n\n    The target will be soft "
                "reset to allow inspection of the postmortem state.");
        }
        if (sessionWord == -1 && state.state == 2) {
            bool enabled = true;
            if (registry_->targetView.IsCoreEnabled(target, enabled) && !enabled) {
                throw CoreDisabled("The core has been disabled.");
            }
            throw CoreOffline("The core is offline.");
        }
    }
    throw TargetDisconnected("The target is not connected.");
}

void Handler::ConnectOrRaise(std::unique_ptr<CVORN::ScopedConnection>& connection,
                             const STPID& target) {
    connection = std::make_unique<CVORN::ScopedConnection>(*registry_, target);
    if (!connection->Succeeded()) {
        connection.reset();
        RaiseTargetUnavailable(target);
    }
}

STPID Handler::CurrentTarget() {
    return environment_->CurrentTarget();
}

} // namespace Scripting
