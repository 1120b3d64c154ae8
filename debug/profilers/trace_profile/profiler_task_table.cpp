/*
 * Owns the task contexts in a map ordered by task number and moves execution between them.
 * Look-ups go by number through a one-entry cache, or walk the contexts and compare an event's
 * address and frame pointer with what each context keeps. SwitchContext suspends the context left
 * before it makes another current, and stores the switchAddress that the window searches compare
 * later. Pointers handed out stay valid until Clear.
 */
#include "debug/profilers/trace_profile/profiler_task_table.h"

#include "debug/profilers/trace_profile/profiler_function_record.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// Zero and all ones stand for no usable frame pointer, so span tests are skipped or give no choice
// for them.
bool ValidFramePointer(std::uint64_t framePointer) {
    return framePointer != 0 && framePointer != kAllOnes;
}

// Whether value lies within [centre - before, centre + after], in 64-bit arithmetic.
bool InWindow(std::uint64_t value, std::uint64_t centre, std::uint64_t before,
              std::uint64_t after) {
    // Both ends count: centre 0x1000, before 4 and after 8 accept 0xFFC to 0x1008.
    return centre - before <= value && value <= centre + after;
}

} // namespace

ProfilerTaskContext* CProfilerTaskTable::FindInMap(std::uint32_t task) const {
    const auto found = contexts_.find(task);
    if (found == contexts_.end()) {
        return nullptr;
    }
    // Only a hit is remembered. A miss leaves the cache alone, so a context created afterwards is
    // still found in the map.
    lastTask_ = task;
    lastFound_ = found->second.get();
    return lastFound_;
}

ProfilerTaskContext* CProfilerTaskTable::Create(std::uint32_t task) {
    auto made = std::make_unique<ProfilerTaskContext>();
    made->Init(task);
    return contexts_.emplace(task, std::move(made)).first->second.get();
}

ProfilerTaskContext*
CProfilerTaskTable::SwitchContext(ProfilerTaskContext* from, ProfilerTaskContext* to,
                                  std::uint64_t framePointer, const CProfilerTraceEvent& event,
                                  CProfilerFunctionRecord* parent, bool interrupt) {
    // Staying in the same context stops and restarts nothing; current is left as it is.
    if (to != nullptr && to == from) {
        if (!to->interrupt) {
            to->switchAddress = event.recordAddress;
        }
        to->lastCounters = event.counters;
        return current;
    }
    if (parent == nullptr) {
        return current;
    }
    if (from != nullptr) {
        from->Suspend(event.counters, parent);
        // An interrupt context keeps its earlier switchAddress when it is left.
        if (!from->interrupt) {
            from->switchAddress = event.recordAddress;
        }
        from->lastCounters = event.counters;
    }
    if (to == nullptr) {
        // The interrupt flag and the frame pointer are applied only on this path; an existing
        // context keeps its own flag and span.
        current = FindOrCreate(nextAnonymous++);
        current->UpdateSpan(framePointer);
        current->interrupt = interrupt;
    } else {
        current = to;
        current->Resume(event.counters);
    }
    current->lastCounters = event.counters;
    return current;
}

void CProfilerTaskTable::MakeInitialCurrent() {
    current = FindOrCreate(0);
    current->UpdateSpan(kAllOnes);
}

void CProfilerTaskTable::Clear() {
    current = nullptr;
    activeInterrupt = nullptr;
    contexts_.clear();
    // The cache points into the map just emptied, and Find would return the dead pointer.
    // lastTask_ can stay, since Find tests the pointer first.
    lastFound_ = nullptr;
    // Numbering restarts at 1 because MakeInitialCurrent uses 0.
    nextAnonymous = 1;
}

ProfilerTaskContext* CProfilerTaskTable::FindByEntryAddress(std::uint64_t address,
                                                            std::uint64_t framePointer) const {
    std::vector<ProfilerTaskContext*> found;
    for (const auto& context : contexts_) {
        if (context.second->entryAddress == address) {
            found.push_back(context.second.get());
        }
    }
    if (found.empty()) {
        return nullptr;
    }
    // A single match is taken without a span test. Among several, the first whose span holds the
    // frame pointer wins, otherwise the one with the highest number: tasks 3 and 7 with neither
    // span fitting give 7.
    for (ProfilerTaskContext* context : found) {
        if (found.size() > 1 && context->InSpan(framePointer)) {
            return context;
        }
    }
    return found.back();
}

ProfilerTaskContext* CProfilerTaskTable::SwitchToEntryContext(ProfilerTaskContext* from,
                                                              const CProfilerTraceEvent& event,
                                                              CProfilerFunctionRecord* parent) {
    ProfilerTaskContext* to = FindByEntryAddress(event.address, event.framePointer);
    ProfilerTaskContext* made = SwitchContext(from, to, kAllOnes, event, parent, true);
    if (made != nullptr) {
        made->switchHistory.push_back(made->switchAddress);
    }
    // While this is set, the engine's ActiveContext returns it whatever task number an event
    // carries.
    activeInterrupt = made;
    return made;
}

std::size_t CProfilerTaskTable::FindByResumeWindow(std::uint64_t address, std::uint64_t before,
                                                   std::uint64_t after, bool fallback,
                                                   std::vector<ProfilerTaskContext*>& found) const {
    for (const auto& context : contexts_) {
        if (InWindow(address, context.second->switchAddress, before, after)) {
            found.push_back(context.second.get());
        }
    }
    // The fallback runs only when found is still empty, and adds at most one context, the first
    // whose resume point or top return matches exactly. Matches are appended, so entries the
    // caller passed in count in the result too.
    if (found.empty() && fallback) {
        for (const auto& entry : contexts_) {
            ProfilerTaskContext& context = *entry.second;
            std::uint64_t recordAddress = 0;
            std::uint64_t function = 0;
            if (!context.stack.GetTopReturn(recordAddress, function)) {
                continue;
            }
            if (context.resumeAddress == address || context.resumeFunction == address ||
                recordAddress == address || function == address) {
                found.push_back(&context);
                break;
            }
        }
    }
    return found.size();
}

ProfilerTaskContext* CProfilerTaskTable::SelectByResumeWindow(const CProfilerTraceEvent& event,
                                                              std::uint64_t before,
                                                              std::uint64_t after, bool fallback,
                                                              bool spanRequired) const {
    const bool valid = ValidFramePointer(event.framePointer);
    std::vector<ProfilerTaskContext*> found;
    FindByResumeWindow(event.address, before, after, fallback, found);
    if (found.size() == 1) {
        // An unusable frame pointer cannot rule out a lone match, even when the span is required.
        if (spanRequired && valid && !found.front()->InSpan(event.framePointer)) {
            return nullptr;
        }
        return found.front();
    }
    if (found.size() > 1 && valid) {
        // The order decides which of several fitting spans is taken; the stable sort leaves equals
        // in task order.
        std::stable_sort(found.begin(), found.end(), NarrowerSpan);
        for (ProfilerTaskContext* context : found) {
            if (context->InSpan(event.framePointer)) {
                return context;
            }
        }
    }
    return nullptr;
}

ProfilerTaskContext* CProfilerTaskTable::FindInterruptedContext(std::uint64_t address,
                                                                std::uint64_t framePointer,
                                                                std::uint32_t& count) const {
    constexpr std::uint8_t kMarked = 0x04;
    ProfilerTaskContext* last = nullptr;
    ProfilerTaskContext* lastUnmarkedInterrupt = nullptr;
    bool markedInterrupt = false;
    count = 0;
    for (const auto& entry : contexts_) {
        ProfilerTaskContext& context = *entry.second;
        // The window is fixed at 0 to 4 bytes past switchAddress, both ends included.
        if (!(context.switchAddress <= address && address <= context.switchAddress + 4) ||
            !context.InSpan(framePointer)) {
            continue;
        }
        ++count;
        last = &context;
        if (context.interrupt) {
            if (context.taskFunction != nullptr && (context.taskFunction->flags & kMarked) != 0) {
                markedInterrupt = true;
            } else {
                lastUnmarkedInterrupt = &context;
            }
        }
    }
    // An unmarked interrupt context is preferred only if a marked one matched as well. With task 2
    // unmarked and task 5 marked, 2 is returned; if 5 is no interrupt, 5 is returned as the last
    // match. count covers every match either way.
    return markedInterrupt && lastUnmarkedInterrupt != nullptr ? lastUnmarkedInterrupt : last;
}

ProfilerTaskContext* CProfilerTaskTable::FindByFrameWindow(const CProfilerTraceEvent& event,
                                                           std::uint64_t before,
                                                           std::uint64_t after,
                                                           std::uint32_t& depth) const {
    depth = 1;
    for (const auto& entry : contexts_) {
        // The stack's window is taken around each frame's record address.
        if (entry.second->stack.FindReturnDepth(event.address, event.framePointer, after, before,
                                                depth)) {
            return entry.second.get();
        }
    }
    // Each search was handed depth, so a miss puts back the starting value.
    depth = 1;
    return nullptr;
}
