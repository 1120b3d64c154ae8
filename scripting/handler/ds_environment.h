#pragma once

// The module environment over the access facade.

#include "scripting/handler/environment.h"
#include "scripting/handler/module_version.h"
#include "scripting/handler/target_list.h"

struct BreakpointListEntry;
class ProgramFileContext;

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
    void EnableDelayedStdInput() override;

    std::vector<STPID> GetChildThreads(const STPID& thread) override;
    std::vector<STPIDCore> GetBoardSupport(const VrellSerialNum& probe) override;
    std::uint32_t EnableOSDebug(const STPID& thread) override;
    void DisableOSDebug(const STPID& thread) override;
    STPID LoadProgramFile(const std::string& path, std::uint32_t flags, bool secondFlag,
                          const std::string& optionText, zel::bin_progress& progress,
                          zel::logger& logger) override;
    void LoadProgramFileSymbols(const std::string& path, const TargetAddress& address,
                                zel::bin_progress& progress) override;
    void UnloadProgramFileSymbols(const std::string& name) override;
    bool UnloadProgramFileInfo() override;
    std::uint32_t NumTraceEntries(const STPID& thread) override;
    void SetTraceConfig(const STPID& thread, const std::vector<std::uint32_t>& words) override;
    std::vector<std::uint32_t> GetTraceConfig(const STPID& thread) override;
    std::uint32_t GetTraceWordSize(const STPID& thread) override;
    void StartTrace(const STPID& thread) override;
    void StopTrace(const STPID& thread) override;
    std::vector<std::uint8_t> ReadTrace(const STPID& thread, std::uint32_t count,
                                        bool flag) override;
    void InitTraceCalibration(const STPID& thread, std::int32_t value) override;
    void TraceCalibrate(const STPID& thread, std::int32_t value, bool flag) override;
    std::int32_t ProbeWidth(const STPID& thread) override;
    std::string GetTraceConfiguration(const STPID& thread) override;
    std::int32_t GetTraceTypes(const STPID& thread) override;
    bool CreateBreakpoint(const STPID& thread, std::uint32_t& breakpoint,
                          const CBreakpointRequest& request, bool flag, std::string& text,
                          std::uint32_t preferred) override;

    // The thread that drives the trace of the thread's probe: the probe's first coherence
    // manager; the empty identifier when it has none.
    STPID TraceOwnerOf(const STPID& thread);
    // The owner, or the thread itself when there is none.
    STPID TraceOwnerOrSelf(const STPID& thread);

    // The other hardware threads of the thread's probe that take part in its trace: the owner
    // left out, and a thread of the same core as the member taken before it skipped.
    std::vector<STPID> TraceMembers(const STPID& thread, const STPID& owner);

    // Copies the words the trace owner keeps for the group (1 and 3) from one configuration into
    // another; false, the target configuration unchanged, when either side has fewer than four
    // words (the owner's configuration is then not written at all).
    static bool CopyOwnerTraceWords(const std::vector<std::uint32_t>& from,
                                    std::vector<std::uint32_t>& to);

protected:
    // Connects or disconnects the thread's OS debug stub; false when none answers. This library
    // has no OS debug stub comms yet, so no stub ever answers.
    virtual bool ConnectDebugStub(const STPID& thread);
    virtual void DisconnectDebugStub(const STPID& thread);

private:
    // The breakpoints to re-create on a thread that a load announces: those of the current
    // target's first child thread (or of the target itself) when it is a software or TC thread
    // whose container holds the program at the path, letter case and separators aside.
    std::vector<BreakpointListEntry> BreakpointsOfTheSameProgram(const std::string& path);
    // The thread a load with the flags goes to: the current target when the flags ask for it or
    // it carries OS data; else its core's first child thread when that carries OS data, or the
    // core.
    STPID LoadThreadFor(std::uint32_t flags);
    // Brings the container and the breakpoints of its thread up to date with a changed program.
    void ProgramChanged(ProgramFileContext& container);

    CVORN* registry_;
    STPID currentTarget_;
    CTargetList targetList_;
    ModuleVersion version_;
};
