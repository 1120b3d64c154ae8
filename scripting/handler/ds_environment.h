#pragma once

// The module environment over the access facade.

#include "scripting/handler/environment.h"
#include "scripting/handler/module_version.h"
#include "scripting/handler/target_list.h"

class DSEnvironment : public Scripting::Environment {
public:
    DSEnvironment(CVORN* registry, const ModuleVersion& version);
    DSEnvironment(const DSEnvironment&) = delete;
    DSEnvironment& operator=(const DSEnvironment&) = delete;
    ~DSEnvironment() override;

    CVORN* Registry() override;
    STPID CurrentTarget() override;
    void Disconnect() override;
    [[noreturn]] void GetProfiler() override;
    [[noreturn]] void GetInternalSimulator() override;
    std::string GetVersion() override;
    std::string GetName() override;
    void RegisterThreadCallbacks(ThreadCallbacks* callbacks) override;
    void ProcessPendingTargets(zel::logger& logger) override;
    STPID GetFirstTarget() override;
    STPID GetNextTarget(const STPID& target) override;
    void SelectTarget(const STPID& target, const std::string& argumentName) override;
    STPID GetFirstThread() override;
    STPID GetNextThread(const STPID& thread) override;
    std::vector<VrellSerialNum> GetConnectedProbes() override;
    std::vector<STPID> AddTarget(const VrellSerialNum& probe, const Nail::OptionMap& options,
                                 zel::logger& logger) override;
    std::vector<STPID> UseTarget(const VrellSerialNum& probe, const Nail::OptionMap& options,
                                 zel::logger& logger) override;
    std::vector<STPID> GetAllTargets() override;
    std::map<VrellSerialNum, ScanFailure> GetUnconnectedTargets() override;
    bool RemoveTarget(const VrellSerialNum& probe) override;
    std::vector<std::string> GetDiagnosticFileList(const VrellSerialNum& probe) override;
    std::string GetDiagnosticFile(const VrellSerialNum& probe, const std::string& name) override;
    bool IsResetPending(const VrellSerialNum& probe) override;
    void AcknowledgeReset(const VrellSerialNum& probe) override;
    std::vector<TargetEvent> TakeThreadEvents(const STPID& thread) override;

private:
    CVORN* registry_;
    STPID currentTarget_;
    CTargetList targetList_;
    ModuleVersion version_;
};
