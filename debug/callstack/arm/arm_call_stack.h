#pragma once

// The call stack of an ARM thread running A32 code. Each frame's caller is found from the
// function's APCS-style prologue up to the pc (what was pushed where, how far the stack grew,
// whether ip carried the caller's sp and fp was set from it), the pops of an epilogue the pc lies
// in, the frame base the debug information gives, and the return address, which is taken only
// when the instruction before it is a call.

#include "debug/callstack/call_stack.h"
#include "debug/callstack/one_level_call_stack.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// Registers 0 to 15 are r0 to r15; the call site and the frame base follow them (the roles of
// CFrameInfo_ARM).
namespace arm_frame {
constexpr std::int32_t kFp = 11;
constexpr std::int32_t kIp = 12;
constexpr std::int32_t kSp = 13;
constexpr std::int32_t kLr = 14;
constexpr std::int32_t kPc = 15;
constexpr std::int32_t kCallSite = 16;
constexpr std::int32_t kFrameBase = 17;
constexpr std::int32_t kCoreRegisters = 16;
} // namespace arm_frame

class CStackFrame_ARM : public TStackFrame<CFrameInfo_ARM> {
public:
    using TStackFrame<CFrameInfo_ARM>::TStackFrame;
    ~CStackFrame_ARM() override;

    // r0 to r15 only.
    bool ReadRegister(std::int32_t reg, variant& value) override;
    // r0 to r3 in the thread's current context.
    std::string GetText(CGenericThread& thread, bool withNames, std::uint32_t radix) override;
};

class CCallStack_ARM : public CCallStack {
public:
    explicit CCallStack_ARM(CGenericThread& thread);
    ~CCallStack_ARM() override;

    void Unwind(CStackFrame& frame) override;
    void ScanForPrologue(const TargetAddress& pc, FunctionStartHint& hint,
                         TargetAddress& scanResult, TargetAddress& scanStop,
                         TargetAddress& epilogueStart, TargetAddress& epilogueEnd,
                         bool& sawEpilogue, bool hasCallee) override;
    std::unique_ptr<CStackFrame> NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                                               const CGenericScopeHandle& functionScope,
                                               const CGenericSymHandle& functionSymbol) override;
    std::unique_ptr<CFrameInfo> NewFrameInfo(bool noAnalysis) override;
    std::uint32_t GetInstructionSize(const TargetAddress&) override { return 4; }
    void UnwindFirstFrame() override;
    CStackFrame* UnwindNextFrame() override;
    std::uint32_t GetReturnAddressOffset(const TargetAddress&) override { return 4; }
    std::uint32_t ClassifyPrologueInstruction(const InstructionRecord& instruction, bool isaFlag,
                                              bool acceptNop) override;
    bool IsScanStopInstruction(const InstructionRecord& instruction) override;
    bool IsEpilogueInstruction(const InstructionRecord& instruction, bool isaFlag) override;
    bool IsCallInstruction(const InstructionRecord& instruction) override;
    bool IsReturnInstruction(const InstructionRecord& instruction) override;
    std::uint32_t ScorePrologue(const InstructionRecord& instruction, const TargetAddress& start,
                                TargetAddress& analysisEnd, bool& usesFramePointer,
                                bool& secondFlag, bool isaFlag) override;
    // Whether the thread runs Thumb code; the analyses take it as their ISA flag.
    virtual bool IsThumb();

    CFrameInfo_ARM* liveInfo() const { return liveInfo_.get(); }

    // What one Unwind learns of the frame's prologue, epilogue and debug frame base.
    struct FrameAnalysis {
        // Where each register's caller value was pushed, counted down from the CFA; -1 where it
        // was not.
        std::array<std::int32_t, arm_frame::kCoreRegisters> savedAt{};
        // Bytes the executed part of the prologue took off sp (less what an epilogue popped).
        std::uint32_t adjust = 0;
        // Bytes the prologue still takes off sp after the pc.
        std::uint32_t adjustToCome = 0;
        bool ipHoldsSp = false;
        bool fpFromIp = false;
        bool prologueDone = true;
        bool pcOnSubFp = false;
        bool inEpilogue = false;
        TargetAddress epilogueStart;
        TargetAddress epilogueEnd;
        // The debug frame base: sp plus an offset, sp itself.
        bool baseSpRelative = false;
        std::uint32_t baseOffset = 0;
        bool baseInSp = false;

        FrameAnalysis() { savedAt.fill(-1); }
        // The frame size the CFA is counted with.
        std::uint32_t FrameSize() const { return baseSpRelative ? baseOffset : adjust; }
    };

private:
    bool thumb_ = false;
    std::unique_ptr<CFrameInfo_ARM> liveInfo_;

    void SetFrameBase(CStackFrame& frame);
    bool SimulatePrologue(CStackFrame& frame, FrameAnalysis& analysis);
    void CarryRegisters(CStackFrame& frame, const FrameAnalysis& analysis);
    void ReadDebugFrameBase(CStackFrame& frame, FrameAnalysis& analysis);
    // The CFA, also stored as the caller's sp; false when it cannot be had.
    bool ComputeCfa(CStackFrame& frame, FrameAnalysis& analysis, std::uint32_t& cfa);
    bool RestoreSavedRegisters(CStackFrame& frame, const FrameAnalysis& analysis,
                               std::uint32_t cfa);
    bool TakeReturnAddress(CStackFrame& frame, const FrameAnalysis& analysis, std::uint32_t cfa);
    // count code or stack words at the address in host order; false when any cannot be read.
    bool ReadWords(const TargetAddress& address, std::uint32_t count,
                   std::vector<std::uint32_t>& words, bool code);
    bool ReadStackWord(std::uint32_t address, std::uint32_t& word);
};
