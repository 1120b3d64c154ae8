// The caller of an ARM frame: what the function's prologue did up to the pc, what an epilogue
// the pc lies in popped, the frame base the debug information gives, and the return address,
// taken only when the instruction before it is a call.

#include "debug/callstack/arm/arm_call_stack.h"

#include "debug/callstack/arm/arm_instruction_tests.h"
#include "debug/threads/generic_thread.h"
#include "objfile/obj_file_expr.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <algorithm>
#include <mutex>

namespace {

using arm_frame::kCoreRegisters;
using arm_frame::kFp;
using arm_frame::kFrameBase;
using arm_frame::kIp;
using arm_frame::kLr;
using arm_frame::kSp;

// A prologue or epilogue longer than this is not one the analyses found.
constexpr std::uint64_t kLongestSequence = 2 * CCallStack::kSearchLimit;
// The APCS save block: fp, ip, lr, pc and the word above.
constexpr std::uint32_t kSaveBlockBytes = 20;

// Does not check that the register is present; the callers test HasRegister first.
std::uint32_t Value32(const CFrameInfo& info, std::int32_t reg) {
    return static_cast<std::uint32_t>(info.GetRegisterValue(reg).to_uint64());
}

void SetKnown(CFrameInfo& info, std::int32_t reg, std::uint32_t value) {
    info.SetRegister(reg, variant(value), CFrameInfo::kKnown);
}

// Keeps the state along with the value. A register missing from the source leaves the target's
// entry alone.
void CopyRegister(const CFrameInfo& from, std::int32_t reg, CFrameInfo& to) {
    if (from.HasRegister(reg)) {
        to.SetRegister(reg, from.GetRegisterValue(reg), from.GetRegisterState(reg));
    }
}

// Callers make sure that to is not below from, since the result is unsigned.
std::uint64_t Distance(const TargetAddress& from, const TargetAddress& to) {
    return TargetAddress::Difference(to, from).to_uint64();
}

// The words of a push or pop's list, from r15 down to r0.
template <typename Each>
void ForListedRegisters(std::uint32_t word, Each each) {
    const std::uint32_t list = arm_unwind::RegisterList(word);
    // A push stores the highest register at the highest address, so going down from r15 meets the
    // slots in order of growing distance from the CFA.
    for (std::int32_t reg = kCoreRegisters - 1; reg >= 0; --reg) {
        if ((list & (1u << reg)) != 0) {
            each(reg);
        }
    }
}

std::uint32_t ListBytes(std::uint32_t word) {
    std::uint32_t bytes = 0;
    ForListedRegisters(word, [&](std::int32_t) { bytes += 4; });
    return bytes;
}

} // namespace

bool CCallStack_ARM::ReadWords(const TargetAddress& address, std::uint32_t count,
                               std::vector<std::uint32_t>& words, bool code) {
    std::vector<std::uint8_t> bytes(std::size_t{count} * 4);
    // A count of zero is a failure, and words is left untouched when the read fails.
    if (count == 0 || !ReadMemory(address, count * 4, 1, bytes.data(), code)) {
        return false;
    }
    const bool bigEndian = thread_.description().threadWord != 0;
    words.assign(count, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t word = 0;
        for (std::uint32_t b = 0; b < 4; ++b) {
            // The most significant byte is taken first. Bytes 01 02 03 04 give 0x01020304 on a
            // big-endian thread and 0x04030201 otherwise.
            const std::uint32_t byte = bytes[4 * i + (bigEndian ? b : 3 - b)];
            word = word << 8 | byte;
        }
        words[i] = word;
    }
    return true;
}

bool CCallStack_ARM::ReadStackWord(std::uint32_t address, std::uint32_t& word) {
    std::vector<std::uint32_t> words;
    if (!ReadWords(TargetAddress(address, TargetAddress::kind_32), 1, words, false)) {
        return false;
    }
    word = words[0];
    return true;
}

// Fills the unwound register set in steps that build on each other. An early return can leave
// registers already carried over in that set, so only frame.unwound tells that the caller was
// found.
void CCallStack_ARM::Unwind(CStackFrame& frame) {
    CFrameInfo* info = frame.GetFrameInfo();
    CFrameInfo* unwound = frame.GetUnwoundFrameInfo();
    if (info == nullptr || unwound == nullptr || !info->HasRegister(arm_frame::kPc)) {
        return;
    }
    if (frame.symbolSource == CStackFrame::kNoFunction && !frame.functionSymbol.InLowLevelTable()) {
        symbols::CHiSymbolTable* table = GetHiSymbolTable();
        // Guards the handle check only. The lock is released at the end of this block, before any
        // target memory is read.
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        if (table == nullptr || table->IsABadHandle(frame.functionSymbol.high)) {
            return;
        }
    }
    ThreadConnection connection(thread_, false);
    FrameAnalysis analysis;
    if (!SimulatePrologue(frame, analysis)) {
        return;
    }
    analysis.inEpilogue = FindEpilogueExtent(info->PCValue(), analysis.epilogueStart,
                                             analysis.epilogueEnd, 4, thumb_);
    // Comes before the CFA and the saved registers are worked out, because those steps overwrite
    // the carried values with better ones.
    CarryRegisters(frame, analysis);
    // Must precede ComputeCfa, which takes the frame size from the debug offset when there is one.
    ReadDebugFrameBase(frame, analysis);
    std::uint32_t cfa = 0;
    if (!ComputeCfa(frame, analysis, cfa) || !RestoreSavedRegisters(frame, analysis, cfa) ||
        !TakeReturnAddress(frame, analysis, cfa)) {
        return;
    }
    frame.unwound = true;
    unwound->MarkIncomplete(info->incomplete);
}

bool CCallStack_ARM::SimulatePrologue(CStackFrame& frame, FrameAnalysis& analysis) {
    using namespace arm_unwind;
    TargetAddress start;
    TargetAddress end;
    bool framePointer = false;
    bool second = false;
    const std::uint32_t mode =
        frame.symbolSource == CStackFrame::kFromElfSymbolWithPrologue ? 1 : 0;
    if (AnalyseFunctionPrologue(true, frame.functionStart, start, end, framePointer, second, 4,
                                thumb_, mode) == 0) {
        // Without a prologue the defaults stand: nothing pushed, frame size 0, prologue done.
        // Outside an epilogue and without a debug offset the CFA is then sp itself, and the return
        // address comes from lr.
        return true;
    }
    if (end < start) {
        return false;
    }
    const std::uint64_t length = Distance(start, end);
    std::vector<std::uint32_t> words;
    if (length == 0 || length % 4 != 0 || length > kLongestSequence ||
        !ReadWords(start, static_cast<std::uint32_t>(length / 4), words, true)) {
        return false;
    }
    const TargetAddress pc = frame.GetFrameInfo()->PCValue();
    const std::uint64_t n = words.size();
    // The instruction at the pc has not run yet and is not counted. With start 0x1000 and pc
    // 0x1008 two words have been executed; a pc in the body is capped at n.
    const std::uint64_t executed =
        pc < start ? 0 : std::min<std::uint64_t>(Distance(start, pc) / 4, n);
    analysis.prologueDone = executed >= n;
    for (std::uint64_t i = 0; i < executed; ++i) {
        const std::uint32_t word = words[i];
        if (IsMoveIpSp(word)) {
            analysis.ipHoldsSp = true;
        } else if (IsPush(word)) {
            // Pushing fp, ip, lr and pc as the first step puts pc at 4, lr at 8, ip at 12 and fp
            // at 16 below the CFA, and adjust ends at 16.
            ForListedRegisters(word, [&](std::int32_t reg) {
                analysis.adjust += 4;
                analysis.savedAt[static_cast<std::size_t>(reg)] =
                    static_cast<std::int32_t>(analysis.adjust);
            });
            if (analysis.ipHoldsSp && analysis.savedAt[kIp] != -1) {
                // ip carries the caller's sp into the save block.
                analysis.savedAt[kSp] = analysis.savedAt[kIp];
            }
        } else if (IsSubFpIp4(word) && analysis.ipHoldsSp) {
            analysis.fpFromIp = true;
        } else if (IsSubSpSp(word)) {
            analysis.adjust += SubSpAmount(word);
        }
    }
    if (!analysis.prologueDone) {
        analysis.pcOnSubFp = IsSubFpIp4(words[executed]);
        // Counts what the rest of the prologue will still take. If 16 bytes are pushed and a
        // subtraction of 8 from sp lies ahead, adjust is 16 and adjustToCome is 8.
        for (std::uint64_t i = executed; i < n; ++i) {
            if (IsPush(words[i])) {
                analysis.adjustToCome += ListBytes(words[i]);
            } else if (IsSubSpSp(words[i])) {
                analysis.adjustToCome += SubSpAmount(words[i]);
            }
        }
    }
    return true;
}

void CCallStack_ARM::CarryRegisters(CStackFrame& frame, const FrameAnalysis& analysis) {
    const CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& unwound = *frame.GetUnwoundFrameInfo();
    // At this point every register can be carried, sp and pc included, because later steps replace
    // those two. ip is left out once it was loaded with sp, since the caller's ip is then lost.
    if (analysis.prologueDone || (GetCurrentFrameIndex() == 0 && !info.framePointer)) {
        for (std::int32_t reg = 0; reg < kCoreRegisters; ++reg) {
            if (reg != kIp || !analysis.ipHoldsSp) {
                CopyRegister(info, reg, unwound);
            }
        }
        return;
    }
    if (!assumePreserved()) {
        return;
    }
    // The ARM procedure call standard makes a function preserve r4 to r11. That is an assumption
    // about this code, so the values are marked unverified.
    for (std::int32_t reg = 4; reg <= kFp; ++reg) {
        if (info.HasRegister(reg)) {
            unwound.SetRegister(reg, info.GetRegisterValue(reg), CFrameInfo::kUnverified);
        }
    }
}

void CCallStack_ARM::ReadDebugFrameBase(CStackFrame& frame, FrameAnalysis& analysis) {
    CFrameInfo& info = *frame.GetFrameInfo();
    const ObjFileExprPtr description = FrameBaseDescription(info.PCValue());
    if (!description) {
        return;
    }
    CObjFileExpr::Operand operation;
    // Only the first operation of the description is looked at; other kinds leave the analysis
    // unchanged.
    switch (description->Next(operation)) {
    case CObjFileExpr::ok_stack_offset:
        analysis.baseSpRelative = true;
        analysis.baseOffset = static_cast<std::uint32_t>(operation.Unsigned());
        break;
    case CObjFileExpr::ok_register:
        if (operation.Signed() == kFp) {
            // With the pc on the instruction that sets fp, fp still holds the caller's value and
            // must not be used as this frame's pointer.
            if (!analysis.pcOnSubFp) {
                info.framePointer = true;
            }
        } else if (operation.Signed() == kSp) {
            analysis.baseInSp = true;
        }
        break;
    default:
        break;
    }
}

bool CCallStack_ARM::ComputeCfa(CStackFrame& frame, FrameAnalysis& analysis, std::uint32_t& cfa) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& unwound = *frame.GetUnwoundFrameInfo();
    if (!info.HasRegister(kSp)) {
        return false;
    }
    const std::uint32_t sp = Value32(info, kSp);
    // fp holds the CFA - 4 once the prologue set it from ip.
    const bool fpSet = analysis.fpFromIp || (analysis.prologueDone && info.framePointer);
    if (analysis.prologueDone && !analysis.fpFromIp && !analysis.inEpilogue) {
        // sp has stopped moving, so the frame size leads straight back to the CFA: sp 0x7FE0 and a
        // size of 0x20 give 0x8000. Unless debug information says otherwise, the frame base is CFA
        // - 4, the place an fp set from ip would point to.
        cfa = sp + analysis.FrameSize();
        if (analysis.baseSpRelative) {
            SetKnown(info, kFrameBase, cfa);
        } else if (analysis.baseInSp) {
            SetKnown(info, kFrameBase, sp - analysis.adjustToCome);
        } else {
            SetKnown(info, kFrameBase, cfa - 4);
        }
    } else if (analysis.inEpilogue) {
        const TargetAddress& start = analysis.epilogueStart;
        if (analysis.epilogueEnd < start) {
            return false;
        }
        const std::uint64_t length = Distance(start, analysis.epilogueEnd);
        std::vector<std::uint32_t> words;
        if (length == 0 || length % 4 != 0 || length > kLongestSequence ||
            !ReadWords(start, static_cast<std::uint32_t>(length / 4), words, true)) {
            return false;
        }
        const TargetAddress pc = info.PCValue();
        // Again counts only instructions before the pc, since a pop at the pc has not yet moved
        // sp.
        const std::uint64_t before =
            pc < start ? 0 : std::min<std::uint64_t>(Distance(start, pc) / 4, words.size());
        std::uint32_t popped = 0;
        for (std::uint64_t i = 0; i < before; ++i) {
            if (arm_unwind::IsPop(words[i])) {
                popped += ListBytes(words[i]);
            }
        }
        // The minimum keeps the unsigned value from wrapping when more was popped than the
        // prologue is known to have pushed. RestoreSavedRegisters and TakeReturnAddress later use
        // the reduced value to tell which slots are still on the stack.
        analysis.adjust -= std::min(popped, analysis.adjust);
        if (info.framePointer && fpSet && info.HasRegister(kFrameBase)) {
            cfa = Value32(info, kFrameBase) + 4;
        } else {
            cfa = sp + analysis.FrameSize();
        }
    } else if (info.framePointer && fpSet && info.HasRegister(kFrameBase)) {
        cfa = Value32(info, kFrameBase) + 4;
        const auto fpSlot = analysis.savedAt[kFp];
        // The word in fp's slot is the caller's fp and serves as the caller's frame base. With CFA
        // 0x8000 and slot 16 the block starts at 0x7FF0. If it cannot be read, only this frame
        // base is missing and the unwind goes on.
        if (fpSlot != -1) {
            std::vector<std::uint32_t> block;
            if (ReadWords(
                    TargetAddress(cfa - static_cast<std::uint32_t>(fpSlot), TargetAddress::kind_32),
                    kSaveBlockBytes / 4, block, false)) {
                SetKnown(unwound, kFrameBase, block[0]);
            }
        }
    } else if (analysis.baseInSp) {
        // The debug information describes sp as it will be after the whole prologue, so the bytes
        // still to come are subtracted. The CFA counts only what has been taken so far.
        SetKnown(info, kFrameBase, sp - analysis.adjustToCome);
        cfa = sp + analysis.adjust;
    } else {
        cfa = sp + analysis.FrameSize();
    }
    // This is the default for the caller's sp. If the prologue saved sp through ip,
    // RestoreSavedRegisters replaces it with the stored word.
    SetKnown(unwound, kSp, cfa);
    return true;
}

bool CCallStack_ARM::RestoreSavedRegisters(CStackFrame& frame, const FrameAnalysis& analysis,
                                           std::uint32_t cfa) {
    const CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& unwound = *frame.GetUnwoundFrameInfo();
    for (std::int32_t reg = 0; reg < kCoreRegisters; ++reg) {
        const std::int32_t slot = analysis.savedAt[static_cast<std::size_t>(reg)];
        // The pushed pc is no caller's; with ip carrying the caller's sp, its slot is sp's.
        if (slot == -1 || reg == arm_frame::kPc || (reg == kIp && analysis.ipHoldsSp)) {
            continue;
        }
        // An epilogue has already popped this slot, so the live register holds the caller's value.
        // If lr is at 4, r5 at 8 and r4 at 12, popping r4 and r5 leaves adjust at 4: both are
        // copied, while lr is still read from the stack.
        if (static_cast<std::uint32_t>(slot) > analysis.adjust) {
            CopyRegister(info, reg, unwound);
            continue;
        }
        std::uint32_t word = 0;
        if (!ReadStackWord(cfa - static_cast<std::uint32_t>(slot), word)) {
            // A slot that should be on the stack but cannot be read ends the unwind; the carried
            // value would be this function's own, not the caller's.
            return false;
        }
        SetKnown(unwound, reg, word);
    }
    return true;
}

bool CCallStack_ARM::TakeReturnAddress(CStackFrame& frame, const FrameAnalysis& analysis,
                                       std::uint32_t cfa) {
    const CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& unwound = *frame.GetUnwoundFrameInfo();
    std::uint32_t lr = 0;
    std::uint32_t state = CFrameInfo::kKnown;
    const std::int32_t slot = analysis.savedAt[kLr];
    // lr is taken from its slot only while that slot is on the stack. Before the push or after the
    // pop the register itself holds the return address, and its state passes on to the caller's
    // pc.
    if (slot != -1 && static_cast<std::uint32_t>(slot) <= analysis.adjust) {
        if (!ReadStackWord(cfa - static_cast<std::uint32_t>(slot), lr)) {
            return false;
        }
    } else {
        if (!info.HasRegister(kLr)) {
            return false;
        }
        lr = Value32(info, kLr);
        state = info.GetRegisterState(kLr);
    }
    InstructionRecord call;
    // The first test keeps lr - 4 from going below zero. For lr 0x1238 the instruction at 0x1234
    // must be a call; otherwise the value is not accepted as a return address.
    if (lr < 4 ||
        !ReadInstruction(TargetAddress(std::uint64_t{lr} - 4, TargetAddress::kind_32), call) ||
        !IsCallInstruction(call)) {
        return false;
    }
    unwound.SetRegister(arm_frame::kCallSite, variant(lr - 4), state);
    // Replaces the pc that CarryRegisters may have copied, which belongs to this frame. The call
    // site is kept apart because the pc already points behind the call.
    unwound.SetRegister(arm_frame::kPc, variant(lr), state);
    return true;
}
