#include "scripting/handler/target_list.h"

#include "debug/comms/probe_description.h"
#include "debug/facade/vorn.h"
#include "debug/targets/os_info.h"
#include "debug/targets/target.h"
#include "foundation/os/file_system.h"
#include "foundation/text/strings.h"
#include "scripting/handler/scanner_ui.h"
#include "scripting/handler/thread_callbacks.h"
#include "scripting/values/script_error.h"

#include <algorithm>
#include <cstring>

const char* const scan_target_log = "Scan Target Log";

namespace {

const char* const invalid_os_type = "Invalid OS type for debug target";
const char* const server_unreachable = "Unable to connect to %s";

// The processor type of the MIPS coherence manager, a pseudo core the target lists hide.
constexpr std::uint32_t list_coherence_manager_type = 0x2002;

// A thread's OS-feature record: eight one-byte enable flags, then eight 32-bit feature states
// (2: the feature is available), then the OS status word and the overlay handling mode.
constexpr std::size_t os_feature_states = 2;
constexpr std::uint32_t feature_available = 2;

std::uint32_t FeatureState(const OverlayHandling& record, std::size_t feature) {
    return record.words[os_feature_states + feature];
}

void EnableFeature(OverlayHandling& record, std::size_t feature) {
    const std::uint8_t on = 1;
    std::memcpy(reinterpret_cast<std::uint8_t*>(record.words.data()) + feature, &on, 1);
}

// The element after the first one equal to the value; empty when there is none.
STPID Following(const std::vector<STPID>& list, const STPID& value) {
    const auto found = std::find(list.begin(), list.end(), value);
    if (found == list.end() || found + 1 == list.end()) {
        return STPID();
    }
    return *(found + 1);
}

} // namespace

CTargetList::CTargetList(CVORN* registry) : registry_(registry) {
    // Target file servers start from the running program's folder.
    FileServerSettings& fileServer = registry_->defaultFileServerSettings();
    fileServer.root = file_ops::executable_directory();
    fileServer.searchPaths.clear();
}

CTargetList::~CTargetList() {
    // The probes leave the registry with the list. Whoever set the thread callbacks may be the
    // owner that is destroying the list, so they are not told.
    threadCallbacks_ = nullptr;
    try {
        RemoveAllProbes();
    } catch (const std::exception&) {
        // A registry that cannot let its probes go keeps them; the list goes all the same.
    }
}

std::vector<STPID> CTargetList::TargetsOfProbe(const VrellSerialNum& probe,
                                               bool withChildren) const {
    std::vector<STPID> targets;
    for (const STPIDCore& core : registry_->GetProbeTargets(probe)) {
        for (const STPID& thread : registry_->targetView.GetHardwareThreadIds(core)) {
            targets.push_back(thread);
            if (withChildren) {
                const std::vector<STPID> children = GetChildThreads(thread);
                targets.insert(targets.end(), children.begin(), children.end());
            }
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
                           return processor.processorType == list_coherence_manager_type;
                       });
}

std::vector<STPID> CTargetList::ConnectCoreTargets(const STPIDCore& core,
                                                   const VrellSerialNum& probe) {
    const std::vector<STPID> threads = registry_->targetView.GetHardwareThreadIds(core);
    for (const STPID& thread : threads) {
        ConnectFoundTarget(thread, probe);
    }
    return threads;
}

void CTargetList::ConnectFoundTarget(const STPID& thread, const VrellSerialNum& probe) {
    if (IsCoherenceManager(thread)) {
        return;
    }
    if (probe.type == VrellSerialNum::Linux) {
        // The system's debug stub is found at the probe's address; a probe whose stub does not
        // answer is still debugged, without it.
        const bool attached = registry_->targetView.SetOSAwareness(thread, true, 0, probe.serial);
        if (attached && registry_->threadView.GetOSInfo(thread).osKind != COSInfo::kLinux) {
            registry_->targetView.ResetThread(thread);
            registry_->RemoveProbe(probe);
            throw Scripting::TargetError(invalid_os_type);
        }
    }
    if (probe.type == VrellSerialNum::GdbServer &&
        !registry_->targetView.AttachGdbServer(thread, probe.serial)) {
        registry_->RemoveProbe(probe);
        throw Scripting::TargetError(zel::format_text(server_unreachable, probe.serial.c_str()));
    }
    // One connection runs the thread's connection hooks.
    { const CVORN::ScopedConnection connection(*registry_, thread); }
    // Nobody listens to the target's output until a script asks for it.
    registry_->threadView.SetOutputListenerFlag(thread, 0);
    registry_->threadView.SetUseSoftBreaks(thread, true);
    // The OS features the thread offers are used from the start.
    for (const std::size_t feature : {std::size_t{0}, std::size_t{2}}) {
        OverlayHandling features = registry_->threadView.GetOverlayHandlingMode(thread);
        if (FeatureState(features, feature) == feature_available) {
            EnableFeature(features, feature);
            registry_->threadView.SetOverlayHandlingMode(thread, features);
        }
    }
    registry_->threadView.OnTargetConnected(thread);
}

std::vector<STPID> CTargetList::AddProbe(zel::logger* forward, const VrellSerialNum& probe,
                                         const Nail::OptionMap& options) {
    CSXQScannerUI ui(registry_, forward);
    lastScanned_ = probe;
    Files& files = diagnosticFiles_[probe];
    files.clear();
    try {
        // The comms log to the scanner and to the registry's scan log.
        const boost::shared_ptr<ProbeDescription> description =
            registry_->commsView.ConnectDevice(probe, ui, options);
        if (!description) {
            throw Scripting::FailedToConnectToProbe("Unable to connect to probe " +
                                                    probe.ToString());
        }
        const VrellSerialNum connected = description->probe;
        std::vector<STPID> found;
        for (const STPIDCore& core : registry_->ConnectTargets(*description, ui)) {
            const std::vector<STPID> threads = ConnectCoreTargets(core, connected);
            found.insert(found.end(), threads.begin(), threads.end());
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
            for (const STPID& target : TargetsOfProbe(probe, true)) {
                threadCallbacks_->TargetRemoved(target);
            }
        }
        registry_->RemoveProbe(probe);
    }
    return unconnected_.erase(probe) != 0;
}

void CTargetList::RemoveAllProbes() {
    for (const VrellSerialNum& probe : registry_->GetConnectedProbes()) {
        RemoveProbe(probe);
    }
    registry_->ClearTargets();
    registry_->ClearProgramFileState();
    // The comms objects of the probes go too: the next scan makes them afresh.
    registry_->commsView.ClearComms();
}

void CTargetList::Disconnect() {
    RemoveAllProbes();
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

std::vector<STPID> CTargetList::GetChildThreads(const STPID& thread) const {
    return registry_->threadView.GetChildThreadIds(thread);
}

std::vector<STPIDCore> CTargetList::GetBoardSupport(const VrellSerialNum& probe) const {
    return registry_->GetProbeTargets(probe);
}

std::vector<STPID> CTargetList::TargetsOnSameProbe(const STPID& target) const {
    return TargetsOfProbe(target.corePart.probe);
}

STPID CTargetList::FindTraceOwner(const std::vector<STPID>& targets) const {
    const auto found = std::find_if(targets.begin(), targets.end(),
                                    [this](const STPID& t) { return IsCoherenceManager(t); });
    return found == targets.end() ? STPID() : *found;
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
