#pragma once

// The comms a thread works through: a decorator over the raw comms of its target. The plain one
// describes a target without an operating system; it hands each request to the raw comms, after
// mapping the thread it names through TranslateSTPID, and answers the OS questions itself. The
// OS kinds build on it and replace single operations; until their own awareness is added each of
// them behaves as the plain one does.
//
// Decorators never stack: one built over another decorator talks to that decorator's raw comms.

#include "debug/comms/comms.h"
#include "debug/threads/os_awareness.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CGenericThread;

class NoOSComms : public CGenericComms {
public:
    // Keeps what the given comms answers to GetRawComms, so that a decorator built over another
    // decorator reaches the same raw comms. The raw comms stays alive as long as the decorator.
    explicit NoOSComms(const CommsPtr& comms, OSCommsKind kind = OSCommsKind::Default);

    // Which kind of OS comms this is.
    OSCommsKind kind() const { return kind_; }
    // The raw comms every request goes to.
    const CommsPtr& raw() const { return raw_; }

    bool HasTargetStatusFlag() override;
    std::vector<std::string> GetDiagnosticFileList(const STPID& target) override;
    std::string GetDiagnosticFile(const STPID& target, const std::string& name) override;
    std::vector<std::string> ReadSettingList(const STPID& target) override;
    void WriteSetting(const STPID& target, const std::string& name, const integer_variant& value,
                      std::uint32_t size) override;
    integer_variant ReadSetting(const STPID& target, const std::string& name) override;
    SessionContext GetSessionContext() override;
    STPID GetCurrentSTPID() override;
    void SetSessionState(std::int32_t state, std::int32_t detail) override;
    TargetState GetTargetState() override;
    void SetTargetState(std::int32_t state, std::int32_t lockedUp) override;
    bool SelectTarget(const STPID& target) override;
    bool DeselectTarget() override;
    bool IsCurrentTarget(const STPID& target) override;
    bool Inquiry(const STPID& target, StatusWords& status) override;
    bool ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                      std::uint32_t index) override;
    bool WriteRegister(const STPID& target, std::uint32_t type, const integer_variant& value,
                       std::uint32_t index) override;
    std::vector<integer_variant> ReadRegisters(const STPID& target,
                                               const std::vector<std::uint32_t>& ids) override;
    void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                        const std::vector<integer_variant>& values) override;
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override;
    bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                             std::uint32_t size) override;
    bool ReadDataBuffer(const STPID& target, std::uint32_t memoryType, const TargetAddress& address,
                        std::uint64_t size, void* data, std::uint32_t accessSize,
                        std::uint64_t& transferred, std::uint32_t options) override;
    bool WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                         const TargetAddress& address, std::uint64_t size, const void* data,
                         std::uint32_t accessSize, std::uint64_t& transferred,
                         std::uint32_t options) override;
    Nail::ReadModWriteResult ReadModWrite(const STPID& target, std::uint32_t memoryType,
                                          const TargetAddress& address, std::uint32_t value,
                                          std::uint32_t mask,
                                          const Nail::ReadModWriteOptions& options) override;
    Nail::ReadModWriteResult
    ReadModWriteRegisters(const STPID& target, std::uint32_t index, std::uint64_t value,
                          std::uint64_t mask, const Nail::ReadModWriteOptions& options) override;
    Nail::ReadModWriteResult
    ReadModWriteRegisterList(const STPID& target, const std::vector<std::uint32_t>& ids,
                             std::uint64_t value, std::uint64_t mask,
                             const Nail::ReadModWriteOptions& options) override;
    bool GetStatusPC(const STPID& target, integer_variant& pc) override;
    bool Reset(const STPID& target, std::uint32_t kind) override;
    bool GetTargetStatus(const STPID& target, std::uint32_t& status,
                         std::uint32_t& detail) override;
    bool UpdateThreadList(const STPID& target, std::uint32_t& word) override;
    bool Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
             const std::vector<STPID>& others) override;
    bool Stop(const STPID& target, bool defer) override;
    bool ReadTraceConfig(const VrellSerialNum& probe, Nail::TraceConfig& config) override;
    bool WriteTraceConfig(const VrellSerialNum& probe, const Nail::TraceConfig& config) override;
    bool PollXQTrace(const VrellSerialNum& probe, std::uint32_t& first,
                     std::uint32_t& second) override;
    bool DumpXQTraceData(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                         std::uint32_t c) override;
    bool CollectXQTracePackets(const VrellSerialNum& probe, std::uint16_t a, std::uint16_t b,
                               std::uint32_t start, std::uint32_t length, zel::progress& progress,
                               XQTrace::Writer& writer) override;
    bool GetXQTracePacket(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                          std::uint32_t c, std::uint32_t& packet) override;
    bool ValidateChannel(const STPID& target, std::uint32_t channel) override;
    bool ChannelDataReady(const STPID& target, std::uint32_t channel, bool& ready) override;
    bool ReadChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                     std::uint32_t& count, void* buffer, bool useTimeout,
                     std::uint32_t timeoutMs) override;
    bool WriteChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                      std::uint32_t& count, void* buffer, bool useTimeout,
                      std::uint32_t timeoutMs) override;
    void EnableHWSingleStep(const STPID& target) override;
    bool ReadProfileData(const STPID& target, std::uint32_t flags, std::uint32_t word,
                         std::deque<std::pair<std::uint32_t, std::uint32_t>>& samples) override;
    bool ConfigureSampling(const STPID& target, std::uint32_t duration, std::uint32_t threads,
                           std::uint32_t oversamples) override;
    bool QueryStubState(const STPID& target, std::uint32_t word) override;
    bool RemoveThread(const STPID& target, bool flag) override;
    void LoadSymbols(const CObjFile& program) override;
    void ProgramChanged(const STPID& thread, std::uint32_t flag) override;
    bool GetActiveThread(const STPID& first, STPID& active) override;
    void MarkProbeLost(const VrellSerialNum& probe) override;
    void ForgetKeptStatus(const VrellSerialNum& probe) override;
    void DoubtKeptStatus(const VrellSerialNum& probe) override;
    bool TakeStatusChangedElsewhere(const STPID& target) override;
    std::uint64_t KeptHaltStamp(const STPID& target) override;
    std::uint64_t KeptReadsEpoch(const STPID& target) override;
    bool HasProbeTimedOut(const VrellSerialNum& probe) override;
    void MarkTargetLost(const STPID& target) override;
    bool IsSimulator(const VrellSerialNum& probe) override;
    bool StopPending(const STPID& target) override;
    bool RunPending(const STPID& target) override;
    bool TakePendingRunStop(const STPID& target, bool& stopWasPending,
                            bool& runWasPending) override;
    NOTIFICATION_STATUS Notify(const STPID& target, APPNOTIFY kind,
                               const CNotifyParmeter& parameter) override;
    bool SetThreadOption(const STPID& target, std::uint32_t option) override;
    bool ClearThreadOption(const STPID& target, std::uint32_t option) override;
    CGenericComms* GetRawComms() override;
    bool IsBreakpointStop(const STPID& target, std::uint32_t eventKind,
                          StatusWords status) override;
    bool RefreshStatus(const STPID& target, std::uint32_t& status) override;
    bool UpdateStatus(const STPID& target, bool force) override;
    void BeginThreadUpdate() override;
    void EndThreadUpdate() override;
    bool StartProgram(const STPID& target, const std::string& program,
                      const std::vector<std::string>& arguments, bool first, bool second,
                      StartedProgram& started) override;
    bool ReadProgramOutput(std::uint32_t word, void* buffer, std::uint32_t length,
                           std::uint32_t second, std::uint32_t& count) override;
    std::uint32_t DCLSetupCommandList(const STPID& target,
                                      const std::vector<std::uint32_t>& words) override;
    void DCLRemoveCommandList(const STPID& target, std::uint32_t list) override;
    void DCLAttachCommandList(const STPID& target, std::uint32_t list,
                              std::uint32_t event) override;
    void DCLDetachCommandList(const STPID& target, std::uint32_t list,
                              std::uint32_t event) override;
    std::uint32_t DCLSetupTimedEvent(const STPID& target, std::uint32_t period,
                                     std::uint32_t repeat) override;
    void DCLRemoveEvent(const STPID& target, std::uint32_t event) override;
    void DCLFlushAll(const STPID& target) override;
    std::uint32_t GetCoreConfigWord(const STPID& target) override;
    bool EnableCore(const STPID& target, bool enable) override;
    bool IsCoreDebuggable(const STPID& target, bool& debuggable) override;
    void ResetThreadState(const STPID& target) override;
    std::uint32_t CreateTeam(const VrellSerialNum& probe,
                             const std::vector<STPID>& members) override;
    void DeleteTeam(const VrellSerialNum& probe, std::uint32_t team) override;
    TeamList ListTeams(const VrellSerialNum& probe) override;
    boost::shared_ptr<ProbeDescription> TryConnectDevice(const VrellSerialNum& probe,
                                                         ScanDeviceUI& ui,
                                                         const Nail::OptionMap& options) override;
    Nail::OptionMap GetDefaultOptions(const std::string& connectionKind) override;
    void CacheOperation(const STPID& target, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                        std::uint32_t d, std::uint32_t e) override;
    Nail::CacheReadResult ReadCache(const STPID& target, std::uint32_t a, std::uint32_t b,
                                    std::uint32_t c, std::uint32_t d, std::uint32_t e, void* buffer,
                                    std::uint32_t size) override;
    std::vector<std::uint32_t> GetTCs(const STPID& target) override;
    void SetActiveTc(const STPID& target, std::uint32_t tc) override;
    void BindTC(const STPID& target, std::uint32_t tc, std::uint64_t word) override;
    Nail::TlbEntry ReadTLB(const STPID& target, std::uint32_t index, std::uint32_t guest) override;
    void WriteTLB(const STPID& target, std::uint32_t index, std::uint32_t guest,
                  const Nail::TlbEntry& entry) override;
    OfcTraceStatus OfcPollTrace(const STPID& target) override;
    std::pair<std::uint32_t, std::uint32_t>
    OfcConfigureTrace(const STPID& target, const std::string& command, const std::string& type,
                      std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                      std::uint32_t e) override;
    bool SetRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                             std::uint32_t size, std::uint32_t instruction) override;
    bool ClearRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                               std::uint32_t size, std::uint32_t instruction) override;
    bool GetProcessId(const STPID& target, std::uint32_t& processId) override;
    STPID TranslateSTPID(const STPID& target) override;
    VersionRecord GetOSVersion() override;
    Nail::OptionMap GetProbeOptions(const VrellSerialNum& probe) override;

protected:
    // The further threads of a run request as the raw comms must see them: each one mapped, no
    // thread twice, in identifier order.
    std::vector<STPID> NormaliseThreadList(const std::vector<STPID>& threads);

private:
    CommsPtr raw_;
    OSCommsKind kind_;
};

// The OS kinds that work on one hardware thread's behalf.
class ThreadOSComms : public NoOSComms {
public:
    ThreadOSComms(const CommsPtr& comms, CGenericThread& thread, std::uint32_t osKind,
                  OSCommsKind kind)
        : NoOSComms(comms, kind), thread_(&thread), osKind_(osKind) {}

    CGenericThread& thread() const { return *thread_; }
    std::uint32_t osKind() const { return osKind_; }

private:
    CGenericThread* thread_;
    std::uint32_t osKind_;
};
