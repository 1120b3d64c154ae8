// Task contexts and the task table: frame-pointer spans, switch addresses and their history,
// switching between contexts with the counters stopped and restarted, and the selections by
// address.

#include "debug/profilers/trace_profile/profiler_function_record.h"
#include "debug/profilers/trace_profile/profiler_task_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives task contexts and the table that holds them with hand-set addresses and counters. A
// context gathers a frame-pointer span, a switch address and its last counters; SwitchContext
// fills these from an event, stops the timers of the context being left and restarts those of the
// one entered. The selections then use that state to find a context again, first by entry or
// switch address and then by whether the frame pointer lies in its span. The all-ones value is the
// frame pointer that counts as absent, and the low bound of a span not yet opened.
constexpr std::uint64_t kOnes = ~std::uint64_t{0};

CProfilerTraceEvent At(std::uint64_t recordAddress, std::uint64_t counter) {
    CProfilerTraceEvent event;
    event.recordAddress = recordAddress;
    event.counters[1] = counter;
    return event;
}

TEST(TaskContextTest, SpanOpensAtTheFirstValidFramePointer) {
    struct Case {
        std::vector<std::uint64_t> pointers;
        std::uint64_t low;
        std::uint64_t high;
        std::uint64_t last;
    };
    // Neither 0 nor all ones opens a span, but once one is open a 0 counts like any other pointer.
    // The pointers 0x800, 0x700, 0x900, 0 end with low 0 and high 0x900, while a leading 0 leaves
    // no trace.
    const Case cases[] = {
        {{0}, kOnes, 0, kOnes},
        {{kOnes}, kOnes, 0, kOnes},
        {{0x800}, 0x800, 0x800, 0x800},
        {{0x800, 0x700, 0x900, 0}, 0, 0x900, 0},
        {{0, 0x800, 0x7F0}, 0x7F0, 0x800, 0x7F0},
    };
    for (const Case& c : cases) {
        ProfilerTaskContext context;
        context.Init(4);
        for (std::uint64_t pointer : c.pointers) {
            context.UpdateSpan(pointer);
        }
        EXPECT_EQ(context.framePointerLow, c.low);
        EXPECT_EQ(context.framePointerHigh, c.high);
        EXPECT_EQ(context.lastFramePointer, c.last);
    }
    ProfilerTaskContext fresh;
    fresh.Init(4);
    fresh.UpdateSpan(0);
    for (std::uint64_t pointer : {std::uint64_t{0}, std::uint64_t{0x800}, kOnes}) {
        // An unopened span has its low bound at all ones and its high bound at 0, so no pointer
        // lies between them, not even those two values themselves.
        EXPECT_FALSE(fresh.InSpan(pointer));
    }
}

TEST(TaskContextTest, PopSwitchAddress) {
    ProfilerTaskContext context;
    context.Init(1);
    context.switchAddress = 0x55;
    context.PopSwitchAddress();
    EXPECT_EQ(context.switchAddress, 0u);
    context.switchHistory = {0x10};
    context.switchAddress = 0x55;
    context.PopSwitchAddress();
    EXPECT_EQ(context.switchAddress, 0u);
    EXPECT_TRUE(context.switchHistory.empty());
    context.switchHistory = {0x10, 0x20};
    // The newest history entry becomes the switch address only when another is left beneath it:
    // {0x10, 0x20} gives 0x20 and keeps 0x10, while the single entry {0x10} above was dropped and
    // gave 0.
    context.PopSwitchAddress();
    EXPECT_EQ(context.switchAddress, 0x20u);
    EXPECT_EQ(context.switchHistory, (std::vector<std::uint64_t>{0x10}));
}

class TaskTableTest : public ::testing::Test {
protected:
    TaskTableTest() {
        function_.InitNamed("f", 0x1000, 0x1040);
        parent_.InitEmpty(true);
    }

    // A frame of the function in the context with its counter 1 started at the value.
    CallPathEntry* Push(ProfilerTaskContext& context, std::uint64_t counter) {
        // The node is entered under the context's present stack path before the frame is pushed,
        // so the path is that of the caller. It is returned so that a test can read its timers.
        CallPathEntry* node =
            parent_.callNodes.Enter(context.stack.Path(), &function_, &context, {{1, counter}});
        context.PushFrameAt(node, 0x1000, 0x800);
        context.SetActive(function_, true);
        context.stack.Top()->flag = 1;
        return node;
    }

    // Members are destroyed in reverse order, so the call nodes held by parent_ go before the
    // function and the contexts they were entered with.
    CProfilerTaskTable table_;
    CProfilerFunctionRecord function_;
    CProfilerFunctionRecord parent_;
};

TEST_F(TaskTableTest, SwitchSuspendsTheContextLeftAndResumesTheOneEntered) {
    ProfilerTaskContext* first = table_.FindOrCreate(1);
    ProfilerTaskContext* second = table_.FindOrCreate(2);
    table_.current = first;
    CallPathEntry* node = Push(*first, 100);

    EXPECT_EQ(table_.SwitchContext(first, second, 0, At(0x2000, 130), &parent_, false), second);
    EXPECT_TRUE(first->stack.Suspended());
    EXPECT_EQ(first->switchAddress, 0x2000u);
    EXPECT_EQ(first->lastCounters.at(1), 130u);
    // The 130 - 100 = 30 counted so far is pending and not yet a total, because the frame is still
    // open; the parent's callee total receives the same 30 at once.
    EXPECT_EQ(node->timers.Find(1)->pending, 30u);
    EXPECT_FALSE(node->timers.IsStarted(1));
    EXPECT_EQ(function_.counters.Find(1)->pending, 30u);
    EXPECT_EQ(parent_.calleeTotals.CounterTotal(1), 30u);

    EXPECT_EQ(table_.SwitchContext(second, first, 0, At(0x2100, 150), &parent_, false), first);
    EXPECT_FALSE(first->stack.Suspended());
    // The timer restarts at the counter of the switch back, so the 20 between 130 and 150, spent
    // in the other context, are not charged to this frame.
    EXPECT_EQ(node->timers.GetStart(1), 150u);
    EXPECT_TRUE(node->timers.IsStarted(1));

    // To itself: the switch address and counters only.
    EXPECT_EQ(table_.SwitchContext(first, first, 0, At(0x2200, 170), &parent_, false), first);
    EXPECT_FALSE(first->stack.Suspended());
    EXPECT_EQ(first->switchAddress, 0x2200u);
    EXPECT_EQ(first->lastCounters.at(1), 170u);
    // Without a parent nothing switches.
    EXPECT_EQ(table_.SwitchContext(first, second, 0, At(0x2300, 180), nullptr, false), first);
    // The refused switch hands back the context it was asked to leave, which keeps running.
    EXPECT_FALSE(first->stack.Suspended());
}

TEST_F(TaskTableTest, AnonymousContextsAndInterruptContexts) {
    ProfilerTaskContext* first = table_.FindOrCreate(7);
    table_.current = first;
    ProfilerTaskContext* made =
        table_.SwitchContext(first, nullptr, 0x900, At(0x10, 1), &parent_, true);
    ASSERT_NE(made, nullptr);
    // A null target makes a new context numbered from the table's own count, which starts at 1 and
    // has nothing to do with the current task 7. The frame pointer 0x900 opens its span, and the
    // final argument marks it as an interrupt.
    EXPECT_EQ(made->TaskNumber(), 1u);
    EXPECT_TRUE(made->interrupt);
    EXPECT_EQ(made->framePointerLow, 0x900u);
    EXPECT_EQ(table_.nextAnonymous, 2u);
    // An interrupt context records no switch address.
    table_.SwitchContext(made, first, 0, At(0x20, 2), &parent_, false);
    EXPECT_EQ(made->switchAddress, 0u);
    // Still the address from the first switch: entering a context leaves its switch address alone.
    EXPECT_EQ(first->switchAddress, 0x10u);
    table_.Clear();
    EXPECT_TRUE(table_.All().empty());
    EXPECT_EQ(table_.current, nullptr);
    EXPECT_EQ(table_.nextAnonymous, 1u);
}

TEST_F(TaskTableTest, TaskNumbersCompareUnsigned) {
    for (std::uint32_t task : {0xFFFFFFFFu, 0xFFFFFFFDu, 3u, 0xFFFFFFFEu, 0u}) {
        // All five contexts share one entry address, so the lookups below have to choose among
        // several matches.
        table_.FindOrCreate(task)->entryAddress = 0x4000;
    }
    std::vector<std::uint32_t> order;
    for (const auto& context : table_.All()) {
        order.push_back(context.first);
    }
    // Compared as signed numbers, 0xFFFFFFFD to 0xFFFFFFFF would be negative and come before 0.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 3, 0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu}));
    // Several matches, the frame pointer in no span: the later match.
    EXPECT_EQ(table_.FindByEntryAddress(0x4000, 0x800)->TaskNumber(), 0xFFFFFFFFu);
    // One pointer opens a span of just 0x800, which is enough for task 3 to win over the later
    // matches.
    table_.Find(3)->UpdateSpan(0x800);
    EXPECT_EQ(table_.FindByEntryAddress(0x4000, 0x800)->TaskNumber(), 3u);
    EXPECT_EQ(table_.FindByEntryAddress(0x4004, 0x800), nullptr);
}

TEST_F(TaskTableTest, ResumeWindowAndInterruptedContext) {
    ProfilerTaskContext* wide = table_.FindOrCreate(1);
    ProfilerTaskContext* narrow = table_.FindOrCreate(2);
    // With the same switch address in both, only the frame pointer can tell the two contexts
    // apart.
    wide->switchAddress = narrow->switchAddress = 0x1000;
    wide->UpdateSpan(0x100);
    wide->UpdateSpan(0x900);
    narrow->UpdateSpan(0x400);
    narrow->UpdateSpan(0x500);
    CProfilerTraceEvent event;
    event.address = 0x1004;
    event.framePointer = 0x450;
    // 0x1004 is 4 past the switch address, inside the window of 8. The pointer 0x450 lies in both
    // spans, and the context with the tighter one, 0x400 to 0x500, is chosen.
    EXPECT_EQ(table_.SelectByResumeWindow(event, 8, 8, false, false), narrow);
    event.framePointer = 0x800;
    // 0x800 is outside the tighter span, which leaves only the wide one.
    EXPECT_EQ(table_.SelectByResumeWindow(event, 8, 8, false, false), wide);
    event.address = 0x1010;
    // 0x1010 is 16 past the switch address, so the window rules out both contexts whatever their
    // spans.
    EXPECT_EQ(table_.SelectByResumeWindow(event, 8, 8, false, false), nullptr);

    std::uint32_t count = 0;
    EXPECT_EQ(table_.FindInterruptedContext(0x1004, 0x450, count), narrow);
    // The count covers both contexts that match by address, not just the one returned.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(table_.FindInterruptedContext(0x1005, 0x450, count), nullptr);
    // A failed search also writes the count, so the 2 from the call before does not linger.
    EXPECT_EQ(count, 0u);
}

} // namespace
