#pragma once

// A call stack of the tests: a list of frames whose saved registers are set by the test, one of
// them selected, a refresher and a memory cache that record what the thread asked of them.

#include "debug/threads/call_stack_frames.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xq_test {

class stand_in_frame : public CFrame, public CFrameInfo {
public:
    // The register numbers the frame information names.
    stand_in_frame(std::uint32_t pc, std::uint32_t sp, std::uint32_t base);

    const CFrameInfo& FrameInfo() const override { return *this; }
    bool ReadRegister(const RegisterSpecification& reg, integer_variant& value, int width) override;
    RegisterSpecification PCRegister() const override { return pc_; }
    RegisterSpecification SPRegister() const override { return sp_; }
    RegisterSpecification FrameBaseRegister() const override { return base_; }
    bool KnowsRegister(const RegisterSpecification& reg) const override;
    TargetAddress RegisterValue(const RegisterSpecification& reg) const override;

    // The registers this frame saved, by number (a 32-bit address kind for their addresses).
    std::map<std::uint32_t, std::uint64_t> saved;
    // Widths the frame's register reads were asked for, in order.
    std::vector<int> readWidths;

private:
    RegisterSpecification pc_;
    RegisterSpecification sp_;
    RegisterSpecification base_;
};

class stand_in_call_stack : public CCallStack, public CFrameRefresher, public CCallStackCache {
public:
    int GetCurrentFrameIndex() const override { return current; }
    // Null when the selected frame is not in the list, as for a stack that cannot unwind that far.
    CFrame* GetCurrentFrame() override;
    CFrame* GetInnermostFrame(int unwind) override;
    // The selected frame saved the register.
    bool FrameHoldsRegister(const RegisterSpecification& reg) const override;
    std::uint32_t CacheResetValue() const override { return resetValue; }
    void Refresh(int full, int depth) override;
    void Reset(std::uint32_t value) override;

    std::vector<stand_in_frame> frames;
    int current = 0;
    std::uint32_t resetValue = 0;
    // "Refresh 1 0", "Reset 7", "GetInnermostFrame 1", in order.
    std::vector<std::string> calls;
};

} // namespace xq_test
