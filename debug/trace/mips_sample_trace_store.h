#pragma once

// The MIPS trace a trace object reads, served from a sample store: each thread's samples are
// those its index file names, in the order they were appended, and the task of a sample is its
// address-space identifier. Loading a file is the decoding engine's: the loader given fills the
// store, which this object empties and points at the file first.

#include "debug/trace/mips_trace_sample_store.h"
#include "debug/trace/mips_trace_store.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CMipsSampleTraceStore : public MipsTraceStore {
public:
    // Fills the store from the file; the message is empty when it succeeded.
    using Loader =
        std::function<std::string(const std::string& file, zel::progress&, MipsTraceSampleStore&)>;

    // The text of the event a stored sample started, empty when it started none.
    using Describer = std::function<std::string(std::uint32_t thread, const MipsTraceSample&)>;

    explicit CMipsSampleTraceStore(Loader loader, Describer describer = Describer());

    std::string LoadAndProcessEventData(const std::string& file, zel::progress& progress) override;
    std::uint32_t ThreadCount() const override;
    std::uint32_t SampleCount(std::uint32_t thread) const override;
    MipsTraceSampleRecord Sample(std::uint32_t thread, std::uint32_t sample) const override;
    // The text of the event the sample started; otherwise the kind's name and the address:
    // "load 32 bits at 0x80001004".
    std::string DescribeSample(std::uint32_t thread, std::uint32_t sample) const override;
    std::uint64_t FrameCount() const override;
    // Counters come with the counter samples' decoding: none yet.
    std::uint32_t CounterCount() const override;
    std::uint64_t CounterTotal(std::uint32_t counter) const override;
    std::uint64_t CounterAt(std::uint32_t thread, std::uint32_t sample,
                            std::uint32_t counter) const override;
    // By address-space identifier: the thread that ran it, -1 when several did; no names.
    const std::map<std::uint32_t, MipsTraceTask>& Tasks() const override;

    MipsTraceSampleStore& Store() { return store_; }

private:
    MipsTraceSample StoredSample(std::uint32_t thread, std::uint32_t sample) const;
    // The frame count and the tasks, from every sample after a load.
    void Survey();

    Loader loader_;
    Describer describer_;
    // Reads go through the vectors' page caches.
    mutable MipsTraceSampleStore store_;
    std::uint64_t frames_ = 0;
    std::map<std::uint32_t, MipsTraceTask> tasks_;
};
