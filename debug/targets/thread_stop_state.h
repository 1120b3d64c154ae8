#pragma once

// A thread's run or stop request and its outcome. The facade stores a request on the thread;
// the target carries it out when the thread's connection is released and judges the outcome
// when the thread is connected again. Copied by value: every thread keeps its current and its
// previous record.

#include "debug/targets/generic_handles.h"
#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"

#include <cstdint>
#include <string>

// A source line: the file and the line number. The null file, and the special files no program
// file made (such as that of overlaid code), mean no line information.
struct SourcePosition {
    handles::FileHandle file = handles::NullFileHandle();
    std::uint32_t line = 0;

    bool IsValid() const { return !handles::IsSpecialFileHandle(file); }
    // Same file and same line.
    friend bool operator==(const SourcePosition& a, const SourcePosition& b) {
        return a.file == b.file && a.line == b.line;
    }
    friend bool operator!=(const SourcePosition& a, const SourcePosition& b) { return !(a == b); }
};

struct ThreadStopState {
    // The request kind; 0 = none.
    std::int32_t kind = 0;
    // The request status; 0 = not yet submitted.
    std::int32_t status = 0;
    // The address the request names (run-to address, step start); zero when none.
    TargetAddress address;
    // The expression of a run-to or step-until request.
    std::string text;
    // The source line at which a source-level step started.
    SourcePosition sourcePosition{};
    bool stepOutPending = false;
    // Step in and step out: the frame address read when the request was prepared.
    TargetAddress frameAddress;
    bool frameChecked = false;
    // functionStart and functionEnd hold the function that contained the start address.
    bool hasFunctionRange = false;
    bool leftRange = false;
    bool checkReturn = false;
    TargetAddress stepFrameAddress;
    TargetAddress functionStart;
    TargetAddress functionEnd;
    // The run or stop command itself is left to a later thread of the same request.
    bool deferred = false;
    // The address was not given by the caller.
    bool addressImplied = false;
    // Made by the target itself, not by a script.
    bool internal = false;
    // The thread is being refreshed by the OS-thread scan.
    bool osRefresh = false;
    // A step's stop was the one the step asked for (set by the model's step analysis).
    bool hit = false;
    // The step goes on by a hardware or software single step of the thread.
    bool stepped = false;
};

// The visible run state of a thread, saved and restored around operations that must not
// change it.
struct ThreadRunSnapshot {
    std::uint32_t status = 0;
    std::uint32_t stopReason = 0;
    std::uint32_t stopDetail = 0;
    std::uint32_t stopCount = 0;
    ThreadStopState stopState;
    std::uint32_t runState = 0;
};
