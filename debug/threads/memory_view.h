#pragma once

// The small memory interfaces a thread reads and writes target memory through, the rules that
// say which ranges a cache may keep, and the comparison of target memory with program-file bytes.

#include "debug/interfaces/memory_access.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

class MemoryReader {
public:
    virtual ~MemoryReader() = default;
    virtual MemoryAccessResults Read(const MemoryAccessDescriptor& memoryType,
                                     const TargetAddress& address, std::uint64_t size, void* buffer,
                                     std::uint32_t requestFlags, std::uint32_t modeFlags,
                                     std::uint32_t width) = 0;
};

class MemoryReaderWriter : public virtual MemoryReader {
public:
    virtual MemoryAccessResults Write(const MemoryAccessDescriptor& memoryType,
                                      const TargetAddress& address, std::uint64_t size,
                                      const void* data, std::uint32_t requestFlags,
                                      std::uint32_t modeFlags, std::uint32_t width) = 0;
};

class Cacheability {
public:
    virtual ~Cacheability() = default;
    virtual bool IsCacheable(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                             std::uint64_t size) = 0;
};

class WriteThroughCacheability : public Cacheability {
public:
    // Whether a write-through cache may keep the blocks this write touches.
    virtual bool IsWriteCacheable(const MemoryAccessDescriptor& memoryType,
                                  const TargetAddress& address, std::uint64_t size) = 0;
};

class AlwaysCacheable : public Cacheability {
public:
    bool IsCacheable(const MemoryAccessDescriptor&, const TargetAddress&, std::uint64_t) override {
        return true;
    }
    static AlwaysCacheable& Shared();
};

// Memory that the sections of a thread's loaded program files cover: only there may the
// program-file cache keep blocks, read or written.
class ProgFileMemoryCachability : public WriteThroughCacheability {
public:
    // Whether the program files cover [address, address + size) of the memory type.
    using Covers = std::function<bool(const MemoryAccessDescriptor& memoryType,
                                      const TargetAddress& address, std::uint64_t size)>;
    explicit ProgFileMemoryCachability(Covers covers) : covers_(std::move(covers)) {}

    bool IsCacheable(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                     std::uint64_t size) override {
        return covers_(memoryType, address, size);
    }
    bool IsWriteCacheable(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                          std::uint64_t size) override {
        return covers_(memoryType, address, size);
    }

private:
    Covers covers_;
};

// Whether program-file bytes may stand in for unmapped code and data; 1 when not set.
int GetReadCodeDataFromPFileMode(const std::map<std::string, int>& settings);

// Runs of equal and differing bytes of memory against the program file, in order: equal runs
// "Successful", differing ones "Verify Failure" with a description. Differences fewer than gap
// equal bytes apart form one run.
MemoryAccessResults CompareMemoryRuns(const std::uint8_t* memory, const std::uint8_t* file,
                                      std::uint64_t length, const TargetAddress& start,
                                      std::uint32_t gap);
// "elf = <file bytes>, memory = <memory bytes>", at most 16 bytes of each.
std::string DescribeMismatch(const std::uint8_t* file, const std::uint8_t* memory,
                             std::uint64_t offset, std::uint64_t count);
std::string HexBytes(const std::uint8_t* bytes, std::uint64_t count, bool more);
