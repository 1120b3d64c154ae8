#pragma once

// How the frame operations reach a call stack's frames: the stack positioned at a level for a
// scope, with the earlier selection put back after it.

#include "debug/callstack/call_stack.h"

namespace Scripting {

// InvalidArgError "Unable to set frame <level>" naming the argument "Level".
[[noreturn]] void RaiseUnreachableFrame(int level);

class FramePosition {
public:
    FramePosition(CCallStack& stack, int level);
    FramePosition(const FramePosition&) = delete;
    FramePosition& operator=(const FramePosition&) = delete;

    CCallStack& stack() { return stack_; }
    // Whether the stack reaches the level.
    bool reached() const { return reached_; }

private:
    CCallStack& stack_;
    CCallStack::FrameIterator selection_;
    bool reached_;
};

} // namespace Scripting
