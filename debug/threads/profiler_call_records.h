#pragma once

// The records the trace-driven function profiler keeps while it follows calls and returns: the
// profiler call stack of one task, the call-path entries that time one function reached by one
// call path per task, the table that finds or creates them and the index of a function's entries
// that consolidation folds. The engine decides when to push, pop, enter and leave; these records
// decide what is stored and how times add up. Times are tick counts taken from the trace.

#include "debug/profilers/trace_profile/profiler_counters.h"
#include "debug/profilers/trace_profile/profiler_flat_table.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

// A task key of the call records is a counter id of the profile.
using ProfilerTaskKey = CounterId;
// The call path that leads to a function: one function address per caller.
using CallPath = std::deque<std::uint64_t>;

// Call paths compared from the innermost address outwards. Less answers false for paths of
// different lengths; the call-node maps order by length first and then by Less, which makes a
// strict order that keeps equal paths together.
bool CallPathEquals(const CallPath& a, const CallPath& b);
bool CallPathLess(const CallPath& a, const CallPath& b);
bool CallPathAt(const CallPath& path, std::size_t index, std::uint64_t& out);
struct CallPathOrder {
    bool operator()(const CallPath& a, const CallPath& b) const {
        if (a.size() != b.size()) {
            return a.size() < b.size();
        }
        return CallPathLess(a, b);
    }
};

// One task the engine profiles: its key (a task may have none) and its current time.
struct ProfilerTask {
    std::optional<ProfilerTaskKey> key;
    std::uint64_t now = 0;
};
using ProfilerTaskTable = std::vector<ProfilerTask>;
// Counter values of one trace event by counter id.
using ProfilerCounterValues = CounterValues;

class ProfilerCallStack;
class CProfilerFunctionRecord;
struct ProfilerTaskContext;

// Per call stack, whether a function has an activation open on it; a function is active on a
// few stacks at most, so the marks are a short list searched in order.
class ActiveCallMarks {
public:
    using value_type = std::pair<const ProfilerCallStack*, bool>;
    using const_iterator = std::vector<value_type>::const_iterator;

    bool& operator[](const ProfilerCallStack* stack) {
        for (value_type& mark : marks_) {
            if (mark.first == stack) {
                return mark.second;
            }
        }
        marks_.emplace_back(stack, false);
        return marks_.back().second;
    }
    const_iterator find(const ProfilerCallStack* stack) const {
        for (auto mark = marks_.begin(); mark != marks_.end(); ++mark) {
            if (mark->first == stack) {
                return mark;
            }
        }
        return marks_.end();
    }
    // The activation open on the stack ends; a stack without a mark gets none.
    void Close(const ProfilerCallStack* stack) {
        for (value_type& mark : marks_) {
            if (mark.first == stack) {
                mark.second = false;
                return;
            }
        }
    }
    const_iterator begin() const { return marks_.begin(); }
    const_iterator end() const { return marks_.end(); }
    bool empty() const { return marks_.empty(); }
    std::size_t size() const { return marks_.size(); }
    void clear() { marks_.clear(); }

private:
    std::vector<value_type> marks_;
};

class CallPathEntry {
public:
    static constexpr std::uint32_t kInaccurate = 1u << 1;
    static constexpr std::uint32_t kMerged = 1u << 3;

    void Init(const CallPath& path, ProfilerTaskContext* owner, CProfilerFunctionRecord* function);
    void Reset();
    void SetInaccurate(bool inaccurate);
    void StartTimer(ProfilerTaskKey task, std::uint64_t time) {
        CounterInterval& timer = timers.At(task);
        timer.startValue = time;
        timer.started = 1;
    }
    // Starts the timer of every counter of the event at its value.
    void StartTimers(const ProfilerCounterValues& counters, bool withCalls) {
        // The ids 1, 2, ... of a counter block, none of them the call count: the places of the
        // timers in turn once the timers hold them all.
        const std::size_t n = counters.size();
        if (counters.IdsFromOne() && timers.HasDirect((2u << n) - 2u)) {
            auto* const slots = timers.DirectSlots() + 1;
            const CounterValue* values = counters.begin();
            for (std::size_t i = 0; i < n; ++i) {
                slots[i].second.startValue = values[i].second;
                slots[i].second.started = 1;
            }
            return;
        }
        StartEachTimer(counters, withCalls);
    }
    void ClearTimer(ProfilerTaskKey task);
    // Records the time since the start as a completed call (as the first sample when first
    // holds); the timer keeps running. The duration recorded, 0 when nothing was.
    std::uint64_t StopTimer(ProfilerTaskKey task, std::uint64_t now, bool first) {
        CounterInterval* timer = timers.FindMutable(task);
        if (timer == nullptr) {
            return 0;
        }
        return Stop(*timer, now, first);
    }
    // The same for a small id the timers are known to hold.
    std::uint64_t StopDirectTimer(ProfilerTaskKey task, std::uint64_t now) {
        return Stop(timers.Direct(task), now, false);
    }
    // Adds the time since the start to the current call and stops the timer.
    std::uint64_t StopAndAccumulate(ProfilerTaskKey task, std::uint64_t now) {
        return Accumulate(timers.At(task), now);
    }
    // The same for a small id the timers are known to hold.
    std::uint64_t StopDirectAndAccumulate(ProfilerTaskKey task, std::uint64_t now) {
        return Accumulate(timers.Direct(task), now);
    }
    // Takes over the other entry's totals, every task of it, and marks the other merged.
    void MergeFrom(CallPathEntry& other);
    bool Merged() const { return (flags & kMerged) != 0; }

    CallPath path;
    CProfilerFunctionRecord* function = nullptr;
    ProfilerTaskContext* owner = nullptr;
    CounterIntervalMap timers;
    std::uint32_t word = 0;
    std::uint32_t flags = 0;
    // Unique to the entry among every entry made (0 for one never initialised): what the
    // entries below it are found by.
    std::uint64_t serial = 0;

private:
    // StartTimers for any ids.
    void StartEachTimer(const ProfilerCounterValues& counters, bool withCalls);
    std::uint64_t Accumulate(CounterInterval& timer, std::uint64_t now) {
        bool backwards = false;
        const std::uint64_t duration = timer.Suspend(now, backwards);
        MarkIfBackwards(backwards);
        return duration;
    }
    // A counter that ran backwards completes the call with nothing, so that the call still
    // counts for the shortest one.
    std::uint64_t Stop(CounterInterval& timer, std::uint64_t now, bool first) {
        bool backwards = false;
        std::uint64_t duration = 0;
        if (!first) {
            duration = timer.Complete(now, backwards);
        } else if (timer.started != 0) {
            duration = timer.ElapsedTo(now, backwards);
            timer.Set(duration);
        }
        MarkIfBackwards(backwards);
        return duration;
    }
    // A time that ran backwards marks the entry inaccurate.
    void MarkIfBackwards(bool backwards) {
        if (backwards) {
            SetInaccurate(true);
        }
    }
};

// A function's call-path entries, kept in the order they were added; several may share a path.
class CallPathIndex {
public:
    using Entries = std::map<std::uint64_t, CallPathEntry>;
    using iterator = Entries::iterator;

    CallPathEntry& Add(const CallPathEntry& entry);
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // From the iterator onwards, the next entry with that path; the iterator is left behind it.
    CallPathEntry* NextWithPath(const CallPath& path, iterator& from);
    // The first entry with that path whose function has that address and, when an owner is
    // given, whose owner is that owner.
    CallPathEntry* FindEntry(const CallPath& path, std::uint64_t function,
                             const ProfilerTaskContext* owner);
    // The entry of that path, function start and owner (any owner when none is given), found
    // through the entries ordered by path.
    CallPathEntry* FindByPath(const CallPath& path, std::uint64_t function,
                              const ProfilerTaskContext* owner);
    // The entry of the path, function and owner, made when missing, with every timer started at
    // its time; null without a function.
    CallPathEntry* Enter(const CallPath& path, CProfilerFunctionRecord* function,
                         ProfilerTaskContext* owner, const ProfilerTaskTable& tasks);
    // Enter with the counters of an event as the timers, for the path that is the caller entry's
    // path followed by its function (the empty path without a caller): the entry is found by the
    // caller rather than by the whole path once it was found by the path.
    CallPathEntry* EnterBelow(const CallPathEntry* caller, const CallPath& path,
                              CProfilerFunctionRecord* function, ProfilerTaskContext* owner,
                              const ProfilerCounterValues& counters);
    // The entry EnterBelow found before by the caller (null for none), the function's start and
    // the owner; null when there is none such. An entry never initialised leads to no path of
    // its own.
    CallPathEntry* FoundBelow(const CallPathEntry* caller, std::uint64_t function,
                              const ProfilerTaskContext* owner) {
        if (caller != nullptr && caller->serial == 0) {
            return nullptr;
        }
        CallPathEntry** found =
            byCaller_.Find(CallerKey{caller != nullptr ? caller->serial : 0, function, owner});
        return found != nullptr ? *found : nullptr;
    }
    // Completes a call of the existing entry for every timer; durations gets each one.
    CallPathEntry* Leave(const CallPath& path, CProfilerFunctionRecord* function,
                         ProfilerTaskContext* owner, const ProfilerTaskTable& tasks,
                         std::map<ProfilerTaskKey, std::uint64_t>& durations);
    // Destroys every entry.
    void Clear();
    // Whether an entry's function starts exactly at the address.
    bool HasNodeFor(std::uint64_t function) const;
    void ResetTimers();
    // Folds entries whose paths become equal once the outermost caller is dropped and the
    // function itself is appended, then drops the merged ones.
    void Consolidate();
    // The same across this top-level index and the indexes of the functions its entries reach.
    void ConsolidateAll();
    void EraseMerged();
    // Drops the entries of functions that were never counted.
    void DropUnused();

private:
    // EnterBelow of an entry its caller does not find: found by the path or made, then found by
    // the caller from then on when the path is the caller's own followed by its function.
    CallPathEntry* EnterNewBelow(const CallPathEntry* caller, const CallPath& path,
                                 CProfilerFunctionRecord& function, ProfilerTaskContext* owner);

    // The entries found by EnterBelow, by caller serial, function start and owner; forgotten
    // whenever an entry goes.
    struct CallerKey {
        std::uint64_t caller = 0;
        std::uint64_t function = 0;
        const ProfilerTaskContext* owner = nullptr;
        bool operator==(const CallerKey& other) const {
            return caller == other.caller && function == other.function && owner == other.owner;
        }
        std::uint64_t Hash() const {
            // Odd multipliers keep the three apart before one mix spreads them.
            return ProfilerMixBits(caller * 0x9E3779B97F4A7C15ull ^
                                   function * 0xC2B2AE3D27D4EB4Full ^
                                   reinterpret_cast<std::uintptr_t>(owner));
        }
    };

    Entries entries_;
    std::multimap<CallPath, std::uint64_t, CallPathOrder> byPath_;
    ProfilerFlatTable<CallerKey, CallPathEntry*> byCaller_;
    std::uint64_t nextKey_ = 0;
};

struct ProfilerStackFrame {
    static constexpr std::uint64_t kNoMarker = ~std::uint64_t{0};

    CallPathEntry* entry = nullptr;
    std::uint64_t return_point = 0;
    std::uint64_t frame_key = 0;
    std::uint8_t flag = 0;
    std::uint32_t word = 0;
    std::uint64_t marker = kNoMarker;
    std::uint64_t marker2 = kNoMarker;
};

class ProfilerCallStack {
public:
    // With a root the path starts with the element 0.
    explicit ProfilerCallStack(bool root = false);

    void Push(CallPathEntry* entry, std::uint64_t returnPoint, std::uint64_t frameKey);
    void PushAddress(std::uint64_t address, std::uint64_t returnPoint, std::uint64_t frameKey);
    bool Pop() {
        if (frames_.empty()) {
            return false;
        }
        frames_.pop_back();
        if (!path_.empty()) {
            path_.pop_back();
        }
        return true;
    }
    void Clear();
    void TruncateToRoot();
    ProfilerStackFrame* Top() { return frames_.empty() ? nullptr : &frames_.back(); }
    bool GetTopReturn(std::uint64_t& returnPoint, std::uint64_t& function) const;
    void SetTopMarker(std::uint64_t value) {
        if (!frames_.empty()) {
            frames_.back().marker = value;
        }
    }
    std::uint64_t GetTopMarker() const {
        return frames_.empty() ? ProfilerStackFrame::kNoMarker : frames_.back().marker;
    }
    bool HasTopMarker() const { return GetTopMarker() != ProfilerStackFrame::kNoMarker; }
    // Depth 1 is the top; 1 also when no frame carries the value.
    std::uint32_t FindMarkerDepth(std::uint64_t value) const;
    std::uint32_t CountMarkedFrames() const;
    // The depth of the first frame, from the top, whose return point lies within below and above
    // of the address, preferring one with that frame key; the window stops at the ends of the
    // address range.
    bool FindReturnDepth(std::uint64_t address, std::uint64_t frameKey, std::uint64_t below,
                         std::uint64_t above, std::uint32_t& depth) const;
    void SuspendTiming(const ProfilerTaskTable& tasks, const ProfilerCallStack* other,
                       CounterTotalMap* accumulator);
    void ResumeTiming(const ProfilerTaskTable& tasks);
    // The same with the counters of an event as the timers (all but the call count 0 unless
    // withCalls is set).
    void SuspendCounters(const ProfilerCounterValues& counters, bool withCalls,
                         const ProfilerCallStack* other, CounterTotalMap* accumulator);
    void ResumeCounters(const ProfilerCounterValues& counters, bool withCalls);
    void ResetTimes();

    const std::vector<ProfilerStackFrame>& Frames() const { return frames_; }
    const CallPath& Path() const { return path_; }
    bool Suspended() const { return suspended_; }
    std::vector<ProfilerStackFrame>& MutableFrames() { return frames_; }

private:
    // From the frame of that index upwards.
    template <class Timers>
    void SuspendWith(const Timers& timers, const ProfilerCallStack* other,
                     CounterTotalMap* accumulator, std::size_t from = 0);
    template <class Timers>
    void ResumeWith(const Timers& timers);

    std::vector<ProfilerStackFrame> frames_;
    CallPath path_;
    bool suspended_ = false;
};

// Counter values of one trace event by counter id.

// The timers of a task context for the counters of an event: every id, or every id but the call
// count 0.
ProfilerTaskTable CounterTimers(const ProfilerCounterValues& counters, bool withCalls);

// The engine's context of one task: its call stack, the frame pointers that identify the task's
// stack, the counters of its last event and the key that orders consolidation, which is the task
// number.
struct ProfilerTaskContext {
    static constexpr std::uint64_t kUnset = ~std::uint64_t{0};

    // Starts over for the task: an empty stack with room for 1,024 frames, nothing recorded.
    void Init(std::uint32_t task);
    std::uint32_t TaskNumber() const { return ownerKey; }

    // Frame pointers: the first valid one opens the span, 0 and all-ones before that leave it
    // unset.
    void UpdateSpan(std::uint64_t framePointer) {
        lastFramePointer = framePointer;
        if (framePointerLow == kUnset) {
            if (framePointer != 0 && framePointer != kUnset) {
                framePointerLow = framePointerHigh = framePointer;
            } else {
                framePointerLow = lastFramePointer = kUnset;
                framePointerHigh = 0;
            }
            return;
        }
        framePointerLow = std::min(framePointerLow, framePointer);
        framePointerHigh = std::max(framePointerHigh, framePointer);
    }
    bool InSpan(std::uint64_t framePointer) const;
    void PushFrameAt(CallPathEntry* node, std::uint64_t recordAddress, std::uint64_t framePointer) {
        UpdateSpan(framePointer);
        stack.Push(node, recordAddress, framePointer);
    }
    bool PopFrameAt(std::uint64_t framePointer) {
        UpdateSpan(framePointer);
        return stack.Pop();
    }
    void SetTopLastHit(std::uint64_t address) {
        if (ProfilerStackFrame* top = stack.Top()) {
            top->marker2 = address;
        }
    }
    std::uint64_t TopLastHit() const {
        return stack.Frames().empty() ? kUnset : stack.Frames().back().marker2;
    }
    void PopSwitchAddress();

    // Stops the counters of every frame, charging each open activation as a part of a call to
    // its function and to the caller's callee totals (the bottom frame's to the parent's).
    void Suspend(const ProfilerCounterValues& counters, CProfilerFunctionRecord* parent);
    void Resume(const ProfilerCounterValues& counters) { stack.ResumeCounters(counters, true); }
    // Every frame's node and function forget that an activation is open here.
    void ClearActivity();
    // Suspends, forgets the open activations and drops every frame, or all but the root.
    void Abandon(const ProfilerCounterValues& counters, CProfilerFunctionRecord* parent,
                 bool dropAll);
    bool IsActive(const CProfilerFunctionRecord& function) const;
    void SetActive(CProfilerFunctionRecord& function, bool active) const;

    ProfilerCallStack stack;
    std::uint32_t ownerKey = 0;
    CProfilerFunctionRecord* taskFunction = nullptr;
    std::vector<std::uint64_t> switchHistory;
    std::uint64_t entryAddress = 0;
    std::uint64_t framePointerLow = kUnset;
    std::uint64_t framePointerHigh = 0;
    std::uint64_t lastFramePointer = kUnset;
    std::uint64_t switchAddress = 0;
    std::uint64_t resumeAddress = 0;
    std::uint64_t resumeFunction = 0;
    bool interrupt = false;
    bool spare = false;
    ProfilerCounterValues lastCounters;
};

// Whether a's frame-pointer span is narrower than b's; false when either is missing.
bool NarrowerSpan(const ProfilerTaskContext* a, const ProfilerTaskContext* b);

// Call-path entries by function address; the entries of one address stay in insertion order.
class CallPathTable {
public:
    using Entries = std::multimap<std::uint64_t, CallPathEntry>;

    // Null when there is no function.
    CallPathEntry* FindOrCreate(const CallPath& path, CProfilerFunctionRecord* function,
                                ProfilerTaskContext* owner);
    // Starts the entry's timer of every task that has a key at the task's current time.
    CallPathEntry* Enter(const CallPath& path, CProfilerFunctionRecord* function,
                         ProfilerTaskContext* owner, const ProfilerTaskTable& tasks);
    // Records every keyed task's time since its start; durations gets each task's duration.
    void Leave(const CallPath& path, CProfilerFunctionRecord* function, ProfilerTaskContext* owner,
               const ProfilerTaskTable& tasks, std::map<ProfilerTaskKey, std::uint64_t>& durations);
    const Entries& All() const { return entries_; }

private:
    Entries entries_;
};

bool ContainsAddress(const std::set<std::uint64_t>& addresses, std::uint64_t address);
