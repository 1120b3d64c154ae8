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
    // What made the frame: 0 an ordinary frame of a function, 1 a frame without arguments of its
    // own (such as one the unwinder made up between exceptions); others as the unwinder says.
    int kind = 0;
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
    // The positioned frame's arguments as the unwinder prints them ("name=value, ..."), under the
    // stack's options together with the two given. A stack that knows no arguments has none.
    virtual std::string ArgumentText(std::uint32_t /*first*/, std::uint32_t /*second*/) {
        return std::string();
    }
    // Switches whether the unwinder reads the frames' arguments; answers the previous setting.
    virtual bool SetArgumentOption(bool on) {
        const bool previous = argumentOption_;
        argumentOption_ = on;
        return previous;
    }

private:
    bool argumentOption_ = false;
};
