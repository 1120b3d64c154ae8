#include "scripting/operations/trace/thread_collection_peer.h"

#include "debug/facade/vorn_profiler_interface.h"
#include "debug/threads/generic_thread.h"
#include "scripting/operations/trace/thread_profiler.h"

namespace Scripting {

namespace {

constexpr std::uint32_t failed_poll = 0xFFFFFFFF;

} // namespace

ThreadCollectionPeer::ThreadCollectionPeer(CVORN& registry, const STPID& thread)
    : registry_(&registry), thread_(thread) {}

bool ThreadCollectionPeer::SupportsRealTimeTrace() {
    return SupportsProfileType(*registry_, thread_, real_time_trace_profile_type);
}

std::uint32_t ThreadCollectionPeer::QueryFeature(std::uint32_t feature) {
    auto held = registry_->threadView.LockThread(thread_).Acquire();
    return held->GetProfilerInterface()->Query(feature);
}

std::shared_ptr<RealTimeTraceConfiguration> ThreadCollectionPeer::GetRealTimeTraceConfiguration() {
    return nullptr;
}

void ThreadCollectionPeer::ApplyRealTimeTraceConfiguration(
    const std::shared_ptr<RealTimeTraceConfiguration>&) {}

bool ThreadCollectionPeer::ControlCollection(const CollectionControl& control,
                                             std::uint32_t& error) {
    ProfileControlRequest request;
    request.enable = control.start;
    request.type = static_cast<eTypeOfProfile>(control.profileType);
    request.first = control.reserved[0];
    request.second = control.reserved[1];
    request.third = control.reserved[2];
    auto held = registry_->threadView.LockThread(thread_).Acquire();
    return held->GetProfilerInterface()->Control(request, error);
}

void ThreadCollectionPeer::PollTraceCapture(std::uint32_t& state, std::uint32_t& progress) {
    state = failed_poll;
    progress = 0;
}

void ThreadCollectionPeer::DownloadTraceData(const std::shared_ptr<RealTimeTraceConfiguration>&,
                                             std::uint32_t, std::uint32_t,
                                             const boost::shared_ptr<zel::progress>&) {}

bool ThreadCollectionPeer::ReadTraceConfig(TraceSetupWords& words) {
    return registry_->commsView.ReadTraceConfig(thread_, words);
}

bool ThreadCollectionPeer::WriteTraceConfig(const TraceSetupWords& words) {
    return registry_->commsView.WriteTraceConfig(thread_, words);
}

} // namespace Scripting
