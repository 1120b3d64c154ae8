// The trace profile store: its records when new and after a reset, the root counters, the
// search of call nodes by path and the ordering of call paths.

#include "debug/profilers/trace_profile/profiler_trace_profile.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(TraceProfileTest, NewStoreAndReset) {
    CProfilerTraceProfile profile;
    EXPECT_EQ(profile.rootFunction.region, -2);
    EXPECT_EQ(profile.rootFunction.flags, 0xA0u);
    EXPECT_EQ(profile.systemTotal.flags, 0x30u);
    EXPECT_TRUE(profile.systemTotal.IsSystemTotal());
    EXPECT_EQ(profile.otherFunctions.shortName, "OTHER FUNCTIONS");
    for (const CProfilerFunctionRecord* record : {&profile.systemTotal, &profile.otherFunctions}) {
        EXPECT_TRUE(record->IsSpecial());
        EXPECT_FALSE(record->HasRealAddress());
    }
    bool added = false;
    EXPECT_EQ(profile.GetOtherFunctions(added), &profile.otherFunctions);
    EXPECT_TRUE(added);
    profile.GetOtherFunctions(added);
    EXPECT_FALSE(added);

    profile.hits.AddSample(0x100, 1);
    profile.otherFunctions.counters.Add(0, 3, false);
    profile.rootFunction.region = 4;
    profile.Reset();
    EXPECT_TRUE(profile.hits.AllHits().empty());
    EXPECT_EQ(profile.otherFunctions.CallCount(), 0u);
    EXPECT_EQ(profile.rootFunction.region, -2);
    EXPECT_EQ(profile.systemTotal.name, "#TOTAL OF SYSTEM FUNCTIONS");
    EXPECT_EQ(profile.otherFunctions.start, CProfilerFunctionRecord::kSpecialStart);
    EXPECT_EQ(profile.systemTotal.flags & 0x30u, 0x30u);
    EXPECT_EQ(profile.otherFunctions.flags & 0x30u, 0x30u);
}

TEST(TraceProfileTest, RootCounters) {
    CProfilerTraceProfile profile;
    CProfilerTraceEvent start;
    start.counters = {{0, 5}, {1, 100}, {2, 50}};
    profile.StartRootCounters(start);
    EXPECT_FALSE(profile.rootNode.timers.Contains(0));
    CProfilerTraceEvent stop;
    stop.counters = {{1, 130}, {2, 40}};
    profile.StopRootCounters(stop);
    profile.StopRootCounters(stop);
    profile.PublishRootCounters();
    EXPECT_EQ(profile.rootFunction.counters.CounterTotal(1), 30u);
    EXPECT_EQ(profile.rootFunction.counters.CounterMin(1), 30u);
    EXPECT_EQ(profile.rootFunction.counters.CounterTotal(2), 0u);
    EXPECT_EQ(profile.rootNode.flags & CallPathEntry::kInaccurate, CallPathEntry::kInaccurate);
}

TEST(TraceProfileTest, FindCallNodeAndExclusiveCounter) {
    CProfilerTraceProfile profile;
    EXPECT_EQ(profile.FindCallNode({}), &profile.rootNode);
    EXPECT_EQ(profile.FindCallNode({0x1000}), nullptr);
    CProfilerFunctionRecord* f = profile.functions.NewNamed("f", 0x1000, 0x1040);
    CallPathEntry* node = profile.rootFunction.callNodes.Enter({}, f, nullptr, {});
    EXPECT_EQ(profile.FindCallNode({0x1000}), node);
    EXPECT_EQ(profile.FindCallNode({0x1000, 0x2000}), nullptr);
    node->timers.Add(1, 50, false);
    f->calleeTotals.Add(1, 20);
    EXPECT_EQ(profile.CallNodeExclusiveCounter(*node, 1), 30u);
    f->calleeTotals.Add(1, 40);
    EXPECT_EQ(profile.CallNodeExclusiveCounter(*node, 1), 0u);
}

TEST(CallPathTest, Comparisons) {
    EXPECT_TRUE(CallPathLess({2, 4}, {1, 5}));
    EXPECT_FALSE(CallPathLess({1, 5}, {2, 4}));
    EXPECT_FALSE(CallPathLess({1}, {1, 2}));
    EXPECT_FALSE(CallPathLess({1, 2}, {1}));
    EXPECT_FALSE(CallPathLess({}, {}));
    EXPECT_TRUE(CallPathEquals({}, {}));
    EXPECT_FALSE(CallPathEquals({1}, {1, 1}));
    std::uint64_t out = 9;
    EXPECT_TRUE(CallPathAt({7, 8}, 1, out));
    EXPECT_EQ(out, 8u);
    EXPECT_FALSE(CallPathAt({7, 8}, 2, out));
    EXPECT_EQ(out, 0u);
}

// Paths of different lengths are told apart by the maps' order: each path finds its own node,
// whatever the order they were made in.
TEST(CallPathTest, NodesOfPathsOfDifferentLengthsAreFound) {
    CProfilerFunctionRecord parent;
    parent.InitEmpty(false);
    CProfilerFunctionRecord f;
    f.InitNamed("f", 0x1000, 0x1040);
    const CallPath paths[] = {{5, 1}, {5}, {4, 9, 1}, {6}, {3, 1}, {5, 0}};
    std::map<const CallPathEntry*, int> seen;
    for (const CallPath& path : paths) {
        seen[parent.callNodes.Enter(path, &f, nullptr, {})]++;
    }
    EXPECT_EQ(seen.size(), 6u);
    for (const CallPath& path : paths) {
        const CallPathEntry* node = parent.callNodes.FindByPath(path, 0x1000, nullptr);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(CallPathEquals(node->path, path));
    }
}

} // namespace
