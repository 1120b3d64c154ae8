/*
 * Turns bytes into hexadecimal text and back, hands them over as buffers or views, and assembles
 * replies in both dialects. The hex_of overloads for buffers and vectors end in the pointer form.
 * Both reply builders fill a zeroed header, append the payload and pass the result through
 * message.
 */
#include "protocol/messages/tests/support/message_bytes.h"

namespace messages_test {

std::string hex_of(const uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string hex_of(const Nail::MessageBuffer& buffer) {
    return hex_of(buffer.data(), static_cast<std::size_t>(buffer.size()));
}

std::string hex_of(const Bytes& bytes) {
    return hex_of(bytes.data(), bytes.size());
}

Bytes bytes_of(const std::string& hex) {
    Bytes bytes;
    // Testing i + 1 instead of size() - 1 keeps empty text from wrapping the unsigned size around.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        // std::stoul throws std::invalid_argument when a pair does not start with a number.
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Nail::MessageBuffer message(const Bytes& bytes) {
    return Nail::MessageBuffer::CopyOf(bytes.data(), bytes.size());
}

// The view is built on the argument's own storage, so keep the vector alive and unresized while
// the view is used.
Nail::MessageView view_of(const Bytes& bytes) {
    return Nail::MessageView(bytes.data(), bytes.size());
}

Nail::MessageView view_of(const Nail::MessageBuffer& buffer) {
    return Nail::MessageView(buffer.data(), static_cast<std::size_t>(buffer.size()));
}

// The header fields are written byte by byte here rather than through the framing functions
// under test.
Nail::MessageBuffer xq_reply(uint8_t code, const Bytes& payload) {
    Bytes bytes(10, 0);
    bytes[0] = code;
    const std::size_t size = payload.size();
    for (int i = 0; i < 4; ++i) {
        // Most significant byte first: a payload of 258 bytes gives 00 00 01 02.
        bytes[6 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return message(bytes);
}

Bytes tsl_reply_bytes(uint16_t id, const Bytes& payload, uint8_t category, uint8_t code) {
    Bytes bytes(16, 0);
    // The length counts the 16 header bytes too, so 8 payload bytes give 24, stored as 00 18.
    const std::size_t total = 16 + payload.size();
    bytes[0] = static_cast<uint8_t>(total >> 8);
    bytes[1] = static_cast<uint8_t>(total);
    bytes[2] = static_cast<uint8_t>(id >> 8);
    bytes[3] = static_cast<uint8_t>(id);
    bytes[10] = category;
    bytes[11] = code;
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Nail::MessageBuffer tsl_reply(uint16_t id, const Bytes& payload, uint8_t category, uint8_t code) {
    return message(tsl_reply_bytes(id, payload, category, code));
}

} // namespace messages_test
