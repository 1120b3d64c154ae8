#pragma once

// A connected probe: the one interface through which the debugger core and the direct probe API
// drive a probe of either protocol dialect, one operation per probe feature. An operation that
// a dialect does not have raises CON code 2 (0x20002) and sends nothing.

#include "foundation/log/logger.h"
#include "foundation/net/ip_address.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/device_records.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/client/register_value_block.h"
#include "protocol/messages/message_buffer.h"
#include "protocol/messages/target_selector.h"
#include "protocol/messages/tsl_flash_trace_commands.h"
#include "protocol/messages/xq_config_commands.h"
#include "protocol/messages/xq_device_support.h"
#include "protocol/messages/xq_identity_commands.h"
#include "protocol/messages/xq_run_control_commands.h"

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Nail {

class IDevice {
public:
    IDevice() = default;
    IDevice(const IDevice&) = delete;
    IDevice& operator=(const IDevice&) = delete;

    // The connection and its state.
    virtual std::string GetTransportName() = 0;
    virtual const CapabilityMap& GetCapabilities() = 0;
    virtual bool HasTimedOut() = 0;
    virtual bool IsRebooting() = 0;
    virtual const OptionMap& GetOptions() = 0;
    virtual OptionMap& GetOptionsMutable() = 0;
    virtual void CopyOptionsFrom(const std::shared_ptr<IDevice>& other) = 0;
    virtual zel::ip_address GetAddress() = 0;
    // Reads the JTAG clock and "Timeout Scale" and lengthens the command time-out to suit them.
    virtual void UpdateTimeoutScale(zel::progress& progress) = 0;
    virtual void ScaledTimeout(const SettingMap& settings, zel::progress& progress) = 0;

    // The probe.
    virtual FirmwareVersion GetFirmwareVersion() = 0;
    virtual uint32_t GetProbeTypeCode() = 0;
    // Both answer the clock in kHz.
    virtual uint32_t SetJTAGClock(uint32_t khz) = 0;
    virtual uint32_t GetJTAGClock() = 0;
    virtual VrellSerialNum GetIdentifier() = 0;
    virtual AccessOptions DefaultAccessOptions() = 0;
    virtual ProductId ReadProductId() = 0;
    virtual void ReflashFirmware(std::istream& image, const std::string& name,
                                 zel::progress& progress) = 0;
    virtual void AutoDetect(const std::vector<uint8_t>& scan_chain) = 0;
    // The flag keeps the xq dialect's setting changes after the reset; the Tamsel one ignores it.
    virtual void Reset(const TargetSelector& target, ResetType type, bool keep_settings) = 0;
    virtual ProbeConfig ReadConfig(const TargetSelector& target) = 0;
    virtual void WriteConfig(const ProbeConfig& config) = 0;
    virtual TraceConfig ReadTraceConfig() = 0;
    virtual void WriteTraceConfig(const TraceConfig& config) = 0;
    virtual std::vector<uint32_t> ProbeTDD() = 0;
    virtual void LoadTDD(const std::vector<uint32_t>& words) = 0;
    virtual uint32_t GetXQMode() = 0;
    virtual void EnableCore(const TargetSelector& target, uint8_t enable) = 0;
    virtual std::string ReadDiagnosticFileList(const TargetSelector& target) = 0;
    virtual std::string ReadDiagnosticFile(const TargetSelector& target,
                                           const std::string& name) = 0;
    virtual SettingMap GetSettingList() = 0;
    virtual std::string ReadSettingList(const TargetSelector& target) = 0;
    virtual integer_variant ReadSetting(const TargetSelector& target, const std::string& name) = 0;
    // Only type 4 (kSettingTypeUnsigned32) can be coded.
    virtual void WriteSetting(const TargetSelector& target, const std::string& name,
                              const integer_variant& value, uint32_t type, SettingScope scope) = 0;

    // Run control.
    virtual TargetStatus Inquiry(const TargetSelector& target, uint32_t kind) = 0;
    virtual TamselStatus InquiryTarget(const TargetSelector& target, uint32_t kind) = 0;
    virtual void ResetEventHistory(const TargetSelector& target) = 0;
    virtual void WriteConsoleConfig(const TargetSelector& target) = 0;
    virtual void RunTargets(const std::vector<TargetSelector>& targets) = 0;
    virtual void Resume(const std::vector<TargetSelector>& targets, uint32_t step_count) = 0;
    virtual void Suspend(const std::vector<TargetSelector>& targets) = 0;

    // Core configurations, cached per core.
    virtual void ClearCoreConfigCache() = 0;
    virtual void ForgetCoreConfig(const TargetSelector& target) = 0;
    virtual CoreConfig GetCoreConfig(const TargetSelector& target) = 0;

    // Memory. `done` receives the elements moved; the data order (1 big-endian) defaults to the
    // core's; the progress, when given, is told of each chunk and may stop the transfer.
    virtual void ReadMemory(const TargetSelector& target, uint32_t memory_type,
                            const TargetAddress& address, uint32_t element_size,
                            uint32_t element_count, void* buffer, uint32_t& done,
                            std::optional<uint32_t> data_order, MemoryProgress* progress,
                            std::optional<uint32_t> asid) = 0;
    virtual void WriteMemory(const TargetSelector& target, uint32_t memory_type,
                             const TargetAddress& address, uint32_t element_size,
                             uint32_t element_count, const void* buffer, uint32_t& done,
                             std::optional<uint32_t> data_order, MemoryProgress* progress,
                             std::optional<uint32_t> asid) = 0;

    // Registers by context, by name and by index.
    virtual void ReadRegister(const TargetSelector& target, uint32_t context, uint32_t byte_count,
                              std::vector<integer_variant>& destination, uint32_t abi) = 0;
    virtual void WriteRegister(const TargetSelector& target, uint32_t context, uint32_t byte_count,
                               const std::vector<integer_variant>& source, uint32_t abi) = 0;
    virtual SettingMap ReadRegisterByName(const TargetSelector& target, uint32_t abi,
                                          const std::string& context_name) = 0;
    virtual void WriteRegisterByName(const TargetSelector& target, uint32_t abi,
                                     const std::string& context_name, const SettingMap& values) = 0;
    // A register context moved as the probe's raw block, for cores whose contexts vary in size
    // with the core (the register lists above give every context one size).
    virtual MessageBuffer ReadContext(const TargetSelector& target, uint32_t context,
                                      uint32_t byte_count, uint32_t abi) = 0;
    virtual void WriteContext(const TargetSelector& target, uint32_t context,
                              const MessageBuffer& data, uint32_t abi) = 0;
    virtual ConsoleConfig ReadConsoleConfig(const TargetSelector& target) = 0;
    virtual ProfileData ProfileDataRequest(const TargetSelector& target,
                                           const ProfileRequest& request) = 0;
    virtual JtagScanResult JtagScan(uint32_t ir_length, const std::vector<uint8_t>& ir,
                                    uint32_t dr_length, const std::vector<uint8_t>& dr) = 0;
    virtual void WriteRegistersByIndex(const TargetSelector& target,
                                       const std::vector<uint32_t>& ids,
                                       const std::vector<integer_variant>& values,
                                       uint32_t abi) = 0;
    virtual std::vector<integer_variant> ReadRegistersByIndex(const TargetSelector& target,
                                                              const std::vector<uint32_t>& ids,
                                                              uint32_t abi) = 0;
    virtual ReadModWriteResult ReadModWrite(const TargetSelector& target,
                                            const TargetAddress& address, uint32_t new_value,
                                            uint32_t mask, const ReadModWriteOptions& options,
                                            uint32_t count, uint32_t memory_type,
                                            std::optional<uint32_t> data_order) = 0;
    virtual ReadModWriteResult ReadModWriteRegistersByIndex(const TargetSelector& target,
                                                            const std::vector<uint32_t>& ids,
                                                            uint64_t value, uint64_t mask,
                                                            const ReadModWriteOptions& options,
                                                            uint32_t abi) = 0;

    // Caches, thread contexts and the TLB.
    virtual void CacheOperation(const TargetSelector& target, uint64_t address, uint32_t line_size,
                                uint32_t operation, uint32_t count, uint32_t flags) = 0;
    virtual uint8_t GetActiveTC(const TargetSelector& target) = 0;
    virtual void SetActiveTC(const TargetSelector& target, uint8_t tc) = 0;
    virtual void BindTC(const TargetSelector& target, uint8_t tc, uint64_t start_address) = 0;
    virtual std::vector<uint8_t> GetTCs(const TargetSelector& target) = 0;
    virtual TCStatus GetTCStatus(const TargetSelector& target) = 0;
    virtual TlbEntry ReadTLB(const TargetSelector& target, uint32_t index, uint8_t guest) = 0;
    virtual void WriteTLB(const TargetSelector& target, uint32_t index, uint8_t guest,
                          const TlbEntry& entry) = 0;
    virtual void RemoteBreakpoint(const TargetSelector& target, uint8_t type, uint64_t address,
                                  uint32_t size, const std::vector<uint8_t>& instruction) = 0;
    virtual void RemoteBreakpointClear(const TargetSelector& target, uint8_t type, uint64_t address,
                                       uint32_t size, const std::vector<uint8_t>& instruction) = 0;
    virtual void WriteCache(const TargetSelector& target, uint32_t type, uint32_t start,
                            uint32_t count, uint32_t ways, uint32_t tag_count, uint32_t data_count,
                            uint32_t unused, uint32_t word_size, uint8_t tag_only,
                            const void* buffer, uint32_t buffer_size) = 0;
    virtual CacheReadResult ReadCache(const TargetSelector& target, uint32_t type, uint32_t start,
                                      uint32_t count, uint32_t ways, const CacheFlags& flags,
                                      void* buffer, uint32_t buffer_size) = 0;

    // Byte channels to programs on the target. Both answer the bytes moved. `moved`, when
    // given, holds at every moment the bytes already moved, so a caller whose transfer fails
    // part-way (the chunk's protocol error reaches it unchanged) still learns of the bytes that
    // had reached the destination or the probe.
    virtual uint32_t CheckChannelNumber(const TargetSelector& target, uint32_t channel) = 0;
    virtual uint32_t ReadChannel(const TargetSelector& target, uint32_t channel, uint32_t count,
                                 uint8_t* destination, uint64_t budget_us, uint32_t* moved) = 0;
    virtual uint32_t WriteChannel(const TargetSelector& target, uint32_t channel, uint32_t count,
                                  const uint8_t* source, uint64_t budget_us, uint32_t* moved) = 0;
    virtual bool GetChannelStatus(const TargetSelector& target, uint32_t channel) = 0;
    virtual bool HasChannelBitmap() = 0;
    virtual void StoreChannelBitmap(const TargetSelector& target, const uint8_t* bitmap,
                                    uint32_t count) = 0;

    // Debug command lists.
    virtual std::vector<uint32_t> DclRunNow(const TargetSelector& target,
                                            const std::vector<uint32_t>& commands,
                                            const std::vector<uint32_t>& arguments) = 0;
    virtual uint32_t DclSetupCommandList(const TargetSelector& target,
                                         const std::vector<uint32_t>& words) = 0;
    virtual void DclRemoveCommandList(const TargetSelector& target, uint32_t id) = 0;
    virtual void DclAttachCommandList(const TargetSelector& target, uint32_t id,
                                      uint32_t event) = 0;
    virtual void DclDetachCommandList(const TargetSelector& target, uint32_t id,
                                      uint32_t event) = 0;
    virtual uint32_t DclSetupTimedEvent(const TargetSelector& target, uint32_t period,
                                        uint32_t repeat) = 0;
    virtual void DclRemoveEvent(const TargetSelector& target, uint32_t id) = 0;
    virtual void DclFlushAll(const TargetSelector& target) = 0;

    // Trace.
    virtual TraceState PollTrace(const TargetSelector& target) = 0;
    virtual TraceSetup ConfigureTrace(const TargetSelector& target, uint32_t command, uint32_t type,
                                      uint32_t connection_or_size, uint32_t channel_or_port,
                                      uint64_t offset, const std::string& file_name) = 0;
    virtual TraceCountResult TraceCount(const TargetSelector& target, uint64_t trace_number) = 0;
    virtual std::pair<uint32_t, uint32_t> PollXQTrace() = 0;
    virtual void DumpXQTraceData(uint32_t port, uint32_t start, uint32_t size, uint32_t flag) = 0;
    virtual uint32_t GetXQTracePacket(uint32_t index, uint32_t size, void* buffer) = 0;
    virtual void CollectXQTracePackets(uint16_t port1, uint16_t port2, uint32_t start,
                                       uint32_t size, zel::progress& progress,
                                       TracePacketSink& sink) = 0;

    // Teams and flash devices.
    virtual uint32_t CreateTeam(const std::vector<TargetSelector>& targets) = 0;
    virtual void DeleteTeam(uint32_t team) = 0;
    virtual TeamMap ListTeams() = 0;
    virtual void FlashDeviceConfigure(const TargetSelector& target,
                                      const tsl::flash_device_record& device,
                                      const std::string& settings) = 0;
    virtual std::vector<tsl::flash_device_record> FlashDeviceList(const TargetSelector& target) = 0;
    virtual std::string FlashDeviceSettings(const TargetSelector& target,
                                            const std::string& name) = 0;
    virtual void FlashDeviceRemove(const TargetSelector& target, const std::string& name) = 0;
    virtual void FlashDeviceCommand(const TargetSelector& target, uint32_t command,
                                    uint64_t address, uint64_t size) = 0;

    // The transaction log: the next failure with this number is expected.
    virtual void ExpectError(uint32_t number) = 0;
    virtual void ClearExpectedErrors() = 0;

    // The replies received so far: one for each exchange with the probe.
    virtual uint64_t RepliesReceived() = 0;

    virtual ~IDevice() = default;
};

} // namespace Nail
