#include "scripting/handler/trace/recorded_trace_events.h"

#include "foundation/text/strings.h"

#include <algorithm>

namespace Scripting {

namespace {

// What an index past the recording's threads reads: a thread without samples, records or
// tasks, as an index past the end of any of a thread's lists reads the list's empty record.
const KorvaRecordedThread& NoThread() {
    static const KorvaRecordedThread none;
    return none;
}

template <typename T>
T At(const std::vector<T>& list, std::uint32_t index) {
    return index < list.size() ? list[index] : T{};
}

} // namespace

// The window of a metric range over one thread: the samples from the first whose value is at or
// above the range's start to the first at or above its end. The recording holds no TAG levels,
// so every window has state and level 0.
class RecordedTraceEvents::Cache : public DirectMetricCache {
public:
    Cache(const RecordedTraceEvents& events, const KorvaRecordedThread& thread)
        : events_(&events), thread_(&thread) {}

    TraceWindow Window(std::uint64_t from, std::uint64_t to) override {
        const auto count = static_cast<std::uint32_t>(thread_->samples.size());
        TraceWindow window;
        window.firstSample = count;
        window.endSample = count;
        for (std::uint32_t s = 0; s < count; ++s) {
            const std::uint64_t value = events_->MetricAt(thread_->samples[s]);
            if (value >= from && window.firstSample == count) {
                window.firstSample = s;
            }
            if (value >= to) {
                window.endSample = s;
                break;
            }
        }
        window.endSample = std::max(window.endSample, window.firstSample);
        return window;
    }

private:
    const RecordedTraceEvents* events_;
    const KorvaRecordedThread* thread_;
};

RecordedTraceEvents::RecordedTraceEvents(std::unique_ptr<KorvaTraceRecording> recording)
    : recording_(std::move(recording)), counters_(recording_->counters) {
    for (const KorvaRecordedThread& thread : recording_->threads) {
        caches_.push_back(std::make_unique<Cache>(*this, thread));
    }
    caches_.push_back(std::make_unique<Cache>(*this, NoThread()));
}

RecordedTraceEvents::~RecordedTraceEvents() = default;

void RecordedTraceEvents::SetFileName(const std::string& file) {
    fileName_ = file;
}

void RecordedTraceEvents::LoadAndProcessEventData(std::shared_ptr<RealTimeTraceConfiguration>,
                                                  const boost::shared_ptr<zel::progress>&, int, int,
                                                  std::string& message) {
    message = zel::format_text(recording_->loadMessageFormat.c_str(), fileName_.c_str());
}

int RecordedTraceEvents::SelectedMetric() const {
    return selected_;
}

void RecordedTraceEvents::SelectMetric(int metric) {
    selected_ = metric;
}

std::uint64_t RecordedTraceEvents::MetricMaximum(int metric) const {
    return counters_.MetricMaximum(metric);
}

std::uint32_t RecordedTraceEvents::PacketCount() const {
    return counters_.PacketCount();
}

TraceCounters RecordedTraceEvents::PacketCounters(std::uint32_t packet) const {
    return counters_.PacketCounters(packet);
}

TraceCounters RecordedTraceEvents::CountersAt(std::uint64_t value) const {
    return counters_.CountersAt(selected_, value);
}

std::uint32_t RecordedTraceEvents::TraceControlWord(std::uint32_t thread) const {
    return Thread(thread).traceControlWord;
}

std::uint32_t RecordedTraceEvents::ThreadCount() const {
    return static_cast<std::uint32_t>(recording_->threads.size());
}

std::uint32_t RecordedTraceEvents::ThreadNumber(std::uint32_t thread) const {
    return Thread(thread).number;
}

std::uint32_t RecordedTraceEvents::SampleCount(std::uint32_t thread) const {
    return static_cast<std::uint32_t>(Thread(thread).samples.size());
}

TraceSample RecordedTraceEvents::Sample(std::uint32_t thread, std::uint32_t sample) const {
    return At(Thread(thread).samples, sample).sample;
}

std::string RecordedTraceEvents::DescribeSample(std::uint32_t thread, std::uint32_t sample) const {
    return At(Thread(thread).samples, sample).description;
}

std::uint32_t RecordedTraceEvents::TaskRecordCount(std::uint32_t thread) const {
    return static_cast<std::uint32_t>(Thread(thread).records.size());
}

TraceTaskRecord RecordedTraceEvents::TaskRecord(std::uint32_t thread, std::uint32_t record) const {
    return At(Thread(thread).records, record);
}

std::uint32_t RecordedTraceEvents::TaskCount(std::uint32_t thread) const {
    return static_cast<std::uint32_t>(Thread(thread).tasks.size());
}

TraceTask RecordedTraceEvents::Task(std::uint32_t thread, std::uint32_t task) const {
    return At(Thread(thread).tasks, task);
}

int RecordedTraceEvents::OperatingSystemKind(std::uint32_t thread) const {
    return Thread(thread).operatingSystemKind;
}

std::int32_t RecordedTraceEvents::LowestLevel(std::uint32_t thread) const {
    return Thread(thread).lowestLevel;
}

std::int32_t RecordedTraceEvents::HighestLevel(std::uint32_t thread) const {
    return Thread(thread).highestLevel;
}

TraceMetricCache& RecordedTraceEvents::MetricCache(std::uint32_t thread) {
    return *caches_[std::min<std::size_t>(thread, caches_.size() - 1)];
}

std::uint64_t RecordedTraceEvents::MetricAt(const KorvaRecordedSample& recorded) const {
    if (selected_ == KorvaTraceCounters::packet_index_metric) {
        return recorded.sample.packetIndex;
    }
    return PacketCounters(recorded.sample.packet)[static_cast<std::size_t>(selected_)];
}

const KorvaRecordedThread& RecordedTraceEvents::Thread(std::uint32_t thread) const {
    return thread < recording_->threads.size() ? recording_->threads[thread] : NoThread();
}

} // namespace Scripting
