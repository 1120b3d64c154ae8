#pragma once

// A call stack of the tests: its frames are unwound, as a processor's would be, from a list of
// what each frame saved that the test fills; the frames' register reads and the stack's clears
// are recorded.

#include "debug/callstack/call_stack.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CGenericThread;

namespace xq_test {

// The roles of the stand-in's frame infos: pc, stack pointer and frame base as the test numbers
// them, the call site a pseudo register beyond them. Frames built on them skip the analyses.
class stand_in_frame_info : public CFrameInfo {
public:
    static constexpr std::int32_t kCallSite = 0x10000;

    stand_in_frame_info(std::int32_t pc, std::int32_t sp, std::int32_t base)
        : CFrameInfo(true), pc_(pc), sp_(sp), base_(base) {}

    std::uint32_t GetAddressSizeKind() const override { return TargetAddress::kind_32; }
    std::int32_t GetPcRegister() const override { return pc_; }
    std::int32_t GetCallSiteRegister() const override { return kCallSite; }
    std::int32_t GetStackPointerRegister() const override { return sp_; }
    std::int32_t GetFrameBaseRegister() const override { return base_; }

private:
    std::int32_t pc_;
    std::int32_t sp_;
    std::int32_t base_;
};

// What one frame saved: the register numbers of its roles and its registers' values (32-bit).
struct stand_in_frame {
    stand_in_frame(std::uint32_t pc, std::uint32_t sp, std::uint32_t base)
        : pc(pc), sp(sp), base(base) {}

    std::uint32_t pc;
    std::uint32_t sp;
    std::uint32_t base;
    std::map<std::uint32_t, std::uint64_t> saved;
    // The registers read from the frame built for it, in order.
    std::vector<std::int32_t> reads;
};

// Frame 0 is built at the thread's pc with frames[0]'s registers; unwinding frame n gives the
// caller frames[n + 1]'s registers, its pc the caller's call site (return-address offset 0).
class stand_in_call_stack : public CCallStack {
public:
    explicit stand_in_call_stack(CGenericThread& thread) : CCallStack(thread) {}
    ~stand_in_call_stack() override;

    // Selects the level, unwinding as far as needed.
    void Select(int level) { SelectFrame(level); }

    void Unwind(CStackFrame& frame) override;
    std::unique_ptr<CStackFrame> NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                                               const CGenericScopeHandle& functionScope,
                                               const CGenericSymHandle& functionSymbol) override;
    std::unique_ptr<CFrameInfo> NewFrameInfo(bool noAnalysis) override;
    std::uint32_t GetInstructionSize(const TargetAddress&) override { return 4; }
    void Clear() override;
    void UnwindFirstFrame() override;
    CStackFrame* UnwindNextFrame() override;
    std::uint32_t GetReturnAddressOffset(const TargetAddress&) override { return 0; }

    std::vector<stand_in_frame> frames;
    // "Clear", "UnwindFirstFrame" (an unwind that is tried), in order.
    std::vector<std::string> calls;

private:
    std::unique_ptr<stand_in_frame_info> live_;
};

} // namespace xq_test
