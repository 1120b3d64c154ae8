#pragma once

// Where the statistical profiler's samples go: each sample is charged to its reference frame
// (the address-space context a sample record describes), to its exact address in that frame and
// to the function whose range holds it. Functions are looked up in a table of known functions
// built before collection starts; a sample no known function holds is charged to a pseudo
// function over the gap (or the page of the gap) around it.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace Scripting {

// The name of the entries that hold samples outside every known function.
extern const char* const kOutsideKnownFunctions;

// Adds to a signed 32-bit count, staying at the largest value instead of wrapping.
inline std::int32_t SaturatingAdd(std::int32_t count, std::int32_t n) {
    const std::int64_t sum = static_cast<std::int64_t>(count) + n;
    if (sum > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
}

// The context of a sample; a part that the record leaves out keeps its absent value.
struct ReferenceFrame {
    std::int32_t asid = -1;
    std::uint8_t tc_id = 255;
    std::uint16_t guest_id = 0xFFFF;
    std::uint8_t pom = 255;
    std::int32_t context_id = -1;
    std::uint16_t flags = 0;

    // Both the EVA and the kernel-mode flag bits set.
    bool IsEvaKernelMode() const;
    // The present parts, "asid=5,tc_id=1" and so on, then "eva kernel mode"; empty when none.
    std::string ToString() const;
};

// Each part compared unsigned, then only the flag bits that change the address space (0x320):
// frames that differ in other flag bits are one frame.
bool operator<(const ReferenceFrame& a, const ReferenceFrame& b);
// Neither frame comes before the other: every part equal, and the flag bits of 0x320.
inline bool SameFrame(const ReferenceFrame& a, const ReferenceFrame& b) {
    return a.asid == b.asid && a.tc_id == b.tc_id && a.guest_id == b.guest_id && a.pom == b.pom &&
           a.context_id == b.context_id && ((a.flags ^ b.flags) & 0x320) == 0;
}

// A sample as the record decoder hands it on: its address and, for a record with context, its
// frame.
struct DecodedSample {
    TargetAddress address;
    ReferenceFrame frame;
    bool framed = false;
};

// Frame ids compared as unsigned 32-bit values, so that -1 (no frame) comes after every frame.
struct FrameIdLess {
    bool operator()(std::int32_t a, std::int32_t b) const {
        return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
    }
};

struct FunctionRange {
    TargetAddress start;
    TargetAddress end;  // first address after the function
    TargetAddress link; // start of the enclosing entry; kind unset when none
    std::int32_t frame = -1;
    std::int32_t count = 0;
    std::string name;
};

struct FunctionRangeKey {
    std::int32_t frame;
    TargetAddress start;
    TargetAddress end;
};

// By frame (unsigned), then start, then for equal starts the larger end first, so that an
// enclosing entry comes before the entries it holds.
struct FunctionRangeKeyLess {
    bool operator()(const FunctionRangeKey& a, const FunctionRangeKey& b) const {
        if (a.frame != b.frame)
            return FrameIdLess()(a.frame, b.frame);
        if (a.start < b.start)
            return true;
        if (b.start < a.start)
            return false;
        return b.end < a.end;
    }
};

class FunctionRangeTable {
public:
    using Map = std::map<FunctionRangeKey, FunctionRange, FunctionRangeKeyLess>;

    // The entry of the frame whose range holds the address, the innermost first, else null.
    const FunctionRange* Find(const TargetAddress& address, std::int32_t frame) const;
    // Adds n to the count of the entry Find answers, and answers it; null when there is none.
    FunctionRange* AddHit(const TargetAddress& address, std::int32_t frame, std::int32_t n);
    // Adds n to the count of the frame's entry over the range of `like`, made first (count 0,
    // with like's name and link) when there is none; answers the entry.
    FunctionRange& AddRangeHit(const FunctionRange& like, std::int32_t frame, std::int32_t n);
    // True when the entry Find answers starts exactly at the address.
    bool StartsAt(const TargetAddress& address, std::int32_t frame) const;
    // The end of the entry below the address (of the outermost linked entry holding it, when
    // it is nested) and the start of the entry above it (address 0 and the highest address of
    // the address's size when there is none); false when the address lies inside an entry of
    // the frame.
    bool FindNeighbours(const TargetAddress& address, std::int32_t frame, TargetAddress& below,
                        TargetAddress& above) const;
    // Sets the entry keyed (frame, start, end), replacing one with that key.
    void Insert(const std::string& name, const TargetAddress& start, const TargetAddress& end,
                std::int32_t frame, std::int32_t count, const TargetAddress& link);
    // Links every entry that lies wholly inside an earlier one to the last such entry.
    void LinkNested();
    void RemoveUnhit();
    // Adds every entry of the other table whose key is absent here.
    void InsertAll(const FunctionRangeTable& other);

    void Clear() { entries_.clear(); }
    bool Empty() const { return entries_.empty(); }
    std::size_t Size() const { return entries_.size(); }
    const Map& Entries() const { return entries_; }

private:
    Map::const_iterator Find(const TargetAddress& address, std::int32_t frame, bool& found) const;
    Map entries_;
};

using AddressCounts = std::map<std::int32_t, std::map<TargetAddress, std::int32_t>, FrameIdLess>;

// The tables samples are counted in. Every operation but the known-function table's build runs
// with `lock` held: the collector's thread writes while the script's thread reads.
class StatisticalSharedData {
public:
    mutable std::mutex lock;

    std::map<ReferenceFrame, std::int32_t> referenceFrames;
    FunctionRangeTable knownFunctions;
    FunctionRangeTable hitFunctions;
    AddressCounts addressCounts;
    std::int32_t sampleCount = 0;

    // Empties every table but the known functions, which the next collection rebuilds.
    void Reset();
    // The frame's id; a new frame takes the next id and is announced on `out` as
    // "new reference frame : " and its text.
    std::int32_t FindOrAddReferenceFrame(const ReferenceFrame& frame, std::ostream& out);
    std::int32_t FindOrAddReferenceFrame(const ReferenceFrame& frame);
    // One sample with a reference frame.
    void AddFrameSample(const TargetAddress& address, const ReferenceFrame& frame);
    void AddFrameSample(const TargetAddress& address, const ReferenceFrame& frame,
                        std::ostream& out);
    // One decoded sample: with its frame when it has one, else without a frame.
    void AddDecoded(const DecodedSample& sample, std::ostream& out);
    // The samples in order, each as AddDecoded charges it.
    void AddDecoded(const DecodedSample* samples, std::size_t count, std::ostream& out);
    // One sample of the frame id (-1 for a sample without a frame), charged to the innermost
    // known function that holds it, else to the hit entry (or a new one) outside them.
    void AddSample(const TargetAddress& address, std::int32_t frame);
    // The first sample of an address no hit entry of the frame holds; answers the entry charged,
    // null when none was.
    FunctionRange* AddFunctionHit(const TargetAddress& address, std::int32_t frame);

private:
    // Where the samples of an address went, so that the next sample of that address and frame
    // costs no search: its count in addressCounts and its hit entry. Map entries stay where they
    // are until erased, and neither is erased but by Reset (hit entries with samples outlive
    // RemoveUnhit); the known functions are rebuilt only after a Reset, before the samples of
    // the next collection. An address outside the known functions keeps its entry too: such
    // entries cover gaps (or pages of gaps) between known functions, so no later entry holds
    // the address before them.
    struct Remembered {
        std::int32_t frame = 0;
        std::uint32_t space = 0;
        std::uint64_t value = 0;
        std::int32_t* count = nullptr;
        FunctionRange* hit = nullptr;
    };
    // Open addressing over a power-of-two table at most half full; every sampled address is
    // in it once it has a hit entry.
    std::vector<Remembered> remembered_;
    std::size_t rememberedCount_ = 0;
    // The frame found last and its id, -1 when none.
    ReferenceFrame lastFrame_;
    std::int32_t lastFrameId_ = -1;
    // The frame ids of the samples being charged.
    std::vector<std::int32_t> frameIds_;

    // The slot that remembers the address, else the empty one where it would go.
    Remembered* RememberedSlot(std::uint64_t value, std::uint32_t space, std::int32_t frame);
    // A sample, the table of remembered addresses made.
    void Charge(const TargetAddress& address, std::int32_t frame);
    // A sample of an address the slot does not remember yet.
    void AddFirstSample(Remembered* slot, const TargetAddress& address, std::int32_t frame);
};

} // namespace Scripting
