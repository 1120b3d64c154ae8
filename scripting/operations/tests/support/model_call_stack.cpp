#include "scripting/operations/tests/support/model_call_stack.h"

namespace operations_test {

bool model_call_stack::PositionAt(int level) {
    if (level < 0 || level >= static_cast<int>(frames.size())) {
        return false;
    }
    current = level;
    selections.push_back(level);
    return true;
}

void model_call_stack::RestoreSelection(int level) {
    current = level;
    selections.push_back(level);
}

bool model_call_stack::HasOuterFrame(int level) {
    return level >= 0 && level + 1 < static_cast<int>(frames.size());
}

FrameDescription model_call_stack::DescribeFrame() {
    return current >= 0 && current < static_cast<int>(frames.size()) ? frames[current]
                                                                     : FrameDescription();
}

} // namespace operations_test
