#pragma once

// How often, and with which counter amounts, single target addresses were hit during a profiling
// run. The trace profile keeps two lists: the statistical one, one sample per code address an
// event names, and the source-line one, rebuilt from it by folding the samples of each address
// onto the first address of its source line.

#include "debug/profilers/trace_profile/profiler_counters.h"
#include "debug/profilers/trace_profile/profiler_flat_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class CProfilerFunctionIndex;
class CProfilerFunctionRecord;
class ProgramFileContext;
class RegionResolver;

// The hit of one address.
struct CProfilerHit {
    // The tag of a hit made by the sampling operations, before ResolveTags.
    static constexpr std::int32_t kUnresolvedTag = -2;

    std::uint64_t SampleCount() const { return counters.CounterTotal(0); }
    // Only the low 32 bits of address and extent are printed.
    std::string AddressText() const;

    CounterSummaryMap counters;
    std::uint64_t address = 0;
    // The last address the hit covers; 0 for a single address.
    std::uint64_t extent = 0;
    std::int32_t tag = kUnresolvedTag;
    std::uint8_t marked = 0;
    CProfilerFunctionRecord* function = nullptr;
};

class CProfilerHitList {
public:
    using Hits = std::map<std::uint64_t, std::unique_ptr<CProfilerHit>>;

    CProfilerHitList() = default;
    CProfilerHitList(const CProfilerHitList&) = delete;
    CProfilerHitList& operator=(const CProfilerHitList&) = delete;
    virtual ~CProfilerHitList() = default;

    void Clear();
    CProfilerHit* FindHit(std::uint64_t address) const;
    // Replaces any hit at the address; the list total of the counter, which keeps what the old
    // hit added.
    std::uint64_t SetHit(CounterId id, std::uint64_t address, std::uint64_t extent,
                         std::uint64_t value, std::uint64_t min, std::uint64_t max,
                         std::int32_t tag);
    void ReplaceHit(std::uint64_t address, std::uint64_t extent, std::int32_t tag);
    void AddSample(std::uint64_t address, std::uint64_t value) {
        // The hit sampled last in the address's slot takes the sample without a look-up.
        const std::pair<std::uint64_t, CProfilerHit*>& recent = recent_[RecentSlot(address)];
        if (recent.second != nullptr && recent.first == address) {
            CountSample(*recent.second, value);
            return;
        }
        AddSampleFound(address, value);
    }
    void StoreCounter(std::uint64_t address, std::uint64_t extent, CounterId id,
                      std::uint64_t value, std::uint64_t min, std::uint64_t max);
    void RecordCounter(std::uint64_t address, std::uint64_t extent, CounterId id,
                       std::uint64_t value, std::uint64_t min, std::uint64_t max);
    bool CopyHit(std::uint64_t address, CProfilerHit& destination) const;
    std::uint64_t HitCounter(std::uint64_t address, CounterId id = 0) const;
    std::uint64_t RangeCounter(CounterId id, std::uint64_t low, std::uint64_t high) const;
    std::uint64_t RangeCounter(std::uint64_t low, std::uint64_t high) const {
        return RangeCounter(0, low, high);
    }
    std::uint64_t RangeStatistic(std::uint32_t statistic, CounterId id, std::uint64_t low,
                                 std::uint64_t high) const;
    std::uint64_t ListCounter(CounterId id = 0) const { return totals_.CounterTotal(id); }
    void ResolveFunctions(const CProfilerFunctionIndex& index);
    void ResolveTags(RegionResolver& resolver, std::uint32_t argument);

    const Hits& AllHits() const { return hits_; }
    const CounterTotalMap& Totals() const { return totals_; }

private:
    void CountSample(CProfilerHit& hit, std::uint64_t value) {
        hit.counters.Record(0, value);
        totals_.Add(0, value);
    }
    // AddSample for an address its slot does not remember.
    void AddSampleFound(std::uint64_t address, std::uint64_t value);
    // The hit at the address, or a new one made by SetHit with the counter given (then null).
    CProfilerHit* FindOrSet(CounterId id, std::uint64_t address, std::uint64_t extent,
                            std::uint64_t value, std::uint64_t min, std::uint64_t max);

    // Installs the hit at its address, in the list and in the index by address.
    CProfilerHit* Place(std::unique_ptr<CProfilerHit> hit);

    Hits hits_;
    // The slot of recent_ an address is remembered in: the top bits of a product, which spread
    // addresses that lie a power of two apart.
    static std::size_t RecentSlot(std::uint64_t address) {
        return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> kRecentShift);
    }

    // The hits of hits_ by address, found without a walk of the ordered list.
    ProfilerFlatTable<ProfilerAddressKey, CProfilerHit*> byAddress_;
    // The hits sampled last, one per slot, found without hashing: every hit placed replaces its
    // address's slot, the list cleared empties them all.
    static constexpr unsigned kRecentShift = 55;
    std::array<std::pair<std::uint64_t, CProfilerHit*>, std::size_t{1} << (64 - kRecentShift)>
        recent_{};
    CounterTotalMap totals_;
};

class CProfilerStatisticalHitList : public CProfilerHitList {
public:
    ~CProfilerStatisticalHitList() override = default;
};

class CProfilerStatisticalSourceLineHitList : public CProfilerHitList {
public:
    ~CProfilerStatisticalSourceLineHitList() override = default;
};

// Refills the source-line list from the statistical one: one hit at the first address of each
// sampled line, with the samples of every address of the line; addresses without a line are left
// out. Holds the symbol lock throughout.
void BuildSourceLineHits(const CProfilerStatisticalHitList& hits,
                         CProfilerStatisticalSourceLineHitList& lines, ProgramFileContext& context);
