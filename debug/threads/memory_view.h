#pragma once

// The small memory interfaces a thread reads and writes target memory through, the rules that
// say which ranges a cache may keep, and the comparison of target memory with program-file bytes.

#include "debug/interfaces/memory_access.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <map>
#include <string>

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

// Program-file bytes are never kept; writes go through for memory types that ask for it.
class ProgFileMemoryCachability : public WriteThroughCacheability {
public:
    bool IsCacheable(const MemoryAccessDescriptor&, const TargetAddress&, std::uint64_t) override {
        return false;
    }
    bool IsWriteCacheable(const MemoryAccessDescriptor& memoryType, const TargetAddress&,
                          std::uint64_t) override {
        return memoryType[2] == 1;
    }
    static ProgFileMemoryCachability& Shared();
};

// Adds a byte offset to an address in its own width: a 32-bit address wraps at 32 bits.
TargetAddress OffsetAddress(const TargetAddress& address, std::uint64_t offset);
TargetAddress DecrementAddress(const TargetAddress& address);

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
