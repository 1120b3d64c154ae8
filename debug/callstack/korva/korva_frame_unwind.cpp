// The caller of a Korva frame: from the function's prologue up to the pc (how far the stack grew,
// where the register pairs and the return address were pushed), an epilogue the pc lies in, the
// frame base the debug information gives, or the context that a run-time interface entry point
// saved in memory.

#include "debug/callstack/korva/korva_call_stack.h"

#include "debug/callstack/korva/korva_instruction_patterns.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/previous_address.h"
#include "objfile/obj_file_expr.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <mutex>

using namespace korva_unwind;
using namespace korva_frame;

namespace {

// A prologue or epilogue longer than this is not one the analyses found.
constexpr std::uint64_t kLongestSequence = 2 * CCallStack::kSearchLimit;

std::uint32_t Value32(const CFrameInfo& info, std::int32_t reg) {
    return static_cast<std::uint32_t>(info.GetRegisterValue(reg).to_uint64());
}

// Stores a 32-bit value as kKnown, replacing any weaker value the register already had, such as an
// unverified one from InheritRegisters.
void SetKnown(CFrameInfo& info, std::int32_t reg, std::uint32_t value) {
    info.SetRegister(reg, variant(value), CFrameInfo::kKnown);
}

// The register of one info into another, with its state; absent stays absent.
void CopyRegister(const CFrameInfo& from, std::int32_t reg, CFrameInfo& to, std::int32_t as,
                  bool known) {
    if (from.HasRegister(reg)) {
        to.SetRegister(as, from.GetRegisterValue(reg),
                       known ? CFrameInfo::kKnown : from.GetRegisterState(reg));
    }
}

// Bytes from the first address up to the second. The order matters, and callers in this file
// compare the two addresses before asking.
std::uint64_t Distance(const TargetAddress& from, const TargetAddress& to) {
    return TargetAddress::Difference(to, from).to_uint64();
}

} // namespace

// The vector is changed only once the whole block has been read, so a failure leaves it as it was.
// A count of zero counts as a failure.
bool CCallStack_Korva::ReadWords(const TargetAddress& address, std::uint32_t count,
                                 std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(std::size_t{count} * 4);
    if (count == 0 || !ReadMemory(address, count * 4, 4, bytes.data(), true)) {
        return false;
    }
    words.assign(count, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        words[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                   std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
    }
    return true;
}

// Reads one little-endian word at a 32-bit stack address; word is written only on success.
bool CCallStack_Korva::ReadStackWord(std::uint32_t address, std::uint32_t& word) {
    std::uint8_t bytes[4] = {};
    if (!ReadMemory(TargetAddress(address, TargetAddress::kind_32), 4, 4, bytes, false)) {
        return false;
    }
    word = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
    return true;
}

// Fills the unwound info with the caller's registers. ScanPrologue must run first, since the later
// steps depend on how far the prologue got and on where it pushed registers. After that the steps
// settle the registers assumed unchanged, the frame base rule, a possible saved context, the
// caller's stack pointer and finally the pushed registers with the return address. An early return
// leaves frame.unwound untouched.
void CCallStack_Korva::Unwind(CStackFrame& frame) {
    CFrameInfo* info = frame.GetFrameInfo();
    CFrameInfo* unwound = frame.GetUnwoundFrameInfo();
    if (info == nullptr || unwound == nullptr) {
        return;
    }
    FrameAnalysis analysis;
    analysis.functionStart = frame.functionStart;
    analysis.prologueEnd = frame.functionStart;
    const CStackFrame* callee = frame.GetCalleeFrame();
    // RestoreFromContext sets this mark on the callee's info when that frame was a saved-context
    // one. This frame was then interrupted rather than left by a call, which relaxes the symbol
    // check below and the return address check in RestoreSavedRegisters.
    analysis.calleeWasException = callee != nullptr && callee->GetFrameInfo() != nullptr &&
                                  callee->GetFrameInfo()->exceptionFrame;
    // A frame without a function is followed only if the high-level table accepts its symbol
    // handle; otherwise the walk would go on from an address nothing describes.
    if (!frame.functionSymbol.InLowLevelTable() && !analysis.calleeWasException &&
        frame.symbolSource == CStackFrame::kNoFunction) {
        symbols::CHiSymbolTable* table = GetHiSymbolTable();
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        if (table == nullptr || table->IsABadHandle(frame.functionSymbol.high)) {
            return;
        }
    }
    ThreadConnection connection(thread_, false);
    if (!ScanPrologue(frame, analysis)) {
        return;
    }
    analysis.inEpilogue =
        FindEpilogueExtent(info->PCValue(), analysis.epilogueStart, analysis.epilogueEnd, 4, false);
    // Has to precede ReadFrameBaseRule, which may set info->framePointer: the test for frame 0 in
    // InheritRegisters uses the flag as it was before that.
    InheritRegisters(frame, analysis);
    ReadFrameBaseRule(frame, analysis);
    DetectContextFrame(frame, analysis);
    ComputeCallerFrame(frame, analysis);
    // A context frame already has its registers and pc, so the short circuit keeps
    // RestoreSavedRegisters from replacing them with stack words. The incomplete mark is passed on
    // only afterwards, because RestoreSavedRegisters may just have set it.
    if (analysis.contextFrame || (analysis.callerKnown && RestoreSavedRegisters(frame, analysis))) {
        frame.unwound = true;
        unwound->MarkIncomplete(info->incomplete);
    }
}

// ---- The prologue. ----

bool CCallStack_Korva::ScanPrologue(CStackFrame& frame, FrameAnalysis& analysis) {
    bool framePointer = false;
    bool second = false;
    TargetAddress start;
    TargetAddress end;
    const std::uint32_t mode =
        frame.symbolSource == CStackFrame::kFromElfSymbolWithPrologue ? 1 : 0;
    if (AnalyseFunctionPrologue(true, frame.functionStart, start, end, framePointer, second, 4,
                                false, mode) == 0) {
        return false;
    }
    analysis.functionStart = start;
    analysis.prologueEnd = end;
    if (end < start) {
        return false;
    }
    // The length decides how much code is read below, so an empty, oversized or not word-aligned
    // range is turned away before anything is allocated.
    const std::uint64_t length = Distance(start, end);
    if (length == 0 || length % 4 != 0 || length > kLongestSequence) {
        return false;
    }
    std::vector<std::uint32_t> words;
    if (!ReadWords(start, static_cast<std::uint32_t>(length / 4), words)) {
        return false;
    }
    const std::uint64_t n = words.size();
    const TargetAddress pc = frame.GetFrameInfo()->PCValue();
    // p counts the prologue words already executed. With start 0x100, five words and pc 0x10C, p
    // is 3: words 0 to 2 have run and the pc is inside the prologue. A pc at or past the end, or
    // below the start, is treated as if the whole prologue had run.
    std::uint64_t p = pc < start ? n : Distance(start, pc) / 4;
    analysis.inPrologue = p < n;
    if (!analysis.inPrologue) {
        p = n;
    }

    // What the instructions before the pc did.
    for (std::uint64_t i = 0; i < p; ++i) {
        const std::uint32_t word = words[i];
        switch (ClassifyWord(word)) {
        case PatternKind::kFramePointerFromStack:
        case PatternKind::kFramePointerFromStackNoOffset:
            analysis.fpSet = true;
            break;
        case PatternKind::kFramePointerParked:
            analysis.fpParked = true;
            break;
        case PatternKind::kStackAllocate:
            // The sum is formed in unsigned arithmetic, because signed overflow would be undefined
            // behaviour.
            analysis.executedAdjust = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(analysis.executedAdjust) + StackAllocateAmount(word));
            break;
        case PatternKind::kPairPush:
            RecordPairSave(analysis, PairRegister(word), PushesAddressPair(word));
            analysis.executedAdjust += 8;
            break;
        case PatternKind::kMultiplePairPush: {
            // Bit j of the mask stands for the pair j above the first one, and the pushed pairs
            // take 8 bytes each in ascending order. Mask 0b101 with first pair 4 records pairs 4
            // and 6 and adds 16.
            const std::uint32_t mask = MultiplePairMask(word);
            for (std::uint32_t j = 0; j < 8; ++j) {
                if ((mask & (1u << j)) != 0) {
                    RecordPairSave(analysis, PairRegister(word) + j, false);
                    analysis.executedAdjust += 8;
                }
            }
            break;
        }
        default:
            break;
        }
    }

    // Where the caller's frame pointer is kept.
    auto& savedAt = analysis.savedAt;
    // Picks the slots from which the caller's frame pointer is read back. D0.4 carries it once
    // parked, so the slot where D0.4 was pushed serves as the slot of A0.1 too. The kFrameBase
    // entry is used by ReadCallerFrameBase only; the loop in RestoreSavedRegisters stops before
    // it.
    if (!analysis.inPrologue || (analysis.fpSet && analysis.fpParked)) {
        savedAt[kFrameBase] = savedAt[kFrameLink];
        if (analysis.fpParked) {
            savedAt[kFp] = savedAt[kFrameLink];
        }
    } else {
        savedAt[kFrameBase] = savedAt[kFp];
    }

    // The pushes still to come before the frame pointer is set.
    bool beforeFp = true;
    // Works out how far above the pushes made so far the frame pointer will end up.
    // ComputeCallerFrame uses the sum only while the frame pointer is not yet set; past the
    // prologue the loop does not run and fpOffset stays 0.
    for (std::uint64_t i = p; i < n; ++i) {
        const std::uint32_t word = words[i];
        switch (ClassifyWord(word)) {
        case PatternKind::kFramePointerFromStackNoOffset:
            beforeFp = false;
            break;
        case PatternKind::kFramePointerFromStack:
            analysis.fpOffset += static_cast<std::int32_t>(FramePointerOffset(word));
            beforeFp = false;
            break;
        case PatternKind::kPairPush:
            if (beforeFp) {
                analysis.fpOffset += 8;
            }
            break;
        case PatternKind::kMultiplePairPush: {
            const std::uint32_t mask = MultiplePairMask(word);
            for (std::uint32_t j = 0; j < 8; ++j) {
                if ((mask & (1u << j)) != 0 && beforeFp) {
                    analysis.fpOffset += 8;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    return true;
}

// Gives a pushed pair its 8 bytes, counted from the stack pointer at function entry, with the D0
// or A0 half at the lower address. Pushing data pair 4 and then 5 records D0.4 at 0, D1.4 at 4,
// D0.5 at 8 and D1.5 at 12. The offset advances before the range check, so a pair that is not kept
// still moves the ones after it.
void CCallStack_Korva::RecordPairSave(FrameAnalysis& analysis, std::uint32_t pair,
                                      bool addressPair) {
    const std::int32_t at = analysis.saveOffset;
    analysis.saveOffset += 8;
    if (pair == 4) {
        analysis.pair4Offset = at;
    }
    // A pair the unwinder does not keep is pushed all the same, but nothing records it.
    const std::uint32_t pairs = addressPair ? kAddressPairs : kDataPairs;
    if (pair >= pairs) {
        return;
    }
    const std::int32_t first = static_cast<std::int32_t>(pair) + (addressPair ? kA0 : kD0);
    const std::int32_t second = static_cast<std::int32_t>(pair) + (addressPair ? kA1 : kD1);
    analysis.savedAt[first] = at;
    analysis.savedAt[second] = at + 4;
}

void CCallStack_Korva::InheritRegisters(CStackFrame& frame, const FrameAnalysis& analysis) {
    const CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& unwound = *frame.GetUnwoundFrameInfo();
    // Copies the 48 data and address registers with their states; pc, call site and frame base are
    // left out because later steps derive them. Where a caller's value is found elsewhere, those
    // steps overwrite the copy.
    if (analysis.inPrologue || (GetCurrentFrameIndex() == 0 && !info.framePointer)) {
        for (std::int32_t reg = 0; reg < kPc; ++reg) {
            CopyRegister(info, reg, unwound, reg, false);
        }
        return;
    }
    if (!assumePreserved()) {
        return;
    }
    // Registers that calls are assumed to preserve, by unwinder index: 1 to 3 and 5 to 7 are D0,
    // 17 to 19 and 21 to 23 are D1, 32 and 33 are A0.0 and A0.1, 40 and 41 are A1.0 and A1.1.
    // Indices 4 and 20 are absent because they are the frame link and return link. The values are
    // marked unverified until a pushed copy is read.
    for (std::int32_t reg : {1, 2, 3, 5, 6, 7, 17, 18, 19, 21, 22, 23, 32, 33, 40, 41}) {
        if (info.HasRegister(reg)) {
            unwound.SetRegister(reg, info.GetRegisterValue(reg), CFrameInfo::kUnverified);
        }
    }
}

// Only the first operation of the frame base expression is considered. With no table, no
// description or another kind of operation, the base flags stay false and ComputeCallerFrame
// relies on the prologue alone.
void CCallStack_Korva::ReadFrameBaseRule(CStackFrame& frame, FrameAnalysis& analysis) {
    symbols::CHiSymbolTable* table = GetHiSymbolTable();
    CFrameInfo* info = frame.GetFrameInfo();
    if (table == nullptr) {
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
    description->Rewind();
    CObjFileExpr::Operand operation;
    switch (description->Next(operation)) {
    case CObjFileExpr::ok_stack_offset:
        analysis.baseIsOffset = true;
        // The offset is cut to 32 bits so that adding it wraps: a stored 0xFFFFFFC0 acts as -64
        // and takes sp 0x1040 to 0x1000.
        analysis.baseOffset = static_cast<std::uint32_t>(operation.Unsigned());
        break;
    case CObjFileExpr::ok_register: {
        const std::int64_t id = operation.Signed();
        if (id == kThreadA0 + 1) {
            // Before the prologue has set A0.1, the register still belongs to the caller, so a
            // rule naming it is ignored until then.
            if (analysis.fpSet) {
                analysis.baseIsFp = true;
                analysis.baseRegister = kFp;
                info->framePointer = true;
            }
        } else if (id == kThreadA0) {
            analysis.baseIsRegister = true;
            analysis.baseRegister = kSp;
        } else {
            analysis.baseRegister =
                id < 0 ? -1 : KorvaDwarfRegisterToIndex(static_cast<std::uint32_t>(id));
            analysis.baseIsRegister = analysis.baseRegister != -1;
        }
        break;
    }
    default:
        break;
    }
}

// ---- Saved-context frames. ----

void CCallStack_Korva::DetectContextFrame(CStackFrame& frame, FrameAnalysis& analysis) {
    analysis.contextFrame = false;
    CFrameInfo& info = *frame.GetFrameInfo();
    const bool hasCallee = frame.GetCalleeFrame() != nullptr;
    const std::string name = GetFunctionName(frame.functionSymbol);
    bool qualifies = false;
    if (name == "___RUVASyncTrigger" || name == "__RUVASyncTrigger" || name == "___RUVBoingVec") {
        qualifies = hasCallee;
    } else if (name == "___RUVStdRootIntHandler" || name == "___KRN_rootIntHandler") {
        qualifies = hasCallee || UsesExtendedContextLayout();
    } else if (hasCallee && thread_.GetProcessorType() == 0x1100 && info.HasRegister(kCallSite)) {
        const std::uint32_t callSite = Value32(info, kCallSite);
        qualifies = callSite >= 0x80000AA8u && callSite <= 0x80000BE2u;
    }
    if (!qualifies || !info.HasRegister(kFp)) {
        return;
    }
    // The context is located from the frame pointer, and the extended layout places it 48 bytes
    // lower: A0.1 of 0x2000 gives 0x1FD0.
    std::uint64_t context = Value32(info, kFp);
    if (UsesExtendedContextLayout()) {
        context -= 48;
    }
    analysis.context = std::make_unique<KorvaContextReader>(thread_);
    // Instructions are 4 bytes long, so a saved pc with either low bit set cannot be a code
    // address and the context is rejected.
    if (analysis.context->Read(context, 0) && (analysis.context->savedPc() & 3) == 0) {
        analysis.contextFrame = true;
    }
}

// Pairs the context does not hold keep what InheritRegisters gave them. The saved pc serves as
// both pc and call site, with no step back, because the code was interrupted there and made no
// call. Marking this frame's info as an exception frame is what the next Unwind reads through its
// callee.
void CCallStack_Korva::RestoreFromContext(CStackFrame& frame, FrameAnalysis& analysis) {
    const KorvaContextReader& context = *analysis.context;
    CFrameInfo& unwound = *frame.GetUnwoundFrameInfo();
    for (std::uint32_t k = 0; k < kDataPairs; ++k) {
        if (context.DataPairValid(k)) {
            SetKnown(unwound, kD0 + static_cast<std::int32_t>(k), context.D0(k));
            SetKnown(unwound, kD1 + static_cast<std::int32_t>(k), context.D1(k));
        }
    }
    for (std::uint32_t k = 0; k < kAddressPairs; ++k) {
        if (context.AddressPairValid(k)) {
            SetKnown(unwound, kA0 + static_cast<std::int32_t>(k), context.A0(k));
            SetKnown(unwound, kA1 + static_cast<std::int32_t>(k), context.A1(k));
        }
    }
    SetKnown(unwound, kSp, context.A0(0));
    SetKnown(unwound, kFrameBase, context.A0(1));
    SetKnown(unwound, kCallSite, context.savedPc());
    SetKnown(unwound, kPc, context.savedPc());
    frame.GetFrameInfo()->exceptionFrame = true;
    analysis.callerSp = context.A0(0);
}

// ---- The caller's stack pointer and frame base. ----

void CCallStack_Korva::ComputeCallerFrame(CStackFrame& frame, FrameAnalysis& analysis) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& unwound = *frame.GetUnwoundFrameInfo();
    const std::uint32_t sp = Value32(info, kSp);
    const auto adjusted = [&](std::int32_t adjust) {
        return analysis.baseIsOffset ? sp + analysis.baseOffset
                                     : sp - static_cast<std::uint32_t>(adjust);
    };
    analysis.callerKnown = true;
    if (analysis.contextFrame) {
        RestoreFromContext(frame, analysis);
        return;
    }
    if (analysis.inPrologue) {
        analysis.callerSp = adjusted(analysis.executedAdjust);
        SetKnown(unwound, kSp, analysis.callerSp);
        if ((analysis.baseIsFp || analysis.baseIsRegister) && analysis.baseRegister != -1) {
            CopyRegister(info, analysis.baseRegister, info, kFrameBase, true);
        } else if (analysis.fpSet) {
            CopyRegister(info, kFp, info, kFrameBase, true);
        } else {
            // The frame pointer is not set yet, so its future value is predicted. With callerSp
            // 0x1000, one pair pushed, another still to come and then a frame pointer without
            // offset, the base is 0x1000 + 8 + 8 = 0x1010.
            SetKnown(info, kFrameBase,
                     analysis.callerSp + static_cast<std::uint32_t>(analysis.fpOffset) +
                         static_cast<std::uint32_t>(analysis.saveOffset));
        }
        // While the prologue runs, the caller's frame pointer is still in a register: D0.4 once
        // parked, or A0.1 itself if nothing has touched it.
        if (analysis.fpParked) {
            CopyRegister(info, kFrameLink, unwound, kFrameBase, true);
        } else if (!analysis.fpSet) {
            CopyRegister(info, kFp, unwound, kFrameBase, true);
        }
        // A0.1 now belongs to this function, so the caller's value comes from D0.4. If D0.4 has
        // been pushed already, its stack slot supplies it in RestoreSavedRegisters instead.
        if (analysis.fpParked && analysis.fpSet && analysis.savedAt[kFrameLink] == -1) {
            CopyRegister(info, kFrameLink, unwound, kFp, true);
        }
        return;
    }
    if (analysis.inEpilogue) {
        ComputeEpilogueCaller(frame, analysis);
        return;
    }
    const bool hasFrameBase = info.HasRegister(kFrameBase);
    // A frame with a frame pointer keeps the base it already has and looks up the caller's base on
    // the stack. The other two branches have no such base and derive one, from the caller's stack
    // pointer or from the current one.
    if (info.framePointer && hasFrameBase) {
        analysis.callerSp = sp - static_cast<std::uint32_t>(analysis.executedAdjust);
        SetKnown(unwound, kSp, analysis.callerSp);
        ReadCallerFrameBase(frame, analysis);
    } else if (!info.framePointer && analysis.baseIsRegister && info.HasRegister(kSp)) {
        analysis.callerSp = sp - static_cast<std::uint32_t>(analysis.executedAdjust);
        SetKnown(unwound, kSp, analysis.callerSp);
        SetKnown(info, kFrameBase, analysis.callerSp);
    } else {
        SetKnown(info, kFrameBase, sp);
        analysis.callerSp = adjusted(analysis.executedAdjust);
        SetKnown(unwound, kSp, analysis.callerSp);
    }
}

void CCallStack_Korva::ComputeEpilogueCaller(CStackFrame& frame, FrameAnalysis& analysis) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& unwound = *frame.GetUnwoundFrameInfo();
    // Without the epilogue's words the caller's stack pointer is not known: nothing is read
    // relative to it.
    analysis.callerKnown = false;
    const TargetAddress& start = analysis.epilogueStart;
    if (analysis.epilogueEnd < start) {
        return;
    }
    const std::uint64_t length = Distance(start, analysis.epilogueEnd);
    std::vector<std::uint32_t> words;
    if (length == 0 || length % 4 != 0 || length > kLongestSequence ||
        !ReadWords(start, static_cast<std::uint32_t>(length / 4), words)) {
        return;
    }
    analysis.callerKnown = true;
    const TargetAddress pc = info.PCValue();
    // q is the number of epilogue words already executed, limited to the words read; the loop
    // below replays just those.
    const std::uint64_t q =
        pc < start ? 0 : std::min<std::uint64_t>(Distance(start, pc) / 4, words.size());
    std::uint32_t released = 0;
    bool fpRestored = false;
    // Set when A0.1 has been given back, not by a return instruction. From then on that register
    // holds the caller's frame pointer.
    bool retSeen = false;
    auto& savedAt = analysis.savedAt;
    // A pair the unwinder does not keep was never recorded.
    const auto restored = [&](std::uint32_t pair) {
        if (pair < static_cast<std::uint32_t>(kDataPairs)) {
            savedAt[kD0 + static_cast<std::int32_t>(pair)] = -1;
            savedAt[kD1 + static_cast<std::int32_t>(pair)] = -1;
        }
    };
    for (std::uint64_t i = 0; i < q; ++i) {
        const std::uint32_t word = words[i];
        switch (ClassifyWord(word)) {
        case PatternKind::kPairPop:
            released += 8;
            restored(PairRegister(word));
            break;
        case PatternKind::kMultiplePairPop: {
            const std::uint32_t mask = MultiplePairMask(word);
            for (std::uint32_t j = 0; j < 8; ++j) {
                if ((mask & (1u << j)) != 0) {
                    restored(PairRegister(word) + j);
                }
            }
            break;
        }
        case PatternKind::kStackRelease:
            released += StackReleaseAmount(word);
            break;
        case PatternKind::kStackFromFramePointer:
            fpRestored = true;
            break;
        case PatternKind::kFramePointerRestored:
            retSeen = true;
            break;
        default:
            break;
        }
    }
    const std::uint32_t sp = Value32(info, kSp);
    if (fpRestored) {
        analysis.callerSp = sp;
    } else if (analysis.baseIsOffset) {
        analysis.callerSp = sp + analysis.baseOffset;
    } else {
        // Only the part not yet released is still on the stack. With 64 bytes added by the
        // prologue, 48 released and sp at 0x1010, the caller's stack pointer is 0x1010 - 16 =
        // 0x1000.
        analysis.callerSp = sp - (static_cast<std::uint32_t>(analysis.executedAdjust) - released);
    }
    SetKnown(unwound, kSp, analysis.callerSp);
    if (info.framePointer && info.HasRegister(kFrameBase)) {
        if (retSeen) {
            SetKnown(info, kFrameBase,
                     analysis.callerSp + static_cast<std::uint32_t>(analysis.pair4Offset));
            CopyRegister(info, kFp, unwound, kFrameBase, true);
        } else {
            if (released != 0) {
                SetKnown(info, kFrameBase, analysis.callerSp);
            }
            ReadCallerFrameBase(frame, analysis);
        }
        return;
    }
    SetKnown(info, kFrameBase, analysis.callerSp);
    if (retSeen) {
        CopyRegister(info, kFp, unwound, kFrameBase, true);
    } else if (info.framePointer) {
        ReadCallerFrameBase(frame, analysis);
    }
}

// If the prologue pushed no frame link, the caller's stack pointer stands in as its frame base. If
// the slot exists but cannot be read, nothing is written and the unwound info keeps what it had.
void CCallStack_Korva::ReadCallerFrameBase(CStackFrame& frame, const FrameAnalysis& analysis) {
    if (!frame.GetFrameInfo()->HasRegister(kFrameBase)) {
        return;
    }
    std::uint32_t value = analysis.callerSp;
    if (analysis.savedAt[kFrameBase] != -1 &&
        !ReadStackWord(analysis.callerSp + static_cast<std::uint32_t>(analysis.savedAt[kFrameBase]),
                       value)) {
        return;
    }
    SetKnown(*frame.GetUnwoundFrameInfo(), kFrameBase, value);
}

// ---- The saved registers and the return address. ----

bool CCallStack_Korva::RestoreSavedRegisters(CStackFrame& frame, FrameAnalysis& analysis) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& unwound = *frame.GetUnwoundFrameInfo();
    const auto& savedAt = analysis.savedAt;
    for (std::int32_t reg = 0; reg < kPc; ++reg) {
        // An offset beyond what the executed instructions stacked marks a slot not yet filled, so
        // the register itself is used. An offset of -1 leaves the inherited value alone. A failed
        // read abandons the frame, though registers written before it stay in the unwound info.
        if (savedAt[reg] > analysis.executedAdjust) {
            CopyRegister(info, reg, unwound, reg, false);
        } else if (savedAt[reg] != -1) {
            std::uint32_t word = 0;
            if (!ReadStackWord(analysis.callerSp + static_cast<std::uint32_t>(savedAt[reg]),
                               word)) {
                return false;
            }
            SetKnown(unwound, reg, word);
        }
    }
    std::uint32_t returnAddress = 0;
    std::uint32_t state = CFrameInfo::kKnown;
    // The pushed copy wins: with pair 4 pushed first, D1.4 is at offset 4, so callerSp 0x1000
    // reads 0x1004. Otherwise D1.4 is taken with its own state, so an unverified register gives an
    // equally unverified pc.
    if (savedAt[kReturnLink] != -1 && savedAt[kReturnLink] <= analysis.executedAdjust) {
        if (!ReadStackWord(analysis.callerSp + static_cast<std::uint32_t>(savedAt[kReturnLink]),
                           returnAddress)) {
            return false;
        }
    } else {
        if (!info.HasRegister(kReturnLink)) {
            return false;
        }
        returnAddress = Value32(info, kReturnLink);
        state = info.GetRegisterState(kReturnLink);
    }

    bool called = false;
    // A genuine return address follows a call, so the word before it is checked; the lower bound
    // keeps the subtraction from wrapping below zero.
    if (returnAddress >= 4) {
        std::vector<std::uint32_t> word;
        called = ReadWords(TargetAddress(returnAddress - 4, TargetAddress::kind_32), 1, word) &&
                 IsCallForReturnCheck(word[0]);
    }
    if (!called) {
        // Code interrupted by an exception need not have a valid return address in place, so there
        // the walk goes on but is marked incomplete. For an ordinary callee the mismatch ends it.
        if (!analysis.calleeWasException) {
            return false;
        }
        info.MarkIncomplete(true);
    }
    TargetAddress callSite(returnAddress, TargetAddress::kind_32);
    try {
        // Moves callSite back in place while returnAddress stays as the caller's pc. An address
        // too low to step back from throws, and the frame is then given up.
        PreviousInstructionAddress(callSite);
    } catch (const PreviousAddressWouldWrap&) {
        return false;
    }
    unwound.SetRegister(kCallSite, variant(static_cast<std::uint32_t>(callSite.value)), state);
    unwound.SetRegister(kPc, variant(returnAddress), state);
    return true;
}
