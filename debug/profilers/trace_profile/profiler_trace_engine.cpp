#include "debug/profilers/trace_profile/profiler_trace_engine.h"

#include "debug/profilers/trace_profile/profiler_trace_profile.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

const char* const CProfilerKorvaTraceEngine::kFrameLimitText =
    "Profiler Call/Return stack reached limit of 255";

namespace {

// What the context's IsActive answers, inline at every frame left.
bool ActiveOn(const CProfilerFunctionRecord& function, const ProfilerTaskContext& context) {
    const auto mark = function.activeCalls.find(&context.stack);
    return mark != function.activeCalls.end() && mark->second;
}

// The function of the context's top frame: the root function for an empty stack, null for a
// frame without one.
inline CProfilerFunctionRecord* TopFunctionOf(CProfilerTraceProfile& profile,
                                              ProfilerTaskContext& context) {
    const ProfilerStackFrame* top = context.stack.Top();
    if (top != nullptr && top->entry != nullptr && top->entry->function != nullptr) {
        return top->entry->function;
    }
    return context.stack.Frames().empty() ? &profile.rootFunction : nullptr;
}

// One sample at the event's address when it counts (at the call instruction for a return) and
// one at its record address unless that is the address counted.
inline void RecordEventHits(CProfilerHitList& hits, const CProfilerTraceEvent& event,
                            bool addressCounts) {
    std::uint64_t counted = CProfilerTraceEvent::kAbsent;
    if (addressCounts && event.HasAddress()) {
        counted = event.address;
        hits.AddSample(
            event.kind == CProfilerTraceEvent::kReturn ? event.address - 4 : event.address, 1);
    }
    if (event.HasRecordAddress() && event.recordAddress != counted) {
        hits.AddSample(event.recordAddress, 1);
    }
}

// Completes the call of a frame left at the values of the ids 1 to n (the value of id i + 1 at
// index i): each started timer of the node takes the time since its start, the function record
// the same time and the parent's callee totals too. Every table holds the ids. Whether a counter
// ran backwards, which completes the call with nothing.
bool StopFrameFromOne(CallPathEntry& node, CProfilerFunctionRecord& record,
                      CProfilerFunctionRecord& parent, const CounterValue* values, std::size_t n) {
    auto* const timers = node.timers.DirectSlots() + 1;
    auto* const own = record.counters.DirectSlots() + 1;
    auto* const callees = parent.calleeTotals.DirectSlots() + 1;
    bool backwards = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t elapsed = timers[i].second.Complete(values[i].second, backwards);
        own[i].second.Add(elapsed, false);
        callees[i].second += elapsed;
    }
    return backwards;
}

} // namespace

void CProfilerTraceEngineBase::SetRootCounter(std::uint64_t value) {
    profile_.rootNode.timers.Set(0, value);
}

void CProfilerTraceEngineBase::AddRootCounter(std::uint64_t value) {
    profile_.rootNode.timers.Add(0, value, false);
}

void CProfilerKorvaTraceEngine::ProcessEvent(const CProfilerTraceEvent& event) {
    switch (event.kind) {
    case CProfilerTraceEvent::kSample:
        OnSample(event);
        break;
    case CProfilerTraceEvent::kTaskUnwind:
        OnTaskUnwind(event);
        break;
    case CProfilerTraceEvent::kFinish:
        OnFinish(event);
        break;
    default:
        OnFlowEvent(event);
        break;
    }
}

ProfilerTaskContext* CProfilerKorvaTraceEngine::ActiveContext(const CProfilerTraceEvent& event) {
    CProfilerTaskTable& tasks = profile_.tasks;
    return tasks.activeInterrupt != nullptr ? tasks.activeInterrupt
                                            : tasks.FindOrCreate(event.task);
}

ProfilerTaskContext* CProfilerKorvaTraceEngine::ContextFor(const CProfilerTraceEvent& event) {
    CProfilerTaskTable& tasks = profile_.tasks;
    const bool entry = event.kind == CProfilerTraceEvent::kInterruptEntry ||
                       event.kind == CProfilerTraceEvent::kUnknownEntry;
    // An event of the task that is executing, outside interrupts, stays in its context: a
    // context is the table's one of its task number.
    if (!entry && tasks.activeInterrupt == nullptr && tasks.current != nullptr &&
        tasks.current->ownerKey == event.task) {
        return tasks.current;
    }
    ProfilerTaskContext* target = nullptr;
    if (entry) {
        target = tasks.FindOrCreate(CProfilerTraceEvent::kInterruptTask);
        target->interrupt = true;
    } else {
        target = ActiveContext(event);
    }
    if (target == tasks.current) {
        return target;
    }
    return tasks.SwitchContext(tasks.current, target, event.framePointer, event,
                               &profile_.rootFunction, false);
}

void CProfilerKorvaTraceEngine::OnFlowEvent(const CProfilerTraceEvent& event) {
    if (event.kind == CProfilerTraceEvent::kInterruptReturn &&
        profile_.tasks.activeInterrupt == nullptr) {
        return;
    }
    ProfilerTaskContext* const before = profile_.tasks.current;
    ProfilerTaskContext* context = ContextFor(event);
    bool counts = true;
    switch (event.kind) {
    case CProfilerTraceEvent::kCall:
        if (entryPointPending_ != 0) {
            MarkEntryPoint(event);
        }
        OnCall(*context, event);
        entryPointPending_ = 0;
        break;
    case CProfilerTraceEvent::kReturn:
        OnReturn(*context, event);
        // A return to the instruction after the one last seen was already counted there.
        counts = event.HasAddress() && context->TopLastHit() != event.address - 4;
        break;
    case CProfilerTraceEvent::kInterruptReturn:
        OnInterruptReturn(*context, event);
        if (event.replay == 0) {
            ActiveContext(event)->SetTopLastHit(event.recordAddress);
        }
        break;
    case CProfilerTraceEvent::kInterruptEntry:
    case CProfilerTraceEvent::kUnknownEntry:
        if (entryPointPending_ != 0) {
            MarkEntryPoint(event);
        }
        OnInterruptEntry(*context, event);
        entryPointPending_ = 0;
        break;
    default:
        break;
    }
    if (event.replay == 0) {
        RecordEventHits(profile_.hits, event, counts);
    }
    // A switch to the context has given it the event's counters already.
    if (context == before) {
        context->lastCounters = event.counters;
    }
}

void CProfilerKorvaTraceEngine::MarkEntryPoint(const CProfilerTraceEvent& event) {
    char name[48];
    std::snprintf(name, sizeof name, "0x%08" PRIX64 " ENTRY POINT", event.address);
    profile_.rootFunction.name = name;
    profile_.rootFunction.start = event.address;
    SettleRootCounters();
    profile_.StartRootCounters(event);
}

void CProfilerKorvaTraceEngine::OnCall(ProfilerTaskContext& context,
                                       const CProfilerTraceEvent& event) {
    if (context.stack.Frames().size() > kFrameLimit - 1) {
        throw std::runtime_error(kFrameLimitText);
    }
    if (entryPointPending_ != 0) {
        profile_.rootNode.owner = &context;
    }
    if (context.stack.Suspended()) {
        context.Resume(event.counters);
    }
    if (context.taskFunction == nullptr) {
        context.entryAddress = event.address;
        CProfilerFunctionRecord* task = profile_.functions.NewTask(&context);
        if (task != nullptr) {
            context.taskFunction = task;
            CProfilerTraceEvent root = event;
            root.recordAddress = CProfilerTraceEvent::kAbsent;
            PushFrame(context, task, root, false);
        }
    }
    PushFrame(context, FunctionFor(event), event, true);
    if (event.HasReturnAddress()) {
        context.stack.SetTopMarker(event.returnAddress);
    }
}

CProfilerFunctionRecord* CProfilerKorvaTraceEngine::FunctionFor(const CProfilerTraceEvent& event) {
    CProfilerFunctionIndex& functions = profile_.functions;
    if (functions.Generation() != memoGeneration_) {
        functionMemo_.fill(FunctionMemo{});
        memoGeneration_ = functions.Generation();
    }
    const std::uint64_t address = event.address;
    // The top bits of a product spread starts that lie a power of two apart.
    FunctionMemo& memo = functionMemo_[(address * 0x9E3779B97F4A7C15ull) >> kFunctionMemoShift];
    // The record's start is the key; it and the tag are read again, a record's fields being its
    // owner's to change.
    if (memo.record != nullptr && memo.record->start == address &&
        memo.record->overlayTag == memo.range->DefaultTag()) {
        return memo.record;
    }
    if (const CProfilerAddressRange* range = functions.FindRange(address)) {
        if (CProfilerFunctionRecord* found = range->FindByStart(address)) {
            memo = FunctionMemo{range, found};
            return found;
        }
    }
    CProfilerFunctionRecord* unnamed = functions.NewNamed("", event.address, event.address);
    if (unnamed != nullptr) {
        const bool interrupt = event.kind == CProfilerTraceEvent::kInterruptEntry ||
                               event.kind == CProfilerTraceEvent::kUnknownEntry;
        unnamed->kind = interrupt ? 2 : 1;
        functions.AddFunction(unnamed);
    }
    return unnamed;
}

void CProfilerKorvaTraceEngine::PushFrame(ProfilerTaskContext& context,
                                          CProfilerFunctionRecord* record,
                                          const CProfilerTraceEvent& event, bool call) {
    if (record == nullptr) {
        return;
    }
    record->counters.Add(0, 1, false);
    if (call) {
        profile_.CountRootCall();
    }
    CProfilerFunctionRecord* parent = TopFunctionOf(profile_, context);
    if (parent == nullptr) {
        parent = &profile_.rootFunction;
    }
    // The caller's node leads to this one: below the root there is none.
    const ProfilerStackFrame* below = context.stack.Top();
    const CallPathEntry* caller = nullptr;
    if (below != nullptr) {
        caller = below->entry != nullptr && below->entry->function == parent ? below->entry
                                                                             : &profile_.rootNode;
    }
    // EnterBelow, its look-up by the caller inline: a node found by its caller before has only
    // its timers to start.
    CallPathEntry* node = parent->callNodes.FoundBelow(caller, record->start, &context);
    if (node != nullptr) {
        node->StartTimers(event.counters, true);
    } else {
        node = parent->callNodes.EnterBelow(caller, context.stack.Path(), record, &context,
                                            event.counters);
    }
    node->timers.Add(0, 1, false);
    context.PushFrameAt(node, event.recordAddress, event.framePointer);
    ProfilerStackFrame* top = context.stack.Top();
    // The outermost activation in the context sets the mark (one walk of the marks).
    if (top != nullptr) {
        bool& active = record->activeCalls[&context.stack];
        if (!active) {
            active = true;
            top->flag = 1;
        }
    }
}

void CProfilerKorvaTraceEngine::OnReturn(ProfilerTaskContext& context,
                                         const CProfilerTraceEvent& event) {
    const ProfilerCallStack& stack = context.stack;
    if (stack.Frames().size() < 2) {
        return;
    }
    if (stack.Suspended()) {
        context.Resume(event.counters);
    }
    std::size_t n = 0;
    if (event.HasAddress()) {
        n = stack.FindMarkerDepth(event.address);
        if (n == 1) {
            n = stack.CountMarkedFrames() + 1;
        }
    } else {
        n = stack.HasTopMarker() ? 2 : 1;
    }
    PopFrames(context, event, n);
}

void CProfilerKorvaTraceEngine::PopFrames(ProfilerTaskContext& context,
                                          const CProfilerTraceEvent& event, std::size_t n) {
    // The root's stop at the event's values is the same for every frame the event leaves.
    bool rootStopped = false;
    // With only small counter ids every table a frame charges holds once it was charged before,
    // the values are reached without a look-up.
    const std::uint32_t ids = event.counters.IdMask(CounterTable<std::uint64_t>::kDirectIds);
    const std::uint32_t charges = ids & ~1u;
    // The ids 1, 2, ... of a counter block: the tables' places are stepped through in turn.
    const bool fromOne = event.counters.IdsFromOne();
    for (std::size_t i = 0; i < n; ++i) {
        const ProfilerStackFrame* top = context.stack.Top();
        if (top == nullptr) {
            return;
        }
        CallPathEntry* entry = top->entry;
        CProfilerFunctionRecord* record = entry != nullptr ? entry->function : nullptr;
        const bool outermost = top->flag != 0;
        context.PopFrameAt(event.framePointer);
        if (record == nullptr) {
            continue;
        }
        if (!rootStopped) {
            StopRootCounters(event);
            rootStopped = true;
        }
        CProfilerFunctionRecord* parent = TopFunctionOf(profile_, context);
        if (parent == nullptr) {
            parent = &profile_.rootFunction;
        }
        // The frame's own node is the one of the path left, the function and the context.
        CallPathEntry* node = entry;
        if (node == nullptr || node->owner != &context) {
            node = parent->callNodes.FindByPath(context.stack.Path(), record->start, &context);
        }
        // The outermost activation in the context is charged and closes the mark; an inner one
        // is charged only when no activation is open.
        bool charged = true;
        if (outermost) {
            record->activeCalls.Close(&context.stack);
        } else {
            charged = !ActiveOn(*record, context);
        }
        if (node != nullptr && charged && fromOne && node->timers.HasDirect(ids) &&
            record->counters.HasDirect(ids) && parent->calleeTotals.HasDirect(ids)) {
            if (StopFrameFromOne(*node, *record, *parent, event.counters.begin(),
                                 event.counters.size())) {
                node->SetInaccurate(true);
            }
        } else if (node != nullptr && charged && ids != 0 && node->timers.HasDirect(ids) &&
                   record->counters.HasDirect(charges) && parent->calleeTotals.HasDirect(charges)) {
            bool backwards = false;
            event.counters.ForEach([&](CounterId id, std::uint64_t now) {
                // A counter that ran backwards completes the call with nothing.
                const std::uint64_t elapsed = node->timers.Direct(id).Complete(now, backwards);
                if (id != 0) {
                    record->counters.Direct(id).Add(elapsed, false);
                    parent->calleeTotals.Direct(id) += elapsed;
                }
            });
            if (backwards) {
                node->SetInaccurate(true);
            }
        } else if (node != nullptr && charged) {
            for (const auto& counter : event.counters) {
                const std::uint64_t elapsed = node->StopTimer(counter.first, counter.second, false);
                if (counter.first != 0) {
                    record->counters.Add(counter.first, elapsed, false);
                    parent->calleeTotals.Add(counter.first, elapsed);
                }
            }
        } else if (node != nullptr) {
            for (const auto& counter : event.counters) {
                node->StopTimer(counter.first, counter.second, false);
            }
        }
    }
}

void CProfilerKorvaTraceEngine::OnInterruptEntry(ProfilerTaskContext& context,
                                                 const CProfilerTraceEvent& event) {
    profile_.tasks.activeInterrupt = &context;
    if (context.taskFunction != nullptr) {
        if (CallPathEntry* node = profile_.FindCallNode(CallPath{context.TaskNumber()})) {
            node->timers.Add(0, 1, false);
        }
        context.taskFunction->counters.Add(0, 1, false);
    }
    OnCall(context, event);
}

void CProfilerKorvaTraceEngine::OnInterruptReturn(ProfilerTaskContext& context,
                                                  const CProfilerTraceEvent& event) {
    if (context.stack.Suspended()) {
        context.Resume(event.counters);
    }
    const std::size_t frames = context.stack.Frames().size();
    if (frames > 1) {
        PopFrames(context, event, frames - 1);
    }
    profile_.tasks.activeInterrupt = nullptr;
}

void CProfilerKorvaTraceEngine::OnTaskUnwind(const CProfilerTraceEvent& event) {
    ProfilerTaskContext& context = *profile_.tasks.FindOrCreate(event.task);
    const std::size_t frames = context.stack.Frames().size();
    if (frames > 1) {
        CProfilerTraceEvent unwind = event;
        unwind.counters = context.lastCounters;
        PopFrames(context, unwind, frames - 1);
    }
}

void CProfilerKorvaTraceEngine::OnFinish(const CProfilerTraceEvent& event) {
    ProfilerTaskContext* finished = ContextFor(event);
    if (finished != nullptr) {
        PopFrames(*finished, event, finished->stack.Frames().size());
    }
    for (const auto& entry : profile_.tasks.All()) {
        ProfilerTaskContext& context = *entry.second;
        if (&context == finished) {
            continue;
        }
        CProfilerTraceEvent last = event;
        last.counters = context.lastCounters;
        last.framePointer = context.lastFramePointer;
        PopFrames(context, last, context.stack.Frames().size());
    }
    SettleRootCounters();
    profile_.StopRootCounters(event);
    profile_.PublishRootCounters();
}

void CProfilerKorvaTraceEngine::StopRootCounters(const CProfilerTraceEvent& event) {
    // A counter block (ids 1, 2, ...) whose every counter is held already: the lowest and the
    // last of each, without a check of each id.
    const std::size_t n = event.counters.size();
    const std::uint32_t block = (2u << n) - 2u;
    if (event.counters.IdsFromOne() && (rootHeld_ & block) == block) {
        const CounterValue* values = event.counters.begin();
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t value = values[i].second;
            std::uint64_t& lowest = rootLowest_[i + 1];
            lowest = value < lowest ? value : lowest;
            rootLast_[i + 1] = value;
        }
        return;
    }
    const std::uint32_t ids = event.counters.IdMask(kHeldRootIds);
    if (ids == 0 && !event.counters.empty()) {
        // A counter beyond those held: every stop so far, then this whole one as it comes.
        SettleRootCounters();
        profile_.StopRootCounters(event);
        return;
    }
    const std::uint32_t held = rootHeld_;
    event.counters.ForEach([&](CounterId id, std::uint64_t value) {
        const std::uint64_t lowest = rootLowest_[id];
        rootLowest_[id] = (held >> id & 1u) != 0 && lowest <= value ? lowest : value;
        rootLast_[id] = value;
    });
    // The call count 0 is no counter of the root's timers.
    rootHeld_ = (held | ids) & ~1u;
}

void CProfilerKorvaTraceEngine::SettleRootCounters() {
    // The lowest value marks the root inaccurate when it lay before the start; the last one
    // leaves the time.
    for (CounterId id = 1; id < kHeldRootIds; ++id) {
        if ((rootHeld_ >> id & 1u) != 0) {
            profile_.rootNode.StopTimer(id, rootLowest_[id], true);
            profile_.rootNode.StopTimer(id, rootLast_[id], true);
        }
    }
    rootHeld_ = 0;
}

void CProfilerKorvaTraceEngine::OnSample(const CProfilerTraceEvent& event) {
    RecordEventHits(profile_.hits, event, true);
    ActiveContext(event)->SetTopLastHit(event.address);
}
