#pragma once

// The connected probe that speaks the Tamsel dialect: the Quillbox probes and the probe server
// reached over TCP. It turns each device operation into Tamsel commands, keeps what the probe
// told about itself (identity, version, byte orders, transfer size, capabilities), addresses
// thread contexts in the request header where the probe's firmware allows it, and splits large
// memory transfers by the connection's payload limits.

#include "protocol/client/device_base.h"
#include "protocol/client/tamsel_records.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Nail {

class TamselDevice final : public DeviceBase {
public:
    // Opens the connection for this device and, unless that timed out, reads the probe's
    // information. A test may hand in a command logger of its own.
    TamselDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger,
                 std::shared_ptr<CommandLogger> command_logger = nullptr);
    ~TamselDevice() override;

    // The probe.
    FirmwareVersion GetFirmwareVersion() override;
    uint32_t GetProbeTypeCode() override;
    uint32_t SetJTAGClock(uint32_t khz) override;
    uint32_t GetJTAGClock() override;
    VrellSerialNum GetIdentifier() override;
    AccessOptions DefaultAccessOptions() override;
    ProductId ReadProductId() override;
    void ReflashFirmware(std::istream& image, const std::string& name,
                         zel::progress& progress) override;
    void AutoDetect(const std::vector<uint8_t>& scan_chain) override;
    void Reset(const TargetSelector& target, ResetType type, bool keep_settings) override;
    ProbeConfig ReadConfig(const TargetSelector& target) override;
    void WriteConfig(const ProbeConfig& config) override;
    TraceConfig ReadTraceConfig() override;
    void WriteTraceConfig(const TraceConfig& config) override;
    std::vector<uint32_t> ProbeTDD() override;
    void LoadTDD(const std::vector<uint32_t>& words) override;
    uint32_t GetXQMode() override;
    void EnableCore(const TargetSelector& target, uint8_t enable) override;
    std::string ReadDiagnosticFileList(const TargetSelector& target) override;
    std::string ReadDiagnosticFile(const TargetSelector& target, const std::string& name) override;
    SettingMap GetSettingList() override;
    std::string ReadSettingList(const TargetSelector& target) override;
    integer_variant ReadSetting(const TargetSelector& target, const std::string& name) override;
    void WriteSetting(const TargetSelector& target, const std::string& name,
                      const integer_variant& value, uint32_t type, SettingScope scope) override;

    // Run control.
    TargetStatus Inquiry(const TargetSelector& target, uint32_t kind) override;
    TamselStatus InquiryTarget(const TargetSelector& target, uint32_t kind) override;
    void ResetEventHistory(const TargetSelector& target) override;
    void WriteConsoleConfig(const TargetSelector& target) override;
    void RunTargets(const std::vector<TargetSelector>& targets) override;
    void Resume(const std::vector<TargetSelector>& targets, uint32_t step_count) override;
    void Suspend(const std::vector<TargetSelector>& targets) override;

    // Memory.
    void ReadMemory(const TargetSelector& target, uint32_t memory_type,
                    const TargetAddress& address, uint32_t element_size, uint32_t element_count,
                    void* buffer, uint32_t& done, std::optional<uint32_t> data_order,
                    MemoryProgress* progress, std::optional<uint32_t> asid) override;
    void WriteMemory(const TargetSelector& target, uint32_t memory_type,
                     const TargetAddress& address, uint32_t element_size, uint32_t element_count,
                     const void* buffer, uint32_t& done, std::optional<uint32_t> data_order,
                     MemoryProgress* progress, std::optional<uint32_t> asid) override;
    ReadModWriteResult ReadModWrite(const TargetSelector& target, const TargetAddress& address,
                                    uint32_t new_value, uint32_t mask,
                                    const ReadModWriteOptions& options, uint32_t count,
                                    uint32_t memory_type,
                                    std::optional<uint32_t> data_order) override;

    ConsoleConfig ReadConsoleConfig(const TargetSelector& target) override;
    ProfileData ProfileDataRequest(const TargetSelector& target,
                                   const ProfileRequest& request) override;
    JtagScanResult JtagScan(uint32_t ir_length, const std::vector<uint8_t>& ir, uint32_t dr_length,
                            const std::vector<uint8_t>& dr) override;

    // Caches, thread contexts and the TLB.
    void CacheOperation(const TargetSelector& target, uint64_t address, uint32_t line_size,
                        uint32_t operation, uint32_t count, uint32_t flags) override;
    uint8_t GetActiveTC(const TargetSelector& target) override;
    void SetActiveTC(const TargetSelector& target, uint8_t tc) override;
    void BindTC(const TargetSelector& target, uint8_t tc, uint64_t start_address) override;
    std::vector<uint8_t> GetTCs(const TargetSelector& target) override;
    TCStatus GetTCStatus(const TargetSelector& target) override;
    TlbEntry ReadTLB(const TargetSelector& target, uint32_t index, uint8_t guest) override;
    void WriteTLB(const TargetSelector& target, uint32_t index, uint8_t guest,
                  const TlbEntry& entry) override;
    void RemoteBreakpoint(const TargetSelector& target, uint8_t type, uint64_t address,
                          uint32_t size, const std::vector<uint8_t>& instruction) override;
    void RemoteBreakpointClear(const TargetSelector& target, uint8_t type, uint64_t address,
                               uint32_t size, const std::vector<uint8_t>& instruction) override;
    void WriteCache(const TargetSelector& target, uint32_t type, uint32_t start, uint32_t count,
                    uint32_t ways, uint32_t tag_count, uint32_t data_count, uint32_t unused,
                    uint32_t word_size, uint8_t tag_only, const void* buffer,
                    uint32_t buffer_size) override;
    CacheReadResult ReadCache(const TargetSelector& target, uint32_t type, uint32_t start,
                              uint32_t count, uint32_t ways, const CacheFlags& flags, void* buffer,
                              uint32_t buffer_size) override;

    // Channels.
    uint32_t ReadChannel(const TargetSelector& target, uint32_t channel, uint32_t count,
                         uint8_t* destination, uint64_t budget_us, uint32_t* moved) override;
    uint32_t WriteChannel(const TargetSelector& target, uint32_t channel, uint32_t count,
                          const uint8_t* source, uint64_t budget_us, uint32_t* moved) override;

    // Debug command lists.
    std::vector<uint32_t> DclRunNow(const TargetSelector& target,
                                    const std::vector<uint32_t>& commands,
                                    const std::vector<uint32_t>& arguments) override;
    uint32_t DclSetupCommandList(const TargetSelector& target,
                                 const std::vector<uint32_t>& words) override;
    void DclRemoveCommandList(const TargetSelector& target, uint32_t id) override;
    void DclAttachCommandList(const TargetSelector& target, uint32_t id, uint32_t event) override;
    void DclDetachCommandList(const TargetSelector& target, uint32_t id, uint32_t event) override;
    uint32_t DclSetupTimedEvent(const TargetSelector& target, uint32_t period,
                                uint32_t repeat) override;
    void DclRemoveEvent(const TargetSelector& target, uint32_t id) override;
    void DclFlushAll(const TargetSelector& target) override;

    // Trace.
    TraceState PollTrace(const TargetSelector& target) override;
    TraceSetup ConfigureTrace(const TargetSelector& target, uint32_t command, uint32_t type,
                              uint32_t connection_or_size, uint32_t channel_or_port,
                              uint64_t offset, const std::string& file_name) override;
    TraceCountResult TraceCount(const TargetSelector& target, uint64_t trace_number) override;
    std::pair<uint32_t, uint32_t> PollXQTrace() override;
    void DumpXQTraceData(uint32_t port, uint32_t start, uint32_t size, uint32_t flag) override;
    uint32_t GetXQTracePacket(uint32_t index, uint32_t size, void* buffer) override;
    void CollectXQTracePackets(uint16_t port1, uint16_t port2, uint32_t start, uint32_t size,
                               zel::progress& progress, TracePacketSink& sink) override;

    // Teams and flash devices.
    uint32_t CreateTeam(const std::vector<TargetSelector>& targets) override;
    void DeleteTeam(uint32_t team) override;
    TeamMap ListTeams() override;
    void FlashDeviceConfigure(const TargetSelector& target, const tsl::flash_device_record& device,
                              const std::string& settings) override;
    std::vector<tsl::flash_device_record> FlashDeviceList(const TargetSelector& target) override;
    std::string FlashDeviceSettings(const TargetSelector& target, const std::string& name) override;
    void FlashDeviceRemove(const TargetSelector& target, const std::string& name) override;
    void FlashDeviceCommand(const TargetSelector& target, uint32_t command, uint64_t address,
                            uint64_t size) override;

    // What the device base asks of a dialect.
    uint32_t MaxTransmitPayload() override;
    uint32_t MaxReceivePayload() override;
    void WriteRegisters(const TargetSelector& target, const RegisterList& entries,
                        const std::vector<integer_variant>& values, uint32_t abi) override;
    std::vector<integer_variant> ReadRegisters(const TargetSelector& target,
                                               const RegisterList& entries, uint32_t abi) override;
    ReadModWriteResult ReadModWriteRegisters(const TargetSelector& target,
                                             const RegisterList& entries, uint64_t value,
                                             uint64_t mask, const ReadModWriteOptions& options,
                                             uint32_t abi) override;
    void FlashStart(uint32_t image_size) override;
    void FlashData(const uint8_t* data, uint32_t length) override;
    void FlashEnd(zel::progress& progress) override;
    CoreConfig ReadCoreConfig(const TargetSelector& target) override;
    void ReadVersion() override;
    MessageBuffer ReadContext(const TargetSelector& target, uint32_t context, uint32_t byte_count,
                              uint32_t abi) override;
    void WriteContext(const TargetSelector& target, uint32_t context, const MessageBuffer& data,
                      uint32_t abi) override;
    RegisterLayout RegisterFormat(const CoreConfig& config) override;
    void NoteReplyStatus(const TargetSelector& target, const MessageBuffer& reply) override;

    // What the device holds of its probe (for inspection).
    const TamselProbeInfo& ProbeInfo() const { return probe_info_; }
    bool SingleStepPending() const { return single_step_pending_; }

private:
    // Addresses the request's header again with the target's thread context (the target's own,
    // else the active one of the target) where the probe takes one there, and returns the
    // context for the request's tc_id field (-1 for none).
    int32_t AddressThread(CommandBase& command, const TargetSelector& target);
    // The probe's firmware is at least the given version.
    bool FirmwareAtLeast(int32_t major, int32_t minor, int32_t build, int32_t revision);
    bool IsQuillbox();
    // Whether the probe takes an explicit ASID in memory commands (capability "asid" not 0).
    bool TakesExplicitAsid();
    // The byte orders of the probe's variable parameters and register data.
    bool VariableParamsBigEndian() const;
    bool RegisterDataBigEndian() const;
    void UseProbeOrders(CommandBase& command) const;
    // The register list as message bytes, both words in the variable-parameter order.
    std::vector<uint8_t> RegisterListBytes(const RegisterList& entries) const;
    // Sends a resume or suspend for the targets (the first addresses it, the others follow as
    // its thread list).
    void SendRunControl(const std::vector<TargetSelector>& targets, bool resume,
                        uint32_t step_count);
    void SendRemoteBreakpoint(const TargetSelector& target, bool insert, uint8_t type,
                              uint64_t address, uint32_t size,
                              const std::vector<uint8_t>& instruction);
    [[noreturn]] static void Unsupported();

    TamselProbeInfo probe_info_;
    std::map<TargetSelector, uint8_t> active_tcs_;
    bool single_step_pending_ = false;
    TargetSelector single_step_target_;
};

// A new Tamsel device over the connection, owned by the caller alone.
IDevice* CreateTamselDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger);

} // namespace Nail
