// What a program load asks of its target, and the trace data collector it pauses.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/target.h"
#include "debug/targets/trace_data_collector.h"
#include "debug/threads/run_requests.h"

#include <algorithm>
#include <limits>

bool CGenericTarget::ResetForLoad(bool hard, bool withoutSymbols) {
    return Reset(hard ? 1 : 0, withoutSymbols);
}

bool CGenericTarget::SetStopState(const STPID& id, std::int32_t kind, const TargetAddress& address,
                                  const std::string& text, std::int32_t value) {
    return run_requests::SetStopState(*this, id, kind, address, text, value != 0);
}

boost::shared_ptr<GlobalVrellLock> CGenericTarget::LockInPlace() {
    return registry_ != nullptr ? registry_->LockRegistry() : boost::shared_ptr<GlobalVrellLock>();
}

void CGenericTarget::NotifyApplication(const STPID& id, std::uint32_t kind, const COSInfo* info) {
    const std::shared_ptr<BreakpointManager>& manager = GetBreakpointManager();
    if (!manager)
        return;
    const BreakpointManager::NotificationCallback callback = manager->GetNotificationCallback();
    if (callback)
        callback(id, kind, info);
}

CTraceDataCollector::~CTraceDataCollector() = default;

bool CTraceDataCollector::GetStatusSaturated(std::int32_t& byteCount) {
    std::uint64_t count = 0;
    const bool capturing = GetStatus(count);
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    byteCount = static_cast<std::int32_t>(std::min(count, largest));
    return capturing;
}

void CGenericTarget::StopTraceDataCollector() noexcept {
    if (traceCollector_) {
        traceCollector_->Stop();
    }
}
