#pragma once

// Memory caches that stack between a thread's memory view and its users, so that repeated reads
// of a stopped target are answered from host memory instead of costing a probe round trip each.
// Every cache reads from (and writes to) the reader below it and is itself a reader, so caches
// stack. A block cache keeps fixed-size aligned blocks in a bounded store; a blockless cache keeps
// the extents it read, merged, until it is reset. Each keeps the results its bytes were read with,
// so a cached read answers exactly what the first read answered, soft failures included.

#include "debug/interfaces/memory_access.h"
#include "debug/threads/memory_view.h"
#include "foundation/numbers/target_address.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MemoryCache : public virtual MemoryReader {
public:
    // Empties the cache. A block cache takes a non-zero new block size that is a power of two as
    // its block size from now on; 0 keeps the one it has. A blockless cache forgets what it holds
    // at its next read.
    virtual void Reset(std::uint64_t newBlockSize) = 0;
    // One entry per cached block or extent, in key order: a list of the address (0 for an address
    // of no size kind), the memory type and the cached bytes.
    virtual std::vector<Scripting::Any> Contents() const = 0;
};

class WriteableMemoryCache : public virtual MemoryCache, public virtual MemoryReaderWriter {};

// Reads and writes in this access mode have side effects: block caches never keep them.
constexpr std::uint32_t kOneShotAccess = 1;

// Entries are kept apart by memory type and access mode, so plain and one-shot reads never share
// bytes.
struct CacheKey {
    std::int32_t memoryType = 0;
    std::int32_t accessMode = 0;
    TargetAddress start;

    friend bool operator<(const CacheKey& a, const CacheKey& b);
    friend bool operator==(const CacheKey& a, const CacheKey& b);
};

// The bytes of one cached block or extent and the results they were read with.
struct CachedBlock {
    MemoryAccessResults results;
    std::vector<std::uint8_t> bytes;
};

constexpr std::uint64_t kDefaultCacheBlockSize = 32;
constexpr std::uint64_t kDefaultCacheCapacity = 0x40000;

inline bool IsPowerOfTwo(std::uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// The names the factories take tell the caches apart where they are made; the caches keep none.

// Caches that keep nothing: every access passes to the layer below.
std::unique_ptr<MemoryCache> CreateNullMemoryCache(MemoryReader& below);
std::unique_ptr<WriteableMemoryCache> CreateNullWriteableMemoryCache(MemoryReaderWriter& below);

// Block caches. The capacity counts blocks; a block size that is not a power of two, or a
// capacity of 0, gives the default. A block is kept only when the cacheability allows it and
// the read it came from had no hard failure. A read that would wrap past the top of its address
// space is passed below unchanged.
std::unique_ptr<MemoryCache> CreateBlockMemoryCache(MemoryReader& below, Cacheability& cacheability,
                                                    std::uint64_t blockSize, std::uint64_t capacity,
                                                    std::string name);
// Any write empties the cache first, then passes on.
std::unique_ptr<WriteableMemoryCache>
CreateResetOnWriteMemoryCache(MemoryReaderWriter& below, Cacheability& cacheability,
                              std::uint64_t blockSize, std::uint64_t capacity, std::string name);
// A write passes on, then the blocks it touched are brought up to date: a block whose part of the
// write did not fully succeed, or that the cacheability does not let the write keep, is dropped;
// a cached block takes the written bytes; a whole block written is stored.
std::unique_ptr<WriteableMemoryCache>
CreateWriteThroughMemoryCache(MemoryReaderWriter& below, WriteThroughCacheability& cacheability,
                              std::uint64_t blockSize, std::uint64_t capacity, std::string name);

// Blockless caches: extents exactly as they were read, neighbours merged, unbounded. With a
// guard, a read of a range the guard does not call cacheable goes straight below, is not kept
// and is not answered from what was kept.
std::unique_ptr<MemoryCache> CreateBlocklessMemoryCache(MemoryReader& below, std::string name,
                                                        Cacheability* guard = nullptr);
// Any write empties the cache, then passes on.
std::unique_ptr<WriteableMemoryCache>
CreateResetOnWriteBlocklessMemoryCache(MemoryReaderWriter& below, std::string name,
                                       Cacheability* guard = nullptr);
