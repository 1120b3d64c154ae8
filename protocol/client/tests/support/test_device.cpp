#include "protocol/client/tests/support/test_device.h"

#include "protocol/client/transaction_log.h"
#include "protocol/errors/error.h"

#include <algorithm>
#include <cstring>

namespace test_support {

namespace {

[[noreturn]] void absent() {
    Nail::Error::Raise(0x20002);
}

} // namespace

test_device::test_device(std::shared_ptr<scripted_transport> transport, zel::logger& logger)
    : Nail::DeviceBase(transport, logger,
                       Nail::MakeFakeTimerCommandLogger(logger, transport->GetIdentifier())),
      scripted_(transport) {
    SetClock([t = scripted_.get()] { return t->clock(); });
}

VrellSerialNum test_device::GetIdentifier() {
    return scripted_->identifier;
}

uint32_t test_device::SetJTAGClock(uint32_t khz) {
    return SetJtagClockAs(
        Nail::HasJtagClockCode(GetIdentifier()) ? JtagClockForm::code : JtagClockForm::hertz, khz);
}

uint32_t test_device::GetJTAGClock() {
    return GetJtagClockAs(Nail::HasJtagClockCode(GetIdentifier()) ? JtagClockForm::code
                                                                  : JtagClockForm::hertz);
}

integer_variant test_device::ReadSetting(const Nail::TargetSelector&, const std::string& name) {
    const auto found = settings.find(name);
    if (found == settings.end()) {
        Nail::Error::Raise(0x30002, "no setting " + name);
    }
    return found->second;
}

void test_device::WriteSetting(const Nail::TargetSelector&, const std::string& name,
                               const integer_variant& value, uint32_t type, Nail::SettingScope) {
    if (type != Nail::kSettingTypeUnsigned32) {
        Nail::Error::Raise(0x30002, "bad type");
    }
    settings[name] = value;
    setting_writes.push_back(name);
}

Nail::TamselStatus test_device::InquiryTarget(const Nail::TargetSelector& target, uint32_t) {
    ++inquiries;
    Nail::TamselStatus status;
    if (inquiry_bitmap) {
        StoreChannelBitmap(target, inquiry_bitmap->data(),
                           static_cast<uint32_t>(inquiry_bitmap->size()));
        status.channel_bitmap_valid = true;
    }
    if (inquiry_mask) {
        NoteChannelMask(target, *inquiry_mask);
    }
    return status;
}

void test_device::ReadMemory(const Nail::TargetSelector&, uint32_t, const TargetAddress& address,
                             uint32_t element_size, uint32_t element_count, void* buffer,
                             uint32_t& done, std::optional<uint32_t>, Nail::MemoryProgress*,
                             std::optional<uint32_t>) {
    ++memory_reads;
    done = element_count - std::min(element_count, memory_short_by);
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint64_t i = 0; i < uint64_t{done} * element_size; ++i) {
        const auto found = memory.find(address.value + i);
        bytes[i] = found != memory.end() ? found->second : 0;
    }
}

void test_device::WriteMemory(const Nail::TargetSelector&, uint32_t, const TargetAddress& address,
                              uint32_t element_size, uint32_t element_count, const void* buffer,
                              uint32_t& done, std::optional<uint32_t>, Nail::MemoryProgress*,
                              std::optional<uint32_t>) {
    ++memory_writes;
    done = element_count - std::min(element_count, memory_short_by);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (uint64_t i = 0; i < uint64_t{done} * element_size; ++i) {
        memory[address.value + i] = bytes[i];
    }
}

uint32_t test_device::ReadChannel(const Nail::TargetSelector& target, uint32_t channel,
                                  uint32_t count, uint8_t* destination, uint64_t budget_us,
                                  uint32_t* moved) {
    return ChannelRead<tsl::read_channel>(target, channel, count, destination, budget_us, moved);
}

uint32_t test_device::WriteChannel(const Nail::TargetSelector& target, uint32_t channel,
                                   uint32_t count, const uint8_t* source, uint64_t budget_us,
                                   uint32_t* moved) {
    return ChannelWrite<tsl::write_channel>(target, channel, count, source, budget_us, moved);
}

uint32_t test_device::MaxTransmitPayload() {
    return scripted_->MaxTransmitPayload(0);
}

uint32_t test_device::MaxReceivePayload() {
    return scripted_->MaxReceivePayload(0);
}

void test_device::WriteRegisters(const Nail::TargetSelector&, const Nail::RegisterList& entries,
                                 const std::vector<integer_variant>& values, uint32_t) {
    ++register_writes;
    for (std::size_t i = 0; i < entries.size() && i < values.size(); ++i) {
        registers[entries[i].index] = values[i];
    }
}

std::vector<integer_variant> test_device::ReadRegisters(const Nail::TargetSelector&,
                                                        const Nail::RegisterList& entries,
                                                        uint32_t) {
    ++register_reads;
    std::vector<integer_variant> values;
    for (const xq::register_entry& entry : entries) {
        const auto found = registers.find(entry.index);
        values.push_back(found != registers.end()
                             ? found->second
                             : integer_variant::from_bytes(uint64_t{0}, entry.size, false));
    }
    return values;
}

Nail::ReadModWriteResult
test_device::ReadModWriteRegisters(const Nail::TargetSelector& target,
                                   const Nail::RegisterList& entries, uint64_t value, uint64_t mask,
                                   const Nail::ReadModWriteOptions& options, uint32_t abi) {
    return GenericReadModWriteRegisters(target, entries, value, mask, options, abi);
}

void test_device::FlashStart(uint32_t image_size) {
    flash_size = image_size;
}

void test_device::FlashData(const uint8_t*, uint32_t length) {
    flash_chunks.push_back(length);
}

void test_device::FlashEnd(zel::progress& progress) {
    timeout_during_flash_end = GetCommandTimeout();
    if (flash_end_percentage >= 0) {
        progress.set_percentage(flash_end_percentage);
    }
    if (flash_end_fails) {
        Nail::Error::Raise(0x20003, "flash end");
    }
}

Nail::CoreConfig test_device::ReadCoreConfig(const Nail::TargetSelector&) {
    ++core_config_reads;
    return core_config;
}

Nail::MessageBuffer test_device::ReadContext(const Nail::TargetSelector&, uint32_t context,
                                             uint32_t byte_count, uint32_t) {
    last_context = context;
    last_context_size = byte_count;
    return Nail::MessageBuffer::CopyOf(context_block.data(), context_block.size());
}

void test_device::WriteContext(const Nail::TargetSelector&, uint32_t context,
                               const Nail::MessageBuffer& data, uint32_t) {
    last_context = context;
    last_context_size = static_cast<uint32_t>(data.size());
    context_block.assign(data.data(), data.data() + data.size());
}

uint32_t test_device::GetProbeTypeCode() {
    absent();
}

Nail::AccessOptions test_device::DefaultAccessOptions() {
    absent();
}

Nail::ProductId test_device::ReadProductId() {
    absent();
}

void test_device::ReflashFirmware(std::istream&, const std::string&, zel::progress&) {
    absent();
}

void test_device::AutoDetect(const std::vector<uint8_t>&) {
    absent();
}

void test_device::Reset(const Nail::TargetSelector&, Nail::ResetType, bool) {
    absent();
}

Nail::ProbeConfig test_device::ReadConfig(const Nail::TargetSelector&) {
    absent();
}

void test_device::WriteConfig(const Nail::ProbeConfig&) {
    absent();
}

Nail::TraceConfig test_device::ReadTraceConfig() {
    absent();
}

void test_device::WriteTraceConfig(const Nail::TraceConfig&) {
    absent();
}

std::vector<uint32_t> test_device::ProbeTDD() {
    absent();
}

void test_device::LoadTDD(const std::vector<uint32_t>&) {
    absent();
}

uint32_t test_device::GetXQMode() {
    absent();
}

void test_device::EnableCore(const Nail::TargetSelector&, uint8_t) {
    absent();
}

std::string test_device::ReadDiagnosticFileList(const Nail::TargetSelector&) {
    absent();
}

std::string test_device::ReadDiagnosticFile(const Nail::TargetSelector&, const std::string&) {
    absent();
}

Nail::SettingMap test_device::GetSettingList() {
    absent();
}

std::string test_device::ReadSettingList(const Nail::TargetSelector&) {
    absent();
}

Nail::TargetStatus test_device::Inquiry(const Nail::TargetSelector&, uint32_t) {
    absent();
}

void test_device::ResetEventHistory(const Nail::TargetSelector&) {
    absent();
}

void test_device::WriteConsoleConfig(const Nail::TargetSelector&) {
    absent();
}

void test_device::RunTargets(const std::vector<Nail::TargetSelector>&) {
    absent();
}

void test_device::Resume(const std::vector<Nail::TargetSelector>&, uint32_t) {
    absent();
}

void test_device::Suspend(const std::vector<Nail::TargetSelector>&) {
    absent();
}

Nail::ConsoleConfig test_device::ReadConsoleConfig(const Nail::TargetSelector&) {
    absent();
}

Nail::ProfileData test_device::ProfileDataRequest(const Nail::TargetSelector&,
                                                  const Nail::ProfileRequest&) {
    absent();
}

Nail::JtagScanResult test_device::JtagScan(uint32_t, const std::vector<uint8_t>&, uint32_t,
                                           const std::vector<uint8_t>&) {
    absent();
}

Nail::ReadModWriteResult test_device::ReadModWrite(const Nail::TargetSelector&,
                                                   const TargetAddress&, uint32_t, uint32_t,
                                                   const Nail::ReadModWriteOptions&, uint32_t,
                                                   uint32_t, std::optional<uint32_t>) {
    absent();
}

void test_device::CacheOperation(const Nail::TargetSelector&, uint64_t, uint32_t, uint32_t,
                                 uint32_t, uint32_t) {
    absent();
}

uint8_t test_device::GetActiveTC(const Nail::TargetSelector&) {
    absent();
}

void test_device::SetActiveTC(const Nail::TargetSelector&, uint8_t) {
    absent();
}

void test_device::BindTC(const Nail::TargetSelector&, uint8_t, uint64_t) {
    absent();
}

std::vector<uint8_t> test_device::GetTCs(const Nail::TargetSelector&) {
    absent();
}

Nail::TCStatus test_device::GetTCStatus(const Nail::TargetSelector&) {
    absent();
}

Nail::TlbEntry test_device::ReadTLB(const Nail::TargetSelector&, uint32_t, uint8_t) {
    absent();
}

void test_device::WriteTLB(const Nail::TargetSelector&, uint32_t, uint8_t, const Nail::TlbEntry&) {
    absent();
}

void test_device::RemoteBreakpoint(const Nail::TargetSelector&, uint8_t, uint64_t, uint32_t,
                                   const std::vector<uint8_t>&) {
    absent();
}

void test_device::RemoteBreakpointClear(const Nail::TargetSelector&, uint8_t, uint64_t, uint32_t,
                                        const std::vector<uint8_t>&) {
    absent();
}

void test_device::WriteCache(const Nail::TargetSelector&, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, const void*,
                             uint32_t) {
    absent();
}

Nail::CacheReadResult test_device::ReadCache(const Nail::TargetSelector&, uint32_t, uint32_t,
                                             uint32_t, uint32_t, const Nail::CacheFlags&, void*,
                                             uint32_t) {
    absent();
}

std::vector<uint32_t> test_device::DclRunNow(const Nail::TargetSelector&,
                                             const std::vector<uint32_t>&,
                                             const std::vector<uint32_t>&) {
    absent();
}

uint32_t test_device::DclSetupCommandList(const Nail::TargetSelector&,
                                          const std::vector<uint32_t>&) {
    absent();
}

void test_device::DclRemoveCommandList(const Nail::TargetSelector&, uint32_t) {
    absent();
}

void test_device::DclAttachCommandList(const Nail::TargetSelector&, uint32_t, uint32_t) {
    absent();
}

void test_device::DclDetachCommandList(const Nail::TargetSelector&, uint32_t, uint32_t) {
    absent();
}

uint32_t test_device::DclSetupTimedEvent(const Nail::TargetSelector&, uint32_t, uint32_t) {
    absent();
}

void test_device::DclRemoveEvent(const Nail::TargetSelector&, uint32_t) {
    absent();
}

void test_device::DclFlushAll(const Nail::TargetSelector&) {
    absent();
}

Nail::TraceState test_device::PollTrace(const Nail::TargetSelector&) {
    absent();
}

Nail::TraceSetup test_device::ConfigureTrace(const Nail::TargetSelector&, uint32_t, uint32_t,
                                             uint32_t, uint32_t, uint64_t, const std::string&) {
    absent();
}

Nail::TraceCountResult test_device::TraceCount(const Nail::TargetSelector&, uint64_t) {
    absent();
}

std::pair<uint32_t, uint32_t> test_device::PollXQTrace() {
    absent();
}

void test_device::DumpXQTraceData(uint32_t, uint32_t, uint32_t, uint32_t) {
    absent();
}

uint32_t test_device::GetXQTracePacket(uint32_t, uint32_t, void*) {
    absent();
}

void test_device::CollectXQTracePackets(uint16_t, uint16_t, uint32_t, uint32_t, zel::progress&,
                                        Nail::TracePacketSink&) {
    absent();
}

uint32_t test_device::CreateTeam(const std::vector<Nail::TargetSelector>&) {
    absent();
}

void test_device::DeleteTeam(uint32_t) {
    absent();
}

Nail::TeamMap test_device::ListTeams() {
    absent();
}

void test_device::FlashDeviceConfigure(const Nail::TargetSelector&, const tsl::flash_device_record&,
                                       const std::string&) {
    absent();
}

std::vector<tsl::flash_device_record> test_device::FlashDeviceList(const Nail::TargetSelector&) {
    absent();
}

std::string test_device::FlashDeviceSettings(const Nail::TargetSelector&, const std::string&) {
    absent();
}

void test_device::FlashDeviceRemove(const Nail::TargetSelector&, const std::string&) {
    absent();
}

void test_device::FlashDeviceCommand(const Nail::TargetSelector&, uint32_t, uint64_t, uint64_t) {
    absent();
}

} // namespace test_support
