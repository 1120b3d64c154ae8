#pragma once

// The call stack of a MIPS thread: each frame's caller is found by reading the function's
// prologue (and, when the pc lies in one, its epilogue), refined by the frame base that the
// debug information describes. Frames carry the ISA-mode word of the code they execute and
// whether the return address into them had its ISA bit set.

#include "debug/callstack/call_stack.h"
#include "debug/callstack/mips/mips_instruction_predicates.h"
#include "debug/callstack/mips/mips_unwind_analysis.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CThreadMIPS;

// Register numbers of a MIPS frame info: 0 to 31 the general registers, then the pc, the call
// site, the frame base and an exception frame's EPC.
namespace mips_frame {
constexpr std::int32_t kZero = 0;
constexpr std::int32_t kK0 = 26;
constexpr std::int32_t kGp = 28;
constexpr std::int32_t kSp = 29;
constexpr std::int32_t kFp = 30;
constexpr std::int32_t kRa = 31;
constexpr std::int32_t kPc = 32;
constexpr std::int32_t kCallSite = 33;
constexpr std::int32_t kFrameBase = 34;
constexpr std::int32_t kEpc = 35;
// The thread's own number of its pc.
constexpr std::int32_t kThreadPc = 66;
// The ISA word of code whose instruction set is not yet known.
constexpr std::uint32_t kUndeterminedIsa = 0x10000000;
} // namespace mips_frame

class CFrameInfo_MIPS : public CFrameInfo {
public:
    CFrameInfo_MIPS(bool noAnalysis, std::uint32_t addressKind, bool signExtends = false)
        : CFrameInfo(noAnalysis), addressKind(addressKind), signExtends(signExtends) {}

    std::uint32_t GetAddressSizeKind() const override { return addressKind; }
    std::int32_t GetPcRegister() const override { return mips_frame::kPc; }
    std::int32_t GetCallSiteRegister() const override { return mips_frame::kCallSite; }
    std::int32_t GetStackPointerRegister() const override { return mips_frame::kSp; }
    std::int32_t GetFrameBaseRegister() const override { return mips_frame::kFrameBase; }
    // With signExtends, a 32-bit register value stands for the 64-bit address it sign-extends
    // to, as the core's own pc and the program's symbols have it.
    TargetAddress AsAddress(const variant& value) const override;

    bool GetIsaBit() const { return isaBit; }
    void SetIsaBit(bool set) { isaBit = set; }
    std::uint32_t GetIsaMode() const { return isaMode; }
    void SetIsaMode(std::uint32_t mode) { isaMode = mode; }

    std::uint32_t addressKind;
    // The call stack sign-extends 32-bit values to its 64-bit addresses (SignExtendsValues).
    bool signExtends;
    std::uint32_t isaMode = mips_frame::kUndeterminedIsa;
    // The address this info was derived from had bit 0 set: compressed code.
    bool isaBit = false;
};

class CStackFrame_MIPS : public CStackFrame {
public:
    CStackFrame_MIPS(CStackFrame* callee, CFrameInfo* frameInfo,
                     const CGenericScopeHandle& functionScope,
                     const CGenericSymHandle& functionSymbol);

    CFrameInfo_MIPS* GetUnwoundFrameInfo() const override { return &ownInfo_; }
    // Thread registers 0 to 31 and the pc (66).
    bool ReadRegister(std::int32_t reg, variant& value) override;
    // 0 to 31 as they are, the thread's pc (66) as the frame's pc (32).
    std::int32_t FrameRegisterOf(std::int32_t reg) const override;
    // The argument registers' values under the MIPS thread's names; empty for another thread.
    std::string GetText(CGenericThread& thread, bool withNames, std::uint32_t radix) override;

private:
    mutable CFrameInfo_MIPS ownInfo_;
};

class CCallStack_MIPS : public CCallStack {
public:
    explicit CCallStack_MIPS(CGenericThread& thread);
    ~CCallStack_MIPS() override;

    void Unwind(CStackFrame& frame) override;
    // Compressed code of a little-endian target read for the predicates: the halfword at the
    // lower address becomes the upper half of a 4-byte word.
    bool ReadMemory(const TargetAddress& address, std::uint32_t size, std::uint32_t width,
                    void* destination, bool viaHook) override;
    std::uint32_t GetRegisterClass(std::int32_t reg) override;
    void ScanForPrologue(const TargetAddress& pc, FunctionStartHint& hint,
                         TargetAddress& scanResult, TargetAddress& scanStop,
                         TargetAddress& epilogueStart, TargetAddress& epilogueEnd,
                         bool& sawEpilogue, bool hasCallee) override;
    std::unique_ptr<CStackFrame> NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                                               const CGenericScopeHandle& functionScope,
                                               const CGenericSymHandle& functionSymbol) override;
    std::unique_ptr<CFrameInfo> NewFrameInfo(bool noAnalysis) override;
    // Never 0: the one size the ISA has at the address, else the smallest (no decoder yet).
    std::uint32_t GetInstructionSize(const TargetAddress& address) override;
    bool IsLocalLabelName(const std::string& name) override;
    bool SignExtendsValues() override;
    std::uint32_t GetAddressSize() override;
    std::uint32_t GetRegisterSize(std::int32_t reg) override;
    void Clear() override;
    void UnwindFirstFrame() override;
    CStackFrame* UnwindNextFrame() override;
    // From a call to where it returns: the call and its delay slot.
    std::uint32_t GetReturnAddressOffset(const TargetAddress& callSite) override;

    bool IsControlTransfer(const InstructionRecord& instruction, bool& delaySlot) override;
    bool HasBranchDelaySlots() override;
    bool IsScanBoundary(const TargetAddress& address) override;
    std::uint32_t GetCertainPrologueScore() override { return 3; }
    std::uint32_t ClassifyPrologueInstruction(const InstructionRecord& instruction, bool isaFlag,
                                              bool strict) override;
    bool IsScanStopInstruction(const InstructionRecord& instruction) override;
    bool IsEpilogueInstruction(const InstructionRecord& instruction, bool isaFlag) override;
    bool IsStackFrameAccess(const InstructionRecord& instruction, bool isaFlag,
                            std::int32_t& detail) override;
    bool IsCallInstruction(const InstructionRecord& instruction) override;
    bool IsReturnInstruction(const InstructionRecord& instruction) override;
    std::uint32_t ClassifyPrologueStart(const TargetAddress& address,
                                        const InstructionRecord& instruction) override;
    std::uint32_t ScorePrologue(const InstructionRecord& instruction, const TargetAddress& start,
                                TargetAddress& analysisEnd, bool& usesFramePointer, bool& readsEpc,
                                bool isaFlag) override;

    // The ISA of the frame whose code covers the address, for decoding outer frames' code.
    std::uint32_t GetIsaModeForAddress(const TargetAddress& address, std::uint32_t defaultMode);

    // The prologue analysis of the frame's function into the analysis and the rules; false when
    // its code cannot be read.
    bool AnalysePrologue(CStackFrame& frame, mips_unwind::PrologueAnalysis& analysis,
                         mips_unwind::RegisterRules& rules);
    // The frame-base description's facts for the frame's function.
    void ReadFrameBaseRule(CStackFrame& frame, mips_unwind::PrologueAnalysis& analysis);

    // ---- Exception, interrupt and kernel context frames. ----
    // The kinds of kernel context an exception frame's caller is read from.
    static constexpr std::uint32_t kK0ContextKind = 0;       // what k0 points to
    static constexpr std::uint32_t kDeferredContextKind = 1; // the scheduler's deferred context
    static constexpr std::uint32_t kChainKind = 2;           // one link of a chain per unwind
    static constexpr std::uint32_t kChainContextKind = 3;    // the one chained context

    // The core's exception entry points from Status, Cause, EBase and IntCtl (and Config3 for
    // the number of vectors); left as they are when one of the registers cannot be read.
    void BuildExceptionVectors();
    // Marks an exception frame by the function's name or its start at an entry point.
    void DetectExceptionFunction(CStackFrame& frame, mips_unwind::PrologueAnalysis& analysis);
    void DetectQuietHandler(CStackFrame& frame, mips_unwind::PrologueAnalysis& analysis);
    // The exception frame's caller from its saved context; false when the route fails.
    bool RecoverExceptionContext(CStackFrame& frame, mips_unwind::PrologueAnalysis& analysis);
    bool RecoverFromKernelContext(CStackFrame& frame, TargetAddress& pc, std::uint32_t kind);

    CFrameInfo_MIPS* liveInfo() const { return liveInfo_.get(); }
    bool isaTracking() const { return isaTracking_; }
    std::set<std::uint64_t>& exceptionVectors() { return exceptionVectors_; }

private:
    mips_unwind::MipsInstructionPredicates Predicates() const;
    mips_unwind::MipsInstruction Instruction(const InstructionRecord& record) const;
    // The thread's answer, unless its core hands over 32-bit registers.
    bool ThreadHasSixtyFourBitRegisters() const;
    bool BigEndian() const;
    CThreadMIPS* MipsThread() const;
    // The instructions of [start, end), each of its own size; false when one cannot be read.
    bool ReadInstructions(const TargetAddress& start, const TargetAddress& end,
                          std::vector<std::pair<TargetAddress, InstructionRecord>>& list);
    bool WithinScanLimit(const TargetAddress& start, const TargetAddress& end);
    void InlinedCallerStep(CStackFrame& frame);

    // The caller computation.
    void SeedCallerRegisters(CStackFrame& frame, mips_unwind::PrologueAnalysis& analysis);
    void ComputeCallerFrame(CStackFrame& frame, mips_unwind::PrologueAnalysis& analysis,
                            mips_unwind::RegisterRules& rules);
    // The caller's stack pointer and frame base; false when the computation ends without them.
    bool ComputeCallerStackPointer(CStackFrame& frame, mips_unwind::PrologueAnalysis& analysis,
                                   mips_unwind::RegisterRules& rules);
    // The caller of a handler whose prologue read EPC, from where the prologue left EPC.
    void FinishFromSavedEpc(CStackFrame& frame, const mips_unwind::PrologueAnalysis& analysis,
                            const mips_unwind::RegisterRules& rules);
    void ApplySaveRule(CStackFrame& frame, const mips_unwind::PrologueAnalysis& analysis,
                       const mips_unwind::RegisterRules& rules, std::int32_t reg);
    void ApplyAllSaveRules(CStackFrame& frame, const mips_unwind::PrologueAnalysis& analysis,
                           const mips_unwind::RegisterRules& rules);
    TargetAddress GetReturnAddress(CStackFrame& frame, mips_unwind::PrologueAnalysis& analysis,
                                   std::uint32_t& state);
    bool ValidateReturnAddress(const TargetAddress& address, CStackFrame& frame,
                               TargetAddress& callSite, mips_unwind::PrologueAnalysis& analysis,
                               const mips_unwind::RegisterRules& rules);
    // The address without its ISA bit; the caller then runs compressed code.
    static TargetAddress ClearIsaBit(TargetAddress address, CFrameInfo& caller);
    // The register's value, as known, under another number of the same info.
    static void CopyRegisterAs(CFrameInfo& info, std::int32_t from, std::int32_t to);
    bool FinishCaller(CStackFrame& frame, mips_unwind::PrologueAnalysis& analysis,
                      mips_unwind::RegisterRules& rules);

    std::unique_ptr<CFrameInfo_MIPS> liveInfo_;
    std::set<std::uint64_t> exceptionVectors_;
    bool isaTracking_ = false;
    // The core's general registers, as the thread read them at the last first unwind, are 32
    // bits wide.
    bool narrowRegisters_ = false;
    bool chainStopped_ = false;
    std::string chainText_;
};
