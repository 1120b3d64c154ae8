/*
 * Answers short questions about a thread's processor and profiler. Each answer is copied out
 * before the thread's lock is released, so it describes that moment and may be outdated when used.
 */
#include "scripting/operations/trace/thread_profiler.h"

#include "debug/facade/vorn_profiler_interface.h"
#include "debug/threads/generic_thread.h"
#include "library/processor_type_codes.h"

#include <algorithm>

namespace Scripting {

std::uint32_t ThreadProcessorFamily(CVORN& registry, const STPID& thread) {
    auto held = registry.threadView.LockThread(thread).Acquire();
    return ProcessorFamilyOf(held->GetProcessorType());
}

std::vector<std::uint32_t> SupportedProfileTypes(CVORN& registry, const STPID& thread) {
    auto held = registry.threadView.LockThread(thread).Acquire();
    const CVornProfilerSupportedTypes supported = held->GetProfilerInterface()->GetSupportedTypes();
    return std::vector<std::uint32_t>(supported.Types().begin(), supported.Types().end());
}

// Searches the copied list after the lock is gone; an empty list gives false.
bool SupportsProfileType(CVORN& registry, const STPID& thread, std::uint32_t type) {
    const std::vector<std::uint32_t> types = SupportedProfileTypes(registry, thread);
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool ProfilerFeature(CVORN& registry, const STPID& thread, std::uint32_t feature) {
    auto held = registry.threadView.LockThread(thread).Acquire();
    // Folds the answer to yes or no: 0 is false, while 1 and 7 are both true.
    // ThreadCollectionPeer::QueryFeature keeps the number.
    return held->GetProfilerInterface()->Query(feature) != 0;
}

} // namespace Scripting
