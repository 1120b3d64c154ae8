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
#include <vector>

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
    // The other addresses at which the memory at the address is seen (kseg0 and kseg1 show the
    // same bytes): a write must not leave blocks kept there behind. None unless a rule knows.
    virtual std::vector<TargetAddress> OtherViews(const MemoryAccessDescriptor&,
                                                  const TargetAddress&) {
        return {};
    }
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
    // The other views of an address, as OtherViews gives them.
    using Views = std::function<std::vector<TargetAddress>(const MemoryAccessDescriptor& memoryType,
                                                           const TargetAddress& address)>;
    explicit ProgFileMemoryCachability(Covers covers, Views views = nullptr)
        : covers_(std::move(covers)), views_(std::move(views)) {}

    bool IsCacheable(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                     std::uint64_t size) override {
        return covers_(memoryType, address, size);
    }
    bool IsWriteCacheable(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                          std::uint64_t size) override {
        return covers_(memoryType, address, size);
    }
    std::vector<TargetAddress> OtherViews(const MemoryAccessDescriptor& memoryType,
                                          const TargetAddress& address) override {
        return views_ ? views_(memoryType, address) : std::vector<TargetAddress>();
    }

private:
    Covers covers_;
    Views views_;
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
