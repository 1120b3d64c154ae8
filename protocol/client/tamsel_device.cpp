// The Tamsel device: construction, what the probe tells about itself, its settings, scan-chain
// set-up, diagnostic files and firmware download.

#include "protocol/client/tamsel_device.h"

#include "foundation/numbers/large_int.h"
#include "foundation/text/strings.h"
#include "protocol/client/client_common.h"
#include "protocol/errors/error.h"
#include "protocol/messages/tsl_flash_trace_commands.h"
#include "protocol/messages/tsl_probe_commands.h"
#include "protocol/messages/tsl_target_commands.h"
#include "protocol/messages/xq_device_support.h"

#include <cstring>
#include <limits>

namespace Nail {

namespace {

const char* const tapology_capability = "tapology";

// The time-out factors of the long-running probe commands.
constexpr uint32_t autodetect_factor = 5;
constexpr uint32_t config_factor = 5;
constexpr uint32_t tdd_factor = 5;
constexpr uint32_t reset_factor = 10;

// The diagnostic file reply's fixed fields and framing take this much of each receive.
constexpr uint32_t diagnostic_file_overhead = 20;

using TimeoutScale = ScopedTimeoutScale<DeviceBase>;

std::string CapabilityText(const CapabilityMap& capabilities, const std::string& key) {
    const auto found = capabilities.find(key);
    return found != capabilities.end() ? found->second : std::string(capability_absent);
}

} // namespace

TamselDevice::TamselDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger,
                           std::shared_ptr<CommandLogger> command_logger)
    : DeviceBase(std::move(transport), logger, std::move(command_logger)) {
    Transport().Open(*this);
    if (!Transport().HasTimedOut()) {
        ReadVersion();
    }
}

TamselDevice::~TamselDevice() {
    single_step_pending_ = false;
}

IDevice* CreateTamselDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger) {
    return new TamselDevice(std::move(transport), logger);
}

void TamselDevice::Unsupported() {
    Error::Raise(unknown_command_number);
}

bool TamselDevice::FirmwareAtLeast(int32_t major, int32_t minor, int32_t build, int32_t revision) {
    return !FirmwareOlderThan(GetFirmwareVersion(), major, minor, build, revision);
}

bool TamselDevice::IsQuillbox() {
    return KnownIdentifier().type == VrellSerialNum::Quillbox;
}

bool TamselDevice::VariableParamsBigEndian() const {
    return probe_info_.default_access_options.variable_params_order == 1;
}

bool TamselDevice::RegisterDataBigEndian() const {
    return probe_info_.default_access_options.register_data_order == 1;
}

void TamselDevice::UseProbeOrders(CommandBase& command) const {
    ApplyByteOrders(command.print_options, probe_info_.default_access_options);
}

void TamselDevice::ReadVersion() {
    Command<tsl::read_probe_info> command;
    Execute(command);
    // Everything is taken from the reply before anything is replaced, so a reply that cannot
    // be read leaves the device as it was.
    TamselProbeInfo info;
    info.product = command.product();
    info.model = command.model();
    info.serial = command.serial();
    info.date = command.date();
    info.time = command.time();
    info.vmajor = command.vmajor();
    info.vminor = command.vminor();
    info.revision = command.revision();
    info.build_number = command.build_number();
    info.product_flash_code = command.product_flash_code();
    info.default_access_options = DecodeByteOrderFlags(command.endian());
    info.max_transfer_size = command.max_transfer_size();
    const MessageBuffer capabilities_bytes = command.Reply();
    std::string capabilities_text;
    if (!capabilities_bytes.empty()) {
        capabilities_text.assign(reinterpret_cast<const char*>(capabilities_bytes.data()),
                                 static_cast<std::size_t>(capabilities_bytes.size()));
    }
    CapabilityMap capabilities = ParseCapabilities(capabilities_text);

    probe_info_ = std::move(info);
    MutableCapabilities() = std::move(capabilities);
}

FirmwareVersion TamselDevice::GetFirmwareVersion() {
    return TamselFirmwareVersion(probe_info_);
}

uint32_t TamselDevice::GetProbeTypeCode() {
    Command<tsl::read_probe_info> command;
    Execute(command);
    return command.product_flash_code();
}

uint32_t TamselDevice::SetJTAGClock(uint32_t khz) {
    return SetJtagClockAs(JtagClockForm::hertz, khz);
}

uint32_t TamselDevice::GetJTAGClock() {
    return GetJtagClockAs(JtagClockForm::hertz);
}

VrellSerialNum TamselDevice::GetIdentifier() {
    return KnownIdentifier();
}

const VrellSerialNum& TamselDevice::KnownIdentifier() {
    if (!identifier_read_ || identifier_serial_ != probe_info_.serial) {
        identifier_ = VrellSerialNum::FromAnyText(probe_info_.serial);
        identifier_serial_ = probe_info_.serial;
        identifier_read_ = true;
    }
    return identifier_;
}

AccessOptions TamselDevice::DefaultAccessOptions() {
    return probe_info_.default_access_options;
}

ProductId TamselDevice::ReadProductId() {
    Command<tsl::read_probe_info> command;
    Execute(command);
    ProductId id;
    id.product = command.product();
    id.model = command.model();
    id.serial = command.serial();
    id.test_date = command.date();
    return id;
}

void TamselDevice::ReflashFirmware(std::istream& image, const std::string& name,
                                   zel::progress& progress) {
    ReflashFromStream(image, name, progress);
}

void TamselDevice::AutoDetect(const std::vector<uint8_t>& scan_chain) {
    TimeoutScale scale(*this, autodetect_factor);
    if (scan_chain.empty()) {
        Command<tsl::autodetect> command;
        Execute(command);
        return;
    }
    if (CapabilityText(GetCapabilities(), tapology_capability) == capability_absent) {
        Error::Raise(bad_parameter_number, no_tapology_text);
    }
    Command<tsl::autodetect> command(ProbeTarget(), ConstBuffer(scan_chain));
    Execute(command);
}

void TamselDevice::Reset(const TargetSelector& target, ResetType type, bool /*keep_settings*/) {
    TimeoutScale scale(*this, reset_factor);
    Command<tsl::reset> command(target);
    command.SetResetType(static_cast<uint32_t>(type));
    Execute(command);
}

ProbeConfig TamselDevice::ReadConfig(const TargetSelector& target) {
    TimeoutScale scale(*this, config_factor);
    Command<tsl::read_probe_info> command(target);
    Execute(command);
    return TamselProbeConfig(command.product_flash_code());
}

void TamselDevice::WriteConfig(const ProbeConfig&) {
    Unsupported();
}

TraceConfig TamselDevice::ReadTraceConfig() {
    Unsupported();
}

void TamselDevice::WriteTraceConfig(const TraceConfig&) {
    Unsupported();
}

std::vector<uint32_t> TamselDevice::ProbeTDD() {
    TimeoutScale scale(*this, tdd_factor);
    Command<tsl::probe_tdd> command;
    Execute(command);
    const MessageBuffer data = command.Reply();
    return BytesToWords(data.data(), static_cast<std::size_t>(data.size()),
                        VariableParamsBigEndian());
}

void TamselDevice::LoadTDD(const std::vector<uint32_t>& words) {
    TimeoutScale scale(*this, tdd_factor);
    const std::vector<uint8_t> bytes = WordBytes(words, VariableParamsBigEndian());
    Command<tsl::load_tdd> command(ProbeTarget(), ConstBuffer(bytes));
    Execute(command);
}

uint32_t TamselDevice::GetXQMode() {
    Command<tsl::get_xq_mode> command;
    Execute(command);
    return command.mode();
}

void TamselDevice::EnableCore(const TargetSelector& target, uint8_t enable) {
    Command<tsl::enable_core> command(target);
    // The probe takes the caller's byte widened, not just a yes or no.
    PutU32(command.RequestBuffer().data() + kTslHeaderSize, enable);
    Execute(command);
}

std::string TamselDevice::ReadDiagnosticFileList(const TargetSelector& target) {
    Command<tsl::read_diagnostic_file_list> command(target);
    Execute(command);
    return BufferText(command.Reply());
}

std::string TamselDevice::ReadDiagnosticFile(const TargetSelector& target,
                                             const std::string& name) {
    const uint32_t receive = MaxReceivePayload();
    if (receive <= diagnostic_file_overhead) {
        Error::Raise(bad_parameter_number, zel::format_text(no_room_for_file_text, receive));
    }
    const uint32_t chunk = receive - diagnostic_file_overhead;
    std::string text;
    uint32_t total = 0;
    bool first = true;
    for (;;) {
        Command<tsl::read_diagnostic_file> command(target, WithNul(name));
        command.SetRequestOffset(static_cast<uint32_t>(text.size()));
        command.SetRequestSize(chunk);
        Execute(command);
        if (first) {
            total = command.total_size();
            first = false;
        }
        const std::string part = BufferText(command.Reply());
        text += part;
        if (part.size() < chunk || text.size() >= total ||
            text.size() >= std::numeric_limits<uint32_t>::max()) {
            break;
        }
    }
    return text;
}

SettingMap TamselDevice::GetSettingList() {
    Command<tsl::read_setting_list> command;
    command.SetIncludeValues(1);
    UseProbeOrders(command);
    Execute(command);
    const std::string text = BufferText(command.Reply());
    SettingMap settings;
    for (const std::string& line : zel::tokenize(text, "\n")) {
        const std::size_t equals = line.find('=');
        const std::string name = line.substr(0, equals);
        const std::string value =
            equals == std::string::npos ? std::string() : line.substr(equals + 1);
        if (value.empty()) {
            settings[name] = ReadSetting(ProbeTarget(), name);
        } else {
            settings[name] = integer_variant(zel::large_int<128u, false>::from_string(value));
        }
    }
    return settings;
}

std::string TamselDevice::ReadSettingList(const TargetSelector& target) {
    Command<tsl::read_setting_list> command(target);
    UseProbeOrders(command);
    Execute(command);
    return BufferText(command.Reply());
}

integer_variant TamselDevice::ReadSetting(const TargetSelector& target, const std::string& name) {
    Command<tsl::read_setting> command(target, WithNul(name));
    UseProbeOrders(command);
    Execute(command);
    // The type is checked before the size is measured in it, and the value needs the bytes it
    // is read from: both are the decoder's first steps.
    return DecodeSettingValue(
        name, command.Reply(), command.type(), command.size(),
        HostOrderDiffers(probe_info_.default_access_options.variable_params_order));
}

void TamselDevice::WriteSetting(const TargetSelector& target, const std::string& name,
                                const integer_variant& value, uint32_t type, SettingScope scope) {
    const std::pair<uint32_t, MessageBuffer> encoded = EncodeSettingValue(
        name, value, type,
        HostOrderDiffers(probe_info_.default_access_options.variable_params_order));
    const MessageBuffer& bytes = encoded.second;
    Command<tsl::write_setting> command(
        target, ConstBuffer(bytes.data(), static_cast<std::size_t>(bytes.size())), WithNul(name));
    command.SetType(encoded.first);
    command.SetSize(static_cast<uint32_t>(bytes.size()));
    command.SetScope(static_cast<uint32_t>(scope));
    UseProbeOrders(command);
    Execute(command);
}

ConsoleConfig TamselDevice::ReadConsoleConfig(const TargetSelector&) {
    Unsupported();
}

ProfileData TamselDevice::ProfileDataRequest(const TargetSelector&, const ProfileRequest&) {
    Unsupported();
}

JtagScanResult TamselDevice::JtagScan(uint32_t ir_length, const std::vector<uint8_t>& ir,
                                      uint32_t dr_length, const std::vector<uint8_t>& dr) {
    Command<tsl::jtag_scan> command(ProbeTarget(), ConstBuffer(ir), ConstBuffer(dr));
    command.SetIrLength(ir_length);
    command.SetDrLength(dr_length);
    Execute(command);
    const MessageBuffer data = command.Reply();
    const std::size_t expected = ir.size() + dr.size();
    const auto received = static_cast<std::size_t>(data.size());
    if (received != expected) {
        Error::Raise(bad_parameter_number,
                     zel::format_text("Reply data size of scan command is incorrect, expected %d "
                                      "bytes but got %d bytes",
                                      static_cast<int>(expected), static_cast<int>(received)));
    }
    JtagScanResult result;
    result.ir.assign(data.data(), data.data() + ir.size());
    result.dr.assign(data.data() + ir.size(), data.data() + expected);
    return result;
}

uint32_t TamselDevice::MaxTransmitPayload() {
    return Transport().MaxTransmitPayload(probe_info_.max_transfer_size);
}

uint32_t TamselDevice::MaxReceivePayload() {
    return Transport().MaxReceivePayload(probe_info_.max_transfer_size);
}

void TamselDevice::FlashStart(uint32_t image_size) {
    Command<tsl::flash_start> command;
    command.SetImageSize(image_size);
    Execute(command);
}

void TamselDevice::FlashData(const uint8_t* data, uint32_t length) {
    Command<tsl::flash_data> command(TargetSelector(), ConstBuffer(data, length));
    Execute(command);
}

void TamselDevice::FlashEnd(zel::progress& progress) {
    // The probe restarts to write its new firmware, so the reply may never come.
    ExpectError(timeout_number);
    Command<tsl::flash_end> command;
    try {
        ExecuteWithProgress(command, progress);
    } catch (const Error::code<ERRCAT_NAIL, 2>&) {
        Transport().SetTimedOut(false);
    }
}

CoreConfig TamselDevice::ReadCoreConfig(const TargetSelector& target) {
    Command<tsl::read_core_config> command(target);
    Execute(command);
    return CoreConfigFromEndian(command.endian());
}

RegisterLayout TamselDevice::RegisterFormat(const CoreConfig& config) {
    // A Tamsel probe moves a register context as the core holds it, in the target's byte order
    // (the register lists travel little-endian whatever the target, which is what the
    // configuration's register byte order says).
    RegisterLayout layout;
    layout.data_order = config.target;
    layout.order_applies = 1;
    return layout;
}

void TamselDevice::NoteReplyStatus(const TargetSelector&, const MessageBuffer&) {}

} // namespace Nail
