#include "debug/trace/korva_performance_counter_store.h"

#include <iterator>

std::uint32_t CKorvaPerformanceCounterCache::BaseNumber(std::uint32_t sample, IndexVector& index) {
    const std::int64_t entries = index.Size();
    if (entries != mapped_) {
        map_.clear();
        for (std::int64_t i = 0; i < entries; ++i) {
            const base_ix_data& entry = index.At(static_cast<unsigned int>(i));
            map_[entry.firstSample] = entry.base;
        }
        mapped_ = entries;
        cached_ = false;
    }
    if (map_.empty()) {
        return 0;
    }
    if (cached_ && first_ <= sample && sample < next_) {
        return number_;
    }
    auto entry = map_.upper_bound(sample);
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

KorvaPerformanceCounterStore::KorvaPerformanceCounterStore(std::uint32_t timeStamp)
    : samples_(timeStamp), bases_(timeStamp), baseIndex_(timeStamp) {}
