#pragma once

// The event history of a Korva target built from its raw real-time trace: the raw records
// walked in file order become, per hardware thread, the event packets, the context events the
// operating system announced, the extra words those events carry and the table of software
// threads with their packet ranges. The result lives in the cache directory beside the raw file
// and is reopened instead of rebuilt while the raw file and the first setting are unchanged.

#include "debug/trace/event_cache_files.h"
#include "debug/trace/korva_real_trace_data_cache.h"
#include "debug/trace/korva_trace_register_snapshot.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class KorvaEventHistory : public EventHistory {
public:
    // The largest packet count a history holds: the next one would be the open-range mark.
    static constexpr std::uint32_t kPacketLimit = 0xFFFFFFFFu;
    // Called with the percent reached; it throws to cancel the build.
    using ProgressStep = std::function<void(int percent)>;

    explicit KorvaEventHistory(std::uint32_t packetLimit = kPacketLimit)
        : packetLimit_(packetLimit) {}

    KorvaTraceRegisterSnapshot registers;
    bool firstSetting = false;
    bool secondSetting = true;

    // "run.raw" in "/t" gives "/t/run", "run" gives "/t/run.dir".
    static std::string CacheDirectoryFor(const std::string& rawPath);
    // The later of the file's modification and status-change times; now when it is missing.
    static std::int64_t RawTimeStamp(const std::string& rawPath);

    // Reopens the stored history or rebuilds it from the raw data; true when it was reused.
    // Throws std::runtime_error when the build fails or is cancelled (no index is then written).
    bool Process(CRealTraceDataCache& raw, const std::string& rawPath, int firstPercent,
                 int lastPercent, const ProgressStep& step);

    // The metric the counter queries and the sample caches go along: 0 to 7 a counter, 8 the
    // packet index. A new one empties the metric index.
    static constexpr std::uint32_t kPacketIndexMetric = 8;
    std::uint32_t Metric() const { return metric_; }
    void SetMetric(std::uint32_t metric);
    // Adds the counts of a tag record to the accumulators: eight 16-bit values, the timer's
    // widened by six bits of the control word when GTEXEC bits 25-24 say so. Whether any of
    // them moved.
    bool AccumulateTag(const KorvaRecordWords& record,
                       KorvaPerformanceCounters::Counters& accumulators) const;
    // The sample the accumulators stand at, added when they moved since the newest one.
    std::uint32_t CurrentSampleIndex(const KorvaPerformanceCounters::Counters& accumulators);
    // The metric's value at the end of the trace: the packet count for metric 8, else the
    // newest sample's counter (0 without samples or for no counter).
    std::uint64_t TotalMetric();
    // The counters of the last sample whose metric value is not above the value (sample 0 when
    // there is none, the zero sample in a store without samples).
    KorvaPerformanceCounters::Counters CountersAt(std::uint64_t value);
    // {metric value, sample} of the counter query's index, as far as it was built.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>>& MetricIndex() const {
        return metricIndex_;
    }
    // Also empties the metric index.
    void Reset() override;

private:
    // The sample of the packet numbered value; 0 when no thread has it.
    std::uint32_t PacketSampleAt(std::uint64_t value);
    // CurrentSampleIndex of the walk's accumulators, which knows whether they moved since the
    // newest sample without comparing them.
    std::uint32_t WalkSampleIndex();

    struct ThreadState {
        std::uint64_t completed = 0;
        std::uint64_t time = 0;
        bool timeStarted = false;
    };

    void Build(CRealTraceDataCache& raw, int firstPercent, int lastPercent,
               const ProgressStep& step);
    // The thread's data, kept at hand for the walk.
    ThreadData& WalkThread(unsigned traceThread);
    void ProcessRecord(const KorvaRecordWords& record, std::uint32_t dataHigh, bool markRecord);
    // after: the position of the record after the mark.
    void ProcessOSEvent(CRealTraceDataCache& raw, std::int64_t after, const KorvaRecordWords& mark);
    // tagFlags: the packet's tag flags, as worked out for its level.
    bool UpdateLevel(RealTimeTraceEventHelpers::EventPacket& packet, ThreadData& thread,
                     std::uint8_t& tagFlags);
    void CompleteContext(ThreadData& thread);
    void SetOSKind(ThreadData& thread, unsigned kind);
    // The words of the OS event whose mark the position follows, in a buffer kept for the
    // next event.
    const std::vector<std::uint32_t>& CollectDataRecords(CRealTraceDataCache& raw,
                                                         std::int64_t position, unsigned thread,
                                                         unsigned n);

    std::uint32_t packetLimit_;
    // A record read ahead of the walk, and the position of the one after it.
    struct AheadRecord {
        std::int64_t position = 0;
        std::int64_t next = 0;
        KorvaRecordWords words;
    };
    // Reads the record at the position, taking it from the records an OS event read ahead
    // when they start there; the position moves to the next record's.
    void ReadNext(CRealTraceDataCache& raw, std::int64_t& position, KorvaRecordWords& words);

    // The positions of the data records an OS event took, an ordered set: the walk skips
    // them. It holds the few words of the events still ahead of the walk.
    std::vector<std::int64_t> consumed_;
    // The records that follow the walk's, as far as OS events read them looking for their
    // words, from aheadFirst_ on: the walk takes them instead of reading them again.
    std::vector<AheadRecord> ahead_;
    std::size_t aheadFirst_ = 0;
    std::vector<std::uint32_t> eventWords_;
    ThreadState states_[RealTimeTraceEventHelpers::kTraceThreads];
    ThreadData* walkThreads_[RealTimeTraceEventHelpers::kTraceThreads] = {};
    bool firstTimeSet_ = false;
    std::uint32_t firstTime_ = 0;
    KorvaPerformanceCounters::Counters accumulators_{};
    bool countersMoved_ = false;
    std::uint32_t metric_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> metricIndex_;
};
