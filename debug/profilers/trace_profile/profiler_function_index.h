#pragma once

// Every function the trace profile knows, found by exact start (when a call enters a function) or
// by containment (when hits are attributed to functions). The records that share a start share
// one address range. The index owns its records and ranges, made in large blocks so that tens of
// thousands of functions cost few allocations, and offers the operations over all of them that
// the report and the placement analysis need.

#include "debug/profilers/trace_profile/profiler_address_range.h"
#include "debug/profilers/trace_profile/profiler_flat_table.h"
#include "debug/profilers/trace_profile/profiler_function_record.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CProfilerFunctionIndex {
public:
    static constexpr std::uint32_t kDefaultBlockSize = 8192;

    CProfilerFunctionIndex() = default;
    CProfilerFunctionIndex(const CProfilerFunctionIndex&) = delete;
    CProfilerFunctionIndex& operator=(const CProfilerFunctionIndex&) = delete;
    ~CProfilerFunctionIndex();

    // Storage. Each gives none when the pool has no room (a block size of 0).
    CProfilerFunctionRecord* NewFunctionRecord();
    CProfilerFunctionRecord* NewFromFunctionSymbol(symbols::CHiSymbolTable* symbols,
                                                   symbols::CLoSymbolTable* labels,
                                                   const handles::HiSymHandle& symbol,
                                                   std::uint64_t start, std::uint64_t end,
                                                   ProgramFileContext* context, std::uint32_t tag);
    CProfilerFunctionRecord* NewFromSymbol(symbols::CLoSymbolTable* symbols,
                                           const handles::LoSymHandle& symbol, std::uint64_t start,
                                           std::uint64_t end, ProgramFileContext* context,
                                           std::uint32_t tag);
    CProfilerFunctionRecord* NewNamed(const std::string& name, std::uint64_t start,
                                      std::uint64_t end);
    CProfilerFunctionRecord* NewTask(const ProfilerTaskContext* task);
    CProfilerFunctionRecord* NewEmpty();
    // A range slot of the pool, constructed empty; CProfilerAddressRange::Allocate fills it.
    CProfilerAddressRange* NewRangeSlot();
    // Destroys every record, range and overlay context; the block sizes stay.
    void Clear();

    void AddOverlayContext(CProfilerOverlayContext* context);
    std::size_t OverlayContextCount() const { return overlayContexts_.size(); }
    CProfilerOverlayContext* FindOverlayContextByArea(const handles::OverlayAreaHandle& area) const;

    void AddFunction(CProfilerFunctionRecord* record);
    void AddFunctionOnce(CProfilerFunctionRecord* record, std::uint32_t tag);
    CProfilerAddressRange* FindRange(std::uint64_t address) const;
    CProfilerFunctionRecord* FindFunction(std::uint64_t address) const;
    CProfilerFunctionRecord* FindFunctionTagged(std::uint64_t address, std::uint32_t tag) const;
    // The range of the record's start, or none.
    CProfilerAddressRange* SetFunctionEnd(CProfilerFunctionRecord* record, std::uint64_t end);
    // Builds the tree that FindByAddress walks; ranges added later are not in it.
    void BuildSearchTree();
    CProfilerFunctionRecord* FindByAddress(std::uint64_t address) const;
    // Every record that called the function: its call nodes reach the function's start.
    void CollectCallers(const CProfilerFunctionRecord* function,
                        std::vector<CProfilerFunctionRecord*>& callers) const;

    std::uint32_t CountActive() const;
    std::uint64_t ReportWidth(std::uint32_t spacing) const;
    std::uint64_t DescriptionLength() const;
    std::uint64_t ShortNameLength() const;
    std::uint64_t LocationLength() const;
    std::uint32_t SmallestActiveSize() const;
    std::uint32_t CountSelected() const;
    std::uint32_t SetAllSelected(bool on);
    std::uint32_t SelectAll() { return SetAllSelected(true); }
    std::uint32_t DeselectAll() { return SetAllSelected(false); }
    std::uint32_t ToggleAllSelected();
    void SetAllHidden();
    void ResetAllRecords();
    void ResolveAllRegions(RegionResolver& resolver, std::uint32_t argument);
    void ClearAllQualifiers();
    void ClassifyAllSimple();
    void ClearAllCallData();
    void ClassifyAllPlacements(std::uint32_t capacity, bool fits);
    void MergeCallNodes();
    CProfilerFunctionGroup* FindGroup(std::int32_t groupId) const;
    std::int32_t BuildGroups();
    void RemovePinnedRanges();

    // The ranges in start order as the search tree holds them (empty until it is built).
    const std::vector<CProfilerAddressRange*>& SortedRanges() const { return sortedRanges_; }
    const std::map<std::uint64_t, CProfilerAddressRange*>& RangesByStart() const {
        return rangesByStart_;
    }
    std::uint32_t RecordsAdded() const { return recordsAdded_; }
    // Changes whenever a start may lead to another range or record (a record added, ranges
    // removed, the index cleared): what a caller remembered of FindFunction holds while it stays.
    std::uint64_t Generation() const { return generation_; }
    std::size_t RecordBlockCount() const { return records_.blocks.size(); }
    std::size_t RangeBlockCount() const { return ranges_.blocks.size(); }

    std::uint32_t rangeBlockSize = kDefaultBlockSize;
    std::uint32_t recordBlockSize = kDefaultBlockSize;

private:
    // Blocks of raw storage; a slot is constructed when it is handed out and destroyed when the
    // index is cleared.
    // Each block keeps the size it was made with, so that a block size changed later cannot
    // make the index destroy slots that were never handed out.
    template <class T>
    struct Pool {
        struct Block {
            T* slots;
            std::uint32_t size;
        };
        std::vector<Block> blocks;
        std::uint32_t used = 0;
        T* Take(std::uint32_t blockSize);
        void Release();
        template <class Visit>
        void ForEach(Visit visit) const;
    };

    template <class Visit>
    void ForEachRange(Visit visit) const;
    template <class Visit>
    void ForEachRecord(Visit visit) const;
    template <class Value>
    Value SumOverRanges(Value (CProfilerAddressRange::*of)() const) const;
    void Link(std::size_t lo, std::size_t mid, std::size_t hi);

    std::map<std::uint64_t, CProfilerAddressRange*> rangesByStart_;
    // The ranges of rangesByStart_ by start, found without a walk of the ordered map.
    ProfilerFlatTable<ProfilerAddressKey, CProfilerAddressRange*> rangeIndex_;
    std::vector<CProfilerAddressRange*> sortedRanges_;
    std::vector<CProfilerOverlayContext*> overlayContexts_;
    Pool<CProfilerAddressRange> ranges_;
    Pool<CProfilerFunctionRecord> records_;
    std::uint32_t recordsAdded_ = 0;
    std::uint64_t generation_ = 0;
};
