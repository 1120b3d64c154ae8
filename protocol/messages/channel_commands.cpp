#include "protocol/messages/channel_commands.h"

#include "foundation/text/strings.h"
#include "protocol/messages/text_form.h"

namespace xq {

using Nail::FieldText;
using Nail::MessageView;
using Nail::PrintOptions;

std::string read_channel_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText()
        .add("channel_no", Nail::hex2(request.u8(10)))
        .add("requested", Nail::hex8(request.u32(12)))
        .str();
}

std::string read_channel_reply_text(const PrintOptions&, const MessageView& reply,
                                    const MessageView&, int limit) {
    const MessageView data = Nail::XqPayload(reply).from(4);
    return FieldText()
        .add("bytes_read_count", Nail::hex8(reply.u32(10)))
        .raw(Nail::DataBlock(data.data(), data.size(), limit))
        .str();
}

std::string write_channel_request_text(const PrintOptions&, const MessageView& request, int limit) {
    const MessageView data = Nail::XqPayload(request).from(6);
    return FieldText()
        .add("channel_no", Nail::hex2(request.u8(10)))
        .add("bytes_to_write", Nail::hex8(request.u32(12)))
        .raw(Nail::DataBlock(data.data(), data.size(), limit))
        .str();
}

std::string write_channel_reply_text(const PrintOptions&, const MessageView& reply,
                                     const MessageView&, int) {
    return FieldText().add("bytes_written_count", Nail::hex8(reply.u32(10))).str();
}

} // namespace xq

namespace tsl {

using Nail::FieldText;
using Nail::MessageView;
using Nail::PrintOptions;

std::string read_channel_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText()
        .add("channel_no", Nail::hex8(request.u32(16)))
        .add("requested", Nail::hex8(request.u32(20)))
        .str();
}

std::string read_channel_reply_text(const PrintOptions&, const MessageView& reply,
                                    const MessageView&, int limit) {
    const MessageView data = Nail::TslPayload(reply).from(4);
    return FieldText()
        .add("bytes_read_count", Nail::hex8(reply.u32(16)))
        .raw(Nail::DataBlock(data.data(), data.size(), limit))
        .str();
}

std::string write_channel_request_text(const PrintOptions&, const MessageView& request, int limit) {
    const MessageView data = Nail::TslPayload(request).from(8);
    return FieldText()
        .add("channel_no", Nail::hex8(request.u32(16)))
        .add("bytes_to_write", Nail::hex8(request.u32(20)))
        .raw(Nail::DataBlock(data.data(), data.size(), limit))
        .str();
}

std::string write_channel_reply_text(const PrintOptions&, const MessageView& reply,
                                     const MessageView&, int) {
    return FieldText().add("bytes_written_count", Nail::hex8(reply.u32(16))).str();
}

} // namespace tsl

namespace Nail {

TimeBudget::TimeBudget(uint64_t microseconds)
    : microseconds_(microseconds), deadline_(std::chrono::steady_clock::now()) {
    if (!none() && !unlimited()) {
        // Beyond some decades a budget is as good as unlimited; the cap keeps the clock sum in
        // range.
        const uint64_t cap = 1000000000000000ull;
        deadline_ += std::chrono::microseconds(static_cast<int64_t>(std::min(microseconds, cap)));
    }
}

bool TimeBudget::expired() const {
    if (unlimited()) {
        return false;
    }
    return std::chrono::steady_clock::now() >= deadline_;
}

uint32_t ChannelChunk(int64_t payload_limit, uint32_t fixed) {
    if (payload_limit <= static_cast<int64_t>(fixed)) {
        Error::ThrowGeneric(
            zel::format_text("The connection's payload limit of %lld bytes leaves no "
                             "room for channel data",
                             static_cast<long long>(payload_limit)));
    }
    return static_cast<uint32_t>(std::min<int64_t>(payload_limit - fixed, 0xFFFFFFFFll));
}

} // namespace Nail
