#pragma once

// The function records of the trace profile that start at one address, gathered into one address
// range of the function index. Several records share a start when the program uses code overlays:
// each then carries the tag of its overlay, and the range keeps them ordered by tag. Also the
// overlay areas a range may be bound to, and the queue of tag snapshots that restores their tags.

#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CProfilerFunctionIndex;
class CProfilerFunctionRecord;

// Answers the region of an address for the placement analysis; supplied by its caller.
class RegionResolver {
public:
    virtual ~RegionResolver() = default;
    // The context is the function record asking, or the low 32 bits of a hit's address.
    virtual std::int32_t Resolve(const TargetAddress& address, std::uint32_t argument,
                                 std::uintptr_t context) = 0;
};

// One overlay area as the function index knows it.
class CProfilerOverlayContext {
public:
    void Init(std::uint64_t newStart, std::uint64_t newEnd, std::uint32_t newTag,
              const handles::OverlayAreaHandle& newArea);

    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t tag = 0;
    handles::OverlayAreaHandle area = handles::NullOverlayAreaHandle();
    std::uint32_t words[3] = {0, 0, 0};
};

class CProfilerOverlayContextList : public std::vector<CProfilerOverlayContext*> {
public:
    // The first context of the area, or none.
    CProfilerOverlayContext* FindByArea(const handles::OverlayAreaHandle& area) const;
};

// Saved tags of overlay contexts, restored oldest first.
using CProfilerTagSnapshot = std::vector<std::pair<CProfilerOverlayContext*, std::uint32_t>>;
using CProfilerTagSnapshotQueue = std::deque<std::shared_ptr<CProfilerTagSnapshot>>;
void RestoreOldest(CProfilerTagSnapshotQueue& queue);
int CountOverlayContexts();

// The overlay context of a new range: none is ever looked up, so every range is made from its
// first record.
CProfilerOverlayContext* FindOverlayContext(const CProfilerFunctionRecord* record);

class CProfilerAddressRange {
public:
    using Records = std::multimap<std::uint32_t, CProfilerFunctionRecord*>;

    void Init(std::uint64_t newStart, std::uint64_t newEnd);
    void InitFromContext(CProfilerOverlayContext* context);
    // A range for the record, made in the index's range pool; none without a record, an index or
    // room in the pool.
    static CProfilerAddressRange* Allocate(CProfilerFunctionRecord* record,
                                           CProfilerFunctionIndex* index);

    std::uint32_t DefaultTag() const;
    CProfilerFunctionRecord* FindByStart(std::uint64_t address, std::uint32_t tag) const;
    CProfilerFunctionRecord* FindByStart(std::uint64_t address) const {
        return FindByStart(address, DefaultTag());
    }
    CProfilerFunctionRecord* FindContaining(std::uint64_t address, std::uint32_t tag) const;
    CProfilerFunctionRecord* FindContaining(std::uint64_t address) const {
        return FindContaining(address, DefaultTag());
    }

    void AddRecord(CProfilerFunctionRecord* record);
    void SetRecordEnd(CProfilerFunctionRecord* record, std::uint64_t newEnd);

    bool HasPinnedRecord() const;
    std::uint32_t CountActive() const;
    std::uint64_t TotalCalls() const;
    std::uint32_t SmallestActiveSize() const;
    std::uint64_t ReportWidth(std::uint32_t spacing) const;
    std::uint64_t DescriptionLength() const;
    std::uint64_t ShortNameLength() const;
    std::uint64_t LocationLength() const;
    void SetHiddenFlag(bool on);
    void ResetRecords();
    void ClearCallData();
    void ClearQualifiers();
    void ResolveRegions(RegionResolver& resolver, std::uint32_t argument);
    void ClassifyPlacement(std::uint32_t smallest, std::uint32_t capacity, bool fits);
    void ClassifySimple();

    std::uint64_t start = 0;
    std::uint64_t end = 0;
    CProfilerOverlayContext* overlayContext = nullptr;
    CProfilerAddressRange* left = nullptr;
    CProfilerAddressRange* right = nullptr;
    Records records;

private:
    template <class Visit>
    void ForEachRecord(Visit visit) const;
    template <class Visit>
    void ForEachActive(Visit visit) const;
};
