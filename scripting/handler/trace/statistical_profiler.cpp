/*
 * Puts the rule of one collection per probe in front of a collector. Starting a collection or
 * profiling a trace file first consults the profiler table, and only a call that passes turns the
 * script's progress value into a progress object and goes on to the collector. The other calls go
 * through without that check, and results, settings and state stay with the collector, so nothing
 * is cached here.
 */
#include "scripting/handler/trace/statistical_profiler.h"

#include "scripting/handler/trace/profiler_table.h"
#include "scripting/values/callback_adaptors.h"
#include "scripting/values/script_error.h"

#include <utility>

namespace Scripting {

namespace {

const char* const already_collecting = "Statistical Profiler is already collecting data.";
const char* const collecting_elsewhere =
    "Statistical Profiler is already collecting on a different hardware thread.";

} // namespace

// Runs when a profiler drops its collector through the base pointer. Being virtual, it reaches the
// derived destructor, which in the sample collector ends a running collection and its thread.
StatisticalCollector::~StatisticalCollector() = default;

StatisticalProfiler::~StatisticalProfiler() = default;

// Takes over the collector, which must not be null because the methods use it unchecked. The table
// and the deferer are only pointed to and have to outlive this object.
StatisticalProfilerImpl::StatisticalProfilerImpl(std::unique_ptr<StatisticalCollector> collector,
                                                 const STPID& thread, const ProfilerTable& table,
                                                 ExceptionDeferer& deferer)
    : collector_(std::move(collector)), thread_(thread), table_(&table), deferer_(&deferer) {}

void StatisticalProfilerImpl::SetSetting(const std::string& name, std::uint64_t value) {
    collector_->SetSetting(name, value);
}

Any StatisticalProfilerImpl::GetSettings() {
    return collector_->GetSettings();
}

void StatisticalProfilerImpl::ProfileFromTraceFile(const std::string& file, const Any& progress) {
    // Both conditions give the same message, so it can also mean that another thread of the probe
    // collects.
    if (collector_->Collecting() || table_->CollectingOnProbe(thread_)) {
        throw Error(already_collecting);
    }
    collector_->ProfileFromTraceFile(file, MakeProgress(deferer_, progress));
}

void StatisticalProfilerImpl::Start(std::uint32_t first, std::uint32_t second,
                                    const Any& progress) {
    if (table_->CollectingOnProbe(thread_)) {
        throw Error(collecting_elsewhere);
    }
    collector_->Start(first, second, MakeProgress(deferer_, progress));
}

// Asks no table: stopping concerns this profiler's own collector only, whatever the probe's other
// threads do.
void StatisticalProfilerImpl::Stop(const Any& progress) {
    collector_->Stop(MakeProgress(deferer_, progress));
}

std::int32_t StatisticalProfilerImpl::NumberOfSamplesCollected() const {
    return collector_->NumberOfSamplesCollected();
}

std::uint32_t StatisticalProfilerImpl::NumberOfFunctionSamples() const {
    return collector_->NumberOfFunctionSamples();
}

std::uint32_t StatisticalProfilerImpl::NumberOfAddressSamples() const {
    return collector_->NumberOfAddressSamples();
}

std::uint32_t StatisticalProfilerImpl::NumberOfLineSamples() const {
    return collector_->NumberOfLineSamples();
}

// The range goes on as given; what a first or count outside the table means is the collector's
// decision.
Any StatisticalProfilerImpl::ReadFunctionSamples(int first, int count) const {
    return collector_->ReadFunctionSamples(first, count);
}

Any StatisticalProfilerImpl::ReadAddressSamples(int first, int count) const {
    return collector_->ReadAddressSamples(first, count);
}

Any StatisticalProfilerImpl::ReadLineSamples(int first, int count) const {
    return collector_->ReadLineSamples(first, count);
}

Any StatisticalProfilerImpl::ReadLineCoverage() const {
    return collector_->ReadLineCoverage();
}

Any StatisticalProfilerImpl::ReadFunctionCoverage() const {
    return collector_->ReadFunctionCoverage();
}

Any StatisticalProfilerImpl::GetReferenceFrame(std::uint32_t index) const {
    return collector_->GetReferenceFrame(index);
}

// The sample collector answers from an atomic flag without taking its lock, so this does not wait
// for samples being charged.
bool StatisticalProfilerImpl::Collecting() const {
    return collector_->Collecting();
}

} // namespace Scripting
