#pragma once

// The memory cache the call-stack unwinder reads through: a block cache whose blocks are read
// whole from the memory below and kept until the cache is reset or full (the block least recently
// used goes first), so that an unwind that walks the same stack words many times reads each block
// from the target once.

#include "debug/threads/call_stack_frames.h"
#include "debug/threads/memory_caches.h"

#include <cstdint>

class CallStackMemoryCache : public BlockMemoryCache, public CCallStackCache {
public:
    static constexpr std::uint32_t kDefaultBlockSize = BlockMemoryCache::kDefaultBlockSize;
    static constexpr std::uint32_t kDefaultCapacity = BlockMemoryCache::kDefaultCapacity;

    // blockSize must be a non-zero power of two and capacity (bytes) non-zero, else both take
    // their defaults.
    CallStackMemoryCache(MemoryReader& below, Cacheability& cacheability, std::uint32_t blockSize,
                         std::uint32_t capacity);

    // The unwinder's reset: empties the cache, taking a new block size when it is a power of two.
    void Reset(std::uint32_t value) override;
};
