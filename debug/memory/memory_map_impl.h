#pragma once

// The memory map of a thread's memory type: validity ranges kept in address units and sorted and
// freed of overlaps lazily, before the next query; cacheable ranges; alias blocks.

#include "debug/interfaces/memory_map.h"
#include "foundation/log/logger.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MemoryMapImpl : public MemoryMap {
public:
    // defaultAccess: 0 only the validity ranges allow access; 1 unrestricted; 2 unrestricted while
    // there is no validity range. An addressKind of 0 is taken from the first address added.
    MemoryMapImpl(std::int32_t addressKind, std::uint32_t unit, std::int32_t defaultAccess);

    void AddCacheableRange(const TargetAddress& start, const TargetAddress& end) override;
    bool IsCacheableRange(const TargetAddress& address, std::uint64_t length) override;
    void DefineAliasBlock(const TargetAddress& start, const TargetAddress& end, std::int32_t group,
                          bool removable) override;
    bool SameMemory(const TargetAddress& address, const TargetAddress& other) override;
    std::int32_t AliasBlockCount() override;
    bool GetAliasBlock(std::int32_t index, TargetAddress& start, TargetAddress& end,
                       std::int32_t& group, bool& removable) override;
    bool TranslateToAlias(const TargetAddress& address, const TargetAddress& hint,
                          TargetAddress& result) override;
    bool InAliasBlock(const TargetAddress& address) override;
    std::vector<TargetAddress> Aliases(const TargetAddress& address) override;
    void RemoveRemovableAliasBlocks() override;
    void AddValidRange(const MemoryAccessRequest& request) override;
    MemoryAccessRequests ValidRangesFor(const TargetAddress& start, const TargetAddress& end,
                                        std::int32_t direction, std::int32_t mode,
                                        const MemorySpaceSelector& selector,
                                        std::int32_t size) override;
    MemoryAccessRequests ValidRangesIn(const TargetAddress& start,
                                       const TargetAddress& end) override;
    MemoryAccessRequests ValidRanges() override;
    void SetValidRange(const MemoryAccessRequest& request) override;
    void Normalise(RangeError* reporter) override;
    void Clear() override;
    void AllowAll() override;
    bool AccessMap(const TargetAddress& address, std::uint64_t length,
                   std::uint8_t* buffer) override;
    bool HasValidRanges() override { return !validRanges_.empty(); }
    bool IsUnrestricted() override;

    // Takes the address's size kind when the map has none yet; zel::address_error for an
    // address of another kind, or of none while the map has none.
    void check_address_kind(const TargetAddress& address);

    std::int32_t addressKind() const { return addressKind_; }
    std::uint32_t unit() const { return unit_; }
    std::int32_t defaultAccess() const { return defaultAccess_; }

private:
    struct AliasBlock {
        TargetAddress start;
        TargetAddress end; // inclusive
        std::int32_t group = 0;
        bool removable = false;
    };

    void EnsureNormalised();
    void Sort();
    const AliasBlock* BlockOf(const TargetAddress& address) const;

    bool sorted_ = false;
    MemoryAccessRequests validRanges_;
    std::vector<std::pair<TargetAddress, TargetAddress>> cacheableRanges_;
    std::vector<AliasBlock> aliasBlocks_;
    std::uint32_t unit_;
    std::int32_t defaultAccess_;
    std::int32_t addressKind_;
};

std::shared_ptr<MemoryMap> CreateMemoryMap(std::int32_t addressKind, std::uint32_t unit,
                                           std::int32_t defaultAccess);

// MemoryMapError for a size other than 1, 2, 4 and 8; MemoryMapMisalignedError for a range whose
// bytes (in units of unit bytes) do not start and end on whole accesses.
void CheckAccessSize(const MemoryAccessRequest& request, std::uint32_t unit);

// The direction bits of a text of r and w letters; std::runtime_error for any other character.
std::int32_t ParseAccessType(const std::string& text);

// Normalises the map, logging every overlap it resolves at information level.
void NormaliseReportingOverlaps(MemoryMap& map, zel::logger& logger);
