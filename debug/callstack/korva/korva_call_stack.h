#pragma once

// The call stack of a Korva thread. Frames hold the registers in the unwinder's own numbering
// (below); each frame's caller is found from the function's prologue up to the pc, an epilogue
// the pc lies in, the frame base of the debug information, or, for the run-time interface's
// trigger and interrupt entry points, from the context those saved in memory.

#include "debug/callstack/call_stack.h"
#include "debug/threads/korva/korva_context_reader.h"
#include "debug/threads/korva/korva_registers.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The unwinder's register numbers: the keys of every Korva frame info.
namespace korva_frame {
constexpr std::int32_t kD0 = 0;  // D0.0 to D0.15
constexpr std::int32_t kD1 = 16; // D1.0 to D1.15
constexpr std::int32_t kA0 = 32; // A0.0 to A0.7
constexpr std::int32_t kA1 = 40; // A1.0 to A1.7
constexpr std::int32_t kDataPairs = 16;
constexpr std::int32_t kAddressPairs = 8;
constexpr std::int32_t kSp = 32;         // A0.0
constexpr std::int32_t kFp = 33;         // A0.1
constexpr std::int32_t kFrameLink = 4;   // D0.4: where a prologue parks the caller's A0.1
constexpr std::int32_t kReturnLink = 20; // D1.4: the return address
constexpr std::int32_t kPc = 48;
constexpr std::int32_t kCallSite = 49;
constexpr std::int32_t kFrameBase = 50;
constexpr std::int32_t kCount = 51;
// The thread's numbers of the registers the unwinder starts from.
constexpr std::uint32_t kThreadD0 = korva_registers::kD0First;
constexpr std::uint32_t kThreadD1 = korva_registers::kD1First;
constexpr std::uint32_t kThreadA0 = korva_registers::kA0First;
constexpr std::uint32_t kThreadA1 = korva_registers::kA1First;
constexpr std::uint32_t kThreadPc = korva_registers::kPC;
constexpr std::uint32_t kThreadReturnLink = korva_registers::kD1First + 4;
} // namespace korva_frame

// The unwinder index of a thread register id; -1 for a register the unwinder does not keep.
std::int32_t KorvaDwarfRegisterToIndex(std::uint32_t threadRegister);

class CFrameInfo_Korva : public CFrameInfo {
public:
    explicit CFrameInfo_Korva(bool noAnalysis) : CFrameInfo(noAnalysis) {}

    std::uint32_t GetAddressSizeKind() const override { return TargetAddress::kind_32; }
    std::int32_t GetPcRegister() const override { return korva_frame::kPc; }
    std::int32_t GetCallSiteRegister() const override { return korva_frame::kCallSite; }
    std::int32_t GetStackPointerRegister() const override { return korva_frame::kSp; }
    std::int32_t GetFrameBaseRegister() const override { return korva_frame::kFrameBase; }
};

class CStackFrame_Korva : public TStackFrame<CFrameInfo_Korva> {
public:
    using TStackFrame<CFrameInfo_Korva>::TStackFrame;

    // The register of the thread id, as 4 bytes.
    bool ReadRegister(std::int32_t reg, variant& value) override;
    // With a size of 5 to 8 bytes, the pair register (D1.n of D0.n, A1.n of A0.n, else 0) is
    // the upper half.
    bool ReadRegister(std::int32_t reg, variant& value, std::uint32_t size);
    std::int32_t FrameRegisterOf(std::int32_t reg) const override;
    std::string GetText(CGenericThread& thread, bool withNames, std::uint32_t radix) override;
};

class CCallStack_Korva : public CCallStack {
public:
    // The counts are the registers per data and per address unit of the core's configuration.
    CCallStack_Korva(CGenericThread& thread, std::uint32_t dataRegisterCount,
                     std::uint32_t addressRegisterCount);
    ~CCallStack_Korva() override;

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
    bool IsLocalLabelName(const std::string& name) override;
    void UnwindFirstFrame() override;
    CStackFrame* UnwindNextFrame() override;
    std::uint32_t GetReturnAddressOffset(const TargetAddress& callSite) override;
    std::uint32_t ClassifyPrologueInstruction(const InstructionRecord& instruction, bool isaFlag,
                                              bool strict) override;
    bool IsEpilogueInstruction(const InstructionRecord& instruction, bool isaFlag) override;
    bool IsCallInstruction(const InstructionRecord& instruction) override;
    bool IsReturnInstruction(const InstructionRecord& instruction) override;
    std::uint32_t ScorePrologue(const InstructionRecord& instruction, const TargetAddress& start,
                                TargetAddress& analysisEnd, bool& usesFramePointer,
                                bool& secondFlag, bool isaFlag) override;

    std::uint32_t dataRegisterCount() const { return dataRegisterCount_; }
    std::uint32_t addressRegisterCount() const { return addressRegisterCount_; }
    CFrameInfo_Korva* liveInfo() const { return liveInfo_.get(); }

    // The Korva thread's answer; any other thread throws std::bad_cast.
    bool UsesExtendedContextLayout();

    // What one Unwind learns of the frame's function and its caller.
    struct FrameAnalysis {
        bool inPrologue = false;
        TargetAddress functionStart;
        TargetAddress prologueEnd;
        std::int32_t executedAdjust = 0;
        std::int32_t fpOffset = 0;
        std::int32_t saveOffset = 0;
        std::int32_t pair4Offset = 0;
        bool fpSet = false;
        bool fpParked = false;
        bool inEpilogue = false;
        TargetAddress epilogueStart;
        TargetAddress epilogueEnd;
        std::uint32_t callerSp = 0;
        bool baseIsOffset = false;
        std::uint32_t baseOffset = 0;
        bool baseIsFp = false;
        bool baseIsRegister = false;
        std::int32_t baseRegister = -1;
        bool contextFrame = false;
        bool calleeWasException = false;
        // The caller's stack pointer was computed (false when an epilogue could not be read).
        bool callerKnown = false;
        // Where each register's caller value was pushed, counted from the stack pointer at the
        // function's entry; -1 where it was not.
        std::array<std::int32_t, korva_frame::kCount> savedAt{};
        std::unique_ptr<KorvaContextReader> context;

        FrameAnalysis() { savedAt.fill(-1); }
    };

private:
    // The word-level steps of Unwind.
    void AnalyseFrame(CStackFrame& frame, bool skip);
    void SetInitialFrameBase(CStackFrame& frame);
    void ApplyInlineCallSite(CStackFrame& frame);
    void SeedLiveRegisters(CFrameInfo& live);
    bool ScanPrologue(CStackFrame& frame, FrameAnalysis& analysis);
    void RecordPairSave(FrameAnalysis& analysis, std::uint32_t pair, bool addressPair);
    void InheritRegisters(CStackFrame& frame, const FrameAnalysis& analysis);
    void ReadFrameBaseRule(CStackFrame& frame, FrameAnalysis& analysis);
    void DetectContextFrame(CStackFrame& frame, FrameAnalysis& analysis);
    void RestoreFromContext(CStackFrame& frame, FrameAnalysis& analysis);
    void ComputeCallerFrame(CStackFrame& frame, FrameAnalysis& analysis);
    void ComputeEpilogueCaller(CStackFrame& frame, FrameAnalysis& analysis);
    void ReadCallerFrameBase(CStackFrame& frame, const FrameAnalysis& analysis);
    bool RestoreSavedRegisters(CStackFrame& frame, FrameAnalysis& analysis);
    // count words at the address; false when any cannot be read.
    bool ReadWords(const TargetAddress& address, std::uint32_t count,
                   std::vector<std::uint32_t>& words);
    bool ReadStackWord(std::uint32_t address, std::uint32_t& word);

    std::unique_ptr<CFrameInfo_Korva> liveInfo_;
    std::uint32_t dataRegisterCount_;
    std::uint32_t addressRegisterCount_;
};
