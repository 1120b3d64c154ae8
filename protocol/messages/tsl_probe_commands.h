// The Tamsel commands that query and configure the probe itself rather than a core: its identity
// and capabilities (read_probe_info), its settings store (read_setting_list, read_setting,
// write_setting), its operating mode (get_xq_mode), core enabling (enable_core), its diagnostic
// files (read_diagnostic_file_list, read_diagnostic_file), scan-chain set-up (autodetect,
// probe_tdd, load_tdd), raw JTAG scans (jtag_scan) and the clearing of the target event history
// (reset_event_history); with their request and reply printers.
//
// Fields that the device fills in after construction have setters here; the constructors leave
// them zero. Setting values and scan-chain description words are carried as bytes in the
// probe's variable-parameter byte order; the device converts them.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/messages/tsl_command.h"

namespace tsl {

Nail::RequestPrinter autodetect_request_text;
Nail::ReplyPrinter autodetect_reply_text;
struct autodetect : tsl_tag<3, 0, 0, 0> {
    static constexpr const char* name = "autodetect";
    static constexpr auto request_text = &autodetect_request_text;
    static constexpr auto reply_text = &autodetect_reply_text;
};

Nail::RequestPrinter probe_tdd_request_text;
Nail::ReplyPrinter probe_tdd_reply_text;
struct probe_tdd : tsl_tag<4, 0, 0, 0> {
    static constexpr const char* name = "probe_tdd";
    static constexpr auto request_text = &probe_tdd_request_text;
    static constexpr auto reply_text = &probe_tdd_reply_text;
};

Nail::RequestPrinter load_tdd_request_text;
Nail::ReplyPrinter load_tdd_reply_text;
struct load_tdd : tsl_tag<5, 0, 0, 0> {
    static constexpr const char* name = "load_tdd";
    static constexpr auto request_text = &load_tdd_request_text;
    static constexpr auto reply_text = &load_tdd_reply_text;
};

Nail::RequestPrinter read_probe_info_request_text;
Nail::ReplyPrinter read_probe_info_reply_text;
struct read_probe_info : tsl_tag<6, 0, 185, 185> {
    static constexpr const char* name = "read_probe_info";
    static constexpr auto request_text = &read_probe_info_request_text;
    static constexpr auto reply_text = &read_probe_info_reply_text;
};

Nail::RequestPrinter read_setting_list_request_text;
Nail::ReplyPrinter read_setting_list_reply_text;
struct read_setting_list : tsl_tag<8, 4, 0, 0> {
    static constexpr const char* name = "read_setting_list";
    static constexpr auto request_text = &read_setting_list_request_text;
    static constexpr auto reply_text = &read_setting_list_reply_text;
};

Nail::RequestPrinter read_setting_request_text;
Nail::ReplyPrinter read_setting_reply_text;
struct read_setting : tsl_tag<9, 0, 12, 12> {
    static constexpr const char* name = "read_setting";
    static constexpr auto request_text = &read_setting_request_text;
    static constexpr auto reply_text = &read_setting_reply_text;
};

Nail::RequestPrinter write_setting_request_text;
Nail::ReplyPrinter write_setting_reply_text;
struct write_setting : tsl_tag<10, 12, 0, 0> {
    static constexpr const char* name = "write_setting";
    static constexpr auto request_text = &write_setting_request_text;
    static constexpr auto reply_text = &write_setting_reply_text;
};

Nail::RequestPrinter get_xq_mode_request_text;
Nail::ReplyPrinter get_xq_mode_reply_text;
struct get_xq_mode : tsl_tag<12, 0, 4, 4> {
    static constexpr const char* name = "get_xq_mode";
    static constexpr auto request_text = &get_xq_mode_request_text;
    static constexpr auto reply_text = &get_xq_mode_reply_text;
};

Nail::RequestPrinter enable_core_request_text;
Nail::ReplyPrinter enable_core_reply_text;
struct enable_core : tsl_tag<13, 4, 0, 0> {
    static constexpr const char* name = "enable_core";
    static constexpr auto request_text = &enable_core_request_text;
    static constexpr auto reply_text = &enable_core_reply_text;
};

Nail::RequestPrinter read_diagnostic_file_list_request_text;
Nail::ReplyPrinter read_diagnostic_file_list_reply_text;
struct read_diagnostic_file_list : tsl_tag<14, 0, 0, 0> {
    static constexpr const char* name = "read_diagnostic_file_list";
    static constexpr auto request_text = &read_diagnostic_file_list_request_text;
    static constexpr auto reply_text = &read_diagnostic_file_list_reply_text;
};

Nail::RequestPrinter read_diagnostic_file_request_text;
Nail::ReplyPrinter read_diagnostic_file_reply_text;
struct read_diagnostic_file : tsl_tag<15, 8, 4, 4> {
    static constexpr const char* name = "read_diagnostic_file";
    static constexpr auto request_text = &read_diagnostic_file_request_text;
    static constexpr auto reply_text = &read_diagnostic_file_reply_text;
};

Nail::RequestPrinter jtag_scan_request_text;
Nail::ReplyPrinter jtag_scan_reply_text;
struct jtag_scan : tsl_tag<16, 12, 0, 0> {
    static constexpr const char* name = "jtag_scan";
    static constexpr auto request_text = &jtag_scan_request_text;
    static constexpr auto reply_text = &jtag_scan_reply_text;
};

Nail::RequestPrinter reset_event_history_request_text;
Nail::ReplyPrinter reset_event_history_reply_text;
struct reset_event_history : tsl_tag<71, 8, 0, 0> {
    static constexpr const char* name = "reset_event_history";
    static constexpr auto request_text = &reset_event_history_request_text;
    static constexpr auto reply_text = &reset_event_history_reply_text;
};

// Scope of a setting.
constexpr uint32_t kScopeProbe = 0;
constexpr uint32_t kScopeSoc = 1;
constexpr uint32_t kScopeCore = 2;
// The one setting type that is a sequence of 32-bit words.
constexpr uint32_t kSettingTypeWords = 4;

// The event bits of reset_event_history and of the inquiry reply's flags word.
constexpr uint64_t kResetOccurred = uint64_t(1) << 63;
constexpr uint64_t kTargetPoweredOff = uint64_t(1) << 62;

// "probe", "soc" or "core", else the unknown-value text with the value as hex8.
std::string scope_text(uint32_t scope);
// "command:big memory_data:little ..." for bits 0 to 4 of the probe's endian byte (a set bit
// is little-endian), then " unused_bits:" and bits 5 to 7 as two hexadecimal digits.
std::string probe_endian_text(uint8_t endian);
// "reset_occurred:1 target_powered_off:0 unused_bits:" and bits 0 to 61 as hex16.
std::string event_flags_text(uint64_t flags);

} // namespace tsl

namespace Nail {

template <>
class Command<tsl::autodetect> final : public TslCommand<tsl::autodetect> {
public:
    Command() = default;
    // The scan-chain description the probe is to check its detection against.
    Command(const TargetSelector& target, const ConstBuffer& description)
        : TslCommand(target, {description}) {}
};

// Reply(): the scan-chain description, 32-bit words in variable order.
template <>
class Command<tsl::probe_tdd> final : public TslCommand<tsl::probe_tdd> {
public:
    Command() = default;
};

template <>
class Command<tsl::load_tdd> final : public TslCommand<tsl::load_tdd> {
public:
    // description: 32-bit words in variable order.
    Command(const TargetSelector& target, const ConstBuffer& description)
        : TslCommand(target, {description}) {}
};

// Reply(): the capabilities text.
template <>
class Command<tsl::read_probe_info> final : public TslCommand<tsl::read_probe_info> {
public:
    Command() = default;
    explicit Command(const TargetSelector& target) : TslCommand(target) {}

    // The identity texts, each up to its first zero byte within its field, as the probe sent
    // them (not escaped).
    std::string product() const { return ReplyString(16, 16); }
    std::string model() const { return ReplyString(32, 16); }
    std::string serial() const { return ReplyString(48, 96); }
    std::string date() const { return ReplyString(144, 16); }
    std::string time() const { return ReplyString(160, 16); }
    uint32_t vmajor() const { return ReplyWord(176); }
    uint32_t vminor() const { return ReplyWord(180); }
    uint32_t revision() const { return ReplyWord(184); }
    uint32_t build_number() const { return ReplyWord(188); }
    uint32_t product_flash_code() const { return ReplyWord(192); }
    // Bit k set: data class k is little-endian (0 command, 1 memory data, 2 register data,
    // 3 variable parameters, 4 channel data).
    uint8_t endian() const { return HeldReply().u8(196); }
    uint32_t max_transfer_size() const { return ReplyWord(197); }

private:
    std::string ReplyString(std::size_t offset, std::size_t width) const;
    uint32_t ReplyWord(std::size_t offset) const;
};

// Reply(): the settings text, one setting a line, "name" or "name=value".
template <>
class Command<tsl::read_setting_list> final : public TslCommand<tsl::read_setting_list> {
public:
    Command() = default;
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    // 1 asks for each setting's value with its name.
    void SetIncludeValues(uint32_t include) { PutU32(RequestBytes() + 16, include); }
};

// Reply(): the setting's value, in variable order.
template <>
class Command<tsl::read_setting> final : public TslCommand<tsl::read_setting> {
public:
    // name: the setting's characters and a terminating zero byte.
    Command(const TargetSelector& target, const ConstBuffer& name) : TslCommand(target, {name}) {}

    uint32_t type() const { return ReplyWord(16); }
    uint32_t size() const { return ReplyWord(20); }
    uint32_t scope() const { return ReplyWord(24); }

private:
    uint32_t ReplyWord(std::size_t offset) const;
};

template <>
class Command<tsl::write_setting> final : public TslCommand<tsl::write_setting> {
public:
    // value: the encoded value in variable order; name: the setting's characters and a
    // terminating zero byte.
    Command(const TargetSelector& target, const ConstBuffer& value, const ConstBuffer& name)
        : TslCommand(target, {value, name}) {}
    void SetType(uint32_t type) { PutU32(RequestBytes() + 16, type); }
    // The value's length in bytes: the size of the value given to the constructor.
    void SetSize(uint32_t size) { PutU32(RequestBytes() + 20, size); }
    void SetScope(uint32_t scope) { PutU32(RequestBytes() + 24, scope); }
};

template <>
class Command<tsl::get_xq_mode> final : public TslCommand<tsl::get_xq_mode> {
public:
    Command() = default;
    // 0 uncommitted, 1 autodetected, 2 table, 3 scanonly, 4 failsafe.
    uint32_t mode() const { return HeldReply().u32(16); }
};

template <>
class Command<tsl::enable_core> final : public TslCommand<tsl::enable_core> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetEnable(bool enable) { PutU32(RequestBytes() + 16, enable ? 1u : 0u); }
};

// Reply(): the list of diagnostic files as text.
template <>
class Command<tsl::read_diagnostic_file_list> final
    : public TslCommand<tsl::read_diagnostic_file_list> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
};

// Reply(): the bytes read.
template <>
class Command<tsl::read_diagnostic_file> final : public TslCommand<tsl::read_diagnostic_file> {
public:
    // name: the file's characters and a terminating zero byte.
    Command(const TargetSelector& target, const ConstBuffer& name) : TslCommand(target, {name}) {}
    void SetRequestOffset(uint32_t offset) { PutU32(RequestBytes() + 16, offset); }
    void SetRequestSize(uint32_t size) { PutU32(RequestBytes() + 20, size); }
    // The length of the whole file.
    uint32_t total_size() const { return HeldReply().u32(16); }
};

// Reply(): the bits shifted out, the instruction-register part first.
template <>
class Command<tsl::jtag_scan> final : public TslCommand<tsl::jtag_scan> {
public:
    Command(const TargetSelector& target, const ConstBuffer& ir_data, const ConstBuffer& dr_data)
        : TslCommand(target, {ir_data, dr_data}) {}
    // Numbers of bits to shift through the instruction and the data register.
    void SetIrLength(uint32_t bits) { PutU32(RequestBytes() + 20, bits); }
    void SetDrLength(uint32_t bits) { PutU32(RequestBytes() + 24, bits); }
};

template <>
class Command<tsl::reset_event_history> final : public TslCommand<tsl::reset_event_history> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    // The event bits to clear (tsl::kResetOccurred, tsl::kTargetPoweredOff).
    void SetFlags(uint64_t flags) { PutU64(RequestBytes() + 16, flags); }
};

} // namespace Nail
