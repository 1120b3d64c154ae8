#include "protocol/messages/message_view.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Nail {

void MessageView::require(std::size_t offset, std::size_t count) const {
    if (!has(offset, count)) {
        throw std::out_of_range("message too short for its fields");
    }
}

uint8_t MessageView::u8(std::size_t offset) const {
    require(offset, 1);
    return data_[offset];
}

uint16_t MessageView::u16(std::size_t offset) const {
    return u16(offset, 1);
}
uint32_t MessageView::u32(std::size_t offset) const {
    return u32(offset, 1);
}
uint64_t MessageView::u64(std::size_t offset) const {
    return u64(offset, 1);
}

namespace {
uint64_t read_ordered(const uint8_t* p, std::size_t width, uint32_t order) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        std::size_t index = order == 1 ? i : width - 1 - i;
        value = (value << 8) | p[index];
    }
    return value;
}
} // namespace

uint16_t MessageView::u16(std::size_t offset, uint32_t order) const {
    require(offset, 2);
    return static_cast<uint16_t>(read_ordered(data_ + offset, 2, order));
}

uint32_t MessageView::u32(std::size_t offset, uint32_t order) const {
    require(offset, 4);
    return static_cast<uint32_t>(read_ordered(data_ + offset, 4, order));
}

uint64_t MessageView::u64(std::size_t offset, uint32_t order) const {
    require(offset, 8);
    return read_ordered(data_ + offset, 8, order);
}

std::string MessageView::text(std::size_t offset, std::size_t max_size) const {
    if (offset >= size_) {
        return std::string();
    }
    std::size_t limit = std::min(max_size, size_ - offset);
    const uint8_t* start = data_ + offset;
    const void* nul = std::memchr(start, 0, limit);
    std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - start) : limit;
    return std::string(reinterpret_cast<const char*>(start), length);
}

MessageView MessageView::from(std::size_t offset) const {
    if (offset >= size_) {
        return MessageView();
    }
    return MessageView(data_ + offset, size_ - offset);
}

MessageView MessageView::slice(std::size_t offset, std::size_t count) const {
    MessageView rest = from(offset);
    return MessageView(rest.data_, std::min(count, rest.size_));
}

MessageView XqPayload(const MessageView& message) {
    if (message.size() < 10) {
        return MessageView();
    }
    return message.slice(10, message.u32(6) & 0xFFFFu);
}

MessageView TslPayload(const MessageView& message) {
    if (message.size() < 16) {
        return MessageView();
    }
    uint16_t total = message.u16(0);
    return message.slice(16, total >= 16 ? total - 16u : 0u);
}

MessageView XqFramed(const MessageView& message) {
    return message.slice(0, 10 + XqPayload(message).size());
}

MessageView TslFramed(const MessageView& message) {
    return message.slice(0, 16 + TslPayload(message).size());
}

MessageView XqPayloadFrom(const MessageView& message, std::size_t offset) {
    return XqPayload(message).from(offset - 10);
}

MessageView TslPayloadFrom(const MessageView& message, std::size_t offset) {
    return TslPayload(message).from(offset - 16);
}

} // namespace Nail
