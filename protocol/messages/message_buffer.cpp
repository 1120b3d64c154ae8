#include "protocol/messages/message_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Nail {

MessageBuffer MessageBuffer::Allocate(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("Message buffer too large");
    }
    std::shared_ptr<uint8_t[]> owner(new uint8_t[size == 0 ? 1 : size]());
    uint8_t* data = owner.get();
    return MessageBuffer(std::move(owner), data, static_cast<int32_t>(size));
}

MessageBuffer MessageBuffer::CopyOf(const void* bytes, std::size_t count) {
    MessageBuffer buffer = Allocate(count);
    if (count != 0) {
        std::memcpy(buffer.data_, bytes, count);
    }
    return buffer;
}

MessageBuffer MessageBuffer::Offset(std::size_t n) const {
    if (n == 0) {
        return *this;
    }
    if (data_ == nullptr) {
        throw std::runtime_error("Can't offset a buffer which is null.");
    }
    if (n > static_cast<std::size_t>(size_)) {
        throw std::out_of_range("Can't offset a buffer out of it's initial size.");
    }
    if (n == static_cast<std::size_t>(size_)) {
        return MessageBuffer();
    }
    return MessageBuffer(owner_, data_ + n, size_ - static_cast<int32_t>(n));
}

MessageBuffer MessageBuffer::Shrink(std::size_t n) const {
    if (n == 0) {
        return MessageBuffer();
    }
    if (data_ == nullptr) {
        throw std::runtime_error("Can't reduce the size of a buffer which is null.");
    }
    if (n > static_cast<std::size_t>(size_)) {
        throw std::out_of_range(
            "Can't reduce the size of a buffer to be larger than it's initial size.");
    }
    return MessageBuffer(owner_, data_, static_cast<int32_t>(n));
}

MessageBuffer MessageBuffer::Append(const void* bytes, std::size_t length) const {
    if (bytes == nullptr || length == 0) {
        return *this;
    }
    MessageBuffer rest = Offset(length);
    std::memcpy(data_, bytes, length);
    return rest;
}

MessageBuffer MessageBuffer::Extract(void* destination, std::size_t count, std::size_t element_size,
                                     int source_order, int destination_order) const {
    if (destination == nullptr || count == 0 || element_size == 0) {
        return *this;
    }
    std::size_t bytes = static_cast<std::size_t>(size_);
    if (count <= bytes / element_size) {
        bytes = count * element_size;
    }
    if (source_order == destination_order) {
        if (bytes != 0) {
            std::memcpy(destination, data_, bytes);
        }
    } else {
        CopyElementsSwapped(destination, data_, bytes / element_size, element_size);
    }
    return Offset(bytes);
}

void CopyElementsSwapped(void* destination, const void* source, std::size_t count,
                         std::size_t element_size) {
    if (element_size != 1 && element_size != 2 && element_size != 4 && element_size != 8) {
        return;
    }
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t element[8];
        std::memcpy(element, in + i * element_size, element_size);
        std::reverse(element, element + element_size);
        std::memcpy(out + i * element_size, element, element_size);
    }
}

} // namespace Nail
