/*
 * Holds unread channel bytes in fixed circular stores, one for each pair of target and channel.
 * Append moves the write position and Take the read position, both wrapping at capacity, and each
 * checks its limit before copying, so a throw changes nothing. For creates a missing store, and
 * its references stay valid as others are added because map nodes do not move.
 */
#include "scripting/operations/channels/channel_buffers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Scripting {

ChannelBuffer::ChannelBuffer() : storage_(capacity) {}

std::size_t ChannelBuffer::Available() const {
    if (empty_) {
        return 0;
    }
    // Equal positions get here only when the buffer is full, giving the whole capacity. With read_
    // at 0x3FFE and write_ at 2, the result is 4.
    return read_ < write_ ? write_ - read_ : capacity - (read_ - write_);
}

void ChannelBuffer::Append(const std::uint8_t* bytes, std::size_t count) {
    if (count > Free()) {
        throw std::length_error("channel buffer overflow");
    }
    if (count == 0) {
        return;
    }
    const std::size_t first = std::min(count, capacity - write_);
    std::memcpy(storage_.data() + write_, bytes, first);
    std::memcpy(storage_.data(), bytes + first, count - first);
    write_ = (write_ + count) % capacity;
    empty_ = false;
}

void ChannelBuffer::Take(std::uint8_t* out, std::size_t count) {
    if (count > Available()) {
        throw std::length_error("channel buffer underflow");
    }
    if (count == 0) {
        return;
    }
    const std::size_t first = std::min(count, capacity - read_);
    std::memcpy(out, storage_.data() + read_, first);
    std::memcpy(out + first, storage_.data(), count - first);
    read_ = (read_ + count) % capacity;
    // Caught up with the writer: everything was taken.
    empty_ = read_ == write_;
}

void ChannelBuffer::Clear() {
    read_ = write_ = 0;
    empty_ = true;
}

ChannelBuffer& ChannelBuffers::For(const STPID& target, std::uint32_t channel) {
    return buffers_[target][channel];
}

} // namespace Scripting
