#pragma once

// The store of one trace-driven profiling run: the root of the call tree and the record that
// stands for the traced program, the task contexts, the two summary records, the function index
// and the hit lists. The engine fills it event by event; the report code reads it afterwards.

#include "debug/profilers/trace_profile/profiler_function_index.h"
#include "debug/profilers/trace_profile/profiler_function_record.h"
#include "debug/profilers/trace_profile/profiler_hit_list.h"
#include "debug/profilers/trace_profile/profiler_task_table.h"
#include "debug/profilers/trace_profile/profiler_trace_event.h"

class ProgramFileContext;

class CProfilerTraceProfile {
public:
    CProfilerTraceProfile();
    CProfilerTraceProfile(const CProfilerTraceProfile&) = delete;
    CProfilerTraceProfile& operator=(const CProfilerTraceProfile&) = delete;

    // The root's counters and calls.
    void ResetStatistics();
    // Everything a run produced: hits, records of the index, tasks and statistics.
    void Reset();
    // Only what the calls produced; the records of the index stay.
    void ResetCallData();
    CProfilerFunctionRecord* GetOtherFunctions(bool& added);
    void MergeCallNodes();
    void CountRootCall() { rootNode.timers.Add(0, 1, false); }
    void ClearRootCounters() { rootNode.timers.Clear(); }
    bool HasRootCallNodes() const { return !rootFunction.callNodes.empty(); }
    void StartRootCounters(const CProfilerTraceEvent& event);
    void StopRootCounters(const CProfilerTraceEvent& event);
    void PublishRootCounters();
    // The node reached from the root along the path; the root itself for an empty path.
    CallPathEntry* FindCallNode(const CallPath& path);
    void BuildSourceLineHits(ProgramFileContext& context);
    std::uint64_t CallNodeExclusiveCounter(const CallPathEntry& node, CounterId id) const;

    CallPathEntry rootNode;
    CProfilerFunctionRecord rootFunction;
    CProfilerTaskTable tasks;
    CProfilerFunctionRecord systemTotal;
    CProfilerFunctionRecord otherFunctions;
    CProfilerFunctionIndex functions;
    CProfilerStatisticalHitList hits;
    CProfilerStatisticalSourceLineHitList sourceLineHits;
};
