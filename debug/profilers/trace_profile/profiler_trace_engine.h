#pragma once

// The trace-driven function profiling engine: turns the program-flow events of one hardware
// thread (calls, returns, interrupt entries and exits, task unwinds, address samples) into the
// call tree, function totals and hits of a trace profile. Feed the events of one thread in trace
// order and end with one terminating event.

#include "debug/profilers/trace_profile/profiler_trace_event.h"

#include <array>
#include <cstdint>

class CProfilerTraceProfile;
class CProfilerAddressRange;
class CProfilerFunctionRecord;
struct ProfilerTaskContext;

class CProfilerTraceEngineBase {
public:
    explicit CProfilerTraceEngineBase(CProfilerTraceProfile& profile) : profile_(profile) {}
    virtual ~CProfilerTraceEngineBase() = default;
    CProfilerTraceEngineBase(const CProfilerTraceEngineBase&) = delete;
    CProfilerTraceEngineBase& operator=(const CProfilerTraceEngineBase&) = delete;

    // Throws std::runtime_error when a call would take a task's stack past its frame limit;
    // what the event changed before stays.
    virtual void ProcessEvent(const CProfilerTraceEvent& event) = 0;
    void Reset() { entryPointPending_ = 1; }
    void SetRootCounter(std::uint64_t value);
    void AddRootCounter(std::uint64_t value);

protected:
    CProfilerTraceProfile& profile_;
    std::uint32_t entryPointPending_ = 1;
};

class CProfilerKorvaTraceEngine : public CProfilerTraceEngineBase {
public:
    static constexpr std::size_t kFrameLimit = 255;
    static const char* const kFrameLimitText;

    using CProfilerTraceEngineBase::CProfilerTraceEngineBase;
    void ProcessEvent(const CProfilerTraceEvent& event) override;

private:
    // The steps of every event are inline, defined where the engine is: the compiler may then
    // fold them into the event's own code rather than call each as a symbol of the library.
    inline ProfilerTaskContext* ContextFor(const CProfilerTraceEvent& event);
    inline ProfilerTaskContext* ActiveContext(const CProfilerTraceEvent& event);
    inline void OnFlowEvent(const CProfilerTraceEvent& event);
    void MarkEntryPoint(const CProfilerTraceEvent& event);
    inline void OnCall(ProfilerTaskContext& context, const CProfilerTraceEvent& event);
    inline CProfilerFunctionRecord* FunctionFor(const CProfilerTraceEvent& event);
    inline void PushFrame(ProfilerTaskContext& context, CProfilerFunctionRecord* record,
                          const CProfilerTraceEvent& event, bool call);
    inline void OnReturn(ProfilerTaskContext& context, const CProfilerTraceEvent& event);
    inline void PopFrames(ProfilerTaskContext& context, const CProfilerTraceEvent& event,
                          std::size_t n);
    void OnInterruptEntry(ProfilerTaskContext& context, const CProfilerTraceEvent& event);
    void OnInterruptReturn(ProfilerTaskContext& context, const CProfilerTraceEvent& event);
    void OnTaskUnwind(const CProfilerTraceEvent& event);
    void OnFinish(const CProfilerTraceEvent& event);
    void OnSample(const CProfilerTraceEvent& event);
    // The root's timers are stopped at every frame left, each stop replacing the time since the
    // entry point: only the last value of each counter counts, and whether any value lay before
    // the start. The stops of the small counter ids are held here until the root is read.
    inline void StopRootCounters(const CProfilerTraceEvent& event);
    void SettleRootCounters();

    // The functions the last calls entered, by a few bits of the start: a call to one of them is
    // found without the index's look-ups while the index keeps its generation and the range its
    // overlay tag.
    struct FunctionMemo {
        const CProfilerAddressRange* range = nullptr;
        CProfilerFunctionRecord* record = nullptr;
    };
    static constexpr unsigned kFunctionMemoShift = 55;
    static constexpr std::size_t kFunctionMemos = std::size_t{1} << (64 - kFunctionMemoShift);
    std::array<FunctionMemo, kFunctionMemos> functionMemo_{};
    std::uint64_t memoGeneration_ = 0;

    static constexpr CounterId kHeldRootIds = 9;
    std::array<std::uint64_t, kHeldRootIds> rootLast_{};
    std::array<std::uint64_t, kHeldRootIds> rootLowest_{};
    std::uint32_t rootHeld_ = 0;
};
