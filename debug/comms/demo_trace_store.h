#pragma once

// The MIPS trace a demonstration target serves: a recorded trace of two hardware threads with
// three performance counters and three tasks, fixed so that scripts and tests know every value.
// Its values need the full width of their kinds: a counter and the program counters pass 2^32,
// a task key passes 2^31, and one task ran on several threads.

#include "debug/trace/korva_trace_recording.h"
#include "debug/trace/mips_trace_store.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDemoMipsTraceStore : public MipsTraceStore {
public:
    static constexpr std::uint32_t kCounters = 3;

    struct RecordedSample {
        MipsTraceSampleRecord record;
        std::array<std::uint64_t, kCounters> counters;
    };

    CDemoMipsTraceStore();

    // The recording replaces any file: the message says that nothing was loaded.
    std::string LoadAndProcessEventData(const std::string& file, zel::progress& progress) override;
    std::uint32_t ThreadCount() const override;
    std::uint32_t SampleCount(std::uint32_t thread) const override;
    MipsTraceSampleRecord Sample(std::uint32_t thread, std::uint32_t sample) const override;
    // The kind's name and the program counter: "load at 0x80001004".
    std::string DescribeSample(std::uint32_t thread, std::uint32_t sample) const override;
    std::uint64_t FrameCount() const override;
    std::uint32_t CounterCount() const override;
    std::uint64_t CounterTotal(std::uint32_t counter) const override;
    std::uint64_t CounterAt(std::uint32_t thread, std::uint32_t sample,
                            std::uint32_t counter) const override;
    const std::map<std::uint32_t, MipsTraceTask>& Tasks() const override;

    // The recorded samples of each thread.
    const std::vector<std::vector<RecordedSample>>& Recording() const { return threads_; }

private:
    const RecordedSample& At(std::uint32_t thread, std::uint32_t sample) const;

    std::vector<std::vector<RecordedSample>> threads_;
    std::map<std::uint32_t, MipsTraceTask> tasks_;
};

// The Korva trace a demonstration target serves: six event packets whose timer (counter 0)
// counts from 2^32 in steps of 10, counter 1 the packets and counter 7 twice that; hardware
// thread 0 (identifiers with 0 the idle task) with a sample in each packet, program counters in
// every second one, and a task switch every two samples to the tasks main, the idle task and one
// without a recorded name; hardware thread 3 (tasks are processes) without samples or tasks.
// Its counter lists are temporary files of the current directory.
std::unique_ptr<KorvaTraceRecording> MakeDemoKorvaTraceRecording();
