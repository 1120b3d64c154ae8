#include "protocol/messages/xq_identity_commands.h"

#include <stdexcept>

#include "protocol/messages/text_form.h"
#include "protocol/messages/xq_config_commands.h"

namespace {

using Nail::FieldText;
using Nail::hex8;
using Nail::MessageView;

// The identity fields: message offset and width.
struct IdentityField {
    const char* name;
    std::size_t offset;
    std::size_t width;
};
const IdentityField kIdentityFields[] = {
    {"product", 10, 16},
    {"model", 26, 16},
    {"serial", 42, 16},
    {"test_date", 58, 12},
};

// The reply cut to its payload, which must hold the whole identity: a text cut short by the
// message end would otherwise pass unnoticed.
MessageView RequireIdentity(const MessageView& reply) {
    const MessageView fields = Nail::XqFramed(reply);
    if (!fields.has(10, 60)) {
        throw std::out_of_range("read_product_id reply too short for the identity");
    }
    return fields;
}

} // namespace

namespace Nail {

ProductId DecodeProductId(const MessageView& reply) {
    const MessageView fields = RequireIdentity(reply);
    ProductId id;
    std::string* texts[] = {&id.product, &id.model, &id.serial, &id.test_date};
    for (std::size_t i = 0; i < 4; ++i) {
        *texts[i] = fields.text(kIdentityFields[i].offset, kIdentityFields[i].width);
    }
    return id;
}

void CheckProductIdPayload(uint16_t payload_length) {
    CheckReplyPayload(xq::read_product_id::reply_required, payload_length);
}

void CheckDiagnosticFilePayload(uint16_t payload_length) {
    CheckReplyPayload(xq::read_diagnostic_file::reply_required, payload_length);
}

MessageBuffer MessageBufferFromBytes(const std::vector<uint8_t>& bytes, uint32_t, uint32_t) {
    if (bytes.empty()) {
        return MessageBuffer();
    }
    return MessageBuffer::CopyOf(bytes.data(), bytes.size());
}

std::string Command<xq::read_diagnostic_file_list>::file_list() const {
    return BufferText(Reply());
}

} // namespace Nail

namespace xq {

std::string read_product_id_request_text(const Nail::PrintOptions&, const MessageView& request,
                                         int limit) {
    const MessageView data = Nail::XqPayload(request);
    return Nail::DataBlock(data.data(), data.size(), limit);
}

std::string read_product_id_reply_text(const Nail::PrintOptions&, const MessageView& reply,
                                       const MessageView&, int) {
    const MessageView fields = RequireIdentity(reply);
    FieldText text;
    for (const IdentityField& field : kIdentityFields) {
        text.add(field.name, Nail::TextField(fields, field.offset, field.width));
    }
    return text.str();
}

std::string read_diagnostic_file_list_reply_text(const Nail::PrintOptions&,
                                                 const MessageView& reply, const MessageView&,
                                                 int limit) {
    const MessageView list = Nail::XqPayload(reply);
    return FieldText().add("data", Nail::QuotedData(list.data(), list.size(), limit)).str();
}

std::string read_diagnostic_file_request_text(const Nail::PrintOptions&, const MessageView& request,
                                              int limit) {
    const MessageView fields = Nail::XqFramed(request);
    const MessageView name = Nail::XqPayload(request).from(10);
    return FieldText()
        .add("request_offset", hex8(fields.u32(12)))
        .add("request_size", hex8(fields.u32(16)))
        .add("data", Nail::QuotedData(name.data(), name.size(), limit))
        .str();
}

std::string read_diagnostic_file_reply_text(const Nail::PrintOptions&, const MessageView& reply,
                                            const MessageView&, int limit) {
    const MessageView fields = Nail::XqFramed(reply);
    const MessageView data = Nail::XqPayload(reply).from(6);
    return FieldText()
        .add("total_size", hex8(fields.u32(12)))
        .add("data", Nail::QuotedData(data.data(), data.size(), limit))
        .str();
}

} // namespace xq
