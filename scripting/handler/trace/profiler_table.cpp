#include "scripting/handler/trace/profiler_table.h"

#include "scripting/handler/trace/statistical_profiler.h"

#include <utility>
#include <vector>

namespace Scripting {

bool ProfilerTable::CollectingOnProbe(const STPID& thread) const {
    std::vector<std::shared_ptr<StatisticalProfilerImpl>> sameProbe;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry.first != thread && entry.first.corePart.probe == thread.corePart.probe &&
                entry.second.profiler) {
                sameProbe.push_back(entry.second.profiler);
            }
        }
    }
    // The collectors are asked outside the lock: they answer from their own thread's state.
    for (const auto& profiler : sameProbe) {
        if (profiler->Collecting()) {
            return true;
        }
    }
    return false;
}

bool ProfilerTable::HoldsProfiler(const STPID& thread) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(thread);
    return found != entries_.end() && !found->second.targetRemoved;
}

void ProfilerTable::Insert(const STPID& thread, std::shared_ptr<StatisticalProfilerImpl> profiler) {
    std::shared_ptr<StatisticalProfilerImpl> released;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[thread];
    released = std::move(entry.profiler);
    entry.profiler = std::move(profiler);
    entry.targetRemoved = false;
}

bool ProfilerTable::Remove(const STPID& thread, bool erase) {
    std::shared_ptr<StatisticalProfilerImpl> profiler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(thread);
        if (found == entries_.end()) {
            return false;
        }
        profiler = found->second.profiler;
    }
    if (profiler && profiler->Collecting()) {
        profiler->Stop(Any());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(thread);
    if (found != entries_.end()) {
        if (erase) {
            entries_.erase(found);
        } else {
            found->second.targetRemoved = true;
        }
    }
    return true;
}

} // namespace Scripting
