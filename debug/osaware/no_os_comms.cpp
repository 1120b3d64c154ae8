#include "debug/osaware/no_os_comms.h"

#include <algorithm>

#include <set>

namespace {

// The raw comms below the given one, sharing its ownership: a decorator's own raw comms, a raw
// comms itself, or what another kind of layer names as its raw comms (kept alive through that
// layer).
CommsPtr RawCommsBelow(const CommsPtr& comms) {
    if (!comms) {
        return comms;
    }
    if (const auto* decorator = dynamic_cast<const NoOSComms*>(comms.get())) {
        return decorator->raw();
    }
    CGenericComms* raw = comms->GetRawComms();
    if (raw == nullptr || raw == comms.get()) {
        return comms;
    }
    return CommsPtr(comms, raw);
}

} // namespace

NoOSComms::NoOSComms(const CommsPtr& comms, OSCommsKind kind)
    : raw_(RawCommsBelow(comms)), kind_(kind) {}

std::vector<STPID> NoOSComms::NormaliseThreadList(const std::vector<STPID>& threads) {
    std::set<STPID> mapped;
    for (const STPID& thread : threads) {
        mapped.insert(TranslateSTPID(thread));
    }
    return std::vector<STPID>(mapped.begin(), mapped.end());
}

bool NoOSComms::HasTargetStatusFlag() {
    return raw_->HasTargetStatusFlag();
}

std::vector<std::string> NoOSComms::GetDiagnosticFileList(const STPID& target) {
    return raw_->GetDiagnosticFileList(TranslateSTPID(target));
}

std::string NoOSComms::GetDiagnosticFile(const STPID& target, const std::string& name) {
    return raw_->GetDiagnosticFile(TranslateSTPID(target), name);
}

std::vector<std::string> NoOSComms::ReadSettingList(const STPID& target) {
    return raw_->ReadSettingList(TranslateSTPID(target));
}

void NoOSComms::WriteSetting(const STPID& target, const std::string& name,
                             const integer_variant& value, std::uint32_t size) {
    raw_->WriteSetting(TranslateSTPID(target), name, value, size);
}

integer_variant NoOSComms::ReadSetting(const STPID& target, const std::string& name) {
    return raw_->ReadSetting(TranslateSTPID(target), name);
}

SessionContext NoOSComms::GetSessionContext() {
    return raw_->GetSessionContext();
}

STPID NoOSComms::GetCurrentSTPID() {
    return raw_->GetCurrentSTPID();
}

void NoOSComms::SetSessionState(std::int32_t state, std::int32_t detail) {
    raw_->SetSessionState(state, detail);
}

TargetState NoOSComms::GetTargetState() {
    return raw_->GetTargetState();
}

void NoOSComms::SetTargetState(std::int32_t state, std::int32_t lockedUp) {
    raw_->SetTargetState(state, lockedUp);
}

bool NoOSComms::SelectTarget(const STPID& target) {
    return raw_->SelectTarget(TranslateSTPID(target));
}

bool NoOSComms::DeselectTarget() {
    return raw_->DeselectTarget();
}

bool NoOSComms::IsCurrentTarget(const STPID& target) {
    return raw_->IsCurrentTarget(TranslateSTPID(target));
}

bool NoOSComms::Inquiry(const STPID& target, StatusWords& status) {
    return raw_->Inquiry(TranslateSTPID(target), status);
}

bool NoOSComms::ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                             std::uint32_t index) {
    return raw_->ReadRegister(TranslateSTPID(target), type, value, index);
}

bool NoOSComms::WriteRegister(const STPID& target, std::uint32_t type, const integer_variant& value,
                              std::uint32_t index) {
    return raw_->WriteRegister(TranslateSTPID(target), type, value, index);
}

std::vector<integer_variant> NoOSComms::ReadRegisters(const STPID& target,
                                                      const std::vector<std::uint32_t>& ids) {
    return raw_->ReadRegisters(TranslateSTPID(target), ids);
}

void NoOSComms::WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                               const std::vector<integer_variant>& values) {
    raw_->WriteRegisters(TranslateSTPID(target), ids, values);
}

bool NoOSComms::ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                                   std::uint32_t size) {
    return raw_->ReadRegisterBuffer(TranslateSTPID(target), type, buffer, size);
}

bool NoOSComms::WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                                    std::uint32_t size) {
    return raw_->WriteRegisterBuffer(TranslateSTPID(target), type, buffer, size);
}

bool NoOSComms::ReadDataBuffer(const STPID& target, std::uint32_t memoryType,
                               const TargetAddress& address, std::uint64_t size, void* data,
                               std::uint32_t accessSize, std::uint64_t& transferred,
                               std::uint32_t options) {
    return raw_->ReadDataBuffer(TranslateSTPID(target), memoryType, address, size, data, accessSize,
                                transferred, options);
}

bool NoOSComms::WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                                const TargetAddress& address, std::uint64_t size, const void* data,
                                std::uint32_t accessSize, std::uint64_t& transferred,
                                std::uint32_t options) {
    return raw_->WriteDataBuffer(TranslateSTPID(target), memoryType, address, size, data,
                                 accessSize, transferred, options);
}

Nail::ReadModWriteResult NoOSComms::ReadModWrite(const STPID& target, std::uint32_t memoryType,
                                                 const TargetAddress& address, std::uint32_t value,
                                                 std::uint32_t mask,
                                                 const Nail::ReadModWriteOptions& options) {
    return raw_->ReadModWrite(TranslateSTPID(target), memoryType, address, value, mask, options);
}

Nail::ReadModWriteResult
NoOSComms::ReadModWriteRegisters(const STPID& target, std::uint32_t index, std::uint64_t value,
                                 std::uint64_t mask, const Nail::ReadModWriteOptions& options) {
    return raw_->ReadModWriteRegisters(TranslateSTPID(target), index, value, mask, options);
}

Nail::ReadModWriteResult
NoOSComms::ReadModWriteRegisterList(const STPID& target, const std::vector<std::uint32_t>& ids,
                                    std::uint64_t value, std::uint64_t mask,
                                    const Nail::ReadModWriteOptions& options) {
    return raw_->ReadModWriteRegisterList(TranslateSTPID(target), ids, value, mask, options);
}

bool NoOSComms::GetStatusPC(const STPID& target, integer_variant& pc) {
    return raw_->GetStatusPC(TranslateSTPID(target), pc);
}

bool NoOSComms::Reset(const STPID& target, std::uint32_t kind) {
    return raw_->Reset(TranslateSTPID(target), kind);
}

bool NoOSComms::GetTargetStatus(const STPID& target, std::uint32_t& status, std::uint32_t& detail) {
    return raw_->GetTargetStatus(TranslateSTPID(target), status, detail);
}

bool NoOSComms::UpdateThreadList(const STPID&, std::uint32_t&) {
    // Without an operating system there is no thread list to refine the status with.
    return true;
}

bool NoOSComms::Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
                    const std::vector<STPID>& others) {
    return raw_->Run(TranslateSTPID(target), status, mode, defer, NormaliseThreadList(others));
}

bool NoOSComms::Stop(const STPID& target, bool defer) {
    return raw_->Stop(TranslateSTPID(target), defer);
}

bool NoOSComms::ReadTraceConfig(const VrellSerialNum& probe, Nail::TraceConfig& config) {
    return raw_->ReadTraceConfig(probe, config);
}

bool NoOSComms::WriteTraceConfig(const VrellSerialNum& probe, const Nail::TraceConfig& config) {
    return raw_->WriteTraceConfig(probe, config);
}

bool NoOSComms::PollXQTrace(const VrellSerialNum& probe, std::uint32_t& first,
                            std::uint32_t& second) {
    return raw_->PollXQTrace(probe, first, second);
}

bool NoOSComms::DumpXQTraceData(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                                std::uint32_t c) {
    return raw_->DumpXQTraceData(probe, a, b, c);
}

bool NoOSComms::CollectXQTracePackets(const VrellSerialNum& probe, std::uint16_t a, std::uint16_t b,
                                      std::uint32_t start, std::uint32_t length,
                                      zel::progress& progress, XQTrace::Writer& writer) {
    return raw_->CollectXQTracePackets(probe, a, b, start, length, progress, writer);
}

bool NoOSComms::GetXQTracePacket(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                                 std::uint32_t c, std::uint32_t& packet) {
    return raw_->GetXQTracePacket(probe, a, b, c, packet);
}

bool NoOSComms::ValidateChannel(const STPID& target, std::uint32_t channel) {
    return raw_->ValidateChannel(TranslateSTPID(target), channel);
}

bool NoOSComms::ChannelDataReady(const STPID& target, std::uint32_t channel, bool& ready) {
    return raw_->ChannelDataReady(TranslateSTPID(target), channel, ready);
}

bool NoOSComms::ReadChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                            std::uint32_t& count, void* buffer, bool useTimeout,
                            std::uint32_t timeoutMs) {
    return raw_->ReadChannel(TranslateSTPID(target), channel, size, count, buffer, useTimeout,
                             timeoutMs);
}

bool NoOSComms::WriteChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                             std::uint32_t& count, void* buffer, bool useTimeout,
                             std::uint32_t timeoutMs) {
    return raw_->WriteChannel(TranslateSTPID(target), channel, size, count, buffer, useTimeout,
                              timeoutMs);
}

void NoOSComms::EnableHWSingleStep(const STPID& target) {
    raw_->EnableHWSingleStep(TranslateSTPID(target));
}

bool NoOSComms::ReadProfileData(const STPID& target, std::uint32_t flags, std::uint32_t word,
                                std::deque<std::pair<std::uint32_t, std::uint32_t>>& samples) {
    return raw_->ReadProfileData(TranslateSTPID(target), flags, word, samples);
}

bool NoOSComms::ConfigureSampling(const STPID& target, std::uint32_t duration,
                                  std::uint32_t threads, std::uint32_t oversamples) {
    return raw_->ConfigureSampling(TranslateSTPID(target), duration, threads, oversamples);
}

bool NoOSComms::QueryStubState(const STPID&, std::uint32_t) {
    return false;
}

bool NoOSComms::RemoveThread(const STPID& target, bool flag) {
    return raw_->RemoveThread(TranslateSTPID(target), flag);
}

void NoOSComms::LoadSymbols(const CObjFile&) {
    // Nothing to look up in a program without an operating system.
}

void NoOSComms::ProgramChanged(const STPID& thread, std::uint32_t flag) {
    raw_->ProgramChanged(TranslateSTPID(thread), flag);
}

bool NoOSComms::GetActiveThread(const STPID& first, STPID& active) {
    return raw_->GetActiveThread(first, active);
}

void NoOSComms::MarkProbeLost(const VrellSerialNum& probe) {
    raw_->MarkProbeLost(probe);
}

void NoOSComms::ForgetKeptStatus(const VrellSerialNum& probe) {
    raw_->ForgetKeptStatus(probe);
}

void NoOSComms::DoubtKeptStatus(const VrellSerialNum& probe) {
    raw_->DoubtKeptStatus(probe);
}

bool NoOSComms::TakeStatusChangedElsewhere(const STPID& target) {
    return raw_->TakeStatusChangedElsewhere(TranslateSTPID(target));
}

std::uint64_t NoOSComms::KeptHaltStamp(const STPID& target) {
    return raw_->KeptHaltStamp(TranslateSTPID(target));
}

std::uint64_t NoOSComms::KeptReadsEpoch(const STPID& target) {
    return raw_->KeptReadsEpoch(TranslateSTPID(target));
}

bool NoOSComms::HasProbeTimedOut(const VrellSerialNum& probe) {
    return raw_->HasProbeTimedOut(probe);
}

void NoOSComms::MarkTargetLost(const STPID& target) {
    raw_->MarkTargetLost(target);
}

bool NoOSComms::IsSimulator(const VrellSerialNum& probe) {
    return raw_->IsSimulator(probe);
}

bool NoOSComms::StopPending(const STPID& target) {
    return raw_->StopPending(target);
}

bool NoOSComms::RunPending(const STPID& target) {
    return raw_->RunPending(target);
}

bool NoOSComms::TakePendingRunStop(const STPID& target, bool& stopWasPending, bool& runWasPending) {
    return raw_->TakePendingRunStop(TranslateSTPID(target), stopWasPending, runWasPending);
}

NOTIFICATION_STATUS NoOSComms::Notify(const STPID& target, APPNOTIFY kind,
                                      const CNotifyParmeter& parameter) {
    return raw_->Notify(TranslateSTPID(target), kind, parameter);
}

bool NoOSComms::SetThreadOption(const STPID& target, std::uint32_t option) {
    return raw_->SetThreadOption(TranslateSTPID(target), option);
}

bool NoOSComms::ClearThreadOption(const STPID& target, std::uint32_t option) {
    return raw_->ClearThreadOption(TranslateSTPID(target), option);
}

CGenericComms* NoOSComms::GetRawComms() {
    return raw_->GetRawComms();
}

bool NoOSComms::IsBreakpointStop(const STPID& target, std::uint32_t eventKind, StatusWords status) {
    return raw_->IsBreakpointStop(TranslateSTPID(target), eventKind, status);
}

bool NoOSComms::RefreshStatus(const STPID& target, std::uint32_t& status) {
    return raw_->RefreshStatus(TranslateSTPID(target), status);
}

bool NoOSComms::UpdateStatus(const STPID& target, bool force) {
    return raw_->UpdateStatus(TranslateSTPID(target), force);
}

void NoOSComms::BeginThreadUpdate() {
    // Memory is always reached raw without an operating system.
}

void NoOSComms::EndThreadUpdate() {
    // Memory is always reached raw without an operating system.
}

bool NoOSComms::StartProgram(const STPID& target, const std::string& program,
                             const std::vector<std::string>& arguments, bool first, bool second,
                             StartedProgram& started) {
    return raw_->StartProgram(TranslateSTPID(target), program, arguments, first, second, started);
}

bool NoOSComms::ReadProgramOutput(std::uint32_t word, void* buffer, std::uint32_t length,
                                  std::uint32_t second, std::uint32_t& count) {
    return raw_->ReadProgramOutput(word, buffer, length, second, count);
}

std::uint32_t NoOSComms::DCLSetupCommandList(const STPID& target,
                                             const std::vector<std::uint32_t>& words) {
    return raw_->DCLSetupCommandList(TranslateSTPID(target), words);
}

void NoOSComms::DCLRemoveCommandList(const STPID& target, std::uint32_t list) {
    raw_->DCLRemoveCommandList(TranslateSTPID(target), list);
}

void NoOSComms::DCLAttachCommandList(const STPID& target, std::uint32_t list, std::uint32_t event) {
    raw_->DCLAttachCommandList(TranslateSTPID(target), list, event);
}

void NoOSComms::DCLDetachCommandList(const STPID& target, std::uint32_t list, std::uint32_t event) {
    raw_->DCLDetachCommandList(TranslateSTPID(target), list, event);
}

std::uint32_t NoOSComms::DCLSetupTimedEvent(const STPID& target, std::uint32_t period,
                                            std::uint32_t repeat) {
    return raw_->DCLSetupTimedEvent(TranslateSTPID(target), period, repeat);
}

void NoOSComms::DCLRemoveEvent(const STPID& target, std::uint32_t event) {
    raw_->DCLRemoveEvent(TranslateSTPID(target), event);
}

void NoOSComms::DCLFlushAll(const STPID& target) {
    raw_->DCLFlushAll(TranslateSTPID(target));
}

std::uint32_t NoOSComms::GetCoreConfigWord(const STPID& target) {
    return raw_->GetCoreConfigWord(target);
}

bool NoOSComms::EnableCore(const STPID&, bool) {
    return false;
}

bool NoOSComms::IsCoreDebuggable(const STPID&, bool& debuggable) {
    debuggable = true;
    return true;
}

void NoOSComms::ResetThreadState(const STPID& target) {
    // Passed on: whatever a layer below keeps of the thread's OS state goes with the reset.
    raw_->ResetThreadState(TranslateSTPID(target));
}

std::uint32_t NoOSComms::CreateTeam(const VrellSerialNum& probe,
                                    const std::vector<STPID>& members) {
    return raw_->CreateTeam(probe, members);
}

void NoOSComms::DeleteTeam(const VrellSerialNum& probe, std::uint32_t team) {
    raw_->DeleteTeam(probe, team);
}

TeamList NoOSComms::ListTeams(const VrellSerialNum& probe) {
    return raw_->ListTeams(probe);
}

boost::shared_ptr<ProbeDescription> NoOSComms::TryConnectDevice(const VrellSerialNum& probe,
                                                                ScanDeviceUI& ui,
                                                                const Nail::OptionMap& options) {
    return raw_->TryConnectDevice(probe, ui, options);
}

Nail::OptionMap NoOSComms::GetDefaultOptions(const std::string& connectionKind) {
    return raw_->GetDefaultOptions(connectionKind);
}

void NoOSComms::CacheOperation(const STPID& target, std::uint32_t a, std::uint32_t b,
                               std::uint32_t c, std::uint32_t d, std::uint32_t e) {
    raw_->CacheOperation(TranslateSTPID(target), a, b, c, d, e);
}

Nail::CacheReadResult NoOSComms::ReadCache(const STPID& target, std::uint32_t a, std::uint32_t b,
                                           std::uint32_t c, std::uint32_t d, std::uint32_t e,
                                           void* buffer, std::uint32_t size) {
    return raw_->ReadCache(target, a, b, c, d, e, buffer, size);
}

std::vector<std::uint32_t> NoOSComms::GetTCs(const STPID& target) {
    return raw_->GetTCs(TranslateSTPID(target));
}

void NoOSComms::SetActiveTc(const STPID& target, std::uint32_t tc) {
    raw_->SetActiveTc(TranslateSTPID(target), tc);
}

void NoOSComms::BindTC(const STPID& target, std::uint32_t tc, std::uint64_t word) {
    raw_->BindTC(TranslateSTPID(target), tc, word);
}

Nail::TlbEntry NoOSComms::ReadTLB(const STPID& target, std::uint32_t index, std::uint32_t guest) {
    return raw_->ReadTLB(target, index, guest);
}

void NoOSComms::WriteTLB(const STPID& target, std::uint32_t index, std::uint32_t guest,
                         const Nail::TlbEntry& entry) {
    raw_->WriteTLB(target, index, guest, entry);
}

OfcTraceStatus NoOSComms::OfcPollTrace(const STPID& target) {
    return raw_->OfcPollTrace(target);
}

std::pair<std::uint32_t, std::uint32_t>
NoOSComms::OfcConfigureTrace(const STPID& target, const std::string& command,
                             const std::string& type, std::uint32_t a, std::uint32_t b,
                             std::uint32_t c, std::uint32_t d, std::uint32_t e) {
    return raw_->OfcConfigureTrace(target, command, type, a, b, c, d, e);
}

bool NoOSComms::SetRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                                    std::uint32_t size, std::uint32_t instruction) {
    return raw_->SetRemoteBreakpoint(TranslateSTPID(target), type, address, size, instruction);
}

bool NoOSComms::ClearRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                      std::uint64_t address, std::uint32_t size,
                                      std::uint32_t instruction) {
    return raw_->ClearRemoteBreakpoint(TranslateSTPID(target), type, address, size, instruction);
}

bool NoOSComms::GetProcessId(const STPID& target, std::uint32_t& processId) {
    TranslateSTPID(target);
    processId = 0;
    return true;
}

STPID NoOSComms::TranslateSTPID(const STPID& target) {
    return target;
}

VersionRecord NoOSComms::GetOSVersion() {
    return CGenericComms::GetOSVersion();
}

Nail::OptionMap NoOSComms::GetProbeOptions(const VrellSerialNum& probe) {
    return raw_->GetProbeOptions(probe);
}
