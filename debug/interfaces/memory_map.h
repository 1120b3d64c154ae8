#pragma once

// The memory map of one memory type of a thread, as the board support and the memory path see
// it: which ranges may be accessed and how (the validity ranges), which may be cached, and which
// are views of the same memory (the alias blocks). The thread model implements it.

#include "debug/interfaces/memory_access_request.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel {

// An address of another size kind than the map's.
class address_error : public std::runtime_error {
public:
    explicit address_error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace zel

class MemoryMapError : public std::runtime_error {
public:
    explicit MemoryMapError(const std::string& message) : std::runtime_error(message) {}
};

class MemoryMapMisalignedError : public MemoryMapError {
public:
    explicit MemoryMapMisalignedError(const std::string& message) : MemoryMapError(message) {}
};

// Which memory of a thread an access goes to, passed with every read and write.
struct MemorySpaceSelector {
    std::int32_t space = 0;
    // The access is a code access; spaces 0 and 2 are code by default.
    std::int32_t code = 1;
    std::int32_t code2 = 1;
    // When not 0 the access ignores the validity ranges.
    std::uint8_t bypassMap = 0;

    MemorySpaceSelector() = default;
    MemorySpaceSelector(std::int32_t space, std::uint8_t bypassMap)
        : space(space), code(space == 0 || space == 2 ? 1 : 0), code2(code), bypassMap(bypassMap) {}
    // As the standard form, except that space 0 is data.
    static MemorySpaceSelector ForData(std::int32_t space, std::uint8_t bypassMap) {
        MemorySpaceSelector selector(space, bypassMap);
        if (space == 0) {
            selector.code = 0;
            selector.code2 = 0;
        }
        return selector;
    }
};

class MemoryMap {
public:
    // Told of every overlap of validity ranges that normalisation finds, before it is resolved.
    class RangeError {
    public:
        virtual void Overlap(const MemoryAccessRequest& first,
                             const MemoryAccessRequest& second) = 0;
        virtual ~RangeError() = default;
    };

    virtual ~MemoryMap() = default;

    virtual void AddCacheableRange(const TargetAddress& start, const TargetAddress& end) = 0;
    // [address, address + length - 1] lies inside one cacheable range.
    virtual bool IsCacheableRange(const TargetAddress& address, std::uint64_t length) = 0;

    // Blocks of one group are views of the same memory; removable ones are dropped together by
    // RemoveRemovableAliasBlocks.
    virtual void DefineAliasBlock(const TargetAddress& start, const TargetAddress& end,
                                  std::int32_t group, bool removable) = 0;
    virtual bool SameMemory(const TargetAddress& address, const TargetAddress& other) = 0;
    virtual std::int32_t AliasBlockCount() = 0;
    virtual bool GetAliasBlock(std::int32_t index, TargetAddress& start, TargetAddress& end,
                               std::int32_t& group, bool& removable) = 0;
    // The view of the address inside the block of its group that holds the hint.
    virtual bool TranslateToAlias(const TargetAddress& address, const TargetAddress& hint,
                                  TargetAddress& result) = 0;
    virtual bool InAliasBlock(const TargetAddress& address) = 0;
    // The address followed by its views in the other blocks of its group.
    virtual std::vector<TargetAddress> Aliases(const TargetAddress& address) = 0;
    virtual void RemoveRemovableAliasBlocks() = 0;

    // Appends a validity range (in address units); overlaps are resolved at the next query.
    virtual void AddValidRange(const MemoryAccessRequest& request) = 0;
    // The parts of the validity ranges inside [start, end] (bytes) that an access of that
    // direction and mode may use.
    virtual MemoryAccessRequests
    ValidRangesFor(const TargetAddress& start, const TargetAddress& end, std::int32_t direction,
                   std::int32_t mode, const MemorySpaceSelector& selector, std::int32_t size) = 0;
    virtual MemoryAccessRequests ValidRangesIn(const TargetAddress& start,
                                               const TargetAddress& end) = 0;
    // The normalised validity ranges, in address units.
    virtual MemoryAccessRequests ValidRanges() = 0;
    // Makes the request the only rule for its range.
    virtual void SetValidRange(const MemoryAccessRequest& request) = 0;
    virtual void Normalise(RangeError* reporter) = 0;
    virtual void Clear() = 0;
    virtual void AllowAll() = 0;
    // One byte per byte of the range: the direction it may be accessed in, 0 where none.
    virtual bool AccessMap(const TargetAddress& address, std::uint64_t length,
                           std::uint8_t* buffer) = 0;
    virtual bool HasValidRanges() = 0;
    virtual bool IsUnrestricted() = 0;
};
