#pragma once

// A comms of the tests with a whole target behind it: register blocks by context class, single
// registers by id, a sparse byte memory, a run status, channels with queued bytes and a status
// word. Every call made through the comms interface is recorded in order, so a test checks the
// calls an operation makes as well as its result. Any recorded operation can be made to fail on
// request: operations answering bool answer false, the others throw std::runtime_error.

#include "debug/comms/comms.h"
#include "foundation/log/logger_tee.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CGdbPacketLayer;

namespace xq_test {

class model_comms : public CGenericCommsImpl {
public:
    // Without a notifier of its own, the comms records what it is asked to notify.
    explicit model_comms(CommsNotifier notifier = CommsNotifier());

    // Notifications when no notifier was given: "<target> <kind> <code> <value>".
    std::vector<std::string> notifications;

    // --- The target's state, set and read by the tests. ---
    // Register blocks by context class; a block read or write of a class not here fails.
    std::map<std::uint32_t, std::vector<std::uint8_t>> registerBlocks;
    // Single registers by id (ReadRegisters, WriteRegisters, ReadRegister with a value).
    std::map<std::uint32_t, integer_variant> registers;
    // Registers the core lacks: they read 0 and drop what is written to them.
    std::set<std::uint32_t> absentRegisters;
    // Sparse memory by byte address (one memory for every memory type). Reading a byte that is
    // not present fails when strictMemory is set, else reads 0; writes always store.
    std::map<std::uint64_t, std::uint8_t> memory;
    bool strictMemory = false;
    // Address ranges [first, second) where the target has no memory: a read or write that
    // reaches one stops there and fails.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unmapped;
    bool IsUnmapped(std::uint64_t address) const;
    // Bytes whose stores the target drops: a write reports them written and leaves them as they
    // were.
    std::set<std::uint64_t> droppedStores;
    // Run status and its detail word (GetTargetStatus), the status word pair (Inquiry), the PC
    // (GetStatusPC).
    std::uint32_t status = 2;
    std::uint32_t statusDetail = 0;
    StatusWords statusWords{0, 0};
    std::uint64_t pc = 0;
    // Bytes waiting in each channel (reads take them from the front); bytes written to each.
    std::map<std::uint32_t, std::deque<std::uint8_t>> channels;
    std::map<std::uint32_t, std::vector<std::uint8_t>> channelWrites;
    // Refill for channels that never run dry: after each read, this many bytes are queued again.
    std::map<std::uint32_t, std::uint32_t> channelRefill;
    // Availability answered when a target is selected; written into the target state then.
    bool available = true;
    std::int32_t stateOnCheck = 1;
    // GetProcessId's answer.
    std::uint32_t processId = 0;
    // The stamp of the halt the comms vouch for (KeptHaltStamp) and the epoch of what a thread
    // may keep of its target (KeptReadsEpoch); 0, as the base comms answer, unless a test sets
    // them.
    std::uint64_t haltStamp = 0;
    std::uint64_t readsEpoch = 0;
    // What Stop, StopPending and RunPending answer besides recording.
    bool stopPending = false;
    bool runPending = false;
    // The thread GetActiveThread names.
    STPID activeThread;

    // The debug agent that keeps remote breakpoints, when a test has one (a gdbserver such as
    // qemu's stub): set and clear are recorded, then sent to it as breakpoint packets, and
    // succeed when it answers "OK". Without one they only record.
    CGdbPacketLayer* remoteAgent = nullptr;

    // --- Faults. ---
    // Names of operations (as recorded, e.g. "WriteRegisters") that fail.
    std::set<std::string> failing;
    void Fail(const std::string& operation) { failing.insert(operation); }
    void Heal(const std::string& operation) { failing.erase(operation); }
    // Operations that throw std::runtime_error with the text instead of answering, as a probe
    // refusing a request outright, or comms that lost the probe, do.
    std::map<std::string, std::string> raising;

    // --- The record. ---
    // One entry per call: the operation name, then its arguments that matter, space separated
    // (e.g. "ReadRegisterBuffer 2 64", "WriteRegisters 3 5", "Stop 1").
    std::vector<std::string> calls;
    // The entries whose first word is the name.
    std::vector<std::string> CallsOf(const std::string& name) const;
    int CountOf(const std::string& name) const;
    void ClearCalls() { calls.clear(); }

    // Memory helpers for the tests.
    void PutBytes(std::uint64_t address, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> GetBytes(std::uint64_t address, std::uint64_t count) const;

    // --- The comms interface. ---
    std::vector<std::string> GetDiagnosticFileList(const STPID&) override { return {}; }
    std::string GetDiagnosticFile(const STPID&, const std::string&) override { return {}; }
    std::vector<std::string> ReadSettingList(const STPID&) override { return {}; }
    void WriteSetting(const STPID&, const std::string&, const integer_variant&,
                      std::uint32_t) override {}
    integer_variant ReadSetting(const STPID&, const std::string&) override { return {}; }
    bool Inquiry(const STPID& target, StatusWords& words) override;
    bool ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                      std::uint32_t index) override;
    bool WriteRegister(const STPID& target, std::uint32_t type, const integer_variant& value,
                       std::uint32_t index) override;
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override;
    bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                             std::uint32_t size) override;
    std::vector<integer_variant> ReadRegisters(const STPID& target,
                                               const std::vector<std::uint32_t>& ids) override;
    void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                        const std::vector<integer_variant>& values) override;
    bool ReadDataBuffer(const STPID& target, std::uint32_t memoryType, const TargetAddress& address,
                        std::uint64_t size, void* data, std::uint32_t accessSize,
                        std::uint64_t& transferred, std::uint32_t options) override;
    bool WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                         const TargetAddress& address, std::uint64_t size, const void* data,
                         std::uint32_t accessSize, std::uint64_t& transferred,
                         std::uint32_t options) override;
    // Every 32-bit little-endian word of the range (word count less one in the options' further
    // bits) becomes (old & ~mask) | (value & mask). Recorded as "ReadModWrite <type> <address>
    // <words> <value> <mask> <restore>"; a failure throws std::runtime_error.
    Nail::ReadModWriteResult ReadModWrite(const STPID& target, std::uint32_t memoryType,
                                          const TargetAddress& address, std::uint32_t value,
                                          std::uint32_t mask,
                                          const Nail::ReadModWriteOptions& options) override;
    bool Reset(const STPID& target, std::uint32_t kind) override;
    bool GetTargetStatus(const STPID& target, std::uint32_t& first, std::uint32_t& second) override;
    bool Run(const STPID& target, std::uint32_t runStatus, std::uint32_t mode, bool defer,
             const std::vector<STPID>& others) override;
    bool Stop(const STPID& target, bool defer) override;
    bool StopPending(const STPID& target) override;
    bool RunPending(const STPID& target) override;
    bool UpdateStatus(const STPID& target, bool force) override;
    bool UpdateThreadList(const STPID& target, std::uint32_t& word) override;
    STPID TranslateSTPID(const STPID& target) override { return target; }
    Nail::OptionMap GetProbeOptions(const VrellSerialNum&) override { return {}; }
    std::uint64_t KeptHaltStamp(const STPID&) override { return haltStamp; }
    std::uint64_t KeptReadsEpoch(const STPID&) override { return readsEpoch; }
    bool GetProcessId(const STPID& target, std::uint32_t& id) override;
    bool GetActiveThread(const STPID& first, STPID& active) override;
    // Recorded as "ProgramChanged <thread name> <flag>".
    void ProgramChanged(const STPID& thread, std::uint32_t flag) override;
    bool ConfigureSampling(const STPID& target, std::uint32_t duration, std::uint32_t threads,
                           std::uint32_t oversamples) override;

    bool ValidateChannel(const STPID& target, std::uint32_t channel) override;
    bool ChannelDataReady(const STPID& target, std::uint32_t channel, bool& ready) override;
    bool ReadChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                     std::uint32_t& count, void* buffer, bool useTimeout,
                     std::uint32_t timeoutMs) override;
    bool WriteChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                      std::uint32_t& count, void* buffer, bool useTimeout,
                      std::uint32_t timeoutMs) override;

    bool AcquireTarget(const STPID& target) override;
    bool ReleaseTarget(const STPID& target) override;
    bool CheckTargetAvailable(const STPID& target) override;
    bool ReadStatusPC(const STPID& target, integer_variant& value) override;

    // Recorded with the identifier's text ("ResetThreadState <id>").
    void ResetThreadState(const STPID& target) override;
    // Recorded with the identifier's text and the four words.
    bool SetRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                             std::uint32_t size, std::uint32_t instruction) override;
    bool ClearRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                               std::uint32_t size, std::uint32_t instruction) override;

    // The logger the comms writes to; tests may add members to see its messages.
    zel::logger_tee& logger() { return logger_; }

private:
    CommsNotifier RecordingNotifier();
    // Records the call; true when the operation was asked to fail.
    bool Record(const std::string& entry);
    // Sends the packet to the remote agent: true when it answers "OK", or when there is none.
    bool AskRemoteAgent(const std::string& packet);

    zel::logger_tee logger_;
};

} // namespace xq_test
