#pragma once

// What a frame tells scripts about itself, in the order they see it.

#include <cstdint>
#include <string>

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
