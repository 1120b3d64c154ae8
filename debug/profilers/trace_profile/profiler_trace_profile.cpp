/*
 * Keeps the root of the call tree, made of a node and a function record tied together, apart from
 * the indexed functions, so resets and merges handle both. Root timers are started and stopped
 * from event counters, then published into the root's record. Lookups walk from the root through
 * each function's own call nodes.
 */
#include "debug/profilers/trace_profile/profiler_trace_profile.h"

#include <string>

namespace {

const std::string& SystemTotalName() {
    static const std::string name = "#TOTAL OF SYSTEM FUNCTIONS";
    return name;
}

const std::string& OtherFunctionsName() {
    static const std::string name = "OTHER FUNCTIONS";
    return name;
}

constexpr std::int32_t kRootRegion = -2;

} // namespace

CProfilerTraceProfile::CProfilerTraceProfile() {
    rootFunction.InitEmpty(true);
    rootFunction.region = kRootRegion;
    // Every path lookup starts through this link, so the resets clear the root's contents but
    // leave the pointer alone.
    rootNode.function = &rootFunction;
    systemTotal.InitEmpty(false);
    systemTotal.name = SystemTotalName();
    systemTotal.flags |= CProfilerFunctionRecord::kPinned;
    systemTotal.start = CProfilerFunctionRecord::kSpecialStart;
    systemTotal.end = CProfilerFunctionRecord::kSystemTotalEnd;
    otherFunctions.InitEmpty(false);
    otherFunctions.name = otherFunctions.shortName = otherFunctions.location = OtherFunctionsName();
    otherFunctions.flags |= CProfilerFunctionRecord::kPinned;
    otherFunctions.start = otherFunctions.end = CProfilerFunctionRecord::kSpecialStart;
}

void CProfilerTraceProfile::ResetStatistics() {
    rootNode.timers.Clear();
    rootFunction.counters.Clear();
    rootFunction.callNodes.Clear();
    rootFunction.calleeTotals.Clear();
}

void CProfilerTraceProfile::Reset() {
    hits.Clear();
    sourceLineHits.Clear();
    functions.Clear();
    ResetStatistics();
    tasks.Clear();
    rootFunction.region = kRootRegion;
    otherFunctions.Reset();
    systemTotal.Reset();
}

// Hits and source line hits survive this reset, as do the two summary records.
void CProfilerTraceProfile::ResetCallData() {
    functions.ClearAllCallData();
    ResetStatistics();
    tasks.Clear();
    rootFunction.region = kRootRegion;
}

CProfilerFunctionRecord* CProfilerTraceProfile::GetOtherFunctions(bool& added) {
    // The record joins the index on first request only; later calls find it by its start and
    // report added as false.
    added = functions.FindFunction(otherFunctions.start) == nullptr;
    if (added) {
        functions.AddFunction(&otherFunctions);
    }
    return &otherFunctions;
}

void CProfilerTraceProfile::MergeCallNodes() {
    functions.MergeCallNodes();
    rootFunction.callNodes.Consolidate();
    rootFunction.callNodes.DropUnused();
}

void CProfilerTraceProfile::StartRootCounters(const CProfilerTraceEvent& event) {
    for (const auto& counter : event.counters) {
        // Id 0 holds the call count, not a time, so it must not be started as a timer.
        if (counter.first != 0) {
            rootNode.StartTimer(counter.first, counter.second);
        }
    }
}

void CProfilerTraceProfile::StopRootCounters(const CProfilerTraceEvent& event) {
    for (const auto& counter : event.counters) {
        // Passing true makes a stop replace the time since the start: started at 100, stops at 160
        // and 190 leave 90, not 150.
        if (counter.first != 0) {
            rootNode.StopTimer(counter.first, counter.second, true);
        }
    }
}

void CProfilerTraceProfile::PublishRootCounters() {
    for (const auto& counter : rootNode.timers) {
        rootFunction.counters.Set(counter.first, counter.second.total);
    }
}

// Each step searches the current function's call nodes by the addresses before it plus the next
// one. For {task, 0x1000}, the root is searched for task with an empty prefix, then the task's
// function for 0x1000 with prefix {task}. An unknown step gives null.
CallPathEntry* CProfilerTraceProfile::FindCallNode(const CallPath& path) {
    CallPathEntry* node = &rootNode;
    CallPath prefix;
    for (std::uint64_t address : path) {
        if (node == nullptr || node->function == nullptr) {
            return nullptr;
        }
        node = node->function->callNodes.FindByPath(prefix, address, nullptr);
        prefix.push_back(address);
    }
    return node;
}

void CProfilerTraceProfile::BuildSourceLineHits(ProgramFileContext& context) {
    ::BuildSourceLineHits(hits, sourceLineHits, context);
}

std::uint64_t CProfilerTraceProfile::CallNodeExclusiveCounter(const CallPathEntry& node,
                                                              CounterId id) const {
    if (node.function == nullptr) {
        return 0;
    }
    const std::uint64_t total = node.timers.CounterTotal(id);
    const std::uint64_t callees = node.function->calleeTotals.CounterTotal(id);
    // Callee totals belong to the function record, not to one node, so they can exceed the node's
    // total; 0 then avoids unsigned wraparound. A total of 50 with callees of 26 gives 24.
    return callees <= total ? total - callees : 0;
}
