/*
 * Unwinds a MIPS thread's stack by turning each frame's registers into its caller's. The first
 * unwind reads the live registers into liveInfo_, which this class owns and the frames point at.
 * Each later step fills the unwound info inside a frame from prologue analysis, epilogue extent
 * and save rules, or from a saved context for an exception frame. Inlined instances get a caller
 * that shares their registers. Register width, judged at the first unwind, governs decoding, sign
 * extension and sizes, so it has to be settled before any frame info is made.
 */
#include "debug/callstack/mips/mips_call_stack.h"

#include "debug/callstack/frame_text.h"
#include "debug/callstack/mips/mips_instruction_predicates.h"
#include "debug/callstack/mips/mips_instruction_walk.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/mips/mips64_thread.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/previous_address.h"
#include "targets/mips_config.h"

#include <array>
#include <cstring>
#include <regex>

using namespace mips_unwind;

namespace {

// Restores a flag on every way out of a scope after setting it.
class FlagScope {
public:
    // The old value is kept rather than assumed false, so a nested scope leaves the flag set until
    // the outermost one ends. The flag is held by reference and must outlive the scope.
    explicit FlagScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    ~FlagScope() { flag_ = saved_; }

private:
    bool& flag_;
    bool saved_;
};

} // namespace

// ---- Frames. ----

CStackFrame_MIPS::CStackFrame_MIPS(CStackFrame* callee, CFrameInfo* frameInfo,
                                   const CGenericScopeHandle& functionScope,
                                   const CGenericSymHandle& functionSymbol)
    : CStackFrame(callee, frameInfo, &ownInfo_, functionScope, functionSymbol),
      ownInfo_(false,
               frameInfo != nullptr ? frameInfo->GetAddressSizeKind() : TargetAddress::kind_32) {
    // The caller's info starts with this frame's ISA mode and sign extension. With a null info or
    // one of another type the cast gives null, and the undetermined mode and no sign extension
    // remain.
    if (const auto* info = dynamic_cast<const CFrameInfo_MIPS*>(frameInfo)) {
        ownInfo_.isaMode = info->isaMode;
        ownInfo_.signExtends = info->signExtends;
    }
}

TargetAddress CFrameInfo_MIPS::AsAddress(const variant& value) const {
    // The value 0x80001000 held in 4 bytes becomes 0xFFFFFFFF80001000, while 0x00400000 keeps its
    // value. Values of another width, and invalid ones, go to the base conversion.
    if (signExtends && addressKind == TargetAddress::kind_64 &&
        value.kind() != variant::kind_invalid && value.width() == 4) {
        return TargetAddress(static_cast<std::uint64_t>(static_cast<std::int64_t>(
                                 static_cast<std::int32_t>(value.to_uint64()))),
                             addressKind);
    }
    return CFrameInfo::AsAddress(value);
}

// The argument is a thread number, not a frame number: 66 gives 32, but 32 itself gives no
// register, although the frame info uses 32 for its pc.
std::int32_t CStackFrame_MIPS::FrameRegisterOf(std::int32_t reg) const {
    if (reg >= 0 && reg < 32) {
        return reg;
    }
    return reg == mips_frame::kThreadPc ? mips_frame::kPc : CFrameInfo::kNoRegister;
}

bool CStackFrame_MIPS::ReadRegister(std::int32_t reg, variant& value) {
    const std::int32_t frameRegister = FrameRegisterOf(reg);
    if (frameRegister < 0) {
        // The output is reset so that a caller who ignores the result does not go on with a value
        // from an earlier read.
        value = variant();
        return false;
    }
    return ReadFromFrameInfo(frameRegister, value);
}

std::string CStackFrame_MIPS::GetText(CGenericThread& thread, bool withNames, std::uint32_t radix) {
    auto* mips = dynamic_cast<CThreadMIPS*>(&thread);
    if (mips == nullptr) {
        return std::string();
    }
    return FormatArgumentRegisters(thread, withNames, radix, mips->GetArgumentRegisterNames());
}

// ---- The call stack's answers. ----

CCallStack_MIPS::CCallStack_MIPS(CGenericThread& thread)
    : CCallStack(thread),
      liveInfo_(std::make_unique<CFrameInfo_MIPS>(false, thread.addressKind())) {}

CCallStack_MIPS::~CCallStack_MIPS() {
    // The frames point at the live info: they go first.
    CCallStack::Clear();
}

CThreadMIPS* CCallStack_MIPS::MipsThread() const {
    return dynamic_cast<CThreadMIPS*>(&thread_);
}

bool CCallStack_MIPS::ThreadHasSixtyFourBitRegisters() const {
    const auto* wide = dynamic_cast<const CThreadMIPS64*>(&thread_);
    // A thread that reports 64-bit registers still counts as 32-bit once narrowRegisters_ is set.
    // Decoding, sign extension and register sizes all go through this answer, so they change
    // together.
    return wide != nullptr && wide->HasSixtyFourBitRegisters() && !narrowRegisters_;
}

bool CCallStack_MIPS::BigEndian() const {
    return thread_.description().threadWord != 0;
}

// Built afresh for each question, because the register width it is given can change with
// narrowRegisters_ at the next first unwind.
MipsInstructionPredicates CCallStack_MIPS::Predicates() const {
    return MipsInstructionPredicates(ThreadHasSixtyFourBitRegisters(), &thread_.osInfo());
}

MipsInstruction CCallStack_MIPS::Instruction(const InstructionRecord& record) const {
    return InstructionFromRecord(record, ThreadHasSixtyFourBitRegisters());
}

bool CCallStack_MIPS::ReadMemory(const TargetAddress& address, std::uint32_t size,
                                 std::uint32_t width, void* destination, bool viaHook) {
    ReadAhead(address, size, viaHook);
    if (!CCallStack::ReadMemory(address, size, width, destination, viaHook)) {
        return false;
    }
    // Reads that bypass the hook want the bytes as they lie in memory. A read of up to 3 bytes
    // holds no whole 4-byte word to rearrange, and big-endian words already have the first
    // halfword on top.
    if (!viaHook || size <= 3 || BigEndian()) {
        return true;
    }
    std::uint8_t minimum = 0;
    std::uint8_t maximum = 0;
    // One possible size means uncompressed code, whose words are stored whole. When the sizes are
    // not available the bytes also stay as read.
    if (!thread_.GetMinMaxInstrSizesAtAddress(address, minimum, maximum) || minimum == maximum) {
        return true;
    }
    // For halfwords 0x1234 then 0x5678, memory holds 34 12 78 56. After the swap it is 78 56 34
    // 12, which loads as 0x12345678. Longer reads are left in memory order.
    if (size == 4) {
        // Compressed code: the halfword at the lower address is the instruction's upper half.
        auto* bytes = static_cast<std::uint8_t*>(destination);
        std::array<std::uint8_t, 2> low{bytes[0], bytes[1]};
        bytes[0] = bytes[2];
        bytes[1] = bytes[3];
        bytes[2] = low[0];
        bytes[3] = low[1];
    }
    return true;
}

// The ranges leave gaps: 67 to 327 and everything above 398 fall through to 0, as do negative
// numbers.
std::uint32_t CCallStack_MIPS::GetRegisterClass(std::int32_t reg) {
    if ((reg >= 0 && reg <= 31) || reg == mips_frame::kThreadPc) {
        return 2;
    }
    if ((reg >= 32 && reg <= 65) || (reg >= 328 && reg <= 398)) {
        return 1;
    }
    return 0;
}

void CCallStack_MIPS::ScanForPrologue(const TargetAddress& pc, FunctionStartHint& hint,
                                      TargetAddress& scanResult, TargetAddress& scanStop,
                                      TargetAddress& epilogueStart, TargetAddress& epilogueEnd,
                                      bool& sawEpilogue, bool) {
    // Cleared first so that a start found by an earlier scan cannot pass for a result of this one.
    hint.Clear();
    std::uint32_t length = GetInstructionSize(pc);
    ScanBackwardsForPrologue(pc, length, hint, scanResult, scanStop, epilogueStart, epilogueEnd,
                             sawEpilogue, GetDefaultIsaFlag());
}

std::unique_ptr<CStackFrame>
CCallStack_MIPS::NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                               const CGenericScopeHandle& functionScope,
                               const CGenericSymHandle& functionSymbol) {
    return std::make_unique<CStackFrame_MIPS>(callee, frameInfo, functionScope, functionSymbol);
}

std::unique_ptr<CFrameInfo> CCallStack_MIPS::NewFrameInfo(bool noAnalysis) {
    return std::make_unique<CFrameInfo_MIPS>(noAnalysis, thread_.addressKind(),
                                             SignExtendsValues());
}

std::uint32_t CCallStack_MIPS::GetInstructionSize(const TargetAddress& address) {
    mips_isa::InstructionSizes sizes;
    std::uint8_t minimum = 0;
    std::uint8_t maximum = 0;
    if (thread_.GetMinMaxInstrSizesAtAddress(address, minimum, maximum)) {
        sizes.minimum = minimum;
        sizes.maximum = maximum;
    }
    // Compressed code: the first halfword's major opcode decodes the length, as a disassembler
    // does; an unreadable halfword leaves the smallest size.
    std::uint32_t decoded = 0;
    // Equal sizes need no decoding, so decoded stays 0 and the code is not read at all.
    if (sizes.minimum != sizes.maximum) {
        InstructionRecord first;
        thread_.PrepareInstructionRecord(address, 2, first);
        std::uint16_t half = 0;
        // The base read is named explicitly, which keeps this 2-byte probe out of the read-ahead
        // that the override starts with. The record is prepared beforehand because its ISA mode is
        // needed to decode the halfword.
        if (CCallStack::ReadMemory(address, 2, 2, &half, true)) {
            decoded = InstructionLengthOf(first.isaMode, half);
        }
    }
    return UnwindInstructionSize(sizes, static_cast<std::uint8_t>(decoded));
}

bool CCallStack_MIPS::IsLocalLabelName(const std::string& name) {
    // The whole name has to match: "12:", "..x" and ".Lfoo" count as local labels, while ".text"
    // and "12:a" do not.
    static const std::regex pattern(R"((\d+\:)|(\.\..*)|(\.L.*))");
    return std::regex_match(name, pattern);
}

// True for 32-bit registers under 64-bit addresses. The answer can change when narrowRegisters_
// does, and a frame info keeps the answer given at its creation.
bool CCallStack_MIPS::SignExtendsValues() {
    return !ThreadHasSixtyFourBitRegisters() && thread_.addressKind() == TargetAddress::kind_64;
}

std::uint32_t CCallStack_MIPS::GetAddressSize() {
    // Addresses are saved on such a stack as 32-bit values, although the thread's own addresses
    // are 64 bits wide.
    return SignExtendsValues() ? 4 : CCallStack::GetAddressSize();
}

std::uint32_t CCallStack_MIPS::GetRegisterSize(std::int32_t reg) {
    std::uint32_t size = CCallStack::GetRegisterSize(reg);
    if (reg >= 0 && reg < 32 && (size == 0 || thread_.addressKind() == TargetAddress::kind_32)) {
        // The general registers of a 32-bit core, or of a thread whose ABI is not known yet,
        // are as wide as its addresses.
        size = CCallStack::GetAddressSize();
    }
    // The narrowing comes last so that it also catches the address size chosen above: an unknown
    // size of 0 that became 8 ends as 4 when values are sign-extended.
    return size == 8 && SignExtendsValues() ? 4 : size;
}

void CCallStack_MIPS::Clear() {
    exceptionVectors_.clear();
    chainStopped_ = false;
    chainText_.clear();
    // The frames are dropped before the live info is replaced, since they point at it; the other
    // order would leave them with a dangling pointer.
    CCallStack::Clear();
    // The live registers were read at the stop the frames were unwound from: they go with them.
    liveInfo_ = std::make_unique<CFrameInfo_MIPS>(false, thread_.addressKind());
}

std::uint32_t CCallStack_MIPS::GetReturnAddressOffset(const TargetAddress& callSite) {
    const std::uint32_t size = GetInstructionSize(callSite);
    InstructionRecord record;
    bool delaySlot = false;
    // A 4-byte call with a 4-byte delay slot gives 8, and one with a 2-byte compressed slot gives
    // 6, so the slot is measured at its own address. If the call cannot be read, or has no slot,
    // its own size is the answer.
    if (ReadInstruction(callSite, record) && IsControlTransfer(record, delaySlot) && delaySlot) {
        TargetAddress slot = callSite;
        slot += integer_variant(std::uint64_t{size});
        return size + GetInstructionSize(slot);
    }
    return size;
}

bool CCallStack_MIPS::IsControlTransfer(const InstructionRecord& instruction, bool& delaySlot) {
    return Predicates().IsControlTransfer(instruction, delaySlot);
}

bool CCallStack_MIPS::HasBranchDelaySlots() {
    // The reference cast throws if the thread's description carries another kind of configuration,
    // so this may be asked of MIPS targets only.
    const auto& config = dynamic_cast<const targets::mips::config&>(*thread_.description().cpuInfo);
    const std::uint32_t config0 = config.config_register(0);
    const std::uint32_t config3 = config.config_register(3);
    const bool release6 = ((config0 >> 10) & 7) == 2;
    const bool microMipsOnly = ((config3 >> 14) & 3) == 1;
    // All three conditions must hold for delay slots to be absent. With config0 0x800 the first
    // field is 2, and with config3 0xC4000 the other two are 1 and 3, so the result is false; any
    // smaller last field gives true.
    return !(release6 && microMipsOnly && ((config3 >> 18) & 7) >= 3);
}

bool CCallStack_MIPS::IsScanBoundary(const TargetAddress& address) {
    // An unset address is refused before the lookup, as its value field would not be a real
    // address to compare. The set is emptied by Clear and filled again at the first unwind.
    return address.kind != TargetAddress::kind_unset && exceptionVectors_.count(address.value) != 0;
}

std::uint32_t CCallStack_MIPS::ClassifyPrologueInstruction(const InstructionRecord& instruction,
                                                           bool, bool) {
    return Predicates().ClassifyPrologueInstruction(instruction);
}

bool CCallStack_MIPS::IsScanStopInstruction(const InstructionRecord& instruction) {
    return Predicates().IsScanStopInstruction(instruction);
}

bool CCallStack_MIPS::IsEpilogueInstruction(const InstructionRecord& instruction, bool) {
    return Predicates().IsEpilogueInstruction(instruction);
}

bool CCallStack_MIPS::IsStackFrameAccess(const InstructionRecord& instruction, bool,
                                         std::int32_t& detail) {
    // The output is set to 0 whatever the answer, so a caller learns nothing from it on MIPS.
    detail = 0;
    return Predicates().IsStackFrameAccess(instruction);
}

bool CCallStack_MIPS::IsCallInstruction(const InstructionRecord& instruction) {
    return Predicates().IsCallInstruction(instruction);
}

bool CCallStack_MIPS::IsReturnInstruction(const InstructionRecord& instruction) {
    return Predicates().IsReturnInstruction(instruction);
}

// ---- Unwinding. ----

void CCallStack_MIPS::UnwindFirstFrame() {
    if (GetCurrentFrameIndex() == -1) {
        return;
    }
    FlagScope tracking(isaTracking_);
    RunFirstUnwind(
        GetDefaultIsaFlag(),
        [this]() -> CFrameInfo* {
            // A 64-bit thread whose core hands over 32-bit registers runs 32-bit code, whatever
            // the program file said (or did not say) of its architecture.
            integer_variant sp;
            // This must be settled before the info below is made, because SignExtendsValues
            // depends on it. If the stack pointer cannot be read, the registers are not treated as
            // narrow.
            narrowRegisters_ = thread_.addressKind() == TargetAddress::kind_64 &&
                               thread_.ReadRegister(mips_frame::kSp, sp) &&
                               variant::from_integer_variant(sp, false, 0).width() == 4;
            auto fresh = std::make_unique<CFrameInfo_MIPS>(false, thread_.addressKind(),
                                                           SignExtendsValues());
            TargetAddress pc;
            if (CThreadMIPS* mips = MipsThread()) {
                // Without a MIPS thread or a readable pc, the mode stays undetermined instead of
                // being guessed.
                if (thread_.GetProgramCounterAddress(pc)) {
                    fresh->isaMode = mips->GetIsaModeAtAddress(pc, false);
                }
            }
            liveInfo_ = std::move(fresh);
            BuildExceptionVectors();
            // The pointer is lent: liveInfo_ keeps ownership, and the object lasts until the next
            // Clear, first unwind or destruction.
            return liveInfo_.get();
        },
        [this](CFrameInfo& live) {
            for (std::uint32_t number = 0; number < 32; ++number) {
                integer_variant value;
                // A register that cannot be read is left absent rather than entered as zero, so it
                // cannot be taken for a known value later.
                if (thread_.ReadRegister(number, value)) {
                    live.SetRegister(static_cast<std::int32_t>(number),
                                     variant::from_integer_variant(value, false, 0),
                                     CFrameInfo::kKnown);
                }
            }
        });
    if (GetCurrentFrame() != nullptr && GetCurrentFrameIndex() == 0) {
        InlinedCallerStep(*GetCurrentFrame());
    }
}

CStackFrame* CCallStack_MIPS::UnwindNextFrame() {
    FlagScope tracking(isaTracking_);
    CStackFrame* selected = GetCurrentFrame();
    // Must be noted before the unwind, which may add the caller. A caller that already existed had
    // its inlined step done when it was first made, and it is not repeated.
    const bool fresh = selected != nullptr && selected->GetCallerFrame() == nullptr;
    CStackFrame* frame = RunNextUnwind(GetDefaultIsaFlag(), {});
    if (frame != nullptr && fresh) {
        InlinedCallerStep(*frame);
    }
    return frame;
}

// Replaces the frame's unwound info when the frame is an inlined instance, and leaves everything
// alone when it is not.
void CCallStack_MIPS::InlinedCallerStep(CStackFrame& frame) {
    CFrameInfo* info = frame.GetFrameInfo();
    CFrameInfo* unwound = frame.GetUnwoundFrameInfo();
    TargetAddress callSite;
    if (unwound == nullptr || !CallSiteBeforeInlinedInstance(frame, callSite)) {
        return;
    }
    // The function the instance was inlined into runs in the same registers: whatever the
    // instance's own unwind made of its caller does not hold.
    for (std::int32_t reg = 0; reg <= mips_frame::kRa; ++reg) {
        if (info->HasRegister(reg)) {
            unwound->SetRegister(reg, info->GetRegisterValue(reg), info->GetRegisterState(reg));
        } else {
            // Absence is copied too. Otherwise a value worked out by the ordinary unwind would
            // survive beside registers taken from this frame.
            unwound->RemoveRegister(reg);
        }
    }
    // The caller keeps the instance's pc, as no return address exists between them. The place it
    // was inlined at is carried separately in the call-site register.
    unwound->SetRegisterAddress(mips_frame::kCallSite, callSite, CFrameInfo::kKnown);
    unwound->SetPcAddress(info->PCValue(), CFrameInfo::kKnown);
    frame.unwound = true;
    unwound->MarkIncomplete(info->incomplete);
    // Set on the instance's own info, not on the caller's.
    info->synthesised = true;
}

// Looks for a covering frame from the selected one inwards through its callees, then outwards
// through its callers. The first match wins, and the selected frame's mode serves when none covers
// the address.
std::uint32_t CCallStack_MIPS::GetIsaModeForAddress(const TargetAddress& address,
                                                    std::uint32_t defaultMode) {
    CStackFrame* selected = GetCurrentFrame();
    if (selected == nullptr) {
        return defaultMode;
    }
    const auto modeOf = [](CFrameInfo* info, std::uint32_t fallback) {
        const auto* mips = dynamic_cast<const CFrameInfo_MIPS*>(info);
        return mips != nullptr ? mips->isaMode : fallback;
    };
    if (address.kind != TargetAddress::kind_unset) {
        const auto covers = [&](CStackFrame* frame) {
            CFrameInfo* info = frame->GetFrameInfo();
            if (info == nullptr || !info->HasRegister(mips_frame::kPc)) {
                return false;
            }
            const TargetAddress pc = info->AsAddress(info->GetRegisterValue(mips_frame::kPc));
            // Both ends are included: with a function start of 0x1000 and a pc of 0x1040, address
            // 0x1040 is covered and 0x1044 is not. Code beyond the pc is therefore not claimed by
            // that frame.
            return !(address < frame->functionStart) && !(pc < address);
        };
        for (CStackFrame* frame = selected; frame != nullptr; frame = frame->GetCalleeFrame()) {
            if (covers(frame)) {
                return modeOf(frame->GetFrameInfo(), defaultMode);
            }
        }
        for (CStackFrame* frame = selected->GetCallerFrame(); frame != nullptr;
             frame = frame->GetCallerFrame()) {
            if (covers(frame)) {
                return modeOf(frame->GetFrameInfo(), defaultMode);
            }
        }
    }
    // During an unwind the mode is taken from the info being built for the caller; at other times
    // it is that of the frame's own code. FlagScope in the two unwind entry points makes the
    // difference.
    return isaTracking_ ? modeOf(selected->GetUnwoundFrameInfo(), defaultMode)
                        : modeOf(selected->GetFrameInfo(), defaultMode);
}

void CCallStack_MIPS::Unwind(CStackFrame& frame) {
    CFrameInfo* info = frame.GetFrameInfo();
    CFrameInfo* unwound = frame.GetUnwoundFrameInfo();
    if (info == nullptr || unwound == nullptr) {
        return;
    }
    PrologueAnalysis analysis;
    // Start and end both begin at the function start, so the prologue is empty until the analysis
    // extends it.
    analysis.prologueStart = frame.functionStart;
    analysis.prologueEnd = frame.functionStart;
    analysis.frameAddress = NullCallStackAddress();
    analysis.extentStart = NullCallStackAddress();
    analysis.extentEnd = NullCallStackAddress();
    CStackFrame* callee = frame.GetCalleeFrame();
    analysis.calleeExceptionFrame = callee != nullptr && callee->GetFrameInfo() != nullptr &&
                                    callee->GetFrameInfo()->exceptionFrame;
    RegisterRules rules{};
    ThreadConnection connection(thread_, false);

    // On failure the frame leaves before anything is written to its caller, and unwound is not
    // set.
    if (!AnalysePrologue(frame, analysis, rules)) {
        return;
    }
    // The frame pointer, once the prologue has set it, is the frame base.
    if (info->framePointer && info->GetRegisterState(mips_frame::kFp) != CFrameInfo::kAbsent) {
        std::uint32_t state = info->GetRegisterState(mips_frame::kFp);
        const variant value = info->GetRegisterValue(mips_frame::kFp);
        // An unverified frame pointer is raised to known when the prologue is seen to set it up.
        // The raised state goes back into the register and also into the frame base below, so the
        // two agree.
        if (analysis.usesFramePointer && analysis.framePointerRegister == mips_frame::kFp &&
            state == CFrameInfo::kUnverified) {
            state = CFrameInfo::kKnown;
            info->SetRegister(mips_frame::kFp, value, state);
        }
        info->SetRegister(mips_frame::kFrameBase, value, state);
    }
    const TargetAddress pc = info->PCValue();
    analysis.extentFound = FindEpilogueExtent(pc, analysis.extentStart, analysis.extentEnd,
                                              GetInstructionSize(pc), false);
    SeedCallerRegisters(frame, analysis);
    ReadFrameBaseRule(frame, analysis);
    // The prologue analysis may have marked the frame already; the check by name and entry point
    // then has nothing to add.
    if (!analysis.exceptionFrame) {
        DetectExceptionFunction(frame, analysis);
    }
    DetectQuietHandler(frame, analysis);
    // Runs after the seeding, the frame-base rule and the exception checks, since it works from
    // what they left in the analysis.
    ComputeCallerFrame(frame, analysis, rules);
    // An exception frame's caller came from its saved context; any other frame's from its
    // return address.
    const bool finished =
        analysis.exceptionFrame || (!chainStopped_ && FinishCaller(frame, analysis, rules));
    if (finished) {
        frame.unwound = true;
        // A frame without a function is marked incomplete however well its registers were
        // recovered; otherwise the caller inherits this frame's mark.
        unwound->MarkIncomplete(frame.symbolSource == CStackFrame::kNoFunction ? true
                                                                               : info->incomplete);
    }
}
