/*
 * Answers index-based trace queries from a core's event history. The accessors that read the
 * history take the lock, find the thread by position and copy values out, so what they return does
 * not depend on the lock. A load runs under one lock, resets the history on failure, and then
 * recomputes the stored highest levels. The per-position caches drive the sample cache of their
 * thread, looking it up again at each call because a load can leave no such thread. Metric, counts
 * and rebuild steps come first; until they yield statistics, a window is searched directly in the
 * packets.
 */
#include "scripting/handler/trace/history_trace_events.h"

#include "debug/facade/real_time_trace_events.h"
#include "debug/trace/korva_event_text.h"
#include "debug/trace/real_time_trace_configuration.h"
#include "debug/trace/real_time_trace_event_helpers.h"
#include "scripting/handler/bin_progress_adaptor.h"
#include "scripting/values/script_error.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace Scripting {

namespace {

using RealTimeTraceEventHelpers::EventPacket;
using RealTimeTraceEventHelpers::ThreadTraceData;
using RealTimeTraceEventHelpers::UlvixContextEvent;

// Metrics 0 to 7 index the counters of a sample, so this number is also the exclusive upper bound
// in the range check of SampleMetricValue.
constexpr int packet_index_metric = 8;
constexpr std::uint32_t control_words = 4;

// The counters of a performance-counter sample: all zero past the samples.
TraceCounters CounterSample(CRealTimeTraceEvents& events, std::uint32_t sample) {
    return events.History().Counters().Sample(sample);
}

// The thread at a position in ascending trace thread; null past the end.
ThreadTraceData* ThreadAt(CRealTimeTraceEvents& events, std::uint32_t thread) {
    // The position is checked before the history is asked, so one that is too large becomes null,
    // which the count helpers below turn into zero packets or contexts. The pointer leads into the
    // history, so use it only while the lock is held.
    EventHistory& history = events.History();
    return thread < history.ThreadCount() ? &history.ThreadDataByOrdinal(thread, true) : nullptr;
}

// Null counts as zero, so the single test of an index against this count rejects a missing thread
// and an index past the end before the pointer is dereferenced.
std::uint32_t PacketsOf(const ThreadTraceData* data) {
    return data == nullptr ? 0 : data->PacketCount();
}

std::uint32_t ContextsOf(ThreadTraceData* data) {
    return data == nullptr ? 0 : static_cast<std::uint32_t>(data->ContextEvents().Size());
}

// The packet at a position of the thread; the empty packet past the end.
EventPacket PacketAt(ThreadTraceData* data, std::uint32_t packet) {
    return packet < PacketsOf(data) ? data->Packets().At(packet) : EventPacket{};
}

// In the result, packet is the number of the counter sample and packetIndex the position among all
// threads' packets; neither is the position within this thread that was passed in.
TraceSample SampleOf(ThreadTraceData* data, std::uint32_t sample) {
    if (sample >= PacketsOf(data)) {
        return TraceSample{};
    }
    const EventPacket& packet = data->Packets().At(sample);
    TraceSample taken;
    taken.packet = packet.sample;
    taken.packetIndex = packet.index;
    taken.kind = packet.EventType();
    taken.hasProgramCounter = packet.HasField(kPCField);
    taken.programCounter = packet.pc;
    return taken;
}

// The value of a sample under a metric: its packet index for metric 8, else a counter of its
// performance-counter sample.
std::uint64_t SampleMetricValue(CRealTimeTraceEvents& events, int metric,
                                const TraceSample& sample) {
    if (metric == packet_index_metric) {
        return sample.packetIndex;
    }
    // The packet index has returned above, so the metrics left are 0 to 7. The test keeps a
    // negative or larger metric from indexing outside the counters and gives it the value 0.
    if (metric < 0 || metric >= packet_index_metric) {
        return 0;
    }
    return CounterSample(events, sample.packet)[static_cast<std::size_t>(metric)];
}

} // namespace

// The window of a metric range over one thread: the statistics of the thread's sample cache
// (its packets, the interrupt summary and the level word), built along the metric for the
// counts and resolution last given. A range of no packets, or one asked for before a layout
// exists, gives the samples from the first whose value is at or above the range's start to the
// first at or above its end, found by binary search (a metric's values never fall along a
// thread's packets), with state and level 0.
class HistoryTraceEvents::Cache : public TraceMetricCache {
public:
    // Keeps the position, not the thread's data, which may be gone after the next load. The store
    // owns its caches, so the plain pointer back to it does not outlive it.
    Cache(const HistoryTraceEvents& store, std::uint32_t thread)
        : store_(&store), thread_(thread) {}

    int Metric() const override { return metric_; }

    // The metric is remembered even when the position has no thread. Window compares it with the
    // sample cache's own metric and uses it for the direct search.
    void SetMetric(int metric) override {
        metric_ = metric;
        const auto held = store_->events_.Acquire();
        if (ThreadTraceData* data = ThreadAt(*held, thread_)) {
            data->SampleCache().SetMetric(static_cast<std::uint32_t>(metric));
        }
    }

    // The cache goes along the history's packet numbers or counter samples: the counts that
    // matter are the history's, whatever the thread's sample count.
    bool SetCounts(std::uint32_t, std::uint32_t, std::int32_t resolution) override {
        const auto held = store_->events_.Acquire();
        ThreadTraceData* data = ThreadAt(*held, thread_);
        if (data == nullptr) {
            return false;
        }
        // A negative resolution is raised to 0 before the cast; otherwise -1 would become
        // 4294967295.
        return data->SampleCache().SetParameters(
            static_cast<std::uint32_t>(metric_), held->History().PacketCount(),
            held->History().Counters().SampleCount(),
            static_cast<std::uint32_t>(std::max(resolution, 0)));
    }

    // Starts a build that RebuildStep carries on if it is still busy after Update. The adaptor
    // refers to the progress object across those calls, so reporter_ keeps that object alive until
    // Release. A build that is already finished is released here, since no step need follow.
    void StartRebuild(const boost::shared_ptr<zel::progress>& progress) override {
        const auto held = store_->events_.Acquire();
        ThreadTraceData* data = ThreadAt(*held, thread_);
        if (data == nullptr) {
            return;
        }
        reporter_ = progress;
        adaptor_.reset(progress ? new ProgressAdaptor(*progress) : nullptr);
        data->SampleCache().SetProgress(adaptor_.get());
        data->SampleCache().Cache().Update();
        if (!data->SampleCache().Cache().Busy()) {
            Release(*data);
        }
    }

    bool RebuildStep() override {
        const auto held = store_->events_.Acquire();
        ThreadTraceData* data = ThreadAt(*held, thread_);
        if (data == nullptr) {
            return false;
        }
        const bool busy = data->SampleCache().Cache().StepIfBusy();
        if (!busy) {
            Release(*data);
        }
        return busy;
    }

    // Unlike SetMetric, this goes to the inner cache's ChangeMetric rather than to the sample
    // cache's own SetMetric.
    void SwitchMetric(int metric) override {
        metric_ = metric;
        const auto held = store_->events_.Acquire();
        if (ThreadTraceData* data = ThreadAt(*held, thread_)) {
            data->SampleCache().Cache().ChangeMetric(static_cast<std::uint32_t>(metric));
        }
    }

    TraceWindow Window(std::uint64_t from, std::uint64_t to) override {
        const auto held = store_->events_.Acquire();
        ThreadTraceData* data = ThreadAt(*held, thread_);
        TraceWindow window;
        // The built statistics count only if the sample cache runs along the metric this object
        // was given; otherwise from and to would be compared with values of another metric. A
        // mismatch, a missing thread or empty statistics all fall through to the search below.
        if (data != nullptr &&
            data->SampleCache().Metric() == static_cast<std::uint32_t>(metric_)) {
            const RealTimeTraceEventHelpers::EventStatistics statistics =
                data->SampleCache().Cache().RangeStatistics(from, to, true);
            if (!statistics.Empty()) {
                window.firstSample = statistics.firstPacket;
                window.endSample = statistics.endPacket;
                window.status = statistics.types;
                window.level = statistics.level;
                return window;
            }
        }
        const std::uint32_t count = PacketsOf(data);
        const auto firstAtOrAbove = [&](std::uint64_t value) {
            std::uint32_t low = 0;
            std::uint32_t high = count;
            // Narrows to the lowest position whose value is not below the one sought, or count if
            // there is none. With values 10, 20, 20, 30 and a range from 20 to 30, the first
            // search tries positions 2, 1 and 0 and gives 1, the second tries 2 and 3 and gives 3,
            // so the window holds samples 1 and 2. With a count of 0 the loop does not run and no
            // sample is read.
            while (low < high) {
                const std::uint32_t middle = low + (high - low) / 2;
                if (SampleMetricValue(*held, Metric(), SampleOf(data, middle)) < value) {
                    low = middle + 1;
                } else {
                    high = middle;
                }
            }
            return low;
        };
        window.firstSample = firstAtOrAbove(from);
        // A range whose end lies below its start gives an empty window at the first sample, never
        // an end before the first.
        window.endSample = std::max(window.firstSample, firstAtOrAbove(to));
        return window;
    }

    void ClearWindow() override {
        const auto held = store_->events_.Acquire();
        if (ThreadTraceData* data = ThreadAt(*held, thread_)) {
            data->SampleCache().ResetScanPosition();
        }
    }

private:
    // The build is over: its progress goes.
    void Release(ThreadTraceData& data) {
        // The order matters: the sample cache lets go of the adaptor before it is destroyed, and
        // the adaptor goes before the progress object it refers to.
        data.SampleCache().SetProgress(nullptr);
        adaptor_.reset();
        reporter_.reset();
    }

    const HistoryTraceEvents* store_;
    std::uint32_t thread_;
    int metric_ = 0;
    boost::shared_ptr<zel::progress> reporter_;
    std::unique_ptr<ProgressAdaptor> adaptor_;
};

HistoryTraceEvents::HistoryTraceEvents(LockedRef<CRealTimeTraceEvents> events)
    : events_(std::move(events)) {
    // The bound is inclusive, which makes one cache more than there are trace threads; MetricCache
    // hands out that last one for larger positions.
    for (std::uint32_t t = 0; t <= RealTimeTraceEventHelpers::kTraceThreads; ++t) {
        caches_.push_back(std::make_unique<Cache>(*this, t));
    }
}

HistoryTraceEvents::~HistoryTraceEvents() = default;

void HistoryTraceEvents::SetFileName(const std::string& file) {
    fileName_ = file;
}

void HistoryTraceEvents::LoadAndProcessEventData(std::shared_ptr<RealTimeTraceConfiguration>,
                                                 const boost::shared_ptr<zel::progress>& progress,
                                                 int from, int to, std::string& message) {
    // The lock is taken before the path is set and kept until the levels are taken, so the failure
    // paths reset the same history that the load worked on.
    const auto held = events_.Acquire();
    held->SetRawTracePath(fileName_);
    std::unique_ptr<CRealTimeTraceConfiguration> holder;
    std::unique_ptr<ProgressAdaptor> adaptor;
    if (progress) {
        adaptor = std::make_unique<ProgressAdaptor>(*progress);
    }
    message.clear();
    bool loaded = false;
    try {
        loaded = held->LoadAndProcess(holder, adaptor.get(), from, to, message, false);
    } catch (const std::runtime_error& failed) {
        // A failed build leaves no history to read.
        held->Reset();
        TakeLevels(*held);
        throw Error(failed.what());
    }
    // Nor does a file that could not be loaded: its registers are unknown by now, and what an
    // earlier load built would be read with them.
    if (!loaded) {
        // The reset comes before TakeLevels, which then works from the emptied history and not
        // from what an earlier load built.
        held->Reset();
    }
    TakeLevels(*held);
}

int HistoryTraceEvents::SelectedMetric() const {
    return selected_;
}

void HistoryTraceEvents::SelectMetric(int metric) {
    selected_ = metric;
    events_.Acquire()->History().SetMetric(static_cast<std::uint32_t>(metric));
}

std::uint64_t HistoryTraceEvents::MetricMaximum(int metric) const {
    const auto held = events_.Acquire();
    const std::uint32_t packets = held->History().PacketCount();
    if (metric == packet_index_metric) {
        return packets;
    }
    CKorvaPerformanceCounterCache& counters = held->History().Counters();
    // Without packets or counter samples there is no last sample to read, so the maximum is 0.
    // Metric 8 has returned already, so the index below stays within 0 to 7.
    if (metric < 0 || metric > packet_index_metric || packets == 0 || counters.SampleCount() == 0) {
        return 0;
    }
    return counters.LastSample()[static_cast<std::size_t>(metric)];
}

std::uint32_t HistoryTraceEvents::PacketCount() const {
    return events_.Acquire()->History().PacketCount();
}

TraceCounters HistoryTraceEvents::PacketCounters(std::uint32_t packet) const {
    return CounterSample(*events_.Acquire(), packet);
}

TraceCounters HistoryTraceEvents::CountersAt(std::uint64_t value) const {
    const auto held = events_.Acquire();
    // The history looks values up along its own current metric, so the selected one is set again
    // first; the answer then follows selected_ whatever the history held before.
    held->History().SetMetric(static_cast<std::uint32_t>(selected_));
    return held->History().CountersAt(value);
}

std::uint32_t HistoryTraceEvents::TraceControlWord(std::uint32_t thread) const {
    // The number goes straight to the trace registers and not through ThreadAt, so it is a trace
    // thread number, not a position among the threads with data.
    if (thread >= control_words) {
        return 0;
    }
    return events_.Acquire()->TraceRegisters().ThreadControl(thread);
}

std::uint32_t HistoryTraceEvents::ThreadCount() const {
    return static_cast<std::uint32_t>(events_.Acquire()->History().Threads().size());
}

std::uint32_t HistoryTraceEvents::ThreadNumber(std::uint32_t thread) const {
    const auto held = events_.Acquire();
    const ThreadTraceData* data = ThreadAt(*held, thread);
    return data == nullptr ? 0 : data->TraceThread();
}

std::uint32_t HistoryTraceEvents::SampleCount(std::uint32_t thread) const {
    const auto held = events_.Acquire();
    return PacketsOf(ThreadAt(*held, thread));
}

TraceSample HistoryTraceEvents::Sample(std::uint32_t thread, std::uint32_t sample) const {
    const auto held = events_.Acquire();
    return SampleOf(ThreadAt(*held, thread), sample);
}

std::string HistoryTraceEvents::DescribeSample(std::uint32_t thread, std::uint32_t sample) const {
    const auto held = events_.Acquire();
    ThreadTraceData* data = ThreadAt(*held, thread);
    // This also covers a missing thread, whose count is 0, so data is not null when the text is
    // made below.
    if (sample >= PacketsOf(data)) {
        return std::string();
    }
    // A search shows the whole line: symbols, conditions and the counters, in decimal.
    KorvaEventText::Options options;
    options.useSymbols = true;
    options.showCounters = true;
    options.showConditions = true;
    options.countersInHex = false;
    return KorvaEventText::EventText(*held, data->Packets().At(sample), sample, options);
}

std::uint32_t HistoryTraceEvents::TaskRecordCount(std::uint32_t thread) const {
    const auto held = events_.Acquire();
    return ContextsOf(ThreadAt(*held, thread));
}

TraceTaskRecord HistoryTraceEvents::TaskRecord(std::uint32_t thread, std::uint32_t record) const {
    const auto held = events_.Acquire();
    ThreadTraceData* data = ThreadAt(*held, thread);
    if (record >= ContextsOf(data)) {
        return TraceTaskRecord{};
    }
    const UlvixContextEvent context = data->ContextEvents().At(record);
    TraceTaskRecord taken;
    taken.firstSample = context.firstPacket;
    taken.endSample = context.endPacket;
    taken.task = static_cast<std::int32_t>(context.threadEntry);
    taken.kindWord = context.eventWord;
    // The context gives only a packet position; the counter sample number comes from that packet.
    // PacketAt supplies an empty packet if the position is past the thread's packets.
    taken.packet = PacketAt(data, context.firstPacket).sample;
    return taken;
}

std::uint32_t HistoryTraceEvents::TaskCount(std::uint32_t thread) const {
    const auto held = events_.Acquire();
    const ThreadTraceData* data = ThreadAt(*held, thread);
    return data == nullptr ? 0 : static_cast<std::uint32_t>(data->Entries().size());
}

TraceTask HistoryTraceEvents::Task(std::uint32_t thread, std::uint32_t task) const {
    const auto held = events_.Acquire();
    const ThreadTraceData* data = ThreadAt(*held, thread);
    if (data == nullptr || task >= data->Entries().size()) {
        return TraceTask{};
    }
    const RealTimeTraceEventHelpers::ThreadEntry& entry = data->Entries()[task];
    TraceTask taken;
    taken.name = entry.name;
    taken.nameKnown = !entry.name.empty();
    taken.identifier = static_cast<std::int32_t>(entry.handle);
    return taken;
}

int HistoryTraceEvents::OperatingSystemKind(std::uint32_t thread) const {
    const auto held = events_.Acquire();
    const ThreadTraceData* data = ThreadAt(*held, thread);
    return data == nullptr ? 0 : static_cast<int>(data->OSKind());
}

std::int32_t HistoryTraceEvents::LowestLevel(std::uint32_t thread) const {
    const auto held = events_.Acquire();
    const ThreadTraceData* data = ThreadAt(*held, thread);
    return data == nullptr ? 0 : data->LowestLevel();
}

std::int32_t HistoryTraceEvents::HighestLevel(std::uint32_t thread) const {
    return thread < highestLevels_.size() ? highestLevels_[thread] : 0;
}

TraceMetricCache& HistoryTraceEvents::MetricCache(std::uint32_t thread) {
    // The constructor makes at least one cache, so the size less one does not wrap, and a position
    // that is too large is clamped to the last cache.
    return *caches_[std::min<std::size_t>(thread, caches_.size() - 1)];
}

void HistoryTraceEvents::TakeLevels(CRealTimeTraceEvents& events) {
    highestLevels_.clear();
    for (const auto& thread : events.History().Threads()) {
        ThreadTraceData& data = *thread.second;
        const std::uint32_t count = data.PacketCount();
        // Starting from INT_MIN lets negative levels count: levels of -1 and -3 give -1, where a
        // start of 0 would give 0. A thread with no packets gets 0, so INT_MIN does not reach the
        // caller.
        std::int32_t highest = count == 0 ? 0 : INT_MIN;
        for (std::uint32_t p = 0; p < count; ++p) {
            highest = std::max<std::int32_t>(highest, data.Packets().At(p).Level());
        }
        // Levels are appended in the order of the history's threads, and HighestLevel reads them
        // back by position.
        highestLevels_.push_back(highest);
    }
}

} // namespace Scripting
