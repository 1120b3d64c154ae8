#pragma once

// The call stack of a Jov DSP thread. The core keeps its return addresses in a hardware return
// stack of eight slots, which the thread reads as one register block; the unwinder takes every
// caller from that stack alone, reading no memory and analysing no prologue. Each caller frame
// carries the argument pointer saved with its return address and, on cores after version 309,
// the saved status word.

#include "debug/callstack/call_stack.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The unwinder's register numbers: the keys of every Jov frame info.
namespace jov_frame {
constexpr std::int32_t kPc = 0;
constexpr std::int32_t kSp = 1;
constexpr std::int32_t kCallSite = 2;
constexpr std::int32_t kArgPtr = 3;
constexpr std::int32_t kStatus = 4;
} // namespace jov_frame

// The hardware return stack as the thread's block holds it: the depth (16 bits at 0), the slot
// after the most recent entry (16 bits at 2), then per slot k the return address (4 + 8 k) and
// argument pointer (8 + 8 k), and the status words (68 + 4 k) on cores that save them.
struct JovReturnStack {
    static constexpr std::uint32_t kSlots = 8;
    static constexpr std::size_t kBlockBytes = 100;
    static constexpr std::size_t kBlockBytesWithoutStatus = 68;

    std::uint32_t depth = 0;
    std::uint32_t top = 0;
    std::array<std::uint32_t, kSlots> returnAddress{};
    std::array<std::uint32_t, kSlots> argPtr{};
    std::array<std::uint32_t, kSlots> status{};

    // Decodes size bytes of a block (host order); false when it is too short for the entries.
    static bool Decode(const std::uint8_t* block, std::size_t size, JovReturnStack& stack);
    // The slot of the frame at the distance from frame 0; -1 when the stack holds no entry for
    // it.
    std::int32_t SlotOf(std::uint32_t distance) const;
};

class CFrameInfo_JOV : public CFrameInfo {
public:
    explicit CFrameInfo_JOV(bool noAnalysis) : CFrameInfo(noAnalysis) {}

    std::uint32_t GetAddressSizeKind() const override { return TargetAddress::kind_32; }
    std::int32_t GetPcRegister() const override { return jov_frame::kPc; }
    std::int32_t GetCallSiteRegister() const override { return jov_frame::kCallSite; }
    std::int32_t GetStackPointerRegister() const override { return jov_frame::kSp; }
    std::int32_t GetFrameBaseRegister() const override { return kNoRegister; }
};

class CStackFrame_JOV : public TStackFrame<CFrameInfo_JOV> {
public:
    using TStackFrame<CFrameInfo_JOV>::TStackFrame;

    // The return stack saves no registers a frame could answer.
    bool ReadRegister(std::int32_t, variant& value) override {
        value = variant();
        return false;
    }
    // "ArgPtr = 0x%05x" (or the bare value without names) and "Status = 0x%08x" of the saved
    // words the frame holds, joined by ", ".
    std::string GetText(CGenericThread& thread, bool withNames, std::uint32_t radix) override;
};

class CCallStack_JOV : public CCallStack {
public:
    // hasStatus: the core saves a status word with each return address.
    CCallStack_JOV(CGenericThread& thread, bool hasStatus);
    ~CCallStack_JOV() override;

    void Unwind(CStackFrame& frame) override;
    std::unique_ptr<CStackFrame> NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                                               const CGenericScopeHandle& functionScope,
                                               const CGenericSymHandle& functionSymbol) override;
    std::unique_ptr<CFrameInfo> NewFrameInfo(bool noAnalysis) override;
    // Three 32-bit words.
    std::uint32_t GetInstructionSize(const TargetAddress&) override { return 12; }
    void UnwindFirstFrame() override;
    CStackFrame* UnwindNextFrame() override;
    // Code addresses count instructions: the return address is the call's plus one.
    std::uint32_t GetReturnAddressOffset(const TargetAddress&) override { return 1; }
    bool IsCallInstruction(const InstructionRecord& instruction) override;
    bool IsReturnInstruction(const InstructionRecord& instruction) override;
    std::uint32_t AnalyseFunctionPrologue(bool strict, const TargetAddress& address,
                                          TargetAddress& functionStart, TargetAddress& analysisEnd,
                                          bool& usesFramePointer, bool& secondFlag,
                                          std::uint32_t length, bool isaFlag,
                                          std::uint32_t mode) override;
    bool FindEpilogueExtent(const TargetAddress& address, TargetAddress& epilogueStart,
                            TargetAddress& epilogueEnd, std::uint32_t length,
                            bool isaFlag) override;

    bool hasStatus() const { return hasStatus_; }
    CFrameInfo_JOV* liveInfo() const { return liveInfo_.get(); }

    // The control field of an instruction: bits 4 down to 1 of its third word.
    static std::uint32_t ControlField(const InstructionRecord& instruction);

private:
    // The thread's return-stack block; false when it cannot be had.
    bool LoadReturnStack(JovReturnStack& stack);
    // The distance of the frame from frame 0.
    std::uint32_t DistanceOf(const CStackFrame& frame) const;

    std::unique_ptr<CFrameInfo_JOV> liveInfo_;
    bool hasStatus_;
};
