/*
 * Times each function per call path and task, and folds entries whose paths come to match. A stack
 * pushes one frame per entered entry and grows the path by which the next callee is looked up; an
 * index or table finds or makes the entry for that path, function and owner, starts its timers on
 * entry and completes them on leaving. Suspending walks the frames from the outermost inwards,
 * charging elapsed ticks to the entry, its function and the caller's callee totals; resuming
 * restarts the timers at new values. Consolidation first marks entries as merged and erases them
 * only afterwards, since raw entry pointers are held in between.
 */
#include "debug/threads/profiler_call_records.h"

#include "debug/profilers/trace_profile/profiler_function_record.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace {

// Stands in for the address of an entry without a function, so its key still has a last element.
constexpr std::uint64_t kNoFunction = ~std::uint64_t{0};

// The path without its outermost caller, followed by the function's own address.
CallPath ConsolidationKey(const CallPathEntry& entry) {
    // For path [A, B, C] and function F the key is [B, C, F]. An empty path and a path of one
    // caller both give [F], so those two entries fall into the same group.
    CallPath key;
    if (!entry.path.empty()) {
        key.assign(std::next(entry.path.begin()), entry.path.end());
    }
    key.push_back(entry.function != nullptr ? entry.function->start : kNoFunction);
    return key;
}

using KeyedEntries = std::vector<std::pair<CallPath, CallPathEntry*>>;

// In each run of two or more equal keys, the last entry of every owner takes part, and the one
// of the smallest owner key takes over the times of the others.
void Fold(KeyedEntries keyed) {
    // Sorting brings equal keys together, and stability keeps them in the order they were
    // collected, which decides below which entry of an owner is the last. The order between
    // different keys has no effect on the result.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const KeyedEntries::value_type& a, const KeyedEntries::value_type& b) {
                         return a.first < b.first;
                     });
    for (auto run = keyed.begin(); run != keyed.end();) {
        const auto runEnd = std::find_if(
            run, keyed.end(), [&run](const auto& pair) { return pair.first != run->first; });
        if (std::distance(run, runEnd) >= 2) {
            // With owner keys 3, 1, 3 in a run, the map ends as 1 -> second entry, 3 -> third
            // entry: the second receives the third's times, and the first stays as it is. Entries
            // without an owner are left out, and a run with a single owner merges nothing.
            std::map<std::uint32_t, CallPathEntry*> byOwner;
            for (auto pair = run; pair != runEnd; ++pair) {
                if (pair->second->owner != nullptr) {
                    byOwner[pair->second->owner->ownerKey] = pair->second;
                }
            }
            if (!byOwner.empty()) {
                CallPathEntry* receiver = byOwner.begin()->second;
                for (auto other = std::next(byOwner.begin()); other != byOwner.end(); ++other) {
                    receiver->MergeFrom(*other->second);
                }
            }
        }
        run = runEnd;
    }
}

// The counters of an event taken as the timers of the call records.
struct EventCallTimers {
    const ProfilerCounterValues& counters;
    bool withCalls;
};

template <class Visit>
void ForEachCallTimer(const ProfilerTaskTable& tasks, Visit visit) {
    for (const ProfilerTask& task : tasks) {
        // A task without a key has no timer to address, so it is passed over.
        if (task.key) {
            visit(*task.key, task.now);
        }
    }
}

template <class Visit>
void ForEachCallTimer(const EventCallTimers& timers, Visit visit) {
    for (const auto& counter : timers.counters) {
        if (timers.withCalls || counter.first != 0) {
            visit(counter.first, counter.second);
        }
    }
}

// The bits of the small counter ids the timers visit, when they are all small: what the tables
// of a frame are checked for once, so that each is then reached without a look-up. 0 otherwise.
std::uint32_t SmallCallTimerIds(const ProfilerTaskTable&) {
    // A task table is not checked for small ids, so the 0 sends its timers through the look-up by
    // key.
    return 0;
}

std::uint32_t SmallCallTimerIds(const EventCallTimers& timers) {
    const std::uint32_t ids = timers.counters.IdMask(CounterTable<std::uint64_t>::kDirectIds);
    // Bit 0 belongs to the call count. With ids 0, 1 and 2 the mask is 7, and without calls it
    // becomes 6, so a table lacking id 0 can still be reached directly.
    return timers.withCalls ? ids : ids & ~1u;
}

// Whether the frame is an inner activation of a function open on the other stack, which the
// outermost one charges: only the outermost frame carries the mark, so no other is looked up.
bool Uncharged(const ProfilerStackFrame& frame, const CProfilerFunctionRecord& function,
               const ProfilerCallStack* other) {
    // A set flag means the frame is charged whatever the mark says, which also saves the search
    // through the marks.
    if (frame.flag != 0) {
        return false;
    }
    const auto mark = function.activeCalls.find(other);
    return mark != function.activeCalls.end() && mark->second;
}

// Stops the frame's timers at the values of the ids 1 to n (the value of id i + 1 at index i),
// the time of each added to the call in progress; when charged, the function's counters take the
// times too, and so does the accumulator when there is one. Every table holds the ids. Whether a
// counter ran backwards, which adds nothing.
template <bool kCharged, bool kAccumulated>
bool SuspendFromOne(CallPathEntry& entry, CProfilerFunctionRecord& function,
                    CounterTotalMap* accumulator, const CounterValue* values, std::size_t n) {
    // Slot 0 is the call count's, so stepping by one puts id 1 at index 0, in line with the
    // values.
    auto* const timers = entry.timers.DirectSlots() + 1;
    auto* const own = function.counters.DirectSlots() + 1;
    // The accumulator is dereferenced only in the kAccumulated form; the other forms are called
    // with null.
    auto* const totals = kAccumulated ? accumulator->DirectSlots() + 1 : nullptr;
    bool backwards = false;
    for (std::size_t i = 0; i < n; ++i) {
        // The entry's timer is suspended even when the frame is not charged, so the entry keeps
        // its own time for an inner recursion while the function's counters stay untouched.
        const std::uint64_t duration = timers[i].second.Suspend(values[i].second, backwards);
        if (kCharged) {
            own[i].second.Add(duration, true);
            if (kAccumulated) {
                totals[i].second += duration;
            }
        }
    }
    return backwards;
}

} // namespace

// ---- Call-path entries. ----

void CallPathEntry::Init(const CallPath& newPath, ProfilerTaskContext* newOwner,
                         CProfilerFunctionRecord* newFunction) {
    static std::atomic<std::uint64_t> serials{0};
    // Counting up before use makes the first serial 1, which leaves 0 free to mean an entry never
    // initialised. Initialising an entry again gives it a new serial, so what was remembered under
    // the old one no longer matches it.
    serial = ++serials;
    path = newPath;
    timers.Clear();
    // Reset clears only flag bits 0 to 2 (0x7), and the merged mark is bit 3, so it has to be
    // cleared here.
    flags &= ~kMerged;
    Reset();
    // Owner and function are set after Reset, which nulls both.
    owner = newOwner;
    function = newFunction;
}

// The path, the serial and the merged mark survive; Init is what replaces those.
void CallPathEntry::Reset() {
    function = nullptr;
    owner = nullptr;
    timers.Clear();
    flags &= ~std::uint32_t{0x7};
    word = 0;
}

void CallPathEntry::SetInaccurate(bool inaccurate) {
    flags = inaccurate ? (flags | kInaccurate) : (flags & ~kInaccurate);
    // The function record's counter-overrun flag is the same bit.
    if (function != nullptr) {
        // The function's flags are eight bits wide; the mark has the value 2, so the narrowing
        // loses nothing.
        const auto bit = static_cast<std::uint8_t>(kInaccurate);
        function->flags = static_cast<std::uint8_t>(inaccurate ? (function->flags | bit)
                                                               : (function->flags & ~bit));
    }
}

// Only the start value and the running mark are written, so time that earlier suspensions added to
// the call in progress is kept.
void CallPathEntry::StartEachTimer(const ProfilerCounterValues& counters, bool withCalls) {
    // Once the timers hold every small id of the event they are reached without a look-up.
    const std::uint32_t ids =
        counters.IdMask(CounterTable<std::uint64_t>::kDirectIds) & (withCalls ? ~0u : ~1u);
    // A mask of 0 means that there is nothing to start or that some id is not small; either way
    // the loop below takes each counter by its id.
    if (ids != 0 && timers.HasDirect(ids)) {
        counters.ForEach([&](CounterId id, std::uint64_t value) {
            // The mask left out bit 0 when calls are not wanted, so the slot of id 0 was not
            // checked and must not be touched here.
            if (withCalls || id != 0) {
                CounterInterval& timer = timers.Direct(id);
                timer.startValue = value;
                timer.started = 1;
            }
        });
        return;
    }
    for (const auto& counter : counters) {
        if (withCalls || counter.first != 0) {
            StartTimer(counter.first, counter.second);
        }
    }
}

// Puts back the start alone; totals already recorded for the task are not changed.
void CallPathEntry::ClearTimer(ProfilerTaskKey task) {
    CounterInterval& timer = timers.At(task);
    timer.startValue = 0;
    timer.started = 0;
}

void CallPathEntry::MergeFrom(CallPathEntry& other) {
    // Every task either entry timed: a task only the other one has gets its own slot here, so
    // that consolidation loses no time.
    std::set<ProfilerTaskKey> tasks;
    // The keys of both entries are gathered first because adding to the timers while walking them
    // could change the table under the loop. The set also makes a task that both entries timed
    // count once.
    for (const auto& task : timers.Entries()) {
        tasks.insert(task.first);
    }
    for (const auto& task : other.timers.Entries()) {
        tasks.insert(task.first);
    }
    for (ProfilerTaskKey task : tasks) {
        timers.Add(task, other.timers.CounterTotal(task), false);
    }
    // The other entry keeps its timers and its place in its index until EraseMerged runs there, so
    // pointers to it remain valid during a fold.
    other.flags |= kMerged;
}

// ---- The index of a function's entries. ----

CallPathEntry& CallPathIndex::Add(const CallPathEntry& entry) {
    // The path is filed under the same number the entry gets on the next line, so nextKey_ may
    // only advance there. Numbers rise and are not reused, which makes the map's order the order
    // of adding, and the multimap keeps equal paths in that order too.
    byPath_.emplace(entry.path, nextKey_);
    // The entry is copied into a map node, serial included. The reference stays valid when others
    // are added and ends only when this entry is erased.
    return entries_.emplace(nextKey_++, entry).first->second;
}

CallPathEntry* CallPathIndex::FindByPath(const CallPath& path, std::uint64_t function,
                                         const ProfilerTaskContext* owner) {
    // Entries of different functions or owners can share a path, so the whole range is tried,
    // oldest first. A null owner accepts the first entry whose path and function fit.
    const auto range = byPath_.equal_range(path);
    for (auto key = range.first; key != range.second; ++key) {
        const auto found = entries_.find(key->second);
        if (found == entries_.end()) {
            continue;
        }
        CallPathEntry& candidate = found->second;
        // The entry's own path is compared as well, since it is a public field and byPath_ holds
        // only the copy taken in Add.
        if (candidate.function != nullptr && candidate.function->start == function &&
            (owner == nullptr || candidate.owner == owner) &&
            CallPathEquals(candidate.path, path)) {
            return &candidate;
        }
    }
    return nullptr;
}

CallPathEntry* CallPathIndex::Enter(const CallPath& path, CProfilerFunctionRecord* function,
                                    ProfilerTaskContext* owner, const ProfilerTaskTable& tasks) {
    if (function == nullptr) {
        return nullptr;
    }
    CallPathEntry* entry = FindByPath(path, function->start, owner);
    if (entry == nullptr) {
        CallPathEntry made;
        made.Init(path, owner, function);
        // The pointer must be to the stored copy, as the local entry ends with this block.
        entry = &Add(made);
    }
    for (const ProfilerTask& task : tasks) {
        if (task.key) {
            // Any start left from an earlier entry is discarded, so the new call is timed from the
            // task's current time.
            entry->ClearTimer(*task.key);
            entry->StartTimer(*task.key, task.now);
        }
    }
    return entry;
}

CallPathEntry* CallPathIndex::EnterBelow(const CallPathEntry* caller, const CallPath& path,
                                         CProfilerFunctionRecord* function,
                                         ProfilerTaskContext* owner,
                                         const ProfilerCounterValues& counters) {
    if (function == nullptr) {
        return nullptr;
    }
    // An entry found by its caller before has only its timers to start.
    CallPathEntry* entry = FoundBelow(caller, function->start, owner);
    if (entry == nullptr) {
        // The slower way compares whole paths. It is normally taken once per caller, function and
        // owner, and again after byCaller_ has been cleared.
        entry = EnterNewBelow(caller, path, *function, owner);
    }
    // The call count 0 is started along with the other counters, unlike in a suspension by the
    // task context.
    entry->StartTimers(counters, true);
    return entry;
}

CallPathEntry* CallPathIndex::EnterNewBelow(const CallPathEntry* caller, const CallPath& path,
                                            CProfilerFunctionRecord& function,
                                            ProfilerTaskContext* owner) {
    // A missing entry under this caller may still exist for the path, made by Enter or forgotten
    // by byCaller_, so it is searched before one is made.
    CallPathEntry* entry = FindByPath(path, function.start, owner);
    if (entry == nullptr) {
        CallPathEntry made;
        made.Init(path, owner, &function);
        entry = &Add(made);
    }
    // Only a path that is the caller's own, followed by its function, is found by the caller
    // again; an entry never initialised leads to no path of its own.
    const bool below = caller == nullptr
                           ? path.empty()
                           : caller->serial != 0 && caller->function != nullptr &&
                                 path.size() == caller->path.size() + 1 &&
                                 path.back() == caller->function->start &&
                                 std::equal(caller->path.begin(), caller->path.end(), path.begin());
    if (below) {
        // Keyed by serial rather than by address, because a caller may be erased and a later entry
        // may take its memory, whereas serials do not repeat. Serial 0 stands for no caller and
        // cannot clash, since uninitialised callers were excluded above.
        byCaller_.Insert(CallerKey{caller != nullptr ? caller->serial : 0, function.start, owner},
                         entry);
    }
    return entry;
}

CallPathEntry* CallPathIndex::Leave(const CallPath& path, CProfilerFunctionRecord* function,
                                    ProfilerTaskContext* owner, const ProfilerTaskTable& tasks,
                                    std::map<ProfilerTaskKey, std::uint64_t>& durations) {
    if (function == nullptr) {
        return nullptr;
    }
    CallPathEntry* entry = FindByPath(path, function->start, owner);
    // Leaving makes no entry: without a matching one, durations is not touched.
    if (entry == nullptr) {
        return nullptr;
    }
    for (const ProfilerTask& task : tasks) {
        if (task.key) {
            // A key the entry holds no timer for gets 0, and a value already in durations under
            // the key is overwritten.
            durations[*task.key] = entry->StopTimer(*task.key, task.now, false);
        }
    }
    return entry;
}

// byCaller_ holds raw pointers into entries_, so it has to be emptied along with it. nextKey_ goes
// on counting from where it was.
void CallPathIndex::Clear() {
    entries_.clear();
    byPath_.clear();
    byCaller_.Clear();
}

CallPathEntry* CallPathIndex::NextWithPath(const CallPath& path, iterator& from) {
    for (; from != entries_.end(); ++from) {
        if (from->second.path == path) {
            // The iterator moves on before the entry is returned, so repeated calls walk through
            // all entries of the path until null, with the iterator at the end.
            return &(from++)->second;
        }
    }
    return nullptr;
}

// Walks the entries in the order of adding instead of using byPath_, so it goes by the path each
// entry has now; its cost grows with the number of entries.
CallPathEntry* CallPathIndex::FindEntry(const CallPath& path, std::uint64_t function,
                                        const ProfilerTaskContext* owner) {
    for (auto& entry : entries_) {
        CallPathEntry& candidate = entry.second;
        if (candidate.path == path && candidate.function != nullptr &&
            candidate.function->start == function &&
            (owner == nullptr || candidate.owner == owner)) {
            return &candidate;
        }
    }
    return nullptr;
}

bool CallPathIndex::HasNodeFor(std::uint64_t function) const {
    for (const auto& entry : entries_) {
        if (entry.second.function != nullptr && entry.second.function->start == function) {
            return true;
        }
    }
    return false;
}

// Entries, paths and flags stay, so both look-ups remain valid and no pointer is lost.
void CallPathIndex::ResetTimers() {
    for (auto& entry : entries_) {
        entry.second.timers.Clear();
    }
}

void CallPathIndex::Consolidate() {
    KeyedEntries keyed;
    for (auto& entry : entries_) {
        // Pointers into the map can be collected because nothing is added or erased until Fold is
        // done.
        keyed.emplace_back(ConsolidationKey(entry.second), &entry.second);
    }
    Fold(std::move(keyed));
    EraseMerged();
}

void CallPathIndex::ConsolidateAll() {
    KeyedEntries callees;
    KeyedEntries callers;
    std::vector<CallPathIndex*> reached;
    for (auto& entry : entries_) {
        // Each callee's key is filed twice: once with the callee and once with the entry here that
        // reaches its function. Callers are therefore folded when their callees' paths coincide,
        // not by their own paths.
        CProfilerFunctionRecord* function = entry.second.function;
        if (function == nullptr) {
            continue;
        }
        // A function reached by two entries has its callees listed twice. The repeats share one
        // owner, so Fold keeps a single pointer for them and no entry is merged into itself.
        // Erasing twice in the same index finds nothing the second time.
        reached.push_back(&function->callNodes);
        for (auto& callee : function->callNodes) {
            CallPath key = ConsolidationKey(callee.second);
            callers.emplace_back(key, &entry.second);
            callees.emplace_back(std::move(key), &callee.second);
        }
    }
    Fold(std::move(callees));
    Fold(std::move(callers));
    // Erasing waits until both folds are done, as the two lists hold pointers into all of these
    // indexes. This index comes last, and is skipped in the loop in case a function's own index is
    // this one.
    for (CallPathIndex* index : reached) {
        if (index != this) {
            index->EraseMerged();
        }
    }
    EraseMerged();
}

void CallPathIndex::EraseMerged() {
    // Remembered pointers may lead to entries about to go. The whole table is dropped and fills
    // again through EnterNewBelow.
    byCaller_.Clear();
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        entry = entry->second.Merged() ? entries_.erase(entry) : std::next(entry);
    }
    for (auto key = byPath_.begin(); key != byPath_.end();) {
        // Runs after the entries are erased, so that a number missing from entries_ marks a path
        // to remove.
        key = entries_.count(key->second) == 0 ? byPath_.erase(key) : std::next(key);
    }
}

void CallPathIndex::DropUnused() {
    for (auto& entry : entries_) {
        if (entry.second.function != nullptr && entry.second.function->CallCount() == 0) {
            // Borrows the merged mark to have EraseMerged remove the entry; no times are handed to
            // another one. Entries without a function are kept.
            entry.second.flags |= CallPathEntry::kMerged;
        }
    }
    EraseMerged();
}

// ---- The profiler call stack. ----

ProfilerCallStack::ProfilerCallStack(bool root) {
    // Pushes up to this depth do not move the frames in memory.
    frames_.reserve(1024);
    if (root) {
        // The 0 has no frame of its own, so the path of such a stack starts one longer than its
        // frames.
        path_.push_back(0);
    }
}

void ProfilerCallStack::Push(CallPathEntry* entry, std::uint64_t returnPoint,
                             std::uint64_t frameKey) {
    // Without an entry neither the frames nor the path change.
    if (entry == nullptr) {
        return;
    }
    ProfilerStackFrame frame;
    frame.entry = entry;
    frame.return_point = returnPoint;
    frame.frame_key = frameKey;
    frames_.push_back(frame);
    if (entry->function != nullptr) {
        // An entry's own path ends at its caller, while the stack's path now ends at the function
        // itself. That makes it the path under which the function's next callee is entered.
        path_.push_back(entry->function->start);
    }
}

void ProfilerCallStack::PushAddress(std::uint64_t address, std::uint64_t returnPoint,
                                    std::uint64_t frameKey) {
    ProfilerStackFrame frame;
    frame.return_point = returnPoint;
    frame.frame_key = frameKey;
    // The frame has no entry, so suspending and resuming pass over it, and GetTopReturn reports
    // function 0 for it.
    frames_.push_back(frame);
    path_.push_back(address);
}

// Whether the stack is suspended is not changed here.
void ProfilerCallStack::Clear() {
    frames_.clear();
    path_.clear();
}

void ProfilerCallStack::TruncateToRoot() {
    if (frames_.size() < 2) {
        return;
    }
    // Frames for A, B and C with path [A, B, C] become A with [A]. A suspended stack stays
    // suspended, so a later resume starts the timers of the frame that is left.
    frames_.resize(1);
    if (path_.size() >= 2) {
        path_.resize(1);
    }
}

bool ProfilerCallStack::GetTopReturn(std::uint64_t& returnPoint, std::uint64_t& function) const {
    // On an empty stack both outputs keep their former values.
    if (frames_.empty()) {
        return false;
    }
    const ProfilerStackFrame& top = frames_.back();
    returnPoint = top.return_point;
    function =
        top.entry != nullptr && top.entry->function != nullptr ? top.entry->function->start : 0;
    return true;
}

std::uint32_t ProfilerCallStack::FindMarkerDepth(std::uint64_t value) const {
    std::uint32_t depth = 1;
    for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame, ++depth) {
        // The value that stands for no marker is never matched. With markers 5, none, 7 from the
        // bottom up, looking for 5 gives 3. A result of 1 can mean the top or no match, so a
        // caller that cares must check the top's marker.
        if (frame->marker != ProfilerStackFrame::kNoMarker && frame->marker == value) {
            return depth;
        }
    }
    return 1;
}

std::uint32_t ProfilerCallStack::CountMarkedFrames() const {
    std::uint32_t count = 0;
    // Counting stops at the first unmarked frame: markers 5, none, 7 from the bottom up give 1,
    // not 2.
    for (auto frame = frames_.rbegin();
         frame != frames_.rend() && frame->marker != ProfilerStackFrame::kNoMarker; ++frame) {
        ++count;
    }
    return count;
}

bool ProfilerCallStack::FindReturnDepth(std::uint64_t address, std::uint64_t frameKey,
                                        std::uint64_t below, std::uint64_t above,
                                        std::uint32_t& depth) const {
    constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
    std::uint32_t firstMatch = 0;
    std::uint32_t current = 1;
    for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame, ++current) {
        const std::uint64_t point = frame->return_point;
        // Both ends are tested before the arithmetic, because unsigned values would wrap. A return
        // point of 2 with 4 below gives a low end of 0; 0x1000 with 4 below and 8 above gives
        // 0xFFC to 0x1008, both ends included.
        const std::uint64_t low = point >= below ? point - below : 0;
        const std::uint64_t high = kTop - point >= above ? point + above : kTop;
        if (address < low || address > high) {
            continue;
        }
        // A frame with the right key wins even when a nearer frame also lies in the window; the
        // nearer one is used only if no key matches.
        if (frame->frame_key == frameKey) {
            depth = current;
            return true;
        }
        if (firstMatch == 0) {
            firstMatch = current;
        }
    }
    // Depths start at 1, so 0 can mean that nothing matched. The depth is then set to 1, and only
    // the return value tells this from a match at the top.
    depth = firstMatch == 0 ? 1 : firstMatch;
    return firstMatch != 0;
}

template <class Timers>
void ProfilerCallStack::SuspendWith(const Timers& timers, const ProfilerCallStack* other,
                                    CounterTotalMap* accumulator, std::size_t from) {
    // A second suspension would charge the same stretch again, so it does nothing until the stack
    // is resumed.
    if (suspended_) {
        return;
    }
    // Without a stack to check marks against, the timers are left as they stand and only the
    // suspended state is set.
    if (other != nullptr) {
        const std::uint32_t ids = SmallCallTimerIds(timers);
        // Frames go from the outermost inwards so that each one's time lands in its caller's
        // callee totals. If A has run 30 ticks, its callee B 20 and B's callee C 10, A's callee
        // totals grow by 20 and B's by 10, while the 30 goes to the accumulator passed in.
        for (auto at = frames_.begin() + static_cast<std::ptrdiff_t>(from); at != frames_.end();
             ++at) {
            const ProfilerStackFrame& frame = *at;
            // Such a frame leaves the accumulator alone, so the next inner frame is charged to the
            // nearest function further out.
            if (frame.entry == nullptr || frame.entry->function == nullptr) {
                continue;
            }
            CProfilerFunctionRecord& function = *frame.entry->function;
            const bool skipped = Uncharged(frame, function, other);
            // All tables written below must hold the ids, as Direct does no look-up. A null
            // accumulator is not written and so needs no check.
            if (ids != 0 && frame.entry->timers.HasDirect(ids) &&
                function.counters.HasDirect(ids) &&
                (accumulator == nullptr || accumulator->HasDirect(ids))) {
                ForEachCallTimer(timers, [&](ProfilerTaskKey task, std::uint64_t now) {
                    const std::uint64_t duration = frame.entry->StopDirectAndAccumulate(task, now);
                    // Ends the work for this one timer only. The entry has already been given its
                    // time; the function and the caller's totals are not.
                    if (skipped) {
                        return;
                    }
                    function.counters.Direct(task).Add(duration, true);
                    if (accumulator != nullptr) {
                        accumulator->Direct(task) += duration;
                    }
                });
                accumulator = &function.calleeTotals;
                continue;
            }
            ForEachCallTimer(timers, [&](ProfilerTaskKey task, std::uint64_t now) {
                const std::uint64_t duration = frame.entry->StopAndAccumulate(task, now);
                if (skipped) {
                    return;
                }
                function.counters.Add(task, duration, true);
                if (accumulator != nullptr) {
                    accumulator->Add(task, duration);
                }
            });
            // An uncharged frame also passes its totals on, so what an inner recursion calls is
            // still counted as callee time of the function.
            accumulator = &function.calleeTotals;
        }
    }
    suspended_ = true;
}

template <class Timers>
void ProfilerCallStack::ResumeWith(const Timers& timers) {
    if (!suspended_) {
        return;
    }
    for (const ProfilerStackFrame& frame : frames_) {
        if (frame.entry == nullptr) {
            continue;
        }
        // Ticks between the suspension and the values given here are charged to nobody, since each
        // timer starts afresh at the new value.
        ForEachCallTimer(timers, [&frame](ProfilerTaskKey task, std::uint64_t now) {
            frame.entry->StartTimer(task, now);
        });
    }
    suspended_ = false;
}

void ProfilerCallStack::SuspendTiming(const ProfilerTaskTable& tasks,
                                      const ProfilerCallStack* other,
                                      CounterTotalMap* accumulator) {
    SuspendWith(tasks, other, accumulator);
}

void ProfilerCallStack::ResumeTiming(const ProfilerTaskTable& tasks) {
    ResumeWith(tasks);
}

void ProfilerCallStack::SuspendCounters(const ProfilerCounterValues& counters, bool withCalls,
                                        const ProfilerCallStack* other,
                                        CounterTotalMap* accumulator) {
    // Neither case needs the frame loop: an already suspended stack changes nothing, and without
    // another stack no frame is charged.
    if (suspended_ || other == nullptr) {
        SuspendWith(EventCallTimers{counters, withCalls}, other, accumulator);
        return;
    }
    // Frame by frame while every table a frame charges holds the event's small ids: each
    // counter's time is reached by its index; any other frame as the general case.
    const std::uint32_t ids = SmallCallTimerIds(EventCallTimers{counters, withCalls});
    // Without the call count 0 the ids 1, 2, ... of a block are all timers.
    const bool fromOne = counters.IdsFromOne();
    // Used with fromOne: for n = 3 the ids are 1, 2 and 3, and their mask is 2 + 4 + 8 = 14.
    const std::size_t n = counters.size();
    std::size_t done = 0;
    for (const ProfilerStackFrame& frame : frames_) {
        if (frame.entry == nullptr || frame.entry->function == nullptr) {
            // Frames with nothing to time count as done too, so that done is always the index of
            // the next frame to handle.
            ++done;
            continue;
        }
        CallPathEntry& entry = *frame.entry;
        CProfilerFunctionRecord& function = *entry.function;
        if (ids == 0 || !entry.timers.HasDirect(ids) || !function.counters.HasDirect(ids) ||
            (accumulator != nullptr && !accumulator->HasDirect(ids))) {
            // Leaves the loop rather than skipping the frame, because the general way must
            // continue from here with the accumulator of the frame just before. If the third of
            // five frames fails the test, done is 2 and frames 2 to 4 are handed over.
            break;
        }
        const bool skipped = Uncharged(frame, function, other);
        bool backwards = false;
        if (fromOne) {
            // The ids of a counter block: each table's places are stepped through in turn.
            const CounterValue* values = counters.begin();
            // The three cases are separate instantiations, so the choice is made once per frame
            // and not for each counter.
            if (skipped) {
                backwards = SuspendFromOne<false, false>(entry, function, nullptr, values, n);
            } else if (accumulator != nullptr) {
                backwards = SuspendFromOne<true, true>(entry, function, accumulator, values, n);
            } else {
                backwards = SuspendFromOne<true, false>(entry, function, nullptr, values, n);
            }
            if (backwards) {
                entry.SetInaccurate(true);
            }
            accumulator = &function.calleeTotals;
            ++done;
            continue;
        }
        counters.ForEach([&](CounterId id, std::uint64_t now) {
            // The mask checked above leaves out id 0 when calls are not wanted, so its slot may
            // not exist.
            if (id == 0 && !withCalls) {
                return;
            }
            // A counter that ran backwards adds nothing and marks the entry inaccurate.
            const std::uint64_t duration = entry.timers.Direct(id).Suspend(now, backwards);
            if (!skipped) {
                function.counters.Direct(id).Add(duration, true);
                if (accumulator != nullptr) {
                    accumulator->Direct(id) += duration;
                }
            }
        });
        if (backwards) {
            entry.SetInaccurate(true);
        }
        accumulator = &function.calleeTotals;
        ++done;
    }
    // Holds for an empty stack as well. The state is set only when all frames are handled, because
    // SuspendWith returns at once on a suspended stack and would lose the rest.
    if (done == frames_.size()) {
        suspended_ = true;
        return;
    }
    // The frames from the first the direct way could not take.
    SuspendWith(EventCallTimers{counters, withCalls}, other, accumulator, done);
}

void ProfilerCallStack::ResumeCounters(const ProfilerCounterValues& counters, bool withCalls) {
    if (!suspended_) {
        return;
    }
    for (const ProfilerStackFrame& frame : frames_) {
        if (frame.entry != nullptr) {
            // Entries are restarted whether or not their frame was charged, since suspending
            // stopped the timers of uncharged frames too.
            frame.entry->StartTimers(counters, withCalls);
        }
    }
    suspended_ = false;
}

void ProfilerCallStack::ResetTimes() {
    for (const ProfilerStackFrame& frame : frames_) {
        if (frame.entry == nullptr) {
            continue;
        }
        // The function's callee totals are not flushed here, only its counters and the entry's
        // timers.
        frame.entry->timers.FlushAll();
        if (frame.entry->function != nullptr) {
            frame.entry->function->counters.FlushAll();
        }
    }
}

// ---- The table of call-path entries. ----

CallPathEntry* CallPathTable::FindOrCreate(const CallPath& path, CProfilerFunctionRecord* function,
                                           ProfilerTaskContext* owner) {
    if (function == nullptr) {
        return nullptr;
    }
    const auto range = entries_.equal_range(function->start);
    for (auto entry = range.first; entry != range.second; ++entry) {
        // The owner must match exactly, so null finds only an entry without an owner, unlike
        // CallPathIndex::FindByPath, where null accepts any. The function is compared by start
        // address alone, through the key.
        if (entry->second.owner == owner && entry->second.path == path) {
            return &entry->second;
        }
    }
    // Inserting at the end of the equal range keeps the entries of one address in order.
    auto made = entries_.emplace_hint(range.second, function->start, CallPathEntry());
    // Initialised in place after insertion; pointers handed out earlier stay valid, as a multimap
    // does not move its elements.
    made->second.Init(path, owner, function);
    return &made->second;
}

CallPathEntry* CallPathTable::Enter(const CallPath& path, CProfilerFunctionRecord* function,
                                    ProfilerTaskContext* owner, const ProfilerTaskTable& tasks) {
    CallPathEntry* entry = FindOrCreate(path, function, owner);
    if (entry == nullptr) {
        return nullptr;
    }
    for (const ProfilerTask& task : tasks) {
        if (task.key) {
            entry->ClearTimer(*task.key);
            entry->StartTimer(*task.key, task.now);
        }
    }
    return entry;
}

void CallPathTable::Leave(const CallPath& path, CProfilerFunctionRecord* function,
                          ProfilerTaskContext* owner, const ProfilerTaskTable& tasks,
                          std::map<ProfilerTaskKey, std::uint64_t>& durations) {
    // Makes the entry when it is missing, unlike CallPathIndex::Leave. A new entry has no timers,
    // so each keyed task then gets a duration of 0.
    CallPathEntry* entry = FindOrCreate(path, function, owner);
    if (entry == nullptr) {
        return;
    }
    for (const ProfilerTask& task : tasks) {
        if (task.key) {
            durations[*task.key] = entry->StopTimer(*task.key, task.now, false);
        }
    }
}

bool CallPathEquals(const CallPath& a, const CallPath& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Going from the back finds a difference early when paths share their outer callers. Testing
    // before the decrement ends the loop at 0 without the unsigned index wrapping into use.
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

bool CallPathLess(const CallPath& a, const CallPath& b) {
    if (a.size() != b.size() || a.empty()) {
        return false;
    }
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) {
            // The innermost difference decides: [2, 3] comes before [1, 9], because 3 < 9 is
            // looked at first.
            return a[i] < b[i];
        }
    }
    return false;
}

bool CallPathAt(const CallPath& path, std::size_t index, std::uint64_t& out) {
    if (index < path.size()) {
        out = path[index];
        return true;
    }
    // A path with a root really holds a 0, so the return value and not the output tells whether
    // the index was in range.
    out = 0;
    return false;
}

bool ContainsAddress(const std::set<std::uint64_t>& addresses, std::uint64_t address) {
    return addresses.count(address) != 0;
}

// ---- Task contexts. ----

ProfilerTaskTable CounterTimers(const ProfilerCounterValues& counters, bool withCalls) {
    ProfilerTaskTable timers;
    for (const auto& counter : counters) {
        if (withCalls || counter.first != 0) {
            // The order of the counters is kept and each timer has a key, so the functions that
            // skip tasks without one visit them all.
            timers.push_back({counter.first, counter.second});
        }
    }
    return timers;
}

void ProfilerTaskContext::Init(std::uint32_t task) {
    // The stack object keeps its address, which is what functions file their activity marks under;
    // marks already set for it are not touched here.
    stack = ProfilerCallStack();
    ownerKey = task;
    taskFunction = nullptr;
    switchHistory.clear();
    switchHistory.reserve(24);
    entryAddress = 0;
    // An all-ones low end marks the span as unset, and UpdateSpan opens it at the first valid
    // frame pointer.
    framePointerLow = kUnset;
    framePointerHigh = 0;
    lastFramePointer = kUnset;
    switchAddress = 0;
    resumeAddress = 0;
    resumeFunction = 0;
    interrupt = false;
    spare = false;
    lastCounters.clear();
}

bool ProfilerTaskContext::InSpan(std::uint64_t framePointer) const {
    // Both ends belong to the span. The first test keeps an unset span from containing an all-ones
    // pointer's low end.
    return framePointerLow != kUnset && framePointerLow <= framePointer &&
           framePointer <= framePointerHigh;
}

void ProfilerTaskContext::PopSwitchAddress() {
    // The address is read before it is removed. From [10, 20] the first call sets 20 and leaves
    // [10]; the second sets 0 and leaves the history empty, as does a call on an empty history.
    if (switchHistory.size() >= 2) {
        switchAddress = switchHistory.back();
    } else {
        switchAddress = 0;
    }
    if (!switchHistory.empty()) {
        switchHistory.pop_back();
    }
}

void ProfilerTaskContext::Suspend(const ProfilerCounterValues& counters,
                                  CProfilerFunctionRecord* parent) {
    // An activation of a function already open further down the same stack (an inner
    // recursion) is charged by its outermost frame only.
    stack.SuspendCounters(counters, false, &stack,
                          parent != nullptr ? &parent->calleeTotals : nullptr);
}

void ProfilerTaskContext::ClearActivity() {
    for (const ProfilerStackFrame& frame : stack.Frames()) {
        if (frame.entry == nullptr) {
            continue;
        }
        frame.entry->word = 0;
        if (frame.entry->function != nullptr) {
            // This sets the mark to false and adds one if the function had none for this stack.
            SetActive(*frame.entry->function, false);
        }
    }
}

void ProfilerTaskContext::Abandon(const ProfilerCounterValues& counters,
                                  CProfilerFunctionRecord* parent, bool dropAll) {
    if (!stack.Suspended()) {
        // Has to come before ClearActivity: suspending reads the marks to leave inner recursions
        // uncharged, and with the marks gone their time would be added to the function a second
        // time.
        Suspend(counters, parent);
    }
    // Needs the frames to reach the functions, so it runs before they are dropped. The root that
    // may remain is marked inactive as well.
    ClearActivity();
    if (dropAll) {
        stack.Clear();
    } else {
        stack.TruncateToRoot();
    }
}

bool ProfilerTaskContext::IsActive(const CProfilerFunctionRecord& function) const {
    // Looks the mark up with find, so asking adds none to the function's list.
    const auto mark = function.activeCalls.find(&stack);
    return mark != function.activeCalls.end() && mark->second;
}

void ProfilerTaskContext::SetActive(CProfilerFunctionRecord& function, bool active) const {
    // Filed under the address of this context's stack, so the context must stay where it is while
    // marks for it are in use.
    function.activeCalls[&stack] = active;
}

bool NarrowerSpan(const ProfilerTaskContext* a, const ProfilerTaskContext* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    // The widths are unsigned differences. An unset span, 0 minus all ones, wraps to 1, while a
    // span opened by a single frame pointer has width 0.
    return a->framePointerHigh - a->framePointerLow < b->framePointerHigh - b->framePointerLow;
}
