#pragma once

// The performance counters of a Korva real-time trace: one sample of eight 64-bit counters per
// change, stored as 32-bit deltas from a 64-bit base that is written only when a counter has
// run 2^32 or more past the current one, and an index saying from which delta on each base
// applies. Each list is a file vector with one pending element, written and counted on the
// next read: the pending base is the current base, the pending delta the newest sample's.

#include "debug/trace/file_vector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace KorvaPerformanceCounters {

constexpr std::size_t kCounters = 8;

template <typename Value>
struct SampleTemplate {
    std::array<Value, kCounters> counters{};
};

using Sample = SampleTemplate<unsigned int>;
using Base = SampleTemplate<unsigned long long>;
// The full counters of a sample (a base plus its delta).
using Counters = std::array<std::uint64_t, kCounters>;
// The counts between two samples.
using Differences = std::array<std::uint32_t, kCounters>;

static_assert(sizeof(Sample) == 32 && sizeof(Base) == 64, "the elements of the counter files");

} // namespace KorvaPerformanceCounters

// One list of the counter store: header version 2, the header's value the raw trace file's
// time stamp. A list never used leaves no file: a store that is dropped before a build must
// not make the files the build then creates exclusively.
template <typename T>
class CKorvaPerformanceVector : public CVectorWrapper<T, CFileVector<T, unsigned int, 8, 128, 1>> {
public:
    static constexpr std::uint32_t kVersion = 2;
    explicit CKorvaPerformanceVector(std::uint32_t timeStamp, std::string fileName = std::string())
        : CVectorWrapper<T, CFileVector<T, unsigned int, 8, 128, 1>>(kVersion, timeStamp,
                                                                     std::move(fileName), true) {}
};

class CKorvaPerformanceCounterCache {
public:
    using Delta = KorvaPerformanceCounters::Sample;
    using Base = KorvaPerformanceCounters::Base;
    using Counters = KorvaPerformanceCounters::Counters;

    // From the delta firstSample on, the base numbered base applies.
    struct base_ix_data {
        std::uint32_t firstSample = 0;
        std::uint32_t base = 0;
    };
    using IndexVector = CKorvaPerformanceVector<base_ix_data>;
    static constexpr std::uint32_t kNoNext = 0xFFFFFFFFu;

    // The lists' files are path + "_bases", "_deltas" and "_baseixs"; with no path, temporary
    // files in the current directory. The time stamp goes into their headers.
    explicit CKorvaPerformanceCounterCache(std::uint32_t timeStamp = 0,
                                           const std::string& path = std::string());
    CKorvaPerformanceCounterCache(const CKorvaPerformanceCounterCache&) = delete;
    CKorvaPerformanceCounterCache& operator=(const CKorvaPerformanceCounterCache&) = delete;

    // Stores the sample as a delta from the current base; a sample that ran 2^32 or more past
    // it (or the first of all) becomes a base of its own. False when a list refused it.
    bool AddSample(const Counters& sample);
    // Sample k: its base plus its delta, both all zero where they are not stored. Also kept
    // as the scratch sample until the next read.
    const Counters& Sample(std::uint32_t k);
    // Samples first, first + 1, ... into out, as Sample gives them one by one, their deltas
    // read in one pass and each base once; the number read: fewer past the last sample (at
    // least one while first is below the sample count).
    std::size_t ReadSamples(std::uint32_t first, Counters* out, std::size_t count);
    // Counter i of sample k; 0 for i above 7.
    std::uint64_t Counter(std::uint32_t k, unsigned i);
    // The deltas stored, the pending one included.
    std::uint32_t SampleCount() const { return static_cast<std::uint32_t>(deltas_.Size()); }
    // The newest sample (the current base plus the newest delta) without reading the files.
    Counters LastSample() const;

    // Takes the lists' existing files as a reload: each must validate with version 2; the last
    // base and delta stored become the current ones. False leaves the store to be rebuilt.
    bool Validate();
    // Writes every list out and takes its file again; false when a file is missing.
    bool Flush();
    // Empties the store; the files stay on disk as they are.
    void Reset();

    // The lists as they stand, for stores whose samples were recorded with their bases: each
    // pushes the element as its list's pending one (false when the previous one could not be
    // written).
    bool AddBase(const Base& base) { return bases_.Push(base); }
    bool AddDelta(const Delta& delta) { return deltas_.Push(delta); }
    bool AddBaseIndex(std::uint32_t firstSample, std::uint32_t base) {
        return baseIndex_.Push(base_ix_data{firstSample, base});
    }
    CKorvaPerformanceVector<Base>& Bases() { return bases_; }
    CKorvaPerformanceVector<Delta>& Deltas() { return deltas_; }
    IndexVector& BaseIndex() { return baseIndex_; }

    // The delta range [first, next) of the base read last.
    std::uint32_t CachedFirst() const { return first_; }
    std::uint32_t CachedNext() const { return next_; }

private:
    // The number of the base that applies to delta k: that of the greatest first delta not
    // above k, the first entry's when every entry starts later, 0 without entries. The map is
    // read again whenever the index has grown since it was read.
    std::uint32_t BaseNumber(std::uint32_t k);
    void BuildMap();

    CKorvaPerformanceVector<Base> bases_;
    CKorvaPerformanceVector<Delta> deltas_;
    IndexVector baseIndex_;
    std::map<std::uint32_t, std::uint32_t> map_;
    std::int64_t mapped_ = -1;
    bool cached_ = false;
    std::uint32_t first_ = 0;
    std::uint32_t next_ = 0;
    std::uint32_t number_ = 0;
    Counters scratch_{};
    std::vector<Delta> deltaChunk_;
};

static_assert(sizeof(CKorvaPerformanceCounterCache::base_ix_data) == 8,
              "the elements of the base index file");
