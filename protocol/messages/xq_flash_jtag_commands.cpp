#include "protocol/messages/xq_flash_jtag_commands.h"

#include <cstring>

#include "protocol/messages/text_form.h"

namespace {

using Nail::MessageView;

// The data block of the payload bytes from a message offset on: the bytes the payload length
// names and the message holds, none when the payload ends before the offset.
std::string DataFrom(const MessageView& message, std::size_t offset, int limit,
                     unsigned group_size = 1, int byte_order = 1) {
    const MessageView data = Nail::XqPayloadFrom(message, offset);
    return Nail::DataBlock(data.data(), data.size(), limit, 13, group_size, byte_order);
}

// Target description words travel little-endian; they dump as 4-byte groups shown last byte
// first.
std::string WordDataFrom(const MessageView& message, std::size_t offset, int limit) {
    return DataFrom(message, offset, limit, 4, 0);
}

} // namespace

namespace xq {

using Nail::FieldText;
using Nail::hex2;
using Nail::hex8;

std::string jtag_scan_type_text(uint32_t type) {
    static const Nail::EnumName names[] = {
        {dr_scan, "dr_scan"},
        {ir_scan, "ir_scan"},
        {tap_reset, "tap_reset"},
    };
    return Nail::EnumText("jtag_scan_type", type, names, hex2);
}

std::string flash_start_request_text(const Nail::PrintOptions&, const Nail::MessageView& request,
                                     int) {
    return FieldText().add("image_size", hex8(Nail::XqFramed(request).u32(10))).str();
}

std::string flash_data_request_text(const Nail::PrintOptions&, const Nail::MessageView& request,
                                    int limit) {
    return FieldText()
        .add("chunk_size", hex8(Nail::XqFramed(request).u32(10)))
        .raw(DataFrom(request, 14, limit))
        .str();
}

std::string jtag_scan_request_text(const Nail::PrintOptions&, const Nail::MessageView& request,
                                   int limit) {
    const MessageView fields = Nail::XqFramed(request);
    return FieldText()
        .add("num_taps_in_chain", hex2(fields.u8(10)))
        .add("type", jtag_scan_type_text(fields.u8(11)))
        .add("length", hex2(fields.u8(12)))
        .raw(DataFrom(request, 13, limit))
        .str();
}

std::string jtag_scan_reply_text(const Nail::PrintOptions&, const Nail::MessageView& reply,
                                 const Nail::MessageView&, int limit) {
    return DataFrom(reply, 11, limit);
}

std::string probe_tdd_reply_text(const Nail::PrintOptions&, const Nail::MessageView& reply,
                                 const Nail::MessageView&, int limit) {
    return WordDataFrom(reply, 12, limit);
}

std::string load_tdd_request_text(const Nail::PrintOptions&, const Nail::MessageView& request,
                                  int limit) {
    return WordDataFrom(request, 12, limit);
}

} // namespace xq

namespace Nail {

std::vector<uint32_t> Command<xq::probe_tdd>::Words() const {
    const MessageBuffer data = Reply();
    const std::size_t count = static_cast<std::size_t>(data.size()) / sizeof(uint32_t);
    std::vector<uint32_t> words(count);
    if (count != 0) {
        std::memcpy(words.data(), data.data(), count * sizeof(uint32_t));
    }
    return words;
}

} // namespace Nail
