#pragma once

// The task contexts of one trace profile by task number, with the context that is executing and
// the interrupt context while one is active. Switching stops the counters of the context left
// and restarts those of the context entered, so that counters only run where code runs.

#include "debug/profilers/trace_profile/profiler_trace_event.h"
#include "debug/threads/profiler_call_records.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CProfilerTaskTable {
public:
    using Contexts = std::map<std::uint32_t, std::unique_ptr<ProfilerTaskContext>>;

    CProfilerTaskTable() = default;
    CProfilerTaskTable(const CProfilerTaskTable&) = delete;
    CProfilerTaskTable& operator=(const CProfilerTaskTable&) = delete;

    ProfilerTaskContext* Find(std::uint32_t task) const {
        return lastFound_ != nullptr && lastTask_ == task ? lastFound_ : FindInMap(task);
    }
    ProfilerTaskContext* FindOrCreate(std::uint32_t task) {
        ProfilerTaskContext* found = Find(task);
        return found != nullptr ? found : Create(task);
    }
    // Makes to current (a new anonymous context when to is missing); the parent receives the
    // callee totals of the bottom frames of the context left. Without a parent only a switch to
    // the current context itself is recorded.
    ProfilerTaskContext* SwitchContext(ProfilerTaskContext* from, ProfilerTaskContext* to,
                                       std::uint64_t framePointer, const CProfilerTraceEvent& event,
                                       CProfilerFunctionRecord* parent, bool interrupt);
    void MakeInitialCurrent();
    void Clear();

    // Selection of contexts by the addresses and frame pointers they were left at.
    ProfilerTaskContext* FindByEntryAddress(std::uint64_t address,
                                            std::uint64_t framePointer) const;
    ProfilerTaskContext* SwitchToEntryContext(ProfilerTaskContext* from,
                                              const CProfilerTraceEvent& event,
                                              CProfilerFunctionRecord* parent);
    std::size_t FindByResumeWindow(std::uint64_t address, std::uint64_t before, std::uint64_t after,
                                   bool fallback, std::vector<ProfilerTaskContext*>& found) const;
    ProfilerTaskContext* SelectByResumeWindow(const CProfilerTraceEvent& event,
                                              std::uint64_t before, std::uint64_t after,
                                              bool fallback, bool spanRequired) const;
    ProfilerTaskContext* FindInterruptedContext(std::uint64_t address, std::uint64_t framePointer,
                                                std::uint32_t& count) const;
    ProfilerTaskContext* FindByFrameWindow(const CProfilerTraceEvent& event, std::uint64_t before,
                                           std::uint64_t after, std::uint32_t& depth) const;

    const Contexts& All() const { return contexts_; }
    ProfilerTaskContext* current = nullptr;
    ProfilerTaskContext* activeInterrupt = nullptr;
    std::uint32_t nextAnonymous = 1;

private:
    ProfilerTaskContext* FindInMap(std::uint32_t task) const;
    ProfilerTaskContext* Create(std::uint32_t task);

    Contexts contexts_;
    // The context found last: most events name the task of the event before.
    mutable ProfilerTaskContext* lastFound_ = nullptr;
    mutable std::uint32_t lastTask_ = 0;
};
