#include "debug/targets/exec_trace_manager.h"

#include "debug/threads/thread_registers.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

using Scripting::Any;

const char* const kPartialField = "partial";

Any Pair(const Any& first, const Any& second) {
    return Any::FromTuple(std::array<Any, 2>{first, second});
}

Any Triple(const Any& first, const Any& second, const Any& third) {
    return Any::FromTuple(std::array<Any, 3>{first, second, third});
}

Any Text(const std::string& text) {
    return Any(text);
}

std::vector<Any> ValuesInKeyOrder(const ExecFrame::NamedValues& values) {
    std::vector<Any> list;
    for (const auto& element : values) {
        list.push_back(NamedAnyValue(element));
    }
    return list;
}

// The frame's fields with its collections that hold anything, each as a list under its key.
Any BuildRecord(ExecFrame& frame) {
    if (!frame.changedRegisters.empty()) {
        frame.fields["changed_registers"] = Any::MakeList(frame.changedRegisters);
    }
    const std::pair<const char*, const ExecFrame::NamedValues*> collections[] = {
        {"call_stack_frames", &frame.callStackFrames},
        {"call_stack_details", &frame.callStackDetails},
        {"eval_expressions", &frame.evalExpressions},
    };
    for (const auto& collection : collections) {
        if (!collection.second->empty()) {
            frame.fields[collection.first] = Any::MakeList(ValuesInKeyOrder(*collection.second));
        }
    }
    return Any::FromStringMap(frame.fields);
}

std::string PCText(const TargetAddress& pc) {
    return pc.kind == TargetAddress::kind_unset ? std::string("unknown") : pc.ToString();
}

// A software thread on the thread's core, or one of its TCs, rather than the hardware thread.
bool IsChildOf(const STPID& child, const STPID& parent) {
    if (child == parent) {
        return false;
    }
    STPID withoutSoftware = child;
    withoutSoftware.softwareThread = 0;
    return withoutSoftware == parent;
}

} // namespace

Scripting::Any NamedAnyValue(const ExecFrame::NamedValues::value_type& element) {
    return Scripting::Any(element.second);
}

std::string ExecTraceTimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            now - std::chrono::system_clock::from_time_t(seconds))
                            .count();
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        throw std::runtime_error("could not convert calendar time to local time");
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::string stamp = text;
    if (micros != 0) {
        std::snprintf(text, sizeof text, ".%06ld", static_cast<long>(micros));
        // Milliseconds: the fraction's first three digits.
        stamp += std::string(text).substr(0, 4);
    }
    return stamp;
}

ExecFrame* ExecTraceManager::FrameOf(const STPID& thread) const {
    const auto found = frames_.find(thread);
    return found == frames_.end() ? nullptr : found->second.get();
}

bool ExecTraceManager::HasFrame(const STPID& thread) const {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    return FrameOf(thread) != nullptr;
}

void ExecTraceManager::Emit(const STPID& thread, ExecFrame& frame, bool remove) {
    messages_.push_back(BuildRecord(frame));
    if (remove) {
        frames_.erase(thread);
    }
}

void ExecTraceManager::EmitPartial(const STPID& thread, ExecFrame& frame) {
    frame.fields[kPartialField] = Any::FromBool(true);
    Emit(thread, frame, false);
    frame.fields.erase(kPartialField);
}

void ExecTraceManager::RecordStatus(const STPID& thread, std::uint32_t status,
                                    std::uint32_t startMode, const TargetAddress& pc) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    if (ExecFrame* frame = FrameOf(thread)) {
        if (!frame->pcKnown) {
            frame->fields["pc"] = Text(PCText(pc));
            frame->pcKnown = true;
        }
        if (!thread.NamesThread()) {
            EmitPartial(thread, *frame);
        }
        return;
    }
    auto created = std::make_shared<ExecFrame>();
    created->pcKnown = pc.kind != TargetAddress::kind_unset && pc.value != 0;
    created->fields["time_stamp"] = Text(ExecTraceTimeStamp());
    created->fields["stpid"] =
        Text(thread.NamesThread() ? FormatThreadName(thread) : thread.ToString());
    created->fields["pc"] = Text(PCText(pc));
    created->fields["start_mode"] = Any::FromUInt32(startMode);
    created->fields["end_status"] = Any::FromUInt32(status);
    frames_[thread] = created;
    if (!thread.NamesThread()) {
        EmitPartial(thread, *created);
        return;
    }
    if (pc.kind != TargetAddress::kind_unset) {
        created->fields["current"] = Any::FromBool(true);
    }
}

void ExecTraceManager::RecordMark(const STPID& thread, std::uint32_t reason) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    if (ExecFrame* frame = FrameOf(thread)) {
        frame->fields["status_reason"] = Any::FromUInt32(reason);
    }
}

void ExecTraceManager::RecordRegisterWrite(const STPID& thread, const std::string& name,
                                           const integer_variant& value) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    if (ExecFrame* frame = FrameOf(thread)) {
        frame->changedRegisters.push_back(
            Pair(Text(name), Scripting::AnyFromIntegerVariant(value)));
    }
}

void ExecTraceManager::RecordRegisterReads(const STPID& thread,
                                           const std::vector<ThreadRegisterEntry>& entries,
                                           const std::vector<integer_variant>& values) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    ExecFrame* frame = FrameOf(thread);
    if (frame == nullptr) {
        return;
    }
    std::vector<Any> pairs;
    for (std::size_t i = 0; i < entries.size() && i < values.size(); ++i) {
        pairs.push_back(Pair(Text(entries[i].name), Scripting::AnyFromIntegerVariant(values[i])));
    }
    frame->fields["read_registers"] = Any::MakeList(pairs);
}

void ExecTraceManager::AddEvalExpression(const STPID& thread, const std::string& expression,
                                         const Scripting::Any& value,
                                         const std::string& valueText) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    ExecFrame* frame = FrameOf(thread);
    if (frame == nullptr || expression == valueText) {
        return;
    }
    frame->evalExpressions.emplace(expression, Triple(Text(expression), value, Text(valueText)));
}

void ExecTraceManager::AddFrameDetails(const STPID& thread, std::int32_t index,
                                       const Scripting::Any& details) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    if (ExecFrame* frame = FrameOf(thread)) {
        frame->callStackFrames.emplace(std::to_string(index), Pair(Any::FromInt32(index), details));
    }
}

void ExecTraceManager::AddFrameArguments(const STPID& thread, const Scripting::Any& first,
                                         const Scripting::Any& second, std::int32_t index) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    if (ExecFrame* frame = FrameOf(thread)) {
        frame->callStackDetails.emplace(std::to_string(index),
                                        Triple(Any::FromInt32(index), first, second));
    }
}

void ExecTraceManager::CompleteFrame(const STPID& thread,
                                     const std::vector<Scripting::Any>& blocks) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    ExecFrame* frame = FrameOf(thread);
    if (frame == nullptr) {
        return;
    }
    std::vector<Any> children;
    for (auto at = frames_.begin(); at != frames_.end();) {
        if (IsChildOf(at->first, thread)) {
            children.push_back(BuildRecord(*at->second));
            at = frames_.erase(at);
        } else {
            ++at;
        }
    }
    if (!children.empty()) {
        frame->fields["child_threads"] = Any::MakeList(children);
    }
    frame->fields["read_memory_blocks"] = Any::MakeList(blocks);
    Emit(thread, *frame, true);
}

Scripting::Any ExecTraceManager::TakeMessages() {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    std::vector<Any> taken;
    taken.swap(messages_);
    return Any::MakeList(taken);
}
