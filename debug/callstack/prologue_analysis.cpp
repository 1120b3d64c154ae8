#include "debug/callstack/call_stack.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/previous_address.h"
#include "debug/threads/program_file_context.h"
#include "objfile/support/symbol_access_lock.h"

#include <mutex>

std::unique_ptr<CStackFrame> CCallStack::CreateFrame(const TargetAddress& pc, CStackFrame* callee,
                                                     CFrameInfo* frameInfo, bool,
                                                     bool noAnalysis) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    frameInfo->owner = this;
    CGenericScopeHandle scope;
    CGenericSymHandle symbol;
    std::unique_ptr<CStackFrame> frame = NewStackFrame(callee, frameInfo, scope, symbol);
    frame->GetUnwoundFrameInfo()->owner = this;
    frame->functionStart = pc;
    frame->symbolSource = CStackFrame::kNoFunction;
    (void)noAnalysis;
    SeedFrameInfo(*frame, pc);
    return frame;
}

void CCallStack::ScanBackwardsForPrologue(const TargetAddress& pc, std::uint32_t&,
                                          FunctionStartHint&, TargetAddress& scanResult,
                                          TargetAddress& scanStop, TargetAddress& epilogueStart,
                                          TargetAddress& epilogueEnd, bool& sawEpilogue, bool) {
    scanResult = pc;
    scanStop = NullCallStackAddress();
    epilogueStart = NullCallStackAddress();
    epilogueEnd = NullCallStackAddress();
    sawEpilogue = false;
}

std::uint32_t CCallStack::AnalyseFunctionPrologue(bool, const TargetAddress&,
                                                  TargetAddress& functionStart,
                                                  TargetAddress& analysisEnd,
                                                  bool& usesFramePointer, bool& secondFlag,
                                                  std::uint32_t, bool, std::uint32_t) {
    functionStart = NullCallStackAddress();
    analysisEnd = NullCallStackAddress();
    usesFramePointer = false;
    secondFlag = false;
    return kNoPrologue;
}

bool CCallStack::FindEpilogueExtent(const TargetAddress&, TargetAddress& epilogueStart,
                                    TargetAddress& epilogueEnd, std::uint32_t, bool) {
    epilogueStart = NullCallStackAddress();
    epilogueEnd = NullCallStackAddress();
    return false;
}

bool CCallStack::FindEnclosingFunction(const TargetAddress&, CGenericScopeHandle&,
                                       TargetAddress&) {
    return false;
}

std::string CCallStack::GetFunctionName(const CGenericSymHandle&) {
    return std::string();
}

DwarfRegisterLocation CCallStack::GetDwarfRegisterLocation(std::int32_t,
                                                           const CGenericSymHandle&) {
    return DwarfRegisterLocation();
}

void CCallStack::SkipLocalLabels(symbols::CLoSymbolTable&, int, std::uint32_t,
                                 CGenericSymHandle&, TargetAddress&) {}
