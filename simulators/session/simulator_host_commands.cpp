#include "simulators/session/simulator_host_commands.h"

#include "probe_server/command_buffer.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_cmd_handler.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace simulator {

namespace host_commands {

namespace {

using h = simulator_target_handler;
constexpr int none = no_payload;
constexpr auto plain = reply_preset::plain;
constexpr auto list = reply_preset::command_list;
constexpr auto optional = thread_rule::optional;
constexpr auto required = thread_rule::required;
constexpr bool stop = true;
constexpr bool run = false;

constexpr std::uint8_t command_list_first_word[4] = {1, 0, 0, 0};

// clang-format off
const command_row rows[] = {
    {0, "no_operation", none, 16, plain, optional, run, &h::no_operation},
    {1, "connect", 524, 536, reply_preset::connect, optional, run, &h::connect},
    {2, "xq_reset", none, 16, plain, optional, run, &h::xq_reset},
    {3, "autodetect", none, 16, plain, optional, run, &h::autodetect},
    // Answered from the session's target description; its thread rule is never applied.
    {4, "probe_tdd", none, 16, plain, optional, run, &h::probe_tdd},
    {5, "load_tdd", none, 16, plain, required, run, &h::load_tdd},
    {6, "read_probe_info", none, 201, reply_preset::probe_info, optional, run, &h::read_probe_info},
    {8, "read_setting_list", 4, 16, plain, optional, run, &h::read_setting_list},
    {9, "read_setting", none, 28, plain, optional, run, &h::read_setting},
    {10, "write_setting", 12, 16, plain, optional, run, &h::write_setting},
    {11, "write_setting_list", none, 16, plain, optional, run, &h::write_setting_list},
    {12, "get_xq_mode", none, 20, plain, optional, run, &h::get_xq_mode},
    {13, "enable_core", 4, 16, plain, optional, run, &h::enable_core},
    {14, "read_diagnostic_file_list", none, 16, plain, optional, run, &h::read_diagnostic_file_list},
    {15, "read_diagnostic_file", 8, 20, plain, optional, run, &h::read_diagnostic_file},
    {16, "jtag_scan", 12, 16, plain, optional, run, &h::jtag_scan},
    {32, "reset", 4, 16, plain, optional, stop, &h::reset},
    {33, "suspend", none, 16, plain, required, run, &h::suspend},
    {34, "resume", 4, 16, plain, required, stop, &h::resume},
    {35, "inquiry", none, 80, plain, optional, run, &h::inquiry},
    {36, "read_memory", 32, 16, plain, required, stop, &h::read_memory},
    {37, "write_memory", 32, 16, plain, required, stop, &h::write_memory},
    {38, "read_memory_list", none, 16, plain, required, stop, &h::read_memory_list},
    {39, "write_memory_list", none, 16, plain, required, stop, &h::write_memory_list},
    {40, "read_mod_write", 48, 16, plain, required, run, &h::read_mod_write},
    {41, "write_registers", 12, 16, plain, required, stop, &h::write_registers},
    {42, "read_registers", 12, 16, plain, required, stop, &h::read_registers},
    {43, "read_context", 14, 16, plain, required, stop, &h::read_context},
    {44, "write_context", 14, 16, plain, required, stop, &h::write_context},
    {45, "read_channel", 8, 20, plain, optional, run, &h::read_channel},
    {46, "write_channel", 8, 20, plain, optional, run, &h::write_channel},
    {47, "channel_status", 4, 24, plain, optional, run, &h::channel_status},
    {48, "read_system_config", none, 20, plain, required, run, &h::read_system_config},
    {49, "read_soc_config", none, 24, plain, required, run, &h::read_soc_config},
    {50, "read_core_config", none, 45, plain, required, run, &h::read_core_config},
    {51, "cache_operation", 24, 16, plain, required, run, &h::cache_operation},
    {52, "get_tcs", none, 16, plain, required, stop, &h::get_tcs},
    {53, "get_tc_status", none, 20, plain, required, stop, &h::get_tc_status},
    {54, "read_tlb", 12, 56, plain, required, stop, &h::read_tlb},
    {55, "write_tlb", 48, 16, plain, required, stop, &h::write_tlb},
    {56, "bind_tc", 12, 16, plain, required, stop, &h::bind_tc},
    {57, "flash_start", 4, 16, plain, optional, run, &h::flash_start},
    {58, "flash_data", 4, 16, plain, optional, run, &h::flash_data},
    {59, "flash_end", none, 16, plain, optional, run, &h::flash_end},
    {60, "reserved_60", 16, 16, plain, required, run, &h::reserved_60},
    {61, "reserved_61", 4, 16, plain, required, run, &h::reserved_61},
    {63, "dcl_setup_command_list", 8, 24, list, required, run, &h::dcl_setup_command_list},
    {64, "dcl_run_now", 12, 24, list, required, run, &h::dcl_run_now},
    {65, "dcl_remove_command_list", 8, 20, list, required, run, &h::dcl_remove_command_list},
    {66, "dcl_attach_command_list", 12, 20, list, required, run, &h::dcl_attach_command_list},
    {67, "dcl_detach_command_list", 12, 20, list, required, run, &h::dcl_detach_command_list},
    {68, "dcl_setup_timed_event", 12, 24, list, required, run, &h::dcl_setup_timed_event},
    {69, "dcl_remove_event", 8, 20, list, required, run, &h::dcl_remove_event},
    {70, "dcl_flush_all", 4, 20, list, required, run, &h::dcl_flush_all},
    {71, "reset_event_history", 8, 16, plain, optional, run, &h::reset_event_history},
    {80, "configure_trace", 24, 24, plain, required, run, &h::configure_trace},
    {81, "poll_trace", none, 28, plain, required, run, &h::poll_trace},
    {82, "trace_count", 8, 28, plain, required, run, &h::trace_count},
    {89, "remote_breakpoint", 16, 16, plain, required, stop, &h::remote_breakpoint},
    {90, "create_team", none, 20, plain, required, run, &h::create_team},
    {91, "delete_team", 4, 16, plain, required, run, &h::delete_team},
    {92, "list_teams", none, 16, plain, required, run, &h::list_teams},
    {93, "read_cache", 17, 28, plain, required, stop, &h::read_cache},
    {94, "write_cache", 32, 16, plain, required, stop, &h::write_cache},
    {95, "read_mod_write_registers", 32, 16, plain, required, run, &h::read_mod_write_registers},
    {96, "flash_device_configure", 80, 16, plain, required, run, &h::flash_device_configure},
    {97, "flash_device_list", none, 16, plain, required, run, &h::flash_device_list},
    {98, "flash_device_settings", 64, 16, plain, required, run, &h::flash_device_settings},
    {99, "flash_device_remove", 64, 16, plain, required, run, &h::flash_device_remove},
    {100, "flash_device_command", 20, 16, plain, required, run, &h::flash_device_command},
};
// clang-format on

static_assert(std::size(rows) == 70, "a simulator session answers seventy commands");

} // namespace

const command_row* find_command(std::uint16_t number) {
    const auto* end = std::end(rows);
    const auto* row = std::lower_bound(
        std::begin(rows), end, number,
        [](const command_row& r, std::uint16_t wanted) { return r.number < wanted; });
    return row != end && row->number == number ? row : nullptr;
}

const command_row* commands_begin() {
    return std::begin(rows);
}

const command_row* commands_end() {
    return std::end(rows);
}

void check_payload(const command_row& row, const command_view& command) {
    if (row.payload != no_payload &&
        command.payload_size() < static_cast<std::size_t>(row.payload)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         probe_command::not_enough_data_text);
    }
}

void preset_reply(const command_row& row, const command_view& command, reply_buffer& reply) {
    std::uint8_t* data = reply.data();
    switch (row.preset) {
    case reply_preset::connect:
        init_connect_reply(data);
        break;
    case reply_preset::probe_info:
        init_probe_info_reply(data);
        break;
    case reply_preset::plain:
    case reply_preset::command_list:
        init_reply_header(data, row.number);
        std::memset(data + command_buffer::header_size, 0,
                    row.reply_length - command_buffer::header_size);
        set_reply_length(data, row.reply_length);
        break;
    }
    if (row.preset == reply_preset::command_list) {
        reply.put_bytes(command_buffer::header_size, command_list_first_word,
                        sizeof command_list_first_word);
    }
    echo_request_header(data, command.data());
}

} // namespace host_commands

} // namespace simulator
