#include "protocol/messages/xq_register_commands.h"

#include <algorithm>

#include "protocol/messages/register_list_text.h"
#include "protocol/messages/text_form.h"

namespace xq {

using Nail::FieldText;
using Nail::hex2;
using Nail::hex8;
using Nail::MessageView;
using Nail::PrintOptions;

void CheckReplyPayload18(int payload_size) {
    Nail::CheckReplyPayload(18, payload_size);
}

std::string write_registers_request_text(const PrintOptions& options, const MessageView& request,
                                         int) {
    return FieldText()
        .add("num_registers", hex8(Nail::XqFramed(request).u32(12)))
        .raw(Nail::XqRegisterRequestText(options, request))
        .str();
}

std::string read_registers_request_text(const PrintOptions& options, const MessageView& request,
                                        int) {
    return FieldText()
        .add("num_registers", hex8(Nail::XqFramed(request).u32(12)))
        .raw(Nail::XqRegisterReplyText(options, MessageView(), request))
        .str();
}

std::string read_registers_reply_text(const PrintOptions& options, const MessageView& reply,
                                      const MessageView& request, int) {
    return Nail::XqRegisterReplyText(options, Nail::XqPayload(reply).from(2), request);
}

std::string get_tcs_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                               int limit) {
    const MessageView data = Nail::XqPayload(reply);
    return Nail::DataBlock(data.data(), data.size(), limit);
}

std::string set_active_tc_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText().add("active", hex2(Nail::XqFramed(request).u8(10))).str();
}

std::string read_tlb_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText().add("index", hex8(Nail::XqFramed(request).u32(12))).str();
}

std::string read_tlb_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                                int) {
    const MessageView fields = Nail::XqFramed(reply);
    return FieldText()
        .add("entrylo0", hex8(fields.u32(12)))
        .add("entrylo1", hex8(fields.u32(16)))
        .add("entryhi", hex8(fields.u32(20)))
        .add("pagemask", hex8(fields.u32(24)))
        .str();
}

std::string write_tlb_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView fields = Nail::XqFramed(request);
    return FieldText()
        .add("index", hex8(fields.u32(12)))
        .add("entrylo0", hex8(fields.u32(16)))
        .add("entrylo1", hex8(fields.u32(20)))
        .add("entryhi", hex8(fields.u32(24)))
        .add("pagemask", hex8(fields.u32(28)))
        .str();
}

std::string bind_tc_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView fields = Nail::XqFramed(request);
    return FieldText()
        .add("tc", hex8(fields.u32(12)))
        .add("start_address", hex8(fields.u32(16)))
        .str();
}

} // namespace xq

namespace Nail {

std::vector<uint8_t> CopyBufferBytes(const ConstBuffer& block, uint32_t limit) {
    const std::size_t count = block.data ? std::min<std::size_t>(limit, block.size) : 0;
    if (count == 0) {
        return {};
    }
    return std::vector<uint8_t>(block.data, block.data + count);
}

std::vector<uint8_t> CopyBufferBytes(const MessageBuffer& block, uint32_t limit) {
    const std::size_t size = block.size() > 0 ? static_cast<std::size_t>(block.size()) : 0;
    return CopyBufferBytes(ConstBuffer(block.data(), size), limit);
}

} // namespace Nail
