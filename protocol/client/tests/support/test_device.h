/*
 * Declares a device whose target side is plain public data, so a test can set up a case by filling
 * fields and check it by reading counters and recorded lists afterwards. The overrides take the
 * place of the dialect's operations, while what Nail::DeviceBase implements itself stays in force
 * around them. Counters and lists start at zero or empty with each object and nothing declared
 * here resets them, so a test with two phases has to clear them or compare differences. No lock
 * guards the fields; use from one thread is assumed.
 */
#pragma once

// A device of the test's own over the device base: the dialect's part is a small model with
// state (settings, target memory, register values, a context block, channel readiness, firmware
// steps), and every operation the tests do not need raises CON code 2 as an absent one does.

#include "protocol/client/device_base.h"
#include "protocol/client/tests/support/scripted_transport.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The override on each operation makes the compiler reject a declaration whose signature no longer
// matches the base. Without it a changed base method would quietly leave its counterpart here as
// an unrelated overload, and calls through the base would miss the model.
class test_device : public Nail::DeviceBase {
public:
    // The transport is shared rather than handed over, so a test can keep its own pointer and go
    // on scripting replies or reading traffic while the device holds the same object. The logger
    // comes by reference and stays the caller's.
    test_device(std::shared_ptr<scripted_transport> transport, zel::logger& logger);

    // Model state.
    Nail::SettingMap settings;
    // A list besides the map because order and repeats matter: a setting switched off and then
    // back on leaves the map as it was, while two entries here can still show both steps.
    std::vector<std::string> setting_writes;
    // One entry for each byte address. The 64-bit key keeps 0x180001000 apart from 0x80001000. An
    // address that was not placed differs from one holding zero, so look it up with find() or
    // count(); operator[] would insert a zero byte and change the model.
    std::map<uint64_t, uint8_t> memory;
    // A memory transfer moves this many elements fewer than asked (never below 0).
    uint32_t memory_short_by = 0;
    // Plain counters next to the data, since the bytes alone cannot tell one large transfer from
    // several small ones.
    int memory_reads = 0;
    int memory_writes = 0;
    // integer_variant lets registers of different widths share the map, for example a 32-bit value
    // beside a 64-bit one.
    std::map<uint32_t, integer_variant> registers;
    int register_reads = 0;
    int register_writes = 0;
    std::vector<uint8_t> context_block;
    uint32_t last_context = 0;
    uint32_t last_context_size = 0;
    // Independent of the layout below: RegisterFormat returns layout whatever configuration it is
    // given. A test that changes the byte order here has to change layout as well if the two are
    // meant to agree.
    Nail::CoreConfig core_config;
    Nail::RegisterLayout layout;
    int core_config_reads = 0;
    // GetFirmwareVersion returns a copy of this as it stands at the call, so a test may change it
    // between calls. ReadVersion does not touch it.
    Nail::FirmwareVersion firmware;
    int inquiries = 0;
    // Empty means that no bitmap was supplied, which is a different case from a bitmap of zeros.
    // The mask below makes the same distinction between unset and 0.
    std::optional<std::vector<uint8_t>> inquiry_bitmap;
    std::optional<uint8_t> inquiry_mask;
    // A list rather than a total, so the split can be checked as well as the sum: 20 bytes in
    // chunks of 8 would give 8, 8, 4.
    std::vector<uint32_t> flash_chunks;
    uint32_t flash_size = 0;
    // A time-out that is raised for one operation and put back afterwards can be seen only while
    // that operation runs, hence a field of its own instead of a check after the call.
    uint64_t timeout_during_flash_end = 0;
    bool flash_end_fails = false;
    // What FlashEnd reports on its progress; nothing when negative.
    double flash_end_percentage = -1;
    // Incremented by ReadVersion, which does nothing else, so the count is the whole effect of
    // asking for the version again.
    int version_reads = 0;
    // One entry for each NoteReplyStatus call, in call order and with repeats kept.
    std::vector<Nail::TargetSelector> noted_replies;

    // The clock operations in the form of the probe's kind.
    uint32_t SetJTAGClock(uint32_t khz) override;
    uint32_t GetJTAGClock() override;
    VrellSerialNum GetIdentifier() override;
    Nail::FirmwareVersion GetFirmwareVersion() override { return firmware; }
    integer_variant ReadSetting(const Nail::TargetSelector& target,
                                const std::string& name) override;
    void WriteSetting(const Nail::TargetSelector& target, const std::string& name,
                      const integer_variant& value, uint32_t type,
                      Nail::SettingScope scope) override;
    Nail::TamselStatus InquiryTarget(const Nail::TargetSelector& target, uint32_t kind) override;
    // The count comes back through a reference, not as the result, so the caller can still read it
    // when an exception ends the transfer. An empty data_order is distinct from order 0, and the
    // progress is a pointer because a caller may have none.
    void ReadMemory(const Nail::TargetSelector& target, uint32_t memory_type,
                    const TargetAddress& address, uint32_t element_size, uint32_t element_count,
                    void* buffer, uint32_t& done, std::optional<uint32_t> data_order,
                    Nail::MemoryProgress* progress, std::optional<uint32_t> asid) override;
    void WriteMemory(const Nail::TargetSelector& target, uint32_t memory_type,
                     const TargetAddress& address, uint32_t element_size, uint32_t element_count,
                     const void* buffer, uint32_t& done, std::optional<uint32_t> data_order,
                     Nail::MemoryProgress* progress, std::optional<uint32_t> asid) override;
    // Besides the returned count, moved gives the caller a place to find the count after an
    // exception, when there is no return value. WriteChannel follows the same form.
    uint32_t ReadChannel(const Nail::TargetSelector& target, uint32_t channel, uint32_t count,
                         uint8_t* destination, uint64_t budget_us, uint32_t* moved) override;
    uint32_t WriteChannel(const Nail::TargetSelector& target, uint32_t channel, uint32_t count,
                          const uint8_t* source, uint64_t budget_us, uint32_t* moved) override;

    uint32_t MaxTransmitPayload() override;
    uint32_t MaxReceivePayload() override;
    void WriteRegisters(const Nail::TargetSelector& target, const Nail::RegisterList& entries,
                        const std::vector<integer_variant>& values, uint32_t abi) override;
    std::vector<integer_variant> ReadRegisters(const Nail::TargetSelector& target,
                                               const Nail::RegisterList& entries,
                                               uint32_t abi) override;
    Nail::ReadModWriteResult ReadModWriteRegisters(const Nail::TargetSelector& target,
                                                   const Nail::RegisterList& entries,
                                                   uint64_t value, uint64_t mask,
                                                   const Nail::ReadModWriteOptions& options,
                                                   uint32_t abi) override;
    void FlashStart(uint32_t image_size) override;
    void FlashData(const uint8_t* data, uint32_t length) override;
    void FlashEnd(zel::progress& progress) override;
    Nail::CoreConfig ReadCoreConfig(const Nail::TargetSelector& target) override;
    void ReadVersion() override { ++version_reads; }
    Nail::MessageBuffer ReadContext(const Nail::TargetSelector& target, uint32_t context,
                                    uint32_t byte_count, uint32_t abi) override;
    void WriteContext(const Nail::TargetSelector& target, uint32_t context,
                      const Nail::MessageBuffer& data, uint32_t abi) override;
    // The configuration is ignored on purpose, as the unnamed parameter shows; the test decides
    // the layout through the field.
    Nail::RegisterLayout RegisterFormat(const Nail::CoreConfig&) override { return layout; }
    // Keeps the selector by value and drops the reply, so nothing recorded here depends on the
    // lifetime of the message buffer.
    void NoteReplyStatus(const Nail::TargetSelector& target, const Nail::MessageBuffer&) override {
        noted_replies.push_back(target);
    }

    // Absent in this model.
    uint32_t GetProbeTypeCode() override;
    Nail::AccessOptions DefaultAccessOptions() override;
    Nail::ProductId ReadProductId() override;
    void ReflashFirmware(std::istream& image, const std::string& name,
                         zel::progress& progress) override;
    void AutoDetect(const std::vector<uint8_t>&) override;
    void Reset(const Nail::TargetSelector&, Nail::ResetType, bool) override;
    Nail::ProbeConfig ReadConfig(const Nail::TargetSelector&) override;
    void WriteConfig(const Nail::ProbeConfig&) override;
    Nail::TraceConfig ReadTraceConfig() override;
    void WriteTraceConfig(const Nail::TraceConfig&) override;
    std::vector<uint32_t> ProbeTDD() override;
    void LoadTDD(const std::vector<uint32_t>&) override;
    uint32_t GetXQMode() override;
    void EnableCore(const Nail::TargetSelector&, uint8_t) override;
    std::string ReadDiagnosticFileList(const Nail::TargetSelector&) override;
    std::string ReadDiagnosticFile(const Nail::TargetSelector&, const std::string&) override;
    Nail::SettingMap GetSettingList() override;
    std::string ReadSettingList(const Nail::TargetSelector&) override;
    Nail::TargetStatus Inquiry(const Nail::TargetSelector&, uint32_t) override;
    void ResetEventHistory(const Nail::TargetSelector&) override;
    void WriteConsoleConfig(const Nail::TargetSelector&) override;
    void RunTargets(const std::vector<Nail::TargetSelector>&) override;
    void Resume(const std::vector<Nail::TargetSelector>&, uint32_t) override;
    void Suspend(const std::vector<Nail::TargetSelector>&) override;
    Nail::ConsoleConfig ReadConsoleConfig(const Nail::TargetSelector&) override;
    Nail::ProfileData ProfileDataRequest(const Nail::TargetSelector&,
                                         const Nail::ProfileRequest&) override;
    Nail::JtagScanResult JtagScan(uint32_t, const std::vector<uint8_t>&, uint32_t,
                                  const std::vector<uint8_t>&) override;
    Nail::ReadModWriteResult ReadModWrite(const Nail::TargetSelector&, const TargetAddress&,
                                          uint32_t, uint32_t, const Nail::ReadModWriteOptions&,
                                          uint32_t, uint32_t, std::optional<uint32_t>) override;
    void CacheOperation(const Nail::TargetSelector&, uint64_t, uint32_t, uint32_t, uint32_t,
                        uint32_t) override;
    uint8_t GetActiveTC(const Nail::TargetSelector&) override;
    void SetActiveTC(const Nail::TargetSelector&, uint8_t) override;
    void BindTC(const Nail::TargetSelector&, uint8_t, uint64_t) override;
    std::vector<uint8_t> GetTCs(const Nail::TargetSelector&) override;
    Nail::TCStatus GetTCStatus(const Nail::TargetSelector&) override;
    Nail::TlbEntry ReadTLB(const Nail::TargetSelector&, uint32_t, uint8_t) override;
    void WriteTLB(const Nail::TargetSelector&, uint32_t, uint8_t, const Nail::TlbEntry&) override;
    void RemoteBreakpoint(const Nail::TargetSelector&, uint8_t, uint64_t, uint32_t,
                          const std::vector<uint8_t>&) override;
    void RemoteBreakpointClear(const Nail::TargetSelector&, uint8_t, uint64_t, uint32_t,
                               const std::vector<uint8_t>&) override;
    void WriteCache(const Nail::TargetSelector&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                    uint32_t, uint32_t, uint32_t, uint8_t, const void*, uint32_t) override;
    Nail::CacheReadResult ReadCache(const Nail::TargetSelector&, uint32_t, uint32_t, uint32_t,
                                    uint32_t, const Nail::CacheFlags&, void*, uint32_t) override;
    std::vector<uint32_t> DclRunNow(const Nail::TargetSelector&, const std::vector<uint32_t>&,
                                    const std::vector<uint32_t>&) override;
    uint32_t DclSetupCommandList(const Nail::TargetSelector&,
                                 const std::vector<uint32_t>&) override;
    void DclRemoveCommandList(const Nail::TargetSelector&, uint32_t) override;
    void DclAttachCommandList(const Nail::TargetSelector&, uint32_t, uint32_t) override;
    void DclDetachCommandList(const Nail::TargetSelector&, uint32_t, uint32_t) override;
    uint32_t DclSetupTimedEvent(const Nail::TargetSelector&, uint32_t, uint32_t) override;
    void DclRemoveEvent(const Nail::TargetSelector&, uint32_t) override;
    void DclFlushAll(const Nail::TargetSelector&) override;
    Nail::TraceState PollTrace(const Nail::TargetSelector&) override;
    Nail::TraceSetup ConfigureTrace(const Nail::TargetSelector&, uint32_t, uint32_t, uint32_t,
                                    uint32_t, uint64_t, const std::string&) override;
    Nail::TraceCountResult TraceCount(const Nail::TargetSelector&, uint64_t) override;
    std::pair<uint32_t, uint32_t> PollXQTrace() override;
    void DumpXQTraceData(uint32_t, uint32_t, uint32_t, uint32_t) override;
    uint32_t GetXQTracePacket(uint32_t, uint32_t, void*) override;
    void CollectXQTracePackets(uint16_t, uint16_t, uint32_t, uint32_t, zel::progress&,
                               Nail::TracePacketSink&) override;
    uint32_t CreateTeam(const std::vector<Nail::TargetSelector>&) override;
    void DeleteTeam(uint32_t) override;
    Nail::TeamMap ListTeams() override;
    void FlashDeviceConfigure(const Nail::TargetSelector&, const tsl::flash_device_record&,
                              const std::string&) override;
    std::vector<tsl::flash_device_record> FlashDeviceList(const Nail::TargetSelector&) override;
    std::string FlashDeviceSettings(const Nail::TargetSelector&, const std::string&) override;
    void FlashDeviceRemove(const Nail::TargetSelector&, const std::string&) override;
    void FlashDeviceCommand(const Nail::TargetSelector&, uint32_t, uint64_t, uint64_t) override;

private:
    // The same transport the constructor received, held under its own type so that members
    // peculiar to the scripted link can be reached without a cast. Holding a share also keeps it
    // alive as long as the device.
    std::shared_ptr<scripted_transport> scripted_;
};

} // namespace test_support
