#include "debug/threads/mips/mem/mips_segmentation.h"

#include "debug/threads/mips/mem/mips_memory_map.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <stdexcept>

namespace mips_threads {

const char* const kSegmentationReadFailed = "Failed to read segmentation control registers: %s";

namespace {

constexpr std::uint32_t kKseg0Start = 0x80000000u;
constexpr std::uint32_t kKseg0Last = 0x9FFFFFFFu;
constexpr std::uint32_t kKseg1Start = 0xA0000000u;
constexpr std::uint32_t kKseg1Last = 0xBFFFFFFFu;
constexpr std::uint32_t kUncached = 2;
constexpr std::uint32_t kCacheable = 3;
constexpr std::uint32_t kFlaggedAlias = 1;
constexpr std::uint32_t kUnflaggedAlias = 0;

bool IsClassicSegment(const MipsSegmentConfiguration& segment, std::uint32_t cacheAttribute) {
    return segment.physical == 0 && segment.accessMode == 0 && !segment.errorUnmapped &&
           segment.cacheAttribute == cacheAttribute;
}

} // namespace

MipsSegmentConfiguration DecodeMipsSegment(std::uint32_t half) {
    MipsSegmentConfiguration segment;
    segment.physical = (half >> 9) & 0x7Fu;
    segment.accessMode = (half >> 4) & 0x7u;
    segment.errorUnmapped = ((half >> 3) & 1u) != 0;
    segment.cacheAttribute = half & 0x7u;
    return segment;
}

MipsSegmentConfiguration Kseg0Segment(std::uint64_t segCtl1) {
    return DecodeMipsSegment(static_cast<std::uint32_t>(segCtl1 >> 16) & 0xFFFFu);
}

MipsSegmentConfiguration Kseg1Segment(std::uint64_t segCtl1) {
    return DecodeMipsSegment(static_cast<std::uint32_t>(segCtl1) & 0xFFFFu);
}

bool IsClassicKsegConfiguration(std::uint64_t segCtl1) {
    return IsClassicSegment(Kseg1Segment(segCtl1), kUncached) &&
           IsClassicSegment(Kseg0Segment(segCtl1), kCacheable);
}

bool HasKsegAliasPair(const MemoryMapImpl& map, std::uint32_t addressKind) {
    const std::uint64_t kseg0 = MipsAddress(kKseg0Start, addressKind);
    const std::uint64_t kseg0Last = MipsAddress(kKseg0Last, addressKind);
    const std::uint64_t kseg1 = MipsAddress(kKseg1Start, addressKind);
    const std::size_t count = map.AliasCount();
    for (std::size_t i = 0; i < count; ++i) {
        const MemoryMapImpl::AliasEntry first = map.GetAlias(i);
        if (first.start != kseg0 || first.end != kseg0Last) {
            continue;
        }
        for (std::size_t j = 0; j < count; ++j) {
            const MemoryMapImpl::AliasEntry second = map.GetAlias(j);
            if (j != i && second.group == first.group && second.start == kseg1 &&
                second.end - second.start == first.end - first.start) {
                return true;
            }
        }
    }
    return false;
}

std::uint32_t NextAliasGroup(const MemoryMapImpl& map) {
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < map.AliasCount(); ++i) {
        largest = std::max(largest, map.GetAlias(i).group);
    }
    return largest + 1;
}

void AddKsegAliasPair(MemoryMapImpl& map, std::uint32_t addressKind, std::uint32_t flags) {
    const std::uint32_t group = NextAliasGroup(map);
    map.AddAlias(MipsAddress(kKseg0Start, addressKind), MipsAddress(kKseg0Last, addressKind), group,
                 flags);
    map.AddAlias(MipsAddress(kKseg1Start, addressKind), MipsAddress(kKseg1Last, addressKind), group,
                 flags);
}

void MipsSegmentationControl::Update(std::uint32_t reason, MemoryMapImpl& map,
                                     bool hasSegmentationControl, std::uint32_t addressKind,
                                     const RegisterReader& read, const EventPoster& post,
                                     zel::logger& log) {
    const bool forced = reason == kForcedSegmentationUpdate;
    if (!hasSegmentationControl) {
        if (forced && !HasKsegAliasPair(map, addressKind)) {
            AddKsegAliasPair(map, addressKind, kUnflaggedAlias);
        }
        return;
    }
    try {
        const Values values = read();
        if (!forced && remembered_ && *remembered_ == values) {
            return;
        }
        map.RemoveFlaggedAliases();
        if (IsClassicKsegConfiguration(values[1]) && !HasKsegAliasPair(map, addressKind)) {
            AddKsegAliasPair(map, addressKind, kFlaggedAlias);
            post(kSegmentationAliasEvent);
        }
        remembered_ = values;
    } catch (const std::runtime_error& error) {
        log.error(zel::format_text(kSegmentationReadFailed, error.what()));
    }
}

} // namespace mips_threads
