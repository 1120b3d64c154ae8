/*
 * Keeps the kseg0 and kseg1 alias entries of a memory map in step with the core's segmentation
 * registers. An update reads the registers, compares them with the last values it handled, removes
 * the flagged alias entries, and adds the pair again if SegCtl1 decodes to the classic layout. The
 * map itself is the record of which aliases exist, so it is searched before a pair is added. The
 * only state kept between updates is the remembered register values.
 */
#include "debug/threads/mips/mem/mips_segmentation.h"

#include "debug/threads/mips/mem/mips_memory_map.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace mips_threads {

const char* const kSegmentationReadFailed = "Failed to read segmentation control registers: %s";

namespace {

constexpr std::uint32_t kKseg0Start = 0x80000000u;
constexpr std::uint32_t kKseg0Last = 0x9FFFFFFFu;
constexpr std::uint32_t kKseg1Start = 0xA0000000u;
constexpr std::uint32_t kKseg1Last = 0xBFFFFFFFu;
constexpr std::uint32_t kUncached = 2;
constexpr std::uint32_t kCacheable = 3;
constexpr bool kFlaggedAlias = true;
constexpr bool kUnflaggedAlias = false;

bool IsClassicSegment(const MipsSegmentConfiguration& segment, std::uint32_t cacheAttribute) {
    return segment.physical == 0 && segment.accessMode == 0 && !segment.errorUnmapped &&
           segment.cacheAttribute == cacheAttribute;
}

} // namespace

// Bits 15 to 9 hold the physical field, 6 to 4 the access mode, 3 the error flag and 2 to 0 the
// cache attribute; bits 8 and 7 are ignored. For example 0x0403 gives physical 2, access mode 0,
// no error flag and cache attribute 3.
MipsSegmentConfiguration DecodeMipsSegment(std::uint32_t half) {
    MipsSegmentConfiguration segment;
    segment.physical = (half >> 9) & 0x7Fu;
    segment.accessMode = (half >> 4) & 0x7u;
    segment.errorUnmapped = ((half >> 3) & 1u) != 0;
    segment.cacheAttribute = half & 0x7u;
    return segment;
}

MipsSegmentConfiguration Kseg0Segment(std::uint64_t segCtl1) {
    // Kseg0 sits in bits 31 to 16 and kseg1 in bits 15 to 0; the upper half of a 64-bit value is
    // dropped.
    return DecodeMipsSegment(static_cast<std::uint32_t>(segCtl1 >> 16) & 0xFFFFu);
}

MipsSegmentConfiguration Kseg1Segment(std::uint64_t segCtl1) {
    return DecodeMipsSegment(static_cast<std::uint32_t>(segCtl1) & 0xFFFFu);
}

// A value of 0x00030002 passes: the low half decodes to attribute 2 and the high half to attribute
// 3, with all other fields zero. With 0x00020002 kseg0 is uncached and the answer is false.
bool IsClassicKsegConfiguration(std::uint64_t segCtl1) {
    return IsClassicSegment(Kseg1Segment(segCtl1), kUncached) &&
           IsClassicSegment(Kseg0Segment(segCtl1), kCacheable);
}

namespace {

struct AliasEntry {
    TargetAddress start;
    TargetAddress end;
    std::int32_t group = 0;
    bool removable = false;
};

std::vector<AliasEntry> AliasEntries(MemoryMap& map) {
    // A negative count is raised to 0 first, because converting it to size_t would ask for an
    // enormous vector.
    std::vector<AliasEntry> entries(static_cast<std::size_t>(std::max(map.AliasBlockCount(), 0)));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        AliasEntry& e = entries[i];
        map.GetAliasBlock(static_cast<std::int32_t>(i), e.start, e.end, e.group, e.removable);
    }
    return entries;
}

} // namespace

bool HasKsegAliasPair(MemoryMap& map, std::uint32_t addressKind) {
    const std::uint64_t kseg0 = MipsAddress(kKseg0Start, addressKind);
    const std::uint64_t kseg0Last = MipsAddress(kKseg0Last, addressKind);
    const std::uint64_t kseg1 = MipsAddress(kKseg1Start, addressKind);
    const std::vector<AliasEntry> entries = AliasEntries(map);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const AliasEntry& first = entries[i];
        if (first.start.value != kseg0 || first.end.value != kseg0Last) {
            continue;
        }
        // The search restarts from the first entry because the kseg1 block may be stored before
        // the kseg0 one. Requiring the same group matters: blocks of different groups do not alias
        // each other.
        for (std::size_t j = 0; j < entries.size(); ++j) {
            const AliasEntry& second = entries[j];
            if (j != i && second.group == first.group && second.start.value == kseg1 &&
                second.end.value - second.start.value == first.end.value - first.start.value) {
                return true;
            }
        }
    }
    return false;
}

std::int32_t NextAliasGroup(MemoryMap& map) {
    // Starting from 0 makes the first group 1, and groups 1 and 4 lead to 5; gaps are not reused.
    std::int32_t largest = 0;
    for (const AliasEntry& entry : AliasEntries(map)) {
        largest = std::max(largest, entry.group);
    }
    return largest + 1;
}

void AddKsegAliasPair(MemoryMap& map, std::uint32_t addressKind, bool removable) {
    // The number is taken once, before either block is defined. Asking again between the two calls
    // would put kseg1 in a group of its own and break the pair.
    const std::int32_t group = NextAliasGroup(map);
    map.DefineAliasBlock(TargetAddress(MipsAddress(kKseg0Start, addressKind), addressKind),
                         TargetAddress(MipsAddress(kKseg0Last, addressKind), addressKind), group,
                         removable);
    map.DefineAliasBlock(TargetAddress(MipsAddress(kKseg1Start, addressKind), addressKind),
                         TargetAddress(MipsAddress(kKseg1Last, addressKind), addressKind), group,
                         removable);
}

void MipsSegmentationControl::Update(std::uint32_t reason, MemoryMap& map,
                                     bool hasSegmentationControl, std::uint32_t addressKind,
                                     const RegisterReader& read, const EventPoster& post,
                                     zel::logger& log) {
    const bool forced = reason == kForcedSegmentationUpdate;
    if (!hasSegmentationControl) {
        if (forced && !HasKsegAliasPair(map, addressKind)) {
            // Unflagged, so the removal step of a later update leaves this pair in place.
            AddKsegAliasPair(map, addressKind, kUnflaggedAlias);
        }
        return;
    }
    try {
        const Values values = read();
        // The registers are read even when nothing changed, since the comparison needs them. On
        // the first update nothing is remembered, so the work is done regardless of the reason.
        if (!forced && remembered_ && *remembered_ == values) {
            return;
        }
        map.RemoveRemovableAliasBlocks();
        // The check must follow the removal: before it, the old flagged pair would still be found
        // and no new one added. A pair that survives the removal suppresses both the addition and
        // the event.
        if (IsClassicKsegConfiguration(values[1]) && !HasKsegAliasPair(map, addressKind)) {
            AddKsegAliasPair(map, addressKind, kFlaggedAlias);
            post(kSegmentationAliasEvent);
        }
        // Stored for non-classic values too, so an unchanged layout is not processed again. An
        // exception skips this line, and the next update compares against the older values.
        remembered_ = values;
    } catch (const std::runtime_error& error) {
        log.error(zel::format_text(kSegmentationReadFailed, error.what()));
    }
}

} // namespace mips_threads
