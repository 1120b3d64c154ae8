// The engine fed with scripted event flows; each flow's profile is worked out by hand: calls and
// counter 1 per call path, function totals with their callees, and the hits.

#include "debug/profilers/trace_profile/profiler_trace_engine.h"
#include "debug/profilers/trace_profile/profiler_trace_profile.h"

#include "debug/profilers/trace_profile/tests/call_node_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kNone = CProfilerTraceEvent::kAbsent;
constexpr std::uint32_t kIrq = CProfilerTraceEvent::kInterruptTask;

struct Step {
    std::uint32_t kind;
    std::uint32_t task;
    std::uint64_t address;
    std::uint64_t counter;
    std::uint64_t recordAddress = kNone;
    std::uint64_t returnAddress = kNone;
};

// A function's totals: calls, counter 1, its callees' counter 1, the shortest and longest
// activation.
struct FunctionRow {
    std::uint64_t start;
    std::uint64_t calls;
    std::uint64_t counter;
    std::uint64_t callees;
    std::uint64_t min;
    std::uint64_t max;
};

// The functions the flows call, each 0x40 long.
void AddFunctions(CProfilerTraceProfile& profile) {
    for (std::uint64_t start : {0x1000u, 0x1100u, 0x1200u, 0x2000u, 0x3100u}) {
        CProfilerFunctionRecord* record =
            profile.functions.NewNamed("fn_" + std::to_string(start), start, start + 0x40);
        profile.functions.AddFunction(record);
    }
}

class TraceEngineFlow : public ::testing::Test {
protected:
    TraceEngineFlow() { AddFunctions(profile_); }

    static CProfilerTraceEvent Event(const Step& step) {
        CProfilerTraceEvent event;
        event.kind = step.kind;
        event.task = step.task;
        event.address = step.address;
        event.recordAddress = step.recordAddress;
        event.returnAddress = step.returnAddress;
        event.counters[1] = step.counter;
        event.source = 5;
        event.valid = 1;
        return event;
    }

    void Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            engine_.ProcessEvent(Event(step));
        }
    }

    void ExpectNodes(const std::vector<trace_profile_test::NodeRow>& rows) {
        trace_profile_test::ExpectNodes(profile_, rows);
    }

    void ExpectFunctions(const std::vector<FunctionRow>& rows) {
        for (const FunctionRow& row : rows) {
            const CProfilerFunctionRecord* record = Record(row.start);
            ASSERT_NE(record, nullptr) << row.start;
            EXPECT_EQ(record->CallCount(), row.calls) << row.start;
            EXPECT_EQ(record->counters.CounterTotal(1), row.counter) << row.start;
            EXPECT_EQ(record->calleeTotals.CounterTotal(1), row.callees) << row.start;
            EXPECT_EQ(record->counters.CounterMin(1), row.min) << row.start;
            EXPECT_EQ(record->counters.CounterMax(1), row.max) << row.start;
        }
    }

    // The index's record of a function, or the task record of a task number.
    const CProfilerFunctionRecord* Record(std::uint64_t start) const {
        if (const CProfilerFunctionRecord* found = profile_.functions.FindFunction(start)) {
            return found;
        }
        const ProfilerTaskContext* task = profile_.tasks.Find(static_cast<std::uint32_t>(start));
        return task != nullptr ? task->taskFunction : nullptr;
    }

    std::uint64_t Hits(std::uint64_t address) const { return profile_.hits.HitCounter(address); }

    CProfilerTraceProfile profile_;
    CProfilerKorvaTraceEngine engine_{profile_};
};

TEST_F(TraceEngineFlow, NestedCallsReturnByRunLength) {
    Run({{0, 5, 0x1000, 100},
         {0, 5, 0x1100, 110},
         {0, 5, 0x1200, 130},
         {1, 5, kNone, 160, 0x1204},
         {1, 5, kNone, 180, 0x1104},
         {127, 5, 0, 200}});
    // The empty path is the root's node: every call, and the time from the entry point.
    ExpectNodes({{{}, 3, 100},
                 {{5}, 1, 100},
                 {{5, 0x1000}, 1, 100},
                 {{5, 0x1000, 0x1100}, 1, 70},
                 {{5, 0x1000, 0x1100, 0x1200}, 1, 30}});
    ExpectFunctions({{5, 1, 100, 100, 100, 100},
                     {0x1000, 1, 100, 70, 100, 100},
                     {0x1100, 1, 70, 30, 70, 70},
                     {0x1200, 1, 30, 0, 30, 30}});
    EXPECT_EQ(profile_.rootFunction.name, "0x00001000 ENTRY POINT");
    EXPECT_EQ(profile_.rootFunction.start, 0x1000u);
    EXPECT_EQ(profile_.rootNode.owner, profile_.tasks.Find(5));
    // The root counts the calls (not the task's root frame) and the time from the entry point.
    EXPECT_EQ(profile_.rootFunction.counters.CounterTotal(0), 3u);
    EXPECT_EQ(profile_.rootFunction.counters.CounterTotal(1), 100u);
    for (std::uint64_t address : {0x1000u, 0x1100u, 0x1200u, 0x1204u, 0x1104u}) {
        EXPECT_EQ(Hits(address), 1u) << address;
    }
    EXPECT_EQ(profile_.hits.ListCounter(), 5u);
    for (const auto& context : profile_.tasks.All()) {
        EXPECT_TRUE(context.second->stack.Frames().empty());
    }
}

TEST_F(TraceEngineFlow, ReturnsMatchTheExpectedReturnAddress) {
    Run({{0, 5, 0x1000, 0},
         {0, 5, 0x1100, 10, kNone, 0x1008},
         {0, 5, 0x1200, 20, kNone, 0x1108},
         {0, 5, 0x2000, 30, kNone, 0x1208},
         // Matches the frame two from the top: two frames go.
         {1, 5, 0x1108, 50, 0x1300}});
    EXPECT_EQ(profile_.tasks.Find(5)->stack.Frames().size(), 3u);
    // Matches the top frame: the run of frames with return addresses and one more go.
    Run({{1, 5, 0x1008, 70, 0x1150}});
    EXPECT_EQ(profile_.tasks.Find(5)->stack.Frames().size(), 1u);
    Run({{127, 5, 0, 100}});
    ExpectNodes({{{}, 4, 100},
                 {{5}, 1, 100},
                 {{5, 0x1000}, 1, 70},
                 {{5, 0x1000, 0x1100}, 1, 60},
                 {{5, 0x1000, 0x1100, 0x1200}, 1, 30},
                 {{5, 0x1000, 0x1100, 0x1200, 0x2000}, 1, 20}});
    // A return hits the call before the address it returns to, and its own address.
    for (std::uint64_t address : {0x1104u, 0x1300u, 0x1004u, 0x1150u}) {
        EXPECT_EQ(Hits(address), 1u) << address;
    }
}

TEST_F(TraceEngineFlow, RecursionCountsTheOutermostActivationOnce) {
    Run({{0, 5, 0x1000, 0},
         {0, 5, 0x1000, 10},
         {0, 5, 0x1000, 20},
         {1, 5, kNone, 50},
         {1, 5, kNone, 80},
         {1, 5, kNone, 100},
         {127, 5, 0, 120}});
    ExpectNodes({{{}, 3, 120},
                 {{5}, 1, 120},
                 {{5, 0x1000}, 1, 100},
                 {{5, 0x1000, 0x1000}, 1, 70},
                 {{5, 0x1000, 0x1000, 0x1000}, 1, 30}});
    ExpectFunctions({{5, 1, 120, 100, 120, 120}, {0x1000, 3, 100, 0, 100, 100}});
    EXPECT_EQ(Hits(0x1000), 3u);
}

TEST_F(TraceEngineFlow, InterruptEntryAndReturn) {
    Run({{0, 5, 0x1000, 0},
         {6, 5, 0x3000, 10},
         {0, 5, 0x3100, 15},
         {2, 5, kNone, 40, 0x3010},
         {1, 5, kNone, 50},
         {127, 5, 0, 60}});
    // The task's frames are suspended while the interrupt runs: its 30 are counted nowhere in
    // the task.
    // The interrupt's root frame runs from the entry to the switch back to the task.
    ExpectNodes({{{}, 3, 60},
                 {{5}, 1, 20},
                 {{5, 0x1000}, 1, 10},
                 {{kIrq}, 1, 40},
                 {{kIrq, 0x3000}, 1, 30},
                 {{kIrq, 0x3000, 0x3100}, 1, 25}});
    const CProfilerFunctionRecord* isr = profile_.functions.FindFunction(0x3000);
    ASSERT_NE(isr, nullptr);
    EXPECT_EQ(isr->kind, 2u);
    EXPECT_EQ(isr->name, "");
    EXPECT_EQ(isr->end, 0x3000u);
    EXPECT_EQ(profile_.tasks.activeInterrupt, nullptr);
    EXPECT_TRUE(profile_.tasks.Find(kIrq)->interrupt);
    ExpectFunctions({{5, 1, 20, 10, 20, 20}, {0x1000, 1, 10, 0, 10, 10}});
}

TEST_F(TraceEngineFlow, ReturnFromInterruptWithoutInterruptChangesNothing) {
    Run({{0, 5, 0x1000, 0}, {2, 5, 0x1010, 40, 0x3010}});
    EXPECT_EQ(profile_.hits.ListCounter(), 1u);
    EXPECT_EQ(profile_.tasks.Find(5)->stack.Frames().size(), 2u);
    EXPECT_EQ(profile_.tasks.Find(5)->lastCounters.at(1), 0u);
}

TEST_F(TraceEngineFlow, TwoTasksSuspendAndResume) {
    Run({{0, 1, 0x1000, 0}, {0, 2, 0x2000, 10}, {1, 1, kNone, 30}, {127, 1, 0, 40}});
    ExpectNodes(
        {{{}, 2, 40}, {{1}, 1, 20}, {{1, 0x1000}, 1, 10}, {{2}, 1, 20}, {{2, 0x2000}, 1, 20}});
    // Each task counts only while it runs; the suspended task is closed at the end with what it
    // had when it was left.
    ExpectFunctions({{0x1000, 1, 10, 0, 10, 10},
                     {0x2000, 1, 20, 0, 20, 20},
                     {1, 1, 20, 10, 20, 20},
                     {2, 1, 20, 20, 20, 20}});
    const ProfilerTaskContext* second = profile_.tasks.Find(2);
    EXPECT_EQ(second->lastCounters.at(1), 30u);
    EXPECT_TRUE(second->stack.Frames().empty());
}

TEST_F(TraceEngineFlow, CallsEnterTheRecordOfTheOverlayMappedAtTheTime) {
    // Two records share a start in two overlays; the range's overlay changes between the calls.
    CProfilerFunctionRecord* records[2] = {};
    for (std::uint32_t tag : {7u, 8u}) {
        CProfilerFunctionRecord* record = profile_.functions.NewNamed("overlay", 0x4000, 0x4040);
        record->overlayTag = tag;
        profile_.functions.AddFunction(record);
        records[tag - 7] = record;
    }
    CProfilerOverlayContext overlay;
    overlay.Init(0x4000, 0x4040, 7, handles::NullOverlayAreaHandle());
    CProfilerAddressRange* range = profile_.functions.FindRange(0x4000);
    ASSERT_NE(range, nullptr);
    range->overlayContext = &overlay;
    Run({{0, 5, 0x4000, 0}, {1, 5, kNone, 10}});
    overlay.tag = 8;
    Run({{0, 5, 0x4000, 20}, {1, 5, kNone, 50}});
    overlay.tag = 7;
    Run({{0, 5, 0x4000, 60}, {1, 5, kNone, 65}, {127, 5, 0, 70}});
    range->overlayContext = nullptr;
    // The calls count in the record of each overlay (the counters go with the call node, which
    // the two share: it is the start's).
    EXPECT_EQ(records[0]->CallCount(), 2u);
    EXPECT_EQ(records[1]->CallCount(), 1u);
}

TEST_F(TraceEngineFlow, TaskUnwindUsesTheTasksLastCounters) {
    Run({{0, 1, 0x1000, 0}, {0, 1, 0x1100, 10}, {0, 1, 0x1200, 20}, {126, 1, kNone, 99}});
    EXPECT_EQ(profile_.tasks.Find(1)->stack.Frames().size(), 1u);
    Run({{127, 1, 0, 100}});
    ExpectNodes({{{}, 3, 100},
                 {{1}, 1, 100},
                 {{1, 0x1000}, 1, 20},
                 {{1, 0x1000, 0x1100}, 1, 10},
                 {{1, 0x1000, 0x1100, 0x1200}, 1, 0}});
}

TEST_F(TraceEngineFlow, CounterRunningBackwardsIsFlagged) {
    Run({{0, 1, 0x1000, 100}, {1, 1, kNone, 90}, {127, 1, 0, 150}});
    const CallPathEntry* node = profile_.FindCallNode({1, 0x1000});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->timers.CounterTotal(1), 0u);
    EXPECT_EQ(node->timers.CounterMin(1), 0u);
    EXPECT_EQ(node->flags & CallPathEntry::kInaccurate, CallPathEntry::kInaccurate);
    EXPECT_EQ(Record(0x1000)->flags & CProfilerFunctionRecord::kCounterOverrun,
              CProfilerFunctionRecord::kCounterOverrun);
    ExpectFunctions({{0x1000, 1, 0, 0, 0, 0}, {1, 1, 50, 0, 50, 50}});
}

// The root's time is the one from the entry point to the last frame left, per counter, whichever
// events carried it; any frame left before the entry point's value marks the root.
TEST_F(TraceEngineFlow, RootTimeRunsToTheLastFrameLeftPerCounter) {
    const auto event = [](std::uint32_t kind, std::uint64_t address, CounterValues counters) {
        CProfilerTraceEvent made = Event({kind, 1, address, 0});
        made.counters = counters;
        return made;
    };
    engine_.ProcessEvent(event(0, 0x1000, {{1, 100}, {2, 10}, {12, 5}}));
    engine_.ProcessEvent(event(0, 0x1100, {{1, 110}, {2, 20}, {12, 6}}));
    engine_.ProcessEvent(event(1, kNone, {{1, 140}, {2, 45}, {12, 9}}));
    engine_.ProcessEvent(event(1, kNone, {{1, 90}, {2, 47}}));
    engine_.ProcessEvent(event(127, 0, {{1, 160}}));
    const CounterAccumulatorMap& root = profile_.rootFunction.counters;
    EXPECT_EQ(root.CounterTotal(0), 2u);
    EXPECT_EQ(root.CounterTotal(1), 60u);
    EXPECT_EQ(root.CounterTotal(2), 37u);
    EXPECT_EQ(root.CounterTotal(12), 4u);
    EXPECT_EQ(root.CounterMin(2), 37u);
    EXPECT_EQ(profile_.rootNode.flags & CallPathEntry::kInaccurate, CallPathEntry::kInaccurate);
}

TEST_F(TraceEngineFlow, SamplesHitTheirAddressAndRecordAddress) {
    Run({{0, 1, 0x1000, 0}, {100, 1, 0x1010, 5, 0x1020}, {100, 1, 0x1030, 6, 0x1030}});
    EXPECT_EQ(Hits(0x1010), 1u);
    EXPECT_EQ(Hits(0x1020), 1u);
    EXPECT_EQ(Hits(0x1030), 1u);
    EXPECT_EQ(profile_.tasks.Find(1)->TopLastHit(), 0x1030u);
}

TEST_F(TraceEngineFlow, StackLimitOf255Frames) {
    std::vector<Step> calls(254, Step{0, 3, 0x1000, 0});
    Run(calls);
    ProfilerTaskContext* task = profile_.tasks.Find(3);
    EXPECT_EQ(task->stack.Frames().size(), 255u);
    try {
        Run({{0, 3, 0x1100, 1}});
        FAIL() << "no limit";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Profiler Call/Return stack reached limit of 255");
    }
    EXPECT_EQ(task->stack.Frames().size(), 255u);
    EXPECT_EQ(Record(0x1100)->CallCount(), 0u);
    Run({{127, 3, 0, 2}});
    EXPECT_TRUE(task->stack.Frames().empty());
    EXPECT_EQ(Record(0x1000)->CallCount(), 254u);
}

// What a profile holds for the counters 0 to 3, as text lines: every call node reached from the
// root with its path, owner and timers, every function record reached with its counters and
// callee totals, the root's, the hits and the tasks' stacks and last counters.
std::vector<std::string> ProfileFacts(CProfilerTraceProfile& profile) {
    std::vector<std::string> facts;
    const auto interval = [](const CounterInterval& t) {
        return std::to_string(t.total) + "/" + std::to_string(t.pending) + "/" +
               std::to_string(t.min) + "/" + std::to_string(t.max) + "@" +
               std::to_string(t.startValue) + (t.started != 0 ? "+" : "-");
    };
    const auto node = [&](const CallPathEntry& entry) {
        std::string line = "node";
        for (std::uint64_t address : entry.path) {
            line += " " + std::to_string(address);
        }
        line += entry.function != nullptr ? " fn " + std::to_string(entry.function->start) : "";
        line += entry.owner != nullptr ? " task " + std::to_string(entry.owner->ownerKey) : "";
        line += " flags " + std::to_string(entry.flags);
        for (CounterId id = 0; id < 4; ++id) {
            const CounterInterval* timer = entry.timers.Find(id);
            line += " " + (timer != nullptr ? interval(*timer) : std::string("none"));
        }
        facts.push_back(line);
    };
    const auto record = [&](const CProfilerFunctionRecord& function) {
        std::string line =
            "fn " + std::to_string(function.start) + " flags " + std::to_string(function.flags);
        for (CounterId id = 0; id < 4; ++id) {
            const CounterAccumulator* own = function.counters.Find(id);
            line += own != nullptr
                        ? " " + std::to_string(own->total) + "/" + std::to_string(own->pending) +
                              "/" + std::to_string(own->min) + "/" + std::to_string(own->max)
                        : " none";
            line += " callees " + std::to_string(function.calleeTotals.CounterTotal(id));
        }
        facts.push_back(line);
    };
    node(profile.rootNode);
    std::vector<CProfilerFunctionRecord*> pending{&profile.rootFunction};
    std::set<const CProfilerFunctionRecord*> seen{&profile.rootFunction};
    while (!pending.empty()) {
        CProfilerFunctionRecord* function = pending.back();
        pending.pop_back();
        record(*function);
        for (auto& entry : function->callNodes) {
            node(entry.second);
            CProfilerFunctionRecord* callee = entry.second.function;
            if (callee != nullptr && seen.insert(callee).second) {
                pending.push_back(callee);
            }
        }
    }
    for (const auto& hit : profile.hits.AllHits()) {
        facts.push_back("hit " + std::to_string(hit.first) + " " +
                        std::to_string(hit.second->SampleCount()));
    }
    for (const auto& task : profile.tasks.All()) {
        std::string line = "task " + std::to_string(task.first) + " frames " +
                           std::to_string(task.second->stack.Frames().size());
        for (const auto& value : task.second->lastCounters) {
            line += " " + std::to_string(value.first) + "=" + std::to_string(value.second);
        }
        facts.push_back(line);
    }
    std::sort(facts.begin(), facts.end());
    return facts;
}

// The counters of a block (ids 1, 2, 3) take the engine's direct ways; the same counters beside
// one past the small ids take the general ones, which must leave the same profile for them:
// nested calls and returns by marker, recursion, an interrupt, two tasks switching with open
// frames, a task unwound, a counter that runs backwards and samples.
TEST_F(TraceEngineFlow, BlockCountersLeaveWhatTheGeneralWayLeaves) {
    const std::vector<std::vector<Step>> flows = {
        {{0, 5, 0x1000, 100},
         {0, 5, 0x1100, 110, kNone, 0x1008},
         {0, 5, 0x1200, 130},
         {100, 5, 0x1210, 140, 0x1214},
         {1, 5, 0x1008, 160},
         {127, 5, 0, 200}},
        {{0, 5, 0x1000, 0},
         {0, 5, 0x1000, 10},
         {0, 5, 0x1000, 20},
         {1, 5, kNone, 50},
         {0, 5, 0x1100, 60},
         {1, 5, kNone, 80},
         {1, 5, kNone, 100},
         {127, 5, 0, 120}},
        {{0, 5, 0x1000, 0},
         {6, 5, 0x3000, 10},
         {0, 5, 0x3100, 15},
         {2, 5, kNone, 40, 0x3010},
         {1, 5, kNone, 50},
         {127, 5, 0, 60}},
        {{0, 1, 0x1000, 0},
         {0, 1, 0x1100, 5},
         {0, 2, 0x2000, 10},
         {0, 2, 0x1000, 12},
         {0, 1, 0x1200, 20},
         {1, 2, kNone, 30},
         {1, 1, kNone, 34},
         {0, 2, 0x1100, 40},
         {126, 1, kNone, 45},
         {1, 2, kNone, 44},
         {127, 2, 0, 70}},
        {{0, 1, 0x1000, 100},
         {0, 1, 0x1100, 120},
         {1, 1, kNone, 90},
         {0, 2, 0x2000, 95},
         {0, 1, 0x1200, 80},
         {1, 1, kNone, 130},
         {127, 1, 0, 150}},
    };
    for (std::size_t f = 0; f < flows.size(); ++f) {
        std::vector<std::string> facts[2];
        for (int general = 0; general < 2; ++general) {
            CProfilerTraceProfile profile;
            AddFunctions(profile);
            CProfilerKorvaTraceEngine engine(profile);
            for (const Step& step : flows[f]) {
                CProfilerTraceEvent event = Event(step);
                const std::uint64_t block[] = {step.counter, 2 * step.counter + 1,
                                               3 * step.counter};
                event.counters.AssignBlock(1, block, 3);
                if (general != 0) {
                    event.counters[12] = step.counter;
                }
                ASSERT_EQ(event.counters.IdsFromOne(), general == 0);
                engine.ProcessEvent(event);
            }
            facts[general] = ProfileFacts(profile);
            // Only the counters 0 to 3 are compared: a task's last counters list id 12 too.
            for (std::string& line : facts[general]) {
                const std::size_t at = line.find(" 12=");
                if (at != std::string::npos) {
                    line.erase(at);
                }
            }
        }
        EXPECT_EQ(facts[0], facts[1]) << "flow " << f;
        EXPECT_GT(facts[0].size(), 6u) << "flow " << f;
    }
}

} // namespace
