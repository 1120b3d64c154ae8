#pragma once

// The memory cache the call-stack unwinder reads through: a block cache whose blocks are read
// whole from the memory below and kept until the cache is reset or full (the block stored first
// goes first), so that an unwind that walks the same stack words many times reads each block
// from the target once.

#include "debug/memory/memory_caches.h"

#include <cstdint>
#include <memory>

class CallStackMemoryCache : public MemoryReader {
public:
    static constexpr std::uint64_t kDefaultBlockSize = kDefaultCacheBlockSize;
    static constexpr std::uint64_t kDefaultCapacity = kDefaultCacheCapacity;

    // Unless blockSize ("CacheSize") is a power of two and capacity ("CacheWays", in blocks) is
    // not 0, both take their defaults.
    CallStackMemoryCache(MemoryReader& below, Cacheability& cacheability, std::uint64_t blockSize,
                         std::uint64_t capacity);

    MemoryAccessResults Read(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t accessMode,
                             std::uint32_t passOn, std::uint32_t width) override {
        return cache_->Read(memoryType, address, size, buffer, accessMode, passOn, width);
    }
    // The unwinder's reset: empties the cache, taking a new block size when it is a power of two.
    void Reset(std::uint32_t value);

    // The block size in use: the one the cache was made with, or the last that a reset gave it.
    std::uint64_t blockSize() const { return blockSize_; }
    // The capacity the cache was made with.
    std::uint64_t capacity() const { return capacity_; }
    std::size_t BlockCount() const { return cache_->Contents().size(); }
    // How many times the cache has been emptied: blocks read into it stay while this does.
    std::uint64_t ResetCount() const { return resets_; }
    // Whether a block may have given way to another since the cache was last emptied: it may
    // once the reads from below could have filled it.
    bool MayHaveDropped() const { return counted_.blocks >= capacity_; }

private:
    // The memory below, counting how many blocks its reads could have filled.
    class CountedBelow : public MemoryReader {
    public:
        CountedBelow(MemoryReader& below, const std::uint64_t& blockSize)
            : below_(below), blockSize_(blockSize) {}
        MemoryAccessResults Read(const MemoryAccessDescriptor& memoryType,
                                 const TargetAddress& address, std::uint64_t size, void* buffer,
                                 std::uint32_t accessMode, std::uint32_t passOn,
                                 std::uint32_t width) override {
            blocks += size / blockSize_ + 2;
            return below_.Read(memoryType, address, size, buffer, accessMode, passOn, width);
        }
        std::uint64_t blocks = 0;

    private:
        MemoryReader& below_;
        const std::uint64_t& blockSize_;
    };

    std::uint64_t blockSize_;
    std::uint64_t capacity_;
    std::uint64_t resets_ = 0;
    CountedBelow counted_;
    std::unique_ptr<MemoryCache> cache_;
};
