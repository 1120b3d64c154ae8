#include "debug/trace/korva_trace_setup_choices.h"

namespace TraceSetupChoiceLists {

namespace {

const std::vector<TraceSetupChoice> reference_metric_choices = {
    {"Thread 0 event counter", 0x0},    {"Thread 1 event counter", 0x1000},
    {"Thread 2 event counter", 0x2000}, {"Thread 3 event counter", 0x3000},
    {"Performance counter 0", 0x8000},  {"Performance counter 1", 0x9000},
    {"Timer counter", 0xC000},          {"Issue counter", 0xD000},
};

const std::vector<TraceSetupChoice> core_issue_mode_choices = {
    {"No Events", 0x0},
    {"All Issues for all threads", 0x4000000},
    {"Super threaded issues for all threads", 0x8000000},
    {"Non-super threaded issues for all threads", 0xC000000},
};

const std::vector<TraceSetupChoice> thread_issue_mode_choices = {
    {"No Events", 0},
    {"All Issues for this thread", 1},
    {"Super threaded issues for this thread", 2},
};

const std::vector<TraceSetupChoice> timer_mode_choices = {
    {"Disabled", 0x0},
    {"Record 1MHz time events", 0x1000000},
};

std::vector<TraceSetupChoice> WithClockTicks() {
    std::vector<TraceSetupChoice> choices = timer_mode_choices;
    choices.push_back(
        {"Record Clock Ticks (Reference metric threshold in multiples of 64 ticks)", 0x2000000});
    return choices;
}

const std::vector<TraceSetupChoice> extended_timer_mode_choices = WithClockTicks();

const std::vector<TraceSetupChoice> counter_event_choices = {
    {"Cycles with SuperThreads", 0x0},
    {"Data Cache Misses (Rewinds)", 0x10000000},
    {"Cycles with Rewinds and SuperThreads", 0x20000000},
    {"Cycles since Execution Start", 0x30000000},
    {"Data Cache Hits", 0x80000000},
    {"Instruction Cache Hits", 0x90000000},
    {"Instruction Cache Misses", 0xA0000000},
    {"Data Cache Stalls in MMU", 0xB0000000},
    {"Instruction Cache Stalls in MMU", 0xC0000000},
};

const std::vector<TraceSetupChoice> extended_counter_event_choices = {
    {"Cycles with SuperThreads", 0x0},
    {"Data Cache Misses (Rewinds)", 0x10000000},
    {"Cycles with Rewinds and SuperThreads (ALL Threads)", 0x20000000},
    {"Cycles since Execution Start (ALL Threads)", 0x30000000},
    {"Count Predicted Conditional Branches", 0x40000000},
    {"Count Missed Predicted Conditional Branches", 0x50000000},
    {"Count Predicted Function Returns", 0x60000000},
    {"Count Missed Predicted Function Returns", 0x70000000},
    {"Data Cache Hits", 0x80000000},
    {"Instruction Cache Hits", 0x90000000},
    {"Instruction Cache Misses", 0xA0000000},
    {"Data Cache Stalls in MMU", 0xB0000000},
    {"Instruction Cache Stalls in MMU", 0xC0000000},
    {"Write Combiner Output Write Burst", 0xF0000000},
    {"Write Combiner Output Write", 0xF0001000},
    {"Write Combiner Output Read Burst", 0xF0002000},
    {"Write Combiner Output Read", 0xF0003000},
    {"Pre-arbiter Port Stalls", 0xF0004000},
    {"Core Memory Request Stalls at Cross Bar Input", 0xF0005000},
    {"Core Register Request Stalls at Cross Bar", 0xF0009000},
    {"Core Register Port Stalls", 0xF000B000},
    {"Core Memory Port Stalls", 0xF000C000},
    {"Write Combiner Port Stalls", 0xF000D000},
    {"Master System Port Stalls", 0xF000F000},
    {"Data Cache Read TLB hit and Cache Misses", 0xD0000000},
    {"Instruction Cache TLB hit and Cache Misses", 0xD0000001},
    {"Data Cache TLB Misses", 0xD0000002},
    {"Instruction Cache TLB Misses", 0xD0000003},
    {"Data Cache Write TLB Hits", 0xD0000004},
    {"Data Cache Write TLB Misses", 0xD0000005},
    {"Data Cache Read, Cache Line Fetch", 0xD0000008},
    {"Instruction Cache Read, Cache Line Fetch", 0xD0000009},
    {"Data Cache Read, Single Word Fetch", 0xD000000A},
    {"Instruction Cache Read, Single Word Fetch", 0xD000000B},
};

} // namespace

const std::vector<TraceSetupChoice>& ReferenceMetrics() {
    return reference_metric_choices;
}

const std::vector<TraceSetupChoice>& CoreIssueModes() {
    return core_issue_mode_choices;
}

const std::vector<TraceSetupChoice>& ThreadIssueModes() {
    return thread_issue_mode_choices;
}

const std::vector<TraceSetupChoice>& TimerModes(bool extended) {
    return extended ? extended_timer_mode_choices : timer_mode_choices;
}

const std::vector<TraceSetupChoice>& PerformanceCounterEvents(bool extended) {
    return extended ? extended_counter_event_choices : counter_event_choices;
}

} // namespace TraceSetupChoiceLists
