#include "protocol/messages/xq_config_commands.h"

#include <cstring>

#include "foundation/text/strings.h"
#include "protocol/messages/text_form.h"

namespace {

using Nail::EnumName;
using Nail::FieldText;
using Nail::FlagName;
using Nail::hex1;
using Nail::hex2;
using Nail::hex4;
using Nail::hex8;
using Nail::MessageView;
using Nail::ProbeConfig;

std::string ViewBytes(const MessageView& view) {
    return std::string(reinterpret_cast<const char*>(view.data()), view.size());
}

// The bits of the configuration word without a name.
constexpr uint32_t kConfigUnusedMask = 0xce00c000u;
constexpr unsigned kJtagClockShift = 16;

// The flags of the configuration word in bit order, with the record member of each.
struct ConfigFlag {
    unsigned bit;
    const char* name;
    bool ProbeConfig::*member;
};
const ConfigFlag kLowConfigFlags[] = {
    {0, "on_reset_debug_mode", &ProbeConfig::on_reset_debug_mode},
    {1, "stub_cache", &ProbeConfig::stub_cache},
    {2, "persistent_suspend", &ProbeConfig::persistent_suspend},
    {3, "reflash_acknowledge", &ProbeConfig::reflash_acknowledge},
    {4, "stub_failed_auto_reload_enabled", &ProbeConfig::stub_failed_auto_reload_enabled},
    {5, "on_reset_debug_enabled", &ProbeConfig::on_reset_debug_enabled},
    {6, "on_reset_run_boot_rom", &ProbeConfig::on_reset_run_boot_rom},
    {7, "on_reset_expect_call_from_rom", &ProbeConfig::on_reset_expect_call_from_rom},
    {8, "reset_mode", &ProbeConfig::reset_mode},
    {9, "sh_flash_expose", &ProbeConfig::sh_flash_expose},
    {10, "sh_flash_error", &ProbeConfig::sh_flash_error},
    {11, "ase_exception", &ProbeConfig::ase_exception},
    {12, "arp_test", &ProbeConfig::arp_test},
    {13, "dhcp_enable", &ProbeConfig::dhcp_enable},
};
// jtag_clock_index (bits 16-18) stands between the two groups.
const ConfigFlag kHighConfigFlags[] = {
    {19, "jtag_edge", &ProbeConfig::jtag_edge},
    {20, "xq_sim", &ProbeConfig::xq_sim},
    {21, "jtag_frequency_active", &ProbeConfig::jtag_frequency_active},
    {22, "master_slave_available", &ProbeConfig::master_slave_available},
    {23, "slave_processor", &ProbeConfig::slave_processor},
    {24, "core_disabled", &ProbeConfig::core_disabled},
    {28, "rt_mode", &ProbeConfig::rt_mode},
    {29, "rt_real_time_mode", &ProbeConfig::rt_real_time_mode},
};

const EnumName kXqTypes[] = {
    {0, "scsi"},
    {1, "ethernet"},
    {2, "usb"},
    {3, "pipe"},
};

// The byte-order kinds of the endian byte; a set bit means little-endian.
struct OrderBit {
    unsigned bit;
    const char* name;
    uint32_t Nail::CoreConfig::*member;
};
const OrderBit kOrderBits[] = {
    {0, "command", &Nail::CoreConfig::command},
    {1, "memory_data", &Nail::CoreConfig::memory_data},
    {2, "register_data", &Nail::CoreConfig::register_data},
    {3, "variable_params", &Nail::CoreConfig::variable_params},
    {4, "channel_data", &Nail::CoreConfig::channel_data},
    {6, "target", &Nail::CoreConfig::target},
};
constexpr uint8_t kEndianUnusedMask = 0xa0;

const FlagName kConsoleFlags[] = {
    {0, "single_step_or_trace_exceptions"},
    {1, "ldtlb_exceptions"},
    {2, "trace_cache"},
    {3, "trace_callstack"},
    {4, "trace_filter"},
};
constexpr uint16_t kConsoleUnusedMask = 0xffe0;

const char* const kInvalidSizeText = "invalid size parameter";

ProbeConfig DecodeConfigWord(uint32_t cfg) {
    ProbeConfig config;
    for (const ConfigFlag& flag : kLowConfigFlags) {
        config.*flag.member = (cfg >> flag.bit) & 1u;
    }
    config.jtag_clock_index = static_cast<uint8_t>((cfg >> kJtagClockShift) & 7u);
    for (const ConfigFlag& flag : kHighConfigFlags) {
        config.*flag.member = (cfg >> flag.bit) & 1u;
    }
    config.unused_bits = cfg & kConfigUnusedMask;
    return config;
}

Nail::ThreadCapabilities SplitCapabilities(uint8_t value) {
    Nail::ThreadCapabilities caps;
    caps.lower_thread = value & 0x0Fu;
    caps.upper_thread = static_cast<uint8_t>(value >> 4);
    return caps;
}

uint8_t JoinCapabilities(const Nail::ThreadCapabilities& caps) {
    return static_cast<uint8_t>((caps.lower_thread & 0x0Fu) | (caps.upper_thread << 4));
}

} // namespace

namespace Nail {

CoreConfig DecodeCoreConfig(uint8_t endian) {
    CoreConfig config;
    for (const OrderBit& order : kOrderBits) {
        config.*order.member = (endian >> order.bit) & 1u ? 0u : 1u;
    }
    config.unused_bits = endian & kEndianUnusedMask;
    return config;
}

ConsoleConfig DecodeConsoleConfig(const MessageView& reply) {
    const MessageView fields = Nail::XqFramed(reply);
    ConsoleConfig config;
    config.core_config = DecodeCoreConfig(fields.u8(10));
    config.proc_family = fields.u8(11);
    config.proc_type = fields.u8(12);
    config.major_version = fields.u8(13);
    config.minor_version = fields.u8(14);
    config.revision_number = fields.u8(15);
    config.revision_letter = fields.u8(16);
    config.jtag_id = fields.u32(17);
    const uint16_t flags = fields.u16(21);
    config.single_step_or_trace_exceptions = flags & 0x01u;
    config.ldtlb_exceptions = flags & 0x02u;
    config.trace_cache = flags & 0x04u;
    config.trace_callstack = flags & 0x08u;
    config.trace_filter = flags & 0x10u;
    config.unused_bits = flags & kConsoleUnusedMask;
    return config;
}

uint32_t ProbeConfig::ConfigWord() const {
    uint32_t cfg = 0;
    for (const ConfigFlag& flag : kLowConfigFlags) {
        cfg |= (this->*flag.member ? 1u : 0u) << flag.bit;
    }
    cfg |= static_cast<uint32_t>(jtag_clock_index & 7u) << kJtagClockShift;
    for (const ConfigFlag& flag : kHighConfigFlags) {
        cfg |= (this->*flag.member ? 1u : 0u) << flag.bit;
    }
    return cfg | (unused_bits & kConfigUnusedMask);
}

ProbeConfig DecodeProbeConfig(const MessageView& reply) {
    const MessageView fields = Nail::XqFramed(reply);
    ProbeConfig config = DecodeConfigWord(fields.u32(10));
    config.profiler_sample_period = fields.u32(14);
    config.xq_type = fields.u8(18);
    config.xq_type_reserved = fields.u8(19);
    config.must_be_one = fields.u8(20);
    config.product_flash_code = fields.u8(21);
    config.xq_spec = fields.u32(22);
    config.profile_threads = fields.u32(26);
    config.korva_thread_23_cap = SplitCapabilities(fields.u8(30));
    config.korva_thread_01_cap = SplitCapabilities(fields.u8(31));
    config.num_threads = fields.u8(33);
    config.core_version = fields.u32(34);
    config.jtag_frequency = fields.u32(38);
    config.num_targets = fields.u8(42);
    return config;
}

std::string BufferText(const MessageBuffer& view) {
    if (view.empty()) {
        return std::string();
    }
    const std::size_t size = static_cast<std::size_t>(view.size());
    return MessageView(view.data(), size).text(0, size);
}

std::string CoreByteOrderText(uint8_t endian) {
    std::string text;
    for (const OrderBit& order : kOrderBits) {
        text +=
            std::string(order.name) + ":" + ((endian >> order.bit) & 1u ? "little" : "big") + " ";
    }
    return text + "unused_bits:" + hex2(endian & kEndianUnusedMask);
}

std::string SettingValueText(const PrintOptions& options, const MessageView& payload,
                             std::size_t value_offset, uint32_t type, uint32_t size,
                             const std::string& name, int limit) {
    if (payload.size() < value_offset || size > payload.size() - value_offset) {
        return kInvalidSizeText;
    }
    std::string value;
    if (type == 4 && size == 4) {
        value = hex8(payload.u32(value_offset, options.variable_params_order == 1 ? 1 : 0));
    } else {
        value = QuotedData(payload.data() + value_offset, size, limit);
    }
    return "\"" + zel::escape(name) + "\"=" + value;
}

} // namespace Nail

namespace xq {

std::string config_word_text(uint32_t cfg) {
    std::string text;
    auto flag = [&](const ConfigFlag& f) {
        text += std::string(f.name) + ":" + ((cfg >> f.bit) & 1u ? "1" : "0") + " ";
    };
    for (const ConfigFlag& f : kLowConfigFlags) {
        flag(f);
    }
    text += "jtag_clock_index:" + hex1((cfg >> kJtagClockShift) & 7u) + " ";
    for (const ConfigFlag& f : kHighConfigFlags) {
        flag(f);
    }
    return text + "unused_bits:" + hex8(cfg & kConfigUnusedMask);
}

std::string xq_type_text(uint8_t value) {
    return Nail::EnumText("xq_type", value, kXqTypes, hex2);
}

std::string capability_text(uint8_t value, unsigned first_thread) {
    const Nail::ThreadCapabilities caps = SplitCapabilities(value);
    return "thread_" + std::to_string(first_thread) + ":" + hex1(caps.lower_thread) + " thread_" +
           std::to_string(first_thread + 1) + ":" + hex1(caps.upper_thread) +
           " unused_bits:" + hex2(caps.unused_bits);
}

std::string console_flags_text(uint16_t flags) {
    return Nail::FlagWordText(flags, kConsoleFlags, hex4);
}

std::string configuration_block_text(const MessageView& message) {
    const MessageView fields = Nail::XqFramed(message);
    return FieldText()
        .add("cfg", config_word_text(fields.u32(10)))
        .add("profiler_sample_period", hex8(fields.u32(14)))
        .add("xq_type", xq_type_text(fields.u8(18)))
        .add("xq_type_reserved", hex2(fields.u8(19)))
        .add("must_be_one", hex2(fields.u8(20)))
        .add("product_flash_code", hex2(fields.u8(21)))
        .add("xq_spec", hex8(fields.u32(22)))
        .add("profile_threads", hex8(fields.u32(26)))
        .add("korva_thread_23_cap", capability_text(fields.u8(30), 2))
        .add("korva_thread_01_cap", capability_text(fields.u8(31), 0))
        .add("num_threads", hex2(fields.u8(33)))
        .add("core_version", hex8(fields.u32(34)))
        .add("jtag_frequency", hex8(fields.u32(38)))
        .add("num_targets", hex2(fields.u8(42)))
        .str();
}

std::string read_config_reply_text(const Nail::PrintOptions&, const MessageView& reply,
                                   const MessageView&, int) {
    return configuration_block_text(reply);
}

std::string write_config_request_text(const Nail::PrintOptions&, const MessageView& request, int) {
    return configuration_block_text(request);
}

std::string read_console_config_reply_text(const Nail::PrintOptions&, const MessageView& reply,
                                           const MessageView&, int) {
    const MessageView fields = Nail::XqFramed(reply);
    return FieldText()
        .add("endian", Nail::CoreByteOrderText(fields.u8(10)))
        .add("proc_family", hex2(fields.u8(11)))
        .add("proc_type", hex2(fields.u8(12)))
        .add("major_version", hex2(fields.u8(13)))
        .add("minor_version", hex2(fields.u8(14)))
        .add("revision_number", hex2(fields.u8(15)))
        .add("revision_letter", hex2(fields.u8(16)))
        .add("jtag_id", hex8(fields.u32(17)))
        .add("flags", console_flags_text(fields.u16(21)))
        .str();
}

std::string write_console_config_request_text(const Nail::PrintOptions&, const MessageView& request,
                                              int) {
    return FieldText().add("flags", console_flags_text(Nail::XqFramed(request).u16(10))).str();
}

std::string read_setting_list_reply_text(const Nail::PrintOptions&, const MessageView& reply,
                                         const MessageView&, int limit) {
    const MessageView list = Nail::XqPayload(reply);
    return FieldText().add("settings", Nail::QuotedData(list.data(), list.size(), limit)).str();
}

std::string read_setting_request_text(const Nail::PrintOptions&, const MessageView& request,
                                      int limit) {
    const MessageView name = Nail::XqPayload(request);
    return FieldText().add("setting", Nail::QuotedData(name.data(), name.size(), limit)).str();
}

std::string read_setting_reply_text(const Nail::PrintOptions& options, const MessageView& reply,
                                    const MessageView& request, int limit) {
    const MessageView fields = Nail::XqFramed(reply);
    const uint32_t type = fields.u32(12);
    const uint32_t size = fields.u32(16);
    const std::string name = ViewBytes(Nail::XqPayload(request));
    return FieldText()
        .add("type", hex8(type))
        .add("size", hex8(size))
        .raw(Nail::SettingValueText(options, Nail::XqPayload(reply), 10, type, size, name, limit))
        .str();
}

std::string write_setting_request_text(const Nail::PrintOptions& options,
                                       const MessageView& request, int limit) {
    const MessageView fields = Nail::XqFramed(request);
    const uint32_t type = fields.u32(12);
    const uint32_t size = fields.u32(16);
    const MessageView payload = Nail::XqPayload(request);
    std::string name;
    if (size <= payload.size() && payload.size() - size >= 10) {
        const MessageView after_value = payload.from(10 + static_cast<std::size_t>(size));
        name = ViewBytes(after_value.slice(0, limit < 0 ? 0 : static_cast<std::size_t>(limit)));
    }
    return FieldText()
        .add("type", hex8(type))
        .add("size", hex8(size))
        .raw(Nail::SettingValueText(options, payload, 10, type, size, name, limit))
        .str();
}

} // namespace xq

namespace Nail {

Command<xq::write_config>::Command() {
    RequestBytes()[20] = 1;
}

void Command<xq::write_config>::SetConfig(const ProbeConfig& config) {
    uint8_t* block = RequestBytes();
    PutU32(block + 10, config.ConfigWord());
    PutU32(block + 14, config.profiler_sample_period);
    block[18] = config.xq_type;
    block[19] = config.xq_type_reserved;
    block[20] = config.must_be_one;
    block[21] = config.product_flash_code;
    PutU32(block + 22, config.xq_spec);
    PutU32(block + 26, config.profile_threads);
    block[30] = JoinCapabilities(config.korva_thread_23_cap);
    block[31] = JoinCapabilities(config.korva_thread_01_cap);
    block[33] = config.num_threads;
    PutU32(block + 34, config.core_version);
    PutU32(block + 38, config.jtag_frequency);
    block[42] = config.num_targets;
}

} // namespace Nail
