#pragma once

// A byte string that keeps up to 16 bytes inside the object and longer contents on the heap.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zel {

class small_buffer {
public:
    static constexpr std::uint32_t inline_capacity = 16;

    small_buffer() noexcept : inline_{}, length_(0) {}
    explicit small_buffer(std::size_t size);
    small_buffer(const void* data, std::size_t size);
    small_buffer(const small_buffer& other);
    small_buffer(small_buffer&& other) noexcept;
    small_buffer& operator=(const small_buffer& other);
    small_buffer& operator=(small_buffer&& other) noexcept;
    ~small_buffer();

    std::size_t size() const noexcept {
        return is_inline() ? length_ : static_cast<std::size_t>(heap_.end - heap_.start);
    }
    bool empty() const noexcept { return size() == 0; }
    // Bytes that can be held without reallocating.
    std::size_t capacity() const noexcept { return is_inline() ? inline_capacity : length_; }
    bool is_inline() const noexcept { return length_ <= inline_capacity; }

    std::uint8_t* data() noexcept { return is_inline() ? inline_ : heap_.start; }
    const std::uint8_t* data() const noexcept { return is_inline() ? inline_ : heap_.start; }
    std::uint8_t& operator[](std::size_t i) noexcept { return data()[i]; }
    const std::uint8_t& operator[](std::size_t i) const noexcept { return data()[i]; }
    std::uint8_t* begin() noexcept { return data(); }
    std::uint8_t* end() noexcept { return data() + size(); }
    const std::uint8_t* begin() const noexcept { return data(); }
    const std::uint8_t* end() const noexcept { return data() + size(); }

    // Sets the size; growing past the capacity moves the content to a zero-filled heap block
    // of exactly the new size. Bytes added inline keep whatever the storage held.
    void resize(std::size_t n);
    // Moves the buffer into heap mode with a zero-filled block of the given capacity, which must
    // be above 16 and at least the current size.
    void reallocate(std::size_t capacity);
    void append(const void* bytes, std::size_t n);

    std::string to_string() const {
        return std::string(reinterpret_cast<const char*>(data()), size());
    }

    friend bool operator==(const small_buffer& a, const small_buffer& b) noexcept;
    friend bool operator!=(const small_buffer& a, const small_buffer& b) noexcept {
        return !(a == b);
    }

private:
    struct heap_block {
        std::uint8_t* start;
        std::uint8_t* end;
    };
    union {
        std::uint8_t inline_[inline_capacity];
        heap_block heap_;
    };
    // The size while inline (16 or less); the capacity of the heap block above that.
    std::uint32_t length_;

    void assign(const void* bytes, std::size_t n);
    friend void small_buffer_free(small_buffer& buffer) noexcept;
};

// Releases the heap block of a buffer in heap mode and leaves it empty and inline.
void small_buffer_free(small_buffer& buffer) noexcept;

} // namespace zel
