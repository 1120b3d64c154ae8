#include "debug/trace/korva_performance_counter_store.h"

#include "debug/trace/performance_counter_samples.h"

#include <algorithm>
#include <iterator>

namespace {

std::string ListName(const std::string& path, const char* list) {
    return path.empty() ? std::string() : path + list;
}

KorvaPerformanceCounters::Base BaseOf(const KorvaPerformanceCounters::Counters& counters) {
    KorvaPerformanceCounters::Base base;
    std::copy(counters.begin(), counters.end(), base.counters.begin());
    return base;
}

KorvaPerformanceCounters::Counters CountersOf(const KorvaPerformanceCounters::Base& base) {
    KorvaPerformanceCounters::Counters counters{};
    std::copy(base.counters.begin(), base.counters.end(), counters.begin());
    return counters;
}

} // namespace

CKorvaPerformanceCounterCache::CKorvaPerformanceCounterCache(std::uint32_t timeStamp,
                                                             const std::string& path)
    : bases_(timeStamp, ListName(path, "_bases")), deltas_(timeStamp, ListName(path, "_deltas")),
      baseIndex_(timeStamp, ListName(path, "_baseixs")) {}

bool CKorvaPerformanceCounterCache::AddSample(const Counters& sample) {
    if (bases_.Size() == 0) {
        if (!bases_.Push(BaseOf(sample)) || !baseIndex_.Push(base_ix_data{0, 0})) {
            return false;
        }
    }
    bool overflow = false;
    Delta delta;
    delta.counters = CounterDifference(CountersOf(bases_.Last()), sample, overflow);
    if (!deltas_.Push(delta)) {
        return false;
    }
    if (!overflow) {
        return true;
    }
    // The delta just pushed is all zero: the sample reads back as its new base exactly.
    if (!bases_.Push(BaseOf(sample))) {
        return false;
    }
    return baseIndex_.Push(base_ix_data{static_cast<std::uint32_t>(deltas_.Size() - 1),
                                        static_cast<std::uint32_t>(bases_.Size() - 1)});
}

const CKorvaPerformanceCounterCache::Counters&
CKorvaPerformanceCounterCache::Sample(std::uint32_t k) {
    const Delta delta = deltas_.At(k);
    const std::uint32_t number = BaseNumber(k);
    scratch_ = AddCounterBase(bases_.At(number), delta);
    return scratch_;
}

std::size_t CKorvaPerformanceCounterCache::ReadSamples(std::uint32_t first, Counters* out,
                                                       std::size_t count) {
    if (count == 0 || first >= SampleCount()) {
        return 0;
    }
    deltaChunk_.resize(count);
    std::size_t n = deltas_.Read(first, deltaChunk_.data(), count);
    if (n == 0) {
        // What the list cannot read in bulk it gives one by one.
        out[0] = Sample(first);
        return 1;
    }
    std::uint32_t number = BaseNumber(first);
    Base base = bases_.At(number);
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::uint32_t>(first + i);
        if (k < first_ || k >= next_) {
            const std::uint32_t next = BaseNumber(k);
            if (next != number) {
                number = next;
                base = bases_.At(number);
            }
        }
        out[i] = AddCounterBase(base, deltaChunk_[i]);
    }
    return n;
}

std::uint64_t CKorvaPerformanceCounterCache::Counter(std::uint32_t k, unsigned i) {
    return i < KorvaPerformanceCounters::kCounters ? Sample(k)[i] : 0;
}

CKorvaPerformanceCounterCache::Counters CKorvaPerformanceCounterCache::LastSample() const {
    return AddCounterBase(bases_.Last(), deltas_.Last());
}

void CKorvaPerformanceCounterCache::BuildMap() {
    const std::int64_t entries = baseIndex_.Size();
    map_.clear();
    for (std::int64_t i = 0; i < entries; ++i) {
        const base_ix_data& entry = baseIndex_.At(static_cast<unsigned int>(i));
        map_[entry.firstSample] = entry.base;
    }
    mapped_ = entries;
    cached_ = false;
}

std::uint32_t CKorvaPerformanceCounterCache::BaseNumber(std::uint32_t k) {
    if (baseIndex_.Size() != mapped_) {
        BuildMap();
    }
    // Without an index there is no base to look up: every delta counts from base 0.
    if (map_.empty()) {
        return 0;
    }
    if (cached_ && first_ <= k && k < next_) {
        return number_;
    }
    auto entry = map_.upper_bound(k);
    if (entry != map_.begin()) {
        --entry;
    }
    const auto next = std::next(entry);
    first_ = entry->first;
    next_ = next == map_.end() ? kNoNext : next->first;
    number_ = entry->second;
    cached_ = true;
    return number_;
}

bool CKorvaPerformanceCounterCache::Validate() {
    cached_ = false;
    mapped_ = -1;
    map_.clear();
    if (!bases_.Validate() || !baseIndex_.Validate() || !deltas_.Validate()) {
        Reset();
        return false;
    }
    BuildMap();
    return true;
}

bool CKorvaPerformanceCounterCache::Flush() {
    bool flushed = true;
    const auto reopen = [&flushed](auto& list) {
        // The last element stays the current one after the list takes its file again; a
        // temporary file has no name to be taken by.
        if (!list.Sync() || (!list.Elements().FileName().empty() && !list.Validate())) {
            flushed = false;
        }
    };
    reopen(bases_);
    reopen(baseIndex_);
    reopen(deltas_);
    BuildMap();
    return flushed;
}

void CKorvaPerformanceCounterCache::Reset() {
    bases_.Reset();
    deltas_.Reset();
    baseIndex_.Reset();
    map_.clear();
    mapped_ = -1;
    cached_ = false;
    first_ = next_ = number_ = 0;
    scratch_ = Counters{};
}
