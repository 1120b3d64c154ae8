#pragma once

// What the statistical collector of a thread is made of in the product: the thread's target
// reached through the registry's facade, and the attribution that counts every sampled address
// per frame until the function tables take the samples over.

#include "debug/targets/stpid.h"
#include "scripting/handler/trace/statistical_collector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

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

// Counts per frame and address; frames are numbered as they first appear, samples of '='
// records have frame -1. Function, line and coverage results stay empty.
class AddressSampleTally : public SampleAttribution {
public:
    void CountSample(const TargetAddress& address) override;
    void CountContextSample(const TargetAddress& address, const SampleContext& context) override;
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

private:
    struct AddressLess {
        bool operator()(const TargetAddress& a, const TargetAddress& b) const { return a < b; }
    };
    void Count(std::uint32_t frame, const TargetAddress& address);

    using Frame = std::tuple<std::int32_t, std::uint8_t, std::uint16_t, std::uint8_t, std::int32_t,
                             std::uint16_t>;
    std::map<Frame, std::uint32_t> frames_;
    // By frame id as an unsigned number, so that frame -1 comes last.
    std::map<std::uint32_t, std::map<TargetAddress, std::int32_t, AddressLess>> counts_;
};

// The collector of the thread.
std::unique_ptr<StatisticalCollector> MakeStatisticalCollector(CVORN& registry,
                                                               const STPID& thread);

} // namespace Scripting
