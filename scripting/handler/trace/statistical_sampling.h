#pragma once

// What the statistical collector of a thread is made of in the product: the thread's target
// reached through the registry's facade, and the attribution of samples to the program's
// functions.

#include "debug/targets/stpid.h"
#include "debug/trace/mips_real_time_trace_data.h"
#include "debug/trace/mips_trace_sample_store.h"
#include "scripting/handler/trace/line_attribution.h"
#include "scripting/handler/trace/sample_attribution.h"
#include "scripting/handler/trace/statistical_collector.h"

#include <cstdint>
#include <memory>

class CVORN;

namespace Scripting {

// The sampled thread through the facade: PC sampling of the thread, the probe's sample channel 4.
class FacadeSamplingTarget : public SamplingTarget {
public:
    FacadeSamplingTarget(CVORN& registry, const STPID& thread);

    void SamplePC(std::uint32_t duration, std::uint32_t threads,
                  std::uint32_t oversamples) override;
    void DrainSamples() override;
    std::uint32_t ReadSamples(std::uint8_t* buffer, std::uint32_t size) override;
    bool BigEndianSamples() override;
    SampleFamily Family() override;
    std::uint32_t AddressKind() override;

private:
    CVORN* registry_;
    STPID thread_;
};

// The sampled thread's instructions through the facade: its sizes at an address, and the size
// of the instruction decoded there where the sizes vary.
class FacadeInstructionSizer : public InstructionSizer {
public:
    FacadeInstructionSizer(CVORN& registry, const STPID& thread);

    bool MinMaxSizesAt(const TargetAddress& address, std::uint32_t& smallest,
                       std::uint32_t& largest) override;
    bool DisassembledSize(const TargetAddress& address, std::uint32_t& size) override;
    // The thread's instruction sizes; false when they cannot be read.
    bool Sizes(std::vector<std::uint32_t>& sizes);

private:
    CVORN* registry_;
    STPID thread_;
};

// The MIPS real-time trace files of the sampled thread, loaded by the trace engine into a
// sample store of their own. The store's files, made beside the trace file, go again when the
// trace is closed, so that the file loads again, here or in a trace object.
class FacadeTraceFileSource : public TraceFileSource {
public:
    FacadeTraceFileSource(CVORN& registry, const STPID& thread);
    ~FacadeTraceFileSource() override;

    int ProcessorKind() override;
    void Load(const std::string& file, zel::progress& progress) override;
    MipsTraceSample Record(std::uint32_t index) override;
    void Close() override;

private:
    CVORN* registry_;
    STPID thread_;
    // Made for each load, over its store.
    std::unique_ptr<CMipsRealTimeTraceData> engine_;
    std::unique_ptr<MipsTraceSampleStore> store_;
    // The base of the store files this object made, empty when it made none.
    std::string madeFiles_;
};

// Charges samples to the thread's reference frames, addresses and known functions, the
// program's functions listed before each collection.
class SharedDataAttribution : public SampleAttribution {
public:
    SharedDataAttribution(CVORN& registry, const STPID& thread);

    void CountSample(const TargetAddress& address) override;
    void CountContextSample(const TargetAddress& address, const ReferenceFrame& context) override;
    // The chunk under one hold of the shared lock.
    void CountSamples(const DecodedSample* samples, std::size_t count) override;
    void Reset() override;
    void Prepare(const boost::shared_ptr<zel::progress>& progress) override;
    void FinishFunctions() override;
    void ProcessLineInformation(bool coverage) override;
    std::uint32_t NumberOfFunctionSamples() const override;
    std::uint32_t NumberOfAddressSamples() const override;
    std::uint32_t NumberOfLineSamples() const override;
    Any ReadFunctionSamples(int first, int count) const override;
    Any ReadAddressSamples(int first, int count) const override;
    Any ReadLineSamples(int first, int count) const override;
    Any ReadLineCoverage() const override;
    Any ReadFunctionCoverage() const override;
    Any GetReferenceFrame(std::uint32_t index) const override;

    const StatisticalSharedData& shared() const { return shared_; }
    const LineTables& lines() const { return lines_; }

private:
    // The sample's address as the thread and its program's tables have it.
    TargetAddress InThreadForm(const TargetAddress& address) const;

    CVORN* registry_;
    STPID thread_;
    StatisticalSharedData shared_;
    // Built and read on the script's thread alone, once the collector thread has ended.
    LineTables lines_;
    mutable FacadeInstructionSizer sizer_;
    // The thread's address-size kind, read before each collection.
    std::uint32_t threadKind_ = TargetAddress::kind_32;
    // The samples of a chunk as the thread has them; guarded by the shared lock.
    std::vector<DecodedSample> inThreadForm_;
};

// The collector of the thread.
std::unique_ptr<StatisticalCollector> MakeStatisticalCollector(CVORN& registry,
                                                               const STPID& thread);

} // namespace Scripting
