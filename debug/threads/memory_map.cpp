#include "debug/threads/memory_map.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

const MemoryTypeInfo& MemoryTypeInfo::Default() {
    static const MemoryTypeInfo ram;
    return ram;
}

MemoryMapImpl::MemoryMapImpl(std::uint32_t addressKind, std::uint32_t widthBits,
                             bool addressValidDefault)
    : addressKind_(addressKind), widthBits_(widthBits), addressValidDefault_(addressValidDefault) {}

std::uint64_t MemoryMapImpl::Top() const {
    return addressKind_ == TargetAddress::kind_32 ? std::uint64_t{0xffffffff} : ~std::uint64_t{0};
}

void MemoryMapImpl::AddSection(const MemoryMapSection& section) {
    const std::uint32_t access = (section.read ? kRead : 0) | (section.write ? kWrite : 0);
    AddRange(section.start, section.end, access, section.width);
}

void MemoryMapImpl::AddCacheableRange(std::uint64_t start, std::uint64_t end) {
    if (end < start) {
        throw MemoryMapError("Memory map range ends before it starts");
    }
    // Joins the ranges it overlaps or touches.
    for (auto it = cacheable_.begin(); it != cacheable_.end();) {
        const bool joins = it->first <= end && it->second >= start;
        const bool touches =
            (end != Top() && it->first == end + 1) || (start != 0 && it->second == start - 1);
        if (joins || touches) {
            start = std::min(start, it->first);
            end = std::max(end, it->second);
            it = cacheable_.erase(it);
        } else {
            ++it;
        }
    }
    cacheable_[start] = end;
}

void MemoryMapImpl::AddAlias(std::uint64_t start, std::uint64_t end, std::uint32_t group,
                             std::uint32_t flags) {
    if (end < start) {
        throw MemoryMapError("Memory map range ends before it starts");
    }
    aliases_.push_back(AliasEntry{start, end, group, flags});
}

MemoryMapImpl::AliasEntry MemoryMapImpl::GetAlias(std::size_t n) const {
    if (n >= aliases_.size()) {
        throw std::out_of_range("Memory map alias entry " + std::to_string(n) + " does not exist");
    }
    return aliases_[n];
}

void MemoryMapImpl::RemoveFlaggedAliases() {
    aliases_.erase(std::remove_if(aliases_.begin(), aliases_.end(),
                                  [](const AliasEntry& entry) { return entry.flags != 0; }),
                   aliases_.end());
}

void MemoryMapImpl::AddRange(std::uint64_t start, std::uint64_t end, std::uint32_t access,
                             std::uint32_t width) {
    if (end < start || end > Top()) {
        throw MemoryMapError("Memory map range ends before it starts or past the address space");
    }
    // Regions that overlap or touch the new one with the same access and width merge with it;
    // an overlap with any other region is a conflict, and nothing is changed.
    std::vector<std::uint64_t> merged;
    for (const auto& [first, region] : regions_) {
        const bool overlaps = first <= end && region.end >= start;
        const bool touches =
            (end != Top() && first == end + 1) || (start != 0 && region.end == start - 1);
        if (!overlaps && !touches) {
            continue;
        }
        const bool same = region.access == access && region.width == width;
        if (overlaps && !same) {
            throw MemoryMapError("Memory map region conflicts with one already there");
        }
        if (same) {
            merged.push_back(first);
        }
    }
    for (std::uint64_t first : merged) {
        start = std::min(start, first);
        end = std::max(end, regions_[first].end);
        regions_.erase(first);
    }
    regions_[start] = Region{end, access, width};
}

void MemoryMapImpl::AcceptAllMemory() {
    Clear();
    try {
        AddRange(0, Top(), kReadWrite, 0);
    } catch (const MemoryMapError&) {
        // Cannot happen on an empty map; the map simply stays empty.
    }
}

void MemoryMapImpl::Clear() {
    regions_.clear();
    cacheable_.clear();
    aliases_.clear();
}

std::uint64_t MemoryMapImpl::Start(const TargetAddress& address) const {
    return address.kind == TargetAddress::kind_32 ? (address.value & Top()) : address.value;
}

void MemoryMapImpl::Walk(std::uint64_t at, std::uint64_t size, const StretchVisitor& visit) const {
    if (size == 0) {
        return;
    }
    // A map without regions restricts nothing; gaps between regions answer by the default.
    const std::uint32_t defaultAccess = !IsEnabled() || addressValidDefault_ ? kReadWrite : 0;
    // A request is cut at the top of the space; the checked accesses never pass one that wraps.
    std::uint64_t remaining = std::min(size - 1, Top() - at) + 1;
    while (remaining > 0) {
        std::uint64_t length = remaining;
        std::uint32_t access = defaultAccess;
        std::uint32_t width = 0;
        auto next = regions_.upper_bound(at);
        if (next != regions_.begin() && std::prev(next)->second.end >= at) {
            const Region& region = std::prev(next)->second;
            length = std::min(remaining - 1, region.end - at) + 1;
            access = region.access;
            width = region.width;
        } else if (next != regions_.end()) {
            length = std::min(remaining, next->first - at);
        }
        visit(at, length, access, width);
        at += length;
        remaining -= length;
    }
}

std::vector<MemoryAccessRange> MemoryMapImpl::AccessRanges(const TargetAddress& address,
                                                           std::uint64_t size,
                                                           std::uint32_t access) const {
    std::vector<MemoryAccessRange> ranges;
    Walk(Start(address), size,
         [&](std::uint64_t at, std::uint64_t length, std::uint32_t regionAccess,
             std::uint32_t width) {
             const bool accessible = (regionAccess & access) == access;
             if (!ranges.empty() && ranges.back().accessible == accessible &&
                 ranges.back().width == width) {
                 ranges.back().length += length;
             } else {
                 ranges.push_back(MemoryAccessRange{at, length, accessible, width});
             }
         });
    return ranges;
}

bool MemoryMapImpl::QueryAttributes(const TargetAddress& address, std::uint64_t size,
                                    std::uint8_t* attributes) const {
    const std::uint64_t at = Start(address);
    if (size != 0 && size - 1 > Top() - at) {
        return false;
    }
    Walk(at, size,
         [&](std::uint64_t start, std::uint64_t length, std::uint32_t access, std::uint32_t) {
             std::memset(attributes + (start - at), static_cast<int>(access), length);
         });
    return true;
}

bool MemoryMapImpl::IsCacheable(const TargetAddress& address, std::uint64_t size) const {
    if (size == 0) {
        return false;
    }
    const std::uint64_t at = Start(address);
    if (size - 1 > Top() - at) {
        return false;
    }
    auto it = cacheable_.upper_bound(at);
    return it != cacheable_.begin() && std::prev(it)->second >= at + (size - 1);
}
