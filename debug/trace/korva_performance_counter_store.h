#pragma once

// The performance counters of a Korva real-time trace: samples of eight 32-bit counters, the
// 64-bit bases they count from, and an index saying from which sample on each base applies.
// Each list is a file vector with one pending element, written and counted on the next read.

#include "debug/trace/file_vector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

namespace KorvaPerformanceCounters {

constexpr std::size_t kCounters = 8;

template <typename Value>
struct SampleTemplate {
    std::array<Value, kCounters> counters{};
};

using Sample = SampleTemplate<unsigned int>;
using Base = SampleTemplate<unsigned long long>;
// The full counters of a sample (a base plus the sample).
using Counters = std::array<std::uint64_t, kCounters>;
// The counts between two samples.
using Differences = std::array<std::uint32_t, kCounters>;

static_assert(sizeof(Sample) == 32 && sizeof(Base) == 64, "the elements of the counter files");

} // namespace KorvaPerformanceCounters

// One list of the counter store: header version 2, the header's value the raw trace file's
// time stamp.
template <typename T>
class CKorvaPerformanceVector : public CVectorWrapper<T, CFileVector<T, unsigned int, 8, 128, 1>> {
public:
    static constexpr std::uint32_t kVersion = 2;
    explicit CKorvaPerformanceVector(std::uint32_t timeStamp)
        : CVectorWrapper<T, CFileVector<T, unsigned int, 8, 128, 1>>(kVersion, timeStamp) {}
};

// Which base a sample counts from: the base index read into an ordered map, and the range of
// samples of the base used last.
class CKorvaPerformanceCounterCache {
public:
    // From the sample firstSample on, the base numbered base applies.
    struct base_ix_data {
        std::uint32_t firstSample = 0;
        std::uint32_t base = 0;
    };
    using IndexVector = CKorvaPerformanceVector<base_ix_data>;
    static constexpr std::uint32_t kNoNext = 0xFFFFFFFFu;

    // The base number of the sample: that of the entry with the greatest first sample not
    // above it (the first entry when every entry starts later), 0 without entries. The map is
    // read again whenever the index has grown since it was read.
    std::uint32_t BaseNumber(std::uint32_t sample, IndexVector& index);

    // The range [first, next) of the base used last.
    std::uint32_t CachedFirst() const { return first_; }
    std::uint32_t CachedNext() const { return next_; }

private:
    std::map<std::uint32_t, std::uint32_t> map_;
    std::int64_t mapped_ = -1;
    bool cached_ = false;
    std::uint32_t first_ = 0;
    std::uint32_t next_ = 0;
    std::uint32_t number_ = 0;
};

static_assert(sizeof(CKorvaPerformanceCounterCache::base_ix_data) == 8,
              "the elements of the base index file");

class KorvaPerformanceCounterStore {
public:
    using Sample = KorvaPerformanceCounters::Sample;
    using Base = KorvaPerformanceCounters::Base;
    using BaseIndexEntry = CKorvaPerformanceCounterCache::base_ix_data;

    // The lists' files are temporary files in the current directory; the time stamp of the
    // raw trace goes into their headers.
    explicit KorvaPerformanceCounterStore(std::uint32_t timeStamp = 0);

    // Each pushes the element as the list's pending one; false when the previous pending
    // element could not be written (the new one is then refused).
    bool AddSample(const Sample& sample) { return samples_.Push(sample); }
    bool AddBase(const Base& base) { return bases_.Push(base); }
    bool AddBaseIndex(std::uint32_t firstSample, std::uint32_t base) {
        return baseIndex_.Push(BaseIndexEntry{firstSample, base});
    }

    CKorvaPerformanceVector<Sample>& Samples() { return samples_; }
    CKorvaPerformanceVector<Base>& Bases() { return bases_; }
    CKorvaPerformanceVector<BaseIndexEntry>& BaseIndex() { return baseIndex_; }
    CKorvaPerformanceCounterCache& Cache() { return cache_; }

private:
    CKorvaPerformanceVector<Sample> samples_;
    CKorvaPerformanceVector<Base> bases_;
    CKorvaPerformanceVector<BaseIndexEntry> baseIndex_;
    CKorvaPerformanceCounterCache cache_;
};
