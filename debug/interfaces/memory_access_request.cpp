#include "debug/interfaces/memory_access_request.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr std::uint64_t kLowHalf = 0xffffffffu;

// Walks divide by the access size; a size below 1 never reaches them as a divisor.
std::uint64_t Unit(std::int32_t size) {
    return size < 1 ? 1 : static_cast<std::uint64_t>(size);
}

const char* ModeSuffix(std::int32_t mode) {
    switch (mode) {
    case kModeOneShot:
        return ",one_shot";
    case kModeIgnoreSim:
        return ",ignore_sim";
    case kModeAccessAny:
        return ",access_any";
    default:
        return "";
    }
}

} // namespace

MemoryAccessRequest::MemoryAccessRequest(std::int32_t direction, const TargetAddress& start,
                                         const TargetAddress& end, std::int32_t size,
                                         std::int32_t mode)
    : start(start), end(end), properties{size, direction, mode} {}

bool operator<(const MemoryAccessRequest& a, const MemoryAccessRequest& b) {
    if (a.start < b.start) {
        return true;
    }
    if (b.start < a.start) {
        return false;
    }
    return a.end < b.end;
}

bool operator==(const MemoryAccessRequest& a, const MemoryAccessRequest& b) {
    return a.start == b.start && a.end == b.end && a.properties == b.properties;
}

std::ostream& operator<<(std::ostream& out, const MemoryAccessRequest& request) {
    char range[64];
    std::snprintf(range, sizeof range, "[0x%016" PRIx64 ", 0x%016" PRIx64 "]", request.start.value,
                  request.end.value);
    return out << '(' << request.properties.size << ','
               << FormatAccessType(request.properties.direction & ~kAccessReadWrite
                                       ? kAccessNone
                                       : request.properties.direction)
               << ModeSuffix(request.properties.mode) << ')' << range;
}

std::string FormatAccessType(std::int32_t direction) {
    std::string letters;
    if ((direction & kAccessRead) != 0) {
        letters += 'r';
    }
    if ((direction & kAccessWrite) != 0) {
        letters += 'w';
    }
    return letters;
}

TargetAddress OffsetAddress(const TargetAddress& address, std::uint64_t offset) {
    TargetAddress moved = address;
    moved += offset;
    return moved;
}

TargetAddress DecrementAddress(const TargetAddress& address) {
    return OffsetAddress(address, ~std::uint64_t{0});
}

bool Adjoins(const MemoryAccessRequest& a, const MemoryAccessRequest& b) {
    return a.end == DecrementAddress(b.start);
}

void MergeAdjacentRequests(MemoryAccessRequests& list) {
    if (list.size() < 2) {
        return;
    }
    auto previous = list.begin();
    auto current = previous + 1;
    while (current != list.end()) {
        if (Adjoins(*previous, *current) && previous->properties == current->properties) {
            previous->end = current->end;
            current = EraseRequest(list, current);
            previous = current - 1;
        } else {
            previous = current;
            ++current;
        }
    }
}

void ClipRequests(MemoryAccessRequests& list, const TargetAddress& low, const TargetAddress& high) {
    auto entry = list.begin();
    while (entry != list.end()) {
        if (high < entry->start) {
            list.erase(entry, list.end());
            return;
        }
        if (entry->end < low) {
            entry = EraseRequest(list, entry);
            continue;
        }
        if (entry->start < low) {
            entry->start = low;
        }
        if (high < entry->end) {
            entry->end = high;
        }
        ++entry;
    }
}

void SubtractRange(const MemoryAccessRequest& p, const MemoryAccessRequest& r,
                   MemoryAccessRequests& out) {
    if (r.end < p.start || p.end < r.start) {
        out.push_back(p);
        return;
    }
    const std::uint64_t unit = Unit(p.properties.size);
    const TargetAddress a(r.start.value - r.start.value % unit, r.start.kind);
    if (p.start < a && a.value - p.start.value >= unit) {
        MemoryAccessRequest head = p;
        head.end = DecrementAddress(a);
        out.push_back(head);
    }
    // Rounding the end up would pass the top of the address space: nothing survives after it.
    const bool topHalf = p.start.kind == TargetAddress::kind_32 || (r.end.value >> 32) == kLowHalf;
    if (topHalf && (r.end.value & kLowHalf) + unit > kLowHalf) {
        return;
    }
    const TargetAddress b = OffsetAddress(r.end, 1).AlignUp(static_cast<std::uint32_t>(unit));
    if (!(p.end < b) && CoversAtLeast(b, p.end, static_cast<std::int32_t>(unit))) {
        MemoryAccessRequest tail = p;
        tail.start = b;
        out.push_back(tail);
    }
}

std::int32_t CheckAccess(std::int32_t requestMode, std::int32_t accessMode,
                         std::int32_t requestDirection, std::int32_t accessDirection) {
    std::int32_t code = 0;
    switch (requestMode) {
    case kModeNone:
    case kModeAccessAny:
        break;
    case kModeOneShot:
        code = accessMode == 1 ? 0 : 2;
        break;
    case kModeIgnoreSim:
        code = accessMode == 0 ? 0 : 1;
        break;
    default:
        code = 1;
        break;
    }
    if (code != 0) {
        return code;
    }
    return accessDirection == 0 || (requestDirection & accessDirection) == accessDirection ? 0 : 1;
}

MemoryAccessRequests::iterator EraseRequest(MemoryAccessRequests& list,
                                            MemoryAccessRequests::iterator position) {
    return list.erase(position);
}

bool CoversAtLeast(const TargetAddress& a, const TargetAddress& b, std::int32_t n) {
    if (b < a) {
        return false;
    }
    return n < 1 || b.value - a.value >= static_cast<std::uint64_t>(n) - 1;
}
