/*
 * Supplies the Korva side of stack walking: register numbering, instruction classification, the
 * prologue search and the two entry points that start and continue an unwind. UnwindFirstFrame has
 * a fresh live register set filled from the thread; both entry points then hand the frame to
 * AnalyseFrame, which picks a provisional frame base, runs Unwind and lets an inlined call site
 * override the result. Prologue, epilogue, call and return tests reduce an instruction record to
 * its 32-bit word and match that against the shared word patterns. Frames point into the live set
 * this class owns, so they have to be dropped before it.
 */
#include "debug/callstack/korva/korva_call_stack.h"

#include "debug/callstack/frame_text.h"
#include "debug/callstack/korva/korva_instruction_patterns.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/korva/korva_thread.h"

#include <algorithm>
#include <cstring>

using namespace korva_unwind;

namespace {

// The word of an instruction record: Korva code is little-endian.
std::uint32_t WordOf(const InstructionRecord& record) {
    std::uint32_t word = 0;
    // A record with fewer than four bytes leaves zeros in the missing high bits. Bytes 78 56 34 12
    // become 0x12345678.
    for (std::size_t i = 0; i < 4 && i < record.bytes.size(); ++i) {
        word |= std::uint32_t{record.bytes[i]} << (8 * i);
    }
    return word;
}

} // namespace

// Tests each bank as a half-open range and shifts it to its place in the unwinder's numbering: id
// kThreadD1 + 4 gives 16 + 4 = 20, the return link. kCallSite and kFrameBase are the unwinder's
// own slots, so no id maps to them.
std::int32_t KorvaDwarfRegisterToIndex(std::uint32_t id) {
    using namespace korva_frame;
    if (id >= kThreadD0 && id < kThreadD0 + 16) {
        return kD0 + static_cast<std::int32_t>(id - kThreadD0);
    }
    if (id >= kThreadD1 && id < kThreadD1 + 16) {
        return kD1 + static_cast<std::int32_t>(id - kThreadD1);
    }
    if (id >= kThreadA0 && id < kThreadA0 + 8) {
        return kA0 + static_cast<std::int32_t>(id - kThreadA0);
    }
    if (id >= kThreadA1 && id < kThreadA1 + 8) {
        return kA1 + static_cast<std::int32_t>(id - kThreadA1);
    }
    return id == kThreadPc ? kPc : -1;
}

// ---- Frames. ----

std::int32_t CStackFrame_Korva::FrameRegisterOf(std::int32_t reg) const {
    return reg < 0 ? -1 : KorvaDwarfRegisterToIndex(static_cast<std::uint32_t>(reg));
}

bool CStackFrame_Korva::ReadRegister(std::int32_t reg, variant& value) {
    return ReadRegister(reg, value, 4);
}

// The value is emptied first, so a failed read leaves no older one behind. Sizes outside 5 to 8
// give the 32-bit register alone. For D0.3 at size 8 the pair is index 3 + 16 = 19, D1.3; with 1
// in D0.3 and 2 in D1.3 the result is 0x0000000200000001.
bool CStackFrame_Korva::ReadRegister(std::int32_t reg, variant& value, std::uint32_t size) {
    value = variant();
    const std::int32_t index = FrameRegisterOf(reg);
    const CFrameInfo* info = GetFrameInfo();
    if (index < 0 || info == nullptr || !info->HasRegister(index)) {
        return false;
    }
    const auto low = static_cast<std::uint32_t>(info->GetRegisterValue(index).to_uint64());
    if (size < 5 || size > 8) {
        value = variant(low);
        return true;
    }
    std::int32_t pair = -1;
    if (index >= korva_frame::kD0 && index < korva_frame::kD1) {
        pair = index + korva_frame::kDataPairs;
    } else if (index >= korva_frame::kA0 && index < korva_frame::kA1) {
        pair = index + korva_frame::kAddressPairs;
    }
    // A pair register that is absent, or an index that has none (D1, A1 and the pc), leaves the
    // upper half zero and the read still succeeds.
    std::uint64_t high = 0;
    if (pair >= 0 && info->HasRegister(pair)) {
        high = static_cast<std::uint32_t>(info->GetRegisterValue(pair).to_uint64());
    }
    value = variant(high << 32 | low);
    return true;
}

std::string CStackFrame_Korva::GetText(CGenericThread& thread, bool withNames,
                                       std::uint32_t radix) {
    return FormatArgumentRegisters(thread, withNames, radix,
                                   {"D1Ar1", "D0Ar2", "D1Ar3", "D0Ar4", "D1Ar5", "D0Ar6"});
}

// ---- The call stack's answers. ----

CCallStack_Korva::CCallStack_Korva(CGenericThread& thread, std::uint32_t dataRegisterCount,
                                   std::uint32_t addressRegisterCount)
    : CCallStack(thread), liveInfo_(std::make_unique<CFrameInfo_Korva>(false)),
      dataRegisterCount_(dataRegisterCount), addressRegisterCount_(addressRegisterCount) {}

// Members of this class are destroyed before the base destructor runs, so leaving the clearing to
// the base would let frames outlive liveInfo_.
CCallStack_Korva::~CCallStack_Korva() {
    // The frames point at the live info: they go first.
    CCallStack::Clear();
}

bool CCallStack_Korva::UsesExtendedContextLayout() {
    return dynamic_cast<CThreadKorva&>(thread_).UsesExtendedContextLayout();
}

std::unique_ptr<CStackFrame>
CCallStack_Korva::NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                                const CGenericScopeHandle& functionScope,
                                const CGenericSymHandle& functionSymbol) {
    return std::make_unique<CStackFrame_Korva>(callee, frameInfo, functionScope, functionSymbol);
}

std::unique_ptr<CFrameInfo> CCallStack_Korva::NewFrameInfo(bool noAnalysis) {
    return std::make_unique<CFrameInfo_Korva>(noAnalysis);
}

// Needs at least one character after "$L", so "$L1" matches and "$L" does not. The second form
// needs a dot as well: "___RUVASyncTrigger", which DetectContextFrame looks for by name, is
// therefore not taken for a label.
bool CCallStack_Korva::IsLocalLabelName(const std::string& name) {
    if (name.size() > 2 && name[0] == '$' && name[1] == 'L') {
        return true;
    }
    return name.size() > 5 && name.compare(0, 6, "___RUV") == 0 &&
           name.find('.') != std::string::npos;
}

// The offset is the disassembled size of the instruction at the call site. Without a target, or
// when disassembly fails, it falls back on 4, the size GetInstructionSize reports.
std::uint32_t CCallStack_Korva::GetReturnAddressOffset(const TargetAddress& callSite) {
    CGenericTarget* target = thread_.target();
    DisassemblyResult result;
    if (target != nullptr &&
        target->DisassembleAddress(thread_.id(), callSite, result, true, false)) {
        return result.size;
    }
    return 4;
}

// Both flags are ignored: a word fits a prologue pattern or it does not, and ScorePrologue only
// tests the result against zero.
std::uint32_t CCallStack_Korva::ClassifyPrologueInstruction(const InstructionRecord& instruction,
                                                            bool, bool) {
    return IsPrologueWord(WordOf(instruction)) ? 1 : 0;
}

bool CCallStack_Korva::IsEpilogueInstruction(const InstructionRecord& instruction, bool) {
    return IsEpilogueWord(WordOf(instruction));
}

bool CCallStack_Korva::IsCallInstruction(const InstructionRecord& instruction) {
    return IsCallWord(WordOf(instruction));
}

bool CCallStack_Korva::IsReturnInstruction(const InstructionRecord& instruction) {
    return IsReturnWord(WordOf(instruction));
}

void CCallStack_Korva::ScanForPrologue(const TargetAddress& pc, FunctionStartHint& hint,
                                       TargetAddress& scanResult, TargetAddress& scanStop,
                                       TargetAddress& epilogueStart, TargetAddress& epilogueEnd,
                                       bool& sawEpilogue, bool hasCallee) {
    hint.Clear();
    // Without a callee the return link register may still hold this function's return address.
    // Stepping back 4 gives the presumed call: 0x80001008 leads to 0x80001004. The hint holds that
    // call's address only until the block below replaces it with the call's target.
    if (!hasCallee) {
        integer_variant returnAddress;
        if (thread_.ReadRegisterValue(RegisterSpecification{korva_frame::kThreadReturnLink, 0,
                                                            CGenericThread::kNoRegister},
                                      returnAddress) &&
            returnAddress.valid()) {
            hint.Set(TargetAddress(returnAddress.to_uint64() - 4, TargetAddress::kind_64));
        }
    }
    if (hint.IsSet()) {
        const TargetAddress call = hint.Address(pc.kind);
        std::uint32_t word = 0;
        // If the presumed call cannot be read, the method ends here without scanning, and the
        // scan's output arguments keep what the caller put in them.
        if (!ReadMemory(call, 4, 4, &word, true)) {
            hint.Clear();
            return;
        }
        // Only a direct call carries its target in the word, and that target is a likely function
        // start. For any other word the hint is dropped, but the backward scan still runs without
        // it.
        if (IsDirectCallWord(word)) {
            hint.Set(TargetAddress(DirectCallTarget(call.value, word), pc.kind));
        } else {
            hint.Clear();
        }
    }
    std::uint32_t length = 4;
    ScanBackwardsForPrologue(pc, length, hint, scanResult, scanStop, epilogueStart, epilogueEnd,
                             sawEpilogue, false);
}

// Walks forward from a prologue instruction to find where the prologue ends. On entry analysisEnd
// is the address of the given instruction; on success it is the address just past the last
// prologue instruction found. usesFramePointer is only ever set to true here, so the caller must
// initialise it.
std::uint32_t CCallStack_Korva::ScorePrologue(const InstructionRecord& instruction,
                                              const TargetAddress& start,
                                              TargetAddress& analysisEnd, bool& usesFramePointer,
                                              bool& secondFlag, bool) {
    secondFlag = false;
    TargetAddress last = analysisEnd;
    std::uint32_t lastLength = static_cast<std::uint32_t>(instruction.bytes.size());
    InstructionRecord current = instruction;
    for (;;) {
        const PatternKind kind = ClassifyWord(WordOf(current));
        if (kind == PatternKind::kFramePointerFromStack ||
            kind == PatternKind::kFramePointerFromStackNoOffset) {
            usesFramePointer = true;
        }
        const std::uint32_t length = static_cast<std::uint32_t>(current.bytes.size());
        analysisEnd += integer_variant(std::uint64_t{length});
        InstructionRecord next;
        // Unreadable code scores 0, and analysisEnd is then left at the address that failed.
        if (!ReadInstruction(analysisEnd, next)) {
            return 0;
        }
        const std::uint32_t nextLength = static_cast<std::uint32_t>(next.bytes.size());
        // Other instructions may be mixed into a prologue, so a mismatch alone does not end the
        // walk; it ends when the gap since the last match exceeds the backstep limit or an
        // epilogue instruction appears. With matches at 0x100, 0x104 and 0x10C, another
        // instruction at 0x108 and an epilogue at 0x110, last is 0x10C and the end becomes 0x110.
        if (ClassifyPrologueInstruction(next, false, false) != 0) {
            last = analysisEnd;
            lastLength = nextLength;
        } else if (TargetAddress::Difference(analysisEnd, last).to_uint64() >
                       std::uint64_t{GetPrologueBackstepLimit()} * nextLength ||
                   IsEpilogueInstruction(next, false)) {
            break;
        }
        if (TargetAddress::Difference(analysisEnd, start).to_uint64() > 0x400) {
            break;
        }
        current = next;
    }
    analysisEnd = last;
    analysisEnd += integer_variant(std::uint64_t{lastLength});
    return GetCertainPrologueScore();
}

// ---- Unwinding entry points. ----

void CCallStack_Korva::SeedLiveRegisters(CFrameInfo& live) {
    using namespace korva_frame;
    // The unwinder keeps 16 data and 8 address registers per unit.
    const std::uint32_t data = std::min<std::uint32_t>(dataRegisterCount_, kDataPairs);
    // A core with fewer registers than the unwinder keeps is read only up to its own count: with 8
    // data registers, indices 0 to 7 and 16 to 23 are seeded and the rest stay absent.
    const std::uint32_t address = std::min<std::uint32_t>(addressRegisterCount_, kAddressPairs);
    const auto seed = [&](std::int32_t first, std::uint32_t count, std::uint32_t firstId) {
        for (std::uint32_t i = 0; i < count; ++i) {
            integer_variant value;
            // A register the thread cannot supply stays absent instead of becoming zero, so later
            // HasRegister tests can tell the two apart.
            if (thread_.ReadRegisterValue(
                    RegisterSpecification{firstId + i, 0, CGenericThread::kNoRegister}, value) &&
                value.valid()) {
                live.SetRegister(first + static_cast<std::int32_t>(i),
                                 variant(static_cast<std::uint32_t>(value.to_uint64())),
                                 CFrameInfo::kKnown);
            }
        }
    };
    seed(kD0, data, kThreadD0);
    seed(kD1, data, kThreadD1);
    seed(kA0, address, kThreadA0);
    seed(kA1, address, kThreadA1);
}

void CCallStack_Korva::UnwindFirstFrame() {
    if (GetCurrentFrameIndex() == -1) {
        return;
    }
    // With this stop reason the first frame gets its initial frame base but no search for a
    // caller.
    const bool skip = thread_.stopReason() == 9;
    RunFirstUnwind(
        false,
        [this]() -> CFrameInfo* {
            // Replacing the live info frees the previous one, so no frame may still be using that
            // when this runs.
            liveInfo_ = std::make_unique<CFrameInfo_Korva>(false);
            return liveInfo_.get();
        },
        [this](CFrameInfo& live) { SeedLiveRegisters(live); }, skip,
        [this, skip](CStackFrame& frame) { AnalyseFrame(frame, skip); });
}

CStackFrame* CCallStack_Korva::UnwindNextFrame() {
    return RunNextUnwind(false, {}, [this](CStackFrame& frame) { AnalyseFrame(frame, false); });
}

// The frame base goes first because ComputeCallerFrame chooses its method by whether one is
// present. The inline step goes last because it overwrites the pc and call site that Unwind wrote.
void CCallStack_Korva::AnalyseFrame(CStackFrame& frame, bool skip) {
    SetInitialFrameBase(frame);
    if (!skip) {
        Unwind(frame);
        ApplyInlineCallSite(frame);
    }
}

// The base is provisional: A0.1 if the frame is known to use a frame pointer, otherwise A0.0, with
// the register's own state. Unwind may replace it once the prologue has been read.
void CCallStack_Korva::SetInitialFrameBase(CStackFrame& frame) {
    CFrameInfo* info = frame.GetFrameInfo();
    if (info == nullptr) {
        return;
    }
    const std::int32_t reg = info->framePointer ? korva_frame::kFp : korva_frame::kSp;
    if (info->HasRegister(reg)) {
        info->SetRegister(korva_frame::kFrameBase, info->GetRegisterValue(reg),
                          info->GetRegisterState(reg));
    }
}

// When the frame is an inlined instance with a call site before it, the caller is the code around
// that instance. Pc and call site are then both set to that place, and the frame counts as unwound
// even if Unwind gave up.
void CCallStack_Korva::ApplyInlineCallSite(CStackFrame& frame) {
    CFrameInfo* info = frame.GetFrameInfo();
    CFrameInfo* unwound = frame.GetUnwoundFrameInfo();
    TargetAddress callSite;
    if (unwound == nullptr || !CallSiteBeforeInlinedInstance(frame, callSite)) {
        return;
    }
    unwound->SetRegisterAddress(korva_frame::kCallSite, callSite, CFrameInfo::kKnown);
    unwound->SetRegisterAddress(korva_frame::kPc, callSite, CFrameInfo::kKnown);
    frame.unwound = true;
    unwound->MarkIncomplete(info->incomplete);
    info->synthesised = true;
}
