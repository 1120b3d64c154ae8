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
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class MemoryCache : public virtual MemoryReader {
public:
    // Empties the cache. A block cache takes a non-zero new block size that is a power of two as
    // its block size from now on; 0 keeps the one it has.
    virtual void Reset(std::uint32_t newBlockSize) = 0;
    // One entry per cached block or extent, in key order: a list of the address (0 for an address
    // of no size kind), the memory type and the cached bytes.
    virtual std::vector<Scripting::Any> Contents() const = 0;
};

class WriteableMemoryCache : public virtual MemoryCache, public virtual MemoryReaderWriter {};

// Reads and writes with this request flag have side effects: block caches never keep them.
constexpr std::uint32_t kOneShotAccess = 1;

// Entries are kept apart by memory type and request flags, so plain and one-shot reads never
// share bytes.
struct MemoryCacheKey {
    std::int32_t memoryType = 0;
    std::int32_t accessMode = 0;
    std::uint32_t space = 0;
    std::uint64_t value = 0;

    friend bool operator<(const MemoryCacheKey& a, const MemoryCacheKey& b);
    friend bool operator==(const MemoryCacheKey& a, const MemoryCacheKey& b);
};

// Aligned blocks read whole from below and kept until reset or evicted; a block is kept only when
// the cacheability allows it and its read had no hard failure. A read that would wrap past the top
// of its address space is passed below unchanged.
class BlockMemoryCache : public virtual MemoryCache {
public:
    static constexpr std::uint32_t kDefaultBlockSize = 32;
    static constexpr std::uint64_t kDefaultCapacity = 0x40000;

    // capacity is in bytes (at least one block is kept); a block size that is not a power of two
    // gives the default.
    BlockMemoryCache(MemoryReader& below, Cacheability& cacheability, std::uint32_t blockSize,
                     std::uint64_t capacity, std::string name);

    static bool IsPowerOfTwo(std::uint64_t value) {
        return value != 0 && (value & (value - 1)) == 0;
    }

    MemoryAccessResults Read(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t requestFlags,
                             std::uint32_t modeFlags, std::uint32_t width) override;
    void Reset(std::uint32_t newBlockSize) override;
    std::vector<Scripting::Any> Contents() const override;

    std::uint32_t blockSize() const { return blockSize_; }
    std::uint64_t capacity() const { return capacity_; }
    std::size_t BlockCount() const { return blocks_.size(); }
    const std::string& name() const { return name_; }

protected:
    struct Block {
        std::vector<std::uint8_t> bytes;
        std::vector<MemoryAccessResult> results;
        std::list<MemoryCacheKey>::iterator age;
    };

    // Blocks are evicted in the order they were stored; with renewing set, a hit makes its block
    // the newest again.
    void SetRenewOnHit(bool renew) { renewOnHit_ = renew; }
    MemoryCacheKey KeyOf(const MemoryAccessDescriptor& memoryType, std::uint32_t requestFlags,
                         const TargetAddress& blockStart) const;
    Block* Find(const MemoryCacheKey& key);
    void Store(const MemoryCacheKey& key, std::vector<std::uint8_t> bytes,
               std::vector<MemoryAccessResult> results);
    void Erase(const MemoryCacheKey& key);
    // Erases the blocks of the key's type and address kept under other access modes.
    void EraseOtherModes(const MemoryCacheKey& key);
    // The start of the block holding the address.
    TargetAddress BlockStart(const TargetAddress& address) const;

    MemoryReader& below_;

private:
    Cacheability& cacheability_;
    std::uint32_t blockSize_;
    std::uint64_t capacity_;
    std::string name_;
    bool renewOnHit_ = false;
    std::map<MemoryCacheKey, Block> blocks_;
    // Oldest first.
    std::list<MemoryCacheKey> ages_;
    // The access modes blocks were stored under.
    std::set<std::int32_t> modes_;
};

// Any write empties the cache first, then passes on.
class ResetOnWriteMemoryCache : public BlockMemoryCache, public WriteableMemoryCache {
public:
    ResetOnWriteMemoryCache(MemoryReaderWriter& below, Cacheability& cacheability,
                            std::uint32_t blockSize, std::uint64_t capacity, std::string name);

    MemoryAccessResults Write(const MemoryAccessDescriptor& memoryType,
                              const TargetAddress& address, std::uint64_t size, const void* data,
                              std::uint32_t requestFlags, std::uint32_t modeFlags,
                              std::uint32_t width) override;

private:
    MemoryReaderWriter& writer_;
};

// A write passes on, then the blocks it touched are brought up to date: a block whose part of
// the write did not fully succeed, or whose memory type does not write through, is dropped; a
// cached block takes the written bytes; a whole block written is stored.
class WriteThroughMemoryCache : public BlockMemoryCache, public WriteableMemoryCache {
public:
    WriteThroughMemoryCache(MemoryReaderWriter& below, WriteThroughCacheability& cacheability,
                            std::uint32_t blockSize, std::uint64_t capacity, std::string name);

    MemoryAccessResults Write(const MemoryAccessDescriptor& memoryType,
                              const TargetAddress& address, std::uint64_t size, const void* data,
                              std::uint32_t requestFlags, std::uint32_t modeFlags,
                              std::uint32_t width) override;

private:
    MemoryReaderWriter& writer_;
    WriteThroughCacheability& writeCacheability_;
};

// Extents exactly as they were read, neighbours merged, unbounded; a reset takes effect at the
// next read. With a guard, a read of a range the guard does not call cacheable goes straight
// below, is not kept and is not answered from what was kept.
class BlocklessMemoryCache : public virtual MemoryCache {
public:
    BlocklessMemoryCache(MemoryReader& below, std::string name, Cacheability* guard = nullptr);

    MemoryAccessResults Read(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t requestFlags,
                             std::uint32_t modeFlags, std::uint32_t width) override;
    void Reset(std::uint32_t newBlockSize) override;
    std::vector<Scripting::Any> Contents() const override;

    // Extents kept; one still waiting to be cleared by a reset counts as kept.
    std::size_t ExtentCount() const { return extents_.size(); }
    const std::string& name() const { return name_; }

protected:
    MemoryReader& below_;

private:
    struct Extent {
        std::vector<std::uint8_t> bytes;
        std::vector<MemoryAccessResult> results;
    };
    using Extents = std::map<MemoryCacheKey, Extent>;
    // The extent of the key's type, mode and space that holds the byte at value; end() if none.
    Extents::iterator Holding(const MemoryCacheKey& key, std::uint64_t value);

    std::string name_;
    Cacheability* guard_;
    Extents extents_;
    bool clearPending_ = false;
};

class ResetOnWriteBlocklessMemoryCache : public BlocklessMemoryCache, public WriteableMemoryCache {
public:
    ResetOnWriteBlocklessMemoryCache(MemoryReaderWriter& below, std::string name,
                                     Cacheability* guard = nullptr);

    MemoryAccessResults Write(const MemoryAccessDescriptor& memoryType,
                              const TargetAddress& address, std::uint64_t size, const void* data,
                              std::uint32_t requestFlags, std::uint32_t modeFlags,
                              std::uint32_t width) override;

private:
    MemoryReaderWriter& writer_;
};
