#pragma once

// The walk over a call stack's frames that scripts make: positioning the stack at a level,
// unwinding outward as needed, and what each frame tells about itself. An unwinder whose call
// stack can be walked implements this beside CCallStack.

#include <cstdint>
#include <string>

// What a frame tells about itself, in the order scripts see it.
struct FrameDescription {
    // The address the frame executes at, its symbolic text and its offset into its function.
    std::uint64_t address = 0;
    std::string symbol;
    std::uint64_t offset = 0;
    std::uint32_t field = 0;
    bool firstFlag = false;
    bool secondFlag = false;
    // The value of the frame information's first special register.
    std::uint64_t firstSpecial = 0;
    bool thirdFlag = false;
};

class CallStackWalk {
public:
    virtual ~CallStackWalk() = default;
    // Makes the level the selected frame, unwinding outward as needed; false when the stack does
    // not reach it.
    virtual bool PositionAt(int level) = 0;
    // Selects the level again as it was before a positioning (-1: none selected).
    virtual void RestoreSelection(int level) = 0;
    // Whether the unwinder finds a frame outward of the level.
    virtual bool HasOuterFrame(int level) = 0;
    // The frame the stack is positioned at.
    virtual FrameDescription DescribeFrame() = 0;
};
