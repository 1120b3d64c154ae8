// The handler's target list and selection operations.

#include "bsp/packages/settings_section.h"
#include "debug/facade/vorn.h"
#include "foundation/log/logger.h"
#include "foundation/settings/section.h"
#include "foundation/text/strings.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/target_list.h"
#include "scripting/values/any.h"
#include "scripting/values/callback_adaptors.h"
#include "scripting/values/result_builders.h"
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

// Target validation texts.
const char* const invalid_target_text = "Invalid Target";
const char* const reset_occurred_format =
    "At least one core on %s has been reset and AcknowledgeReset has not yet been called";
const char* const memory_fault_text =
    "An unrecoverable memory fault has been detected.\n\n    The target will be soft reset to "
    "allow inspection of the postmortem state.";
const char* const core_disabled_text = "The core has been disabled.";
const char* const core_offline_text = "The core is offline.";
const char* const target_disconnected_text = "The target is not connected.";
const char* const unreadable_status_text = "Unable to read target status on ";
// The board setting that names the script a reset of the target needs.
const char* const on_reset_script_setting = "on_reset_script";

// Told to a target that a checked call went on past its unacknowledged reset.
constexpr APPNOTIFY reset_seen_event = 40;
// The reset made after an unrecoverable memory fault.
constexpr std::uint32_t memory_fault_reset_kind = 2;

// Whether a thread's stop reason, as the facade keeps it, says the thread runs: 11 to 13 are
// those of a thread under way. Reason 9 is a stop at a breakpoint and leaves the thread halted.
bool IsRunningStopReason(std::uint32_t reason) {
    return reason == 11 || reason == 12 || reason == 13;
}

// The value of the target's board setting; empty without one, without board support, or when
// the target went away meanwhile.
std::string BoardSetting(CVORN& registry, const STPID& target, const std::string& name) {
    try {
        const std::shared_ptr<const bsp::ZizContext> board =
            registry.targetView.GetBoardSupport(target.corePart);
        return board ? bsp::GetBoardSetting(board->loadedFiles, name) : std::string();
    } catch (const zel::persistence::error&) {
        return std::string();
    } catch (const TargetInvalid&) {
        return std::string();
    }
}

// Whether the thread and its core are the same context on the thread's comms.
bool SharesCoreContext(CVORN& registry, const STPID& core, const STPID& thread) {
    const VornLockHolder lock = registry.LockRegistry();
    CGenericThread* found = registry.FindThread(thread);
    if (found == nullptr || !found->comms()) {
        return false;
    }
    return found->comms()->TranslateSTPID(core) == found->comms()->TranslateSTPID(thread);
}

// Reads the thread's run status from its comms again; nothing for an unknown thread.
void UpdateThreadStatus(CVORN& registry, const STPID& id) {
    const VornLockHolder lock = registry.LockRegistry();
    if (CGenericThread* thread = registry.FindThread(id)) {
        std::uint32_t status = 0;
        thread->RefreshRunStatus(status);
    }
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
        records.push_back(MakeTuple(probe.ToString(), failure.message, failure.files));
    }
    return Any::MakeList(records);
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

STPID Handler::CheckTarget(const STPID& target, bool checkReset) {
    if (!registry_->IsValidThread(target)) {
        throw TargetInvalid(invalid_target_text);
    }
    if (checkReset && resetCheckEnabled_) {
        const VrellSerialNum probe = target.corePart.probe;
        if (environment_->IsResetPending(probe)) {
            if (!BoardSetting(*registry_, target, on_reset_script_setting).empty()) {
                throw ResetOccurred(
                    zel::format_text(reset_occurred_format, probe.ToString().c_str()));
            }
            const VornLockHolder lock = registry_->LockRegistry();
            registry_->NotifyTarget(target, reset_seen_event, CNotifyParmeter());
        }
    }
    return target;
}

void Handler::ValidateTarget(const STPID& target) {
    CheckTarget(target, true);
}

STPID Handler::CheckedCurrentTarget(bool checkReset) {
    return CheckTarget(CurrentTarget(), checkReset);
}

STPID Handler::ResolveTarget(const std::string& text, bool checkReset) {
    return CheckTarget(ParseThreadName(text), checkReset);
}

STPID Handler::ResolveTargetArgument(const Any& value, bool checkReset) {
    return ResolveTarget(Any::ToString(value), checkReset);
}

std::vector<STPID> Handler::ResolveTargetList(const Any& value) {
    // A text is one identifier, not a list of its characters.
    if (value.kind() == kind_string) {
        return {ResolveTargetArgument(value, true)};
    }
    const std::uint32_t count = value.size();
    std::vector<STPID> targets;
    targets.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        targets.push_back(
            ResolveTargetArgument(value.get_element(static_cast<std::int32_t>(i)), true));
    }
    return targets;
}

void Handler::RaiseTargetUnavailable(const STPID& target) {
    SessionContext session;
    TargetState state;
    if (registry_->targetView.GetCurrentSession(target, session, state)) {
        // Only the low word of the session identifier says what the comms recorded.
        const std::int32_t sessionWord = session.sessionState.state;
        if (sessionWord == 0 && state.state == 0 && state.lockedUp == 1) {
            // The locked-up core is reset so that its state after the fault can be inspected.
            registry_->targetView.ResetTarget(target, memory_fault_reset_kind);
            throw UnrecoverableMemoryFault(memory_fault_text);
        }
        if (sessionWord == -1 && state.state == 2) {
            bool enabled = true;
            if (registry_->targetView.IsCoreEnabled(target, enabled) && !enabled) {
                throw CoreDisabled(core_disabled_text);
            }
            throw CoreOffline(core_offline_text);
        }
    }
    throw TargetDisconnected(target_disconnected_text);
}

void Handler::ConnectOrRaise(std::unique_ptr<CVORN::ScopedConnection>& connection,
                             const STPID& target) {
    connection = std::make_unique<CVORN::ScopedConnection>(*registry_, target);
    if (!connection->Succeeded()) {
        connection.reset();
        RaiseTargetUnavailable(target);
    }
}

void Handler::RaiseUnlessRegistered(const STPID& target) {
    if (!registry_->IsValidThread(target)) {
        RaiseTargetUnavailable(target);
    }
}

bool Handler::QueryRunning(const STPID& target, bool refresh) {
    std::uint32_t status = 0;
    if (!registry_->threadView.GetStopReason(target, status)) {
        throw Error(unreadable_status_text + target.ToString(), std::string());
    }
    if (IsRunningStopReason(status)) {
        return true;
    }
    if (refresh) {
        RefreshStatus(target, false);
    }
    std::uint32_t reason = 0;
    std::uint32_t detail = 0;
    if (!registry_->threadView.GetStopDetails(target, reason, detail)) {
        return false;
    }
    return IsRunningStopReason(reason);
}

std::vector<STPID> Handler::StatusRefreshList(const STPID& target, bool skipShared) {
    if (!target.NamesThread()) {
        return {target};
    }
    if (SharesCoreContext(*registry_, target.CoreId(), target)) {
        return skipShared ? std::vector<STPID>() : std::vector<STPID>{target};
    }
    if (target.tc == 0) {
        STPID hardware = target;
        hardware.softwareThread = 0;
        return {hardware, target};
    }
    return {target};
}

void Handler::RefreshStatus(const STPID& target, bool skipShared) {
    for (const STPID& id : StatusRefreshList(target, skipShared)) {
        UpdateThreadStatus(*registry_, id);
    }
}

STPID Handler::CurrentTarget() {
    return environment_->CurrentTarget();
}

} // namespace Scripting
