// The xq commands that read and change the probe itself rather than the target: the probe's
// configuration block, the configuration of one core as the probe sees it (its console
// configuration), and the probe's named settings; with the records the XQ device decodes
// their replies into and the text forms of both.
//
// Fields that the XQ device fills are 0 after construction and are written through the setters
// before the command is sent.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/messages/byte_order_flags.h"
#include "protocol/messages/xq_command.h"

namespace Nail {

// The core configuration of an endian byte: bit 0 commands, 1 memory data, 2 register data,
// 3 variable parameters, 4 channel data and 6 the target, each set for little-endian data;
// bits 5 and 7 kept in place. EncodeByteOrderFlags turns it back into the byte.
CoreConfig DecodeCoreConfig(uint8_t endian);

// What read_console_config tells of a core.
struct ConsoleConfig {
    CoreConfig core_config;
    uint8_t proc_family = 0;
    uint8_t proc_type = 0;
    uint8_t major_version = 0;
    uint8_t minor_version = 0;
    uint8_t revision_number = 0;
    uint8_t revision_letter = 0;
    uint32_t jtag_id = 0;
    bool single_step_or_trace_exceptions = false;
    bool ldtlb_exceptions = false;
    bool trace_cache = false;
    bool trace_callstack = false;
    bool trace_filter = false;
    uint16_t unused_bits = 0; // the console flags masked with 0xffe0
};

// A read_console_config reply with its 13 payload bytes (std::out_of_range when shorter).
ConsoleConfig DecodeConsoleConfig(const MessageView& reply);

// Two 4-bit thread capability values of one byte of the configuration block.
struct ThreadCapabilities {
    uint8_t lower_thread = 0; // bits 0-3: thread 0 or thread 2
    uint8_t upper_thread = 0; // bits 4-7: thread 1 or thread 3
    uint8_t unused_bits = 0;  // always 0
};

// The probe configuration block, decoded. The configuration word's flags come first, in bit
// order.
struct ProbeConfig {
    bool on_reset_debug_mode = false;
    bool stub_cache = false;
    bool persistent_suspend = false;
    bool reflash_acknowledge = false;
    bool stub_failed_auto_reload_enabled = false;
    bool on_reset_debug_enabled = false;
    bool on_reset_run_boot_rom = false;
    bool on_reset_expect_call_from_rom = false;
    bool reset_mode = false;
    bool sh_flash_expose = false;
    bool sh_flash_error = false;
    bool ase_exception = false;
    bool arp_test = false;
    bool dhcp_enable = false;
    uint8_t jtag_clock_index = 0; // 0 to 7
    bool jtag_edge = false;
    bool xq_sim = false;
    bool jtag_frequency_active = false;
    bool master_slave_available = false;
    bool slave_processor = false;
    bool core_disabled = false;
    bool rt_mode = false;
    bool rt_real_time_mode = false;
    uint32_t unused_bits = 0; // the word's bits without a name (mask 0xce00c000), in place

    uint32_t profiler_sample_period = 0;
    uint8_t xq_type = 0;
    uint8_t xq_type_reserved = 0;
    uint8_t must_be_one = 0;
    uint8_t product_flash_code = 0;
    uint32_t xq_spec = 0;
    uint32_t profile_threads = 0;
    ThreadCapabilities korva_thread_23_cap; // threads 2 and 3
    ThreadCapabilities korva_thread_01_cap; // threads 0 and 1
    uint8_t num_threads = 0;
    uint32_t core_version = 0;
    uint32_t jtag_frequency = 0;
    uint8_t num_targets = 0;

    // The configuration word cfg; decoding a word and building it again gives the same word.
    uint32_t ConfigWord() const;
};
// The Tamsel device hands the same 64-byte record around (as xq::probe_config).
static_assert(sizeof(ProbeConfig) == 64, "the probe configuration record is 64 bytes");

// A read_config reply with at least the 33 payload bytes through num_targets
// (std::out_of_range when shorter).
ProbeConfig DecodeProbeConfig(const MessageView& reply);

// The bytes of a view up to its first zero byte, at most the view's size.
std::string BufferText(const MessageBuffer& view);

// "command:big memory_data:little ... target:big unused_bits:00" for an endian byte.
std::string CoreByteOrderText(uint8_t endian);

// The setting-value text: the quoted, escaped name, "=" and the value. The value field starts
// value_offset bytes into the payload; its type and size come from the message. A size larger
// than the payload holds after value_offset gives "invalid size parameter" instead.
std::string SettingValueText(const PrintOptions& options, const MessageView& payload,
                             std::size_t value_offset, uint32_t type, uint32_t size,
                             const std::string& name, int limit);

} // namespace Nail

namespace xq {

// The probe configuration record under the name the Tamsel side uses for it.
using probe_config = Nail::ProbeConfig;

// A reply is taken through num_targets; the rest of the block may be missing.
Nail::ReplyPrinter read_config_reply_text;
struct read_config : xq_tag<0x0f, 0, 64, 33> {
    static constexpr const char* name = "read_config";
    static constexpr auto reply_text = &read_config_reply_text;
};

Nail::RequestPrinter write_config_request_text;
struct write_config : xq_tag<0x10, 64, 0, 0> {
    static constexpr const char* name = "write_config";
    static constexpr auto request_text = &write_config_request_text;
};

Nail::ReplyPrinter read_console_config_reply_text;
struct read_console_config : xq_tag<0x19, 0, 13, 13> {
    static constexpr const char* name = "read_console_config";
    static constexpr auto reply_text = &read_console_config_reply_text;
};

Nail::RequestPrinter write_console_config_request_text;
struct write_console_config : xq_tag<0x1d, 2, 0, 0> {
    static constexpr const char* name = "write_console_config";
    static constexpr auto request_text = &write_console_config_request_text;
};

Nail::ReplyPrinter read_setting_list_reply_text;
struct read_setting_list : xq_tag<0x4b, 0, 0, 0> {
    static constexpr const char* name = "read_setting_list";
    static constexpr auto reply_text = &read_setting_list_reply_text;
};

Nail::RequestPrinter read_setting_request_text;
Nail::ReplyPrinter read_setting_reply_text;
struct read_setting : xq_tag<0x4c, 0, 10, 10> {
    static constexpr const char* name = "read_setting";
    static constexpr auto request_text = &read_setting_request_text;
    static constexpr auto reply_text = &read_setting_reply_text;
};

Nail::RequestPrinter write_setting_request_text;
struct write_setting : xq_tag<0x4d, 10, 0, 0> {
    static constexpr const char* name = "write_setting";
    static constexpr auto request_text = &write_setting_request_text;
};

std::string config_word_text(uint32_t cfg);
std::string xq_type_text(uint8_t value);
// thread_2/thread_3 for korva_thread_23_cap (first_thread 2), thread_0/thread_1 for
// korva_thread_01_cap (first_thread 0).
std::string capability_text(uint8_t value, unsigned first_thread);
std::string console_flags_text(uint16_t flags);
// The form of a configuration block at message offset 10.
std::string configuration_block_text(const Nail::MessageView& message);

} // namespace xq

namespace Nail {

template <>
class Command<xq::read_config> final : public XqCommand<xq::read_config> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    ProbeConfig probe_config() const { return DecodeProbeConfig(HeldReply()); }
};

template <>
class Command<xq::write_config> final : public XqCommand<xq::write_config> {
public:
    // The block is all zero but must_be_one, which is 1.
    Command();
    // Writes every used field of the block from the record, must_be_one included; the
    // reserved bytes stay 0.
    void SetConfig(const ProbeConfig& config);
};

template <>
class Command<xq::read_console_config> final : public XqCommand<xq::read_console_config> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    ConsoleConfig console_config() const { return DecodeConsoleConfig(HeldReply()); }
};

template <>
class Command<xq::write_console_config> final : public XqCommand<xq::write_console_config> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    void SetFlags(uint16_t flags) { PutU16(RequestBytes() + 10, flags); }
};

template <>
class Command<xq::read_setting_list> final : public XqCommand<xq::read_setting_list> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    // The names, separated by new-line characters, up to the first zero byte.
    std::string setting_list() const { return BufferText(Reply()); }
};

template <>
class Command<xq::read_setting> final : public XqCommand<xq::read_setting> {
public:
    // The name with its terminating zero byte.
    Command(const TargetSelector& target, const ConstBuffer& name) : XqCommand(target, {name}) {}
    uint32_t type() const { return FramedReply().u32(12); }
    uint32_t size() const { return FramedReply().u32(16); }
    // Reply() holds the value bytes.
};

template <>
class Command<xq::write_setting> final : public XqCommand<xq::write_setting> {
public:
    // The value bytes, then the name with its terminating zero byte.
    Command(const TargetSelector& target, const ConstBuffer& value, const ConstBuffer& name)
        : XqCommand(target, {value, name}) {}
    void SetType(uint32_t type) { PutU32(RequestBytes() + 12, type); }
    // The number of value bytes.
    void SetSize(uint32_t size) { PutU32(RequestBytes() + 16, size); }
};

} // namespace Nail
