#include "scripting/handler/trace/statistical_sampling.h"

#include "debug/facade/locked_symbol_table.h"
#include "debug/facade/vorn.h"
#include "debug/threads/generic_thread.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Scripting {

namespace {

constexpr std::uint32_t sample_channel = 4;
constexpr std::uint32_t wait_ms = 5000;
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

SharedDataAttribution::SharedDataAttribution(CVORN& registry, const STPID& thread)
    : registry_(&registry), thread_(thread) {}

void SharedDataAttribution::CountSample(const TargetAddress& address) {
    std::lock_guard<std::mutex> hold(shared_.lock);
    shared_.AddSample(address, -1);
}

void SharedDataAttribution::CountContextSample(const TargetAddress& address,
                                               const ReferenceFrame& context) {
    std::lock_guard<std::mutex> hold(shared_.lock);
    shared_.AddFrameSample(address, context);
}

void SharedDataAttribution::Reset() {
    std::lock_guard<std::mutex> hold(shared_.lock);
    shared_.Reset();
}

void SharedDataAttribution::Prepare(const boost::shared_ptr<zel::progress>& progress) {
    if (!progress->should_continue()) {
        throw cancelled_progress();
    }
    // No collector thread runs while the table is rebuilt.
    shared_.knownFunctions.Clear();
    LockedSymbolTable symbols;
    registry_->threadView.GetSymbolTable(symbols, thread_);
    ProgramFileContext* context =
        symbols.thread != nullptr && CVORN::ThreadView::HasProgramFile(symbols)
            ? symbols.thread->GetProgramFileContext()
            : nullptr;
    if (context != nullptr) {
        BuildKnownFunctions(shared_.knownFunctions, *context, *progress, 0, 50);
    }
}

void SharedDataAttribution::Finish(const boost::shared_ptr<zel::progress>&) {
    std::lock_guard<std::mutex> hold(shared_.lock);
    shared_.hitFunctions.RemoveUnhit();
}

std::uint32_t SharedDataAttribution::NumberOfFunctionSamples() const {
    std::lock_guard<std::mutex> hold(shared_.lock);
    return static_cast<std::uint32_t>(shared_.hitFunctions.Size());
}

std::uint32_t SharedDataAttribution::NumberOfAddressSamples() const {
    std::lock_guard<std::mutex> hold(shared_.lock);
    std::uint32_t number = 0;
    for (const auto& frame : shared_.addressCounts) {
        number += static_cast<std::uint32_t>(frame.second.size());
    }
    return number;
}

std::uint32_t SharedDataAttribution::NumberOfLineSamples() const {
    return 0;
}

namespace {

// Whether the index lies in [first, first + count), without int overflow.
bool InPage(std::int64_t index, int first, int count) {
    return index >= first && index < static_cast<std::int64_t>(first) + count;
}

} // namespace

Any SharedDataAttribution::ReadFunctionSamples(int first, int count) const {
    std::lock_guard<std::mutex> hold(shared_.lock);
    std::vector<Any> records;
    if (first < 0 || count <= 0) {
        return Any::MakeList(records);
    }
    std::int64_t index = 0;
    for (const auto& entry : shared_.hitFunctions.Entries()) {
        const FunctionRange& range = entry.second;
        if (InPage(index++, first, count)) {
            records.push_back(
                Any::MakeList({Any::FromString(range.name),
                               Any::FromUInt32(static_cast<std::uint32_t>(range.count)),
                               Any::FromUInt64(range.start.value), Any::FromUInt64(range.end.value),
                               Any::FromUInt32(static_cast<std::uint32_t>(range.frame))}));
        }
    }
    return Any::MakeList(records);
}

Any SharedDataAttribution::ReadAddressSamples(int first, int count) const {
    std::lock_guard<std::mutex> hold(shared_.lock);
    std::vector<Any> records;
    if (first < 0 || count <= 0) {
        return Any::MakeList(records);
    }
    std::int64_t index = 0;
    for (const auto& frame : shared_.addressCounts) {
        for (const auto& sampled : frame.second) {
            if (InPage(index++, first, count)) {
                records.push_back(
                    Any::MakeList({Any::FromUInt64(sampled.first.value),
                                   Any::FromUInt32(static_cast<std::uint32_t>(sampled.second)),
                                   Any::FromUInt32(static_cast<std::uint32_t>(frame.first))}));
            }
        }
    }
    return Any::MakeList(records);
}

Any SharedDataAttribution::ReadLineSamples(int, int) const {
    return Any::MakeList({});
}

Any SharedDataAttribution::ReadLineCoverage() const {
    return Any::MakeList({});
}

Any SharedDataAttribution::ReadFunctionCoverage() const {
    return Any::MakeList({});
}

Any SharedDataAttribution::GetReferenceFrame(std::uint32_t index) const {
    std::lock_guard<std::mutex> hold(shared_.lock);
    for (const auto& known : shared_.referenceFrames) {
        if (static_cast<std::uint32_t>(known.second) == index) {
            const ReferenceFrame& frame = known.first;
            return Any::MakeList({Any::FromUInt32(static_cast<std::uint32_t>(frame.asid)),
                                  Any::FromUInt8(frame.tc_id), Any::FromUInt16(frame.guest_id),
                                  Any::FromUInt8(frame.pom),
                                  Any::FromUInt32(static_cast<std::uint32_t>(frame.context_id)),
                                  Any::FromBool(frame.IsEvaKernelMode()),
                                  Any::FromString(frame.ToString())});
        }
    }
    return Any();
}

std::unique_ptr<StatisticalCollector> MakeStatisticalCollector(CVORN& registry,
                                                               const STPID& thread) {
    // Kind n + 2 is hardware thread n.
    const std::uint32_t index = thread.kind >= 2 ? thread.kind - 2u : 0u;
    return std::make_unique<StatisticalSampleCollector>(
        std::make_unique<FacadeSamplingTarget>(registry, thread),
        std::make_unique<SharedDataAttribution>(registry, thread), index);
}

} // namespace Scripting
