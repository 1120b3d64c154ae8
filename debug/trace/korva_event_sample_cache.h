#pragma once

// The sample cache of one hardware thread of a Korva event history: the thread's packets split
// into buckets along the metric (the packet number, or a performance counter), with summary
// statistics per bucket (level 0) and per group of buckets (level 1), so that the statistics of
// a metric range merge whole buckets and groups and read packets only at its two ragged ends.
//
// The metric value of a packet is its packet number for metric 8, else the counter of its
// performance-counter sample; along a thread's packets it never falls. For metric 8 the buckets
// cut the packet numbers, for a counter the counter samples, each bucket the same count of them.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

class CProgress;
class EventHistory;

namespace RealTimeTraceEventHelpers {

class ThreadTraceData;
struct EventPacket;

// The summary of a run of consecutive packets of one thread.
struct EventStatistics {
    // The interrupt summary, bits 31-28 of types.
    static constexpr std::uint32_t kIrqEnd = 1u << 28;
    static constexpr std::uint32_t kIrqStart = 1u << 29;
    static constexpr std::uint32_t kIrqConflict = 1u << 30;
    static constexpr std::uint32_t kInterruptMode = 1u << 31;
    static constexpr std::uint32_t kTypeBits = 0x0FFFFFFFu;
    // The kinds the counts are kept for.
    enum Count : unsigned { kMoves, kAlls, kMarks, kControls, kRecords, kOthers, kCounts };

    std::uint32_t firstPacket = 0;
    // Equal to the first packet when the record is empty.
    std::uint32_t endPacket = 0;
    float counts[kCounts] = {0, 0, 0, 0, 0, 0};
    std::uint32_t lowestPC = 0xFFFFFFFFu;
    std::uint32_t highestPC = 0;
    // Bits 27-0: bit t for every event type t met; bits 31-28 the interrupt summary.
    std::uint32_t types = 0;
    // Bits 23-0 the level of the packet before the first (signed); bits 31-24 the change up to
    // the last packet (signed). An empty level-0 bucket that repeats its predecessor's boundary
    // keeps here instead the distance back to the bucket that holds its packets.
    std::uint32_t level = 0;

    bool Empty() const { return firstPacket == endPacket; }
    int StartLevel() const;
    int LevelChange() const;
    void SetStartLevel(int level);
    void SetLevelChange(int change);
    // Other's packets follow this record's; with count set its counts, PCs, types, level change
    // and interrupt summary join this record's.
    void Merge(const EventStatistics& other, bool count);
    // Four bits n (bit 0 for bit 28 to bit 3 for bit 31) into the interrupt summary: a start
    // and an end in conflicting order leave neither and mark the conflict.
    void MergeInterruptFlags(std::uint32_t n);
    void Reset() { *this = EventStatistics(); }
};

static_assert(sizeof(EventStatistics) == 48, "a statistics record is twelve 32-bit words");

class CSampleCache;

// The thread's hold on its sample cache: the parameters the cache was last given, and where the
// last range scan stopped.
class SampleCacheFront {
public:
    static constexpr std::uint32_t kPacketIndexMetric = 8;

    SampleCacheFront();

    void Attach(EventHistory& history, ThreadTraceData& thread);
    // True when the metric changed.
    bool SetMetric(std::uint32_t metric);
    // Whether metric, packet count or sample count changed; the resolution is always taken.
    bool SetParameters(std::uint32_t metric, std::uint32_t packetCount, std::uint32_t sampleCount,
                       std::uint32_t resolution);
    // Not owned; it must outlive the builds it is given for.
    void SetProgress(CProgress* progress) { progress_ = progress; }

    CSampleCache& Cache() { return *cache_; }
    std::uint32_t Metric() const { return metric_; }
    std::uint32_t PacketCount() const { return packetCount_; }
    std::uint32_t SampleCount() const { return sampleCount_; }
    std::uint32_t Resolution() const { return resolution_; }
    double HighestDensity() const { return highestDensity_; }
    bool Cancelled() const { return cancelled_; }
    // The next range scan starts afresh.
    void ResetScanPosition();

private:
    friend class CSampleCache;

    boost::shared_ptr<CSampleCache> cache_;
    EventHistory* history_ = nullptr;
    ThreadTraceData* thread_ = nullptr;
    CProgress* progress_ = nullptr;
    std::uint32_t metric_ = 0;
    std::uint32_t packetCount_ = 0;
    std::uint32_t sampleCount_ = 0;
    std::uint32_t resolution_ = 0;
    double highestDensity_ = 0;
    // The bounds and the stop of the last range scan: a scan from at least its upper bound
    // may start where it stopped.
    bool scanned_ = false;
    std::uint64_t scanUpper_ = 0;
    std::uint32_t scanCursor_ = 0;
    bool cancelled_ = false;
};

class CSampleCache {
public:
    // The most statistics records a layout may have.
    static constexpr std::uint64_t kMostRecords = 89478485;

    explicit CSampleCache(SampleCacheFront& front) : front_(&front) {}

    // Plans the layout for the front's parameters and starts a build; throws std::length_error
    // "vector::reserve" for a layout of more than kMostRecords records.
    void Update();
    // Builds one more level-0 bucket, or finishes the build.
    void Step();
    bool StepIfBusy() {
        if (busy_) {
            Step();
        }
        return busy_;
    }
    bool Busy() const { return busy_; }
    // Gives the boundaries of the built layout the values of another counter metric, without
    // reading the packets again.
    void ChangeMetric(std::uint32_t metric);
    // The statistics of the packets whose metric value lies in [from, to); empty without a
    // layout.
    EventStatistics RangeStatistics(std::uint64_t from, std::uint64_t to, bool count);

    // The layout: B boundaries, h buckets a group, G groups, l metric units a bucket.
    std::uint32_t BoundaryCount() const { return boundaryCount_; }
    std::uint32_t GroupSize() const { return groupSize_; }
    std::uint32_t GroupCount() const { return groupCount_; }
    std::uint64_t BucketWidth() const { return bucketWidth_; }
    std::uint64_t LayoutTotal() const { return layoutTotal_; }
    const std::vector<std::uint64_t>& Boundaries() const { return boundaries_; }
    const std::vector<EventStatistics>& Statistics() const { return statistics_; }

    // The metric value of a thread's packet.
    std::uint64_t MetricValue(const EventPacket& packet);

private:
    void Finish();
    void BuildGroups();
    // From the cursor, the packets below the limit packet whose position (packet number or
    // sample) is below the limit position and whose value lies in [lower, upper); the cursor
    // moves to the packet the scan stopped at.
    EventStatistics ScanRange(std::uint64_t lower, std::uint64_t upper, std::uint32_t& cursor,
                              std::uint32_t limitPacket, std::uint64_t limitPosition, bool count);
    // A scan within the range [lower, upper) of the bucket's packets, from its first or from
    // where the last scan stopped when that is safe.
    EventStatistics ScanFrom(std::uint32_t bucket, std::uint64_t lower, std::uint64_t upper,
                             bool count);
    void InitLevel(EventStatistics& statistics, std::uint32_t packet);
    // The bucket that holds the packets of a bucket that repeats its predecessor's boundary.
    std::uint32_t Carrier(std::uint32_t bucket) const;
    std::uint32_t ThreadPackets() const;

    SampleCacheFront* front_;
    std::vector<EventStatistics> statistics_;
    std::vector<std::uint64_t> boundaries_;
    std::uint32_t groupSize_ = 0;
    std::uint32_t groupCount_ = 0;
    std::uint32_t boundaryCount_ = 0;
    std::uint64_t bucketWidth_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t layoutTotal_ = 0;
    double highestDensity_ = 0;
    std::uint64_t lastValue_ = 0;
    std::uint32_t mark_ = 0;
    std::uint32_t scanCursor_ = 0;
    std::uint64_t nextBoundary_ = 0;
    std::uint32_t currentBucket_ = 0;
    std::uint32_t lastBucket_ = 0;
    bool busy_ = false;
    // The boundaries were given another metric's values: a bucket may end in packets of the
    // value the next one starts with.
    bool sharedEdges_ = false;
    std::uint32_t progressStep_ = 1;
    std::uint32_t nextProgressMark_ = 0;
};

} // namespace RealTimeTraceEventHelpers
