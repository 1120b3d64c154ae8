#pragma once

// A call stack of the tests that can be walked: its frames are a list the test fills, the
// selection moves as the handler positions and restores it, and every selection is recorded.

#include "debug/threads/call_stack_frames.h"
#include "debug/threads/call_stack_walk.h"

#include <vector>

namespace operations_test {

class model_call_stack : public CCallStack, public CallStackWalk {
public:
    // CCallStack
    int GetCurrentFrameIndex() const override { return current; }
    CFrame* GetCurrentFrame() override { return nullptr; }
    CFrame* GetInnermostFrame(int) override { return nullptr; }
    bool FrameHoldsRegister(const RegisterSpecification&) const override { return false; }
    std::uint32_t CacheResetValue() const override { return 0; }

    // CallStackWalk
    bool PositionAt(int level) override;
    void RestoreSelection(int level) override;
    bool HasOuterFrame(int level) override;
    FrameDescription DescribeFrame() override;

    std::vector<FrameDescription> frames;
    // -1 until a frame is selected.
    int current = -1;
    // The levels selected, in order.
    std::vector<int> selections;
};

} // namespace operations_test
