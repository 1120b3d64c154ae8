#pragma once

// The statistical collector of one hardware thread: it has the probe sample the thread's PC,
// drains the sample channel on a thread of its own ("CollectorThread"), decodes the records and
// hands each sample to the attribution, which charges it to frames, addresses and functions.
// The script's thread and the collector thread share the attribution under one lock.

#include "debug/trace/mips_trace_sample.h"
#include "scripting/handler/trace/known_functions.h"
#include "scripting/handler/trace/statistical_profiler.h"
#include "scripting/handler/trace/statistical_samples.h"

#include "foundation/base/background_thread.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Scripting {

// What the collector asks of the sampled thread's target.
class SamplingTarget {
public:
    virtual ~SamplingTarget();
    // Starts (duration > 0) or stops (0) PC sampling of the threads of the mask; a refusal
    // throws std::runtime_error.
    virtual void SamplePC(std::uint32_t duration, std::uint32_t threads,
                          std::uint32_t oversamples) = 0;
    // Drops what the sample channel holds.
    virtual void DrainSamples() = 0;
    // Reads at most size bytes of the sample channel without waiting: the count, 0 when the
    // read failed or nothing was there.
    virtual std::uint32_t ReadSamples(std::uint8_t* buffer, std::uint32_t size) = 0;
    // The comms say 'C' records come byte-swapped.
    virtual bool BigEndianSamples() = 0;
    virtual SampleFamily Family() = 0;
    // The address-size kind of '=' samples.
    virtual std::uint32_t AddressKind() = 0;
};

// What profiling from a trace file asks of the sampled thread: its processor kind, and the
// records of a loaded trace.
class TraceFileSource {
public:
    // The processor kind whose traces load.
    static constexpr int mips_kind = 5;

    virtual ~TraceFileSource();
    virtual int ProcessorKind() = 0;
    // Loads the file in place of an earlier load; the load's errors propagate.
    virtual void Load(const std::string& file, zel::progress& progress) = 0;
    // The record at the index of the loaded trace; the empty record past its end.
    virtual MipsTraceSample Record(std::uint32_t index) = 0;
    // Forgets the loaded trace.
    virtual void Close() = 0;
};

// Where samples are charged, and the results read back. Every call but Prepare and Finish is
// made with the collector's lock held.
class SampleAttribution : public SampleCounter {
public:
    // Empties every table.
    virtual void Reset() = 0;
    // Builds what samples are charged to before a collection; cancelled_progress when the
    // progress asks to stop. No collector thread runs.
    virtual void Prepare(const boost::shared_ptr<zel::progress>& progress) = 0;
    // Drops the functions no sample hit, once the collector thread has ended.
    virtual void FinishFunctions() = 0;
    // Folds the counts into source lines, with the distinct sampled addresses of each line when
    // coverage is on.
    virtual void ProcessLineInformation(bool coverage) = 0;

    virtual std::uint32_t NumberOfFunctionSamples() const = 0;
    virtual std::uint32_t NumberOfAddressSamples() const = 0;
    virtual std::uint32_t NumberOfLineSamples() const = 0;
    virtual Any ReadFunctionSamples(int first, int count) const = 0;
    virtual Any ReadAddressSamples(int first, int count) const = 0;
    virtual Any ReadLineSamples(int first, int count) const = 0;
    virtual Any ReadLineCoverage() const = 0;
    virtual Any ReadFunctionCoverage() const = 0;
    virtual Any GetReferenceFrame(std::uint32_t index) const = 0;
};

class StatisticalSampleCollector : public StatisticalCollector {
public:
    // threadIndex: the hardware thread n of the target, sampled with the mask 1 << (n mod 32).
    StatisticalSampleCollector(std::unique_ptr<SamplingTarget> target,
                               std::unique_ptr<SampleAttribution> attribution,
                               std::uint32_t threadIndex,
                               std::unique_ptr<TraceFileSource> traces = nullptr);
    // Stops a running collection and its thread.
    ~StatisticalSampleCollector() override;

    void SetSetting(const std::string& name, std::uint64_t value) override;
    Any GetSettings() const override;
    void ProfileFromTraceFile(const std::string& file,
                              const boost::shared_ptr<zel::progress>& progress) override;
    void Start(std::uint32_t duration, std::uint32_t oversamples,
               const boost::shared_ptr<zel::progress>& progress) override;
    void Stop(const boost::shared_ptr<zel::progress>& progress) override;
    std::int32_t NumberOfSamplesCollected() const override;
    std::uint32_t NumberOfFunctionSamples() const override;
    std::uint32_t NumberOfAddressSamples() const override;
    std::uint32_t NumberOfLineSamples() const override;
    Any ReadFunctionSamples(int first, int count) const override;
    Any ReadAddressSamples(int first, int count) const override;
    Any ReadLineSamples(int first, int count) const override;
    Any ReadLineCoverage() const override;
    Any ReadFunctionCoverage() const override;
    Any GetReferenceFrame(std::uint32_t index) const override;
    bool Collecting() const override { return collecting_; }

    bool CreatesCoverage() const { return createCoverage_; }
    // Whether a collector thread runs (was started and not joined).
    bool HasCollectorThread() const { return thread_ != nullptr; }
    // One chunk of channel bytes through decoding, as the collector thread does it.
    void DecodeSamples(const std::uint8_t* bytes, std::size_t length);

private:
    void Reset();
    void StartCollectorThread();
    void StopCollectorThread(zel::progress& progress);
    void CollectorThread();
    void StartSteps(std::uint32_t duration, std::uint32_t oversamples,
                    const boost::shared_ptr<zel::progress>& progress);
    void StopSampling(zel::progress& progress, bool rethrow);
    // What Stop and the trace file profile end with: hit functions and lines.
    void FinishResults(zel::progress& progress);
    void CountTraceRecords();

    std::unique_ptr<SamplingTarget> target_;
    std::unique_ptr<TraceFileSource> traces_;
    std::uint32_t threadMask_;
    bool createCoverage_ = false;
    std::atomic<bool> collecting_{false};
    std::atomic<bool> running_{true};
    std::unique_ptr<zel::background_thread> thread_;

    mutable boost::mutex lock_;
    // Guarded by lock_.
    std::unique_ptr<SampleAttribution> attribution_;
    std::int32_t sampleCount_ = 0;
    SampleDecoder decoder_;
};

} // namespace Scripting
