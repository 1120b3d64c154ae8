/*
 * Builds a stack from the thread's current registers alone, without reading any code.
 * UnwindFirstFrame hands RunFirstUnwind two callbacks: one creates the live info and keeps it in
 * liveInfo_, the other fills it from the thread. The prologue and epilogue queries answer that
 * nothing was found.
 */
#include "debug/callstack/one_level_call_stack.h"

#include "debug/threads/generic_thread.h"

CCallStack_OneLevel::CCallStack_OneLevel(CGenericThread& thread, std::uint32_t liveRegisters)
    : CCallStack(thread), liveRegisters_(liveRegisters) {}

CCallStack_OneLevel::~CCallStack_OneLevel() {
    // The frames point at the live info: they go first.
    Clear();
}

void CCallStack_OneLevel::UnwindFirstFrame() {
    RunFirstUnwind(
        GetDefaultIsaFlag(),
        [this] {
            // The assignment destroys the info of an earlier unwind, so no frame may still be
            // using that one.
            liveInfo_ = NewFrameInfo(false);
            return liveInfo_.get();
        },
        [this](CFrameInfo& live) {
            for (std::uint32_t number = 0; number < liveRegisters_; ++number) {
                integer_variant value;
                // A register that the thread cannot read is left out of the info.
                if (thread_.ReadRegister(number, value)) {
                    live.SetRegister(static_cast<std::int32_t>(number),
                                     variant::from_integer_variant(value, false, 0),
                                     CFrameInfo::kKnown);
                }
            }
        });
}

std::uint32_t CCallStack_OneLevel::AnalyseFunctionPrologue(bool, const TargetAddress&,
                                                           TargetAddress& functionStart,
                                                           TargetAddress& analysisEnd,
                                                           bool& usesFramePointer, bool& secondFlag,
                                                           std::uint32_t, bool, std::uint32_t) {
    return NoPrologueFound(functionStart, analysisEnd, usesFramePointer, secondFlag);
}

bool CCallStack_OneLevel::FindEpilogueExtent(const TargetAddress&, TargetAddress& epilogueStart,
                                             TargetAddress& epilogueEnd, std::uint32_t, bool) {
    return NoEpilogueFound(epilogueStart, epilogueEnd);
}

bool CStackFrame_i386::ReadRegister(std::int32_t reg, variant& value) {
    // The value is emptied as well, so a caller that overlooks the result gets no stale register.
    if (reg == 0) {
        value = variant();
        return false;
    }
    return TStackFrame<CFrameInfo_i386>::ReadRegister(reg, value);
}
