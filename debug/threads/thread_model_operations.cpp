#include "debug/threads/generic_thread.h"

std::vector<std::uint8_t> CGenericThread::GetInstrSizes() {
    return {GetMaxInstrSize()};
}

TargetAddress CGenericThread::AlignToInstruction(const TargetAddress& address) {
    return address;
}

void CGenericThread::DescribeErrorCode(StatusWords, std::string&, std::string&) {}

bool CGenericThread::CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                                      const CBreakpointRequest&) {
    breakpoint.reset();
    return false;
}

std::unique_ptr<CBreakpoint> CGenericThread::CreateOwnBreakpoint(const CBreakpointRequest&) {
    return nullptr;
}

std::vector<std::uint8_t> CGenericThread::GetBreakpointInstruction(const TargetAddress&,
                                                                   std::uint32_t) {
    return {};
}

bool CGenericThread::IsBreakpointInstructionAt(const TargetAddress&,
                                               const std::vector<std::uint8_t>&) {
    return false;
}

std::int32_t CGenericThread::GetBreakpointInstructionSize(const TargetAddress&) {
    return 0;
}

bool CGenericThread::IsBreakpointHitAt(const TargetAddress&) {
    return false;
}

bool CGenericThread::SupportsStepping() {
    return false;
}

bool CGenericThread::GetStepRunAddress(const StepRecord&, const TargetAddress&, TargetAddress&) {
    return false;
}

bool CGenericThread::GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) {
    defaultMethod = false;
    userChoiceApplies = false;
    return false;
}

bool CGenericThread::AnalyseStep(std::uint32_t, const StepRecord&, const TargetAddress&,
                                 TargetAddress&, ThreadStopState&, bool& skip) {
    skip = false;
    return false;
}
