#pragma once

// Where the statistical profiler's samples go: each sample is charged to its reference frame
// (the address-space context a sample record describes), to its exact address in that frame and
// to the function whose range holds it. Functions are looked up in a table of known functions
// built before collection starts; a sample no known function holds is charged to a pseudo
// function over the gap (or the page of the gap) around it.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace Scripting {

// The name of the entries that hold samples outside every known function.
extern const char* const kOutsideKnownFunctions;

// Adds to a signed 32-bit count, staying at the largest value instead of wrapping.
std::int32_t SaturatingAdd(std::int32_t count, std::int32_t n);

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
    bool operator()(const FunctionRangeKey& a, const FunctionRangeKey& b) const;
};

class FunctionRangeTable {
public:
    using Map = std::map<FunctionRangeKey, FunctionRange, FunctionRangeKeyLess>;

    // The entry of the frame whose range holds the address, the innermost first, else null.
    const FunctionRange* Find(const TargetAddress& address, std::int32_t frame) const;
    // Adds n to the count of the entry Find answers; false when there is none.
    bool AddHit(const TargetAddress& address, std::int32_t frame, std::int32_t n);
    // Adds n to the count of the frame's entry over the range of `like`, made first (count 0,
    // with like's name and link) when there is none; answers the entry.
    FunctionRange& AddRangeHit(const FunctionRange& like, std::int32_t frame, std::int32_t n);
    // True when the entry Find answers starts exactly at the address.
    bool StartsAt(const TargetAddress& address, std::int32_t frame) const;
    // The end of the entry below the address and the start of the entry above it (address 0
    // and the highest address of the address's size when there is none); false when the
    // address lies inside an entry of the frame.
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
    // One sample of the frame id (-1 for a sample without a frame), charged to the innermost
    // known function that holds it, else to the hit entry (or a new one) outside them.
    void AddSample(const TargetAddress& address, std::int32_t frame);
    // The first sample of an address no hit entry of the frame holds.
    void AddFunctionHit(const TargetAddress& address, std::int32_t frame);

private:
    // Where the samples of an address inside a known function went, so that the next sample of
    // that address and frame costs no search: its count in addressCounts and its hit entry.
    // Map entries stay where they are until erased, and neither is erased but by Reset (hit
    // entries with samples outlive RemoveUnhit); the known functions are rebuilt only after a
    // Reset, before the samples of the next collection.
    struct Remembered {
        std::int32_t frame = 0;
        std::uint32_t space = 0;
        std::uint64_t value = 0;
        std::int32_t* count = nullptr;
        FunctionRange* hit = nullptr;
    };
    std::vector<Remembered> remembered_;
    // Addresses remembered since the table was made.
    std::size_t rememberedSince_ = 0;
};

} // namespace Scripting
