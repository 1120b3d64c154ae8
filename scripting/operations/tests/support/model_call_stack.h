#pragma once

// A call stack of the tests whose frames describe themselves as the test says: one frame per
// description, unwound as the stand-in stack unwinds, each described by its entry.

#include "debug/callstack/frame_description.h"
#include "debug/tests/support/stand_in_call_stack.h"

#include <vector>

namespace operations_test {

class model_call_stack : public xq_test::stand_in_call_stack {
public:
    using stand_in_call_stack::stand_in_call_stack;

    // Builds one stand-in frame per description first.
    void UnwindFirstFrame() override;
    FrameDescription DescribeFrame() override;

    std::vector<FrameDescription> frames;
};

} // namespace operations_test
