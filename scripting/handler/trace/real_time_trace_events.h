#pragma once

// What the real-time trace object of a Korva target reads: the trace event store of one target
// thread, made by the registry, which holds the registry's lock for each call. Hardware threads
// are addressed by their index in ascending thread-number order.

#include "debug/trace/korva_trace_records.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace zel {
class progress;
}

namespace Scripting {

class RealTimeTraceConfiguration;

// The eight counter values (metrics 0 to 7) of an event packet.
using TraceCounters = std::array<std::uint64_t, 8>;

using TraceSample = ::KorvaTraceSample;
using TraceTaskRecord = ::KorvaTraceTaskRecord;
using TraceTask = ::KorvaTraceTask;

// A window query's answer: the samples [firstSample, endSample), the window state in the top
// four bits of the status, and the level word (low 24 bits the signed base level, top 8 bits
// the signed level change).
struct TraceWindow {
    std::uint32_t firstSample = 0;
    std::uint32_t endSample = 0;
    std::uint32_t status = 0;
    std::uint32_t level = 0;
};

// The per-thread cache of the selected metric over the thread's samples.
class TraceMetricCache {
public:
    virtual ~TraceMetricCache();
    virtual int Metric() const = 0;
    virtual void SetMetric(int metric) = 0;
    // True when the sample or the packet count differed from the cache's.
    virtual bool SetCounts(std::uint32_t samples, std::uint32_t packets,
                           std::int32_t resolution) = 0;
    virtual void StartRebuild(const boost::shared_ptr<zel::progress>& progress) = 0;
    // One step of a rebuild; true while the rebuild goes on.
    virtual bool RebuildStep() = 0;
    // Takes the new metric without a rebuild (between two counter metrics).
    virtual void SwitchMetric(int metric) = 0;
    virtual TraceWindow Window(std::uint64_t from, std::uint64_t to) = 0;
    virtual void ClearWindow() = 0;
};

// A metric cache with nothing to rebuild, as it works every window out when asked: it keeps the
// metric and the counts it was given.
class DirectMetricCache : public TraceMetricCache {
public:
    int Metric() const override { return metric_; }
    void SetMetric(int metric) override { metric_ = metric; }
    bool SetCounts(std::uint32_t samples, std::uint32_t packets, std::int32_t) override {
        const bool changed = samples != samples_ || packets != packets_;
        samples_ = samples;
        packets_ = packets;
        return changed;
    }
    void StartRebuild(const boost::shared_ptr<zel::progress>&) override {}
    bool RebuildStep() override { return false; }
    void SwitchMetric(int metric) override { metric_ = metric; }
    void ClearWindow() override {}

private:
    int metric_ = 0;
    std::uint32_t samples_ = 0;
    std::uint32_t packets_ = 0;
};

class RealTimeTraceEvents {
public:
    virtual ~RealTimeTraceEvents();

    virtual void SetFileName(const std::string& file) = 0;
    // Loads and processes the file; the message is empty when it succeeded.
    virtual void LoadAndProcessEventData(std::shared_ptr<RealTimeTraceConfiguration> configuration,
                                         const boost::shared_ptr<zel::progress>& progress, int from,
                                         int to, std::string& message) = 0;

    virtual int SelectedMetric() const = 0;
    // Selects the metric and marks the settings as applied.
    virtual void SelectMetric(int metric) = 0;
    // The counter at the last packet for metrics 0 to 7, the packet count for metric 8.
    virtual std::uint64_t MetricMaximum(int metric) const = 0;
    virtual std::uint32_t PacketCount() const = 0;
    virtual TraceCounters PacketCounters(std::uint32_t packet) const = 0;
    // The counters at a value of the selected metric.
    virtual TraceCounters CountersAt(std::uint64_t value) const = 0;
    // The trace control word of hardware thread 0 to 3.
    virtual std::uint32_t TraceControlWord(std::uint32_t thread) const = 0;

    virtual std::uint32_t ThreadCount() const = 0;
    virtual std::uint32_t ThreadNumber(std::uint32_t thread) const = 0;
    virtual std::uint32_t SampleCount(std::uint32_t thread) const = 0;
    virtual TraceSample Sample(std::uint32_t thread, std::uint32_t sample) const = 0;
    virtual std::string DescribeSample(std::uint32_t thread, std::uint32_t sample) const = 0;
    virtual std::uint32_t TaskRecordCount(std::uint32_t thread) const = 0;
    virtual TraceTaskRecord TaskRecord(std::uint32_t thread, std::uint32_t record) const = 0;
    virtual std::uint32_t TaskCount(std::uint32_t thread) const = 0;
    virtual TraceTask Task(std::uint32_t thread, std::uint32_t task) const = 0;
    // 1: identifiers with 0 the idle task; 2: tasks are processes.
    virtual int OperatingSystemKind(std::uint32_t thread) const = 0;
    // The lowest and the highest TAG level seen on the thread.
    virtual std::int32_t LowestLevel(std::uint32_t thread) const = 0;
    virtual std::int32_t HighestLevel(std::uint32_t thread) const = 0;
    virtual TraceMetricCache& MetricCache(std::uint32_t thread) = 0;
};

} // namespace Scripting
