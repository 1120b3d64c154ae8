#pragma once

// The values that cache, TLB and performance-counter operations exchange with scripts: the
// flags of a cache read and the words it delivered, TLB entries, cache descriptions and
// performance-counter records, and the core settings that say how counters are spread over a
// core's threads.

#include "protocol/client/device_records.h"
#include "scripting/values/any.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Scripting {

// Bit 16 leaves the data words out of each line; bit 8 is the second flag of the read.
std::uint32_t CacheReadFlags(bool tagsOnly, bool secondFlag);

// The little-endian words of a cache read as a list of unsigned integers of the element size;
// bytes after the last whole word are left out. An element size other than 1, 2, 4 or 8 raises
// Error, since the words cannot be told apart.
Any CacheWordList(const std::vector<std::uint8_t>& bytes, std::uint32_t elementSize);

// [EntryLo0, EntryLo1, EntryHi, PageMask] as unsigned 64-bit integers, then GuestCtl1 as an
// unsigned 32-bit integer; the legacy page mask is not shown.
Any TlbEntryList(const Nail::TlbEntry& entry);
// An entry to write: legacy page mask 0.
Nail::TlbEntry MakeTlbEntry(std::uint64_t entryLo0, std::uint64_t entryLo1, std::uint64_t entryHi,
                            std::uint64_t pageMask, std::uint32_t guestCtl1);

struct CacheDescription {
    std::string name;
    std::array<std::uint32_t, 6> numbers{};
    bool flag = false;
};
// [name, the first five numbers as unsigned 32-bit integers, flag, the sixth number].
Any MakeCacheInfoEntry(const CacheDescription& description);

struct PerformanceCounterRecord {
    std::uint32_t context = 0;
    std::string controlName;
    std::string counterName;
    std::uint32_t control = 0;
    std::uint32_t counter = 0;
};
Any MakePerformanceCounterEntry(const PerformanceCounterRecord& record);
// Elements 0, 3 and 4 as unsigned 32-bit numbers, 1 and 2 as texts.
PerformanceCounterRecord ParsePerformanceCounterEntry(const Any& entry);

// A thread hands its counters over as (control, counter) word pairs, pair n being PerfCtl<n>
// and PerfCnt<n>; an odd last word has no counter and is left out.
std::vector<PerformanceCounterRecord> CounterRecords(const std::vector<std::uint32_t>& words,
                                                     std::uint32_t context);
std::vector<std::uint32_t> CounterWords(const std::vector<PerformanceCounterRecord>& records);

// The core settings that spread counters over threads, from the "name: value" lines of a core
// description (names compared without regard to case, the first line of a name counting):
// "num_tcs" (1 without a number) and "has_mt" (false without a bool).
struct CounterLayout {
    std::uint32_t threadContexts = 1;
    bool multithreaded = false;
};
CounterLayout CounterLayoutOf(const std::string& coreDescription);

} // namespace Scripting
