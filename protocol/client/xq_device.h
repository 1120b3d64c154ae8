#pragma once

// The connected probe that speaks the older xq dialect: the network, USB and trace probes of the
// Vrell NG family, older probes of the family, and the probe server reached over UDP. It turns
// each device operation into xq commands, keeps the probe's firmware version and the active
// thread context of each target, changes probe settings only for the duration of a reset or an
// ASID access, and collects trace data that the probe streams over a UDP socket of its own.

#include "foundation/net/ip_address.h"
#include "protocol/client/device_base.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Nail {

// The probe types that the product identification names (a "Vrell NG" product, by model).
constexpr uint32_t kZaZezTypeCode = 0x25;
constexpr uint32_t kZaZezCJtagTypeCode = 0x26;
constexpr uint32_t kZaRedadTypeCode = 0x20;
constexpr uint32_t kRaDodTypeCode = 0x24;

// The receiving end of a UDP trace collection.
class TraceDatagramSource {
public:
    virtual ~TraceDatagramSource() = default;
    // The local port the probe is told to send to.
    virtual uint16_t LocalPort() = 0;
    // Waits up to the time-out for one datagram. False when none came; otherwise `size` bytes
    // of it (never more than `capacity`) are in the buffer and `sender` is where it came from.
    // Socket failures raise zel::sockets::error.
    virtual bool Receive(uint64_t timeout_us, uint8_t* buffer, std::size_t capacity,
                         std::size_t& size, zel::ip_address& sender) = 0;
};

// Opens the receiving end on the local address, at the first free port of [first, end).
using TraceSourceFactory = std::function<std::unique_ptr<TraceDatagramSource>(
    zel::ip_address local, uint16_t first_port, uint16_t end_port)>;

// The UDP socket that trace collections use unless a test gives another source.
std::unique_ptr<TraceDatagramSource> OpenUdpTraceSource(zel::ip_address local, uint16_t first_port,
                                                        uint16_t end_port);

class XQDevice final : public DeviceBase {
public:
    // Opens the connection for this device and, unless that timed out, reads the probe's
    // firmware version. A test may hand in a command logger of its own.
    XQDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger,
             std::shared_ptr<CommandLogger> command_logger = nullptr);
    ~XQDevice() override;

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
    // Older firmware sizes the registers of some processor kinds by the tables of kind 4.
    RegisterList RegisterEntries(const std::vector<uint32_t>& ids, uint32_t abi) override;

    // Where trace collections receive their datagrams; a test may give its own source. An
    // empty factory restores the UDP socket.
    void SetTraceSourceFactory(TraceSourceFactory factory);

private:
    // Sets a probe setting for the duration of one reset (see Reset).
    class ResetSettings;

    void ResetAndDebug(const TargetSelector& target);
    void TapReset();
    // The access options that the memory, register and context commands carry for a core.
    AccessOptions CoreOptions(const TargetSelector& target);
    [[noreturn]] static void Unsupported(const char* text = "");

    FirmwareVersion version_;
    std::map<TargetSelector, uint8_t> active_tcs_;
    TraceSourceFactory trace_sources_;
};

// A new XQ device over the connection, owned by the caller alone.
IDevice* CreateXQDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger);

} // namespace Nail
