#pragma once

// Segmentation control of a MIPS core and the kseg0/kseg1 alias. On the classic address map
// kseg0 (0x80000000 to 0x9FFFFFFF, cached) and kseg1 (0xA0000000 to 0xBFFFFFFF, uncached) show
// the same physical memory, so the memory map keeps them as aliases of each other. A core with
// segmentation control (Config3.SC) may configure those windows otherwise, so the alias is kept
// only while SegCtl1 shows the classic configuration.

#include "debug/memory/memory_map_impl.h"
#include "debug/memory/memory_type_info.h"
#include "foundation/log/logger.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace mips_threads {

// SegCtl0 to SegCtl2 in the MIPS register numbering (CP0 register 5, selects 2 to 4).
constexpr std::uint32_t kSegCtl0Register = 141;
constexpr std::uint32_t kSegCtl1Register = 173;
constexpr std::uint32_t kSegCtl2Register = 205;
// The thread event posted when the alias pair was added under segmentation control.
constexpr std::uint32_t kSegmentationAliasEvent = 39;
// The update reason that forces the work even when the registers did not change.
constexpr std::uint32_t kForcedSegmentationUpdate = 2;

extern const char* const kSegmentationReadFailed;

// One 16-bit segment configuration of a SegCtl register.
struct MipsSegmentConfiguration {
    // Physical address bits 35..29.
    std::uint32_t physical = 0;
    // Access mode: 0 unmapped kernel (UK), others mapped or user-accessible.
    std::uint32_t accessMode = 0;
    bool errorUnmapped = false;
    // Cache attribute of unmapped accesses: 2 uncached, 3 cacheable.
    std::uint32_t cacheAttribute = 0;
};

MipsSegmentConfiguration DecodeMipsSegment(std::uint32_t half);
// The configuration of the segment at 0x80000000 (kseg0) and at 0xA0000000 (kseg1).
MipsSegmentConfiguration Kseg0Segment(std::uint64_t segCtl1);
MipsSegmentConfiguration Kseg1Segment(std::uint64_t segCtl1);

// Whether SegCtl1 gives both windows their classic configuration: unmapped kernel segments at
// physical 0, kseg0 cached (3), kseg1 uncached (2), without error behaviour.
bool IsClassicKsegConfiguration(std::uint64_t segCtl1);

// Whether the map holds the pair: one alias entry of exactly the kseg0 range and one of its group
// starting at kseg1 with the same length (addresses in the kind's width).
bool HasKsegAliasPair(MemoryMap& map, std::uint32_t addressKind);
// One more than the largest group number of the map's alias entries; 1 without any.
std::int32_t NextAliasGroup(MemoryMap& map);
// Adds the pair under the next free group with the flags.
void AddKsegAliasPair(MemoryMap& map, std::uint32_t addressKind, bool removable);

// What a thread keeps between memory-map updates: the SegCtl values of its last good read.
class MipsSegmentationControl {
public:
    using Values = std::array<std::uint64_t, 3>;
    // Reads SegCtl0 to SegCtl2 in one request with the thread connected; throws
    // std::runtime_error when it cannot.
    using RegisterReader = std::function<Values()>;
    using EventPoster = std::function<void(std::uint32_t event)>;

    // Brings the map's kseg alias up to date. With segmentation control the registers are read;
    // unless the reason forces it, unchanged values do nothing; otherwise the flagged entries go
    // and, while kseg0/kseg1 are classic and the pair is not there, a flagged pair is added and
    // the event posted. A failed read is logged as an error and changes nothing. Without
    // segmentation control only a forced update adds an unflagged pair, once.
    void Update(std::uint32_t reason, MemoryMap& map, bool hasSegmentationControl,
                std::uint32_t addressKind, const RegisterReader& read, const EventPoster& post,
                zel::logger& log);

    const std::optional<Values>& Remembered() const { return remembered_; }

private:
    std::optional<Values> remembered_;
};

} // namespace mips_threads
