#include "scripting/handler/trace/statistical_sampling.h"

#include "debug/facade/vorn.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Scripting {

namespace {

constexpr std::uint32_t sample_channel = 4;
constexpr std::uint32_t wait_ms = 5000;
constexpr std::uint32_t no_frame = 0xFFFFFFFFu;
const char* const sampling_refused = "The target refused to sample the PC.";

} // namespace

FacadeSamplingTarget::FacadeSamplingTarget(CVORN& registry, const STPID& thread)
    : registry_(&registry), thread_(thread) {}

void FacadeSamplingTarget::SamplePC(std::uint32_t duration, std::uint32_t threads,
                                    std::uint32_t oversamples) {
    if (!registry_->threadView.SamplePC(thread_, 0, duration, threads, oversamples)) {
        throw std::runtime_error(sampling_refused);
    }
}

void FacadeSamplingTarget::DrainSamples() {
    registry_->targetView.DrainChannel(thread_, sample_channel, ~std::uint64_t{0});
}

std::uint32_t FacadeSamplingTarget::ReadSamples(std::uint8_t* buffer, std::uint32_t size) {
    std::uint32_t count = 0;
    return registry_->targetView.ChannelRead(thread_, sample_channel, size, buffer, count, false,
                                             wait_ms)
               ? count
               : 0;
}

bool FacadeSamplingTarget::BigEndianSamples() {
    return registry_->targetView.GetCommsState(thread_) != 0;
}

SampleFamily FacadeSamplingTarget::Family() {
    return SampleFamilyOfProbeKind(thread_.corePart.probe.type);
}

std::uint32_t FacadeSamplingTarget::AddressKind() {
    return registry_->threadView.GetAddressWidthMode(thread_);
}

void AddressSampleTally::Count(std::uint32_t frame, const TargetAddress& address) {
    std::int32_t& count = counts_[frame][address];
    count = SaturatedSampleCount(count, 1);
}

void AddressSampleTally::CountSample(const TargetAddress& address) {
    Count(no_frame, address);
}

void AddressSampleTally::CountContextSample(const TargetAddress& address,
                                            const SampleContext& context) {
    // Frames that differ only in flag bits without meaning for the address space are one.
    const Frame frame{context.asid, context.tcId,      context.guestId,
                      context.pom,  context.contextId, context.flags & 0x320};
    const auto found = frames_.emplace(frame, static_cast<std::uint32_t>(frames_.size())).first;
    Count(found->second, address);
}

void AddressSampleTally::Reset() {
    frames_.clear();
    counts_.clear();
}

void AddressSampleTally::Prepare(const boost::shared_ptr<zel::progress>& progress) {
    if (!progress->should_continue()) {
        throw cancelled_progress();
    }
    progress->set_percentage(0);
}

void AddressSampleTally::Finish(const boost::shared_ptr<zel::progress>&) {}

std::uint32_t AddressSampleTally::NumberOfFunctionSamples() const {
    return 0;
}

std::uint32_t AddressSampleTally::NumberOfAddressSamples() const {
    std::uint32_t number = 0;
    for (const auto& frame : counts_) {
        number += static_cast<std::uint32_t>(frame.second.size());
    }
    return number;
}

std::uint32_t AddressSampleTally::NumberOfLineSamples() const {
    return 0;
}

Any AddressSampleTally::ReadFunctionSamples(int, int) const {
    return Any::MakeList({});
}

Any AddressSampleTally::ReadAddressSamples(int first, int count) const {
    std::vector<Any> records;
    if (first < 0 || count <= 0) {
        return Any::MakeList(records);
    }
    // In 64 bits: first + count passes the int range for a large count.
    const std::int64_t end = static_cast<std::int64_t>(first) + count;
    std::int64_t index = 0;
    for (const auto& frame : counts_) {
        for (const auto& sampled : frame.second) {
            if (index >= first && index < end) {
                records.push_back(
                    Any::MakeList({Any::FromUInt64(sampled.first.value),
                                   Any::FromUInt32(static_cast<std::uint32_t>(sampled.second)),
                                   Any::FromUInt32(frame.first)}));
            }
            ++index;
        }
    }
    return Any::MakeList(records);
}

Any AddressSampleTally::ReadLineSamples(int, int) const {
    return Any::MakeList({});
}

Any AddressSampleTally::ReadLineCoverage() const {
    return Any::MakeList({});
}

Any AddressSampleTally::ReadFunctionCoverage() const {
    return Any::MakeList({});
}

Any AddressSampleTally::GetReferenceFrame(std::uint32_t) const {
    return Any();
}

std::unique_ptr<StatisticalCollector> MakeStatisticalCollector(CVORN& registry,
                                                               const STPID& thread) {
    // Kind n + 2 is hardware thread n.
    const std::uint32_t index = thread.kind >= 2 ? thread.kind - 2u : 0u;
    return std::make_unique<StatisticalSampleCollector>(
        std::make_unique<FacadeSamplingTarget>(registry, thread),
        std::make_unique<AddressSampleTally>(), index);
}

} // namespace Scripting
