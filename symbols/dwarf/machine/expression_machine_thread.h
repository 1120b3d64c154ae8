#pragma once

// What the expression stack machine needs of the halted thread it runs a location program on:
// its address size and byte order, its register sizes, the selected call-stack frame's frame
// and stack pointers and registers, and its memory. The debug layer's thread answers through
// this interface, so that the symbol readers never reach the debug layer itself.

#include <cstdint>

#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"

namespace symbols {

class ExpressionMachineThread {
public:
    virtual ~ExpressionMachineThread() = default;

    // 0 unknown, 1 for 4-byte and 2 for 8-byte addresses.
    virtual std::uint32_t AddressKind() = 0;
    virtual bool IsBigEndian() = 0;
    // The byte size of a register index under the thread's register naming.
    virtual std::uint32_t RegisterSize(std::uint32_t index) = 0;
    // The selected call-stack frame's level: 0 for the live registers or without a call stack.
    virtual int GetCallStackDepth() = 0;
    // The frame and stack pointers, of the selected frame when inFrame is set and the thread
    // has a call stack, else the live ones, as addresses of the thread's kind. False when they
    // cannot be read.
    virtual bool GetFrameLocation(TargetAddress& address, bool inFrame) = 0;
    virtual bool GetStackPointer(TargetAddress& address, bool inFrame) = 0;
    // The thread's register index of a program register number.
    virtual std::uint32_t MapRegisterNumber(std::int32_t number) = 0;
    // Reads size bytes at the address, in target byte order, through the core's translated view
    // where it has one. True only when every byte was read.
    virtual bool ReadMemoryTranslated(const TargetAddress& address, std::uint32_t size,
                                      std::uint8_t* buffer) = 0;
    // A register of the selected frame when inFrame is set (falling back to the live register);
    // a size of -1 reads the whole register. False when it cannot be read.
    virtual bool ReadRegisterInFrame(std::uint32_t index, integer_variant& value, bool inFrame,
                                     int size) = 0;
};

} // namespace symbols
