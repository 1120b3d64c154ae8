#include "protocol/messages/xq_dcl_commands.h"

#include "protocol/messages/text_form.h"

namespace {

using Nail::FieldText;
using Nail::hex4;
using Nail::hex8;
using Nail::MessageView;

// A form that starts with the version field of bytes 10 and 11.
FieldText VersionFields(const MessageView& fields) {
    FieldText text;
    text.add("dcl_version", hex4(fields.u16(10)));
    return text;
}

// The version, then named u32 fields at the given message offsets.
struct U32Field {
    const char* name;
    std::size_t offset;
};
template <std::size_t N>
std::string VersionAnd(const MessageView& message, const U32Field (&named)[N]) {
    const MessageView fields = Nail::XqFramed(message);
    FieldText text = VersionFields(fields);
    for (const U32Field& field : named) {
        text.add(field.name, hex8(fields.u32(field.offset)));
    }
    return text.str();
}

} // namespace

namespace xq {

std::string dcl_setup_command_list_request_text(const Nail::PrintOptions&,
                                                const Nail::MessageView& request, int limit) {
    const MessageView fields = Nail::XqFramed(request);
    // The list words travel big-endian and dump as little-endian 4-byte groups, so each word
    // shows with its bytes reversed.
    const MessageView list = Nail::XqPayload(request).from(16 - Nail::kXqHeaderSize);
    return VersionFields(fields)
        .add("count", hex8(fields.u32(12)))
        .raw(Nail::DataBlock(list.data(), list.size(), limit, 13, 4, 0))
        .str();
}

std::string dcl_setup_command_list_reply_text(const Nail::PrintOptions&,
                                              const Nail::MessageView& reply,
                                              const Nail::MessageView&, int) {
    return VersionAnd(reply, {{"command_list_id", 12}});
}

std::string dcl_remove_command_list_request_text(const Nail::PrintOptions&,
                                                 const Nail::MessageView& request, int) {
    return VersionAnd(request, {{"command_list_id", 12}});
}

std::string dcl_attach_command_list_request_text(const Nail::PrintOptions&,
                                                 const Nail::MessageView& request, int) {
    return VersionAnd(request, {{"command_list_id", 12}, {"event_id", 16}});
}

std::string dcl_detach_command_list_request_text(const Nail::PrintOptions& options,
                                                 const Nail::MessageView& request, int limit) {
    return dcl_attach_command_list_request_text(options, request, limit);
}

std::string dcl_setup_timed_event_request_text(const Nail::PrintOptions&,
                                               const Nail::MessageView& request, int) {
    return VersionAnd(request, {{"period", 12}, {"repeat", 16}});
}

std::string dcl_setup_timed_event_reply_text(const Nail::PrintOptions&,
                                             const Nail::MessageView& reply,
                                             const Nail::MessageView&, int) {
    return VersionAnd(reply, {{"event_id", 12}});
}

std::string dcl_remove_event_request_text(const Nail::PrintOptions&,
                                          const Nail::MessageView& request, int) {
    return VersionAnd(request, {{"event_id", 12}});
}

std::string dcl_flush_all_request_text(const Nail::PrintOptions&, const Nail::MessageView& request,
                                       int) {
    return VersionFields(Nail::XqFramed(request)).str();
}

std::string dcl_version_reply_text(const Nail::PrintOptions&, const Nail::MessageView& reply,
                                   const Nail::MessageView&, int) {
    return VersionFields(Nail::XqFramed(reply)).str();
}

} // namespace xq
