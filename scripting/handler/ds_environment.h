#pragma once

// The module environment over the access facade.

#include "scripting/handler/environment.h"
#include "scripting/handler/module_version.h"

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

private:
    CVORN* registry_;
    STPID currentTarget_;
    ThreadCallbacks* threadCallbacks_ = nullptr;
    ModuleVersion version_;
};
