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
#include <string>
#include <utility>
#include <vector>

struct ThreadRegisterEntry;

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

    // The messages collected for the scripting layer; taking them leaves the store empty.
    void AddMessage(std::string message) { messages_.push_back(std::move(message)); }
    std::vector<std::string> TakeMessages() {
        std::vector<std::string> taken;
        taken.swap(messages_);
        return taken;
    }

private:
    std::vector<std::string> messages_;
};
