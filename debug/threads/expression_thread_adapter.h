#pragma once

// The halted thread as the expression stack machine of the DWARF readers sees it: the thread's
// address size, byte order and register sizes, and its frame-relative reads of the selected
// call-stack frame.

#include <cstdint>

#include "symbols/dwarf/machine/expression_machine_thread.h"

class CGenericThread;

class ExpressionThreadAdapter : public symbols::ExpressionMachineThread {
public:
    explicit ExpressionThreadAdapter(CGenericThread& thread) : thread_(thread) {}

    std::uint32_t AddressKind() override;
    bool IsBigEndian() override;
    // The size that the thread's register naming gives the index.
    std::uint32_t RegisterSize(std::uint32_t index) override;
    int GetCallStackDepth() override;
    bool GetFrameLocation(TargetAddress& address, bool inFrame) override;
    bool GetStackPointer(TargetAddress& address, bool inFrame) override;
    std::uint32_t MapRegisterNumber(std::int32_t number) override;
    // The thread's checked read: the thread has no translated view of its own.
    bool ReadMemoryTranslated(const TargetAddress& address, std::uint32_t size,
                              std::uint8_t* buffer) override;
    bool ReadRegisterInFrame(std::uint32_t index, integer_variant& value, bool inFrame,
                             int size) override;

private:
    CGenericThread& thread_;
};
