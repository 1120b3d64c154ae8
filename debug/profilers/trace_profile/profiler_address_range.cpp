#include "debug/profilers/trace_profile/profiler_address_range.h"

#include "debug/profilers/trace_profile/profiler_function_index.h"
#include "debug/profilers/trace_profile/profiler_function_record.h"

namespace {

// The placement codes of a record.
enum PlacementCode : std::uint32_t {
    kPlacedFits = 1,
    kPlacedNoRegion = 2,
    kPlacedTooLarge = 3,
    kPlacedPoint = 4,
    kPlacedGroupCrowded = 5,
    kPlacedCrowded = 6,
    kPlacedGroupTooLarge = 7,
    kPlacedExcluded = 8,
};

// A record counts when it was called, and the system total always does.
bool IsActiveRecord(const CProfilerFunctionRecord& record) {
    return record.CallCount() != 0 || record.IsSystemTotal();
}

std::uint32_t PlacementCodeOf(const CProfilerFunctionRecord& record, std::uint32_t smallest,
                              std::uint32_t capacity, bool fits) {
    if ((record.flags & CProfilerFunctionRecord::kExcluded) != 0)
        return kPlacedExcluded;
    if (record.region == -1)
        return kPlacedNoRegion;
    if (record.start == record.end)
        return kPlacedPoint;
    const std::uint32_t size = record.Size();
    if (size > capacity)
        return kPlacedTooLarge;
    if (fits)
        return kPlacedFits;
    if (static_cast<std::uint32_t>(size + smallest) > capacity)
        return kPlacedCrowded;
    const std::uint32_t placement = record.PlacementSize();
    if (placement > capacity)
        return kPlacedGroupTooLarge;
    if (static_cast<std::uint32_t>(placement + smallest) > capacity)
        return kPlacedGroupCrowded;
    return kPlacedFits;
}

} // namespace

// ---- Overlay contexts. ----

void CProfilerOverlayContext::Init(std::uint64_t newStart, std::uint64_t newEnd,
                                   std::uint32_t newTag,
                                   const handles::OverlayAreaHandle& newArea) {
    start = newStart;
    end = newEnd;
    tag = newTag;
    area = newArea;
}

CProfilerOverlayContext*
CProfilerOverlayContextList::FindByArea(const handles::OverlayAreaHandle& area) const {
    for (CProfilerOverlayContext* context : *this)
        if (context != nullptr && context->area == area)
            return context;
    return nullptr;
}

void RestoreOldest(CProfilerTagSnapshotQueue& queue) {
    if (queue.empty())
        return;
    if (const std::shared_ptr<CProfilerTagSnapshot>& snapshot = queue.front()) {
        for (const auto& saved : *snapshot)
            if (saved.first != nullptr)
                saved.first->tag = saved.second;
    }
    queue.pop_front();
}

int CountOverlayContexts() {
    return 0;
}

CProfilerOverlayContext* FindOverlayContext(const CProfilerFunctionRecord*) {
    return nullptr;
}

// ---- Creation. ----

void CProfilerAddressRange::Init(std::uint64_t newStart, std::uint64_t newEnd) {
    start = newStart;
    end = newEnd;
    overlayContext = nullptr;
    left = right = nullptr;
    records.clear();
}

void CProfilerAddressRange::InitFromContext(CProfilerOverlayContext* context) {
    Init(context->start, context->end);
    overlayContext = context;
}

CProfilerAddressRange* CProfilerAddressRange::Allocate(CProfilerFunctionRecord* record,
                                                       CProfilerFunctionIndex* index) {
    if (record == nullptr || index == nullptr)
        return nullptr;
    CProfilerOverlayContext* context = FindOverlayContext(nullptr);
    CProfilerAddressRange* range = index->NewRangeSlot();
    if (range == nullptr)
        return nullptr;
    if (context != nullptr)
        range->InitFromContext(context);
    else
        range->Init(record->start, record->end);
    return range;
}

// ---- Lookups. ----

std::uint32_t CProfilerAddressRange::DefaultTag() const {
    return overlayContext != nullptr ? overlayContext->tag : GetDefaultOverlayTag();
}

CProfilerFunctionRecord* CProfilerAddressRange::FindByStart(std::uint64_t address,
                                                            std::uint32_t tag) const {
    const auto tagged = records.equal_range(tag);
    for (auto record = tagged.first; record != tagged.second; ++record)
        if (record->second != nullptr && record->second->start == address)
            return record->second;
    return nullptr;
}

CProfilerFunctionRecord* CProfilerAddressRange::FindContaining(std::uint64_t address,
                                                               std::uint32_t tag) const {
    const auto tagged = records.equal_range(tag);
    for (auto record = tagged.first; record != tagged.second; ++record)
        if (record->second != nullptr && record->second->start <= address &&
            address <= record->second->end)
            return record->second;
    return nullptr;
}

// ---- Updates. ----

void CProfilerAddressRange::AddRecord(CProfilerFunctionRecord* record) {
    if (record != nullptr)
        // A multimap inserts after the elements of an equal key.
        records.emplace(record->overlayTag, record);
}

void CProfilerAddressRange::SetRecordEnd(CProfilerFunctionRecord* record, std::uint64_t newEnd) {
    if (record == nullptr)
        return;
    record->end = newEnd;
    if (newEnd > end)
        end = newEnd;
}

// ---- Operations over the records. ----

template <class Visit>
void CProfilerAddressRange::ForEachRecord(Visit visit) const {
    for (const auto& record : records)
        if (record.second != nullptr)
            visit(*record.second);
}

template <class Visit>
void CProfilerAddressRange::ForEachActive(Visit visit) const {
    ForEachRecord([&visit](CProfilerFunctionRecord& record) {
        if (IsActiveRecord(record))
            visit(record);
    });
}

bool CProfilerAddressRange::HasPinnedRecord() const {
    bool pinned = false;
    ForEachRecord([&pinned](CProfilerFunctionRecord& record) {
        pinned = pinned || (record.flags & CProfilerFunctionRecord::kPinned) != 0;
    });
    return pinned;
}

std::uint32_t CProfilerAddressRange::CountActive() const {
    std::uint32_t count = 0;
    ForEachActive([&count](CProfilerFunctionRecord&) { ++count; });
    return count;
}

std::uint64_t CProfilerAddressRange::TotalCalls() const {
    std::uint64_t calls = 0;
    ForEachRecord([&calls](CProfilerFunctionRecord& record) {
        if (!record.IsSystemTotal())
            calls += record.CallCount();
    });
    return calls;
}

std::uint32_t CProfilerAddressRange::SmallestActiveSize() const {
    std::uint32_t smallest = 0xFFFFFFFFu;
    ForEachRecord([&smallest](CProfilerFunctionRecord& record) {
        const std::uint32_t size = record.Size();
        if (record.CallCount() != 0 && size != 0 && size < smallest)
            smallest = size;
    });
    return smallest;
}

std::uint64_t CProfilerAddressRange::ReportWidth(std::uint32_t spacing) const {
    std::uint64_t width = 0;
    ForEachActive([&width, spacing](CProfilerFunctionRecord& record) {
        width += record.Description().size() + record.shortName.size() + record.location.size() +
                 3ull * spacing;
    });
    return width;
}

std::uint64_t CProfilerAddressRange::DescriptionLength() const {
    std::uint64_t length = 0;
    ForEachActive(
        [&length](CProfilerFunctionRecord& record) { length += record.Description().size(); });
    return length;
}

std::uint64_t CProfilerAddressRange::ShortNameLength() const {
    std::uint64_t length = 0;
    ForEachActive(
        [&length](CProfilerFunctionRecord& record) { length += record.shortName.size(); });
    return length;
}

std::uint64_t CProfilerAddressRange::LocationLength() const {
    std::uint64_t length = 0;
    ForEachActive([&length](CProfilerFunctionRecord& record) { length += record.location.size(); });
    return length;
}

void CProfilerAddressRange::SetHiddenFlag(bool on) {
    ForEachRecord([on](CProfilerFunctionRecord& record) {
        record.flags =
            static_cast<std::uint8_t>(on ? record.flags | CProfilerFunctionRecord::kHidden
                                         : record.flags & ~CProfilerFunctionRecord::kHidden);
    });
}

void CProfilerAddressRange::ResetRecords() {
    ForEachRecord([](CProfilerFunctionRecord& record) { record.Reset(); });
}

void CProfilerAddressRange::ClearCallData() {
    ForEachRecord([](CProfilerFunctionRecord& record) {
        record.callNodes = CallPathIndex();
        record.calleeTotals.Clear();
    });
}

void CProfilerAddressRange::ClearQualifiers() {
    ForEachRecord([](CProfilerFunctionRecord& record) { record.qualifier.clear(); });
}

void CProfilerAddressRange::ResolveRegions(RegionResolver& resolver, std::uint32_t argument) {
    ForEachRecord([&resolver, argument](CProfilerFunctionRecord& record) {
        const TargetAddress at(static_cast<std::uint32_t>(record.start), TargetAddress::kind_32);
        record.region = resolver.Resolve(at, argument, reinterpret_cast<std::uintptr_t>(&record));
    });
}

void CProfilerAddressRange::ClassifyPlacement(std::uint32_t smallest, std::uint32_t capacity,
                                              bool fits) {
    ForEachRecord([=](CProfilerFunctionRecord& record) {
        record.state = PlacementCodeOf(record, smallest, capacity, fits);
    });
}

void CProfilerAddressRange::ClassifySimple() {
    ForEachRecord([](CProfilerFunctionRecord& record) {
        if ((record.flags & CProfilerFunctionRecord::kExcluded) != 0)
            record.state = kPlacedExcluded;
        else
            record.state = record.region == -1 ? kPlacedNoRegion : kPlacedFits;
    });
}
