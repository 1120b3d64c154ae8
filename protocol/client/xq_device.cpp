// The XQ device: construction, what the probe tells about itself, its configuration and
// settings, resets, scan-chain set-up, diagnostic files, firmware download and the operations
// that the xq dialect does not have.

#include "protocol/client/xq_device.h"

#include "foundation/text/strings.h"
#include "protocol/client/client_common.h"
#include "protocol/client/tamsel_records.h"
#include "protocol/errors/error.h"
#include "protocol/messages/framing.h"
#include "protocol/messages/xq_config_commands.h"
#include "protocol/messages/xq_flash_jtag_commands.h"
#include "protocol/messages/xq_identity_commands.h"
#include "protocol/messages/xq_run_control_commands.h"
#include "protocol/messages/xq_trace_commands.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace Nail {

namespace {

const char* const vrell_ng_product = "Vrell NG";
const char* const no_per_core_text = "ZA-zez does not support per-core config items";
const char* const no_reset_type_format = "ZA-zez does not support tap reset type of %s";
const char* const scan_too_long_text = "ZA-zez only supports scans of up to and including 255 bits";
const char* const no_tc_status_text = "GetTCStatus is not supported by this target";
const char* const no_remote_breakpoint_text =
    "remote_breakpoint is only supported in the Tamsel protocol for simulator targets";
const char* const no_write_cache_text = "WriteCache not available on ZA-zez";
const char* const no_read_cache_text = "ReadCache not available on ZA-zez";

const char* const halt_after_reset_setting = "Halt after reset";
const char* const ejtag_boot_all_setting = "EJTAG Boot all";
const char* const assert_ntrst_setting = "Assert nTRST during tap reset";

// The models of a "Vrell NG" product and their type codes, in the order they are compared.
struct ModelCode {
    const char* model;
    uint32_t code;
};
constexpr std::array<ModelCode, 4> model_codes = {{
    {"ZA-zez", kZaZezTypeCode},
    {"ZA-zez cJTAG", kZaZezCJtagTypeCode},
    {"ZA-redad", kZaRedadTypeCode},
    {"RA-dod", kRaDodTypeCode},
}};

// The time-out factors of the long-running probe commands.
constexpr uint32_t xq_config_factor = 5;
constexpr uint32_t xq_tdd_factor = 5;
constexpr uint32_t xq_reset_factor = 5;

// A ZA-zez probe is asked this often whether the core is still coming out of reset.
constexpr int reset_inquiry_rounds = 3;

constexpr uint32_t longest_scan_bits = 255;

// The diagnostic file reply's fixed fields and framing take this much of each receive.
constexpr uint32_t xq_diagnostic_file_overhead = 16;

// The byte orders of the probe's default access options: commands big-endian, every kind of
// data little-endian.
constexpr uint8_t default_order_flags = kXqDefaultByteOrderFlags;

// The write_console_config flags that turn single-stepping on.
constexpr uint16_t single_step_flags = 1;

using TimeoutScale = ScopedTimeoutScale<DeviceBase>;

} // namespace

// The probe settings a reset changes: each is read first and written only when it differs from
// the wanted value; the remembered ones go back to their old values, in name order, when the
// reset ends, whatever way it ends. A failure to put one back is dropped, since the reset's own
// outcome is what the caller needs to see.
class XQDevice::ResetSettings {
public:
    explicit ResetSettings(XQDevice& device) : device_(device) {}
    ~ResetSettings() {
        for (const auto& entry : saved_) {
            try {
                device_.WriteSetting(ProbeTarget(), entry.first, entry.second,
                                     kSettingTypeUnsigned32, SettingScope::probe);
            } catch (...) {
                // See above.
            }
        }
    }
    ResetSettings(const ResetSettings&) = delete;
    ResetSettings& operator=(const ResetSettings&) = delete;

    void Set(const std::string& name, uint32_t wanted, bool remember) {
        const integer_variant current = device_.ReadSetting(ProbeTarget(), name);
        if (current.to_uint64() == wanted) {
            return;
        }
        if (remember && saved_.find(name) == saved_.end()) {
            saved_[name] = current;
        }
        device_.WriteSetting(ProbeTarget(), name, integer_variant(wanted), kSettingTypeUnsigned32,
                             SettingScope::probe);
    }

private:
    XQDevice& device_;
    std::map<std::string, integer_variant> saved_;
};

XQDevice::XQDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger,
                   std::shared_ptr<CommandLogger> command_logger)
    : DeviceBase(std::move(transport), logger, std::move(command_logger)),
      trace_sources_(OpenUdpTraceSource) {
    Transport().Open(*this);
    if (!Transport().HasTimedOut()) {
        ReadVersion();
    }
}

XQDevice::~XQDevice() = default;

IDevice* CreateXQDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger) {
    return new XQDevice(std::move(transport), logger);
}

void XQDevice::Unsupported(const char* text) {
    Error::Raise(unknown_command_number, text);
}

void XQDevice::SetTraceSourceFactory(TraceSourceFactory factory) {
    trace_sources_ = factory ? std::move(factory) : TraceSourceFactory(OpenUdpTraceSource);
}

void XQDevice::ReadVersion() {
    Command<xq::read_version> command;
    Execute(command);
    // The accepted reply holds at least the 44 payload bytes that the record is read from.
    const auto size = static_cast<std::size_t>(kXqHeaderSize + xq::read_version::reply_fixed +
                                               command.ReplyPayloadSize());
    version_ = DecodeFirmwareVersion(MessageView(command.ReplyMessage(), size));
}

FirmwareVersion XQDevice::GetFirmwareVersion() {
    return version_;
}

uint32_t XQDevice::GetProbeTypeCode() {
    const ProductId id = ReadProductId();
    if (id.product == vrell_ng_product) {
        for (const ModelCode& entry : model_codes) {
            if (id.model == entry.model) {
                return entry.code;
            }
        }
    }
    return ReadConfig(ProbeTarget()).product_flash_code;
}

uint32_t XQDevice::SetJTAGClock(uint32_t khz) {
    return SetJtagClockAs(JtagClockForm::code, khz);
}

uint32_t XQDevice::GetJTAGClock() {
    return GetJtagClockAs(JtagClockForm::code);
}

VrellSerialNum XQDevice::GetIdentifier() {
    return Transport().GetIdentifier();
}

AccessOptions XQDevice::DefaultAccessOptions() {
    return DecodeByteOrderFlags(default_order_flags);
}

ProductId XQDevice::ReadProductId() {
    Command<xq::read_product_id> command;
    Execute(command);
    return command.product_id();
}

void XQDevice::ReflashFirmware(std::istream& image, const std::string& name,
                               zel::progress& progress) {
    ReflashFromStream(image, name, progress);
}

void XQDevice::AutoDetect(const std::vector<uint8_t>& scan_chain) {
    if (!scan_chain.empty()) {
        Error::Raise(bad_parameter_number, no_tapology_text);
    }
    // Reading the configuration makes the probe look at its scan chain again.
    ReadConfig(ProbeTarget());
}

void XQDevice::Reset(const TargetSelector& target, ResetType type, bool keep_settings) {
    switch (type) {
    case ResetType::probe: {
        Command<xq::xq_reset> command;
        Execute(command);
        return;
    }
    case ResetType::soft: {
        Command<xq::make_safe> command(target);
        Execute(command);
        return;
    }
    default:
        break;
    }

    ResetSettings settings(*this);
    switch (type) {
    case ResetType::hard_run:
    case ResetType::hard_halt:
        settings.Set(halt_after_reset_setting, type == ResetType::hard_halt ? 1 : 0,
                     !keep_settings);
        if (!keep_settings) {
            settings.Set(ejtag_boot_all_setting, 0, true);
        }
        ResetAndDebug(target);
        return;
    case ResetType::hard_auto:
        if (!keep_settings) {
            settings.Set(ejtag_boot_all_setting, 0, true);
        }
        ResetAndDebug(target);
        return;
    case ResetType::hard_all_halt:
    case ResetType::hard_all_run:
        settings.Set(halt_after_reset_setting, type == ResetType::hard_all_halt ? 1 : 0, true);
        settings.Set(ejtag_boot_all_setting, 1, true);
        ResetAndDebug(target);
        return;
    case ResetType::tap_both:
        if (!keep_settings) {
            settings.Set(assert_ntrst_setting, 1, true);
        }
        TapReset();
        return;
    case ResetType::tap_sync:
        settings.Set(assert_ntrst_setting, 0, true);
        TapReset();
        return;
    default:
        Error::Raise(bad_parameter_number,
                     zel::format_text(no_reset_type_format,
                                      xq::reset_type_text(static_cast<uint32_t>(type)).c_str()));
    }
}

void XQDevice::ResetAndDebug(const TargetSelector& target) {
    TimeoutScale scale(*this, xq_reset_factor);
    Command<xq::reset_and_debug> command(target);
    Execute(command);
    if (GetIdentifier().type != VrellSerialNum::ZaZez) {
        return;
    }
    for (int round = 0; round < reset_inquiry_rounds; ++round) {
        if (Inquiry(target, 0).target_history.console_resetting) {
            ResetEventHistory(target);
        }
    }
}

void XQDevice::TapReset() {
    // A scan of the reset type with no bits and no data, to core 0, thread 0.
    Command<xq::jtag_scan> command(ProbeTarget(), ConstBuffer());
    command.SetType(xq::tap_reset);
    command.SetLength(0);
    Execute(command);
}

ProbeConfig XQDevice::ReadConfig(const TargetSelector& target) {
    TimeoutScale scale(*this, xq_config_factor);
    Command<xq::read_config> command(target);
    Execute(command);
    return command.probe_config();
}

void XQDevice::WriteConfig(const ProbeConfig& config) {
    Command<xq::write_config> command;
    command.SetConfig(config);
    Execute(command);
}

TraceConfig XQDevice::ReadTraceConfig() {
    Command<xq::read_trace_config> command;
    Execute(command);
    const xq::trace_config config = command.config();
    return TraceConfig{config.status,     config.source_location, config.destination_location,
                       config.trace_mode, config.wrap_buffer,     config.udp_packet_size};
}

void XQDevice::WriteTraceConfig(const TraceConfig& config) {
    xq::trace_config fields;
    fields.status = config[0];
    fields.source_location = config[1];
    fields.destination_location = config[2];
    fields.trace_mode = config[3];
    fields.wrap_buffer = config[4];
    fields.udp_packet_size = config[5];
    Command<xq::write_trace_config> command;
    command.SetConfig(fields);
    Execute(command);
}

std::vector<uint32_t> XQDevice::ProbeTDD() {
    TimeoutScale scale(*this, xq_tdd_factor);
    Command<xq::probe_tdd> command;
    Execute(command);
    // As the bytes lie, so that LoadTDD sends them back unchanged.
    return command.Words();
}

void XQDevice::LoadTDD(const std::vector<uint32_t>& words) {
    TimeoutScale scale(*this, xq_tdd_factor);
    const WordBuffer data = MakeWordBuffer(words, 0, 0);
    Command<xq::load_tdd> command(ProbeTarget(), data);
    Execute(command);
}

uint32_t XQDevice::GetXQMode() {
    Command<xq::get_xq_mode> command;
    try {
        Execute(command);
    } catch (const Error::code<ERRCAT_NAIL, 9>&) {
        // Firmware that predates the mode answers without one.
        if (GetFirmwareVersion().major == 0) {
            return 4;
        }
        throw;
    }
    return command.mode();
}

void XQDevice::EnableCore(const TargetSelector& target, uint8_t enable) {
    Command<xq::enable_core> command(target);
    command.SetEnable(enable);
    Execute(command);
}

std::string XQDevice::ReadDiagnosticFileList(const TargetSelector& target) {
    Command<xq::read_diagnostic_file_list> command(target);
    Execute(command);
    return command.file_list();
}

std::string XQDevice::ReadDiagnosticFile(const TargetSelector& target, const std::string& name) {
    const uint32_t receive = MaxReceivePayload();
    if (receive <= xq_diagnostic_file_overhead) {
        Error::Raise(bad_parameter_number, zel::format_text(no_room_for_file_text, receive));
    }
    const uint32_t chunk = receive - xq_diagnostic_file_overhead;
    std::string text;
    uint32_t total = 0;
    bool first = true;
    for (;;) {
        Command<xq::read_diagnostic_file> command(target, WithNul(name));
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
            text.size() >= std::numeric_limits<uint32_t>::max() - chunk) {
            break;
        }
    }
    return text;
}

SettingMap XQDevice::GetSettingList() {
    SettingMap settings;
    for (const std::string& name : zel::tokenize(ReadSettingList(ProbeTarget()), "\n")) {
        settings[name] = ReadSetting(ProbeTarget(), name);
    }
    return settings;
}

std::string XQDevice::ReadSettingList(const TargetSelector& target) {
    Command<xq::read_setting_list> command(target);
    Execute(command);
    return command.setting_list();
}

integer_variant XQDevice::ReadSetting(const TargetSelector& target, const std::string& name) {
    const AccessOptions options = DefaultAccessOptions();
    Command<xq::read_setting> command(target, WithNul(name));
    ApplyByteOrders(command.print_options, options);
    Execute(command);
    return DecodeSettingValue(name, command.Reply(), command.type(), command.size(),
                              HostOrderDiffers(options.variable_params_order));
}

void XQDevice::WriteSetting(const TargetSelector& target, const std::string& name,
                            const integer_variant& value, uint32_t type, SettingScope scope) {
    // The probe's settings are probe-wide; one meant for a part of it would change them all.
    if (scope != SettingScope::probe) {
        Error::Raise(bad_parameter_number, no_per_core_text);
    }
    const AccessOptions options = DefaultAccessOptions();
    const std::pair<uint32_t, MessageBuffer> encoded =
        EncodeSettingValue(name, value, type, HostOrderDiffers(options.variable_params_order));
    const MessageBuffer& bytes = encoded.second;
    Command<xq::write_setting> command(
        target, ConstBuffer(bytes.data(), static_cast<std::size_t>(bytes.size())), WithNul(name));
    command.SetType(encoded.first);
    command.SetSize(static_cast<uint32_t>(bytes.size()));
    ApplyByteOrders(command.print_options, options);
    Execute(command);
}

ConsoleConfig XQDevice::ReadConsoleConfig(const TargetSelector& target) {
    Command<xq::read_console_config> command(target);
    Execute(command);
    return command.console_config();
}

CoreConfig XQDevice::ReadCoreConfig(const TargetSelector& target) {
    return ReadConsoleConfig(target).core_config;
}

void XQDevice::WriteConsoleConfig(const TargetSelector& target) {
    Command<xq::write_console_config> command(target);
    command.SetFlags(single_step_flags);
    Execute(command);
}

ProfileData XQDevice::ProfileDataRequest(const TargetSelector& target,
                                         const ProfileRequest& request) {
    Command<xq::profile_data_request> command(target);
    command.SetRequest(request);
    Execute(command);
    return command.profile_data();
}

JtagScanResult XQDevice::JtagScan(uint32_t ir_length, const std::vector<uint8_t>& ir,
                                  uint32_t dr_length, const std::vector<uint8_t>& dr) {
    const bool scan_ir = ir_length != 0 && !ir.empty();
    const bool scan_dr = dr_length != 0 && !dr.empty();
    // Both are checked before either is sent, so a refused scan leaves the chain untouched.
    if ((scan_ir && ir_length > longest_scan_bits) || (scan_dr && dr_length > longest_scan_bits)) {
        Error::Raise(bad_parameter_number, scan_too_long_text);
    }
    const auto scan = [this](uint8_t type, uint32_t bits, const std::vector<uint8_t>& data) {
        Command<xq::jtag_scan> command(ProbeTarget(), ConstBuffer(data));
        command.SetType(type);
        command.SetLength(static_cast<uint8_t>(bits));
        Execute(command);
        const MessageBuffer out = command.Reply();
        const std::size_t size =
            std::min(static_cast<std::size_t>(std::max(0, out.size())), data.size());
        return std::vector<uint8_t>(out.data(), out.data() + size);
    };
    JtagScanResult result;
    if (scan_ir) {
        result.ir = scan(xq::ir_scan, ir_length, ir);
    }
    if (scan_dr) {
        result.dr = scan(xq::dr_scan, dr_length, dr);
    }
    return result;
}

uint32_t XQDevice::MaxTransmitPayload() {
    // The connection knows its own limits; the xq dialect has no default of its own.
    return Transport().MaxTransmitPayload(0);
}

uint32_t XQDevice::MaxReceivePayload() {
    return Transport().MaxReceivePayload(0);
}

void XQDevice::FlashStart(uint32_t image_size) {
    Command<xq::flash_start> command;
    command.SetImageSize(image_size);
    Execute(command);
}

void XQDevice::FlashData(const uint8_t* data, uint32_t length) {
    Command<xq::flash_data> command(ProbeTarget(), ConstBuffer(data, length));
    command.SetChunkSize(length);
    Execute(command);
}

void XQDevice::FlashEnd(zel::progress& progress) {
    Command<xq::flash_end> command;
    ExecuteWithProgress(command, progress);
}

TCStatus XQDevice::GetTCStatus(const TargetSelector&) {
    Unsupported(no_tc_status_text);
}

void XQDevice::RemoteBreakpoint(const TargetSelector&, uint8_t, uint64_t, uint32_t,
                                const std::vector<uint8_t>&) {
    Unsupported(no_remote_breakpoint_text);
}

void XQDevice::RemoteBreakpointClear(const TargetSelector&, uint8_t, uint64_t, uint32_t,
                                     const std::vector<uint8_t>&) {
    Unsupported(no_remote_breakpoint_text);
}

void XQDevice::WriteCache(const TargetSelector&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                          uint32_t, uint32_t, uint32_t, uint8_t, const void*, uint32_t) {
    throw std::runtime_error(no_write_cache_text);
}

CacheReadResult XQDevice::ReadCache(const TargetSelector&, uint32_t, uint32_t, uint32_t, uint32_t,
                                    const CacheFlags&, void*, uint32_t) {
    throw std::runtime_error(no_read_cache_text);
}

std::vector<uint32_t> XQDevice::DclRunNow(const TargetSelector&, const std::vector<uint32_t>&,
                                          const std::vector<uint32_t>&) {
    Unsupported();
}

TraceState XQDevice::PollTrace(const TargetSelector&) {
    Unsupported();
}

TraceSetup XQDevice::ConfigureTrace(const TargetSelector&, uint32_t, uint32_t, uint32_t, uint32_t,
                                    uint64_t, const std::string&) {
    Unsupported();
}

TraceCountResult XQDevice::TraceCount(const TargetSelector&, uint64_t) {
    Unsupported();
}

uint32_t XQDevice::CreateTeam(const std::vector<TargetSelector>&) {
    Unsupported();
}

void XQDevice::DeleteTeam(uint32_t) {
    Unsupported();
}

TeamMap XQDevice::ListTeams() {
    Unsupported();
}

void XQDevice::FlashDeviceConfigure(const TargetSelector&, const tsl::flash_device_record&,
                                    const std::string&) {
    Unsupported();
}

std::vector<tsl::flash_device_record> XQDevice::FlashDeviceList(const TargetSelector&) {
    Unsupported();
}

std::string XQDevice::FlashDeviceSettings(const TargetSelector&, const std::string&) {
    Unsupported();
}

void XQDevice::FlashDeviceRemove(const TargetSelector&, const std::string&) {
    Unsupported();
}

void XQDevice::FlashDeviceCommand(const TargetSelector&, uint32_t, uint64_t, uint64_t) {
    Unsupported();
}

} // namespace Nail
