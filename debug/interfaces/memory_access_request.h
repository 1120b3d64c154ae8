#pragma once

// How one address range of target memory may be accessed: the access size, the directions allowed
// and a mode that restricts accesses with side effects. Sorted lists of them, free of overlaps,
// are the access rules of a memory map and are walked by the memory accessor.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Access directions, a bit set.
enum MemoryAccessDirection : std::int32_t {
    kAccessNone = 0,
    kAccessRead = 1,
    kAccessWrite = 2,
    kAccessReadWrite = 3,
};

// Restriction modes of a range.
enum MemoryAccessMode : std::int32_t {
    kModeNone = 0,
    // Reads have side effects: only an access that is itself one-shot may touch the range.
    kModeOneShot = 1,
    // Only a plain access (access mode 0) may touch the range.
    kModeIgnoreSim = 2,
    kModeAccessAny = 3,
};

struct MemoryAccessProperties {
    // Bytes per access; at least 1 wherever a request is built, since walks divide by it.
    std::int32_t size = 0;
    std::int32_t direction = kAccessNone;
    std::int32_t mode = kModeNone;

    bool operator==(const MemoryAccessProperties& other) const {
        return size == other.size && direction == other.direction && mode == other.mode;
    }
    bool operator!=(const MemoryAccessProperties& other) const { return !(*this == other); }
};

struct MemoryAccessRequest {
    TargetAddress start;
    TargetAddress end; // inclusive
    MemoryAccessProperties properties;

    MemoryAccessRequest() = default;
    MemoryAccessRequest(std::int32_t direction, const TargetAddress& start,
                        const TargetAddress& end, std::int32_t size, std::int32_t mode);
};

// By start, then by end.
bool operator<(const MemoryAccessRequest& a, const MemoryAccessRequest& b);
bool operator==(const MemoryAccessRequest& a, const MemoryAccessRequest& b);
// "r" when bit 0 of the direction is set, then "w" when bit 1 is; "" for none.
std::string FormatAccessType(std::int32_t direction);
// "(4,rw)[0x0000000000000100, 0x00000000000001ff]"; a direction outside the four bit sets prints
// no letters.
std::ostream& operator<<(std::ostream& out, const MemoryAccessRequest& request);

using MemoryAccessRequests = std::vector<MemoryAccessRequest>;

// a ends on the address before b starts.
bool Adjoins(const MemoryAccessRequest& a, const MemoryAccessRequest& b);
// Joins neighbours that adjoin and have equal properties.
void MergeAdjacentRequests(MemoryAccessRequests& list);
// Cuts a sorted list to the inclusive range [low, high].
void ClipRequests(MemoryAccessRequests& list, const TargetAddress& low, const TargetAddress& high);
// Appends to out what remains of p outside r's range, the removed part widened to whole access
// units of p; heads and tails shorter than one unit are dropped.
void SubtractRange(const MemoryAccessRequest& p, const MemoryAccessRequest& r,
                   MemoryAccessRequests& out);
// The code an access of (access mode, access direction) gets on a range of (request mode,
// request direction): 0, 1 (refused by the rules) or 2 (a one-shot range read by a plain access).
std::int32_t CheckAccess(std::int32_t requestMode, std::int32_t accessMode,
                         std::int32_t requestDirection, std::int32_t accessDirection);
MemoryAccessRequests::iterator EraseRequest(MemoryAccessRequests& list,
                                            MemoryAccessRequests::iterator position);
// Adds a byte offset to an address in its own width: a 32-bit address wraps at 32 bits.
TargetAddress OffsetAddress(const TargetAddress& address, std::uint64_t offset);
// The address one below, wrapping the same way.
TargetAddress DecrementAddress(const TargetAddress& address);
// b is not below a and lies at least n - 1 past it.
bool CoversAtLeast(const TargetAddress& a, const TargetAddress& b, std::int32_t n);
