#include "protocol/messages/xq_trace_commands.h"

#include "protocol/messages/text_form.h"

namespace {

using Nail::FieldText;
using Nail::hex8;
using Nail::MessageView;

// The u32 fields named in order, one every four bytes from a message offset.
template <std::size_t N>
std::string U32Fields(const MessageView& message, std::size_t first,
                      const char* const (&names)[N]) {
    const MessageView fields = Nail::XqFramed(message);
    FieldText text;
    for (std::size_t i = 0; i < N; ++i) {
        text.add(names[i], hex8(fields.u32(first + 4 * i)));
    }
    return text.str();
}

constexpr std::size_t kConfigOffset = 10;
const char* const kConfigNames[] = {"status",     "source_location", "destination_location",
                                    "trace_mode", "wrap_buffer",     "udp_packet_size"};

} // namespace

namespace xq {

std::string read_trace_config_reply_text(const Nail::PrintOptions&, const Nail::MessageView& reply,
                                         const Nail::MessageView&, int) {
    return U32Fields(reply, kConfigOffset, kConfigNames);
}

std::string write_trace_config_request_text(const Nail::PrintOptions&,
                                            const Nail::MessageView& request, int) {
    return U32Fields(request, kConfigOffset, kConfigNames);
}

std::string poll_xq_trace_reply_text(const Nail::PrintOptions&, const Nail::MessageView& reply,
                                     const Nail::MessageView&, int) {
    static const char* const names[] = {"xq_trace_state", "trace_data_size"};
    return U32Fields(reply, 10, names);
}

std::string dump_xq_trace_data_request_text(const Nail::PrintOptions&,
                                            const Nail::MessageView& request, int) {
    static const char* const names[] = {"destination_for_data", "start_address", "transfer_size"};
    return U32Fields(request, 10, names);
}

std::string get_xq_trace_packet_request_text(const Nail::PrintOptions&,
                                             const Nail::MessageView& request, int) {
    static const char* const names[] = {"trace_sequence_number"};
    return U32Fields(request, 10, names);
}

std::string get_xq_trace_packet_reply_text(const Nail::PrintOptions&,
                                           const Nail::MessageView& reply, const Nail::MessageView&,
                                           int) {
    static const char* const names[] = {"trace_sequence_number"};
    return U32Fields(reply, 12, names);
}

} // namespace xq

namespace Nail {

xq::trace_config Command<xq::read_trace_config>::config() const {
    const MessageView reply = HeldReply();
    xq::trace_config config;
    config.status = reply.u32(kConfigOffset);
    config.source_location = reply.u32(kConfigOffset + 4);
    config.destination_location = reply.u32(kConfigOffset + 8);
    config.trace_mode = reply.u32(kConfigOffset + 12);
    config.wrap_buffer = reply.u32(kConfigOffset + 16);
    config.udp_packet_size = reply.u32(kConfigOffset + 20);
    return config;
}

void Command<xq::write_trace_config>::SetConfig(const xq::trace_config& config) {
    uint8_t* const record = RequestBytes() + kConfigOffset;
    PutU32(record, config.status);
    PutU32(record + 4, config.source_location);
    PutU32(record + 8, config.destination_location);
    PutU32(record + 12, config.trace_mode);
    PutU32(record + 16, config.wrap_buffer);
    PutU32(record + 20, config.udp_packet_size);
}

} // namespace Nail
