#include "debug/registry/global_target.h"

#include "debug/comms/comms_factory.h"
#include "debug/comms/connection_texts.h"
#include "debug/comms/probe_description.h"
#include "debug/registry/registry_texts.h"
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

#include <algorithm>
#include <utility>

// Answers the targets' questions about other cores from the registry.
class CGlobalTarget::RegistryLookup final : public TargetLookup {
public:
    explicit RegistryLookup(CGlobalTarget& registry) : registry(registry) {}
    CGenericThread* FindThreadOf(const STPID& id) override { return registry.FindThread(id); }
    CGenericTarget* FindTargetOf(const STPIDCore& core) override {
        return registry.FindTarget(core);
    }
    zel::logger* Logger() override { return &registry.Logger(); }
    boost::shared_ptr<GlobalVrellLock> LockRegistry() override { return registry.Lock(); }

private:
    CGlobalTarget& registry;
};

GlobalVrellLock::GlobalVrellLock(std::shared_ptr<ScopedRegistryLock> registryLock)
    : registryLock(std::move(registryLock)) {}

GlobalVrellLock::~GlobalVrellLock() {
    while (!probeLocks.empty()) {
        probeLocks.pop_back();
    }
    registryLock.reset();
}

CGlobalTarget::CGlobalTarget(zel::logger& logger, CObjFileManagerImpl* programFileManager,
                             CGlobalComms& globalComms, ExecTraceManager* execTraceManager,
                             TargetGroupInfo* targetGroupInfo)
    : logger(&logger), programFileManager(programFileManager), globalComms(&globalComms),
      execTraceManager(execTraceManager), targetGroupInfo(targetGroupInfo),
      lockDirectory(zel::ipc::default_lock_directory), lookup(new RegistryLookup(*this)) {}

CGlobalTarget::~CGlobalTarget() {
    Clear();
}

GlobalVrellLockPtr CGlobalTarget::Lock() {
    auto registryLock = std::make_shared<GlobalVrellLock::ScopedRegistryLock>(registryMutex);
    // Held by its shared pointer from here on, so that a probe lock that fails releases the ones
    // taken before it and then the registry mutex.
    GlobalVrellLockPtr holder(new GlobalVrellLock(std::move(registryLock)));
    holder->probeLocks.reserve(probes.size());
    for (const auto& entry : probes) {
        holder->probeLocks.push_back(std::make_shared<CVrellLock>(entry.second->Lock()));
        // Another process that held the probe since may have run its targets: what the comms
        // kept of their state is asked again.
        if (entry.second->Lock()->TakeOtherHolderSeen() && entry.second->Comms()) {
            entry.second->Comms()->ForgetKeptStatus(entry.first);
        }
    }
    return holder;
}

GlobalVrellLockPtr CGlobalTarget::LockRegistryAlone() {
    return GlobalVrellLockPtr(
        new GlobalVrellLock(std::make_shared<GlobalVrellLock::ScopedRegistryLock>(registryMutex)));
}

void CGlobalTarget::DoubtKeptStatuses() {
    const GlobalVrellLock::ScopedRegistryLock lock(registryMutex);
    for (const auto& entry : probes) {
        if (entry.second->Comms()) {
            entry.second->Comms()->DoubtKeptStatus(entry.first);
        }
    }
}

void CGlobalTarget::LockInPlace(GlobalVrellLockPtr& storage, CGlobalTarget& registry) {
    storage = registry.Lock();
}

void CGlobalTarget::LockInPlace(GlobalVrellLockPtr& storage,
                                const std::shared_ptr<CGlobalTarget>& registry) {
    LockInPlace(storage, *registry);
}

Probe& CGlobalTarget::GetProbe(const VrellSerialNum& probe) {
    const auto found = probes.find(probe);
    if (found == probes.end()) {
        throw Scripting::TargetInvalid(registry_texts::not_connected_to_probe + probe.ToString());
    }
    return *found->second;
}

SoC& CGlobalTarget::GetSoC(const VrellSerialNum& probe, std::int32_t socIndex) {
    Probe& record = GetProbe(probe);
    const auto found = record.find(socIndex);
    if (found == record.end()) {
        throw Scripting::TargetInvalid(
            zel::format_text(registry_texts::bad_soc_index, probe.ToString().c_str(), socIndex));
    }
    return *found->second;
}

CGenericTarget& CGlobalTarget::GetTarget(const STPIDCore& core) {
    SoC& soc = GetSoC(core.probe, core.soc);
    const auto found = soc.find(core.core);
    if (found == soc.end()) {
        throw Scripting::TargetInvalid(
            zel::format_text(registry_texts::bad_core_index, FormatCoreName(core).c_str()));
    }
    return *found->second;
}

CGenericTarget* CGlobalTarget::FindTarget(const STPIDCore& core) {
    try {
        return &GetTarget(STPIDCore(core));
    } catch (const std::runtime_error&) {
        // An identifier that names nothing registered is an ordinary answer here.
        return nullptr;
    }
}

CGenericThread* CGlobalTarget::FindThread(const STPID& id) {
    CGenericTarget* target = FindTarget(id.corePart);
    return target == nullptr ? nullptr : target->FindThread(id);
}

bool CGlobalTarget::IsValidThread(const STPID& id) {
    if (id == STPID()) {
        return false;
    }
    return FindThread(id) != nullptr;
}

std::vector<VrellSerialNum> CGlobalTarget::ProbeIds() const {
    std::vector<VrellSerialNum> ids;
    ids.reserve(probes.size());
    for (const auto& entry : probes) {
        ids.push_back(entry.first);
    }
    return ids;
}

Probe* CGlobalTarget::ConnectTargets(const ProbeDescription& description,
                                     const BoardSupportFiles* boardFiles, zel::logger& logger,
                                     FileServerSettings* sharedSettings, TargetNotifier* notifier,
                                     std::int32_t facadeWord) {
    // Callers never connect a probe twice; should one do so, the registered records stay and
    // nothing is built that would fight them for the probe's locks.
    const auto registered = probes.find(description.probe);
    if (registered != probes.end()) {
        return registered->second.get();
    }
    const CommsPtr comms = globalComms->Create(description.probe.type);
    const bool allMemory = AllMemoryEnabledFor(description.probe);
    auto probe = std::make_shared<Probe>(*this, comms, *this->logger, description, allMemory,
                                         facadeWord, lockDirectory);
    try {
        if (exclusiveAcquisition) {
            probe->AcquireConnectionLock();
        }
        for (const SoCDescription& socDescription : description.socs) {
            SoC& soc = probe->AddSoC(std::make_shared<SoC>(socDescription, *probe));
            for (const ConnectedCore& core : socDescription.cores) {
                const STPIDCore id(description.probe, socDescription.index, core.index);
                if (soc.find(core.index) != soc.end()) {
                    continue;
                }
                std::shared_ptr<CGenericTarget> target;
                try {
                    TargetEnvironment environment;
                    environment.soc = &soc.Shared();
                    environment.programFiles = programFileManager;
                    environment.notifier = notifier;
                    environment.allMemory = allMemory;
                    target =
                        std::make_shared<CGenericTarget>(id, core, comms, sharedSettings, logger,
                                                         lookup.get(), boardFiles, &environment);
                    target->SetExecTraceManager(execTraceManager);
                    if (allMemory) {
                        target->MapAllMemory();
                    }
                } catch (const std::runtime_error& error) {
                    const std::string text =
                        zel::format_text(registry_texts::failed_to_create_core,
                                         FormatCoreName(id).c_str(), error.what());
                    logger.log(zel::log_level::error, std::string(), text);
                    throw Scripting::FailedToConnectToProbe(text);
                }
                soc.AddTarget(core.index, std::move(target));
            }
        }
    } catch (const Scripting::FailedToConnectToProbe& failure) {
        Scripting::FailedToConnectToProbe::Files files = failure.files();
        try {
            const STPID diagnostics = STPID::ForCoreContext(STPIDCore(description.probe, 0, 0));
            for (const std::string& name : comms->GetDiagnosticFileList(diagnostics)) {
                files[name] = comms->GetDiagnosticFile(diagnostics, name);
            }
        } catch (const std::exception& error) {
            logger.log(zel::log_level::error, std::string(),
                       zel::format_text(connection_texts::kDiagnosticsFailed, error.what()));
        }
        throw Scripting::FailedToConnectToProbe(failure.message(), failure.argument_name(),
                                                std::move(files), description.firmware);
    }
    Probe* result = probe.get();
    probes.emplace(description.probe, std::move(probe));
    return result;
}

void CGlobalTarget::DisconnectProbe(const VrellSerialNum& probe) {
    probes.erase(probe);
}

void CGlobalTarget::Clear() {
    probes.clear();
}

CGlobalTarget& CGlobalTarget::AcquireTargetsExclusively() {
    exclusiveAcquisition = true;
    return *this;
}

bool CGlobalTarget::AllMemoryEnabledFor(const VrellSerialNum& probe) const {
    // Any identifier of the "Invalid" type stands for every probe.
    return enableAllMemory.count(probe) != 0 ||
           std::any_of(enableAllMemory.begin(), enableAllMemory.end(),
                       [](const VrellSerialNum& id) { return id.type == VrellSerialNum::Invalid; });
}

void CGlobalTarget::EnableAllMemory(const VrellSerialNum& probe) {
    enableAllMemory.insert(probe);
    std::vector<Probe*> concerned;
    if (probe.type == VrellSerialNum::Invalid) {
        for (const auto& entry : probes) {
            concerned.push_back(entry.second.get());
        }
    } else {
        const auto found = probes.find(probe);
        if (found != probes.end()) {
            concerned.push_back(found->second.get());
        }
    }
    for (Probe* record : concerned) {
        for (const auto& soc : *record) {
            for (const auto& target : *soc.second) {
                target.second->MapAllMemory();
            }
        }
    }
}

TargetLookup& CGlobalTarget::Lookup() {
    return *lookup;
}
