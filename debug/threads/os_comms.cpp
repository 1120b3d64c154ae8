#include "debug/threads/os_comms.h"

NoOSComms::NoOSComms(CommsPtr wrapped, OSCommsKind kind)
    : wrapped_(std::move(wrapped)), kind_(kind) {}

bool NoOSComms::HasTargetStatusFlag() {
    return wrapped_->HasTargetStatusFlag();
}

std::vector<std::string> NoOSComms::GetDiagnosticFileList(const STPID& target) {
    return wrapped_->GetDiagnosticFileList(target);
}

std::string NoOSComms::GetDiagnosticFile(const STPID& target, const std::string& name) {
    return wrapped_->GetDiagnosticFile(target, name);
}

std::vector<std::string> NoOSComms::ReadSettingList(const STPID& target) {
    return wrapped_->ReadSettingList(target);
}

void NoOSComms::WriteSetting(const STPID& target, const std::string& name,
                             const integer_variant& value, std::uint32_t size) {
    wrapped_->WriteSetting(target, name, value, size);
}

integer_variant NoOSComms::ReadSetting(const STPID& target, const std::string& name) {
    return wrapped_->ReadSetting(target, name);
}

SessionContext NoOSComms::GetSessionContext() {
    return wrapped_->GetSessionContext();
}

STPID NoOSComms::GetCurrentSTPID() {
    return wrapped_->GetCurrentSTPID();
}

void NoOSComms::SetSessionState(std::int32_t state, std::int32_t detail) {
    wrapped_->SetSessionState(state, detail);
}

TargetState NoOSComms::GetTargetState() {
    return wrapped_->GetTargetState();
}

void NoOSComms::SetTargetState(std::int32_t state, std::int32_t lockedUp) {
    wrapped_->SetTargetState(state, lockedUp);
}

bool NoOSComms::SelectTarget(const STPID& target) {
    return wrapped_->SelectTarget(target);
}

bool NoOSComms::DeselectTarget() {
    return wrapped_->DeselectTarget();
}

bool NoOSComms::IsCurrentTarget(const STPID& target) {
    return wrapped_->IsCurrentTarget(target);
}

bool NoOSComms::Inquiry(const STPID& target, StatusWords& status) {
    return wrapped_->Inquiry(target, status);
}

bool NoOSComms::ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                             std::uint32_t index) {
    return wrapped_->ReadRegister(target, type, value, index);
}

bool NoOSComms::WriteRegister(const STPID& target, std::uint32_t type, const integer_variant& value,
                              std::uint32_t index) {
    return wrapped_->WriteRegister(target, type, value, index);
}

std::vector<integer_variant> NoOSComms::ReadRegisters(const STPID& target,
                                                      const std::vector<std::uint32_t>& ids) {
    return wrapped_->ReadRegisters(target, ids);
}

void NoOSComms::WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                               const std::vector<integer_variant>& values) {
    wrapped_->WriteRegisters(target, ids, values);
}

bool NoOSComms::ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                                   std::uint32_t size) {
    return wrapped_->ReadRegisterBuffer(target, type, buffer, size);
}

bool NoOSComms::WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                                    std::uint32_t size) {
    return wrapped_->WriteRegisterBuffer(target, type, buffer, size);
}

bool NoOSComms::ReadDataBuffer(const STPID& target, std::uint32_t memoryType,
                               const TargetAddress& address, std::uint64_t size, void* data,
                               std::uint32_t accessSize, std::uint64_t& transferred,
                               std::uint32_t options) {
    return wrapped_->ReadDataBuffer(TranslateSTPID(target), memoryType, address, size, data,
                                    accessSize, transferred, options);
}

bool NoOSComms::WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                                const TargetAddress& address, std::uint64_t size, const void* data,
                                std::uint32_t accessSize, std::uint64_t& transferred,
                                std::uint32_t options) {
    return wrapped_->WriteDataBuffer(TranslateSTPID(target), memoryType, address, size, data,
                                     accessSize, transferred, options);
}

Nail::ReadModWriteResult NoOSComms::ReadModWrite(const STPID& target, std::uint32_t memoryType,
                                                 const TargetAddress& address, std::uint32_t value,
                                                 std::uint32_t mask,
                                                 const Nail::ReadModWriteOptions& options) {
    return wrapped_->ReadModWrite(target, memoryType, address, value, mask, options);
}

Nail::ReadModWriteResult
NoOSComms::ReadModWriteRegisters(const STPID& target, std::uint32_t index, std::uint64_t value,
                                 std::uint64_t mask, const Nail::ReadModWriteOptions& options) {
    return wrapped_->ReadModWriteRegisters(target, index, value, mask, options);
}

bool NoOSComms::GetStatusPC(const STPID& target, integer_variant& pc) {
    return wrapped_->GetStatusPC(target, pc);
}

bool NoOSComms::Reset(const STPID& target, std::uint32_t kind) {
    return wrapped_->Reset(target, kind);
}

bool NoOSComms::GetTargetStatus(const STPID& target, std::uint32_t& status, std::uint32_t& detail) {
    return wrapped_->GetTargetStatus(target, status, detail);
}

bool NoOSComms::UpdateThreadList(const STPID& target, std::uint32_t& word) {
    return wrapped_->UpdateThreadList(target, word);
}

bool NoOSComms::Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
                    const std::vector<STPID>& others) {
    return wrapped_->Run(target, status, mode, defer, others);
}

bool NoOSComms::Stop(const STPID& target, bool defer) {
    return wrapped_->Stop(target, defer);
}

bool NoOSComms::ReadTraceConfig(const VrellSerialNum& probe, Nail::TraceConfig& config) {
    return wrapped_->ReadTraceConfig(probe, config);
}

bool NoOSComms::WriteTraceConfig(const VrellSerialNum& probe, const Nail::TraceConfig& config) {
    return wrapped_->WriteTraceConfig(probe, config);
}

bool NoOSComms::PollXQTrace(const VrellSerialNum& probe, std::uint32_t& first,
                            std::uint32_t& second) {
    return wrapped_->PollXQTrace(probe, first, second);
}

bool NoOSComms::DumpXQTraceData(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                                std::uint32_t c) {
    return wrapped_->DumpXQTraceData(probe, a, b, c);
}

bool NoOSComms::CollectXQTracePackets(const VrellSerialNum& probe, std::uint16_t a, std::uint16_t b,
                                      std::uint32_t c, std::uint32_t d, std::uint32_t e,
                                      std::uint32_t f) {
    return wrapped_->CollectXQTracePackets(probe, a, b, c, d, e, f);
}

bool NoOSComms::GetXQTracePacket(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                                 std::uint32_t c, std::uint32_t& packet) {
    return wrapped_->GetXQTracePacket(probe, a, b, c, packet);
}

bool NoOSComms::ValidateChannel(const STPID& target, std::uint32_t channel) {
    return wrapped_->ValidateChannel(target, channel);
}

bool NoOSComms::ChannelDataReady(const STPID& target, std::uint32_t channel, bool& ready) {
    return wrapped_->ChannelDataReady(target, channel, ready);
}

bool NoOSComms::ReadChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                            std::uint32_t& count, void* buffer, bool useTimeout,
                            std::uint32_t timeoutMs) {
    return wrapped_->ReadChannel(target, channel, size, count, buffer, useTimeout, timeoutMs);
}

bool NoOSComms::WriteChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                             std::uint32_t& count, void* buffer, bool useTimeout,
                             std::uint32_t timeoutMs) {
    return wrapped_->WriteChannel(target, channel, size, count, buffer, useTimeout, timeoutMs);
}

void NoOSComms::EnableHWSingleStep(const STPID& target) {
    wrapped_->EnableHWSingleStep(target);
}

bool NoOSComms::ReadProfileData(const STPID& target, std::uint32_t flags, std::uint32_t word,
                                std::deque<std::pair<std::uint32_t, std::uint32_t>>& samples) {
    return wrapped_->ReadProfileData(target, flags, word, samples);
}

bool NoOSComms::ConfigureSampling(const STPID& target, std::uint32_t duration,
                                  std::uint32_t threads, std::uint32_t oversamples) {
    return wrapped_->ConfigureSampling(target, duration, threads, oversamples);
}

bool NoOSComms::QueryStubState(const STPID& target, std::uint32_t word) {
    return wrapped_->QueryStubState(target, word);
}

bool NoOSComms::RemoveThread(const STPID& target, bool flag) {
    return wrapped_->RemoveThread(target, flag);
}

void NoOSComms::LoadSymbols(const CObjFile& program) {
    wrapped_->LoadSymbols(program);
}

bool NoOSComms::GetActiveThread(const STPID& first, STPID& active) {
    return wrapped_->GetActiveThread(first, active);
}

void NoOSComms::MarkProbeLost(const VrellSerialNum& probe) {
    wrapped_->MarkProbeLost(probe);
}

bool NoOSComms::HasProbeTimedOut(const VrellSerialNum& probe) {
    return wrapped_->HasProbeTimedOut(probe);
}

void NoOSComms::MarkTargetLost(const STPID& target) {
    wrapped_->MarkTargetLost(target);
}

bool NoOSComms::IsSimulator(const VrellSerialNum& probe) {
    return wrapped_->IsSimulator(probe);
}

bool NoOSComms::StopPending(const STPID& target) {
    return wrapped_->StopPending(target);
}

bool NoOSComms::RunPending(const STPID& target) {
    return wrapped_->RunPending(target);
}

bool NoOSComms::TakePendingRunStop(const STPID& target, bool& stopWasPending, bool& runWasPending) {
    return wrapped_->TakePendingRunStop(target, stopWasPending, runWasPending);
}

NOTIFICATION_STATUS NoOSComms::Notify(const STPID& target, APPNOTIFY kind,
                                      const CNotifyParmeter& parameter) {
    return wrapped_->Notify(target, kind, parameter);
}

bool NoOSComms::SetThreadOption(const STPID& target, std::uint32_t option) {
    return wrapped_->SetThreadOption(target, option);
}

bool NoOSComms::ClearThreadOption(const STPID& target, std::uint32_t option) {
    return wrapped_->ClearThreadOption(target, option);
}

CGenericComms* NoOSComms::GetRawComms() {
    return wrapped_->GetRawComms();
}

bool NoOSComms::IsBreakpointStop(const STPID& target, std::uint32_t eventKind, StatusWords status) {
    return wrapped_->IsBreakpointStop(target, eventKind, status);
}

bool NoOSComms::RefreshStatus(const STPID& target, std::uint32_t& status) {
    return wrapped_->RefreshStatus(target, status);
}

bool NoOSComms::UpdateStatus(const STPID& target, bool force) {
    return wrapped_->UpdateStatus(target, force);
}

void NoOSComms::BeginThreadUpdate() {
    wrapped_->BeginThreadUpdate();
}

void NoOSComms::EndThreadUpdate() {
    wrapped_->EndThreadUpdate();
}

bool NoOSComms::StartProgram(const STPID& target, const std::string& program,
                             const std::vector<std::string>& arguments, bool first, bool second,
                             StartedProgram& started) {
    return wrapped_->StartProgram(target, program, arguments, first, second, started);
}

bool NoOSComms::ReadProgramOutput(std::uint32_t word, void* buffer, std::uint32_t length,
                                  std::uint32_t second, std::uint32_t& count) {
    return wrapped_->ReadProgramOutput(word, buffer, length, second, count);
}

std::uint32_t NoOSComms::DCLSetupCommandList(const STPID& target,
                                             const std::vector<std::uint32_t>& words) {
    return wrapped_->DCLSetupCommandList(target, words);
}

void NoOSComms::DCLRemoveCommandList(const STPID& target, std::uint32_t list) {
    wrapped_->DCLRemoveCommandList(target, list);
}

void NoOSComms::DCLAttachCommandList(const STPID& target, std::uint32_t list, std::uint32_t event) {
    wrapped_->DCLAttachCommandList(target, list, event);
}

void NoOSComms::DCLDetachCommandList(const STPID& target, std::uint32_t list, std::uint32_t event) {
    wrapped_->DCLDetachCommandList(target, list, event);
}

std::uint32_t NoOSComms::DCLSetupTimedEvent(const STPID& target, std::uint32_t period,
                                            std::uint32_t repeat) {
    return wrapped_->DCLSetupTimedEvent(target, period, repeat);
}

void NoOSComms::DCLRemoveEvent(const STPID& target, std::uint32_t event) {
    wrapped_->DCLRemoveEvent(target, event);
}

void NoOSComms::DCLFlushAll(const STPID& target) {
    wrapped_->DCLFlushAll(target);
}

std::uint32_t NoOSComms::GetCoreConfigWord(const STPID& target) {
    return wrapped_->GetCoreConfigWord(target);
}

bool NoOSComms::EnableCore(const STPID& target, bool enable) {
    return wrapped_->EnableCore(target, enable);
}

bool NoOSComms::IsCoreDebuggable(const STPID& target, bool& debuggable) {
    return wrapped_->IsCoreDebuggable(target, debuggable);
}

void NoOSComms::ResetThreadState(const STPID& target) {
    wrapped_->ResetThreadState(target);
}

std::uint32_t NoOSComms::CreateTeam(const VrellSerialNum& probe,
                                    const std::vector<STPID>& members) {
    return wrapped_->CreateTeam(probe, members);
}

void NoOSComms::DeleteTeam(const VrellSerialNum& probe, std::uint32_t team) {
    wrapped_->DeleteTeam(probe, team);
}

TeamList NoOSComms::ListTeams(const VrellSerialNum& probe) {
    return wrapped_->ListTeams(probe);
}

boost::shared_ptr<ProbeDescription> NoOSComms::TryConnectDevice(const VrellSerialNum& probe,
                                                                ScanDeviceUI& ui,
                                                                const Nail::OptionMap& options) {
    return wrapped_->TryConnectDevice(probe, ui, options);
}

Nail::OptionMap NoOSComms::GetDefaultOptions(const std::string& connectionKind) {
    return wrapped_->GetDefaultOptions(connectionKind);
}

void NoOSComms::CacheOperation(const STPID& target, std::uint32_t a, std::uint32_t b,
                               std::uint32_t c, std::uint32_t d, std::uint32_t e) {
    wrapped_->CacheOperation(target, a, b, c, d, e);
}

Nail::CacheReadResult NoOSComms::ReadCache(const STPID& target, std::uint32_t a, std::uint32_t b,
                                           std::uint32_t c, std::uint32_t d, std::uint32_t e,
                                           std::uint32_t f, std::uint32_t g) {
    return wrapped_->ReadCache(target, a, b, c, d, e, f, g);
}

std::vector<std::uint32_t> NoOSComms::GetTCs(const STPID& target) {
    return wrapped_->GetTCs(target);
}

void NoOSComms::SetActiveTc(const STPID& target, std::uint32_t tc) {
    wrapped_->SetActiveTc(target, tc);
}

void NoOSComms::BindTC(const STPID& target, std::uint32_t tc, std::uint64_t word) {
    wrapped_->BindTC(target, tc, word);
}

Nail::TlbEntry NoOSComms::ReadTLB(const STPID& target, std::uint32_t index, std::uint32_t guest) {
    return wrapped_->ReadTLB(target, index, guest);
}

void NoOSComms::WriteTLB(const STPID& target, std::uint32_t index, std::uint32_t guest,
                         const Nail::TlbEntry& entry) {
    wrapped_->WriteTLB(target, index, guest, entry);
}

OfcTraceStatus NoOSComms::OfcPollTrace(const STPID& target) {
    return wrapped_->OfcPollTrace(target);
}

std::pair<std::uint32_t, std::uint32_t>
NoOSComms::OfcConfigureTrace(const STPID& target, const std::string& command,
                             const std::string& type, std::uint32_t a, std::uint32_t b,
                             std::uint32_t c, std::uint32_t d, std::uint32_t e) {
    return wrapped_->OfcConfigureTrace(target, command, type, a, b, c, d, e);
}

bool NoOSComms::SetRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                                    std::uint32_t size, std::uint32_t instruction) {
    return wrapped_->SetRemoteBreakpoint(target, type, address, size, instruction);
}

bool NoOSComms::ClearRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                      std::uint64_t address, std::uint32_t size,
                                      std::uint32_t instruction) {
    return wrapped_->ClearRemoteBreakpoint(target, type, address, size, instruction);
}

bool NoOSComms::GetProcessId(const STPID& target, std::uint32_t& processId) {
    return wrapped_->GetProcessId(target, processId);
}

STPID NoOSComms::TranslateSTPID(const STPID& target) {
    return wrapped_->TranslateSTPID(target);
}

VersionRecord NoOSComms::GetOSVersion() {
    return wrapped_->GetOSVersion();
}

Nail::OptionMap NoOSComms::GetProbeOptions(const VrellSerialNum& probe) {
    return wrapped_->GetProbeOptions(probe);
}
