/*
 * Supplies the ARM-specific answers for the generic call stack: it makes frames and register sets,
 * classifies A32 instructions for the prologue and epilogue scans, and starts the unwinding. The
 * first unwind copies the thread's core registers into liveInfo_; later ones go through
 * RunNextUnwind. In both cases SetFrameBase runs before Unwind, which reads the frame base. The
 * classifiers work on a single instruction word, and ScorePrologue and the backward scan build on
 * them to find where a prologue ends.
 */
#include "debug/callstack/arm/arm_call_stack.h"

#include "debug/callstack/arm/arm_instruction_tests.h"
#include "debug/callstack/frame_text.h"
#include "debug/threads/generic_thread.h"

namespace {

// A record that is not four bytes long yields 0, so the classifiers need no length check of their
// own.
std::uint32_t WordOf(const InstructionRecord& record) {
    return record.length() == 4 ? record.Word() : 0;
}

} // namespace

// ---- Frames. ----

CStackFrame_ARM::~CStackFrame_ARM() = default;

bool CStackFrame_ARM::ReadRegister(std::int32_t reg, variant& value) {
    // Cleared first, so a refused register number leaves an empty value and not the caller's old
    // one. The frame base and call site, numbers 16 and 17, are refused too.
    value = variant();
    if (reg < 0 || reg >= arm_frame::kCoreRegisters) {
        return false;
    }
    return ReadFromFrameInfo(reg, value);
}

std::string CStackFrame_ARM::GetText(CGenericThread& thread, bool withNames, std::uint32_t radix) {
    return FormatArgumentRegisters(thread, withNames, radix, {"r0", "r1", "r2", "r3"});
}

// ---- The call stack's answers. ----

CCallStack_ARM::CCallStack_ARM(CGenericThread& thread)
    : CCallStack(thread), liveInfo_(std::make_unique<CFrameInfo_ARM>(false)) {}

// Members of this class are destroyed before the base destructor runs, so leaving the frames to
// the base would let them outlive liveInfo_.
CCallStack_ARM::~CCallStack_ARM() {
    // The frames point at the live info: they go first.
    CCallStack::Clear();
}

bool CCallStack_ARM::IsThumb() {
    return thumb_;
}

std::unique_ptr<CStackFrame>
CCallStack_ARM::NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                              const CGenericScopeHandle& functionScope,
                              const CGenericSymHandle& functionSymbol) {
    return std::make_unique<CStackFrame_ARM>(callee, frameInfo, functionScope, functionSymbol);
}

std::unique_ptr<CFrameInfo> CCallStack_ARM::NewFrameInfo(bool noAnalysis) {
    return std::make_unique<CFrameInfo_ARM>(noAnalysis);
}

std::uint32_t CCallStack_ARM::ClassifyPrologueInstruction(const InstructionRecord& instruction,
                                                          bool, bool acceptNop) {
    using namespace arm_unwind;
    const std::uint32_t word = WordOf(instruction);
    // Argument stores count as prologue although they do not move sp. A no-op move counts only on
    // request, and ScorePrologue does not ask for it.
    if (IsSubSpSp(word) || IsMoveIpSp(word) || IsPush(word) || IsSubFpIp4(word) ||
        IsArgumentStore(word) || (acceptNop && IsNoOpMove(word))) {
        return 1;
    }
    return 0;
}

bool CCallStack_ARM::IsScanStopInstruction(const InstructionRecord& instruction) {
    const std::uint32_t word = WordOf(instruction);
    return arm_unwind::IsBranchAndLink(word) || arm_unwind::IsBranch(word) ||
           IsCallInstruction(instruction);
}

bool CCallStack_ARM::IsEpilogueInstruction(const InstructionRecord& instruction, bool) {
    return arm_unwind::IsPop(WordOf(instruction)) || IsReturnInstruction(instruction);
}

bool CCallStack_ARM::IsCallInstruction(const InstructionRecord& instruction) {
    const std::uint32_t word = WordOf(instruction);
    return arm_unwind::IsBranchAndLink(word) || arm_unwind::IsPcMove(word);
}

bool CCallStack_ARM::IsReturnInstruction(const InstructionRecord& instruction) {
    return arm_unwind::IsReturnForm(WordOf(instruction));
}

void CCallStack_ARM::ScanForPrologue(const TargetAddress& pc, FunctionStartHint& hint,
                                     TargetAddress& scanResult, TargetAddress& scanStop,
                                     TargetAddress& epilogueStart, TargetAddress& epilogueEnd,
                                     bool& sawEpilogue, bool hasCallee) {
    hint.Clear();
    // Only without a callee is the thread's live lr of use here. It may then point just behind the
    // call that entered this function, and that call's target hints at the function's start.
    if (!hasCallee) {
        integer_variant lr;
        if (thread_.ReadRegister(static_cast<std::uint32_t>(arm_frame::kLr), lr) && lr.valid()) {
            const TargetAddress callSite(lr.to_uint64() - 4, pc.kind);
            InstructionRecord call;
            if (ReadInstruction(callSite, call)) {
                const std::uint32_t word = WordOf(call);
                if (arm_unwind::IsBranchAndLink(word)) {
                    // The mask keeps the target in 32 bits when the branch offset wraps around the
                    // address space.
                    hint.Set(TargetAddress(
                        arm_unwind::BranchTarget(callSite.value, word) & 0xFFFFFFFFu, pc.kind));
                } else if (arm_unwind::IsPcMove(word) && arm_unwind::HasImmediateOperand(word)) {
                    hint.Set(TargetAddress(arm_unwind::Operand2Immediate(word), pc.kind));
                }
            }
        }
    }
    std::uint32_t length = 4;
    ScanBackwardsForPrologue(pc, length, hint, scanResult, scanStop, epilogueStart, epilogueEnd,
                             sawEpilogue, thumb_);
}

// Walks forward from start and moves end behind each prologue instruction, so other instructions
// may lie between them up to the backstep limit. With prologue instructions at 0x1000, 0x1004 and
// 0x1008, end becomes 0x100C. An unreadable instruction gives kNoPrologue and leaves analysisEnd
// untouched.
std::uint32_t CCallStack_ARM::ScorePrologue(const InstructionRecord& instruction,
                                            const TargetAddress& start, TargetAddress& analysisEnd,
                                            bool& usesFramePointer, bool& secondFlag,
                                            bool isaFlag) {
    secondFlag = false;
    usesFramePointer = false;
    TargetAddress at = start;
    TargetAddress end = start;
    InstructionRecord current = instruction;
    bool ipArmed = false;
    for (;;) {
        const std::uint32_t word = WordOf(current);
        if (arm_unwind::IsMoveIpSp(word)) {
            ipArmed = true;
        } else if (ipArmed && arm_unwind::IsSubFpIp4(word)) {
            usesFramePointer = true;
        }
        if (ClassifyPrologueInstruction(current, isaFlag, false) != 0) {
            end = at;
            end += integer_variant(std::uint64_t{4});
        } else if (IsScanStopInstruction(current) || IsEpilogueInstruction(current, isaFlag) ||
                   TargetAddress::Difference(at, end).to_uint64() >
                       std::uint64_t{GetPrologueBackstepLimit()} * 4) {
            break;
        }
        at += integer_variant(std::uint64_t{4});
        if (TargetAddress::Difference(at, start).to_uint64() >= kSearchLimit) {
            break;
        }
        if (!ReadInstruction(at, current)) {
            return kNoPrologue;
        }
    }
    analysisEnd = end;
    return GetCertainPrologueScore();
}

// ---- Unwinding entry points. ----

void CCallStack_ARM::SetFrameBase(CStackFrame& frame) {
    CFrameInfo* info = frame.GetFrameInfo();
    if (info == nullptr) {
        return;
    }
    const std::int32_t reg = info->framePointer ? arm_frame::kFp : arm_frame::kSp;
    // The value is copied with its state, so an unverified fp or sp gives an unverified frame
    // base. If the register is missing, the frame base stays as it was.
    if (info->HasRegister(reg)) {
        info->SetRegister(arm_frame::kFrameBase, info->GetRegisterValue(reg),
                          info->GetRegisterState(reg));
    }
}

void CCallStack_ARM::UnwindFirstFrame() {
    RunFirstUnwind(
        thumb_,
        [this]() -> CFrameInfo* {
            // A fresh set for each first unwind: a register that cannot be read this time is then
            // absent instead of keeping the value from an earlier stop.
            liveInfo_ = std::make_unique<CFrameInfo_ARM>(false);
            return liveInfo_.get();
        },
        [this](CFrameInfo& live) {
            for (std::int32_t reg = 0; reg < arm_frame::kCoreRegisters; ++reg) {
                integer_variant value;
                if (thread_.ReadRegister(static_cast<std::uint32_t>(reg), value) && value.valid()) {
                    live.SetRegister(reg, variant(static_cast<std::uint32_t>(value.to_uint64())),
                                     CFrameInfo::kKnown);
                }
            }
        },
        false,
        [this](CStackFrame& frame) {
            SetFrameBase(frame);
            Unwind(frame);
        });
}

CStackFrame* CCallStack_ARM::UnwindNextFrame() {
    return RunNextUnwind(thumb_, {}, [this](CStackFrame& frame) {
        SetFrameBase(frame);
        Unwind(frame);
    });
}
