#pragma once

// Call stacks of exactly one frame: the current pc with the current register values. Models
// whose processors have no unwinder of their own use them, so a script still sees a frame.

#include "debug/callstack/call_stack.h"

#include <cstdint>
#include <memory>

class CGenericThread;

// The roles of a frame info given by number: address kind, pc, call site, stack pointer and
// frame base (kNoRegister for a role the processor lacks).
template <std::uint32_t Kind, std::int32_t Pc, std::int32_t CallSite, std::int32_t Sp,
          std::int32_t Base>
class TFrameInfo : public CFrameInfo {
public:
    explicit TFrameInfo(bool noAnalysis) : CFrameInfo(noAnalysis) {}
    std::uint32_t GetAddressSizeKind() const override { return Kind; }
    std::int32_t GetPcRegister() const override { return Pc; }
    std::int32_t GetCallSiteRegister() const override { return CallSite; }
    std::int32_t GetStackPointerRegister() const override { return Sp; }
    std::int32_t GetFrameBaseRegister() const override { return Base; }
};

using CFrameInfo_ARM = TFrameInfo<TargetAddress::kind_32, 15, 16, 13, 17>;
using CFrameInfo_i386 = TFrameInfo<TargetAddress::kind_32, 8, 10, 4, 11>;

// Frame 0 is built from the thread's pc and its first registers; no frame lies outward of it.
class CCallStack_OneLevel : public CCallStack {
public:
    // liveRegisters: the registers 0 to liveRegisters-1 are read into frame 0's info.
    CCallStack_OneLevel(CGenericThread& thread, std::uint32_t liveRegisters);
    ~CCallStack_OneLevel() override;

    // A frame is never unwound.
    void Unwind(CStackFrame&) override {}
    std::uint32_t GetInstructionSize(const TargetAddress&) override { return 1; }
    CStackFrame* UnwindNextFrame() override { return nullptr; }
    std::uint32_t GetReturnAddressOffset(const TargetAddress&) override { return 1; }
    void UnwindFirstFrame() override;
    // No prologue is analysed: a function found by an ELF symbol has source 2.
    std::uint32_t AnalyseFunctionPrologue(bool strict, const TargetAddress& address,
                                          TargetAddress& functionStart, TargetAddress& analysisEnd,
                                          bool& usesFramePointer, bool& secondFlag,
                                          std::uint32_t length, bool isaFlag,
                                          std::uint32_t mode) override;
    bool FindEpilogueExtent(const TargetAddress& address, TargetAddress& epilogueStart,
                            TargetAddress& epilogueEnd, std::uint32_t length,
                            bool isaFlag) override;

    // The live registers of frame 0; null before the first unwind.
    CFrameInfo* liveFrameInfo() const { return liveInfo_.get(); }

private:
    std::uint32_t liveRegisters_;
    std::unique_ptr<CFrameInfo> liveInfo_;
};

// The one-level stack of a processor whose frame infos are Info and frames Frame.
template <typename Info, typename Frame = TStackFrame<Info>>
class TCallStack_OneLevel : public CCallStack_OneLevel {
public:
    using CCallStack_OneLevel::CCallStack_OneLevel;

    std::unique_ptr<CStackFrame> NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                                               const CGenericScopeHandle& functionScope,
                                               const CGenericSymHandle& functionSymbol) override {
        return std::make_unique<Frame>(callee, frameInfo, functionScope, functionSymbol);
    }
    std::unique_ptr<CFrameInfo> NewFrameInfo(bool noAnalysis) override {
        return std::make_unique<Info>(noAnalysis);
    }
};

// EAX (register 0) is never answered from the frame.
class CStackFrame_i386 : public TStackFrame<CFrameInfo_i386> {
public:
    using TStackFrame<CFrameInfo_i386>::TStackFrame;
    bool ReadRegister(std::int32_t reg, variant& value) override;
};

// EAX to EFLAGS: registers 0 to 9.
class CCallStack_i386 : public TCallStack_OneLevel<CFrameInfo_i386, CStackFrame_i386> {
public:
    explicit CCallStack_i386(CGenericThread& thread) : TCallStack_OneLevel(thread, 10) {}
};
