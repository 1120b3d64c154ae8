#pragma once

// The one interface through which every target operation reaches a probe, a simulator or a remote
// agent, and the state every comms kind shares: the selected target and its session. One comms
// object serves every target of its kind, so each call names the core or thread it means.

#include "debug/comms/comms_notification.h"
#include "debug/comms/target_description.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/device_records.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/client/register_value_block.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace zel {
class logger;
class progress;
} // namespace zel

namespace XQTrace {
class Writer;
}

class CObjFile;
class MipsTraceStore;
struct KorvaTraceRecording;
class ScanDeviceUI;
struct ProbeDescription;

// {state, detail}: -1 no session, 0 ended or failed, 1 established, 2 the target could not serve.
struct SessionState {
    std::int32_t state = -1;
    std::int32_t detail = 0;
};

// {state, lockedUp}: 1 debuggable, 2 not (reset, offline, busy), 0 undetermined, -1 never set.
struct TargetState {
    std::int32_t state = -1;
    std::int32_t lockedUp = 0;
};

struct SessionContext {
    STPID currentTarget;
    SessionState sessionState;
};

// What a comms kind reports about a program it started.
struct StartedProgram {
    std::uint32_t processId = 0;
};

// The trace status name and the two words of an on-chip trace poll.
using OfcTraceStatus = std::tuple<std::string, std::uint32_t, std::uint64_t>;
using StatusWords = std::pair<std::uint16_t, std::uint16_t>;
using TeamList = std::map<std::uint32_t, std::vector<STPID>>;

class CGenericComms {
public:
    virtual ~CGenericComms();

    virtual bool HasTargetStatusFlag();
    virtual std::vector<std::string> GetDiagnosticFileList(const STPID& target) = 0;
    virtual std::string GetDiagnosticFile(const STPID& target, const std::string& name) = 0;
    virtual std::vector<std::string> ReadSettingList(const STPID& target) = 0;
    virtual void WriteSetting(const STPID& target, const std::string& name,
                              const integer_variant& value, std::uint32_t size) = 0;
    virtual integer_variant ReadSetting(const STPID& target, const std::string& name) = 0;
    virtual SessionContext GetSessionContext() = 0;
    virtual STPID GetCurrentSTPID() = 0;
    virtual void SetSessionState(std::int32_t state, std::int32_t detail) = 0;
    virtual TargetState GetTargetState() = 0;
    virtual void SetTargetState(std::int32_t state, std::int32_t lockedUp) = 0;
    virtual bool SelectTarget(const STPID& target) = 0;
    virtual bool DeselectTarget() = 0;
    virtual bool IsCurrentTarget(const STPID& target) = 0;
    virtual bool Inquiry(const STPID& target, StatusWords& status) = 0;
    virtual bool ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                              std::uint32_t index) = 0;
    virtual bool WriteRegister(const STPID& target, std::uint32_t type,
                               const integer_variant& value, std::uint32_t index) = 0;
    virtual std::vector<integer_variant> ReadRegisters(const STPID& target,
                                                       const std::vector<std::uint32_t>& ids) = 0;
    virtual void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                                const std::vector<integer_variant>& values) = 0;
    // A whole register block of one context class, size bytes to or from buffer. False when the
    // comms kind moves no register blocks.
    virtual bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                                    std::uint32_t size);
    virtual bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                                     std::uint32_t size);
    virtual bool ReadDataBuffer(const STPID& target, std::uint32_t memoryType,
                                const TargetAddress& address, std::uint64_t size, void* data,
                                std::uint32_t accessSize, std::uint64_t& transferred,
                                std::uint32_t options) = 0;
    virtual bool WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                                 const TargetAddress& address, std::uint64_t size, const void* data,
                                 std::uint32_t accessSize, std::uint64_t& transferred,
                                 std::uint32_t options) = 0;
    virtual Nail::ReadModWriteResult ReadModWrite(const STPID& target, std::uint32_t memoryType,
                                                  const TargetAddress& address, std::uint32_t value,
                                                  std::uint32_t mask,
                                                  const Nail::ReadModWriteOptions& options) = 0;
    virtual Nail::ReadModWriteResult
    ReadModWriteRegisters(const STPID& target, std::uint32_t index, std::uint64_t value,
                          std::uint64_t mask, const Nail::ReadModWriteOptions& options) = 0;
    // The same for a list of registers with one value and mask, the answers in the order of the
    // ids: here one request per register, in one request where the comms can.
    virtual Nail::ReadModWriteResult
    ReadModWriteRegisterList(const STPID& target, const std::vector<std::uint32_t>& ids,
                             std::uint64_t value, std::uint64_t mask,
                             const Nail::ReadModWriteOptions& options);
    virtual bool GetStatusPC(const STPID& target, integer_variant& pc) = 0;
    virtual bool Reset(const STPID& target, std::uint32_t kind) = 0;
    virtual bool GetTargetStatus(const STPID& target, std::uint32_t& status,
                                 std::uint32_t& detail) = 0;
    virtual bool UpdateThreadList(const STPID& target, std::uint32_t& word);
    virtual bool Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
                     const std::vector<STPID>& others) = 0;
    virtual bool Stop(const STPID& target, bool defer) = 0;
    virtual bool ReadTraceConfig(const VrellSerialNum& probe, Nail::TraceConfig& config);
    virtual bool WriteTraceConfig(const VrellSerialNum& probe, const Nail::TraceConfig& config);
    virtual bool PollXQTrace(const VrellSerialNum& probe, std::uint32_t& first,
                             std::uint32_t& second);
    virtual bool DumpXQTraceData(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                                 std::uint32_t c);
    // The probe's UDP transfer of length bytes of its trace buffer from start, into the writer
    // (its offsets from the writer's position 0); the two numbers go to the device as they
    // are. True when the whole length arrived.
    virtual bool CollectXQTracePackets(const VrellSerialNum& probe, std::uint16_t a,
                                       std::uint16_t b, std::uint32_t start, std::uint32_t length,
                                       zel::progress& progress, XQTrace::Writer& writer);
    virtual bool GetXQTracePacket(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                                  std::uint32_t c, std::uint32_t& packet);
    virtual bool ValidateChannel(const STPID& target, std::uint32_t channel);
    virtual bool ChannelDataReady(const STPID& target, std::uint32_t channel, bool& ready);
    virtual bool ReadChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                             std::uint32_t& count, void* buffer, bool useTimeout,
                             std::uint32_t timeoutMs);
    virtual bool WriteChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                              std::uint32_t& count, void* buffer, bool useTimeout,
                              std::uint32_t timeoutMs);
    virtual void EnableHWSingleStep(const STPID& target);
    virtual bool ReadProfileData(const STPID& target, std::uint32_t flags, std::uint32_t word,
                                 std::deque<std::pair<std::uint32_t, std::uint32_t>>& samples);
    virtual bool ConfigureSampling(const STPID& target, std::uint32_t duration,
                                   std::uint32_t threads, std::uint32_t oversamples);
    virtual bool QueryStubState(const STPID& target, std::uint32_t word);
    virtual bool RemoveThread(const STPID& target, bool flag);
    virtual void LoadSymbols(const CObjFile& program);
    // The program on the thread changed (flag 1: a program file was loaded in its place): what
    // the comms derived from the old program (operating-system threads) no longer holds. The
    // base keeps nothing of the kind.
    virtual void ProgramChanged(const STPID& thread, std::uint32_t flag);
    virtual bool GetActiveThread(const STPID& first, STPID& active);
    // The list of objects the thread's dynamic loader has mapped, read into the buffer (of
    // capacity bytes) for the loader data at loaderData; validBytes tells how much of the
    // buffer holds the list. The base comms knows no loader.
    virtual bool ReadLoadedObjectList(const STPID& thread, std::uint8_t* buffer,
                                      std::uint32_t capacity, const TargetAddress& loaderData,
                                      std::uint32_t& validBytes);
    virtual void MarkProbeLost(const VrellSerialNum& probe);
    // Something outside these comms (another process on the probe) may have changed the run
    // state of the probe's targets: no status they kept between connections is used again.
    virtual void ForgetKeptStatus(const VrellSerialNum& probe);
    // A script call begins: another host connection to the probe that takes no probe lock (a
    // script talking to the probe directly) may have run, stopped, reset or written its targets
    // since the last call, and the probe's replies never say whether one did. So a status read
    // before this call (kept of a halted thread, or cached for a thread connected from call to
    // call) is asked of the probe again, once per thread, when the call first needs it, and
    // nothing read of a thread in an earlier call is used again (KeptReadsEpoch). Nothing is
    // asked here.
    virtual void DoubtKeptStatus(const VrellSerialNum& probe);
    // Whether the probe, asked again after a call began, showed the thread in a state other than
    // the one kept for it (halted elsewhere, running, stopped at another place) with nothing of
    // these comms to explain it: what was read of the thread while it was kept halted no longer
    // holds, nor what the thread derived from its stop. Taking the mark clears it.
    virtual bool TakeStatusChangedElsewhere(const STPID& target);
    // A stamp of the thread's halt as these comms can vouch for it: the same non-zero stamp read
    // twice says that nothing can have changed the halted thread in between. Both reads are of
    // one script call (each call asks the status again and gets a new stamp, since nothing tells
    // what another client did before it), and nothing these comms sent or saw between them (a
    // run, step or reset, a register or memory write of any of the probe's threads, a setting,
    // a command list) can have changed the thread. Stamps never repeat in the process. 0: no
    // halt is kept, and nothing read of the thread may be reused.
    virtual std::uint64_t KeptHaltStamp(const STPID& target);
    // Grows at each script call that begins (DoubtKeptStatus) and each time another process was
    // seen holding the probe (ForgetKeptStatus): a thread uses nothing it read of its target
    // under another epoch (frames, stack, code and memory blocks, register blocks), since another
    // client may have changed the core in between. The base comms stay in epoch 0: their
    // threads keep what they read while they know the target stopped.
    virtual std::uint64_t KeptReadsEpoch(const STPID& target);
    virtual bool HasProbeTimedOut(const VrellSerialNum& probe);
    virtual void MarkTargetLost(const STPID& target);
    virtual bool IsSimulator(const VrellSerialNum& probe);
    virtual bool StopPending(const STPID& target);
    virtual bool RunPending(const STPID& target);
    virtual bool TakePendingRunStop(const STPID& target, bool& stopWasPending, bool& runWasPending);
    virtual NOTIFICATION_STATUS Notify(const STPID& target, APPNOTIFY kind,
                                       const CNotifyParmeter& parameter) = 0;
    virtual bool SetThreadOption(const STPID& target, std::uint32_t option);
    virtual bool ClearThreadOption(const STPID& target, std::uint32_t option);
    // The comms below any OS-awareness decorators.
    virtual CGenericComms* GetRawComms();
    virtual bool IsBreakpointStop(const STPID& target, std::uint32_t eventKind, StatusWords status);
    virtual bool RefreshStatus(const STPID& target, std::uint32_t& status) = 0;
    virtual bool UpdateStatus(const STPID& target, bool force) = 0;
    virtual void BeginThreadUpdate();
    virtual void EndThreadUpdate();
    virtual bool StartProgram(const STPID& target, const std::string& program,
                              const std::vector<std::string>& arguments, bool first, bool second,
                              StartedProgram& started);
    virtual bool ReadProgramOutput(std::uint32_t word, void* buffer, std::uint32_t length,
                                   std::uint32_t second, std::uint32_t& count);
    virtual std::uint32_t DCLSetupCommandList(const STPID& target,
                                              const std::vector<std::uint32_t>& words);
    virtual void DCLRemoveCommandList(const STPID& target, std::uint32_t list);
    virtual void DCLAttachCommandList(const STPID& target, std::uint32_t list, std::uint32_t event);
    virtual void DCLDetachCommandList(const STPID& target, std::uint32_t list, std::uint32_t event);
    virtual std::uint32_t DCLSetupTimedEvent(const STPID& target, std::uint32_t period,
                                             std::uint32_t repeat);
    virtual void DCLRemoveEvent(const STPID& target, std::uint32_t event);
    virtual void DCLFlushAll(const STPID& target);
    virtual std::uint32_t GetCoreConfigWord(const STPID& target);
    // The comms' state word for the target; 0 unless the comms keep one. The statistical
    // profiler reads a non-zero word as: the multi-byte fields of its 'C' records arrive
    // big-endian.
    virtual std::int32_t GetCommsState(const STPID& target);
    virtual bool EnableCore(const STPID& target, bool enable);
    virtual bool IsCoreDebuggable(const STPID& target, bool& debuggable);
    virtual void ResetThreadState(const STPID& target);
    virtual std::uint32_t CreateTeam(const VrellSerialNum& probe,
                                     const std::vector<STPID>& members);
    virtual void DeleteTeam(const VrellSerialNum& probe, std::uint32_t team);
    virtual TeamList ListTeams(const VrellSerialNum& probe);
    virtual boost::shared_ptr<ProbeDescription>
    TryConnectDevice(const VrellSerialNum& probe, ScanDeviceUI& ui, const Nail::OptionMap& options);
    virtual Nail::OptionMap GetDefaultOptions(const std::string& connectionKind);
    virtual void CacheOperation(const STPID& target, std::uint32_t a, std::uint32_t b,
                                std::uint32_t c, std::uint32_t d, std::uint32_t e);
    virtual Nail::CacheReadResult ReadCache(const STPID& target, std::uint32_t a, std::uint32_t b,
                                            std::uint32_t c, std::uint32_t d, std::uint32_t e,
                                            void* buffer, std::uint32_t size);
    virtual std::vector<std::uint32_t> GetTCs(const STPID& target);
    virtual void SetActiveTc(const STPID& target, std::uint32_t tc);
    virtual void BindTC(const STPID& target, std::uint32_t tc, std::uint64_t word);
    virtual Nail::TlbEntry ReadTLB(const STPID& target, std::uint32_t index, std::uint32_t guest);
    virtual void WriteTLB(const STPID& target, std::uint32_t index, std::uint32_t guest,
                          const Nail::TlbEntry& entry);
    virtual OfcTraceStatus OfcPollTrace(const STPID& target);
    // A decoded real-time trace that the comms hold for a MIPS target themselves; null (the
    // default) when the trace comes only from the target's trace files.
    virtual std::unique_ptr<MipsTraceStore> MakeMipsTraceStore(const STPID& target);
    // A Korva real-time trace that the comms hold for a Korva target themselves, as recorded;
    // null (the default) when the trace comes only from the target's trace files.
    virtual std::unique_ptr<KorvaTraceRecording> MakeKorvaTraceRecording(const STPID& target);
    virtual std::pair<std::uint32_t, std::uint32_t>
    OfcConfigureTrace(const STPID& target, const std::string& command, const std::string& type,
                      std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                      std::uint32_t e);
    virtual bool SetRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                                     std::uint32_t size, std::uint32_t instruction);
    virtual bool ClearRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                       std::uint64_t address, std::uint32_t size,
                                       std::uint32_t instruction);
    virtual bool GetProcessId(const STPID& target, std::uint32_t& processId);
    virtual STPID TranslateSTPID(const STPID& target) = 0;
    virtual VersionRecord GetOSVersion();
    virtual Nail::OptionMap GetProbeOptions(const VrellSerialNum& probe) = 0;

    // Reads a channel until it is empty or limit bytes were read, and drops what it read. True
    // when the channel was found empty.
    bool DrainChannel(const STPID& target, std::uint32_t channel, std::uint64_t limit);
};

using CommsPtr = boost::shared_ptr<CGenericComms>;

// The name of the OS version record of a comms that knows no operating system version.
extern const char* const kUnknownOSVersion;

// The state and defaults that every comms kind shares.
class CGenericCommsImpl : public CGenericComms {
public:
    CGenericCommsImpl(zel::logger& logger, CommsNotifier notifier);

    SessionContext GetSessionContext() override;
    STPID GetCurrentSTPID() override;
    void SetSessionState(std::int32_t state, std::int32_t detail) override;
    TargetState GetTargetState() override;
    void SetTargetState(std::int32_t state, std::int32_t lockedUp) override;
    bool SelectTarget(const STPID& target) override;
    bool DeselectTarget() override;
    bool IsCurrentTarget(const STPID& target) override;
    Nail::ReadModWriteResult ReadModWrite(const STPID& target, std::uint32_t memoryType,
                                          const TargetAddress& address, std::uint32_t value,
                                          std::uint32_t mask,
                                          const Nail::ReadModWriteOptions& options) override;
    Nail::ReadModWriteResult
    ReadModWriteRegisters(const STPID& target, std::uint32_t index, std::uint64_t value,
                          std::uint64_t mask, const Nail::ReadModWriteOptions& options) override;
    bool GetStatusPC(const STPID& target, integer_variant& pc) override;
    NOTIFICATION_STATUS Notify(const STPID& target, APPNOTIFY kind,
                               const CNotifyParmeter& parameter) override;
    bool RefreshStatus(const STPID& target, std::uint32_t& status) override;

    // Makes the target's core and TC the active ones on the probe, and undoes it.
    virtual bool AcquireTarget(const STPID& target) = 0;
    virtual bool ReleaseTarget(const STPID& target) = 0;
    // Refreshes the status and says whether it is definite.
    virtual bool CheckTargetAvailable(const STPID& target) = 0;
    virtual bool ReadStatusPC(const STPID& target, integer_variant& pc);

    // The check every register, memory and run-control operation makes first: an established
    // session with this very target.
    void ValidateSession(const STPID& target);
    SessionState GetSessionState() const { return sessionState; }

protected:
    zel::logger& GetLogger() const { return logger; }

    TargetState targetState;
    STPID currentTarget;
    SessionState sessionState;

private:
    zel::logger& logger;
    CommsNotifier notifier;
};
