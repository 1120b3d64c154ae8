// The XQ device's run control and target state, registers and contexts, thread contexts,
// channels and debug command lists.

#include "protocol/client/xq_device.h"

#include "protocol/client/client_common.h"
#include "protocol/client/tamsel_records.h"
#include "protocol/errors/error.h"
#include "protocol/messages/channel_commands.h"
#include "protocol/messages/xq_config_commands.h"
#include "protocol/messages/xq_dcl_commands.h"
#include "protocol/messages/xq_flash_jtag_commands.h"
#include "protocol/messages/xq_memory_commands.h"
#include "protocol/messages/xq_register_commands.h"
#include "protocol/messages/xq_run_control_commands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace Nail {

namespace {

const char* const stub_fail_text = "Tamsel does not support these stub_fail status.";

// The fields of the extended status data that the status record keeps apart.
constexpr uint16_t other_status_bits = 0xFE7F;
constexpr uint64_t hw_break_bit = 0x8000;
constexpr uint64_t sw_break_bit = 0x4000;

constexpr uint8_t flash_stub_not_present_bit = 0x04;
constexpr uint8_t unmatched_version_numbers_bit = 0x08;
constexpr uint8_t other_probe_bits = 0xF3;

// The signal numbers and categories of an xq inquiry reply.
enum Signal : uint8_t {
    signal_running = 0,
    signal_stopped = 1,
    signal_halted = 2,
    signal_start_up = 3,
    signal_safe = 4,
    signal_stub_fail = 5,
    signal_running_no_debug = 6,
    signal_in_reset = 7,
    signal_core_offline = 10,
    signal_target_not_ready = 11,
    signal_vpe_has_no_tcs = 12,
    signal_powered_off = 13,
    signal_debugging_disabled = 14,
};
enum Category : uint8_t {
    category_memory_fault = 2,
    category_unexpected_reset = 8,
    category_pyrn_locked_up = 14,
};

// The states of the Tamsel status record.
enum State : uint64_t {
    state_running = 0,
    state_stopped = 1,
    state_halted_by_probe = 2,
    state_single_stepped = 3,
    state_exception = 4,
    state_memory_fault = 5,
    state_sw_break = 6,
    state_hw_break = 7,
    state_expected_reset = 8,
    state_unexpected_reset = 9,
    state_soft_reset = 10,
    state_running_no_debug = 11,
    state_in_reset = 12,
    state_core_offline = 13,
    state_pyrn_locked_up = 15,
    state_target_not_ready = 16,
    state_vpe_has_no_tcs = 17,
    state_powered_off = 18,
    state_debugging_disabled = 19,
};

// Older firmware sized the registers of these processor kinds by the tables of kind 4, and
// register 121 as a word.
constexpr std::array<uint32_t, 4> fixed_version = {5, 7, 8, 1};
constexpr std::array<uint32_t, 4> legacy_sized_kinds = {4, 6, 8, 10};
constexpr uint32_t legacy_table_kind = 4;
constexpr uint32_t word_sized_register = 121;
constexpr uint32_t word_size = 4;

// The reply's header byte 1 carries the data-ready bits of channels 0 to 5.
constexpr std::size_t status_byte_offset = 1;
constexpr uint8_t channel_ready_bits = 0x3F;

TargetFlags DecodeTargetFlags(uint8_t bits) {
    TargetFlags flags;
    flags.console_powered_off = (bits & 0x01) != 0;
    flags.console_resetting = (bits & 0x02) != 0;
    flags.stub_1k_loaded = (bits & 0x04) != 0;
    flags.stub_full_loaded = (bits & 0x08) != 0;
    flags.stub_1k_failed = (bits & 0x10) != 0;
    flags.stub_full_failed = (bits & 0x20) != 0;
    flags.stub_full_corrupted = (bits & 0x40) != 0;
    flags.stub_full_reloaded = (bits & 0x80) != 0;
    return flags;
}

ProbeFlags DecodeProbeFlags(uint8_t bits) {
    ProbeFlags flags;
    flags.flash_stub_not_present = (bits & flash_stub_not_present_bit) != 0;
    flags.unmatched_version_numbers = (bits & unmatched_version_numbers_bit) != 0;
    flags.other_bits = static_cast<uint8_t>(bits & other_probe_bits);
    return flags;
}

// The state of a halted core, by what stopped it.
uint64_t HaltedState(const TargetStatus& status) {
    if (status.step_acknowledge) {
        return state_single_stepped;
    }
    if (status.implicit_stop) {
        return state_halted_by_probe;
    }
    switch (status.signal_category) {
    case category_memory_fault:
        return state_memory_fault;
    case category_pyrn_locked_up:
        return state_pyrn_locked_up;
    default:
        return state_exception;
    }
}

uint64_t StateOf(const TargetStatus& status) {
    if (status.signal_number == signal_debugging_disabled) {
        return state_debugging_disabled;
    }
    if (status.target_status.console_powered_off || status.signal_number == signal_powered_off) {
        return state_powered_off;
    }
    if (status.target_status.console_resetting) {
        return state_in_reset;
    }
    switch (status.signal_number) {
    case signal_running:
        return state_running;
    case signal_stopped:
        return state_stopped;
    case signal_halted:
        return HaltedState(status);
    case signal_start_up:
        return status.signal_category == category_unexpected_reset ? state_unexpected_reset
                                                                   : state_expected_reset;
    case signal_safe:
        return state_soft_reset;
    case signal_stub_fail:
        throw std::runtime_error(stub_fail_text);
    case signal_running_no_debug:
        return state_running_no_debug;
    case signal_in_reset:
        return state_in_reset;
    case signal_core_offline:
        return state_core_offline;
    case signal_target_not_ready:
        return state_target_not_ready;
    case signal_vpe_has_no_tcs:
        return state_vpe_has_no_tcs;
    default:
        return state_running;
    }
}

// The whole 32-bit words of a reply's data, in host memory as they arrived.
std::vector<uint32_t> XQRawWords(const MessageBuffer& data) {
    std::vector<uint32_t> words(static_cast<std::size_t>(std::max(0, data.size())) /
                                sizeof(uint32_t));
    if (!words.empty()) {
        std::memcpy(words.data(), data.data(), words.size() * sizeof(uint32_t));
    }
    return words;
}

} // namespace

AccessOptions XQDevice::CoreOptions(const TargetSelector& target) {
    return CoreAccessOptions(GetCoreConfig(target));
}

TargetStatus XQDevice::Inquiry(const TargetSelector& target, uint32_t /*kind*/) {
    Command<xq::inquiry> command(target);
    Execute(command);
    TargetStatus status;
    status.pc = command.pc();
    status.signal_number = command.signal_number();
    status.signal_category = command.signal_category();
    const uint16_t extended = command.extended_status_data();
    status.step_acknowledge = (extended & step_acknowledge_bit) != 0;
    status.implicit_stop = (extended & implicit_stop_bit) != 0;
    status.extended_status_data = static_cast<uint16_t>(extended & other_status_bits);
    status.target_status = DecodeTargetFlags(command.target_status());
    status.target_history = DecodeTargetFlags(command.target_history());
    status.probe_status = DecodeProbeFlags(command.xq_status());
    status.probe_history = DecodeProbeFlags(command.xq_history());
    if (command.has_channel_bitmap()) {
        status.channel_bitmap = command.channel_bitmap();
        status.bitmap_present = true;
        StoreChannelBitmap(target, status.channel_bitmap.data(),
                           static_cast<uint32_t>(status.channel_bitmap.size()));
    }
    return status;
}

TamselStatus XQDevice::InquiryTarget(const TargetSelector& target, uint32_t kind) {
    const TargetStatus status = Inquiry(target, kind);
    TamselStatus converted;
    converted.pc = status.pc;
    converted.state = StateOf(status);
    converted.state_data = status.extended_status_data;
    if (converted.state == state_exception &&
        (kind == breakpoint_kind_a || kind == breakpoint_kind_b)) {
        if ((converted.state_data & hw_break_bit) != 0) {
            converted.state = state_hw_break;
            converted.state_data &= ~hw_break_bit;
        } else if ((converted.state_data & sw_break_bit) != 0) {
            converted.state = state_sw_break;
            converted.state_data &= ~sw_break_bit;
        }
    }
    return converted;
}

void XQDevice::ResetEventHistory(const TargetSelector&) {
    // Reading the product identification clears the probe's event history.
    ReadProductId();
}

void XQDevice::RunTargets(const std::vector<TargetSelector>& targets) {
    const CoreThreadMasks masks = GroupThreadsByCore(targets);
    ForEachCoreMask(masks.begin(), masks.end(), ResumeCoreThreads<XQDevice>, *this);
}

void XQDevice::Resume(const std::vector<TargetSelector>& targets, uint32_t step_count) {
    if (step_count == 0) {
        RunTargets(targets);
        return;
    }
    // Threads above 7 are refused before any target is stepped.
    GroupThreadsByCore(targets);
    for (uint32_t round = 0; round < step_count; ++round) {
        for (const TargetSelector& target : targets) {
            WriteConsoleConfig(target);
            RunTargets({target});
        }
    }
}

void XQDevice::Suspend(const std::vector<TargetSelector>& targets) {
    const CoreThreadMasks masks = GroupThreadsByCore(targets);
    ForEachCoreMask(masks.begin(), masks.end(), SuspendCoreThreads<XQDevice>, *this);
}

void XQDevice::WriteRegisters(const TargetSelector& target, const RegisterList& entries,
                              const std::vector<integer_variant>& values, uint32_t abi) {
    const CoreConfig core = GetCoreConfig(target);
    const std::vector<uint32_t> block =
        EncodeRegisterValues(entries, values, core.register_data == 1);
    const RegisterEntryBuffer list = MakeRegisterEntryBuffer(entries, 0, 0);
    Command<xq::write_registers> command(
        target, list, ConstBuffer(block.data(), block.size() * sizeof(uint32_t)));
    command.SetNumRegisters(static_cast<uint32_t>(entries.size()));
    command.SetHeaderFlags(xq::access_flag);
    ApplyByteOrders(command.print_options, CoreAccessOptions(core));
    command.print_options.target_order = core.target;
    command.print_options.abi = abi;
    Execute(command);
}

std::vector<integer_variant> XQDevice::ReadRegisters(const TargetSelector& target,
                                                     const RegisterList& entries, uint32_t abi) {
    const CoreConfig core = GetCoreConfig(target);
    const RegisterEntryBuffer list = MakeRegisterEntryBuffer(entries, 0, 0);
    Command<xq::read_registers> command(target, list);
    command.SetNumRegisters(static_cast<uint32_t>(entries.size()));
    command.SetHeaderFlags(xq::access_flag);
    ApplyByteOrders(command.print_options, CoreAccessOptions(core));
    command.print_options.target_order = core.target;
    command.print_options.abi = abi;
    Execute(command);
    const std::vector<uint32_t> words = XQRawWords(command.Reply());
    return DecodeRegisterValues(entries, words.data(), words.data() + words.size(),
                                core.register_data == 1);
}

ReadModWriteResult XQDevice::ReadModWriteRegisters(const TargetSelector& target,
                                                   const RegisterList& entries, uint64_t value,
                                                   uint64_t mask,
                                                   const ReadModWriteOptions& options,
                                                   uint32_t abi) {
    return GenericReadModWriteRegisters(target, entries, value, mask, options, abi);
}

RegisterList XQDevice::RegisterEntries(const std::vector<uint32_t>& ids, uint32_t abi) {
    const std::array<uint32_t, 4> have = {version_.major, version_.minor, version_.build,
                                          version_.revision};
    const bool legacy_kind = std::find(legacy_sized_kinds.begin(), legacy_sized_kinds.end(), abi) !=
                             legacy_sized_kinds.end();
    if (!(have < fixed_version) || !legacy_kind) {
        return DeviceBase::RegisterEntries(ids, abi);
    }
    RegisterList entries = MakeRegisterEntries(ids, legacy_table_kind);
    for (xq::register_entry& entry : entries) {
        if (entry.index == word_sized_register) {
            entry.size = word_size;
        }
    }
    return entries;
}

MessageBuffer XQDevice::ReadContext(const TargetSelector& target, uint32_t context,
                                    uint32_t byte_count, uint32_t abi) {
    const AccessOptions options = CoreOptions(target);
    Command<xq::read_context> command(target);
    command.SetContextMode(static_cast<uint16_t>(context));
    command.SetContextBlockSize(static_cast<uint16_t>(byte_count));
    command.SetHeaderFlags(xq::access_flag);
    ApplyByteOrders(command.print_options, options);
    command.print_options.abi = abi;
    Execute(command);
    return command.Reply();
}

void XQDevice::WriteContext(const TargetSelector& target, uint32_t context,
                            const MessageBuffer& data, uint32_t abi) {
    const AccessOptions options = CoreOptions(target);
    Command<xq::write_context> command(
        target, ConstBuffer(data.data(), static_cast<std::size_t>(std::max(0, data.size()))));
    command.SetContextMode(static_cast<uint16_t>(context));
    command.SetContextBlockSize(static_cast<uint16_t>(data.size()));
    command.SetHeaderFlags(xq::access_flag);
    ApplyByteOrders(command.print_options, options);
    command.print_options.abi = abi;
    Execute(command);
}

RegisterLayout XQDevice::RegisterFormat(const CoreConfig& config) {
    RegisterLayout layout;
    layout.data_order = config.register_data;
    layout.order_applies = config.target;
    return layout;
}

void XQDevice::NoteReplyStatus(const TargetSelector& target, const MessageBuffer& reply) {
    if (reply.size() > static_cast<int32_t>(status_byte_offset)) {
        NoteChannelMask(
            target, static_cast<uint8_t>(reply.data()[status_byte_offset] & channel_ready_bits));
    }
}

uint8_t XQDevice::GetActiveTC(const TargetSelector& target) {
    const auto active = active_tcs_.find(target);
    return active != active_tcs_.end() ? active->second : no_active_tc;
}

void XQDevice::SetActiveTC(const TargetSelector& target, uint8_t tc) {
    Command<xq::set_active_tc> command(target);
    command.SetActive(tc);
    Execute(command);
    active_tcs_[target] = tc;
}

void XQDevice::BindTC(const TargetSelector& target, uint8_t tc, uint64_t start_address) {
    Command<xq::bind_tc> command(target);
    command.SetTc(tc);
    command.SetStartAddress(start_address);
    Execute(command);
}

std::vector<uint8_t> XQDevice::GetTCs(const TargetSelector& target) {
    Command<xq::get_tcs> command(target);
    Execute(command);
    return command.tc_list();
}

TlbEntry XQDevice::ReadTLB(const TargetSelector& target, uint32_t index, uint8_t /*guest*/) {
    Command<xq::read_tlb> command(target);
    command.SetIndex(index);
    Execute(command);
    TlbEntry entry;
    entry.entrylo0 = command.entrylo0();
    entry.entrylo1 = command.entrylo1();
    entry.entryhi = command.entryhi();
    entry.pagemask = command.pagemask();
    return entry;
}

void XQDevice::WriteTLB(const TargetSelector& target, uint32_t index, uint8_t /*guest*/,
                        const TlbEntry& entry) {
    Command<xq::write_tlb> command(target);
    command.SetIndex(index);
    command.SetEntryLo0(static_cast<uint32_t>(entry.entrylo0));
    command.SetEntryLo1(static_cast<uint32_t>(entry.entrylo1));
    command.SetEntryHi(static_cast<uint32_t>(entry.entryhi));
    command.SetPageMask(static_cast<uint32_t>(entry.pagemask));
    Execute(command);
}

uint32_t XQDevice::ReadChannel(const TargetSelector& target, uint32_t channel, uint32_t count,
                               uint8_t* destination, uint64_t budget_us, uint32_t* moved) {
    return ChannelRead<xq::read_channel>(target, channel, count, destination, budget_us, moved);
}

uint32_t XQDevice::WriteChannel(const TargetSelector& target, uint32_t channel, uint32_t count,
                                const uint8_t* source, uint64_t budget_us, uint32_t* moved) {
    return ChannelWrite<xq::write_channel>(target, channel, count, source, budget_us, moved);
}

uint32_t XQDevice::DclSetupCommandList(const TargetSelector& target,
                                       const std::vector<uint32_t>& words) {
    const std::vector<uint8_t> list = WordBytes(words, true);
    Command<xq::dcl_setup_command_list> command(target, ConstBuffer(list));
    command.SetCount(static_cast<uint32_t>(words.size()));
    Execute(command);
    return command.command_list_id();
}

void XQDevice::DclRemoveCommandList(const TargetSelector& target, uint32_t id) {
    Command<xq::dcl_remove_command_list> command(target);
    command.SetCommandListId(id);
    Execute(command);
}

void XQDevice::DclAttachCommandList(const TargetSelector& target, uint32_t id, uint32_t event) {
    Command<xq::dcl_attach_command_list> command(target);
    command.SetCommandListId(id);
    command.SetEventId(event);
    Execute(command);
}

void XQDevice::DclDetachCommandList(const TargetSelector& target, uint32_t id, uint32_t event) {
    Command<xq::dcl_detach_command_list> command(target);
    command.SetCommandListId(id);
    command.SetEventId(event);
    Execute(command);
}

uint32_t XQDevice::DclSetupTimedEvent(const TargetSelector& target, uint32_t period,
                                      uint32_t repeat) {
    Command<xq::dcl_setup_timed_event> command(target);
    command.SetPeriod(period);
    command.SetRepeat(repeat);
    Execute(command);
    return command.event_id();
}

void XQDevice::DclRemoveEvent(const TargetSelector& target, uint32_t id) {
    Command<xq::dcl_remove_event> command(target);
    command.SetEventId(id);
    Execute(command);
}

void XQDevice::DclFlushAll(const TargetSelector& target) {
    Command<xq::dcl_flush_all> command(target);
    Execute(command);
}

} // namespace Nail
