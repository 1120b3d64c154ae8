#pragma once

// The execution trace of every target: each thread that stops gets a frame, which gathers what
// became known about the stop (where and why it stopped, the registers it changed and read, its
// call stack, expressions evaluated on it, the memory read) and becomes a record, a script
// mapping, once the thread runs again. Scripts take the records out.

#include "debug/targets/stpid.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct ThreadRegisterEntry;

// One thread's open frame. The maps order their keys as text, so frame indices sort as text
// (10 before 2), as the records list them.
struct ExecFrame {
    using NamedValues = std::map<std::string, Scripting::Any>;
    // (register name, value) pairs in the order the writes came.
    std::vector<Scripting::Any> changedRegisters;
    // Expression text to (expression, value, value text).
    NamedValues evalExpressions;
    // Decimal frame index to (index, details).
    NamedValues callStackFrames;
    // Decimal frame index to (index, first, second) of the frame's arguments.
    NamedValues callStackDetails;
    // Whether the frame has a PC of the stop.
    bool pcKnown = false;
    // The record's named fields.
    NamedValues fields;
};

// A copy of a named value's value (its type word, language support and name copied, its payload
// shared); the element stays as it was.
Scripting::Any NamedAnyValue(const ExecFrame::NamedValues::value_type& element);

class ExecTraceManager {
public:
    virtual ~ExecTraceManager() = default;

    // The thread has stopped: status, the way its run began (0, 1 or 2), the PC it read. The
    // first stop opens the thread's frame; a hardware thread's frame (no software thread, no TC)
    // is also handed out at once as a partial record, and stays open.
    virtual void RecordStatus(const STPID& thread, std::uint32_t status, std::uint32_t startMode,
                              const TargetAddress& pc);
    // A register the thread wrote, as (name, value) of the frame's changed registers.
    virtual void RecordRegisterWrite(const STPID& thread, const std::string& name,
                                     const integer_variant& value);
    // The registers read, paired with their values up to the shorter list.
    virtual void RecordRegisterReads(const STPID& thread,
                                     const std::vector<ThreadRegisterEntry>& entries,
                                     const std::vector<integer_variant>& values);
    // The reason of the stop.
    virtual void RecordMark(const STPID& thread, std::uint32_t reason);
    // Whether the thread has an open frame that stop-time reads go to.
    virtual bool IsRecording(const STPID& thread) { return HasFrame(thread); }
    // The thread runs again: its frame, with the memory blocks read while it stood and the
    // frames of the software threads on it as children, becomes a record and closes.
    virtual void CompleteFrame(const STPID& thread, const std::vector<Scripting::Any>& blocks);

    // An expression evaluated on the thread; one whose text is its value text adds nothing, and
    // an expression seen before keeps its first result.
    void AddEvalExpression(const STPID& thread, const std::string& expression,
                           const Scripting::Any& value, const std::string& valueText);
    // The details of a call-stack frame; an index seen before keeps its first entry.
    void AddFrameDetails(const STPID& thread, std::int32_t index, const Scripting::Any& details);
    // The arguments of a call-stack frame; an index seen before keeps its first entry.
    void AddFrameArguments(const STPID& thread, const Scripting::Any& first,
                           const Scripting::Any& second, std::int32_t index);

    // Whether the thread has a frame record: every part of the identifier must match, its TC
    // number and kind included.
    bool HasFrame(const STPID& thread) const;

    // The records completed so far, oldest first, as one nameless list; the store keeps none.
    Scripting::Any TakeMessages();

protected:
    // The frame records by thread, which the recording operations open and fill.
    std::map<STPID, std::shared_ptr<ExecFrame>> frames_;

private:
    ExecFrame* FrameOf(const STPID& thread) const;
    void EmitPartial(const STPID& thread, ExecFrame& frame);
    void Emit(const STPID& thread, ExecFrame& frame, bool remove);

    // The threads record from the targets' run control while scripts take the records.
    mutable std::recursive_mutex lock_;
    std::vector<Scripting::Any> messages_;
};

// The local time of day now, "HH:MM:SS.mmm" (without a fraction when it is zero).
std::string ExecTraceTimeStamp();
