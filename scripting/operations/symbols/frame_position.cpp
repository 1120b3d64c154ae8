#include "scripting/operations/symbols/frame_position.h"

#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

namespace Scripting {

CallStackWalk& WalkOf(CCallStack& stack) {
    auto* walk = dynamic_cast<CallStackWalk*>(&stack);
    if (walk == nullptr) {
        ThrowError("No call stack data available");
    }
    return *walk;
}

void RaiseUnreachableFrame(int level) {
    ThrowInvalidArg(zel::format_text("Unable to set frame %d", level), "Level");
}

FramePosition::FramePosition(CCallStack& stack, int level)
    : walk_(WalkOf(stack)), previous_(stack.GetCurrentFrameIndex()),
      reached_(walk_.PositionAt(level)) {}

FramePosition::~FramePosition() {
    walk_.RestoreSelection(previous_);
}

} // namespace Scripting
