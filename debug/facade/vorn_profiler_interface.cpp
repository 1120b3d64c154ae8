/*
 * Starts, stops and drains profiles on a thread's probe, and gives refusing defaults for threads
 * that cannot profile. Requests that reach the probe first go through GetLockedThread, whose
 * Acquire locks the registry and looks the thread up again by identifier. The targets keep no
 * record of a running profile.
 */
#include "debug/facade/vorn_profiler_interface.h"

#include "debug/facade/vorn.h"
#include "debug/trace/real_time_trace_configuration.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

bool CVornProfilerSupportedTypes::Contains(eTypeOfProfile type) const {
    return std::find(types_.begin(), types_.end(), type) != types_.end();
}

LockedThread CProfilerInterfaceEx::GetLockedThread() {
    TargetLookup* registry =
        thread_->target() != nullptr ? thread_->target()->GetRegistry() : nullptr;
    // Copied now, so that the later lookup under the lock need not read the identifier from a
    // thread that may be gone.
    const STPID id = thread_->id();
    return LockedThread(
        thread_,
        [registry] { return registry != nullptr ? registry->LockRegistry() : VornLockHolder(); },
        [registry, id]() -> CGenericThread* {
            CGenericThread* found = registry != nullptr ? registry->FindThreadOf(id) : nullptr;
            if (found == nullptr) {
                CVORN::View::ThrowInvalidIdentifier(id);
            }
            return found;
        });
}

bool CProfilerTargetNoProfiler::Control(const ProfileControlRequest&, std::uint32_t& error) {
    // False with no error means the request was not taken, as opposed to tried and failed.
    error = kProfileControlNoError;
    return false;
}

boost::shared_ptr<CRealTimeTraceConfiguration> CProfilerTargetNoProfiler::GetConfiguration() {
    return {};
}

bool CProfilerTargetBase::DrainProfileData(const std::pair<std::uint32_t, std::uint32_t>& words) {
    std::deque<std::pair<std::uint32_t, std::uint32_t>> scratch;
    const auto held = GetLockedThread().Acquire();
    return held->comms()->ReadProfileData(held->id(), words.first, words.second, scratch);
}

boost::shared_ptr<CRealTimeTraceConfiguration> CProfilerTargetBase::GetConfiguration() {
    return {};
}

CVornProfilerSupportedTypes CProfilerTarget_Statistical::GetSupportedTypes() {
    CVornProfilerSupportedTypesBuilder types;
    types.push_back(eProfileStatistical);
    return types.Finished();
}

bool CProfilerTarget_Statistical::Control(const ProfileControlRequest& request,
                                          std::uint32_t& error) {
    if (request.type != eProfileStatistical) {
        error = kProfileControlNoError;
        return false;
    }
    // Stopping with first 5000 and second 3 calls ConfigureSampling(0, 3); on success error is
    // left unwritten.
    if (ConfigureSampling(request.enable ? request.first : 0, request.second)) {
        return true;
    }
    error = request.enable ? kProfileControlStartFailed : kProfileControlStopFailed;
    return false;
}

bool CProfilerTarget_Statistical::ConfigureSampling(std::uint32_t duration, std::uint32_t threads) {
    // Outside the try, so an invalid identifier reaches the caller as an exception, not as false.
    const auto held = GetLockedThread().Acquire();
    try {
        return held->SamplePC(0, duration, threads, 0);
    } catch (const std::runtime_error&) {
        return false;
    }
}

CVornProfilerInterface* CGenericThread::GetProfilerInterface() {
    // Points into the thread itself, so it must not be deleted or outlive the thread.
    return &noProfiler_;
}
