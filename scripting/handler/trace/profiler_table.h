#pragma once

// The statistical profilers the handler holds, one per target thread. The table owns them;
// scripts hold references that end with the table's share. An entry whose target went away
// keeps its stopped profiler until it is destroyed or replaced.

#include "debug/targets/stpid.h"

#include <map>
#include <memory>
#include <mutex>

namespace Scripting {

class StatisticalProfilerImpl;

class ProfilerTable {
public:
    ProfilerTable() = default;
    ProfilerTable(const ProfilerTable&) = delete;
    ProfilerTable& operator=(const ProfilerTable&) = delete;

    // Whether a profiler of another thread of the thread's probe collects; entries are visited
    // in thread order and the first such one decides.
    bool CollectingOnProbe(const STPID& thread) const;
    // Whether the thread holds a profiler whose target has not gone away.
    bool HoldsProfiler(const STPID& thread) const;
    // Enters the profiler for the thread, replacing (and releasing) the thread's entry.
    void Insert(const STPID& thread, std::shared_ptr<StatisticalProfilerImpl> profiler);
    // Stops the thread's profiler if it collects; then erases the entry, or with erase false
    // marks its target as gone. False when the thread has no entry.
    bool Remove(const STPID& thread, bool erase);

private:
    struct Entry {
        std::shared_ptr<StatisticalProfilerImpl> profiler;
        bool targetRemoved = false;
    };

    // Target removal may arrive on a thread other than the script's.
    mutable std::mutex mutex_;
    std::map<STPID, Entry> entries_;
};

} // namespace Scripting
