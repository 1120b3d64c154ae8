#pragma once

// What the real-time trace object of a MIPS target reads of a decoded trace: the samples of each
// hardware thread, the performance counters counted along them and the tasks seen. The store
// that decodes trace files implements it; the demonstration comms serve a recorded one.

#include <cstdint>
#include <map>
#include <string>

namespace zel {
class progress;
}

// One decoded sample.
struct MipsTraceSampleRecord {
    // The sample's place in the whole trace, over every thread: its frame index.
    std::uint64_t frame = 0;
    std::uint64_t programCounter = 0;
    // The key in the task map of the task that ran the sample.
    std::uint32_t task = 0;
    std::uint32_t kind = 0;
};

struct MipsTraceTask {
    // The hardware thread the task ran on; -1 when it ran on several.
    std::int32_t thread = -1;
    std::string name;
};

// The text of DescribeSample: the kind's name and the program counter, "load at 0x80001004".
extern const char* const kMipsSampleDescriptionFormat;

class MipsTraceStore {
public:
    MipsTraceStore() = default;
    MipsTraceStore(const MipsTraceStore&) = delete;
    MipsTraceStore& operator=(const MipsTraceStore&) = delete;
    virtual ~MipsTraceStore();

    // Loads and decodes the trace file in place of what the store held; the message is empty
    // when it succeeded.
    virtual std::string LoadAndProcessEventData(const std::string& file,
                                                zel::progress& progress) = 0;

    virtual std::uint32_t ThreadCount() const = 0;
    virtual std::uint32_t SampleCount(std::uint32_t thread) const = 0;
    // Samples of one thread in frame order, along which the counters only grow; the caller
    // keeps below SampleCount.
    virtual MipsTraceSampleRecord Sample(std::uint32_t thread, std::uint32_t sample) const = 0;
    virtual std::string DescribeSample(std::uint32_t thread, std::uint32_t sample) const = 0;
    // One past the greatest frame index.
    virtual std::uint64_t FrameCount() const = 0;

    // The counters the trace counts, numbered from 0.
    virtual std::uint32_t CounterCount() const = 0;
    // A counter's count over the whole trace.
    virtual std::uint64_t CounterTotal(std::uint32_t counter) const = 0;
    // A counter's count from the start of the trace up to and including the sample.
    virtual std::uint64_t CounterAt(std::uint32_t thread, std::uint32_t sample,
                                    std::uint32_t counter) const = 0;

    // The tasks by key.
    virtual const std::map<std::uint32_t, MipsTraceTask>& Tasks() const = 0;
};
