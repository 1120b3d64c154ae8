#pragma once

// The trace event store of a Korva target read from a raw trace file: the core's event history,
// made by the registry for the core and used only under the registry lock. The history is
// presented to the real-time trace object as follows:
// - the threads are the history's threads with data, in ascending trace thread (0 to 3), each
//   numbered by its trace thread;
// - the samples of a thread are its event packets in order, each with its performance-counter
//   sample, its position among all threads' packets, its event type and its PC when it has one;
// - the task records of a thread are its context events in order: first and end packet, the
//   thread table entry the context ran (the task index the task list reports), the event word
//   and the counter sample of the context's first packet;
// - the tasks of a thread are its thread table's entries, named when the entry has a name and
//   identified by their handle; the operating system kind is the thread's;
// - metric 8 is the packet index, whose maximum is the history's packet count; metrics 0 to 7
//   are the counters of a sample's performance-counter sample, their maxima those of the newest
//   sample;
// - the trace control words are the TTCTRL words of the register snapshot beside the raw file.
// An index past the end of any list reads that list's empty record.

#include "debug/facade/vorn.h"
#include "scripting/handler/trace/real_time_trace_events.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CRealTimeTraceEvents;

namespace Scripting {

class HistoryTraceEvents : public RealTimeTraceEvents {
public:
    explicit HistoryTraceEvents(LockedRef<CRealTimeTraceEvents> events);
    ~HistoryTraceEvents() override;

    void SetFileName(const std::string& file) override;
    // The configuration given is not used: every load starts from an empty holder made for the
    // file. A file that cannot be loaded gives its message; a build that fails or is cancelled
    // raises Error with its text. Either way the store then reads no threads.
    void LoadAndProcessEventData(std::shared_ptr<RealTimeTraceConfiguration> configuration,
                                 const boost::shared_ptr<zel::progress>& progress, int from, int to,
                                 std::string& message) override;
    int SelectedMetric() const override;
    void SelectMetric(int metric) override;
    std::uint64_t MetricMaximum(int metric) const override;
    std::uint32_t PacketCount() const override;
    TraceCounters PacketCounters(std::uint32_t packet) const override;
    TraceCounters CountersAt(std::uint64_t value) const override;
    // 0 for a thread above 3.
    std::uint32_t TraceControlWord(std::uint32_t thread) const override;
    std::uint32_t ThreadCount() const override;
    std::uint32_t ThreadNumber(std::uint32_t thread) const override;
    std::uint32_t SampleCount(std::uint32_t thread) const override;
    TraceSample Sample(std::uint32_t thread, std::uint32_t sample) const override;
    // The packet's event line with symbols, conditions and counters; empty past the packets
    // or when the target has no thread for the packet's.
    std::string DescribeSample(std::uint32_t thread, std::uint32_t sample) const override;
    std::uint32_t TaskRecordCount(std::uint32_t thread) const override;
    TraceTaskRecord TaskRecord(std::uint32_t thread, std::uint32_t record) const override;
    std::uint32_t TaskCount(std::uint32_t thread) const override;
    TraceTask Task(std::uint32_t thread, std::uint32_t task) const override;
    // The kind the thread's OS start gave; -1 when none was seen, 0 for a thread past the end.
    int OperatingSystemKind(std::uint32_t thread) const override;
    std::int32_t LowestLevel(std::uint32_t thread) const override;
    std::int32_t HighestLevel(std::uint32_t thread) const override;
    TraceMetricCache& MetricCache(std::uint32_t thread) override;

private:
    class Cache;

    // Works out the highest level of every thread after a load, under the lock held.
    void TakeLevels(CRealTimeTraceEvents& events);

    LockedRef<CRealTimeTraceEvents> events_;
    std::string fileName_;
    int selected_ = 0;
    // Per thread position, worked out once per load.
    std::vector<std::int32_t> highestLevels_;
    // One per thread position a history can have, and the last for every index past them; made
    // once, so that a reference handed out stays valid across loads.
    std::vector<std::unique_ptr<Cache>> caches_;
};

} // namespace Scripting
