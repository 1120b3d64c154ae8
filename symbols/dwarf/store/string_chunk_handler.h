#pragma once

// Storage for many small texts that live as long as their owner: the texts are packed downwards
// from the end of fixed-size chunks, and each chunk holds the one before it, so the newest chunk
// keeps the whole chain alive. A text too long for a chunk gets storage of its own.

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace support {

template <std::size_t ChunkSize>
class CStringChunkHandler {
public:
    // The text bytes of one chunk: the chunk less its two links.
    static constexpr std::ptrdiff_t kTextBytes = static_cast<std::ptrdiff_t>(ChunkSize) - 24;
    static_assert(kTextBytes > 0, "a chunk must have room for text");

    struct data_chunk {
        char text[kTextBytes];
        data_chunk* previous = nullptr;
        std::shared_ptr<data_chunk> previous_owner;
    };

    CStringChunkHandler() = default;
    ~CStringChunkHandler() { Release(); }
    CStringChunkHandler(const CStringChunkHandler&) = delete;
    CStringChunkHandler& operator=(const CStringChunkHandler&) = delete;

    // A copy of `bytes` bytes of `text` (its terminating zero included) that lives until
    // `Release`. A failed allocation throws and leaves the stored texts as they were.
    char* Store(const char* text, std::size_t bytes) {
        char* copy = place(bytes);
        std::memcpy(copy, text, bytes);
        return copy;
    }

    // Frees every text.
    void Release() {
        // One chunk at a time: a long chain must not be freed by recursion.
        while (newest_) {
            std::shared_ptr<data_chunk> previous = std::move(newest_->previous_owner);
            newest_ = std::move(previous);
        }
        own_.clear();
        write_ = nullptr;
        free_ = 0;
    }

    std::size_t ChunkCount() const {
        std::size_t count = 0;
        for (const data_chunk* c = newest_.get(); c != nullptr; c = c->previous)
            ++count;
        return count;
    }
    std::size_t OwnStorageCount() const { return own_.size(); }
    std::ptrdiff_t FreeBytes() const { return free_; }

private:
    char* place(std::size_t bytes) {
        const auto wanted = static_cast<std::ptrdiff_t>(bytes);
        if (wanted > kTextBytes) {
            // Packed into a chunk, it would be written before the chunk's storage.
            own_.reserve(own_.size() + 1);
            own_.push_back(std::make_unique<char[]>(bytes));
            return own_.back().get();
        }
        if (free_ - wanted < 0) {
            auto chunk = std::make_shared<data_chunk>();
            chunk->previous = newest_.get();
            chunk->previous_owner = std::move(newest_);
            newest_ = std::move(chunk);
            free_ = kTextBytes;
            write_ = newest_->text + kTextBytes;
        }
        free_ -= wanted;
        write_ -= wanted;
        return write_;
    }

    std::shared_ptr<data_chunk> newest_;
    char* write_ = nullptr;
    std::ptrdiff_t free_ = 0;
    std::vector<std::unique_ptr<char[]>> own_;
};

} // namespace support
