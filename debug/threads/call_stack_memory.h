#pragma once

// The memory cache the call-stack unwinder reads through: blocks of a fixed power-of-two size
// read whole from the memory below and kept until the cache is reset or full, so that an unwind
// that walks the same stack words many times reads each block from the target once.

#include "debug/interfaces/memory_access.h"
#include "debug/threads/call_stack_frames.h"
#include "debug/threads/memory_view.h"

#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

class CallStackMemoryCache : public CCallStackCache, public MemoryReader {
public:
    static constexpr std::uint32_t kDefaultBlockSize = 32;
    static constexpr std::uint32_t kDefaultCapacity = 0x40000;

    // blockSize must be a non-zero power of two and capacity non-zero, else the defaults apply.
    CallStackMemoryCache(MemoryReader& below, Cacheability& cacheability, std::uint32_t blockSize,
                         std::uint32_t capacity);

    // Reads whole blocks the cache lacks from below; a block below cannot read fully is not kept
    // and its part of the range answers as below answered it.
    MemoryAccessResults Read(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t requestFlags,
                             std::uint32_t modeFlags, std::uint32_t width) override;
    void Reset(std::uint32_t value) override;

    std::uint32_t blockSize() const { return blockSize_; }
    std::uint32_t capacity() const { return capacity_; }
    std::size_t BlockCount() const { return blocks_.size(); }

private:
    // Blocks by memory type, address space and block address.
    using Key = std::pair<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t>;
    struct Block {
        std::vector<std::uint8_t> bytes;
        std::list<Key>::iterator age;
    };
    const Block* Fetch(const MemoryAccessDescriptor& memoryType, const TargetAddress& blockStart,
                       std::uint32_t requestFlags, std::uint32_t modeFlags, std::uint32_t width,
                       MemoryAccessResults& failure);

    MemoryReader& below_;
    Cacheability& cacheability_;
    std::uint32_t blockSize_;
    std::uint32_t capacity_;
    std::map<Key, Block> blocks_;
    // Least recently used first.
    std::list<Key> ages_;
};
