#pragma once

// Real-time trace collection of a target thread through its profiler target: the target's
// profile types, answers, trace configuration and collection control, the probe's capture
// state, the probe's trace capture setup, and the download of what the probe captured.

#include "debug/facade/vorn.h"
#include "debug/targets/stpid.h"
#include "scripting/handler/trace/trace_collection.h"

namespace Scripting {

class ThreadCollectionPeer : public TraceCollectionPeer {
public:
    ThreadCollectionPeer(CVORN& registry, const STPID& thread);

    bool SupportsRealTimeTrace() override;
    std::uint32_t QueryFeature(std::uint32_t feature) override;
    std::shared_ptr<RealTimeTraceConfiguration> GetRealTimeTraceConfiguration() override;
    void ApplyRealTimeTraceConfiguration(
        const std::shared_ptr<RealTimeTraceConfiguration>& configuration) override;
    bool ControlCollection(const CollectionControl& control, std::uint32_t& error) override;
    void PollTraceCapture(std::uint32_t& state, std::uint32_t& progress) override;
    void DownloadTraceData(const std::shared_ptr<RealTimeTraceConfiguration>& configuration,
                           std::uint32_t first, std::uint32_t count,
                           const boost::shared_ptr<zel::progress>& progress) override;
    bool ReadTraceConfig(TraceSetupWords& words) override;
    bool WriteTraceConfig(const TraceSetupWords& words) override;

private:
    CVORN* registry_;
    STPID thread_;
};

} // namespace Scripting
