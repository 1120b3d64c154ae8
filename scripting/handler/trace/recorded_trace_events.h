#pragma once

// The trace event store of a Korva trace held as recorded: it answers from the recording in
// place, its counters from the recording's performance counter store. A load leaves the
// recording as it is; a metric cache has nothing to rebuild, as every value of a metric is read
// from the recording when a window asks for it.

#include "debug/trace/korva_trace_recording.h"
#include "scripting/handler/trace/korva_trace_counters.h"
#include "scripting/handler/trace/real_time_trace_events.h"

#include <memory>
#include <string>
#include <vector>

namespace Scripting {

class RecordedTraceEvents : public RealTimeTraceEvents {
public:
    explicit RecordedTraceEvents(std::unique_ptr<KorvaTraceRecording> recording);
    ~RecordedTraceEvents() override;

    void SetFileName(const std::string& file) override;
    void LoadAndProcessEventData(std::shared_ptr<RealTimeTraceConfiguration> configuration,
                                 const boost::shared_ptr<zel::progress>& progress, int from, int to,
                                 std::string& message) override;
    int SelectedMetric() const override;
    void SelectMetric(int metric) override;
    std::uint64_t MetricMaximum(int metric) const override;
    std::uint32_t PacketCount() const override;
    TraceCounters PacketCounters(std::uint32_t packet) const override;
    TraceCounters CountersAt(std::uint64_t value) const override;
    // 0 for a thread past the recording's.
    std::uint32_t TraceControlWord(std::uint32_t thread) const override;
    std::uint32_t ThreadCount() const override;
    std::uint32_t ThreadNumber(std::uint32_t thread) const override;
    std::uint32_t SampleCount(std::uint32_t thread) const override;
    TraceSample Sample(std::uint32_t thread, std::uint32_t sample) const override;
    std::string DescribeSample(std::uint32_t thread, std::uint32_t sample) const override;
    std::uint32_t TaskRecordCount(std::uint32_t thread) const override;
    TraceTaskRecord TaskRecord(std::uint32_t thread, std::uint32_t record) const override;
    std::uint32_t TaskCount(std::uint32_t thread) const override;
    TraceTask Task(std::uint32_t thread, std::uint32_t task) const override;
    int OperatingSystemKind(std::uint32_t thread) const override;
    std::int32_t LowestLevel(std::uint32_t thread) const override;
    std::int32_t HighestLevel(std::uint32_t thread) const override;
    TraceMetricCache& MetricCache(std::uint32_t thread) override;

private:
    class Cache;

    // The selected metric's value at a sample: the packet index for metric 8, else the counter
    // of the sample's packet.
    std::uint64_t MetricAt(const KorvaRecordedSample& recorded) const;
    const KorvaRecordedThread& Thread(std::uint32_t thread) const;

    std::unique_ptr<KorvaTraceRecording> recording_;
    KorvaTraceCounters counters_;
    std::string fileName_;
    int selected_ = 0;
    std::vector<std::unique_ptr<Cache>> caches_;
};

} // namespace Scripting
