/*
 * Ties each new frame to its callee in both directions and reads registers from the info valid
 * inside the frame.
 */
#include "debug/callstack/stack_frame.h"

CStackFrame::CStackFrame(CStackFrame* callee, CFrameInfo* frameInfo, CFrameInfo* unwoundInfo,
                         const CGenericScopeHandle& functionScope,
                         const CGenericSymHandle& functionSymbol)
    : callee(callee), unwoundInfo(unwoundInfo), frameInfo(frameInfo), functionScope(functionScope),
      functionSymbol(functionSymbol) {
    if (callee != nullptr) {
        callee->caller = this;
    }
}

CStackFrame::~CStackFrame() = default;

std::string CStackFrame::GetText(CGenericThread&, bool, std::uint32_t) {
    return std::string();
}

bool CStackFrame::ReadFromFrameInfo(std::int32_t reg, variant& value) const {
    // Cleared first, so a failed read leaves an empty value, not the caller's old one.
    value = variant();
    CFrameInfo* info = GetFrameInfo();
    if (info == nullptr || !info->HasRegister(reg)) {
        return false;
    }
    // This read can mark the info incomplete, if the register is unverified during an unwind.
    value = info->UseRegisterValue(reg);
    return true;
}
