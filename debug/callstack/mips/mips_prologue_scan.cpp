// The MIPS answers to the common prologue search, and the analysis of a frame's prologue once
// its bounds are known.

#include "debug/callstack/mips/mips_call_stack.h"

#include "debug/callstack/mips/mips_instruction_predicates.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/previous_address.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_expr.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <mutex>

using namespace mips_unwind;

namespace {

// Instructions a prologue or epilogue may hold, in multiples of the largest instruction.
constexpr std::uint64_t kScanInstructions = 512;
// A forward prologue scan stops this many bytes after its start.
constexpr std::uint64_t kForwardScanLimit = 1024;

bool IsStandardFamily(MipsFamily family) {
    return family == MipsFamily::Classic || family == MipsFamily::Release6;
}

std::uint64_t BytesBetween(const TargetAddress& from, const TargetAddress& to) {
    return TargetAddress::Difference(to, from).to_uint64();
}

// Whether a 32-bit word of the classic or release 6 instruction set may transfer control
// (branches, jumps and their linking forms), and whether it has a delay slot. Other instruction
// sets are not decoded: the prologue scan passes no long runs of them.
bool IsWordTransfer(const MipsInstruction& insn, bool& delaySlot) {
    const MipsFamily family = insn.family();
    if (insn.length != 4 || (family != MipsFamily::Classic && family != MipsFamily::Release6)) {
        return false;
    }
    const std::uint32_t w = insn.word;
    const std::uint32_t opcode = w >> 26;
    const std::uint32_t rs = (w >> 21) & 0x1F;
    const std::uint32_t rt = (w >> 16) & 0x1F;
    const bool r6 = family == MipsFamily::Release6;
    delaySlot = true;
    switch (opcode) {
    case 0x00: // jr, jalr
        return (w & 0x3E) == 0x08;
    case 0x01: // bltz, bgez and their likely and linking forms
        return (rt & 0x0C) == 0;
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
        return true;
    case 0x06:
    case 0x07:
    case 0x16:
    case 0x17: // blez, bgtz; release 6 compact forms
        delaySlot = !(r6 && rt != 0);
        return true;
    case 0x14:
    case 0x15: // beql, bnel before release 6
        return !r6;
    case 0x08:
    case 0x18:
    case 0x32:
    case 0x36:
    case 0x3A:
    case 0x3E: // release 6 compact
        delaySlot = false;
        return r6;
    case 0x11:
    case 0x12: // coprocessor branches
        return rs == 0x08 || (r6 && (rs == 0x09 || rs == 0x0D));
    default:
        return false;
    }
}

// Follows a forward prologue scan: whether the function has allocated its frame and not yet
// saved its return address, before any control transfer.
class ReturnAddressSaveWatch {
public:
    void Note(const MipsInstruction& insn) {
        decoded_ = insn.length == 4 &&
                   (insn.family() == MipsFamily::Classic || insn.family() == MipsFamily::Release6);
        std::int32_t offset = 0;
        MemoryAccess access;
        RegisterListSave list;
        if (IsStackAdjust(insn, false, &offset)) {
            allocated_ = true;
        } else if ((IsStoreToStack(insn, &access) && access.reg == kReturnAddressRegister) ||
                   DecodeRegisterListSave(insn, true, &list)) {
            saved_ = true;
        }
    }
    void PassedTransfer() { transferred_ = true; }
    bool MoreToSave() const { return allocated_ && !saved_ && !transferred_ && decoded_; }

private:
    static constexpr std::int32_t kReturnAddressRegister = 31;
    bool allocated_ = false;
    bool saved_ = false;
    bool transferred_ = false;
    bool decoded_ = false;
};

} // namespace

bool CCallStack_MIPS::WithinScanLimit(const TargetAddress& start, const TargetAddress& end) {
    if (start.kind == TargetAddress::kind_unset || end.kind == TargetAddress::kind_unset ||
        IsNullCallStackAddress(start) || IsNullCallStackAddress(end) || !(start < end)) {
        return false;
    }
    const std::uint64_t limit =
        kScanInstructions * std::max<std::uint32_t>(thread_.GetMaxInstrSize(), 1);
    return BytesBetween(start, end) <= limit;
}

bool CCallStack_MIPS::ReadInstructions(
    const TargetAddress& start, const TargetAddress& end,
    std::vector<std::pair<TargetAddress, InstructionRecord>>& list) {
    list.clear();
    TargetAddress at = start;
    while (at < end) {
        InstructionRecord record;
        if (!ReadInstruction(at, record)) {
            return false;
        }
        const std::uint64_t size = record.length() == 0 ? 1 : record.length();
        list.emplace_back(at, std::move(record));
        const TargetAddress before = at;
        at += integer_variant(size);
        if (!(before < at)) {
            break;
        }
    }
    return true;
}

std::uint32_t CCallStack_MIPS::ClassifyPrologueStart(const TargetAddress& address,
                                                     const InstructionRecord& instruction) {
    const MipsInstruction insn = Instruction(instruction);
    if (!IsStandardFamily(insn.family())) {
        return kStartCandidate;
    }
    std::int32_t offset = 0;
    if (IsStackAdjust(insn, false, &offset)) {
        // Start-up code loads the stack pointer before its first allocation.
        TargetAddress before = address;
        try {
            PreviousInstructionAddress(before);
        } catch (const PreviousAddressWouldWrap&) {
            return kStartCandidate;
        }
        InstructionRecord earlier;
        if (ReadInstruction(before, earlier) && IsScanStopInstruction(earlier)) {
            return kStartContinue;
        }
        return kStartCandidate;
    }
    const int step = GetGpSetupStep(insn);
    if (step == 0) {
        return kStartCandidate;
    }
    // The gp set-up lui gp / addiu gp, gp / addu gp, gp, t9 starts a function at its lui.
    if (step < 3) {
        TargetAddress next = address;
        for (int expected = step + 1; expected <= 3; ++expected) {
            NextInstructionAddress(next);
            InstructionRecord later;
            if (ReadInstruction(next, later) && GetGpSetupStep(Instruction(later)) != expected) {
                return kStartContinue;
            }
        }
        if (step == 1) {
            return kStartCertain;
        }
    }
    // The start of the sequence is this call's address; a caller that moves it to the lui
    // takes it from the walk it makes itself.
    TargetAddress back = address;
    try {
        for (int expected = step - 1; expected >= 1; --expected) {
            PreviousInstructionAddress(back);
            InstructionRecord earlier;
            if (ReadInstruction(back, earlier) &&
                GetGpSetupStep(Instruction(earlier)) != expected) {
                return kStartContinue;
            }
        }
    } catch (const PreviousAddressWouldWrap&) {
    }
    return kStartCertain;
}

std::uint32_t CCallStack_MIPS::ScorePrologue(const InstructionRecord& instruction,
                                             const TargetAddress& start, TargetAddress& analysisEnd,
                                             bool& usesFramePointer, bool& readsEpc, bool) {
    InstructionRecord current = instruction;
    std::uint32_t result = 1;
    bool found = false;
    TargetAddress lastEnd = analysisEnd;
    std::uint64_t lastSize = 0;
    TargetAddress at = analysisEnd;
    if (!(start == analysisEnd)) {
        if (!ReadInstruction(analysisEnd, current)) {
            return 1;
        }
    }
    // An optimised prologue spreads its saves through the body's first computations: while the
    // function has allocated its frame but not yet saved its return address (and keeps no frame
    // pointer), it has more to save, so any run of plain computations is passed over up to the
    // first control transfer. Once ra is saved, or after a branch, the usual run bound applies.
    ReturnAddressSaveWatch saves;
    if (const std::uint32_t score = ClassifyPrologueInstruction(current, false, false)) {
        result = score;
        found = true;
        lastEnd = at;
        lastSize = current.length();
        saves.Note(Instruction(current));
    }
    std::uint32_t sinceLast = 0;
    std::uint32_t skipAllowance = 0;
    std::int64_t endCounter = -1;
    bool bounded = false;
    for (;;) {
        ++sinceLast;
        if (skipAllowance > 0) {
            --skipAllowance;
        }
        const MipsInstruction insn = Instruction(current);
        std::int32_t scratch = 0;
        if (IsMoveFpSp(insn)) {
            usesFramePointer = true;
        } else if (IsReadEpc(insn, &scratch)) {
            readsEpc = true;
        } else if (IsAddFpSp(insn, &scratch)) {
            usesFramePointer = true;
        }
        const TargetAddress before = at;
        at += integer_variant(std::uint64_t{current.length() == 0 ? 1u : current.length()});
        if (!(before < at)) {
            break;
        }
        InstructionRecord next;
        if (!ReadInstruction(at, next)) {
            analysisEnd = before;
            return 0;
        }
        current = std::move(next);
        const MipsInstruction following = Instruction(current);
        if (const std::uint32_t score = ClassifyPrologueInstruction(current, false, false)) {
            result = std::max(result, score);
            found = true;
            lastEnd = at;
            lastSize = current.length();
            sinceLast = 0;
            saves.Note(following);
        } else {
            if (IsScanStopInstruction(current)) {
                break;
            }
            bool delaySlot = false;
            const bool call = IsJumpAndLink(following, &delaySlot) ||
                              (IsBranchAndLink(following, &delaySlot) && !IsPcReadIdiom(following));
            bool transferSlot = false;
            const bool transfer = call || IsWordTransfer(following, transferSlot);
            if (!call) {
                delaySlot = transferSlot;
            }
            const bool withinRun = sinceLast <= GetPrologueBackstepLimit() + skipAllowance;
            if ((call || (transfer && !withinRun)) && !bounded) {
                endCounter = delaySlot ? 1 : 0;
                bounded = true;
            }
            if (!withinRun && !(saves.MoreToSave() && !usesFramePointer)) {
                break;
            }
            if (transfer) {
                saves.PassedTransfer();
            }
            if (skipAllowance == 0 && IsEpilogueInstruction(current, false)) {
                break;
            }
        }
        if (BytesBetween(start, at) > kForwardScanLimit) {
            break;
        }
        if (bounded && --endCounter < 0) {
            break;
        }
    }
    if (!found) {
        lastSize = 0;
    }
    analysisEnd = lastEnd;
    analysisEnd += integer_variant(lastSize);
    return result;
}

bool CCallStack_MIPS::AnalysePrologue(CStackFrame& frame, PrologueAnalysis& analysis,
                                      RegisterRules& rules) {
    CFrameInfo* info = frame.GetFrameInfo();
    TargetAddress start;
    TargetAddress end;
    bool framePointer = false;
    bool readsEpc = false;
    // A start that a symbol gives is the start even where the compiler scheduled an ordinary
    // instruction before the first one of the prologue (gcc's -O2 code does).
    const bool fromSymbol = frame.symbolSource != CStackFrame::kNoFunction;
    const std::uint32_t score = AnalyseFunctionPrologue(
        true, frame.functionStart, start, end, framePointer, readsEpc,
        GetInstructionSize(frame.functionStart),
        frame.symbolSource == CStackFrame::kFromElfSymbolWithPrologue, fromSymbol ? 1 : 0);
    if (score == kNoPrologue) {
        return true;
    }
    analysis.prologueStart = start;
    analysis.prologueEnd = end;
    analysis.prologueReadsEpc = readsEpc;
    if (!WithinScanLimit(start, end)) {
        return false;
    }
    std::vector<std::pair<TargetAddress, InstructionRecord>> records;
    if (!ReadInstructions(start, end, records)) {
        return false;
    }
    const TargetAddress pc = info->PCValue();
    analysis.pcInPrologue = !(pc < start) && !(end < pc);
    std::vector<AddressedInstruction> prologue;
    prologue.reserve(records.size());
    for (const auto& [address, record] : records) {
        prologue.push_back({address.value, Instruction(record)});
    }
    WalkPrologue(prologue, pc.value, &thread_.osInfo(), analysis, rules);
    return true;
}

void CCallStack_MIPS::ReadFrameBaseRule(CStackFrame& frame, PrologueAnalysis& analysis) {
    symbols::CHiSymbolTable* table = GetHiSymbolTable();
    CFrameInfo* info = frame.GetFrameInfo();
    if (table == nullptr || info == nullptr) {
        return;
    }
    ObjFileExprPtr description;
    {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        description = table->FrameBaseImpl(info->PCValue().value);
    }
    if (!description) {
        return;
    }
    CGenericScopeHandle scope;
    TargetAddress instanceStart;
    if (FindEnclosingFunction(info->CallSiteValue(), scope, instanceStart)) {
        return;
    }
    ApplyFrameBaseDescription(*description, analysis);
}
