#include "foundation/base/small_buffer.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace zel {

small_buffer::small_buffer(std::size_t size) : inline_{}, length_(0) {
    resize(size);
}

small_buffer::small_buffer(const void* data, std::size_t size) : inline_{}, length_(0) {
    assign(data, size);
}

small_buffer::small_buffer(const small_buffer& other) : inline_{}, length_(0) {
    assign(other.data(), other.size());
}

small_buffer::small_buffer(small_buffer&& other) noexcept : inline_{}, length_(other.length_) {
    if (other.is_inline()) {
        std::memcpy(inline_, other.inline_, inline_capacity);
    } else {
        heap_ = other.heap_;
        other.length_ = 0;
    }
}

small_buffer& small_buffer::operator=(const small_buffer& other) {
    if (this != &other) {
        small_buffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

small_buffer& small_buffer::operator=(small_buffer&& other) noexcept {
    if (this != &other) {
        small_buffer_free(*this);
        length_ = other.length_;
        if (other.is_inline()) {
            std::memcpy(inline_, other.inline_, inline_capacity);
        } else {
            heap_ = other.heap_;
            other.length_ = 0;
        }
    }
    return *this;
}

small_buffer::~small_buffer() {
    small_buffer_free(*this);
}

void small_buffer::assign(const void* bytes, std::size_t n) {
    resize(n);
    if (n != 0) {
        std::memcpy(data(), bytes, n);
    }
}

void small_buffer::reallocate(std::size_t capacity) {
    if (capacity <= inline_capacity || capacity < size()) {
        throw std::invalid_argument("small_buffer: a new block must be above 16 bytes and hold "
                                    "the content");
    }
    if (capacity > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("small_buffer: more than 4 GiB");
    }
    auto* block = new std::uint8_t[capacity]();
    const std::size_t old_size = size();
    std::memcpy(block, data(), old_size);
    small_buffer_free(*this);
    heap_.start = block;
    heap_.end = block + old_size;
    length_ = static_cast<std::uint32_t>(capacity);
}

void small_buffer::resize(std::size_t n) {
    if (n > inline_capacity && n > capacity()) {
        reallocate(n);
    }
    if (is_inline()) {
        length_ = static_cast<std::uint32_t>(n);
    } else {
        heap_.end = heap_.start + n;
    }
}

void small_buffer::append(const void* bytes, std::size_t n) {
    const std::size_t old = size();
    if (old + n > capacity() && old + n > inline_capacity) {
        // Grow geometrically so that a run of appends stays linear.
        std::size_t grown = capacity() * 2;
        reallocate(grown > old + n ? grown : old + n);
    }
    resize(old + n);
    if (n != 0) {
        std::memcpy(data() + old, bytes, n);
    }
}

bool operator==(const small_buffer& a, const small_buffer& b) noexcept {
    return a.size() == b.size() &&
           (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

void small_buffer_free(small_buffer& buffer) noexcept {
    if (!buffer.is_inline()) {
        delete[] buffer.heap_.start;
        buffer.length_ = 0;
    }
}

} // namespace zel
