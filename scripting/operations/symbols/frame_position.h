#pragma once

// How the frame operations reach a call stack's frames: the walk of a stack that can be walked,
// and the stack positioned at a level for a scope, with the earlier selection put back after it.

#include "debug/threads/call_stack_frames.h"
#include "debug/threads/call_stack_walk.h"

namespace Scripting {

// The stack's walk; Error "No call stack data available" for a stack that cannot be walked.
CallStackWalk& WalkOf(CCallStack& stack);

// InvalidArgError "Unable to set frame <level>" naming the argument "Level".
[[noreturn]] void RaiseUnreachableFrame(int level);

class FramePosition {
public:
    FramePosition(CCallStack& stack, int level);
    ~FramePosition();
    FramePosition(const FramePosition&) = delete;
    FramePosition& operator=(const FramePosition&) = delete;

    CallStackWalk& walk() { return walk_; }
    // Whether the stack reaches the level.
    bool reached() const { return reached_; }

private:
    CallStackWalk& walk_;
    int previous_;
    bool reached_;
};

} // namespace Scripting
