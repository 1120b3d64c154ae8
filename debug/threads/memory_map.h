#pragma once

// The memory types of a thread and the memory map kept for each: which address ranges may be
// accessed, how wide each access is, and which may be cached. A map without regions answers by
// its address-valid default, so a thread without a board description reaches all its memory.

#include "debug/interfaces/memory_access.h"
#include "foundation/numbers/target_address.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The details of a memory type a thread reports on first use.
struct MemoryTypeDetails {
    static constexpr std::int32_t kNoAlias = -1;

    // Bytes per access; 0 is taken as 1.
    std::uint32_t accessUnit = 1;
    // The memory type whose map this one shares; kNoAlias: its own.
    std::int32_t aliasType = kNoAlias;
    std::uint32_t widthBits = 8;
    // The type's own extent in access units; empty when both are 0.
    std::uint32_t firstUnit = 0;
    std::uint32_t unitCount = 0;
    std::uint8_t flags = 0;
    // The default address-valid answer of a new map of this type.
    bool addressValidDefault = false;
};

// One memory type of a thread.
struct MemoryTypeInfo {
    std::uint32_t number = 0;
    std::string name = "Ram";
    // The model's own word for the type.
    std::uint32_t value = 0;
    // The record that answers numbers a thread does not list.
    static const MemoryTypeInfo& Default();
};

using MemoryTypeMap = std::map<std::uint32_t, MemoryTypeInfo>;

// A memory-map region a user asked for while loading a section; the second range, when it
// differs from the first, shows the same section at another address.
struct MemoryRegionRequest {
    std::uint32_t memoryType = 0;
    TargetAddress start;
    TargetAddress end; // exclusive
    TargetAddress secondStart;
    TargetAddress secondEnd;
};

// One stretch of a request as the map splits it.
struct MemoryAccessRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    // Whether the map lets the access kind through here.
    bool accessible = false;
    // Bytes per access the region asks for; 0 when the request's own width applies.
    std::uint32_t width = 0;
};

class MemoryMapImpl : public MemoryMap {
public:
    // Access kinds and attributes: 1 read, 2 write, 3 read-write.
    static constexpr std::uint32_t kRead = 1;
    static constexpr std::uint32_t kWrite = 2;
    static constexpr std::uint32_t kReadWrite = 3;

    MemoryMapImpl(std::uint32_t addressKind, std::uint32_t widthBits, bool addressValidDefault);

    void AddSection(const MemoryMapSection& section) override;
    void AddCacheableRange(std::uint64_t start, std::uint64_t end) override;
    void AddAlias(std::uint64_t start, std::uint64_t end, std::uint32_t group,
                  std::uint32_t flags) override;
    // Adds [start, end] (inclusive) with the access kind and width; a range that overlaps one
    // already there with another access kind raises MemoryMapError.
    void AddRange(std::uint64_t start, std::uint64_t end, std::uint32_t access,
                  std::uint32_t width);
    // One entry of the alias table, as AddAlias took it.
    struct AliasEntry {
        std::uint64_t start = 0;
        std::uint64_t end = 0; // inclusive
        std::uint32_t group = 0;
        std::uint32_t flags = 0;
    };
    std::size_t AliasCount() const { return aliases_.size(); }
    // Entry n in the order they were added; std::out_of_range past the last.
    AliasEntry GetAlias(std::size_t n) const;
    // Drops every alias entry added with non-zero flags, so that the entries one source owns can
    // be replaced without touching those of others.
    void RemoveFlaggedAliases();
    // Empties the map and adds one read-write region over the whole address space.
    void AcceptAllMemory();
    void Clear();

    // Whether the map describes memory at all (has a region).
    bool IsEnabled() const { return !regions_.empty(); }
    bool DefaultAnswer() const { return addressValidDefault_; }
    std::uint32_t addressKind() const { return addressKind_; }
    std::uint32_t widthBits() const { return widthBits_; }

    // One attribute byte per byte of [address, address + size): the region's access kind; where
    // no region lies 3 when the map has none or its default is true, else 0. False for a range
    // past the top of the space.
    bool QueryAttributes(const TargetAddress& address, std::uint64_t size,
                         std::uint8_t* attributes) const;
    // The request split at region edges, each stretch marked accessible for the access kind.
    std::vector<MemoryAccessRange> AccessRanges(const TargetAddress& address, std::uint64_t size,
                                                std::uint32_t access) const;
    // Whether a cache may keep the range: it lies wholly in the cacheable ranges.
    bool IsCacheable(const TargetAddress& address, std::uint64_t size) const;

    // One region of the map: start and end (inclusive), access kind and width.
    struct ValidRange {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint32_t access = 0;
        std::uint32_t width = 0;
    };
    // The regions in address order.
    std::vector<ValidRange> ValidRanges() const {
        std::vector<ValidRange> ranges;
        for (const auto& region : regions_) {
            ranges.push_back(
                {region.first, region.second.end, region.second.access, region.second.width});
        }
        return ranges;
    }

private:
    struct Region {
        std::uint64_t end; // inclusive
        std::uint32_t access;
        std::uint32_t width;
    };
    std::uint64_t Top() const;
    // The value of an address in the map's width.
    std::uint64_t Start(const TargetAddress& address) const;
    // Visits the stretches of [at, at + size) in order: start, length, access kind, width.
    using StretchVisitor =
        std::function<void(std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t)>;
    void Walk(std::uint64_t at, std::uint64_t size, const StretchVisitor& visit) const;

    std::uint32_t addressKind_;
    std::uint32_t widthBits_;
    bool addressValidDefault_;
    // Regions by start address; they never overlap.
    std::map<std::uint64_t, Region> regions_;
    // Cacheable ranges by start, inclusive ends.
    std::map<std::uint64_t, std::uint64_t> cacheable_;
    std::vector<AliasEntry> aliases_;
};

using MemoryMapPtr = std::shared_ptr<MemoryMapImpl>;
