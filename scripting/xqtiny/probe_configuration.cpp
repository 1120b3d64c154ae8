// The XQtiny methods that reach the probe rather than a core: its connection options, its
// knowledge of the JTAG layout, trace capture, flash devices and its own firmware.

#include "bsp/legacy_board_table.h"
#include "foundation/text/strings.h"
#include "protocol/messages/text_form.h"
#include "scripting/values/callback_adaptors.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/name_tables.h"
#include "scripting/xqtiny/probe_discovery.h"
#include "scripting/xqtiny/probe_target.h"
#include "scripting/xqtiny/result_conversions.h"
#include "scripting/xqtiny/result_lists.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <fstream>
#include <map>

namespace Scripting {
namespace {

const char* const not_scanned_text =
    "The XQ has not scanned the target yet, call AutoDetect or WriteXQConfigurationData";
const char* const scan_only_text =
    "The XQ is in scanonly mode, call AutoDetect or WriteXQConfigurationData";
const char* const firmware_unreadable_format = "Cannot open firmware file '%s'";
const char* const firmware_empty_format = "Firmware file '%s' is empty";

// Trace and flash devices need the board table: the device is got with detection.
ProbeTarget DetectedTarget(const XQtiny& tiny) {
    return SelectedTarget(tiny, true, TargetForm::Thread);
}

} // namespace

void XQtinyImpl::ResetProbeState() {
    GetDevice(false)->Reset(Nail::TargetSelector(0, 0, 0, -1), Nail::ResetType::probe, false);
    xqMode.reset();
    SetBoardTable(bsp::LegacyBoardTable());
    detectionData.clear();
    ClearTargetCaches();
    // With the mode forgotten this reads it again (and the board table in modes 1 and 2).
    GetDevice(false)->ClearCoreConfigCache();
}

void XQtinyImpl::Rescan() {
    xqMode.reset();
    SetBoardTable(bsp::LegacyBoardTable());
    detectionData.clear();
    ClearTargetCaches();
    GetDevice(false)->ClearCoreConfigCache();
    GetDevice(false);
}

void XQtinyImpl::AutoDetectWith(const std::vector<std::uint8_t>& tapology) {
    ResetProbeState();
    GetDevice(true, tapology);
}

void XQtinyImpl::LoadConfiguration(const std::vector<std::uint32_t>& words) {
    ResetProbeState();
    GetDevice(false)->LoadTDD(words);
    xqMode.reset();
    GetDevice(true);
}

Any XQtiny::GetCommsSettings() {
    const Nail::OptionMap options = GetImpl()->GetDevice(false)->GetOptions();
    return Any(options);
}

void XQtiny::SetCommsSetting(const std::string& name, const Any& value) {
    const std::string text = to_text(value);
    GetImpl()->GetDevice(false)->GetOptionsMutable()[name] = text;
}

Any XQtiny::ProbeInfo() {
    // The probe describes itself in texts; the numeric ones reach scripts as numbers.
    std::map<std::string, Any> mapping;
    for (const auto& entry : GetImpl()->GetDevice(false)->GetCapabilities()) {
        mapping[entry.first] = ProbeInfoEntry(entry.first, entry.second).get_element(1);
    }
    return Any(mapping);
}

void XQtiny::XQReset() {
    GetImpl()->ResetProbeState();
}

void XQtiny::AutoDetect() {
    AutoDetect(Any());
}

void XQtiny::AutoDetect(const Any& tapology) {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    connection->AutoDetectWith(tapology.empty() ? std::vector<std::uint8_t>()
                                                : tapology.ToUInt8Vector());
}

void XQtiny::WriteXQConfigurationData(const Any& data) {
    const std::vector<std::uint32_t> words = data.ToUInt32Vector();
    // Malformed tables are refused by the reader before the probe is touched.
    bsp::ReadLegacyBoardTable(words);
    GetImpl()->LoadConfiguration(words);
}

Any XQtiny::ReadXQConfigurationData() {
    return ReadXQConfigurationData(true);
}

Any XQtiny::ReadXQConfigurationData(bool refresh) {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    if (refresh) {
        const std::uint32_t mode = connection->GetDevice(false)->GetXQMode();
        if (mode == XQModeUncommitted) {
            ThrowError(not_scanned_text);
        }
        if (mode == XQModeScanOnly) {
            ThrowError(scan_only_text);
        }
        connection->Rescan();
    }
    return Any(connection->detectionData);
}

Any XQtiny::PollTrace() {
    const ProbeTarget probe = DetectedTarget(*this);
    const Nail::TraceState state = probe.device->PollTrace(probe.target);
    return MakeTuple(Nail::TraceStatusName(static_cast<std::int32_t>(state.status)),
                     std::uint64_t{state.data_count});
}

Any XQtiny::ConfigureTrace(const std::string& command, const std::string& type) {
    return ConfigureTrace(command, type, 0, 0, 0, std::string());
}

Any XQtiny::ConfigureTrace(const std::string& command, const std::string& type,
                           std::uint32_t connectionOrSize) {
    return ConfigureTrace(command, type, connectionOrSize, 0, 0, std::string());
}

Any XQtiny::ConfigureTrace(const std::string& command, const std::string& type,
                           std::uint32_t connectionOrSize, std::uint32_t channelOrPort) {
    return ConfigureTrace(command, type, connectionOrSize, channelOrPort, 0, std::string());
}

Any XQtiny::ConfigureTrace(const std::string& command, const std::string& type,
                           std::uint32_t connectionOrSize, std::uint32_t channelOrPort,
                           std::uint64_t offset) {
    return ConfigureTrace(command, type, connectionOrSize, channelOrPort, offset, std::string());
}

Any XQtiny::ConfigureTrace(const std::string& command, const std::string& type,
                           std::uint32_t connectionOrSize, std::uint32_t channelOrPort,
                           std::uint64_t offset, const std::string& fileName) {
    const std::int32_t commandCode = ParseTraceCommand(command, RejectUnknownValue);
    const std::int32_t typeCode = ParseTraceType(type, RejectUnknownValue);
    const ProbeTarget probe = DetectedTarget(*this);
    const Nail::TraceSetup setup = probe.device->ConfigureTrace(
        probe.target, static_cast<std::uint32_t>(commandCode), static_cast<std::uint32_t>(typeCode),
        connectionOrSize, channelOrPort, offset, fileName);
    return MakeTuple(std::uint32_t{setup.record_size}, std::uint32_t{setup.port});
}

Any XQtiny::TraceCount(std::uint64_t count) {
    const ProbeTarget probe = DetectedTarget(*this);
    const Nail::TraceCountResult result = probe.device->TraceCount(probe.target, count);
    // The offset keeps all its bits: the reply carries 64 of them.
    return MakeTuple(std::uint64_t{result.records}, std::uint64_t{result.offset});
}

void XQtiny::FlashDeviceConfigure(const std::string& name, std::uint64_t address,
                                  std::uint64_t size, const std::string& settings) {
    const ProbeTarget probe = DetectedTarget(*this);
    tsl::flash_device_record record;
    record.name = name;
    record.address = address;
    record.size = size;
    probe.device->FlashDeviceConfigure(probe.target, record, settings);
}

Any XQtiny::FlashDeviceList() {
    const ProbeTarget probe = DetectedTarget(*this);
    std::vector<Any> entries;
    for (const tsl::flash_device_record& record : probe.device->FlashDeviceList(probe.target)) {
        entries.push_back(FlashDeviceEntry(record));
    }
    return Any(entries);
}

std::string XQtiny::FlashDeviceSettings(const std::string& name) {
    const ProbeTarget probe = DetectedTarget(*this);
    return probe.device->FlashDeviceSettings(probe.target, name);
}

void XQtiny::FlashDeviceRemove(const std::string& name) {
    const ProbeTarget probe = DetectedTarget(*this);
    probe.device->FlashDeviceRemove(probe.target, name);
}

void XQtiny::FlashDeviceCommand(const std::string& command, std::uint64_t address,
                                std::uint64_t size) {
    const std::int32_t code = FlashCommandCode(command, RejectUnknownValue);
    const ProbeTarget probe = DetectedTarget(*this);
    probe.device->FlashDeviceCommand(probe.target, static_cast<std::uint32_t>(code), address, size);
}

std::int32_t XQtiny::GetFirmwareFlashCode() {
    return static_cast<std::int32_t>(GetImpl()->GetDevice(false)->GetProbeTypeCode());
}

void XQtiny::ReflashFirmware(const std::string& fileName, const Any& progress) {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    std::ifstream image(fileName, std::ios::in | std::ios::binary);
    if (!image) {
        ThrowInvalidArg(zel::format_text(firmware_unreadable_format, fileName.c_str()), "FileName");
    }
    // A probe given no image would be left without firmware: refuse before anything is sent.
    if (image.peek() == std::ifstream::traits_type::eof()) {
        ThrowInvalidArg(zel::format_text(firmware_empty_format, fileName.c_str()), "FileName");
    }
    PassThroughExceptions policy;
    const boost::shared_ptr<zel::progress> reporter = MakeProgress(&policy, progress);
    connection->GetDevice(false)->ReflashFirmware(image, fileName, *reporter);
}

void XQtiny::ReflashFirmware(const std::string& fileName, const Any& progress, const Any&) {
    ReflashFirmware(fileName, progress);
}

} // namespace Scripting
