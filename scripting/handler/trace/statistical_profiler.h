#pragma once

// A script's statistical profiler of one target thread: it samples where the thread spends its
// time and reads the results per function, address and source line. The sampling itself is the
// collector's, which runs on a thread of its own; the object adds the rule that only one thread
// of a probe collects at a time.

#include "debug/targets/stpid.h"
#include "scripting/values/any.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace zel {
class progress;
}

namespace Scripting {

class ExceptionDeferer;
class ProfilerTable;

// What samples a thread: the settings, the collection and the tables of samples and coverage.
class StatisticalCollector {
public:
    virtual ~StatisticalCollector();
    virtual void SetSetting(const std::string& name, std::uint64_t value) = 0;
    virtual Any GetSettings() const = 0;
    virtual void ProfileFromTraceFile(const std::string& file,
                                      const boost::shared_ptr<zel::progress>& progress) = 0;
    virtual void Start(std::uint32_t first, std::uint32_t second,
                       const boost::shared_ptr<zel::progress>& progress) = 0;
    virtual void Stop(const boost::shared_ptr<zel::progress>& progress) = 0;
    virtual std::int32_t NumberOfSamplesCollected() const = 0;
    virtual std::uint32_t NumberOfFunctionSamples() const = 0;
    virtual std::uint32_t NumberOfAddressSamples() const = 0;
    virtual std::uint32_t NumberOfLineSamples() const = 0;
    virtual Any ReadFunctionSamples(int first, int count) const = 0;
    virtual Any ReadAddressSamples(int first, int count) const = 0;
    virtual Any ReadLineSamples(int first, int count) const = 0;
    virtual Any ReadLineCoverage() const = 0;
    virtual Any ReadFunctionCoverage() const = 0;
    virtual Any GetReferenceFrame(std::uint32_t index) const = 0;
    virtual bool Collecting() const = 0;
};

class StatisticalProfiler {
public:
    StatisticalProfiler() = default;
    StatisticalProfiler(const StatisticalProfiler&) = delete;
    StatisticalProfiler& operator=(const StatisticalProfiler&) = delete;
    virtual ~StatisticalProfiler();

    virtual void SetSetting(const std::string& name, std::uint64_t value) = 0;
    virtual Any GetSettings() = 0;
    virtual void ProfileFromTraceFile(const std::string& file, const Any& progress) = 0;
    virtual void Start(std::uint32_t first, std::uint32_t second, const Any& progress) = 0;
    virtual void Stop(const Any& progress) = 0;
    virtual std::int32_t NumberOfSamplesCollected() const = 0;
    virtual std::uint32_t NumberOfFunctionSamples() const = 0;
    virtual std::uint32_t NumberOfAddressSamples() const = 0;
    virtual std::uint32_t NumberOfLineSamples() const = 0;
    virtual Any ReadFunctionSamples(int first, int count) const = 0;
    virtual Any ReadAddressSamples(int first, int count) const = 0;
    virtual Any ReadLineSamples(int first, int count) const = 0;
    virtual Any ReadLineCoverage() const = 0;
    virtual Any ReadFunctionCoverage() const = 0;
    virtual Any GetReferenceFrame(std::uint32_t index) const = 0;
    virtual bool Collecting() const = 0;
};

// Forwards to its collector; Start and ProfileFromTraceFile first ask the table whether another
// thread of the same probe collects. Progress values become progress objects whose failures the
// deferer keeps for the next call.
class StatisticalProfilerImpl : public StatisticalProfiler {
public:
    StatisticalProfilerImpl(std::unique_ptr<StatisticalCollector> collector, const STPID& thread,
                            const ProfilerTable& table, ExceptionDeferer& deferer);

    void SetSetting(const std::string& name, std::uint64_t value) override;
    Any GetSettings() override;
    // Error while this profiler or another of the probe collects.
    void ProfileFromTraceFile(const std::string& file, const Any& progress) override;
    // Error while another thread of the probe collects; this profiler's own state is the
    // collector's to judge.
    void Start(std::uint32_t first, std::uint32_t second, const Any& progress) override;
    void Stop(const Any& progress) override;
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
    bool Collecting() const override;

    const STPID& thread() const { return thread_; }

private:
    std::unique_ptr<StatisticalCollector> collector_;
    STPID thread_;
    const ProfilerTable* table_;
    ExceptionDeferer* deferer_;
};

} // namespace Scripting
