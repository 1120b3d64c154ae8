// Views of one shared byte array that holds a protocol message. Views made from a view share
// its array; writing through one is seen through all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Nail {

// A read-only block of bytes handed to the constructors of commands that carry data.
struct ConstBuffer {
    const uint8_t* data = nullptr;
    std::size_t size = 0;

    ConstBuffer() = default;
    ConstBuffer(const void* bytes, std::size_t count)
        : data(static_cast<const uint8_t*>(bytes)), size(count) {}
    ConstBuffer(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}
};

class MessageBuffer {
public:
    MessageBuffer() = default;

    // A new array of `size` bytes, zero-filled, covered whole by the view.
    static MessageBuffer Allocate(std::size_t size);
    // A buffer holding a copy of the given bytes.
    static MessageBuffer CopyOf(const void* bytes, std::size_t count);

    MessageBuffer CopyFrom() const { return *this; }
    void Assign(const MessageBuffer& other) { *this = other; }

    // The view starting n bytes later; n equal to the size gives the empty view.
    MessageBuffer Offset(std::size_t n) const;
    // The view of the first n bytes; 0 gives the empty view.
    MessageBuffer Shrink(std::size_t n) const;
    // Copies the block to the start of the view and returns the view past it.
    MessageBuffer Append(const void* bytes, std::size_t length) const;
    // Copies up to count elements out, byte-reversing each element when the two orders differ
    // (sizes 1, 2, 4 and 8; any other size copies nothing), and returns the view past them.
    MessageBuffer Extract(void* destination, std::size_t count, std::size_t element_size,
                          int source_order, int destination_order) const;

    int32_t size() const { return size_; }
    uint8_t* data() const { return data_; }
    bool empty() const { return size_ == 0; }

private:
    MessageBuffer(std::shared_ptr<uint8_t[]> owner, uint8_t* data, int32_t size)
        : size_(size), data_(data), owner_(std::move(owner)) {}

    int32_t size_ = 0;
    uint8_t* data_ = nullptr;
    std::shared_ptr<uint8_t[]> owner_;
};

// Copies count elements of element_size bytes, byte-reversing each (sizes 1, 2, 4, 8 only).
void CopyElementsSwapped(void* destination, const void* source, std::size_t count,
                         std::size_t element_size);

// Elements made of whole 32-bit words (words, register entries) as request data for a command
// constructor. When the words had to be byte-swapped the buffer holds the swapped copy itself;
// otherwise it points at the caller's vector, which must stay alive, unchanged in size, until
// the command is built. A temporary cannot be turned into a ConstBuffer, so the block never
// outlives the copy it points at.
template <class Element>
class WordElementBuffer {
    static_assert(sizeof(Element) % sizeof(uint32_t) == 0, "elements of whole 32-bit words");

public:
    WordElementBuffer() = default;

    // The elements as request data: the caller's own storage when the order they are held in is
    // the order wanted on the wire, else a copy with every 32-bit word byte-swapped. An empty
    // vector gives an empty block.
    static WordElementBuffer Make(const std::vector<Element>& elements, int held_order,
                                  int wire_order) {
        WordElementBuffer buffer;
        if (elements.empty()) {
            return buffer;
        }
        const std::size_t size = elements.size() * sizeof(Element);
        if (held_order == wire_order) {
            buffer.block_ = ConstBuffer(elements.data(), size);
            return buffer;
        }
        auto copy = std::make_shared<std::vector<Element>>(elements.size());
        CopyElementsSwapped(copy->data(), elements.data(), size / sizeof(uint32_t),
                            sizeof(uint32_t));
        buffer.block_ = ConstBuffer(copy->data(), size);
        buffer.owner_ = std::move(copy);
        return buffer;
    }

    const uint8_t* data() const { return block_.data; }
    std::size_t size() const { return block_.size; }
    // True when the buffer holds a swapped copy rather than pointing at the caller's elements.
    bool owns_copy() const { return owner_ != nullptr; }

    operator ConstBuffer() const& { return block_; }
    operator ConstBuffer() const&& = delete;

private:
    ConstBuffer block_;
    std::shared_ptr<const std::vector<Element>> owner_;
};

} // namespace Nail
