#pragma once

// The failure of a walk back to the instruction before an address, shared by every thread model
// that aligns addresses to instructions.

#include <exception>

// The instruction before an address would lie below address 0.
class PreviousAddressWouldWrap : public std::exception {
public:
    const char* what() const noexcept override { return "PreviousAddressWouldWrap"; }
};
