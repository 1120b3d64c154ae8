// The Tamsel device's run control, registers and contexts, thread contexts, channels, command
// lists, trace, teams and flash devices.

#include "protocol/client/tamsel_device.h"

#include "foundation/text/strings.h"
#include "protocol/client/client_common.h"
#include "protocol/errors/error.h"
#include "protocol/messages/framing.h"
#include "protocol/messages/tsl_cache_dcl_commands.h"
#include "protocol/messages/tsl_flash_trace_commands.h"
#include "protocol/messages/tsl_probe_commands.h"
#include "protocol/messages/tsl_target_commands.h"

#include <algorithm>
#include <cstring>

namespace Nail {

namespace {

const char* const single_step_format = "Single step was enabled on %s, but %s is being run";

// All event bits, cleared by ResetEventHistory.
constexpr uint64_t all_events = ~uint64_t(0);

// The whole 32-bit words of a reply's data, in host memory as they arrived.
std::vector<uint32_t> RawWords(const MessageBuffer& data) {
    std::vector<uint32_t> words(static_cast<std::size_t>(data.size()) / sizeof(uint32_t));
    if (!words.empty()) {
        std::memcpy(words.data(), data.data(), words.size() * sizeof(uint32_t));
    }
    return words;
}

} // namespace

int32_t TamselDevice::AddressThread(CommandBase& command, const TargetSelector& target) {
    int16_t tc = target.tc;
    if (tc == -1) {
        const auto active = active_tcs_.find(target);
        if (active != active_tcs_.end() && active->second != no_active_tc) {
            tc = static_cast<int16_t>(active->second);
        }
    }
    // Older Quillbox firmware takes no thread context in the header, only in tc_id.
    if (!IsQuillbox() || FirmwareAtLeast(1, 2, 0, 0)) {
        const uint32_t thread_and_tc =
            target.thread | (static_cast<uint32_t>(static_cast<uint16_t>(tc)) << 16);
        tsl::SetTarget(command.RequestBuffer().data(), target.soc, target.core, thread_and_tc,
                       true);
    }
    return tc == -1 ? -1 : static_cast<int32_t>(static_cast<uint16_t>(tc));
}

std::vector<uint8_t> TamselDevice::RegisterListBytes(const RegisterList& entries) const {
    std::vector<uint32_t> words;
    words.reserve(entries.size() * 2);
    for (const xq::register_entry& entry : entries) {
        words.push_back(entry.index);
        words.push_back(entry.size);
    }
    return WordBytes(words, VariableParamsBigEndian());
}

TamselStatus TamselDevice::InquiryTarget(const TargetSelector& target, uint32_t /*kind*/) {
    Command<tsl::inquiry> command(target);
    AddressThread(command, target);
    Execute(command);
    TamselStatus status;
    status.pc = command.pc();
    status.state = command.status();
    status.state_data = command.status_data();
    const uint64_t flags = command.flags();
    status.reset_occurred = (flags & tsl::kResetOccurred) != 0;
    status.target_powered_off = (flags & tsl::kTargetPoweredOff) != 0;
    status.flags_low = static_cast<uint32_t>(flags);
    status.flags_high = static_cast<uint32_t>(flags >> 32) & 0x3FFFFFFFu;
    if (command.has_channel_bitmap()) {
        const std::vector<uint8_t> bitmap = command.channel_bitmap();
        std::copy_n(bitmap.begin(), std::min(bitmap.size(), status.channel_bitmap.size()),
                    status.channel_bitmap.begin());
        status.channel_bitmap_valid = true;
        StoreChannelBitmap(target, status.channel_bitmap.data(),
                           static_cast<uint32_t>(status.channel_bitmap.size()));
    }
    return status;
}

TargetStatus TamselDevice::Inquiry(const TargetSelector& target, uint32_t kind) {
    return TamselToTargetStatus(InquiryTarget(target, kind), kind);
}

void TamselDevice::ResetEventHistory(const TargetSelector& target) {
    Command<tsl::reset_event_history> command(target);
    command.SetFlags(all_events);
    Execute(command);
}

void TamselDevice::WriteConsoleConfig(const TargetSelector& target) {
    single_step_target_ = target;
    single_step_pending_ = true;
}

void TamselDevice::RunTargets(const std::vector<TargetSelector>& targets) {
    if (!single_step_pending_) {
        Resume(targets, 0);
        return;
    }
    single_step_pending_ = false;
    if (targets.size() == 1 && targets.front() == single_step_target_) {
        Resume(targets, 1);
        return;
    }
    Error::Raise(bad_parameter_number,
                 zel::format_text(single_step_format,
                                  TargetSelectorText(single_step_target_).c_str(),
                                  SelectorListText(targets).c_str()));
}

void TamselDevice::SendRunControl(const std::vector<TargetSelector>& targets, bool resume,
                                  uint32_t step_count) {
    const TargetSelector first = targets.empty() ? ProbeTarget() : targets.front();
    const std::vector<TargetSelector> others(targets.empty() ? targets.end() : targets.begin() + 1,
                                             targets.end());
    const std::vector<uint8_t> thread_list =
        tsl::ThreadListBytes(others, probe_info_.default_access_options.variable_params_order);
    const bool single = targets.size() <= 1;
    if (resume) {
        Command<tsl::resume> command(first, ConstBuffer(thread_list));
        command.SetStepCount(step_count);
        if (single) {
            AddressThread(command, first);
        }
        Execute(command);
    } else {
        Command<tsl::suspend> command(first, ConstBuffer(thread_list));
        if (single) {
            AddressThread(command, first);
        }
        Execute(command);
    }
}

void TamselDevice::Resume(const std::vector<TargetSelector>& targets, uint32_t step_count) {
    SendRunControl(targets, true, step_count);
}

void TamselDevice::Suspend(const std::vector<TargetSelector>& targets) {
    SendRunControl(targets, false, 0);
}

void TamselDevice::WriteRegisters(const TargetSelector& target, const RegisterList& entries,
                                  const std::vector<integer_variant>& values, uint32_t abi) {
    const std::vector<uint8_t> list = RegisterListBytes(entries);
    const std::vector<uint32_t> block =
        EncodeRegisterValues(entries, values, RegisterDataBigEndian());
    Command<tsl::write_registers> command(
        target, ConstBuffer(list), ConstBuffer(block.data(), block.size() * sizeof(uint32_t)));
    command.SetTcId(AddressThread(command, target));
    command.SetNumRegisters(static_cast<uint32_t>(entries.size()));
    command.SetFlagWord(flag_bit_0);
    UseProbeOrders(command);
    command.print_options.abi = abi;
    Execute(command);
}

std::vector<integer_variant> TamselDevice::ReadRegisters(const TargetSelector& target,
                                                         const RegisterList& entries,
                                                         uint32_t abi) {
    const std::vector<uint8_t> list = RegisterListBytes(entries);
    Command<tsl::read_registers> command(target, ConstBuffer(list));
    command.SetTcId(AddressThread(command, target));
    command.SetNumRegisters(static_cast<uint32_t>(entries.size()));
    command.SetFlagWord(flag_bit_0);
    UseProbeOrders(command);
    command.print_options.abi = abi;
    Execute(command);
    const std::vector<uint32_t> words = RawWords(command.Reply());
    return DecodeRegisterValues(entries, words.data(), words.data() + words.size(),
                                RegisterDataBigEndian());
}

ReadModWriteResult TamselDevice::ReadModWriteRegisters(const TargetSelector& target,
                                                       const RegisterList& entries, uint64_t value,
                                                       uint64_t mask,
                                                       const ReadModWriteOptions& options,
                                                       uint32_t abi) {
    const int32_t type = GetIdentifier().type;
    const bool tamsel_probe = type == VrellSerialNum::Quillbox ||
                              type == VrellSerialNum::DarododOro ||
                              type == VrellSerialNum::BusBlaster;
    if (!tamsel_probe || FirmwareOlderThan(GetFirmwareVersion(), 1, 1, 1, 0)) {
        return GenericReadModWriteRegisters(target, entries, value, mask, options, abi);
    }
    const std::vector<uint8_t> list = RegisterListBytes(entries);
    Command<tsl::read_mod_write_registers> command(target, ConstBuffer(list));
    UseProbeOrders(command);
    command.print_options.abi = abi;
    // Only the target's active thread context counts here; the header stays as built.
    const auto active = active_tcs_.find(target);
    command.SetTcId(active != active_tcs_.end() && active->second != no_active_tc
                        ? static_cast<int32_t>(active->second)
                        : -1);
    command.SetOperation(ReadModWriteOperationWord(options));
    command.SetNumRegisters(static_cast<uint32_t>(entries.size()));
    command.SetNewValue(value);
    command.SetModifyMask(mask);
    Execute(command);
    if (options.new_values == 0 && options.old_values == 0) {
        return ReadModWriteResult();
    }
    // The old values and the values read back each take one list's worth of the reply.
    RegisterList layout = entries;
    if (options.new_values != 0 && options.old_values != 0) {
        layout.insert(layout.end(), entries.begin(), entries.end());
    }
    const std::vector<uint32_t> words = RawWords(command.Reply());
    const std::vector<integer_variant> values = DecodeRegisterValues(
        layout, words.data(), words.data() + words.size(), RegisterDataBigEndian());
    return SplitReadModWriteResult(values, options.FirstWord(),
                                   static_cast<uint32_t>(entries.size()));
}

MessageBuffer TamselDevice::ReadContext(const TargetSelector& target, uint32_t context,
                                        uint32_t byte_count, uint32_t abi) {
    Command<tsl::read_context> command(target);
    command.SetTcId(AddressThread(command, target));
    command.SetContext(static_cast<uint16_t>(context));
    command.SetContextSize(static_cast<uint16_t>(byte_count));
    command.SetFlagWord(flag_bit_0);
    UseProbeOrders(command);
    command.print_options.abi = abi;
    Execute(command);
    return command.Reply();
}

void TamselDevice::WriteContext(const TargetSelector& target, uint32_t context,
                                const MessageBuffer& data, uint32_t abi) {
    Command<tsl::write_context> command(
        target, ConstBuffer(data.data(), static_cast<std::size_t>(std::max(0, data.size()))));
    command.SetTcId(AddressThread(command, target));
    command.SetContext(context);
    command.SetContextSize(static_cast<uint16_t>(data.size()));
    command.SetFlagWord(flag_bit_0);
    UseProbeOrders(command);
    command.print_options.abi = abi;
    Execute(command);
}

uint8_t TamselDevice::GetActiveTC(const TargetSelector& target) {
    const auto active = active_tcs_.find(target);
    return active != active_tcs_.end() ? active->second : no_active_tc;
}

void TamselDevice::SetActiveTC(const TargetSelector& target, uint8_t tc) {
    active_tcs_[target] = tc;
}

void TamselDevice::BindTC(const TargetSelector& target, uint8_t tc, uint64_t start_address) {
    Command<tsl::bind_tc> command(target);
    command.SetTC(tc);
    command.SetStartAddress(start_address);
    Execute(command);
}

std::vector<uint8_t> TamselDevice::GetTCs(const TargetSelector& target) {
    Command<tsl::get_tcs> command(target);
    Execute(command);
    const MessageBuffer data = command.Reply();
    return std::vector<uint8_t>(data.data(), data.data() + std::max(0, data.size()));
}

TCStatus TamselDevice::GetTCStatus(const TargetSelector& target) {
    Command<tsl::get_tc_status> command(target);
    UseProbeOrders(command);
    Execute(command);
    TCStatus status;
    status.mvpcontrol = command.mvpcontrol();
    status.entries = command.Entries(probe_info_.default_access_options.variable_params_order);
    return status;
}

void TamselDevice::SendRemoteBreakpoint(const TargetSelector& target, bool insert, uint8_t type,
                                        uint64_t address, uint32_t size,
                                        const std::vector<uint8_t>& instruction) {
    Command<tsl::remote_breakpoint> command(target, ConstBuffer(instruction));
    command.SetInsert(insert);
    command.SetType(type);
    command.SetAddress(address);
    command.SetSize(size);
    Execute(command);
}

void TamselDevice::RemoteBreakpoint(const TargetSelector& target, uint8_t type, uint64_t address,
                                    uint32_t size, const std::vector<uint8_t>& instruction) {
    SendRemoteBreakpoint(target, true, type, address, size, instruction);
}

void TamselDevice::RemoteBreakpointClear(const TargetSelector& target, uint8_t type,
                                         uint64_t address, uint32_t size,
                                         const std::vector<uint8_t>& instruction) {
    SendRemoteBreakpoint(target, false, type, address, size, instruction);
}

uint32_t TamselDevice::ReadChannel(const TargetSelector& target, uint32_t channel, uint32_t count,
                                   uint8_t* destination, uint64_t budget_us, uint32_t* moved) {
    return ChannelRead<tsl::read_channel>(target, channel, count, destination, budget_us, moved);
}

uint32_t TamselDevice::WriteChannel(const TargetSelector& target, uint32_t channel, uint32_t count,
                                    const uint8_t* source, uint64_t budget_us, uint32_t* moved) {
    return ChannelWrite<tsl::write_channel>(target, channel, count, source, budget_us, moved);
}

std::vector<uint32_t> TamselDevice::DclRunNow(const TargetSelector& target,
                                              const std::vector<uint32_t>& commands,
                                              const std::vector<uint32_t>& arguments) {
    const bool big_endian = VariableParamsBigEndian();
    const std::vector<uint8_t> list = WordBytes(commands, big_endian);
    const std::vector<uint8_t> argument_bytes = WordBytes(arguments, big_endian);
    Command<tsl::dcl_run_now> command(target, ConstBuffer(list), ConstBuffer(argument_bytes));
    Execute(command);
    const MessageBuffer data = command.Reply();
    return BytesToWords(data.data(), static_cast<std::size_t>(std::max(0, data.size())),
                        big_endian);
}

uint32_t TamselDevice::DclSetupCommandList(const TargetSelector& target,
                                           const std::vector<uint32_t>& words) {
    const std::vector<uint8_t> list = WordBytes(words, VariableParamsBigEndian());
    Command<tsl::dcl_setup_command_list> command(target, ConstBuffer(list));
    Execute(command);
    return command.command_list_id();
}

void TamselDevice::DclRemoveCommandList(const TargetSelector& target, uint32_t id) {
    Command<tsl::dcl_remove_command_list> command(target);
    command.SetCommandListId(id);
    Execute(command);
}

void TamselDevice::DclAttachCommandList(const TargetSelector& target, uint32_t id, uint32_t event) {
    Command<tsl::dcl_attach_command_list> command(target);
    command.SetCommandListId(id);
    command.SetEventId(event);
    Execute(command);
}

void TamselDevice::DclDetachCommandList(const TargetSelector& target, uint32_t id, uint32_t event) {
    Command<tsl::dcl_detach_command_list> command(target);
    command.SetCommandListId(id);
    command.SetEventId(event);
    Execute(command);
}

uint32_t TamselDevice::DclSetupTimedEvent(const TargetSelector& target, uint32_t period,
                                          uint32_t repeat) {
    Command<tsl::dcl_setup_timed_event> command(target);
    command.SetPeriod(period);
    command.SetRepeat(repeat);
    Execute(command);
    return command.event_id();
}

void TamselDevice::DclRemoveEvent(const TargetSelector& target, uint32_t id) {
    Command<tsl::dcl_remove_event> command(target);
    command.SetEventId(id);
    Execute(command);
}

void TamselDevice::DclFlushAll(const TargetSelector& target) {
    Command<tsl::dcl_flush_all> command(target);
    Execute(command);
}

TraceState TamselDevice::PollTrace(const TargetSelector& target) {
    Command<tsl::poll_trace> command(target);
    Execute(command);
    TraceState state;
    state.status = static_cast<uint32_t>(command.trace_status());
    state.data_count = command.data_count();
    return state;
}

TraceSetup TamselDevice::ConfigureTrace(const TargetSelector& target, uint32_t trace_command,
                                        uint32_t type, uint32_t connection_or_size,
                                        uint32_t channel_or_port, uint64_t offset,
                                        const std::string& file_name) {
    Command<tsl::configure_trace> command(target, WithNul(file_name));
    command.SetTraceCmd(trace_command);
    command.SetTraceType(type);
    command.SetConnectionOrSize(connection_or_size);
    command.SetChannelOrPort(channel_or_port);
    command.SetOffset(offset);
    Execute(command);
    TraceSetup setup;
    setup.record_size = command.record_sz();
    setup.port = command.port_num();
    return setup;
}

TraceCountResult TamselDevice::TraceCount(const TargetSelector& target, uint64_t trace_number) {
    Command<tsl::trace_count> command(target);
    command.SetImtrNum(trace_number);
    Execute(command);
    TraceCountResult result;
    result.records = command.imtr_rec();
    result.offset = command.offset();
    return result;
}

std::pair<uint32_t, uint32_t> TamselDevice::PollXQTrace() {
    Unsupported();
}

void TamselDevice::DumpXQTraceData(uint32_t, uint32_t, uint32_t, uint32_t) {
    Unsupported();
}

uint32_t TamselDevice::GetXQTracePacket(uint32_t, uint32_t, void*) {
    Unsupported();
}

void TamselDevice::CollectXQTracePackets(uint16_t, uint16_t, uint32_t, uint32_t, zel::progress&,
                                         TracePacketSink&) {
    Unsupported();
}

uint32_t TamselDevice::CreateTeam(const std::vector<TargetSelector>& targets) {
    const TargetSelector first = targets.empty() ? ProbeTarget() : targets.front();
    const std::vector<TargetSelector> others(targets.empty() ? targets.end() : targets.begin() + 1,
                                             targets.end());
    const std::vector<uint8_t> members =
        tsl::ThreadListBytes(others, probe_info_.default_access_options.variable_params_order);
    Command<tsl::create_team> command(first, ConstBuffer(members));
    Execute(command);
    return command.team_id();
}

void TamselDevice::DeleteTeam(uint32_t team) {
    Command<tsl::delete_team> command;
    command.SetTeamId(team);
    Execute(command);
}

TeamMap TamselDevice::ListTeams() {
    Command<tsl::list_teams> command;
    Execute(command);
    TeamMap teams;
    for (const tsl::team_member_record& member :
         command.Members(probe_info_.default_access_options.variable_params_order)) {
        teams[member.team].push_back(member.target);
    }
    return teams;
}

void TamselDevice::FlashDeviceConfigure(const TargetSelector& target,
                                        const tsl::flash_device_record& device,
                                        const std::string& settings) {
    Command<tsl::flash_device_configure> command(target, WithNul(settings));
    command.SetName(device.name);
    command.SetAddress(device.address);
    command.SetSize(device.size);
    Execute(command);
}

std::vector<tsl::flash_device_record> TamselDevice::FlashDeviceList(const TargetSelector& target) {
    Command<tsl::flash_device_list> command(target);
    Execute(command);
    return command.Devices(probe_info_.default_access_options.variable_params_order);
}

std::string TamselDevice::FlashDeviceSettings(const TargetSelector& target,
                                              const std::string& name) {
    Command<tsl::flash_device_settings> command(target);
    command.SetName(name);
    Execute(command);
    return command.SettingsText();
}

void TamselDevice::FlashDeviceRemove(const TargetSelector& target, const std::string& name) {
    Command<tsl::flash_device_remove> command(target);
    command.SetName(name);
    Execute(command);
}

void TamselDevice::FlashDeviceCommand(const TargetSelector& target, uint32_t flash_command,
                                      uint64_t address, uint64_t size) {
    Command<tsl::flash_device_command> command(target);
    command.SetFlashCmd(flash_command);
    command.SetAddress(address);
    command.SetSize(size);
    Execute(command);
}

} // namespace Nail
