#include "protocol/messages/tsl_flash_trace_commands.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/strings.h"
#include "protocol/messages/text_form.h"

namespace {

using Nail::MessageView;

std::string QuotedFrom(const MessageView& message, std::size_t offset, int limit) {
    const MessageView data = Nail::TslPayloadFrom(message, offset);
    return Nail::QuotedData(data.data(), data.size(), limit);
}

uint32_t OrderOf(const Nail::PrintOptions& options) {
    return options.variable_params_order != 0 ? 1 : 0;
}

} // namespace

namespace tsl {

using Nail::FieldText;
using Nail::hex16;
using Nail::hex8;
using Nail::PrintOptions;

std::vector<flash_device_record> FlashDeviceRecords(const MessageView& records, uint32_t order) {
    std::vector<flash_device_record> list;
    for (std::size_t at = 0; records.has(at, kFlashDeviceRecordSize);
         at += kFlashDeviceRecordSize) {
        flash_device_record record;
        record.name = records.text(at, kFlashDeviceNameSize);
        record.address = records.u64(at + 64, order);
        record.size = records.u64(at + 72, order);
        list.push_back(record);
    }
    return list;
}

std::vector<team_member_record> TeamMemberRecords(const MessageView& records, uint32_t order) {
    std::vector<team_member_record> list;
    for (std::size_t at = 0; records.has(at, kTeamMemberRecordSize); at += kTeamMemberRecordSize) {
        team_member_record member;
        member.team = records.u32(at, order);
        const uint32_t thread_word = records.u32(at + 12, order);
        member.target = Nail::TargetSelector(
            records.u32(at + 4, order), records.u32(at + 8, order),
            static_cast<uint16_t>(thread_word & 0x7FFFu),
            (thread_word & 0x8000u) ? static_cast<int16_t>(thread_word >> 16) : int16_t(-1));
        list.push_back(member);
    }
    return list;
}

std::string trace_cmd_text(uint32_t value) {
    return Nail::EnumText("trace_cmd", value, Nail::kTraceCommandNames, hex8);
}

std::string trace_type_text(uint32_t value) {
    return Nail::EnumText("trace_type", value, Nail::kTraceTypeNames, hex8);
}

std::string trace_status_text(int32_t value) {
    return Nail::TraceStatusName(value);
}

std::string flash_cmd_text(uint32_t value) {
    static const Nail::EnumName names[] = {
        {0, "erase"},   {1, "chiperase"}, {2, "reset"},
        {3, "protect"}, {4, "unprotect"}, {5, "bankswap"},
    };
    return Nail::EnumText("flash_cmd", value, names, hex8);
}

std::string flash_start_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText().add("image_size", hex8(Nail::TslFramed(request).u32(16))).str();
}

std::string flash_start_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                   int) {
    return std::string();
}

std::string flash_data_request_text(const PrintOptions&, const MessageView& request, int limit) {
    const MessageView data = Nail::TslPayloadFrom(request, 20);
    return FieldText()
        .add("chunk_size", hex8(Nail::TslFramed(request).u32(16)))
        .raw(Nail::DataBlock(data.data(), data.size(), limit, 13, 1, 0))
        .str();
}

std::string flash_data_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                  int) {
    return std::string();
}

std::string flash_end_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string flash_end_reply_text(const PrintOptions&, const MessageView&, const MessageView&, int) {
    return std::string();
}

std::string configure_trace_request_text(const PrintOptions&, const MessageView& request,
                                         int limit) {
    const MessageView fields = Nail::TslFramed(request);
    return FieldText()
        .add("trace_cmd", trace_cmd_text(fields.u32(16)))
        .add("trace_type", trace_type_text(fields.u32(20)))
        .add("connection_or_size", hex8(fields.u32(24)))
        .add("channel_or_port", hex8(fields.u32(28)))
        .add("offset", hex16(fields.u64(32)))
        .add("filename", QuotedFrom(request, 40, limit))
        .str();
}

std::string configure_trace_reply_text(const PrintOptions&, const MessageView& reply,
                                       const MessageView&, int) {
    const MessageView fields = Nail::TslFramed(reply);
    return FieldText()
        .add("record_sz", hex8(fields.u32(16)))
        .add("port_num", hex8(fields.u32(20)))
        .str();
}

std::string poll_trace_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string poll_trace_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                                  int) {
    const MessageView fields = Nail::TslFramed(reply);
    return FieldText()
        .add("trace_status", trace_status_text(static_cast<int32_t>(fields.u32(16))))
        .add("data_count", hex16(fields.u64(20)))
        .str();
}

std::string trace_count_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText().add("imtr_num", hex16(Nail::TslFramed(request).u64(16))).str();
}

std::string trace_count_reply_text(const PrintOptions&, const MessageView& reply,
                                   const MessageView&, int) {
    const MessageView fields = Nail::TslFramed(reply);
    return FieldText()
        .add("imtr_rec", hex16(fields.u64(16)))
        .add("offset", hex8(fields.u32(24)))
        .str();
}

std::string create_team_request_text(const PrintOptions& options, const MessageView& request, int) {
    return Nail::TargetListText(options, Nail::TslPayload(request));
}

std::string create_team_reply_text(const PrintOptions&, const MessageView& reply,
                                   const MessageView&, int) {
    return FieldText().add("team_id", hex8(Nail::TslFramed(reply).u32(16))).str();
}

std::string delete_team_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText().add("team_id", hex8(Nail::TslFramed(request).u32(16))).str();
}

std::string delete_team_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                   int) {
    return std::string();
}

std::string list_teams_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string list_teams_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                                  int limit) {
    // A member record is 16 bytes; each dumps as one group, shown last byte first.
    const MessageView data = Nail::TslPayload(reply);
    return Nail::DataBlock(data.data(), data.size(), limit, 13, 16, 0);
}

std::string flash_device_configure_request_text(const PrintOptions&, const MessageView& request,
                                                int limit) {
    const MessageView fields = Nail::TslFramed(request);
    return FieldText()
        .add("name", Nail::TextField(fields, 16, kFlashDeviceNameSize))
        .add("address", hex16(fields.u64(80)))
        .add("size", hex16(fields.u64(88)))
        .add("settings", QuotedFrom(request, 96, limit))
        .str();
}

std::string flash_device_configure_reply_text(const PrintOptions&, const MessageView&,
                                              const MessageView&, int) {
    return std::string();
}

std::string flash_device_list_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string flash_device_list_reply_text(const PrintOptions& options, const MessageView& reply,
                                         const MessageView&, int) {
    const std::vector<flash_device_record> records =
        FlashDeviceRecords(Nail::TslPayload(reply), OrderOf(options));
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        text += zel::format_text("\n             [%2d] name=", static_cast<int>(i));
        text += zel::escape(records[i].name);
        text += " address=" + hex16(records[i].address) + " size=" + hex16(records[i].size);
    }
    return text;
}

std::string flash_device_settings_request_text(const PrintOptions&, const MessageView& request,
                                               int) {
    return FieldText()
        .add("name", Nail::TextField(Nail::TslFramed(request), 16, kFlashDeviceNameSize))
        .str();
}

std::string flash_device_settings_reply_text(const PrintOptions&, const MessageView& reply,
                                             const MessageView&, int limit) {
    return FieldText().add("settings", QuotedFrom(reply, 16, limit)).str();
}

std::string flash_device_remove_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText()
        .add("name", Nail::TextField(Nail::TslFramed(request), 16, kFlashDeviceNameSize))
        .str();
}

std::string flash_device_remove_reply_text(const PrintOptions&, const MessageView&,
                                           const MessageView&, int) {
    return std::string();
}

std::string flash_device_command_request_text(const PrintOptions&, const MessageView& request,
                                              int) {
    const MessageView fields = Nail::TslFramed(request);
    return FieldText()
        .add("flash_cmd", flash_cmd_text(fields.u32(16)))
        .add("address", hex16(fields.u64(20)))
        .add("size", hex16(fields.u64(28)))
        .str();
}

std::string flash_device_command_reply_text(const PrintOptions&, const MessageView&,
                                            const MessageView&, int) {
    return std::string();
}

} // namespace tsl

namespace Nail {

void PutFlashDeviceName(uint8_t* field, const std::string& name) {
    std::memset(field, 0, tsl::kFlashDeviceNameSize);
    std::memcpy(field, name.data(), std::min(name.size(), tsl::kFlashDeviceNameSize));
}

Command<tsl::flash_data>::Command(const TargetSelector& target, const ConstBuffer& data)
    : TslCommand(target, {data}) {
    PutU32(RequestBytes() + 16, static_cast<uint32_t>(data.size));
}

std::vector<tsl::team_member_record>
Command<tsl::list_teams>::Members(uint32_t variable_params_order) const {
    return tsl::TeamMemberRecords(TslPayload(HeldReply()), variable_params_order);
}

std::vector<tsl::flash_device_record>
Command<tsl::flash_device_list>::Devices(uint32_t variable_params_order) const {
    return tsl::FlashDeviceRecords(TslPayload(HeldReply()), variable_params_order);
}

std::string Command<tsl::flash_device_settings>::SettingsText() const {
    const MessageView settings = TslPayload(HeldReply());
    return settings.text(0, settings.size());
}

} // namespace Nail
