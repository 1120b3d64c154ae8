#pragma once

// The per-counter statistics every result of the trace profile is made of. Counter 0 counts
// events (calls of a function, samples of an address); every other id names a performance counter
// whose recorded values are deltas. All sums are unsigned 64-bit and wrap.

#include <cstdint>
#include <map>

using CounterId = std::uint32_t;

// The Min of a counter no instance of which has completed yet.
constexpr std::uint64_t kNoCounterMin = ~std::uint64_t{0};

// The statistics of one counter of a hit: every recorded value is an instance of its own.
struct CounterSummary {
    std::uint64_t total = 0;
    std::uint64_t max = 0;
    std::uint64_t min = kNoCounterMin;

    void Record(std::uint64_t value);
    void Set(std::uint64_t value);
    void Set(std::uint64_t newTotal, std::uint64_t newMin, std::uint64_t newMax);
};

// The statistics of one counter of a function: an instance (a call) may be recorded in parts,
// which are pending until the part that completes it.
struct CounterAccumulator {
    std::uint64_t pending = 0;
    std::uint64_t total = 0;
    std::uint64_t max = 0;
    std::uint64_t min = kNoCounterMin;

    // Adds to the total; a partial value adds to the instance in progress, a final one closes it.
    // The value, or the whole instance when it closed.
    std::uint64_t Add(std::uint64_t value, bool partial);
    // Closes the instance in progress, if any part of it was recorded.
    void Flush();
    void Set(std::uint64_t value);
    void Set(std::uint64_t newTotal, std::uint64_t newMin, std::uint64_t newMax);

private:
    void Close(std::uint64_t instance);
};

// The running counter of a call node: the statistics and the raw counter value taken when the
// measured interval began, from which the value at its end makes a delta.
struct CounterInterval : CounterAccumulator {
    std::uint64_t startValue = 0;
    std::uint32_t started = 0;
};

// Statistics by counter id, in ascending id order. Indexing an absent id inserts a new entry
// (lookup-or-insert); the read operations never insert.
template <class Entry>
class CounterMap {
public:
    using Map = std::map<CounterId, Entry>;

    Entry& At(CounterId id) { return entries_[id]; }
    const Entry* Find(CounterId id) const {
        const auto found = entries_.find(id);
        return found == entries_.end() ? nullptr : &found->second;
    }
    bool Contains(CounterId id) const { return entries_.count(id) != 0; }

    std::uint64_t Add(CounterId id, std::uint64_t value, bool partial) {
        return At(id).Add(value, partial);
    }
    void Set(CounterId id, std::uint64_t value) { At(id).Set(value); }
    void Set(CounterId id, std::uint64_t total, std::uint64_t min, std::uint64_t max) {
        At(id).Set(total, min, max);
    }
    void Record(CounterId id, std::uint64_t value) { At(id).Record(value); }
    void FlushAll() {
        for (auto& entry : entries_)
            entry.second.Flush();
    }
    void Clear() { entries_.clear(); }
    bool Empty() const { return entries_.empty(); }
    std::size_t Size() const { return entries_.size(); }

    std::uint64_t CounterTotal(CounterId id) const {
        const Entry* entry = Find(id);
        return entry == nullptr ? 0 : entry->total;
    }
    std::uint64_t CounterMax(CounterId id) const {
        const Entry* entry = Find(id);
        return entry == nullptr ? 0 : entry->max;
    }
    // 0 also while no instance has completed.
    std::uint64_t CounterMin(CounterId id) const {
        const Entry* entry = Find(id);
        return entry == nullptr || entry->min == kNoCounterMin ? 0 : entry->min;
    }

    const Map& Entries() const { return entries_; }
    typename Map::const_iterator begin() const { return entries_.begin(); }
    typename Map::const_iterator end() const { return entries_.end(); }

private:
    Map entries_;
};

using CounterSummaryMap = CounterMap<CounterSummary>;
using CounterAccumulatorMap = CounterMap<CounterAccumulator>;

class CounterIntervalMap : public CounterMap<CounterInterval> {
public:
    void SetStart(CounterId id, std::uint64_t value) { At(id).startValue = value; }
    void SetStarted(CounterId id, bool flag) { At(id).started = flag ? 1 : 0; }
    std::uint64_t GetStart(CounterId id) const {
        const CounterInterval* entry = Find(id);
        return entry == nullptr ? 0 : entry->startValue;
    }
    bool IsStarted(CounterId id) const {
        const CounterInterval* entry = Find(id);
        return entry != nullptr && entry->started != 0;
    }
};

// One total per counter id.
class CounterTotalMap {
public:
    using Map = std::map<CounterId, std::uint64_t>;

    void Set(CounterId id, std::uint64_t value) { totals_[id] = value; }
    void Add(CounterId id, std::uint64_t value) { totals_[id] += value; }
    std::uint64_t CounterTotal(CounterId id) const {
        const auto found = totals_.find(id);
        return found == totals_.end() ? 0 : found->second;
    }
    void Clear() { totals_.clear(); }
    bool Empty() const { return totals_.empty(); }
    const Map& Entries() const { return totals_; }

private:
    Map totals_;
};

// The total of counter c per event (counter 0 of the same map); the total itself without events.
template <class Counters>
std::uint64_t CounterAverage(const Counters& counters, CounterId c) {
    const std::uint64_t events = counters.CounterTotal(0);
    const std::uint64_t total = counters.CounterTotal(c);
    return events != 0 ? total / events : total;
}

// What a function spent in itself: its inclusive total less its callees' total, or all ones when
// the callees exceed it.
std::uint64_t ExclusiveCounterTotal(const CounterAccumulatorMap& inclusive,
                                    const CounterTotalMap& callees, CounterId c);
// The exclusive total per call (an all-ones exclusive total is divided like any other).
std::uint64_t AverageExclusiveCounterTotal(const CounterAccumulatorMap& inclusive,
                                           const CounterTotalMap& callees, CounterId c);
