/*
 * Finds the callers of a thread's current function in the return stack that the core keeps in
 * hardware. For each frame, Unwind loads and decodes that stack, turns the frame's distance from
 * frame 0 into a slot and stores the slot's words in the frame's unwound info. When no slot
 * answers, the frame stays not unwound, which ends the walk. GetText prints the saved words a
 * frame's info holds.
 */
#include "debug/callstack/jov/jov_call_stack.h"

#include "debug/threads/models/jov/jov_layout.h"
#include "debug/threads/models/jov/jov_thread.h"

#include <cstdio>
#include <cstring>

namespace {

// memcpy reads the value in host order and puts no alignment demand on the block.
std::uint32_t HalfAt(const std::uint8_t* block, std::size_t offset) {
    std::uint16_t half = 0;
    std::memcpy(&half, block + offset, sizeof half);
    return half;
}

std::uint32_t WordAt(const std::uint8_t* block, std::size_t offset) {
    std::uint32_t word = 0;
    std::memcpy(&word, block + offset, sizeof word);
    return word;
}

// The format must take exactly one 32-bit unsigned value. The longest text made here, a status,
// has 19 characters and fits the buffer.
std::string Hex(const char* format, std::uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// ---- The return stack. ----

bool JovReturnStack::Decode(const std::uint8_t* block, std::size_t size, JovReturnStack& stack) {
    // Cleared first, so a failed decode leaves a depth of zero, for which SlotOf finds no slot.
    stack = JovReturnStack();
    if (block == nullptr || size < kBlockBytesWithoutStatus) {
        return false;
    }
    stack.depth = HalfAt(block, 0);
    stack.top = HalfAt(block, 2);
    for (std::uint32_t k = 0; k < kSlots; ++k) {
        stack.returnAddress[k] = WordAt(block, 4 + 8 * k);
        stack.argPtr[k] = WordAt(block, 8 + 8 * k);
        // A block without status words leaves them zero; hasStatus_ decides in Unwind whether a
        // frame gets one.
        if (size >= kBlockBytes) {
            stack.status[k] = WordAt(block, 68 + 4 * k);
        }
    }
    return true;
}

// The most recent entry lies just below top, and older ones follow downwards, wrapping from slot 0
// to 7. With depth 3 and top 1, distances 0, 1 and 2 give slots 0, 7 and 6, and distance 3 gives
// -1.
std::int32_t JovReturnStack::SlotOf(std::uint32_t distance) const {
    if (distance >= depth) {
        return -1;
    }
    // Signed 64-bit arithmetic lets the slot go below zero instead of wrapping as an unsigned
    // number would.
    std::int64_t slot = std::int64_t{top} - distance - 1;
    if (slot < 0) {
        slot += kSlots;
    }
    // Only one wrap is added, so this check also ends the walk for odd contents of the block: a
    // top of 9 gives slot 8 at distance 0, which is outside the array.
    return slot >= 0 && slot < kSlots ? static_cast<std::int32_t>(slot) : -1;
}

// ---- Frames. ----

std::string CStackFrame_JOV::GetText(CGenericThread&, bool withNames, std::uint32_t) {
    const CFrameInfo* info = GetFrameInfo();
    std::string text;
    if (info == nullptr) {
        return text;
    }
    // Frame 0 shows the live registers, which hold no saved words, so its text stays empty.
    if (info->HasRegister(jov_frame::kArgPtr)) {
        const auto value =
            static_cast<std::uint32_t>(info->GetRegisterValue(jov_frame::kArgPtr).to_uint64());
        text = Hex(withNames ? "ArgPtr = 0x%05x" : "0x%05x", value);
    }
    if (info->HasRegister(jov_frame::kStatus)) {
        const auto value =
            static_cast<std::uint32_t>(info->GetRegisterValue(jov_frame::kStatus).to_uint64());
        if (!text.empty()) {
            text += ", ";
        }
        text += Hex("Status = 0x%08x", value);
    }
    return text;
}

// ---- The call stack. ----

CCallStack_JOV::CCallStack_JOV(CGenericThread& thread, bool hasStatus)
    : CCallStack(thread), liveInfo_(std::make_unique<CFrameInfo_JOV>(false)),
      hasStatus_(hasStatus) {}

// liveInfo_ is a member and would be destroyed before the base class's own destructor runs,
// leaving the frames with dangling pointers to it.
CCallStack_JOV::~CCallStack_JOV() {
    // The frames point at the live info: they go first.
    CCallStack::Clear();
}

std::unique_ptr<CStackFrame>
CCallStack_JOV::NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                              const CGenericScopeHandle& functionScope,
                              const CGenericSymHandle& functionSymbol) {
    return std::make_unique<CStackFrame_JOV>(callee, frameInfo, functionScope, functionSymbol);
}

std::unique_ptr<CFrameInfo> CCallStack_JOV::NewFrameInfo(bool noAnalysis) {
    return std::make_unique<CFrameInfo_JOV>(noAnalysis);
}

// The shift binds before the mask: a third word of 0x0A gives 5, a call. A record shorter than 12
// bytes reads as 0, neither call nor return.
std::uint32_t CCallStack_JOV::ControlField(const InstructionRecord& instruction) {
    return instruction.WordAt(8) >> 1 & 0xFu;
}

bool CCallStack_JOV::IsCallInstruction(const InstructionRecord& instruction) {
    const std::uint32_t field = ControlField(instruction);
    return field >= 4 && field <= 6;
}

bool CCallStack_JOV::IsReturnInstruction(const InstructionRecord& instruction) {
    const std::uint32_t field = ControlField(instruction);
    return field >= 12 && field <= 14;
}

std::uint32_t CCallStack_JOV::AnalyseFunctionPrologue(bool, const TargetAddress&,
                                                      TargetAddress& functionStart,
                                                      TargetAddress& analysisEnd,
                                                      bool& usesFramePointer, bool& secondFlag,
                                                      std::uint32_t, bool, std::uint32_t) {
    return NoPrologueFound(functionStart, analysisEnd, usesFramePointer, secondFlag);
}

bool CCallStack_JOV::FindEpilogueExtent(const TargetAddress&, TargetAddress& epilogueStart,
                                        TargetAddress& epilogueEnd, std::uint32_t, bool) {
    return NoEpilogueFound(epilogueStart, epilogueEnd);
}

bool CCallStack_JOV::LoadReturnStack(JovReturnStack& stack) {
    auto* jov = dynamic_cast<CThreadJOV*>(&thread_);
    if (jov == nullptr || !jov->LoadRegisterCategory(jov::kCallStackContext)) {
        return false;
    }
    std::size_t size = 0;
    const std::uint8_t* block = jov->GetRegisterBlock(jov::kCallStackContext, size);
    return JovReturnStack::Decode(block, size, stack);
}

// Frame 0 has no callee, so its distance is 0, and each link inwards adds one.
std::uint32_t CCallStack_JOV::DistanceOf(const CStackFrame& frame) const {
    std::uint32_t distance = 0;
    for (const CStackFrame* inner = frame.GetCalleeFrame(); inner != nullptr;
         inner = inner->GetCalleeFrame()) {
        ++distance;
    }
    return distance;
}

void CCallStack_JOV::Unwind(CStackFrame& frame) {
    JovReturnStack stack;
    if (!LoadReturnStack(stack)) {
        return;
    }
    const std::int32_t slot = stack.SlotOf(DistanceOf(frame));
    CFrameInfo* unwound = frame.GetUnwoundFrameInfo();
    if (slot < 0 || unwound == nullptr) {
        return;
    }
    const auto k = static_cast<std::size_t>(slot);
    const std::uint32_t returnAddress = stack.returnAddress[k];
    unwound->SetRegister(jov_frame::kArgPtr, variant(stack.argPtr[k]), CFrameInfo::kKnown);
    if (hasStatus_) {
        unwound->SetRegister(jov_frame::kStatus, variant(stack.status[k]), CFrameInfo::kKnown);
    }
    // A return address of 0x110 gives the call site 0x10f. Zero is kept as it is, since
    // subtracting one would wrap to 0xFFFFFFFF.
    unwound->SetRegister(jov_frame::kCallSite, variant(returnAddress == 0 ? 0u : returnAddress - 1),
                         CFrameInfo::kKnown);
    unwound->SetRegister(jov_frame::kPc, variant(returnAddress), CFrameInfo::kKnown);
    // Set last, once the registers are in place; the early returns above do not reach it.
    frame.unwound = true;
}

void CCallStack_JOV::UnwindFirstFrame() {
    RunFirstUnwind(false,
                   [this]() -> CFrameInfo* {
                       // Replacing the info frees the one before, so a pointer obtained from
                       // liveInfo() does not outlive a new first unwind. The lambda hands out a
                       // plain pointer, and ownership stays here.
                       liveInfo_ = std::make_unique<CFrameInfo_JOV>(false);
                       return liveInfo_.get();
                   },
                   {});
}

CStackFrame* CCallStack_JOV::UnwindNextFrame() {
    return RunNextUnwind(false, {});
}
