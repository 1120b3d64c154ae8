#pragma once

// The per-counter statistics every result of the trace profile is made of. Counter 0 counts
// events (calls of a function, samples of an address); every other id names a performance counter
// whose recorded values are deltas. All sums are unsigned 64-bit and wrap.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

using CounterId = std::uint32_t;

// The Min of a counter no instance of which has completed yet.
constexpr std::uint64_t kNoCounterMin = ~std::uint64_t{0};

// The statistics of one counter of a hit: every recorded value is an instance of its own.
struct CounterSummary {
    std::uint64_t total = 0;
    std::uint64_t max = 0;
    std::uint64_t min = kNoCounterMin;

    void Record(std::uint64_t value) {
        total += value;
        if (value > max)
            max = value;
        if (value < min)
            min = value;
    }
    void Set(std::uint64_t value) { total = max = min = value; }
    void Set(std::uint64_t newTotal, std::uint64_t newMin, std::uint64_t newMax) {
        total = newTotal;
        min = newMin;
        max = newMax;
    }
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
    std::uint64_t Add(std::uint64_t value, bool partial) {
        total += value;
        if (partial) {
            pending += value;
            return value;
        }
        const std::uint64_t instance = pending + value;
        Close(instance);
        return instance;
    }
    // Closes the instance in progress, if any part of it was recorded.
    void Flush() {
        // Nothing pending is no instance at all: a flush never records a call of size 0.
        if (pending != 0)
            Close(pending);
    }
    void Set(std::uint64_t value) {
        pending = 0;
        total = max = min = value;
    }
    void Set(std::uint64_t newTotal, std::uint64_t newMin, std::uint64_t newMax) {
        pending = 0;
        total = newTotal;
        min = newMin;
        max = newMax;
    }

private:
    void Close(std::uint64_t instance) {
        if (instance > max)
            max = instance;
        if (instance < min)
            min = instance;
        pending = 0;
    }
};

// The running counter of a call node: the statistics and the raw counter value taken when the
// measured interval began, from which the value at its end makes a delta.
struct CounterInterval : CounterAccumulator {
    std::uint64_t startValue = 0;
    std::uint32_t started = 0;

    // The time from the start to now; 0, with backwards set, when now lies before the start.
    std::uint64_t ElapsedTo(std::uint64_t now, bool& backwards) const {
        if (now < startValue) {
            backwards = true;
            return 0;
        }
        return now - startValue;
    }
    // A started interval completes an instance at now and stays started; the time taken, 0 for
    // one not started.
    std::uint64_t Complete(std::uint64_t now, bool& backwards) {
        if (started == 0) {
            return 0;
        }
        const std::uint64_t elapsed = ElapsedTo(now, backwards);
        Add(elapsed, false);
        return elapsed;
    }
    // Stops the interval at now, the time since the start a part of the instance in progress;
    // the part, 0 for an interval not started.
    std::uint64_t Suspend(std::uint64_t now, bool& backwards) {
        const std::uint64_t part = started != 0 ? Add(ElapsedTo(now, backwards), true) : 0;
        startValue = 0;
        started = 0;
        return part;
    }
};

// Values by counter id, in ascending id order. The ids the traces use, 0 (calls or samples) to
// kDirectIds - 1 (the eight hardware counters), have a place each, held in the table itself and
// marked present by a bit, so that finding one is an index; any other id is kept in a sorted
// array beyond them and found by a binary search. References to the small ids stay valid as
// long as the table; to the others until an id is added.
template <class Value>
class CounterTable {
public:
    static constexpr CounterId kDirectIds = 9;
    using value_type = std::pair<CounterId, Value>;

    template <class Table, class Entry>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = typename CounterTable::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = Entry*;
        using reference = Entry&;

        Iterator() = default;
        Iterator(Table* table, std::uint32_t direct, std::size_t other)
            : table_(table), direct_(direct), other_(other) {}
        reference operator*() const {
            return direct_ != 0 ? table_->direct_[Lowest(direct_)] : table_->others_[other_];
        }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            if (direct_ != 0) {
                direct_ &= direct_ - 1;
            } else {
                ++other_;
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const {
            return direct_ == other.direct_ && other_ == other.other_;
        }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        Table* table_ = nullptr;
        // The small ids still to come, as the bits of present_.
        std::uint32_t direct_ = 0;
        std::size_t other_ = 0;
    };
    using iterator = Iterator<CounterTable, value_type>;
    using const_iterator = Iterator<const CounterTable, const value_type>;

    CounterTable() {
        for (CounterId id = 0; id < kDirectIds; ++id) {
            direct_[id].first = id;
        }
    }

    Value* Find(CounterId id) {
        if (id < kDirectIds) {
            return (present_ >> id & 1u) != 0 ? &direct_[id].second : nullptr;
        }
        const auto found = LowerBound(id);
        return found != others_.end() && found->first == id ? &found->second : nullptr;
    }
    const Value* Find(CounterId id) const { return const_cast<CounterTable*>(this)->Find(id); }

    // Lookup-or-insert: an absent id gets a value-initialised entry.
    Value& At(CounterId id) {
        if (id < kDirectIds) {
            if ((present_ >> id & 1u) == 0) {
                present_ |= 1u << id;
                direct_[id].second = Value();
            }
            return direct_[id].second;
        }
        return FindOrInsert(id);
    }

    // Whether every small id whose bit the mask sets is present; Direct then reads or writes one
    // without a check.
    bool HasDirect(std::uint32_t mask) const { return (present_ & mask) == mask; }
    Value& Direct(CounterId id) { return direct_[id].second; }
    // The places of the small ids, indexed by id: what a walk over several ids the table is
    // known to hold steps through.
    value_type* DirectSlots() { return direct_.data(); }

    void Clear() {
        present_ = 0;
        others_.clear();
    }
    bool Empty() const { return present_ == 0 && others_.empty(); }
    std::size_t Size() const { return size(); }
    std::size_t size() const {
        std::size_t n = others_.size();
        for (std::uint32_t bits = present_; bits != 0; bits &= bits - 1) {
            ++n;
        }
        return n;
    }
    const CounterTable& All() const { return *this; }
    iterator begin() { return iterator(this, present_, 0); }
    iterator end() { return iterator(this, 0, others_.size()); }
    const_iterator begin() const { return const_iterator(this, present_, 0); }
    const_iterator end() const { return const_iterator(this, 0, others_.size()); }

private:
    static unsigned Lowest(std::uint32_t bits) {
        return static_cast<unsigned>(__builtin_ctz(bits));
    }

    // Out of line, so that At itself stays small enough to inline at every use.
    __attribute__((noinline)) Value& FindOrInsert(CounterId id) {
        const auto at = LowerBound(id);
        if (at != others_.end() && at->first == id) {
            return at->second;
        }
        return others_.insert(at, value_type(id, Value()))->second;
    }

    typename std::vector<value_type>::iterator LowerBound(CounterId id) {
        return std::lower_bound(
            others_.begin(), others_.end(), id,
            [](const value_type& entry, CounterId key) { return entry.first < key; });
    }

    std::array<value_type, kDirectIds> direct_;
    std::uint32_t present_ = 0;
    std::vector<value_type> others_;
};

// Statistics by counter id, in ascending id order. Indexing an absent id inserts a new entry
// (lookup-or-insert); the read operations never insert.
template <class Entry>
class CounterMap {
public:
    using Map = CounterTable<Entry>;

    Entry& At(CounterId id) { return entries_.At(id); }
    Entry* FindMutable(CounterId id) { return entries_.Find(id); }
    const Entry* Find(CounterId id) const { return entries_.Find(id); }
    bool Contains(CounterId id) const { return entries_.Find(id) != nullptr; }
    bool HasDirect(std::uint32_t mask) const { return entries_.HasDirect(mask); }
    Entry& Direct(CounterId id) { return entries_.Direct(id); }
    typename Map::value_type* DirectSlots() { return entries_.DirectSlots(); }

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
    void Clear() { entries_.Clear(); }
    bool Empty() const { return entries_.Empty(); }
    std::size_t Size() const { return entries_.Size(); }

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

    const Map& Entries() const { return entries_.All(); }
    typename Map::const_iterator begin() const { return entries_.begin(); }
    typename Map::const_iterator end() const { return entries_.end(); }

private:
    CounterTable<Entry> entries_;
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

    void Set(CounterId id, std::uint64_t value) { totals_.At(id) = value; }
    void Add(CounterId id, std::uint64_t value) { totals_.At(id) += value; }
    bool HasDirect(std::uint32_t mask) const { return totals_.HasDirect(mask); }
    std::uint64_t& Direct(CounterId id) { return totals_.Direct(id); }
    CounterTable<std::uint64_t>::value_type* DirectSlots() { return totals_.DirectSlots(); }
    std::uint64_t CounterTotal(CounterId id) const {
        const std::uint64_t* found = totals_.Find(id);
        return found == nullptr ? 0 : *found;
    }
    void Clear() { totals_.Clear(); }
    bool Empty() const { return totals_.Empty(); }
    // A copy, in ascending id order.
    Map Entries() const { return Map(totals_.begin(), totals_.end()); }

private:
    CounterTable<std::uint64_t> totals_;
};

// The counter values of one trace event by counter id, in ascending id order, held in place: an
// event is made, copied and dropped per trace record without an allocation. Read and written as
// a map (at, find, count, operator[]); an event holds at most kCapacity counters.
struct CounterValue {
    CounterId first;
    std::uint64_t second;
    bool operator==(const CounterValue& other) const {
        return first == other.first && second == other.second;
    }
};

class CounterValues {
public:
    static constexpr std::size_t kCapacity = 16;
    // Left uninitialised past the size: an empty event costs no clearing.
    using value_type = CounterValue;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    CounterValues() = default;
    CounterValues(std::initializer_list<value_type> values) { Assign(values); }
    CounterValues(const CounterValues& other) { CopyFrom(other); }
    CounterValues& operator=(const CounterValues& other) {
        if (this != &other) {
            CopyFrom(other);
        }
        return *this;
    }
    CounterValues& operator=(std::initializer_list<value_type> values) {
        clear();
        Assign(values);
        return *this;
    }

    // Lookup-or-insert; throws std::length_error past the capacity.
    std::uint64_t& operator[](CounterId id);
    // Throws std::out_of_range for an absent id.
    std::uint64_t& at(CounterId id);
    const std::uint64_t& at(CounterId id) const;
    iterator find(CounterId id);
    const_iterator find(CounterId id) const;
    std::size_t count(CounterId id) const { return find(id) != end() ? 1 : 0; }
    // Adds an id above every id held, as a block of counters is read in order.
    void Append(CounterId id, std::uint64_t value);
    // Replaces every value by those of the ids first, first + 1, ... in turn.
    void AssignBlock(CounterId first, const std::uint64_t* values, std::size_t n);
    // The values of the n ids held, in id order, replaced by those given, the ids kept: what
    // AssignBlock leaves when the ids are those it assigned before. False, with nothing
    // changed, when the values hold other than n ids.
    bool ReplaceValues(const std::uint64_t* values, std::size_t n) {
        if (size_ != n) {
            return false;
        }
        // A block of the eight hardware counters, as every trace record gives, without a loop.
        if (n == 8) {
            values_[0].second = values[0];
            values_[1].second = values[1];
            values_[2].second = values[2];
            values_[3].second = values[3];
            values_[4].second = values[4];
            values_[5].second = values[5];
            values_[6].second = values[6];
            values_[7].second = values[7];
            return true;
        }
        for (std::size_t i = 0; i < n; ++i) {
            values_[i].second = values[i];
        }
        return true;
    }

    // The bits of the ids held (bit id), all of them below the limit; 0 when an id is not.
    std::uint32_t IdMask(CounterId limit) const {
        if (limit == kSmallIds) {
            return large_ ? 0 : small_;
        }
        std::uint32_t mask = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            if (values_[i].first >= limit || values_[i].first >= 32) {
                return 0;
            }
            mask |= 1u << values_[i].first;
        }
        return mask;
    }
    // Whether the ids held are 1, 2, ... up to the size, as a block of counters assigns them:
    // then the value of id i is the one at index i - 1.
    bool IdsFromOne() const { return !large_ && size_ < kSmallIds && small_ == (2u << size_) - 2u; }
    // Calls visit(id, value) for every value in id order, the ids of a block as indexes.
    template <class Visit>
    void ForEach(Visit visit) const {
        // The size is read once: what visit writes could be these values for all the compiler
        // knows.
        const std::size_t n = size_;
        const value_type* values = values_;
        if (IdsFromOne()) {
            for (std::size_t i = 0; i < n; ++i) {
                visit(static_cast<CounterId>(i + 1), values[i].second);
            }
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            visit(values[i].first, values[i].second);
        }
    }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    void clear() {
        size_ = 0;
        small_ = 0;
        large_ = false;
    }
    iterator begin() { return values_; }
    iterator end() { return values_ + size_; }
    const_iterator begin() const { return values_; }
    const_iterator end() const { return values_ + size_; }
    bool operator==(const CounterValues& other) const;
    bool operator!=(const CounterValues& other) const { return !(*this == other); }

private:
    // The ids whose bits the values keep as they are added: those of the counter tables' own
    // places.
    static constexpr CounterId kSmallIds = 9;
    // Up to this many values are copied as a whole block of that many.
    static constexpr std::size_t kFixedCopy = 8;

    void CopyFrom(const CounterValues& other) {
        size_ = other.size_;
        small_ = other.small_;
        large_ = other.large_;
        // The few values of a counter block as one fixed move, the places past the size with
        // them: cheaper than a move of the size's length.
        if (other.size_ <= kFixedCopy) {
            __builtin_memcpy(values_, other.values_, sizeof(value_type) * kFixedCopy);
        } else {
            std::copy(other.begin(), other.end(), values_);
        }
    }
    void Assign(std::initializer_list<value_type> values);
    void Note(CounterId id) {
        if (id < kSmallIds) {
            small_ |= 1u << id;
        } else {
            large_ = true;
        }
    }

    value_type values_[kCapacity];
    std::size_t size_ = 0;
    std::uint32_t small_ = 0;
    bool large_ = false;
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
