#include "protocol/messages/tsl_probe_commands.h"

#include <algorithm>

#include "protocol/messages/text_form.h"
#include "protocol/messages/xq_config_commands.h"

namespace tsl {

using Nail::DataBlock;
using Nail::FieldText;
using Nail::hex8;
using Nail::MessageView;
using Nail::PrintOptions;
using Nail::QuotedData;
using Nail::TslPayload;

namespace {

constexpr unsigned kDumpIndent = 13;
// Scan-chain description words are shown as 32-bit elements, each from its last byte down.
constexpr unsigned kDescriptionWordSize = 4;
constexpr int kWordsLastByteFirst = 0;

// The fixed setting fields ahead of the value: type, size and scope.
constexpr std::size_t kSettingValueOffset = 12;

// The first bytes of a view, at most `limit` of them, as a string.
std::string Bytes(const MessageView& bytes, std::size_t limit) {
    const std::size_t count = std::min(bytes.size(), limit);
    return count == 0 ? std::string()
                      : std::string(reinterpret_cast<const char*>(bytes.data()), count);
}

std::string Quoted(const MessageView& bytes, int limit) {
    return QuotedData(bytes.data(), bytes.size(), limit);
}

std::string Block(const MessageView& bytes, int limit, unsigned group_size = 1,
                  int byte_order = 1) {
    return DataBlock(bytes.data(), bytes.size(), limit, kDumpIndent, group_size, byte_order);
}

// type, size and scope of a setting message, then its setting text.
std::string SettingText(const PrintOptions& options, const MessageView& payload,
                        const std::string& name, int limit) {
    const uint32_t type = payload.u32(0);
    const uint32_t size = payload.u32(4);
    return FieldText()
        .add("type", hex8(type))
        .add("size", hex8(size))
        .add("scope", scope_text(payload.u32(8)))
        .raw(Nail::SettingValueText(options, payload, kSettingValueOffset, type, size, name, limit))
        .str();
}

} // namespace

std::string scope_text(uint32_t scope) {
    return Nail::EnumText("scope", scope, Nail::kScopeNames, hex8);
}

std::string probe_endian_text(uint8_t endian) {
    static const char* const classes[] = {"command", "memory_data", "register_data",
                                          "variable_params", "channel_data"};
    std::string text;
    for (unsigned bit = 0; bit < 5; ++bit) {
        text += std::string(classes[bit]) + ":" +
                Nail::ByteOrderText((endian >> bit) & 1u ? 0 : 1) + " ";
    }
    return text + "unused_bits:" + Nail::hex2(endian & 0xE0u);
}

std::string event_flags_text(uint64_t flags) {
    static const Nail::FlagName names[] = {{63, "reset_occurred"}, {62, "target_powered_off"}};
    return Nail::FlagWordText(flags, names, Nail::hex16);
}

std::string autodetect_request_text(const PrintOptions&, const MessageView& request, int limit) {
    return Block(TslPayload(request), limit);
}

std::string autodetect_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                  int) {
    return std::string();
}

std::string probe_tdd_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string probe_tdd_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                                 int limit) {
    return Block(TslPayload(reply), limit, kDescriptionWordSize, kWordsLastByteFirst);
}

std::string load_tdd_request_text(const PrintOptions&, const MessageView& request, int limit) {
    return Block(TslPayload(request), limit, kDescriptionWordSize, kWordsLastByteFirst);
}

std::string load_tdd_reply_text(const PrintOptions&, const MessageView&, const MessageView&, int) {
    return std::string();
}

std::string read_probe_info_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string read_probe_info_reply_text(const PrintOptions&, const MessageView& reply,
                                       const MessageView&, int limit) {
    const MessageView payload = TslPayload(reply);
    return FieldText()
        .add("product", Nail::TextField(payload, 0, 16))
        .add("model", Nail::TextField(payload, 16, 16))
        .add("serial", Nail::TextField(payload, 32, 96))
        .add("date", Nail::TextField(payload, 128, 16))
        .add("time", Nail::TextField(payload, 144, 16))
        .add("vmajor", hex8(payload.u32(160)))
        .add("vminor", hex8(payload.u32(164)))
        .add("revision", hex8(payload.u32(168)))
        .add("build_number", hex8(payload.u32(172)))
        .add("product_flash_code", hex8(payload.u32(176)))
        .add("endian", probe_endian_text(payload.u8(180)))
        .add("max_transfer_size", hex8(payload.u32(181)))
        .add("capabilities", Quoted(payload.from(185), limit))
        .str();
}

std::string read_setting_list_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText().add("include_values", hex8(TslPayload(request).u32(0))).str();
}

std::string read_setting_list_reply_text(const PrintOptions&, const MessageView& reply,
                                         const MessageView&, int limit) {
    return FieldText().add("settings", Quoted(TslPayload(reply), limit)).str();
}

std::string read_setting_request_text(const PrintOptions&, const MessageView& request, int limit) {
    return FieldText().add("setting", Quoted(TslPayload(request), limit)).str();
}

std::string read_setting_reply_text(const PrintOptions& options, const MessageView& reply,
                                    const MessageView& request, int limit) {
    const MessageView name = TslPayload(request);
    return SettingText(options, TslPayload(reply), Bytes(name, name.size()), limit);
}

std::string write_setting_request_text(const PrintOptions& options, const MessageView& request,
                                       int limit) {
    const MessageView payload = TslPayload(request);
    const uint32_t size = payload.u32(4);
    std::string name;
    if (payload.size() >= kSettingValueOffset && size <= payload.size() - kSettingValueOffset) {
        name = Bytes(payload.from(kSettingValueOffset + size),
                     limit < 0 ? 0 : static_cast<std::size_t>(limit));
    }
    return SettingText(options, payload, name, limit);
}

std::string write_setting_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                     int) {
    return std::string();
}

std::string get_xq_mode_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string get_xq_mode_reply_text(const PrintOptions&, const MessageView& reply,
                                   const MessageView&, int) {
    return FieldText().add("mode", Nail::XQModeName(TslPayload(reply).u32(0))).str();
}

std::string enable_core_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText().add("enable", hex8(TslPayload(request).u32(0))).str();
}

std::string enable_core_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                   int) {
    return std::string();
}

std::string read_diagnostic_file_list_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string read_diagnostic_file_list_reply_text(const PrintOptions&, const MessageView& reply,
                                                 const MessageView&, int limit) {
    return FieldText().add("data", Quoted(TslPayload(reply), limit)).str();
}

std::string read_diagnostic_file_request_text(const PrintOptions&, const MessageView& request,
                                              int limit) {
    const MessageView payload = TslPayload(request);
    return FieldText()
        .add("request_offset", hex8(payload.u32(0)))
        .add("request_size", hex8(payload.u32(4)))
        .add("data", Quoted(payload.from(8), limit))
        .str();
}

std::string read_diagnostic_file_reply_text(const PrintOptions&, const MessageView& reply,
                                            const MessageView&, int limit) {
    const MessageView payload = TslPayload(reply);
    return FieldText()
        .add("total_size", hex8(payload.u32(0)))
        .add("data", Quoted(payload.from(4), limit))
        .str();
}

std::string jtag_scan_request_text(const PrintOptions&, const MessageView& request, int limit) {
    const MessageView payload = TslPayload(request);
    return FieldText()
        .add("reserved", hex8(payload.u32(0)))
        .add("ir_length", hex8(payload.u32(4)))
        .add("dr_length", hex8(payload.u32(8)))
        .raw(Block(payload.from(12), limit))
        .str();
}

std::string jtag_scan_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                                 int limit) {
    return Block(TslPayload(reply), limit);
}

std::string reset_event_history_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText().add("flags", event_flags_text(TslPayload(request).u64(0))).str();
}

std::string reset_event_history_reply_text(const PrintOptions&, const MessageView&,
                                           const MessageView&, int) {
    return std::string();
}

} // namespace tsl

namespace Nail {

std::string Command<tsl::read_probe_info>::ReplyString(std::size_t offset,
                                                       std::size_t width) const {
    return HeldReply().text(offset, width);
}

uint32_t Command<tsl::read_probe_info>::ReplyWord(std::size_t offset) const {
    return HeldReply().u32(offset);
}

uint32_t Command<tsl::read_setting>::ReplyWord(std::size_t offset) const {
    return HeldReply().u32(offset);
}

} // namespace Nail
