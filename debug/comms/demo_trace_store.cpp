/*
 * Serves two fixed traces from memory, a MIPS one through CDemoMipsTraceStore and a Korva one
 * built by MakeDemoKorvaTraceRecording. The MIPS constructor fills threads_ and tasks_ once, and
 * the const queries only read them, so nothing depends on call order and a returned reference
 * lives as long as the store. Single samples are reached through At, which checks its indexes,
 * while the totals are worked out by walking the whole recording. Loading a file changes no data
 * and only produces a message.
 */
#include "debug/comms/demo_trace_store.h"

#include "foundation/text/strings.h"

#include <algorithm>

namespace {

// The file name fills the one %s. The Korva recording hands out the same format, so a change of
// placeholders touches both traces.
const char* const recorded_trace_format =
    "The demonstration target serves its recorded trace; '%s' was not loaded.";
const char* const unknown_kind = "sample";
// Indexed by a record's kind, so the order matters: kind 1 is "load".
const char* const kind_names[] = {"instruction", "load", "store"};

constexpr std::uint32_t idle_task = 0x80000001u;
constexpr std::uint32_t worker_task = 5;
constexpr std::uint32_t logger_task = 9;

// A Korva task record's kind word: record class 2, kind 1 (a task switch).
constexpr std::uint32_t korva_task_switch = 0x20000000u | (1u << 19);
constexpr std::uint32_t korva_packets = 6;
constexpr std::uint64_t korva_timer_base = 0x100000000ull;
const char* const korva_sample_format = "event %u of thread 0";

} // namespace

// Each row is a record (frame, program counter, task, kind) and its three counters. Frames 0 to 6
// occur once each across both threads, and counters never fall from one frame to the next;
// CounterTotal relies on that.
CDemoMipsTraceStore::CDemoMipsTraceStore() {
    // Frames interleave the two threads; the counters count over the whole trace.
    threads_ = {
        {
            {{0, 0xFFFFFFFF80001000ull, idle_task, 0}, {0x100000000ull, 0, 1}},
            {{2, 0x80001004ull, idle_task, 1}, {0x100000002ull, 0, 2}},
            {{4, 0x80002000ull, worker_task, 2}, {0x100000003ull, 0, 4}},
            {{6, 0x80002008ull, idle_task, 0}, {0x100000005ull, 0, 7}},
        },
        {
            {{1, 0x80003000ull, logger_task, 0}, {0x100000001ull, 0, 1}},
            {{3, 0x80003004ull, logger_task, 1}, {0x100000002ull, 0, 2}},
            {{5, 0x80003008ull, worker_task, 2}, {0x100000004ull, 0, 5}},
        },
    };
    // The number beside a name is the thread on which the task was sampled; the worker has -1
    // because both threads sampled it, in frames 4 and 5.
    tasks_ = {
        {worker_task, {-1, "worker"}},
        {logger_task, {1, "logger"}},
        {idle_task, {0, "idle"}},
    };
}

std::string CDemoMipsTraceStore::LoadAndProcessEventData(const std::string& file, zel::progress&) {
    return zel::format_text(recorded_trace_format, file.c_str());
}

std::uint32_t CDemoMipsTraceStore::ThreadCount() const {
    return static_cast<std::uint32_t>(threads_.size());
}

// An unknown thread has 0 samples here, whereas Sample, DescribeSample and At throw
// std::out_of_range for it.
std::uint32_t CDemoMipsTraceStore::SampleCount(std::uint32_t thread) const {
    return thread < threads_.size() ? static_cast<std::uint32_t>(threads_[thread].size()) : 0;
}

MipsTraceSampleRecord CDemoMipsTraceStore::Sample(std::uint32_t thread,
                                                  std::uint32_t sample) const {
    return At(thread, sample).record;
}

std::string CDemoMipsTraceStore::DescribeSample(std::uint32_t thread, std::uint32_t sample) const {
    const MipsTraceSampleRecord& record = At(thread, sample).record;
    // A kind past the end of the table falls back to the generic name instead of reading beyond
    // it.
    const char* name = record.kind < sizeof(kind_names) / sizeof(kind_names[0])
                           ? kind_names[record.kind]
                           : unknown_kind;
    return zel::format_text(kMipsSampleDescriptionFormat, name,
                            static_cast<unsigned long long>(record.programCounter));
}

std::uint64_t CDemoMipsTraceStore::FrameCount() const {
    std::uint64_t frames = 0;
    for (const auto& thread : threads_) {
        for (const RecordedSample& sample : thread) {
            // Frames count from 0, so the highest frame, 6, gives a count of 7; an empty recording
            // would give 0.
            frames = std::max(frames, sample.record.frame + 1);
        }
    }
    return frames;
}

std::uint32_t CDemoMipsTraceStore::CounterCount() const {
    return kCounters;
}

std::uint64_t CDemoMipsTraceStore::CounterTotal(std::uint32_t counter) const {
    std::uint64_t total = 0;
    for (const auto& thread : threads_) {
        for (const RecordedSample& sample : thread) {
            if (counter < kCounters) {
                // The counters are running values, so the largest one is the total: counter 2 ends
                // at 7, in frame 6. A counter number of 3 or more leaves 0.
                total = std::max(total, sample.counters[counter]);
            }
        }
    }
    return total;
}

std::uint64_t CDemoMipsTraceStore::CounterAt(std::uint32_t thread, std::uint32_t sample,
                                             std::uint32_t counter) const {
    // The counter is checked first, so an unknown counter answers 0 even for a sample that does
    // not exist.
    return counter < kCounters ? At(thread, sample).counters[counter] : 0;
}

const std::map<std::uint32_t, MipsTraceTask>& CDemoMipsTraceStore::Tasks() const {
    return tasks_;
}

const CDemoMipsTraceStore::RecordedSample& CDemoMipsTraceStore::At(std::uint32_t thread,
                                                                   std::uint32_t sample) const {
    return threads_.at(thread).at(sample);
}

std::unique_ptr<KorvaTraceRecording> MakeDemoKorvaTraceRecording() {
    auto recording = std::make_unique<KorvaTraceRecording>();
    recording->loadMessageFormat = recorded_trace_format;
    CKorvaPerformanceCounterCache::Base base;
    base.counters[0] = korva_timer_base;
    recording->counters.AddBase(base);
    recording->counters.AddBaseIndex(0, 0);
    KorvaRecordedThread first;
    first.number = 0;
    first.operatingSystemKind = 1;
    for (std::uint32_t p = 0; p < korva_packets; ++p) {
        CKorvaPerformanceCounterCache::Delta counted;
        // These are distances from the base, not from the previous packet: packet 3 has 30, 3 and
        // 6, so its timer stands at 0x10000001E.
        counted.counters = {{10 * p, p, 0, 0, 0, 0, 0, 2 * p}};
        recording->counters.AddDelta(counted);
        KorvaRecordedSample recorded;
        KorvaTraceSample& sample = recorded.sample;
        sample.packet = p;
        sample.packetIndex = p;
        sample.kind = 1 + p;
        sample.hasProgramCounter = p % 2 == 1;
        // Packets 1, 3 and 5 get 0x80001007, 0x8000100F and 0x80001017.
        sample.programCounter = sample.hasProgramCounter ? 0x80001003u + 4 * p : 0;
        recorded.description = zel::format_text(korva_sample_format, p);
        first.samples.push_back(recorded);
    }
    // Task 1 covers samples 2 up to but not including 4. Three tasks of two samples use up the six
    // packets exactly, so korva_packets and this loop must change together.
    for (std::uint32_t task = 0; task < 3; ++task) {
        first.records.push_back(
            {2 * task, 2 * task + 2, static_cast<std::int32_t>(task), korva_task_switch, 2 * task});
    }
    first.tasks = {{"main", true, 1}, {"", false, 0}, {"", false, 0x1234}};
    KorvaRecordedThread last;
    last.number = 3;
    last.operatingSystemKind = 2;
    recording->threads.push_back(std::move(first));
    recording->threads.push_back(std::move(last));
    return recording;
}
