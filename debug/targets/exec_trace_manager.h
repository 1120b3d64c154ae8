#pragma once

// The store of execution-trace events that the threads of every target write to: status
// changes with the PC, register writes and reads, and one-word marks, each under the thread's
// identifier. The recording operations do nothing until the execution-trace subsystem fills
// them in.

#include "debug/targets/stpid.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ThreadRegisterEntry;

// One thread's execution frame as the trace records keep it: the expressions evaluated, the
// call-stack frames and the call-stack details, each a value under its text.
struct ExecFrame {
    using NamedValues = std::map<std::string, Scripting::Any>;
    NamedValues evalExpressions;
    NamedValues callStackFrames;
    NamedValues callStackDetails;
};

// A copy of a named value's value (its type word, language support and name copied, its payload
// shared); the element stays as it was.
Scripting::Any NamedAnyValue(const ExecFrame::NamedValues::value_type& element);

class ExecTraceManager {
public:
    virtual ~ExecTraceManager() = default;
    // Arguments: thread, status, request class, PC.
    virtual void RecordStatus(const STPID&, std::uint32_t, std::uint32_t, const TargetAddress&) {}
    // Arguments: thread, register name, value.
    virtual void RecordRegisterWrite(const STPID&, const std::string&, const integer_variant&) {}
    // Arguments: thread, the registers read, their values.
    virtual void RecordRegisterReads(const STPID&, const std::vector<ThreadRegisterEntry>&,
                                     const std::vector<integer_variant>&) {}
    // Arguments: thread, word.
    virtual void RecordMark(const STPID&, std::uint32_t) {}
    // Whether the store records the thread now.
    virtual bool IsRecording(const STPID&) { return false; }
    // Arguments: thread, entry name, the values recorded under it.
    virtual void RecordEntry(const STPID&, const std::string&, const std::vector<Scripting::Any>&) {
    }

    // Whether the thread has a frame record: every part of the identifier must match, its TC
    // number and kind included.
    bool HasFrame(const STPID& thread) const { return frames_.find(thread) != frames_.end(); }

    // The messages collected for the scripting layer; taking them leaves the store empty.
    void AddMessage(std::string message) { messages_.push_back(std::move(message)); }
    std::vector<std::string> TakeMessages() {
        std::vector<std::string> taken;
        taken.swap(messages_);
        return taken;
    }

protected:
    // The frame records by thread, which the recording operations open and fill.
    std::map<STPID, std::shared_ptr<ExecFrame>> frames_;

private:
    std::vector<std::string> messages_;
};
