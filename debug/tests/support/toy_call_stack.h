#pragma once

// A call stack of the tests over a toy instruction set, so that the common analyses and the
// frame cursor run against code and stack memory of the test thread. Instructions are 32-bit
// words whose top byte says what they do:
//   0x10 a prologue instruction that may start a function (score 1),
//   0x11 one that certainly starts one (score 2, the certain score),
//   0x20 a restoring (epilogue) instruction, 0x30 a return (also an epilogue instruction),
//   0x40 a stack access, 0x50 a scan-stop instruction; any other byte an ordinary instruction.
// A frame's return address is the word at its stack pointer; the caller's stack pointer lies 32
// bytes above (a block of the "CallStack" cache per frame). The frame info roles: pc 32, call site
// 33, stack pointer 29, frame base 34.

#include "debug/callstack/call_stack.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class CGenericThread;

namespace xq_test {

namespace toy {
constexpr std::uint32_t kPrologue = 0x10000000;
constexpr std::uint32_t kCertainStart = 0x11000000;
constexpr std::uint32_t kRestore = 0x20000000;
constexpr std::uint32_t kReturn = 0x30000000;
constexpr std::uint32_t kStackAccess = 0x40000000;
constexpr std::uint32_t kScanStop = 0x50000000;
constexpr std::uint32_t kOrdinary = 0x00000000;
constexpr std::int32_t kPc = 32;
constexpr std::int32_t kCallSite = 33;
constexpr std::int32_t kSp = 29;
constexpr std::int32_t kFrameBase = 34;
// The thread's register that holds the stack pointer.
constexpr std::uint32_t kThreadSp = 29;
} // namespace toy

class toy_frame_info : public CFrameInfo {
public:
    explicit toy_frame_info(bool noAnalysis, std::uint32_t kind = TargetAddress::kind_32)
        : CFrameInfo(noAnalysis), kind_(kind) {}
    std::uint32_t GetAddressSizeKind() const override { return kind_; }
    std::int32_t GetPcRegister() const override { return toy::kPc; }
    std::int32_t GetCallSiteRegister() const override { return toy::kCallSite; }
    std::int32_t GetStackPointerRegister() const override { return toy::kSp; }
    std::int32_t GetFrameBaseRegister() const override { return toy::kFrameBase; }

private:
    std::uint32_t kind_;
};

class toy_call_stack : public CCallStack {
public:
    explicit toy_call_stack(CGenericThread& thread);
    ~toy_call_stack() override;

    void Unwind(CStackFrame& frame) override;
    std::unique_ptr<CStackFrame> NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                                               const CGenericScopeHandle& functionScope,
                                               const CGenericSymHandle& functionSymbol) override;
    std::unique_ptr<CFrameInfo> NewFrameInfo(bool noAnalysis) override;
    std::uint32_t GetInstructionSize(const TargetAddress&) override { return 4; }
    std::uint32_t GetRegisterSize(std::int32_t) override { return 4; }
    void UnwindFirstFrame() override;
    CStackFrame* UnwindNextFrame() override;
    std::uint32_t GetReturnAddressOffset(const TargetAddress&) override { return 4; }
    void ScanForPrologue(const TargetAddress& pc, FunctionStartHint& hint,
                         TargetAddress& scanResult, TargetAddress& scanStop,
                         TargetAddress& epilogueStart, TargetAddress& epilogueEnd,
                         bool& sawEpilogue, bool hasCallee) override;

    bool IsControlTransfer(const InstructionRecord& instruction, bool& delaySlot) override;
    bool HasBranchDelaySlots() override { return delaySlots; }
    bool IsScanBoundary(const TargetAddress& address) override;
    std::uint32_t GetCertainPrologueScore() override { return 2; }
    std::uint32_t ClassifyPrologueInstruction(const InstructionRecord& instruction, bool isaFlag,
                                              bool strict) override;
    bool IsScanStopInstruction(const InstructionRecord& instruction) override;
    bool IsEpilogueInstruction(const InstructionRecord& instruction, bool isaFlag) override;
    bool IsStackFrameAccess(const InstructionRecord& instruction, bool isaFlag,
                            std::int32_t& detail) override;
    bool IsReturnInstruction(const InstructionRecord& instruction) override;
    std::uint32_t ClassifyPrologueStart(const TargetAddress& address,
                                        const InstructionRecord& instruction) override;
    // Scores the first instruction; the analysis reaches to the first return after the start
    // (its delay slot included).
    std::uint32_t ScorePrologue(const InstructionRecord& instruction, const TargetAddress& start,
                                TargetAddress& analysisEnd, bool& usesFramePointer,
                                bool& secondFlag, bool isaFlag) override;

    // A return has a delay slot.
    bool delaySlots = false;
    // Where a backward scan stops without a candidate.
    std::set<std::uint64_t> boundaries;
    // Frames are made without the function search and prologue scan.
    bool analyseFrames = false;
    std::unique_ptr<toy_frame_info> live;
};

// Little-endian code words from address on, into the test comms' memory.
std::vector<std::uint8_t> ToyCode(const std::vector<std::uint32_t>& words);

} // namespace xq_test
