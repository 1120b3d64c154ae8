#pragma once

// What the statistical collector of a thread is made of in the product: the thread's target
// reached through the registry's facade, and the attribution of samples to the program's
// functions.

#include "debug/targets/stpid.h"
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

// Charges samples to the thread's reference frames, addresses and known functions, the
// program's functions listed before each collection.
class SharedDataAttribution : public SampleAttribution {
public:
    SharedDataAttribution(CVORN& registry, const STPID& thread);

    void CountSample(const TargetAddress& address) override;
    void CountContextSample(const TargetAddress& address, const ReferenceFrame& context) override;
    void Reset() override;
    void Prepare(const boost::shared_ptr<zel::progress>& progress) override;
    void Finish(const boost::shared_ptr<zel::progress>& progress) override;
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

private:
    CVORN* registry_;
    STPID thread_;
    StatisticalSharedData shared_;
};

// The collector of the thread.
std::unique_ptr<StatisticalCollector> MakeStatisticalCollector(CVORN& registry,
                                                               const STPID& thread);

} // namespace Scripting
