#include "protocol/messages/xq_register_commands.h"

#include <algorithm>

#include "protocol/messages/register_list_text.h"
#include "protocol/messages/text_form.h"

namespace {

using Nail::MessageView;
using Nail::PrintOptions;

constexpr std::size_t kEntrySize = sizeof(xq::register_entry);

// The message cut to the length its header names, so that no field is read from bytes that
// trail the payload.
MessageView Framed(const MessageView& message) {
    return message.slice(0, Nail::kXqHeaderSize + Nail::XqPayload(message).size());
}

} // namespace

namespace xq {

using Nail::FieldText;
using Nail::hex2;
using Nail::hex8;

void CheckReplyPayload18(int payload_size) {
    Nail::CheckReplyPayload(18, payload_size);
}

std::string write_registers_request_text(const PrintOptions& options, const MessageView& request,
                                         int) {
    return FieldText()
        .add("num_registers", hex8(Framed(request).u32(12)))
        .raw(Nail::XqRegisterRequestText(options, request))
        .str();
}

std::string read_registers_request_text(const PrintOptions& options, const MessageView& request,
                                        int) {
    return FieldText()
        .add("num_registers", hex8(Framed(request).u32(12)))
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
    return FieldText().add("active", hex2(Framed(request).u8(10))).str();
}

std::string read_tlb_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText().add("index", hex8(Framed(request).u32(12))).str();
}

std::string read_tlb_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                                int) {
    const MessageView fields = Framed(reply);
    return FieldText()
        .add("entrylo0", hex8(fields.u32(12)))
        .add("entrylo1", hex8(fields.u32(16)))
        .add("entryhi", hex8(fields.u32(20)))
        .add("pagemask", hex8(fields.u32(24)))
        .str();
}

std::string write_tlb_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView fields = Framed(request);
    return FieldText()
        .add("index", hex8(fields.u32(12)))
        .add("entrylo0", hex8(fields.u32(16)))
        .add("entrylo1", hex8(fields.u32(20)))
        .add("entryhi", hex8(fields.u32(24)))
        .add("pagemask", hex8(fields.u32(28)))
        .str();
}

std::string bind_tc_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView fields = Framed(request);
    return FieldText()
        .add("tc", hex8(fields.u32(12)))
        .add("start_address", hex8(fields.u32(16)))
        .str();
}

} // namespace xq

namespace Nail {

RegisterEntryBuffer MakeRegisterEntryBuffer(const std::vector<xq::register_entry>& entries,
                                            int held_order, int wire_order) {
    RegisterEntryBuffer buffer;
    if (entries.empty()) {
        return buffer;
    }
    if (held_order == wire_order) {
        buffer.block_ = ConstBuffer(entries.data(), entries.size() * kEntrySize);
        return buffer;
    }
    auto copy = std::make_shared<std::vector<xq::register_entry>>(entries.size());
    // Each entry is two 32-bit words, so swapping the words of the whole block swaps each field.
    CopyElementsSwapped(copy->data(), entries.data(), entries.size() * 2, sizeof(uint32_t));
    buffer.block_ = ConstBuffer(copy->data(), copy->size() * kEntrySize);
    buffer.owner_ = std::move(copy);
    return buffer;
}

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
