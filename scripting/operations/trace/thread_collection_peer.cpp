/*
 * Carries out trace collection requests for one thread by locking it in the registry and
 * forwarding to its profiler interface, or to its comms for the capture poll. The trace setup
 * words go through the registry's comms view instead, with no thread lock taken here. A
 * configuration is handed out in a wrapper, edited through it, then passed back to be applied or
 * to steer a download, where the wrapper is opened again. Locks last for one call, so nothing
 * holds the thread still between two calls.
 */
#include "scripting/operations/trace/thread_collection_peer.h"

#include "debug/facade/vorn_profiler_interface.h"
#include "debug/profilers/korva_ip_profiler_targets.h"
#include "debug/threads/generic_thread.h"
#include "debug/trace/real_time_trace_configuration.h"
#include "foundation/log/logger.h"
#include "scripting/operations/trace/thread_profiler.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Scripting {

namespace {

// Reported as the capture state when the poll itself fails, in place of a state from the probe.
constexpr std::uint32_t failed_poll = 0xFFFFFFFF;

// The script's view of a profiler target's trace configuration: its files and capture mode.
class TargetConfiguration : public RealTimeTraceConfiguration {
public:
    explicit TargetConfiguration(boost::shared_ptr<CRealTimeTraceConfiguration> configuration)
        : configuration_(std::move(configuration)) {}

    void SetRawFileName(const std::string& file) override { configuration_->SetFileName(file); }
    std::string RawFileName() const override { return configuration_->FileName(); }
    void SetProcessedFileName(const std::string& file) override {
        configuration_->processedFileName = file;
    }
    std::string ProcessedFileName() const override { return configuration_->processedFileName; }
    std::uint32_t SourceDestination() const override { return configuration_->Modes().current; }
    void SetSourceDestination(std::uint32_t value) override {
        configuration_->Modes().Select(value);
    }
    std::vector<TraceChoice> SourceDestinationChoices() const override {
        std::vector<TraceChoice> choices;
        for (const NamedFieldValue& mode : configuration_->Modes().modes) {
            TraceChoice choice;
            choice.name = mode.name;
            choice.value = mode.value;
            choices.push_back(choice);
        }
        return choices;
    }

    // Not part of the script's interface: the peer uses it to get back the wrapped object when a
    // configuration returns to it.
    const boost::shared_ptr<CRealTimeTraceConfiguration>& Configuration() const {
        return configuration_;
    }

private:
    boost::shared_ptr<CRealTimeTraceConfiguration> configuration_;
};

} // namespace

ThreadCollectionPeer::ThreadCollectionPeer(CVORN& registry, const STPID& thread)
    : registry_(&registry), thread_(thread) {}

bool ThreadCollectionPeer::SupportsRealTimeTrace() {
    // The helper takes and releases the thread's lock itself, so none is taken here.
    return SupportsProfileType(*registry_, thread_, real_time_trace_profile_type);
}

std::uint32_t ThreadCollectionPeer::QueryFeature(std::uint32_t feature) {
    auto held = registry_->threadView.LockThread(thread_).Acquire();
    return held->GetProfilerInterface()->Query(feature);
}

std::shared_ptr<RealTimeTraceConfiguration> ThreadCollectionPeer::GetRealTimeTraceConfiguration() {
    auto held = registry_->threadView.LockThread(thread_).Acquire();
    boost::shared_ptr<CRealTimeTraceConfiguration> configuration =
        held->GetProfilerInterface()->GetConfiguration();
    // A profiler without a configuration gives null to the caller, since the wrapper would
    // dereference the empty pointer on its first use.
    if (!configuration) {
        return nullptr;
    }
    return std::make_shared<TargetConfiguration>(std::move(configuration));
}

void ThreadCollectionPeer::ApplyRealTimeTraceConfiguration(
    const std::shared_ptr<RealTimeTraceConfiguration>& configuration) {
    // The cast gives null both for an empty pointer and for another implementation of the
    // interface. Either way the call returns before the thread is locked, and nothing is applied.
    const auto* target = dynamic_cast<const TargetConfiguration*>(configuration.get());
    if (target == nullptr) {
        return;
    }
    auto held = registry_->threadView.LockThread(thread_).Acquire();
    held->GetProfilerInterface()->ApplyConfiguration(target->Configuration());
}

// Returns the profiler's own verdict; the error is written by the profiler's call if at all, as
// nothing here sets it.
bool ThreadCollectionPeer::ControlCollection(const CollectionControl& control,
                                             std::uint32_t& error) {
    ProfileControlRequest request;
    request.enable = control.start;
    // The number is cast without a range check, so a type the profiler does not support still
    // reaches it. Callers can ask SupportsRealTimeTrace first.
    request.type = static_cast<eTypeOfProfile>(control.profileType);
    request.first = control.reserved[0];
    request.second = control.reserved[1];
    request.third = control.reserved[2];
    auto held = registry_->threadView.LockThread(thread_).Acquire();
    return held->GetProfilerInterface()->Control(request, error);
}

void ThreadCollectionPeer::PollTraceCapture(std::uint32_t& state, std::uint32_t& progress) {
    auto held = registry_->threadView.LockThread(thread_).Acquire();
    // Cleared before the call so that a poll which succeeds without reporting progress yields 0
    // and not the caller's old value.
    progress = 0;
    // The poll is addressed to the probe of the thread's core part, not to the thread. On failure
    // both outputs are overwritten, so whatever the failed call left in them does not reach the
    // caller.
    if (!held->comms()->PollXQTrace(held->id().corePart.probe, state, progress)) {
        state = failed_poll;
        progress = 0;
    }
}

void ThreadCollectionPeer::DownloadTraceData(
    const std::shared_ptr<RealTimeTraceConfiguration>& configuration, std::uint32_t first,
    std::uint32_t count, const boost::shared_ptr<zel::progress>& progress) {
    // A null or foreign configuration ends the call with no download and no error, as it does when
    // applying one.
    const auto* target = dynamic_cast<const TargetConfiguration*>(configuration.get());
    if (target == nullptr) {
        return;
    }
    // Stands in when the caller passes no progress object, because the download takes a reference.
    // It must live until the download returns.
    zel::null_progress quiet;
    // Stays locked for the whole download, so a long one keeps other users of this thread's lock
    // waiting.
    auto held = registry_->threadView.LockThread(thread_).Acquire();
    korva_profiler_targets::DownloadTraceData(*held->GetProfilerInterface(),
                                              target->Configuration(), first, count,
                                              progress ? *progress : quiet);
}

bool ThreadCollectionPeer::ReadTraceConfig(TraceSetupWords& words) {
    return registry_->commsView.ReadTraceConfig(thread_, words);
}

bool ThreadCollectionPeer::WriteTraceConfig(const TraceSetupWords& words) {
    return registry_->commsView.WriteTraceConfig(thread_, words);
}

} // namespace Scripting
