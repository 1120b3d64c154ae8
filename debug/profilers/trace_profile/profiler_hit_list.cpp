/*
 * Keeps the hits of a profile by address and adds up their counters, for single addresses, for
 * ranges and for the list as a whole. The ordered map owns the hits, while a flat table and a
 * small array of recent hits point into it for quick lookup; Place updates all three together.
 * Once hits are collected, separate passes attach functions and tags to them or regroup their
 * samples by source line.
 */
#include "debug/profilers/trace_profile/profiler_hit_list.h"

#include "debug/profilers/trace_profile/profiler_address_range.h"
#include "debug/profilers/trace_profile/profiler_function_index.h"
#include "debug/threads/program_file_context.h"
#include "objfile/support/symbol_access_lock.h"

#include <boost/format.hpp>

#include <mutex>

namespace {

// The statistics RangeStatistic answers.
constexpr std::uint32_t kRangeSum = 8;
constexpr std::uint32_t kRangeAverage = 10;

// Both bounds are inclusive.
bool Within(std::uint64_t value, std::uint64_t low, std::uint64_t high) {
    return low <= value && value <= high;
}

} // namespace

std::string CProfilerHit::AddressText() const {
    // An extent of 0 means the hit covers a single address. Either form prints only the low 32
    // bits.
    if (extent != 0)
        return (boost::format("0x%08X to 0x%08X") % static_cast<std::uint32_t>(address) %
                static_cast<std::uint32_t>(extent))
            .str();
    return (boost::format("0x%08X") % static_cast<std::uint32_t>(address)).str();
}

void CProfilerHitList::Clear() {
    // The table and the recent slots hold bare pointers to the hits freed here, so they must be
    // emptied in the same call.
    hits_.clear();
    byAddress_.Clear();
    recent_.fill({0, nullptr});
    totals_.Clear();
}

CProfilerHit* CProfilerHitList::FindHit(std::uint64_t address) const {
    CProfilerHit* const* found = byAddress_.Find({address});
    return found == nullptr ? nullptr : *found;
}

CProfilerHit* CProfilerHitList::Place(std::unique_ptr<CProfilerHit> hit) {
    // Taken before the move, which leaves the unique_ptr empty.
    CProfilerHit* placed = hit.get();
    // Frees any earlier hit at this address, so the table and the recent slot are pointed at the
    // new one straight after. Pointers that callers kept from FindHit are no longer valid then.
    hits_[placed->address] = std::move(hit);
    byAddress_.Insert({placed->address}, placed);
    recent_[RecentSlot(placed->address)] = {placed->address, placed};
    return placed;
}

// Puts a fresh hit at the address and returns the list's running total for the counter. In an
// empty list, values 5 and 7 set at two addresses return 5 and then 12.
std::uint64_t CProfilerHitList::SetHit(CounterId id, std::uint64_t address, std::uint64_t extent,
                                       std::uint64_t value, std::uint64_t min, std::uint64_t max,
                                       std::int32_t tag) {
    auto hit = std::make_unique<CProfilerHit>();
    hit->address = address;
    hit->extent = extent;
    hit->tag = tag;
    hit->counters.Set(id, value, min, max);
    Place(std::move(hit));
    totals_.Add(id, value);
    return totals_.CounterTotal(id);
}

// The new hit starts without counters, and the list totals are not touched.
void CProfilerHitList::ReplaceHit(std::uint64_t address, std::uint64_t extent, std::int32_t tag) {
    auto hit = std::make_unique<CProfilerHit>();
    hit->address = address;
    hit->extent = extent;
    hit->tag = tag;
    Place(std::move(hit));
}

void CProfilerHitList::AddSampleFound(std::uint64_t address, std::uint64_t value) {
    CProfilerHit* const* found = byAddress_.Find({address});
    if (found == nullptr) {
        // A new hit's count has its total but no completed sample yet, as SetHit leaves it.
        SetHit(0, address, 0, value, kNoCounterMin, 0, CProfilerHit::kUnresolvedTag);
        return;
    }
    // A new hit gets its recent slot through Place; an existing one has to be entered here.
    // Addresses that share a slot displace each other.
    recent_[RecentSlot(address)] = {address, *found};
    CountSample(**found, value);
}

CProfilerHit* CProfilerHitList::FindOrSet(CounterId id, std::uint64_t address, std::uint64_t extent,
                                          std::uint64_t value, std::uint64_t min,
                                          std::uint64_t max) {
    CProfilerHit* hit = FindHit(address);
    // Null tells the caller that the hit was missing and has just been made with the value already
    // counted. The caller must then stop, or the value would enter the totals twice.
    if (hit == nullptr)
        SetHit(id, address, extent, value, min, max, CProfilerHit::kUnresolvedTag);
    return hit;
}

void CProfilerHitList::StoreCounter(std::uint64_t address, std::uint64_t extent, CounterId id,
                                    std::uint64_t value, std::uint64_t min, std::uint64_t max) {
    CProfilerHit* hit = FindOrSet(id, address, extent, value, min, max);
    if (hit == nullptr)
        return;
    // Overwrites this counter of the hit, where RecordCounter adds a further measurement to it.
    hit->counters.Set(id, value, min, max);
    totals_.Add(id, value);
    if (extent > hit->extent)
        hit->extent = extent;
}

void CProfilerHitList::RecordCounter(std::uint64_t address, std::uint64_t extent, CounterId id,
                                     std::uint64_t value, std::uint64_t min, std::uint64_t max) {
    CProfilerHit* hit = FindOrSet(id, address, extent, value, min, max);
    if (hit == nullptr)
        return;
    // The min and max arguments matter only when FindOrSet makes a new hit; for an existing one
    // just the value is passed on.
    hit->counters.Record(id, value);
    totals_.Add(id, value);
    // An extent only ever widens here; a shorter one leaves it unchanged.
    if (extent > hit->extent)
        hit->extent = extent;
}

// When there is no hit the destination stays untouched. The function pointer is copied as it is,
// so both hits refer to the same record.
bool CProfilerHitList::CopyHit(std::uint64_t address, CProfilerHit& destination) const {
    const CProfilerHit* hit = FindHit(address);
    if (hit == nullptr)
        return false;
    if (&destination != hit)
        destination.counters = hit->counters;
    destination.address = hit->address;
    destination.extent = hit->extent;
    destination.tag = hit->tag;
    destination.marked = hit->marked;
    destination.function = hit->function;
    return true;
}

std::uint64_t CProfilerHitList::HitCounter(std::uint64_t address, CounterId id) const {
    const CProfilerHit* hit = FindHit(address);
    // 0 stands both for an address without a hit and for a hit whose counter is 0.
    return hit == nullptr ? 0 : hit->counters.CounterTotal(id);
}

std::uint64_t CProfilerHitList::RangeCounter(CounterId id, std::uint64_t low,
                                             std::uint64_t high) const {
    std::uint64_t sum = 0;
    // The walk starts at the first hit at or above low, so a hit that begins below low is left out
    // even if its extent reaches into the range. For 0x100 to 0x10F and single-address hits at
    // 0xF0, 0x100, 0x108 and 0x110, it sums those at 0x100 and 0x108 and stops at 0x110.
    for (auto hit = hits_.lower_bound(low); hit != hits_.end(); ++hit) {
        const CProfilerHit& h = *hit->second;
        // A range of one address sums every hit from it to the end of the list.
        if (!Within(h.address, low, high) && low != high && !Within(h.extent, low, high))
            break;
        sum += h.counters.CounterTotal(id);
    }
    return sum;
}

std::uint64_t CProfilerHitList::RangeStatistic(std::uint32_t statistic, CounterId id,
                                               std::uint64_t low, std::uint64_t high) const {
    if (statistic == kRangeSum)
        return RangeCounter(id, low, high);
    if (statistic != kRangeAverage)
        return 0;
    const std::uint64_t sum = RangeCounter(id, low, high);
    // Counter 0 serves as the number of samples. A sum of 90 over 4 samples gives 22, and with no
    // samples the sum itself is returned, which avoids a division by zero.
    const std::uint64_t samples = RangeCounter(0, low, high);
    return samples != 0 ? sum / samples : sum;
}

// The index's search tree must have been built first, since FindByAddress walks it. The records
// stay owned by the index, so these pointers end with its Clear.
void CProfilerHitList::ResolveFunctions(const CProfilerFunctionIndex& index) {
    for (auto& hit : hits_)
        hit.second->function = index.FindByAddress(hit.first);
}

void CProfilerHitList::ResolveTags(RegionResolver& resolver, std::uint32_t argument) {
    for (auto& hit : hits_) {
        // The resolver is given 32-bit addresses, so the upper half of a wider address is dropped.
        const auto low = static_cast<std::uint32_t>(hit.first);
        hit.second->tag =
            resolver.Resolve(TargetAddress(low, TargetAddress::kind_32), argument, low);
    }
}

void BuildSourceLineHits(const CProfilerStatisticalHitList& hits,
                         CProfilerStatisticalSourceLineHitList& lines,
                         ProgramFileContext& context) {
    // Held through the whole loop, so all the symbol lookups below happen under one lock.
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    lines.Clear();
    for (const auto& hit : hits.AllHits()) {
        const ProgramFileContext::SourceRecord source =
            context.SourceAtAddress(ContextAddress(context, hit.first), 1);
        // Addresses without a usable file or line contribute nothing to the line list.
        if (!(source.file < handles::FileHandleLimit()) || source.line == 0)
            continue;
        ProgramFileContext::SourceCoordinates coordinates{source.file, source.line};
        TargetAddress lineStart = ContextAddress(context, 0);
        // Samples are entered at the address where their line starts, so hits of 3 and 2 samples
        // within one line end up as 5 at a single address.
        if (context.AddressOfLine(coordinates, lineStart, 1))
            lines.AddSample(lineStart.value, hit.second->SampleCount());
    }
}
