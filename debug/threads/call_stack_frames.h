#pragma once

// How a thread's operations name a register for a frame: number, flag byte and instance. The
// frames themselves are the call stack's (debug/callstack/call_stack.h); the thread asks its
// call stack's selected frame for the registers it keeps.

#include <cstdint>

// A register as the thread's operations name it: number, flag byte and instance index.
struct RegisterSpecification {
    std::uint32_t number = 0;
    std::uint8_t flags = 0;
    std::uint32_t instance = 0;
};
