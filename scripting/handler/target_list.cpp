#include "scripting/handler/target_list.h"

#include "debug/comms/comms_factory.h"
#include "debug/comms/probe_description.h"
#include "debug/facade/vorn.h"
#include "debug/targets/target.h"
#include "foundation/text/strings.h"
#include "scripting/handler/scanner_ui.h"
#include "scripting/handler/thread_callbacks.h"
#include "scripting/values/script_error.h"

#include <algorithm>

const char* const scan_target_log = "Scan Target Log";

namespace {

// The processor type of the MIPS coherence manager, a pseudo core the target lists hide.
constexpr std::uint32_t coherence_manager_type = 0x2002;

// The element after the first one equal to the value; empty when there is none.
STPID Following(const std::vector<STPID>& list, const STPID& value) {
    const auto found = std::find(list.begin(), list.end(), value);
    if (found == list.end() || found + 1 == list.end()) {
        return STPID();
    }
    return *(found + 1);
}

} // namespace

CTargetList::CTargetList(CVORN* registry) : registry_(registry) {}

CTargetList::~CTargetList() = default;

std::vector<STPID> CTargetList::TargetsOfProbe(const VrellSerialNum& probe) const {
    std::vector<STPID> targets;
    for (const STPIDCore& core : registry_->GetProbeTargets(probe)) {
        for (const STPID& thread : registry_->targetView.GetHardwareThreadIds(core)) {
            targets.push_back(thread);
        }
    }
    return targets;
}

std::vector<STPID> CTargetList::AllTargets() const {
    std::vector<STPID> targets;
    for (const VrellSerialNum& probe : registry_->GetConnectedProbes()) {
        const std::vector<STPID> ofProbe = TargetsOfProbe(probe);
        targets.insert(targets.end(), ofProbe.begin(), ofProbe.end());
    }
    return targets;
}

bool CTargetList::IsCoherenceManager(const STPID& target) const {
    const ConnectedCore info = registry_->targetView.GetTargetInfo(target.corePart);
    return std::any_of(info.processors.begin(), info.processors.end(),
                       [](const ProcessorEntry& processor) {
                           return processor.processorType == coherence_manager_type;
                       });
}

void CTargetList::ConnectFoundTarget(const STPID& thread, const VrellSerialNum& probe) {
    if (IsCoherenceManager(thread)) {
        return;
    }
    if (probe.type == VrellSerialNum::GdbServer &&
        !registry_->targetView.AttachGdbServer(thread, probe.serial)) {
        registry_->RemoveProbe(probe);
        throw Scripting::TargetError(
            zel::format_text("Unable to connect to %s", probe.serial.c_str()));
    }
    // One connection runs the thread's connection hooks.
    { const CVORN::ScopedConnection connection(*registry_, thread); }
    registry_->threadView.SetUseSoftBreaks(thread, true);
}

std::vector<STPID> CTargetList::AddProbe(zel::logger* forward, const VrellSerialNum& probe,
                                         const Nail::OptionMap& options) {
    CSXQScannerUI ui(forward);
    lastScanned_ = probe;
    Files& files = diagnosticFiles_[probe];
    files.clear();
    try {
        CGenericComms* comms = CreateComms(registry_->comms(), probe.type);
        const boost::shared_ptr<ProbeDescription> description =
            comms->TryConnectDevice(probe, ui, options);
        if (!description) {
            throw Scripting::FailedToConnectToProbe("Unable to connect to probe " +
                                                    probe.ToString());
        }
        const VrellSerialNum connected = description->probe;
        std::vector<STPID> found;
        for (const STPIDCore& core : registry_->ConnectTargets(*description, ui)) {
            for (const STPID& thread : registry_->targetView.GetHardwareThreadIds(core)) {
                ConnectFoundTarget(thread, connected);
                found.push_back(thread);
            }
        }
        files[scan_target_log] = ui.LogText();
        unconnected_.erase(probe);
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [this](const STPID& t) { return IsCoherenceManager(t); }),
                    found.end());
        return found;
    } catch (const Scripting::FailedToConnectToProbe& e) {
        files[scan_target_log] = ui.LogText();
        // The scan log wins over a file of the same name that the failure carries.
        files.insert(e.files().begin(), e.files().end());
        RecordFailure(probe, e.what());
        throw;
    } catch (const Scripting::Error& e) {
        files[scan_target_log] = ui.LogText();
        RecordFailure(probe, e.what());
        throw;
    } catch (const std::runtime_error& e) {
        files[scan_target_log] = ui.LogText();
        RecordFailure(probe, e.what());
        throw Scripting::TargetError(e.what());
    }
}

void CTargetList::RecordFailure(const VrellSerialNum& probe, const std::string& message) {
    ScanFailure& failure = unconnected_[probe];
    failure.message = message;
    failure.files = diagnosticFiles_[probe];
}

bool CTargetList::HasProbe(const VrellSerialNum& probe) const {
    const std::vector<VrellSerialNum> probes = registry_->GetConnectedProbes();
    return std::find(probes.begin(), probes.end(), probe) != probes.end();
}

std::vector<VrellSerialNum> CTargetList::GetConnectedProbes() const {
    return registry_->GetConnectedProbes();
}

bool CTargetList::RemoveProbe(const VrellSerialNum& probe) {
    if (HasProbe(probe)) {
        if (threadCallbacks_ != nullptr) {
            for (const STPID& target : TargetsOfProbe(probe)) {
                threadCallbacks_->TargetRemoved(target);
            }
        }
        registry_->RemoveProbe(probe);
    }
    return unconnected_.erase(probe) != 0;
}

void CTargetList::Disconnect() {
    for (const VrellSerialNum& probe : registry_->GetConnectedProbes()) {
        RemoveProbe(probe);
    }
    registry_->ClearTargets();
    ForgetPendingWork();
}

STPID CTargetList::GetFirstTarget() const {
    const std::vector<STPID> targets = AllTargets();
    return targets.empty() ? STPID() : targets.front();
}

STPID CTargetList::GetNextTarget(const STPID& target) const {
    return Following(AllTargets(), target);
}

std::vector<STPID> CTargetList::GetAllTargets() const {
    std::vector<STPID> targets = AllTargets();
    targets.erase(std::remove_if(targets.begin(), targets.end(),
                                 [this](const STPID& t) { return IsCoherenceManager(t); }),
                  targets.end());
    return targets;
}

bool CTargetList::ContainsTarget(const STPID& target) const {
    return registry_->IsValidThread(target);
}

STPID CTargetList::GetFirstThread(const STPID& target) const {
    const std::vector<STPID> threads = registry_->targetView.GetHardwareThreadIds(target.corePart);
    return threads.empty() ? STPID() : threads.front();
}

STPID CTargetList::GetNextThread(const STPID& thread) const {
    return Following(registry_->targetView.GetHardwareThreadIds(thread.corePart), thread);
}

std::map<VrellSerialNum, ScanFailure> CTargetList::GetUnconnectedTargets() const {
    return unconnected_;
}

const CTargetList::Files* CTargetList::FilesOf(const VrellSerialNum& probe) const {
    const VrellSerialNum& key = probe.type == VrellSerialNum::Invalid ? lastScanned_ : probe;
    const auto found = diagnosticFiles_.find(key);
    return found == diagnosticFiles_.end() ? nullptr : &found->second;
}

std::vector<std::string> CTargetList::GetDiagnosticFileList(const VrellSerialNum& probe) const {
    std::vector<std::string> names;
    if (const Files* files = FilesOf(probe)) {
        for (const auto& file : *files) {
            names.push_back(file.first);
        }
    }
    return names;
}

std::string CTargetList::GetDiagnosticFile(const VrellSerialNum& probe,
                                           const std::string& name) const {
    const Files* files = FilesOf(probe);
    if (files == nullptr) {
        return std::string();
    }
    const auto file = files->find(name);
    return file == files->end() ? std::string() : file->second;
}

void CTargetList::SetThreadCallbacks(ThreadCallbacks* callbacks) {
    threadCallbacks_ = callbacks;
}
