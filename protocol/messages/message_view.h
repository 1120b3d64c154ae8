// Bounds-checked reading of a received or built message. Every read stays inside the bytes
// the view was given, whatever the message's own length fields claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Nail {

class MessageView {
public:
    MessageView() = default;
    MessageView(const uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Big-endian fields at a byte offset; std::out_of_range when the field is not all there.
    uint8_t u8(std::size_t offset) const;
    uint16_t u16(std::size_t offset) const;
    uint32_t u32(std::size_t offset) const;
    uint64_t u64(std::size_t offset) const;
    // Fields in a given byte order (1 big-endian, anything else little-endian).
    uint16_t u16(std::size_t offset, uint32_t order) const;
    uint32_t u32(std::size_t offset, uint32_t order) const;
    uint64_t u64(std::size_t offset, uint32_t order) const;

    // A text field of at most max_size bytes, ending at its first zero byte or at the end of
    // the message.
    std::string text(std::size_t offset, std::size_t max_size) const;

    bool has(std::size_t offset, std::size_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    // The bytes from offset to the end (empty when offset is past the end).
    MessageView from(std::size_t offset) const;
    // At most count bytes from offset.
    MessageView slice(std::size_t offset, std::size_t count) const;

private:
    void require(std::size_t offset, std::size_t count) const;

    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The payload of a message of either dialect: what its length field names, cut to the bytes
// actually present.
MessageView XqPayload(const MessageView& message);
MessageView TslPayload(const MessageView& message);

// The message cut to the length its header names, so that no field is read from bytes that
// trail the payload.
MessageView XqFramed(const MessageView& message);
MessageView TslFramed(const MessageView& message);

// The payload bytes from a message offset on, as far as the length names them and the message
// holds them; none when the payload ends before the offset.
MessageView XqPayloadFrom(const MessageView& message, std::size_t offset);
MessageView TslPayloadFrom(const MessageView& message, std::size_t offset);

} // namespace Nail
