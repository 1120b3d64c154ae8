#pragma once

// What a thread needs of its call stack: the selected frame, the frames' register values and
// the frame information that names the PC, stack-pointer and frame-base registers. The unwinder
// that produces the frames implements these; the thread only asks.

#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>

// A register as the thread's operations name it: number, flag byte and instance index.
struct RegisterSpecification {
    std::uint32_t number = 0;
    std::uint8_t flags = 0;
    std::uint32_t instance = 0;
};

// Where a frame's registers were saved and what their values were.
class CFrameInfo {
public:
    virtual ~CFrameInfo() = default;
    virtual RegisterSpecification PCRegister() const = 0;
    virtual RegisterSpecification SPRegister() const = 0;
    virtual RegisterSpecification FrameBaseRegister() const = 0;
    // Whether the frame knows the register's value; RegisterValue is meaningful only then.
    virtual bool KnowsRegister(const RegisterSpecification& reg) const = 0;
    virtual TargetAddress RegisterValue(const RegisterSpecification& reg) const = 0;
};

class CFrame {
public:
    virtual ~CFrame() = default;
    virtual const CFrameInfo& FrameInfo() const = 0;
    // Clears value first; false when the frame cannot give the register.
    virtual bool ReadRegister(const RegisterSpecification& reg, integer_variant& value,
                              int width) = 0;
};

class CCallStack {
public:
    virtual ~CCallStack() = default;
    // 0 is the innermost frame, whose registers are the live ones.
    virtual int GetCurrentFrameIndex() const = 0;
    // Null when the selected frame cannot be had.
    virtual CFrame* GetCurrentFrame() = 0;
    virtual CFrame* GetInnermostFrame(int unwind) = 0;
    // Whether the selected frame keeps its own value of the register.
    virtual bool FrameHoldsRegister(const RegisterSpecification& reg) const = 0;
    // The value the call-stack memory cache is reset with.
    virtual std::uint32_t CacheResetValue() const = 0;
};

// Rebuilds the frames of a call stack after the target's state changed.
class CFrameRefresher {
public:
    virtual ~CFrameRefresher() = default;
    virtual void Refresh(int full, int depth) = 0;
};

// The memory cache the call stack's unwinder reads through.
class CCallStackCache {
public:
    virtual ~CCallStackCache() = default;
    virtual void Reset(std::uint32_t value) = 0;
};
