#include "scripting/operations/tests/support/model_call_stack.h"

namespace operations_test {

void model_call_stack::UnwindFirstFrame() {
    // Each frame keeps its description's address as its pc (register 0).
    stand_in_call_stack::frames.clear();
    for (const FrameDescription& described : frames) {
        xq_test::stand_in_frame frame(0, 1, 2);
        frame.saved[0] = described.address;
        stand_in_call_stack::frames.push_back(frame);
    }
    stand_in_call_stack::UnwindFirstFrame();
}

FrameDescription model_call_stack::DescribeFrame() {
    const int level = GetCurrentFrameIndex();
    if (GetCurrentFrame() == nullptr || level < 0 || level >= static_cast<int>(frames.size())) {
        return FrameDescription();
    }
    return frames[static_cast<std::size_t>(level)];
}

} // namespace operations_test
