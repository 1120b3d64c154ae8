#pragma once

// The files of a Korva event history's cache directory: per trace thread the packet, context
// event and extra word lists (file vectors with a {version, time stamp} header), the thread
// tables and ranges, and three text files that index the directory so that a later run can
// reopen the history instead of processing the raw trace again.
//
// What the directory holds is read as untrusted input: every count and length is checked
// against the 32-bit index and against what is left of its file, every index against what it
// names, and the first read that fails fails the load.

#include "debug/trace/file_vector.h"
#include "debug/trace/korva_event_sample_cache.h"
#include "debug/trace/korva_performance_counter_store.h"
#include "debug/trace/real_time_trace_event_helpers.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace RealTimeTraceEventHelpers {

constexpr unsigned kTraceThreads = 4;
// The end packet of a range still open, and the "none" of deleted at and sample at deletion.
constexpr std::uint32_t kOpenRange = 0xFFFFFFFFu;

// One list of a trace thread: 8-byte header {version, value}, pages of 128 elements.
template <typename T, std::uint32_t Version>
class EventCacheList : public CVectorWrapper<T, CFileVector<T, unsigned int, 8, 128, 1>> {
public:
    static constexpr std::uint32_t kVersion = Version;
    explicit EventCacheList(std::uint32_t value, std::string fileName = std::string())
        : CVectorWrapper<T, CFileVector<T, unsigned int, 8, 128, 1>>(Version, value,
                                                                     std::move(fileName)) {}
};

using EventList = EventCacheList<EventPacket, 3>;
using ContextSwitches = EventCacheList<UlvixContextEvent, 1>;
using ExtraDataList = EventCacheList<std::uint32_t, 2>;

struct ThreadRange {
    std::uint32_t handle = 0;
    std::uint32_t firstPacket = 0;
    // The fields below the key may change while the range sits in its ordered set.
    mutable std::uint32_t endPacket = kOpenRange;
    mutable std::uint32_t deletedAt = kOpenRange;
    mutable std::uint32_t entryIndex = 0;
    mutable std::uint32_t sampleAtDeletion = kOpenRange;

    // First packet <= p <= end packet, so that an open range holds every later packet.
    bool Contains(std::uint32_t packet) const {
        return firstPacket <= packet && packet <= endPacket;
    }
};

static_assert(sizeof(ThreadRange) == 24, "a range is six 32-bit words");

// By handle, then first packet.
struct ThreadRangeOrder {
    bool operator()(const ThreadRange& a, const ThreadRange& b) const {
        return a.handle != b.handle ? a.handle < b.handle : a.firstPacket < b.firstPacket;
    }
};

struct ThreadEntry {
    std::uint32_t handle = 0;
    std::string name;
    // 0 unnamed, 2 name inherited at a fork, 3 named by create or exec.
    std::uint32_t kind = 0;
    // The first packets of the entry's ranges (each under the entry's handle).
    std::vector<std::uint32_t> ranges;
};

// The lists and thread table of one trace thread.
class ThreadTraceData {
public:
    using RangeSet = std::set<ThreadRange, ThreadRangeOrder>;

    // File names in the directory (anonymous temporary files when it is empty); the time
    // stamp is the value word of every list's header.
    ThreadTraceData(unsigned traceThread, const std::string& directory, std::uint32_t timeStamp);

    unsigned TraceThread() const { return traceThread_; }
    EventList& Packets() { return packets_; }
    ContextSwitches& ContextEvents() { return contexts_; }
    ExtraDataList& ExtraWords() { return extra_; }

    // Appends the packet, whose tag flags are given, keeping the lowest level in interrupt mode
    // while it is known for the packets before; false when the list refused it.
    bool AppendPacket(const EventPacket& packet, std::uint8_t tagFlags) {
        const std::uint32_t before = PacketCount();
        const bool known = interruptLevelPackets_ == before;
        if (!packets_.Push(packet)) {
            if (known) {
                interruptLevelPackets_ = kOpenRange;
            }
            return false;
        }
        if (known) {
            if (CountsInInterruptMode(tagFlags)) {
                lowestInterruptLevel_ = std::min(lowestInterruptLevel_, packet.Level());
            }
            interruptLevelPackets_ = before + 1;
        }
        return true;
    }
    // Whether a packet with the tag flags counts toward the lowest level in interrupt mode.
    static bool CountsInInterruptMode(std::uint8_t flags) {
        const unsigned type = EventPacket::TagTypeOf(flags);
        return type != kIRQStartTag && type != kIRQEndTag && (flags & 0x08u) != 0;
    }
    // Stored packets plus the pending one.
    std::uint32_t PacketCount() const { return static_cast<std::uint32_t>(packets_.Size()); }

    // The thread's packets in buckets along the metric, for range statistics.
    SampleCacheFront& SampleCache() { return sampleCache_; }

    unsigned OSKind() const { return osKind_; }
    void SetOSKind(unsigned kind) { osKind_ = kind; }
    int LowestLevel() const { return lowestLevel_; }
    void SetLowestLevel(int level) { lowestLevel_ = level; }
    // The lowest level of a packet made in interrupt mode, interrupt starts and ends aside; the
    // largest int when there is none. Worked out from the packets when asked (the cache files
    // do not hold it) and kept until the packet count changes.
    int LowestInterruptLevel();

    const std::vector<ThreadEntry>& Entries() const { return entries_; }
    const RangeSet& Ranges() const { return ranges_; }

    // A new entry {handle, name, kind 3 when named else 0} with an open range from the packet.
    const ThreadRange& AddThread(std::uint32_t handle, std::uint32_t packet,
                                 const std::string& name);
    // Adds the range to the set and to its entry's list; false, changing nothing, when its
    // entry index names no entry, its handle is not the entry's or the set holds its key.
    bool InsertRange(const ThreadRange& range);
    // The range of the handle holding the packet whose entry has the name (any, when the name
    // is empty); else a new range of the last entry of the handle with the name, or a new entry.
    const ThreadRange& FindOrCreateThread(std::uint32_t handle, std::uint32_t packet,
                                          const std::string& name, bool& created);
    // The first range of the handle holding the packet; null when none does.
    const ThreadRange* FindThreadRange(std::uint32_t handle, std::uint32_t packet) const;
    void SetThreadName(std::uint32_t index, const std::string& name, std::uint32_t kind);

    // Writes every list's elements to its file, making the file of an empty list; false when
    // a file refused one.
    bool Flush();
    // Empties the lists (their files stay on disk) and the thread table.
    void Reset();

    // The thread's block of file_info.txt, from the OS kind on.
    void Save(std::ostream& out) const;
    // Takes the three lists' files and reads the block; false, with the thread data reset,
    // when a list does not validate or the block is malformed.
    bool Load(std::istream& in, std::int64_t fileSize);

private:
    bool LoadTable(std::istream& in, std::int64_t fileSize);

    unsigned traceThread_;
    EventList packets_;
    ContextSwitches contexts_;
    ExtraDataList extra_;
    unsigned osKind_ = 0xFFFFFFFFu;
    int lowestLevel_ = 0;
    int lowestInterruptLevel_ = std::numeric_limits<int>::max();
    // The packet count lowestInterruptLevel_ holds for (the lists start empty); kOpenRange
    // when unknown.
    std::uint32_t interruptLevelPackets_ = 0;
    std::vector<ThreadEntry> entries_;
    RangeSet ranges_;
    SampleCacheFront sampleCache_;
};

// What processing_settings.txt stores.
struct ProcessingSettings {
    bool first = false;
    bool second = true;
    std::uint32_t metric = 0;
    // Trace thread and OS kind of each thread with data, in trace-thread order.
    std::vector<std::pair<unsigned, unsigned>> osKinds;
};

} // namespace RealTimeTraceEventHelpers

// The part of a Korva target's event history that is kept in the cache directory and rebuilt
// or reloaded as a whole.
class EventHistory {
public:
    using ThreadData = RealTimeTraceEventHelpers::ThreadTraceData;
    using SymbolMap = std::map<unsigned, std::map<std::uint32_t, std::string>>;

    static constexpr std::uint32_t kFileInfoFormat = 16;
    static constexpr std::uint32_t kSymbolFileMark = 4294967041u;
    static constexpr std::uint32_t kSettingsFormat = 3;

    EventHistory();
    virtual ~EventHistory() = default;
    EventHistory(const EventHistory&) = delete;
    EventHistory& operator=(const EventHistory&) = delete;

    // The directory the files go to (none: anonymous temporary files, no index) and the raw
    // file's time stamp, whose low 32 bits are every list's header value. Drops the threads.
    void SetCache(std::string directory, std::int64_t timeStamp);
    const std::string& CacheDirectory() const { return directory_; }
    std::int64_t TimeStamp() const { return timeStamp_; }
    // The path of a file of the cache directory.
    std::string CachePath(const std::string& name) const;

    // The thread's data, made when missing; null for a trace thread above 3.
    ThreadData* ThreadDataFor(unsigned traceThread);
    const std::map<unsigned, boost::shared_ptr<ThreadData>>& Threads() const { return threads_; }
    // The thread's data, or an empty thread data made on first need and never filled when the
    // thread has none; never makes data of the thread.
    ThreadData& ThreadDataIfExists(unsigned traceThread);
    // The data of the n-th thread in trace-thread order. Outside 0 to ThreadCount() - 1:
    // std::out_of_range "thread index is not valid" when shouldThrow is set, else a second empty
    // thread data (trace thread -1).
    ThreadData& ThreadDataByOrdinal(std::int64_t n, bool shouldThrow);
    bool HasThread(unsigned traceThread) const { return threads_.count(traceThread) != 0; }
    std::uint32_t ThreadCount() const { return static_cast<std::uint32_t>(threads_.size()); }

    std::uint64_t MaximumTime() const { return maximumTime_; }
    void SetMaximumTime(std::uint64_t time) { maximumTime_ = time; }
    std::uint32_t PacketCount() const { return packetCount_; }
    void SetPacketCount(std::uint32_t count) { packetCount_ = count; }
    SymbolMap& Symbols() { return symbols_; }
    // The performance-counter samples of the whole trace: files "perf_counters_bases",
    // "_deltas" and "_baseixs" of the cache directory (temporary files without one).
    CKorvaPerformanceCounterCache& Counters() { return *counters_; }

    // The next range scan of every thread's sample cache starts afresh.
    void ResetScanPositions();

    // Drops the threads (closing their files), the symbols, the counters and the counts.
    virtual void Reset();
    // Before a rebuild: Reset, then remove the earlier build's list, counter and index files,
    // so that the new build can create each of them. False when one exists and cannot go.
    bool RemoveCacheFiles();
    // Writes every thread's lists to their files; false when a file refused one.
    bool Flush();

    // Reopens the stored history: file_info.txt for this time stamp, every thread's lists, the
    // counter store, then sym_info.txt. False leaves a history to be rebuilt.
    bool LoadIndex(std::int64_t timeStamp);
    // Reads sym_info.txt into the symbol map; a file that cannot be opened or starts with
    // another mark leaves the map empty and still succeeds.
    bool LoadSymbols();
    // Writes file_info.txt and sym_info.txt when there is a cache directory; false when one
    // could not be written completely.
    bool SaveIndex(std::int64_t timeStamp);

    bool SaveProcessingSettings(const RealTimeTraceEventHelpers::ProcessingSettings& settings);
    // Only a readable processing_settings.txt whose first setting differs calls for a rebuild.
    bool SettingsCallForRebuild(bool firstSetting) const;
    // The stored history is reused: the index loads and the settings do not call for a rebuild.
    bool Reuse(std::int64_t timeStamp, bool firstSetting);

    // Every file name a build writes into the cache directory.
    static std::vector<std::string> CacheFileNames();

private:
    bool LoadThreads(std::istream& in, std::int64_t fileSize, std::int64_t timeStamp);

    std::string directory_;
    std::int64_t timeStamp_ = 0;
    std::uint64_t maximumTime_ = 0;
    std::uint32_t packetCount_ = 0;
    std::map<unsigned, boost::shared_ptr<ThreadData>> threads_;
    SymbolMap symbols_;
    boost::shared_ptr<ThreadData> noThread_;
    boost::shared_ptr<ThreadData> noOrdinal_;
    std::unique_ptr<CKorvaPerformanceCounterCache> counters_;
};
