// What a thread answers for the operations its model does not replace: the processor lacks
// the feature, or the operation has nothing to do.

#include "debug/threads/generic_thread.h"

#include "debug/targets/target.h"
#include "foundation/log/logger.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const kNoCacheRead = "ReadCache only supported on MIPS targets.";

} // namespace

std::uint32_t CGenericThread::ReadCache(const CacheSelector&, std::vector<std::uint8_t>&) {
    throw std::runtime_error(kNoCacheRead);
}

std::uint32_t CGenericThread::ReadCacheInto(const CacheSelector&, void*, std::size_t) {
    throw std::runtime_error(kNoCacheRead);
}

std::vector<CGenericThread::BootMode> CGenericThread::GetBootModes() {
    return {BootMode{"None", 0, 0}};
}

void CGenericThread::SetIsaMode(std::uint32_t) {}

void CGenericThread::CheckBreakpointAtPC() {}

bool CGenericThread::ReportsBreakpointStops() {
    return false;
}

bool CGenericThread::SupportsBreakAfterExecution() {
    return false;
}

bool CGenericThread::SharesBreakpointHits(std::uint32_t, std::uint32_t) {
    return false;
}

std::int32_t CGenericThread::GetHardwareBreakpointCount(std::uint32_t) {
    return 0;
}

bool CGenericThread::GetBreakpointValueLimits(std::uint32_t, std::uint32_t& width,
                                              std::uint64_t& maximum, std::uint64_t& mask,
                                              bool& supported) {
    width = 32;
    maximum = std::numeric_limits<std::uint64_t>::max();
    mask = std::numeric_limits<std::uint64_t>::max();
    supported = true;
    return true;
}

bool CGenericThread::OnStopComplete() {
    return true;
}

bool CGenericThread::ChecksAddressRanges() {
    return true;
}

bool CGenericThread::IsRegisterAccessible(std::uint32_t) {
    return true;
}

bool CGenericThread::KeepsStopHistory() {
    return true;
}

bool CGenericThread::HasPostStopCheck() {
    return false;
}

void CGenericThread::OnAfterStop() {}

bool CGenericThread::SupportsStatusCallback() {
    return true;
}

void CGenericThread::ClearHardwareTriggers() {}

std::int32_t CGenericThread::GetInstructionCodecId() {
    return 0;
}

std::int32_t CGenericThread::GetInstructionCodecRevision() {
    return 0;
}

std::uint32_t CGenericThread::TranslateMemoryType(std::uint32_t memoryType, const TargetAddress&) {
    return memoryType;
}

bool CGenericThread::IsDeferredBreakpointFlag(std::uint32_t) {
    return false;
}

void CGenericThread::OnTargetConnected() {}

bool CGenericThread::ReadMemoryUnaligned(bool, const TargetAddress&, std::uint64_t, void*,
                                         bool& handled, std::uint32_t, std::uint32_t&) {
    handled = false;
    return false;
}

bool CGenericThread::GetPendingStop(std::uint32_t& code, std::uint32_t& flag) {
    code = 0;
    flag = 0;
    PollPendingStop();
    return false;
}

std::int32_t CGenericThread::PollPendingStop() {
    return 0;
}

bool CGenericThread::CanWriteSoftwareBreakpoint(const TargetAddress&) {
    return true;
}

bool CGenericThread::UsesRemoteBreakpoints() {
    return false;
}

bool CGenericThread::SupportsPlainCodeBreakpoints() {
    return true;
}

bool CGenericThread::HasTraceStream() {
    return false;
}

void CGenericThread::SetupStackArea() {}

void CGenericThread::ResetDebugState() {}

void CGenericThread::OnHaltStatus(std::uint32_t) {}

std::int32_t CGenericThread::GetTargetInfoWord() {
    return 0;
}

std::uint32_t CGenericThread::GetProcessorId() {
    return 0;
}

void CGenericThread::OnOSThreadsChanged() {}

std::uint64_t CGenericThread::AdjustAddressForIsa(const TargetAddress&, std::uint64_t value) {
    return value;
}

bool CGenericThread::GetRegisterBankLayout(std::uint32_t& base, std::uint32_t& stride) {
    base = 0;
    stride = 0;
    return false;
}

std::string CGenericThread::GetInstanceName() {
    return {};
}

std::int32_t CGenericThread::GetRemoteBreakpointKind() {
    return 0;
}

std::int32_t CGenericThread::GetComplexChoices(std::uint32_t) {
    return 0;
}

std::uint32_t CGenericThread::GetTriggeredMask(std::uint32_t) {
    return 0;
}

std::string CGenericThread::ConfigureTrace(const std::string&, bool) {
    return {};
}

void CGenericThread::StartTrace(bool) {}

void CGenericThread::StopTrace(bool) {}

std::vector<std::uint32_t> CGenericThread::ReadTrace(std::uint32_t, std::uint32_t, bool) {
    return {};
}

std::int32_t CGenericThread::GetTraceEntryCount(std::uint32_t) {
    return 0;
}

std::string CGenericThread::GetTraceCaptureHeader(bool) {
    return {};
}

void CGenericThread::WriteTraceControl(std::uint32_t) {}

void CGenericThread::WriteTraceControlFlagged(std::uint32_t, bool) {}

std::int32_t CGenericThread::GetTraceModeBits() {
    return 3;
}

std::int32_t CGenericThread::GetTraceOption() {
    return 0;
}

std::pair<std::uint32_t, std::int32_t> CGenericThread::GetTriggerHit() {
    return {0, -1};
}

void CGenericThread::SuspendHardwareBreakpoints() {}

void CGenericThread::ResumeHardwareBreakpoints() {}

void CGenericThread::ResetTriggerState() {}

std::int32_t CGenericThread::ReadTraceConfigurationWord() {
    return 0;
}

std::int32_t CGenericThread::GetTraceWordSize() {
    return 1;
}

std::vector<std::uint32_t> CGenericThread::ReadPerformanceCounterRegs() {
    return {};
}

void CGenericThread::WritePerformanceCounterRegs(const std::vector<std::uint32_t>&) {}

void CGenericThread::RestorePerformanceCounterRegs() {}

bool CGenericThread::HasFpu() {
    return false;
}

bool CGenericThread::HasDsp(std::uint32_t) {
    return false;
}

bool CGenericThread::IsInDelaySlot(const TargetAddress&, const TargetAddress&) {
    return false;
}

bool CGenericThread::IsStepFlagSet(std::uint32_t) {
    return false;
}

bool CGenericThread::IsStepFlagClear(std::uint32_t) {
    return false;
}

bool CGenericThread::PrefersSingleStep() {
    return true;
}

std::string CGenericThread::GetRegisterNameByIndex(std::uint32_t number, std::uint8_t,
                                                   std::uint32_t) {
    ThreadRegisterEntry entry;
    return registerList_.FindByNumber(number, entry) ? entry.name : std::string();
}

RegisterSpecification CGenericThread::LookupRegisterByName(const std::string& name) {
    constexpr std::uint32_t kNoInstance = 0xffffffff;
    const bool dollar = !name.empty() && name[0] == '$';
    ThreadRegisterEntry entry;
    if (!registerList_.FindByName(dollar ? name.substr(1) : name, entry)) {
        return RegisterSpecification{0xffff, 0, kNoInstance};
    }
    return RegisterSpecification{entry.number, static_cast<std::uint8_t>(dollar ? 1 : 0),
                                 kNoInstance};
}

bool CGenericThread::GetRegisterPartner(std::uint32_t number, std::uint8_t part,
                                        std::uint32_t index, RegisterSpecification& partner,
                                        bool& flag) {
    partner = RegisterSpecification{number, part, index};
    flag = false;
    return false;
}

bool CGenericThread::RegisterByNumber(std::uint32_t number, ThreadRegisterEntry& description) {
    return registerList_.FindByNumber(number, description);
}

// --- Breakpoint queries, typed values, steps and triggers. ---

const char* const CGenericThread::kBreakAfterExecutionUnsupported =
    "Failed to define a hardware implemented breakpoint at '%s' as this processor's support "
    "does not include 'Break After Execution' logic.";

bool CGenericThread::GetUseSoftBreaks(bool& changeable) {
    const bool fixed = (target_ != nullptr && target_->IsGdbServerTarget()) || HasOSStub();
    changeable = !fixed;
    return fixed || useSoftBreaks_ != 0;
}

void CGenericThread::SetUseSoftBreaks(bool use) {
    useSoftBreaks_ = use ? 1 : 0;
}

bool CGenericThread::GetAutoSoftBreakPolicy(bool& value, bool& userSettable) const {
    value = false;
    userSettable = true;
    return false;
}

bool CGenericThread::GetAutoSoftBreak() const {
    bool value = false;
    bool userSettable = true;
    if (GetAutoSoftBreakPolicy(value, userSettable) && !userSettable) {
        return value;
    }
    return autoSoftBreaks_ != 0 || osInfo_->hasStub;
}

void CGenericThread::SetAutoSoftBreak(bool use) {
    bool value = false;
    bool userSettable = true;
    if (GetAutoSoftBreakPolicy(value, userSettable) && !userSettable) {
        return;
    }
    autoSoftBreaks_ = use ? 1 : 0;
}

bool CGenericThread::SupportsBreakpointKind(std::uint32_t, std::uint32_t, std::uint32_t) {
    return false;
}

std::int32_t CGenericThread::GetDataBreakpointSupport(const CBreakpointRequest&) {
    return 0;
}

bool CGenericThread::AcceptsBreakpointType(const CBreakpointRequest& request) {
    return request.type != 2 && request.type != 3;
}

bool CGenericThread::GetAlternateBreakpointAddress(const TargetAddress&, TargetAddress&, bool) {
    return false;
}

bool CGenericThread::CheckBreakpointRequest(const CBreakpointRequest& request, bool& rejected,
                                            std::uint32_t, bool warn) {
    rejected = false;
    if (!request.break_after_execution) {
        return true;
    }
    if (SupportsBreakAfterExecution() &&
        SupportsBreakpointKind(request.type, request.mechanism, request.creation_kind)) {
        return true;
    }
    if (warn) {
        if (zel::logger* logger = MessageLogger()) {
            std::string text = kBreakAfterExecutionUnsupported;
            text.replace(text.find("%s"), 2, request.location_expression);
            logger->warning(text);
        }
    }
    rejected = true;
    return false;
}

std::int32_t CGenericThread::CollectStepBreakpoints(const TargetAddress&, const CBreakpointRequest&,
                                                    std::vector<TargetAddress>&) {
    return 0;
}

bool CGenericThread::AccessSeesBreakpoints(const MemoryAccessDescriptor& access,
                                           const TargetAddress&, std::uint32_t, std::uint32_t) {
    return access[0] == 0;
}

std::vector<std::string> CGenericThread::GetBreakpointChoices(std::uint32_t, std::uint32_t,
                                                              std::uint32_t) {
    return {};
}

std::vector<std::string> CGenericThread::GetBreakpointChoicesForType(std::uint32_t) {
    return {};
}

bool CGenericThread::SetRemoteBreakpoint(std::uint32_t kind, std::uint64_t address,
                                         std::uint32_t length, std::uint32_t bytes) {
    return comms_->SetRemoteBreakpoint(id_, kind, address, length, bytes);
}

bool CGenericThread::ClearRemoteBreakpoint(std::uint32_t kind, std::uint64_t address,
                                           std::uint32_t length, std::uint32_t bytes) {
    return comms_->ClearRemoteBreakpoint(id_, kind, address, length, bytes);
}

void CGenericThread::SetIsaModeForAddress(IsaRequest& request, const TargetAddress&) {
    request.isa = 0;
    request.option = 0;
}

std::int32_t CGenericThread::FormatTypedValue(std::uint32_t, const integer_variant&, std::uint32_t,
                                              std::uint32_t, std::string&, std::uint32_t) {
    return 0;
}

bool CGenericThread::ReadTypedValue(std::uint32_t, std::uint32_t, integer_variant& value) {
    value = integer_variant();
    return false;
}

std::int32_t CGenericThread::GetStepResult(const StepRecord&, const ThreadStopState&,
                                           std::uint32_t) {
    return 0;
}

void CGenericThread::PrepareResume(const ResumeRecord&) {}

std::vector<std::string> CGenericThread::GetSemihostingFunctions() {
    return {};
}

bool CGenericThread::ApplyBootMode(std::uint32_t) {
    return false;
}

std::vector<CGenericThread::FileServerFunction> CGenericThread::FileServerFunctions() {
    return {};
}

std::vector<std::uint8_t> CGenericThread::FileServerPatch(const TargetAddress&) {
    return {};
}

std::vector<std::uint8_t> CGenericThread::ReadOSStructure(const TargetAddress& address) {
    if (!HasOSInfo()) {
        return FileServerPatch(address);
    }
    const COSInfo& info = osInfo();
    const std::size_t count =
        std::min<std::size_t>(info.breakInstructionSize, info.breakInstruction.size());
    return std::vector<std::uint8_t>(info.breakInstruction.begin(),
                                     info.breakInstruction.begin() + count);
}

std::uint32_t CGenericThread::OverlayManagerRegister(std::uint32_t role) {
    return role;
}

bool CGenericThread::IsSemihostingBreakInstruction(const TargetAddress&,
                                                   const std::vector<std::uint8_t>&) {
    return false;
}

std::vector<std::string> CGenericThread::GetCacheInfo() {
    return {};
}

std::shared_ptr<MipsTrigger> CGenericThread::GetMipsTrigger(std::uint32_t, std::uint32_t) {
    return nullptr;
}

ITcbRevSupport* CGenericThread::GetTcbRevSupport() {
    return nullptr;
}
