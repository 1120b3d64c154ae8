#include "scripting/operations/symbols/frame_position.h"

#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

namespace Scripting {

void RaiseUnreachableFrame(int level) {
    ThrowInvalidArg(zel::format_text("Unable to set frame %d", level), "Level");
}

FramePosition::FramePosition(CCallStack& stack, int level)
    : stack_(stack), selection_(stack, level, true),
      // Scripts name levels from 0: a negative one is never reached.
      reached_(level >= 0 && selection_.Reached()) {}

} // namespace Scripting
