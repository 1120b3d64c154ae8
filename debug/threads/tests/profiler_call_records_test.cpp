#include "debug/threads/profiler_call_records.h"

#include "debug/profilers/trace_profile/profiler_function_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNone = ProfilerStackFrame::kNoMarker;

// A function record at an address.
struct Function : CProfilerFunctionRecord {
    explicit Function(std::uint64_t address) { start = address; }
};

CallPathEntry Entry(const CallPath& path, ProfilerTaskContext* owner,
                    CProfilerFunctionRecord* function) {
    CallPathEntry entry;
    entry.Init(path, owner, function);
    return entry;
}

std::vector<std::uint64_t> PathOf(const ProfilerCallStack& stack) {
    return std::vector<std::uint64_t>(stack.Path().begin(), stack.Path().end());
}

TEST(ProfilerCallStackTest, PushAndPopKeepFramesAndPathTogether) {
    Function function(0x4000);
    CallPathEntry withFunction = Entry({}, nullptr, &function);
    CallPathEntry withoutFunction = Entry({}, nullptr, nullptr);

    struct Step {
        const char* what;
        int op; // 0 Push with function, 1 Push without, 2 Push none, 3 PushAddress, 4 Pop,
                // 5 TruncateToRoot, 6 Clear
        bool popResult;
        std::size_t frames;
        std::vector<std::uint64_t> path;
    };
    const Step steps[] = {
        {"pop of an empty stack", 4, false, 0, {0}},
        {"push of no entry", 2, false, 0, {0}},
        {"push with a function", 0, false, 1, {0, 0x4000}},
        {"push without a function adds no path element", 1, false, 2, {0, 0x4000}},
        {"push of an address adds a path element", 3, false, 3, {0, 0x4000, 0x7000}},
        {"pop", 4, true, 2, {0, 0x4000}},
        {"pop", 4, true, 1, {0}},
        {"pop", 4, true, 0, {}},
        {"push with a function", 0, false, 1, {0x4000}},
        {"push of an address", 3, false, 2, {0x4000, 0x7000}},
        {"push of an address", 3, false, 3, {0x4000, 0x7000, 0x7000}},
        {"truncate to the root", 5, false, 1, {0x4000}},
        {"truncate of one frame", 5, false, 1, {0x4000}},
        {"clear", 6, false, 0, {}},
        {"push without a function", 1, false, 1, {}},
        {"pop of a frame on an empty path", 4, true, 0, {}},
    };
    ProfilerCallStack stack(true);
    EXPECT_EQ(stack.Frames().capacity(), 1024u);
    for (const Step& step : steps) {
        bool popped = false;
        switch (step.op) {
        case 0:
            stack.Push(&withFunction, 0x100, 0x200);
            break;
        case 1:
            stack.Push(&withoutFunction, 0x100, 0x200);
            break;
        case 2:
            stack.Push(nullptr, 0x100, 0x200);
            break;
        case 3:
            stack.PushAddress(0x7000, 0x300, 0x400);
            break;
        case 4:
            popped = stack.Pop();
            break;
        case 5:
            stack.TruncateToRoot();
            break;
        default:
            stack.Clear();
            break;
        }
        EXPECT_EQ(popped, step.popResult) << step.what;
        EXPECT_EQ(stack.Frames().size(), step.frames) << step.what;
        EXPECT_EQ(PathOf(stack), step.path) << step.what;
        EXPECT_EQ(stack.Top() == nullptr, step.frames == 0) << step.what;
    }
}

TEST(ProfilerCallStackTest, PushedFramesStartClearAndTopReturnNamesTheFunction) {
    Function function(0x4000);
    CallPathEntry entry = Entry({}, nullptr, &function);
    ProfilerCallStack stack;
    std::uint64_t point = 1;
    std::uint64_t address = 1;
    EXPECT_FALSE(stack.GetTopReturn(point, address));
    EXPECT_EQ(point, 1u);

    stack.Push(&entry, 0x1234, 0x55);
    const ProfilerStackFrame& frame = stack.Frames().back();
    EXPECT_EQ(frame.entry, &entry);
    EXPECT_EQ(frame.return_point, 0x1234u);
    EXPECT_EQ(frame.frame_key, 0x55u);
    EXPECT_EQ(frame.flag, 0);
    EXPECT_EQ(frame.word, 0u);
    EXPECT_EQ(frame.marker, kNone);
    EXPECT_EQ(frame.marker2, kNone);
    ASSERT_TRUE(stack.GetTopReturn(point, address));
    EXPECT_EQ(point, 0x1234u);
    EXPECT_EQ(address, 0x4000u);

    stack.PushAddress(0x9000, 0x5678, 0);
    ASSERT_TRUE(stack.GetTopReturn(point, address));
    EXPECT_EQ(point, 0x5678u);
    EXPECT_EQ(address, 0u);
}

TEST(ProfilerCallStackTest, MarkersAreFoundFromTheTop) {
    ProfilerCallStack stack;
    EXPECT_EQ(stack.GetTopMarker(), kNone);
    EXPECT_FALSE(stack.HasTopMarker());
    EXPECT_EQ(stack.CountMarkedFrames(), 0u);
    // Bottom to top: markers 5, none, 7, 5.
    const std::uint64_t markers[] = {5, kNone, 7, 5};
    for (std::uint64_t marker : markers) {
        stack.PushAddress(0x10, 0, 0);
        if (marker != kNone) {
            stack.SetTopMarker(marker);
        }
    }
    EXPECT_TRUE(stack.HasTopMarker());
    EXPECT_EQ(stack.GetTopMarker(), 5u);
    EXPECT_EQ(stack.CountMarkedFrames(), 2u);
    struct Case {
        std::uint64_t value;
        std::uint32_t depth;
    };
    const Case cases[] = {{5, 1}, {7, 2}, {9, 1}, {kNone, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(stack.FindMarkerDepth(c.value), c.depth) << c.value;
    }
}

TEST(ProfilerCallStackTest, FindReturnDepthPrefersTheFrameKeyAndStopsAtTheEndsOfTheRange) {
    struct Frame {
        std::uint64_t point;
        std::uint64_t key;
    };
    struct Case {
        const char* what;
        std::vector<Frame> frames; // bottom to top
        std::uint64_t address;
        std::uint64_t key;
        std::uint64_t below;
        std::uint64_t above;
        bool found;
        std::uint32_t depth;
    };
    const Case cases[] = {
        {"empty stack", {}, 0x100, 1, 8, 8, false, 1},
        {"no frame in the window", {{0x100, 1}, {0x200, 1}}, 0x300, 1, 8, 8, false, 1},
        {"exact return point at the top", {{0x100, 1}, {0x200, 1}}, 0x200, 1, 0, 0, true, 1},
        {"only the deeper frame has the key", {{0x100, 2}, {0x104, 1}}, 0x102, 2, 4, 4, true, 2},
        {"neither has the key: the upper one", {{0x100, 2}, {0x104, 1}}, 0x102, 3, 4, 4, true, 1},
        {"both have the key: the upper one", {{0x100, 2}, {0x104, 2}}, 0x102, 2, 4, 4, true, 1},
        {"lower edge of the window", {{0x100, 1}}, 0xF8, 1, 8, 0, true, 1},
        {"below the lower edge", {{0x100, 1}}, 0xF7, 1, 8, 0, false, 1},
        {"upper edge of the window", {{0x100, 1}}, 0x108, 1, 0, 8, true, 1},
        {"window below address 0", {{0x10, 1}}, 0x4, 1, 0x20, 0, true, 1},
        {"window below address 0, above the point", {{0x10, 1}}, 0x18, 1, 0x20, 0, false, 1},
        {"window above the last address", {{kTop - 1, 1}}, kTop, 1, 0, 4, true, 1},
        {"window above the last address, below the point",
         {{kTop - 1, 1}},
         kTop - 2,
         1,
         0,
         4,
         false,
         1},
        {"whole range", {{0x8000, 1}}, 0, 1, kTop, kTop, true, 1},
    };
    for (const Case& c : cases) {
        ProfilerCallStack stack;
        for (const Frame& frame : c.frames) {
            stack.PushAddress(0x10, frame.point, frame.key);
        }
        std::uint32_t depth = 99;
        EXPECT_EQ(stack.FindReturnDepth(c.address, c.key, c.below, c.above, depth), c.found)
            << c.what;
        EXPECT_EQ(depth, c.depth) << c.what;
    }
}

TEST(CallPathEntryTest, InitAndResetClearWhatTheyOwn) {
    Function function(0x4000);
    ProfilerTaskContext owner;
    CallPathEntry entry;
    entry.flags = 0xF;
    entry.word = 9;
    entry.timers.SetStart(1, 5);
    entry.Init({1, 2, 3}, &owner, &function);
    EXPECT_EQ(entry.path, (CallPath{1, 2, 3}));
    EXPECT_EQ(entry.owner, &owner);
    EXPECT_EQ(entry.function, &function);
    EXPECT_TRUE(entry.timers.Empty());
    EXPECT_EQ(entry.flags, 0u);
    EXPECT_EQ(entry.word, 0u);

    entry.flags = 0xF;
    entry.timers.SetStart(1, 5);
    entry.Reset();
    EXPECT_EQ(entry.owner, nullptr);
    EXPECT_EQ(entry.function, nullptr);
    EXPECT_TRUE(entry.timers.Empty());
    EXPECT_EQ(entry.flags, CallPathEntry::kMerged);
    EXPECT_EQ(entry.path, (CallPath{1, 2, 3}));
}

TEST(CallPathEntryTest, TimersRecordCallsAndMarkTimeRunningBackwards) {
    struct After {
        std::uint64_t start;
        bool running;
        std::uint64_t total;
        std::uint64_t pending;
        std::uint64_t longest;
        std::uint64_t shortest;
    };
    struct Case {
        const char* what;
        bool running;
        std::uint64_t start;
        std::uint64_t now;
        bool first;
        std::uint64_t duration;
        bool inaccurate;
        After after;
    };
    // The task held a total of 10 from an earlier call of 10 before each case.
    const Case cases[] = {
        {"a completed call", true, 100, 130, false, 30, false, {100, true, 40, 0, 30, 10}},
        {"the first sample", true, 100, 130, true, 30, false, {100, true, 30, 0, 30, 30}},
        {"one tick before the start", true, 100, 99, false, 0, true, {100, true, 10, 0, 10, 0}},
        {"one tick before the start, first", true, 100, 99, true, 0, true, {100, true, 0, 0, 0, 0}},
        {"a timer that does not run",
         false,
         100,
         130,
         false,
         0,
         false,
         {100, false, 10, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        Function function(0x4000);
        CallPathEntry entry = Entry({}, nullptr, &function);
        entry.timers.Set(3, 10);
        entry.timers.SetStart(3, c.start);
        entry.timers.SetStarted(3, c.running);
        EXPECT_EQ(entry.StopTimer(3, c.now, c.first), c.duration) << c.what;
        const CounterInterval& time = *entry.timers.Find(3);
        EXPECT_EQ(time.startValue, c.after.start) << c.what;
        EXPECT_EQ(time.started != 0, c.after.running) << c.what;
        EXPECT_EQ(time.total, c.after.total) << c.what;
        EXPECT_EQ(time.pending, c.after.pending) << c.what;
        EXPECT_EQ(time.max, c.after.longest) << c.what;
        EXPECT_EQ(time.min, c.after.shortest) << c.what;
        EXPECT_EQ((entry.flags & CallPathEntry::kInaccurate) != 0, c.inaccurate) << c.what;
        EXPECT_EQ((function.flags & CallPathEntry::kInaccurate) != 0, c.inaccurate) << c.what;
    }
}

TEST(CallPathEntryTest, StopAndAccumulateAddsToTheCallInProgressAndStops) {
    Function function(0x4000);
    CallPathEntry entry = Entry({}, nullptr, &function);
    entry.StartTimer(1, 100);
    EXPECT_EQ(entry.StopAndAccumulate(1, 125), 25u);
    EXPECT_FALSE(entry.timers.IsStarted(1));
    EXPECT_EQ(entry.timers.GetStart(1), 0u);
    EXPECT_EQ(entry.timers.Find(1)->pending, 25u);
    EXPECT_EQ(entry.timers.CounterTotal(1), 25u);
    // A stopped timer adds nothing.
    EXPECT_EQ(entry.StopAndAccumulate(1, 500), 0u);
    EXPECT_EQ(entry.timers.CounterTotal(1), 25u);
    // The rest of the call completes it: longest and shortest see the whole call.
    entry.StartTimer(1, 200);
    EXPECT_EQ(entry.StopTimer(1, 215, false), 15u);
    EXPECT_EQ(entry.timers.Find(1)->max, 40u);
    // The first call completed is the shortest so far, not a zero the record started with.
    EXPECT_EQ(entry.timers.Find(1)->min, 40u);
    EXPECT_EQ(entry.timers.Find(1)->pending, 0u);
    EXPECT_EQ(entry.timers.CounterTotal(1), 40u);
    EXPECT_EQ(function.flags, 0u);
    entry.StartTimer(2, 50);
    EXPECT_EQ(entry.StopAndAccumulate(2, 49), 0u);
    EXPECT_EQ(function.flags, CallPathEntry::kInaccurate);
    EXPECT_FALSE(entry.timers.IsStarted(2));
}

TEST(CallPathEntryTest, MergeFromCarriesEveryTaskOfTheOtherEntry) {
    CallPathEntry receiver = Entry({}, nullptr, nullptr);
    CallPathEntry other = Entry({}, nullptr, nullptr);
    receiver.timers.Set(1, 10);
    other.timers.Set(1, 5);
    other.timers.Set(2, 7);
    receiver.MergeFrom(other);
    EXPECT_EQ(receiver.timers.CounterTotal(1), 15u);
    ASSERT_TRUE(receiver.timers.Contains(2));
    EXPECT_EQ(receiver.timers.CounterTotal(2), 7u);
    EXPECT_EQ(receiver.timers.Find(2)->max, 7u);
    EXPECT_TRUE(other.Merged());
    EXPECT_FALSE(receiver.Merged());
}

TEST(CallPathTableTest, FindOrCreateKeepsOneEntryPerOwnerAndPathInInsertionOrder) {
    Function f(0x4000);
    Function g(0x3000);
    ProfilerTaskContext first;
    ProfilerTaskContext second;
    CallPathTable table;
    EXPECT_EQ(table.FindOrCreate({1}, nullptr, &first), nullptr);
    CallPathEntry* a = table.FindOrCreate({1, 2}, &f, &first);
    CallPathEntry* b = table.FindOrCreate({1, 2}, &f, &second);
    CallPathEntry* c = table.FindOrCreate({1}, &f, &first);
    CallPathEntry* d = table.FindOrCreate({1, 2}, &g, &first);
    EXPECT_EQ(table.FindOrCreate({1, 2}, &f, &first), a);
    EXPECT_EQ(table.FindOrCreate({1}, &f, &first), c);
    EXPECT_EQ(table.All().size(), 4u);
    std::vector<const CallPathEntry*> order;
    for (const auto& entry : table.All()) {
        order.push_back(&entry.second);
    }
    EXPECT_EQ(order, (std::vector<const CallPathEntry*>{d, a, b, c}));
    EXPECT_EQ(b->owner, &second);
    EXPECT_EQ(c->path, (CallPath{1}));
    EXPECT_EQ(d->function, &g);
}

TEST(CallPathTableTest, EnterAndLeaveTimeEveryTaskWithAKey) {
    Function f(0x4000);
    ProfilerTaskContext owner;
    CallPathTable table;
    ProfilerTaskTable tasks{
        {ProfilerTaskKey{1}, 100}, {std::nullopt, 100}, {ProfilerTaskKey{2}, 50}};
    CallPathEntry* entry = table.Enter({0}, &f, &owner, tasks);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->timers.Entries().size(), 2u);
    EXPECT_TRUE(entry->timers.IsStarted(1));
    EXPECT_EQ(entry->timers.GetStart(2), 50u);
    tasks = {{ProfilerTaskKey{1}, 160}, {ProfilerTaskKey{2}, 40}, {ProfilerTaskKey{4}, 70}};
    std::map<ProfilerTaskKey, std::uint64_t> durations{{9, 9}};
    table.Leave({0}, &f, &owner, tasks, durations);
    EXPECT_EQ(durations,
              (std::map<ProfilerTaskKey, std::uint64_t>{{1, 60}, {2, 0}, {4, 0}, {9, 9}}));
    EXPECT_EQ(table.FindOrCreate({0}, &f, &owner)->timers.CounterTotal(1), 60u);
    EXPECT_EQ(entry->flags & CallPathEntry::kInaccurate, CallPathEntry::kInaccurate);
    EXPECT_EQ(table.All().size(), 1u);
}

TEST(ProfilerCallStackTest, SuspendingChargesTheFunctionsAndResumingRestartsTheTimers) {
    Function outer(0x1000);
    Function inner(0x2000);
    ProfilerCallStack other;
    ProfilerCallStack stack;
    inner.activeCalls[&other] = true;
    CallPathEntry outerEntry = Entry({}, nullptr, &outer);
    CallPathEntry innerEntry = Entry({}, nullptr, &inner);
    stack.Push(&outerEntry, 0, 0);
    stack.Push(&innerEntry, 0, 0);
    outerEntry.StartTimer(1, 100);
    innerEntry.StartTimer(1, 110);

    // Without another call stack nothing is stopped, but the stack counts as suspended.
    ProfilerCallStack alone;
    alone.Push(&outerEntry, 0, 0);
    alone.SuspendTiming({{ProfilerTaskKey{1}, 150}}, nullptr, nullptr);
    EXPECT_TRUE(alone.Suspended());
    EXPECT_TRUE(outerEntry.timers.IsStarted(1));

    CounterTotalMap given;
    stack.SuspendTiming({{ProfilerTaskKey{1}, 150}, {std::nullopt, 999}}, &other, &given);
    EXPECT_TRUE(stack.Suspended());
    EXPECT_FALSE(outerEntry.timers.IsStarted(1));
    EXPECT_FALSE(innerEntry.timers.IsStarted(1));
    EXPECT_EQ(outerEntry.timers.Find(1)->pending, 50u);
    EXPECT_EQ(innerEntry.timers.Find(1)->pending, 40u);
    // The outer function is charged and the given accumulator sums it; the inner one is not
    // charged for the other stack, so the outer function's callee totals stay empty.
    EXPECT_EQ(outer.counters.CounterTotal(1), 50u);
    EXPECT_EQ(outer.counters.Find(1)->pending, 50u);
    EXPECT_EQ(inner.counters.CounterTotal(1), 0u);
    EXPECT_EQ(given.Entries(), (std::map<ProfilerTaskKey, std::uint64_t>{{1, 50}}));
    EXPECT_TRUE(outer.calleeTotals.Empty());
    // A second suspension changes nothing.
    stack.SuspendTiming({{ProfilerTaskKey{1}, 400}}, &other, &given);
    EXPECT_EQ(outer.counters.CounterTotal(1), 50u);

    stack.ResumeTiming({{ProfilerTaskKey{1}, 300}, {std::nullopt, 0}});
    EXPECT_FALSE(stack.Suspended());
    EXPECT_EQ(outerEntry.timers.GetStart(1), 300u);
    EXPECT_TRUE(innerEntry.timers.IsStarted(1));

    // With the frame's flag set the inner function is charged, into the outer's callee totals.
    stack.MutableFrames()[1].flag = 1;
    stack.SuspendTiming({{ProfilerTaskKey{1}, 305}}, &other, nullptr);
    EXPECT_EQ(inner.counters.CounterTotal(1), 5u);
    EXPECT_EQ(outer.calleeTotals.Entries(), (std::map<ProfilerTaskKey, std::uint64_t>{{1, 5}}));

    // Resetting the times flushes what is pending into longest and shortest.
    stack.ResetTimes();
    EXPECT_EQ(outerEntry.timers.Find(1)->pending, 0u);
    EXPECT_EQ(outerEntry.timers.Find(1)->max, 55u);
    EXPECT_EQ(outer.counters.Find(1)->max, 55u);
    EXPECT_EQ(inner.counters.Find(1)->pending, 0u);
}

// An entry of an index to fill: its path and its owner's key.
struct IndexCase {
    CallPath path;
    std::uint32_t owner;
};

class CallPathIndexTest : public ::testing::Test {
protected:
    ProfilerTaskContext* Owner(std::uint32_t key) {
        ProfilerTaskContext& owner = owners_[key];
        owner.ownerKey = key;
        return &owner;
    }
    // Task 1 of the entries made gets the totals 10, 20, 30 and so on.
    std::vector<CallPathEntry*> Fill(CallPathIndex& index, CProfilerFunctionRecord* function,
                                     const std::vector<IndexCase>& cases) {
        std::vector<CallPathEntry*> made;
        std::uint64_t total = 10;
        for (const IndexCase& c : cases) {
            CallPathEntry& entry = index.Add(Entry(c.path, Owner(c.owner), function));
            entry.timers.Set(1, total);
            total += 10;
            made.push_back(&entry);
        }
        return made;
    }
    static std::vector<std::pair<CallPath, std::uint64_t>> Contents(CallPathIndex& index) {
        std::vector<std::pair<CallPath, std::uint64_t>> contents;
        for (auto& entry : index) {
            contents.emplace_back(entry.second.path, entry.second.timers.CounterTotal(1));
        }
        return contents;
    }

    std::map<std::uint32_t, ProfilerTaskContext> owners_;
};

TEST_F(CallPathIndexTest, ConsolidateFoldsEqualKeysIntoTheSmallestOwner) {
    using Kept = std::vector<std::pair<CallPath, std::uint64_t>>;
    struct Case {
        const char* what;
        std::vector<IndexCase> entries;
        Kept after;
    };
    const Case cases[] = {
        {"three callers of one function",
         {{{0xA, 0xB}, 7}, {{0xC, 0xB}, 3}, {{0xD, 0xB}, 5}},
         {{{0xC, 0xB}, 60}}},
        {"an earlier entry of a shared owner key takes no part",
         {{{0xA, 0xB}, 3}, {{0xC, 0xB}, 3}, {{0xD, 0xB}, 5}},
         {{{0xA, 0xB}, 10}, {{0xC, 0xB}, 50}}},
        {"different keys stay apart",
         {{{0xA, 0xB}, 7}, {{0xA, 0xC}, 3}, {{0xB}, 5}},
         {{{0xA, 0xB}, 10}, {{0xA, 0xC}, 20}, {{0xB}, 30}}},
        {"a path of one element and an empty path have the same key",
         {{{0xB}, 5}, {{}, 1}},
         {{{}, 30}}},
        {"one owner alone keeps its entries",
         {{{0xA, 0xB}, 4}, {{0xC, 0xB}, 4}},
         {{{0xA, 0xB}, 10}, {{0xC, 0xB}, 20}}},
    };
    for (const Case& c : cases) {
        Function function(0xF);
        Fill(function.callNodes, &function, c.entries);
        function.callNodes.Consolidate();
        EXPECT_EQ(Contents(function.callNodes), c.after) << c.what;
    }
}

TEST_F(CallPathIndexTest, EntriesWithoutOwnerTakeNoPart) {
    Function function(0xF);
    std::vector<CallPathEntry*> made =
        Fill(function.callNodes, &function, {{{0xA, 0xB}, 7}, {{0xC, 0xB}, 3}, {{0xD, 0xB}, 5}});
    made[1]->owner = nullptr;
    function.callNodes.Consolidate();
    EXPECT_EQ(Contents(function.callNodes), (std::vector<std::pair<CallPath, std::uint64_t>>{
                                                {{0xC, 0xB}, 20}, {{0xD, 0xB}, 40}}));
}

TEST_F(CallPathIndexTest, ConsolidationKeepsTheTimeOfTasksOnlyAFoldedEntryHad) {
    Function function(0xF);
    std::vector<CallPathEntry*> made =
        Fill(function.callNodes, &function, {{{0xA, 0xB}, 7}, {{0xC, 0xB}, 3}});
    made[0]->timers.Set(2, 25);
    function.callNodes.Consolidate();
    ASSERT_EQ(function.callNodes.size(), 1u);
    const CallPathEntry& kept = function.callNodes.begin()->second;
    EXPECT_EQ(kept.path, (CallPath{0xC, 0xB}));
    EXPECT_EQ(kept.timers.CounterTotal(1), 30u);
    EXPECT_EQ(kept.timers.CounterTotal(2), 25u);
}

TEST_F(CallPathIndexTest, LookupsWalkEntriesOfOnePath) {
    Function f(0xF);
    Function g(0xE);
    CallPathIndex index;
    std::vector<CallPathEntry*> made = Fill(index, &f, {{{1, 2}, 1}, {{3}, 1}, {{1, 2}, 2}});
    CallPathEntry& other = index.Add(Entry({1, 2}, Owner(1), &g));
    CallPathEntry& none = index.Add(Entry({1, 2}, Owner(1), nullptr));
    std::vector<CallPathEntry*> walked;
    CallPathIndex::iterator at = index.begin();
    while (CallPathEntry* entry = index.NextWithPath({1, 2}, at)) {
        walked.push_back(entry);
    }
    EXPECT_EQ(walked, (std::vector<CallPathEntry*>{made[0], made[2], &other, &none}));
    EXPECT_EQ(at, index.end());
    EXPECT_EQ(index.FindEntry({1, 2}, 0xF, nullptr), made[0]);
    EXPECT_EQ(index.FindEntry({1, 2}, 0xF, Owner(2)), made[2]);
    EXPECT_EQ(index.FindEntry({1, 2}, 0xE, Owner(2)), nullptr);
    EXPECT_EQ(index.FindEntry({1, 2}, 0xE, nullptr), &other);
    EXPECT_EQ(index.FindEntry({3}, 0xE, nullptr), nullptr);
    index.ResetTimers();
    for (auto& entry : index) {
        EXPECT_TRUE(entry.second.timers.Empty());
    }
    EXPECT_TRUE(ContainsAddress({0x10, 0x20}, 0x20));
    EXPECT_FALSE(ContainsAddress({0x10, 0x20}, 0x18));
}

// A call finds its entry by the caller's entry once the path found it: the same entry as the
// path gives, its timers started at the event's counters; a path that is not the caller's own
// is never found by the caller, and entries that go are forgotten.
TEST_F(CallPathIndexTest, EnterBelowFindsByTheCallerWhatThePathFinds) {
    Function f(0xF);
    Function g(0xE);
    CallPathEntry caller = Entry({0xA}, Owner(1), &f);
    CallPathIndex& index = f.callNodes;

    CallPathEntry* foreign = index.EnterBelow(&caller, {0xB, 0xF}, &g, Owner(1), {{1, 5}});
    ASSERT_NE(foreign, nullptr);
    CallPathEntry* first = index.EnterBelow(&caller, {0xA, 0xF}, &g, Owner(1), {{1, 100}});
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, foreign);
    EXPECT_EQ(first->path, (CallPath{0xA, 0xF}));
    EXPECT_EQ(index.FindByPath({0xA, 0xF}, 0xE, Owner(1)), first);
    EXPECT_EQ(index.EnterBelow(&caller, {0xA, 0xF}, &g, Owner(1), {{0, 3}, {1, 150}}), first);
    EXPECT_EQ(first->timers.GetStart(1), 150u);
    EXPECT_EQ(first->timers.GetStart(0), 3u);
    EXPECT_TRUE(first->timers.IsStarted(0));
    CallPathEntry* other = index.EnterBelow(&caller, {0xA, 0xF}, &g, Owner(2), {});
    EXPECT_NE(other, first);
    EXPECT_EQ(other->owner, Owner(2));
    EXPECT_EQ(index.size(), 3u);

    // Below the root: the empty path, found again without a caller.
    CallPathEntry* top = index.EnterBelow(nullptr, {}, &g, Owner(1), {});
    EXPECT_EQ(top->path, CallPath{});
    EXPECT_EQ(index.EnterBelow(nullptr, {}, &g, Owner(1), {}), top);
    EXPECT_EQ(index.EnterBelow(&caller, {0xA, 0xF}, nullptr, Owner(1), {}), nullptr);

    first->flags |= CallPathEntry::kMerged;
    index.EraseMerged();
    EXPECT_EQ(index.size(), 3u);
    CallPathEntry* again = index.EnterBelow(&caller, {0xA, 0xF}, &g, Owner(1), {{1, 7}});
    EXPECT_EQ(again->path, (CallPath{0xA, 0xF}));
    EXPECT_EQ(again->owner, Owner(1));
    EXPECT_EQ(index.FindByPath({0xA, 0xF}, 0xE, Owner(1)), again);
    EXPECT_EQ(index.size(), 4u);
    index.Clear();
    EXPECT_EQ(index.EnterBelow(nullptr, {}, &g, Owner(1), {})->path, CallPath{});
    EXPECT_EQ(index.size(), 1u);
}

TEST_F(CallPathIndexTest, ConsolidateAllFoldsTheTopLevelWithTheFunctionsIndexes) {
    Function f(0xF);
    // f's own index: two entries of one key under owners 4 and 2.
    std::vector<CallPathEntry*> callees = Fill(f.callNodes, &f, {{{0xA, 0xB}, 4}, {{0xC, 0xB}, 2}});
    CallPathIndex top;
    std::vector<CallPathEntry*> callers = Fill(top, &f, {{{0x1}, 6}, {{0x2}, 5}});
    top.ConsolidateAll();
    EXPECT_EQ(Contents(f.callNodes),
              (std::vector<std::pair<CallPath, std::uint64_t>>{{{0xC, 0xB}, 30}}));
    EXPECT_EQ(Contents(top), (std::vector<std::pair<CallPath, std::uint64_t>>{{{0x2}, 30}}));
    (void)callees;
    (void)callers;
}

TEST_F(CallPathIndexTest, DropUnusedRemovesEntriesOfUncountedFunctions) {
    Function counted(0xF);
    counted.counters.Add(0, 1, false);
    Function unused(0xE);
    CallPathIndex index;
    Fill(index, &counted, {{{1}, 1}});
    Fill(index, &unused, {{{2}, 1}});
    Fill(index, nullptr, {{{3}, 1}});
    index.DropUnused();
    EXPECT_EQ(Contents(index),
              (std::vector<std::pair<CallPath, std::uint64_t>>{{{1}, 10}, {{3}, 10}}));
}

} // namespace
