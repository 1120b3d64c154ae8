#include "probe_server/session/tests/support/recording_target.h"

#include <cstring>

namespace {

using u64 = std::uint64_t;

} // namespace

std::vector<std::string> recording_target::names() const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        out.push_back(c.name);
    }
    return out;
}

target_call& recording_target::record(const char* name, const target_id& id) {
    calls.push_back(target_call{name, id, {}, {}, {}});
    return calls.back();
}

void recording_target::take(request_bytes bytes) {
    auto& data = calls.back().data;
    // Reads every byte, so a view past its buffer is caught here.
    data.insert(data.end(), bytes.data, bytes.data + bytes.size);
}

void recording_target::take(const std::string& text) {
    auto& data = calls.back().data;
    data.insert(data.end(), text.begin(), text.end());
}

void recording_target::give(reply_area area) {
    calls.back().areas.push_back(area.capacity);
    if (area.capacity != 0) {
        std::memset(area.data, fill, area.capacity);
    }
}

void recording_target::done() {
    if (on_call) {
        on_call(calls.back());
    }
}

void recording_target::autodetect(const std::vector<std::uint8_t>& ir_lengths) {
    record("autodetect");
    take(request_bytes{ir_lengths.data(), ir_lengths.size()});
    done();
}

std::uint32_t recording_target::probe(reply_area buffer) {
    record("probe");
    give(buffer);
    done();
    return static_cast<std::uint32_t>(result);
}

void recording_target::load_table(request_bytes table) {
    record("load_table");
    take(table);
    done();
}

std::string recording_target::read_setting_list(bool include_values) {
    record("read_setting_list").values = {include_values};
    done();
    return std::string();
}

std::uint32_t recording_target::read_setting(const target_id& id, int scope,
                                             const std::string& name) {
    record("read_setting", id).values = {static_cast<u64>(scope)};
    take(name);
    done();
    return static_cast<std::uint32_t>(result);
}

void recording_target::write_setting(const target_id& id, int scope, const std::string& name,
                                     std::uint32_t value) {
    record("write_setting", id).values = {static_cast<u64>(scope), value};
    take(name);
    done();
}

operating_mode recording_target::get_mode() {
    record("get_mode");
    done();
    return static_cast<operating_mode>(result);
}

void recording_target::enable_core(const target_id& id, bool enable) {
    record("enable_core", id).values = {enable};
    done();
}

void recording_target::tap_reset(reset_type type) {
    record("tap_reset").values = {static_cast<u64>(type)};
    done();
}

void recording_target::jtag_scan(std::uint32_t ir_bits, request_bytes ir_in, reply_area ir_out,
                                 std::uint32_t dr_bits, request_bytes dr_in, reply_area dr_out) {
    record("jtag_scan").values = {ir_bits, dr_bits};
    take(ir_in);
    take(dr_in);
    give(ir_out);
    give(dr_out);
    done();
}

void recording_target::reset(const target_id& id, reset_type type) {
    record("reset", id).values = {static_cast<u64>(type)};
    done();
}

void recording_target::suspend(const std::vector<target_id>& targets) {
    auto& call = record("suspend", targets.empty() ? target_id() : targets.front());
    call.values.push_back(targets.size());
    done();
}

void recording_target::resume(const std::vector<target_id>& targets, std::uint32_t step_count) {
    auto& call = record("resume", targets.empty() ? target_id() : targets.front());
    call.values = {targets.size(), step_count};
    done();
}

void recording_target::inquiry(const target_id& id, inquiry_result&) {
    record("inquiry", id);
    done();
}

std::uint16_t recording_target::read_memory(const target_id& id, std::uint32_t guest_id,
                                            std::uint32_t operation_count,
                                            std::uint32_t memory_type, std::uint32_t asid,
                                            std::uint32_t element_size, std::uint32_t element_count,
                                            std::uint64_t address, reply_area buffer) {
    record("read_memory", id).values = {guest_id,     operation_count, memory_type, asid,
                                        element_size, element_count,   address};
    give(buffer);
    done();
    return static_cast<std::uint16_t>(result);
}

void recording_target::write_memory(const target_id& id, std::uint32_t guest_id,
                                    std::uint32_t operation_count, std::uint32_t memory_type,
                                    std::uint32_t asid, std::uint32_t element_size,
                                    std::uint32_t element_count, std::uint64_t address,
                                    request_bytes data) {
    record("write_memory", id).values = {guest_id,     operation_count, memory_type, asid,
                                         element_size, element_count,   address};
    take(data);
    done();
}

std::uint16_t recording_target::read_memory_list(const target_id& id, request_bytes list,
                                                 reply_area buffer) {
    record("read_memory_list", id);
    take(list);
    give(buffer);
    done();
    return static_cast<std::uint16_t>(result);
}

void recording_target::write_memory_list(const target_id& id, request_bytes list) {
    record("write_memory_list", id);
    take(list);
    done();
}

std::uint32_t recording_target::read_mod_write(const target_id& id, std::uint32_t guest_id,
                                               std::uint32_t operation_count,
                                               std::uint32_t memory_type, std::uint32_t asid,
                                               const rmw_operation& operation,
                                               std::uint32_t element_size, std::uint64_t address,
                                               std::uint64_t new_value, std::uint64_t modify_mask,
                                               reply_area buffer) {
    record("read_mod_write", id).values = {guest_id, operation_count, memory_type,
                                           asid,     operation.op,    element_size,
                                           address,  new_value,       modify_mask};
    give(buffer);
    done();
    return static_cast<std::uint32_t>(result);
}

void recording_target::read_register_list(const target_id& id, std::uint32_t guest_id,
                                          std::uint32_t tc_id, const register_list_out& registers) {
    record("read_register_list", id).values = {guest_id, tc_id};
    take(registers.entries);
    give(registers.values);
    done();
}

void recording_target::write_register_list(const target_id& id, std::uint32_t guest_id,
                                           std::uint32_t tc_id, const register_list_in& registers) {
    record("write_register_list", id).values = {guest_id, tc_id};
    take(registers.entries);
    take(registers.values);
    done();
}

void recording_target::read_mod_write_registers(const target_id& id, std::uint32_t guest_id,
                                                std::uint32_t tc_id, const rmw_operation& operation,
                                                std::uint64_t new_value, std::uint64_t modify_mask,
                                                const register_list_out& old_values,
                                                const register_list_out& new_values) {
    record("read_mod_write_registers", id).values = {guest_id, tc_id, operation.op, new_value,
                                                     modify_mask};
    take(old_values.entries);
    take(new_values.entries);
    give(old_values.values);
    give(new_values.values);
    done();
}

std::uint16_t recording_target::read_context(const target_id& id, std::uint32_t guest_id,
                                             std::uint32_t tc_id, std::uint32_t context,
                                             std::uint16_t context_size, reply_area buffer) {
    record("read_context", id).values = {guest_id, tc_id, context, context_size};
    give(buffer);
    done();
    return static_cast<std::uint16_t>(result);
}

void recording_target::write_context(const target_id& id, std::uint32_t guest_id,
                                     std::uint32_t tc_id, std::uint32_t context,
                                     std::uint16_t context_size, request_bytes data) {
    record("write_context", id).values = {guest_id, tc_id, context, context_size};
    take(data);
    done();
}

std::uint32_t recording_target::read_channel(const target_id& id, std::uint32_t channel_no,
                                             std::uint32_t requested, reply_area buffer) {
    record("read_channel", id).values = {channel_no, requested};
    give(buffer);
    done();
    return static_cast<std::uint32_t>(result);
}

std::uint32_t recording_target::write_channel(const target_id& id, std::uint32_t channel_no,
                                              std::uint32_t bytes_to_write, request_bytes data) {
    record("write_channel", id).values = {channel_no, bytes_to_write};
    take(data);
    done();
    return static_cast<std::uint32_t>(result);
}

std::uint32_t recording_target::channel_space(const target_id& id, std::uint32_t channel_no) {
    record("channel_space", id).values = {channel_no};
    done();
    return static_cast<std::uint32_t>(result);
}

std::uint32_t recording_target::channel_data_available(const target_id& id,
                                                       std::uint32_t channel_no) {
    record("channel_data_available", id).values = {channel_no};
    done();
    return static_cast<std::uint32_t>(result);
}

int recording_target::channel_state(const target_id& id) {
    record("channel_state", id);
    done();
    return static_cast<int>(result);
}

void recording_target::read_system_config(std::uint32_t& soc_count) {
    record("read_system_config");
    done();
    soc_count = static_cast<std::uint32_t>(result);
}

void recording_target::read_soc_config(const target_id& id, std::uint32_t (&)[2]) {
    record("read_soc_config", id);
    done();
}

void recording_target::read_core_config(const target_id& id, core_config_record&) {
    record("read_core_config", id);
    done();
}

void recording_target::cache_op(const target_id& id, std::uint64_t address, std::uint32_t line_size,
                                std::uint32_t operation, std::uint32_t count, std::uint32_t flags) {
    record("cache_op", id).values = {address, line_size, operation, count, flags};
    done();
}

cache_counts recording_target::read_cache(const target_id& id, std::uint32_t type,
                                          std::uint32_t start, std::uint32_t count,
                                          std::uint32_t ways, const cache_flags& flags,
                                          reply_area buffer, std::uint16_t& byte_count) {
    record("read_cache", id).values = {
        type, start, count, ways, flags.eva, flags.skip_invalid, flags.tag_only};
    give(buffer);
    done();
    byte_count = static_cast<std::uint16_t>(result);
    return {};
}

void recording_target::write_cache(const target_id& id, std::uint32_t type, std::uint32_t start,
                                   std::uint32_t count, std::uint32_t ways, std::uint32_t tag_count,
                                   std::uint32_t data_count, std::uint32_t word_size,
                                   std::uint8_t tag_only, request_bytes data) {
    record("write_cache", id).values = {type,      start,      count,     ways,
                                        tag_count, data_count, word_size, tag_only};
    take(data);
    done();
}

std::uint32_t recording_target::get_tc_list(const target_id& id, reply_area buffer) {
    record("get_tc_list", id);
    give(buffer);
    done();
    return static_cast<std::uint32_t>(result);
}

tc_status_result recording_target::get_tc_status(const target_id& id) {
    record("get_tc_status", id);
    done();
    return {};
}

void recording_target::tlb_access(const target_id& id, std::uint32_t index, bool read, bool guest,
                                  std::uint64_t& entrylo0, std::uint64_t& entrylo1,
                                  std::uint64_t& entryhi, std::uint64_t& pagemask,
                                  std::uint32_t& guestctl1, std::uint32_t& further) {
    record("tlb_access", id).values = {index,   read,     guest,     entrylo0, entrylo1,
                                       entryhi, pagemask, guestctl1, further};
    done();
}

void recording_target::bind_tc(const target_id& id, std::uint32_t tc, std::uint32_t start_address) {
    record("bind_tc", id).values = {tc, start_address};
    done();
}

void recording_target::reserved_a(const target_id& id, std::uint32_t a, std::uint32_t b,
                                  std::uint32_t c) {
    record("reserved_a", id).values = {a, b, c};
    done();
}

void recording_target::reserved_b(const target_id& id, std::uint32_t a, request_bytes data) {
    record("reserved_b", id).values = {a};
    take(data);
    done();
}

void recording_target::reserved_c() {
    record("reserved_c");
    done();
}

std::uint32_t recording_target::configure_trace(const target_id& id, std::uint32_t trace_cmd,
                                                std::uint32_t trace_type,
                                                std::uint32_t connection_or_size,
                                                std::uint32_t channel_or_port, std::uint64_t offset,
                                                const std::string& filename) {
    record("configure_trace", id).values = {trace_cmd, trace_type, connection_or_size,
                                            channel_or_port, offset};
    take(filename);
    done();
    return static_cast<std::uint32_t>(result);
}

void recording_target::poll_trace(const target_id& id, trace_poll_result&) {
    record("poll_trace", id);
    done();
}

void recording_target::imtr_count(const target_id& id, std::uint64_t imtr_num, imtr_count_result&) {
    record("imtr_count", id).values = {imtr_num};
    done();
}

std::uint32_t recording_target::dcl_setup_command_list(const target_id& id,
                                                       std::uint32_t dcl_version,
                                                       request_bytes list_word_counts,
                                                       request_bytes command_words,
                                                       std::uint32_t& command_list_id) {
    record("dcl_setup_command_list", id).values = {dcl_version};
    take(list_word_counts);
    take(command_words);
    done();
    command_list_id = static_cast<std::uint32_t>(result);
    return dcl_version;
}

std::uint32_t recording_target::dcl_remove_command_list(const target_id& id,
                                                        std::uint32_t dcl_version,
                                                        std::uint32_t command_list_id) {
    record("dcl_remove_command_list", id).values = {dcl_version, command_list_id};
    done();
    return dcl_version;
}

std::uint32_t recording_target::dcl_attach_command_list(const target_id& id,
                                                        std::uint32_t dcl_version,
                                                        std::uint32_t command_list_id,
                                                        std::uint32_t event_id) {
    record("dcl_attach_command_list", id).values = {dcl_version, command_list_id, event_id};
    done();
    return dcl_version;
}

std::uint32_t recording_target::dcl_detach_command_list(const target_id& id,
                                                        std::uint32_t dcl_version,
                                                        std::uint32_t command_list_id,
                                                        std::uint32_t event_id) {
    record("dcl_detach_command_list", id).values = {dcl_version, command_list_id, event_id};
    done();
    return dcl_version;
}

std::uint32_t recording_target::dcl_setup_timed_event(const target_id& id,
                                                      std::uint32_t dcl_version,
                                                      std::uint32_t period, std::uint32_t repeat,
                                                      std::uint32_t& event_id) {
    record("dcl_setup_timed_event", id).values = {dcl_version, period, repeat};
    done();
    event_id = static_cast<std::uint32_t>(result);
    return dcl_version;
}

std::uint32_t recording_target::dcl_remove_event(const target_id& id, std::uint32_t dcl_version,
                                                 std::uint32_t event_id) {
    record("dcl_remove_event", id).values = {dcl_version, event_id};
    done();
    return dcl_version;
}

std::uint32_t recording_target::dcl_flush_all(const target_id& id, std::uint32_t dcl_version) {
    record("dcl_flush_all", id).values = {dcl_version};
    done();
    return dcl_version;
}

bool recording_target::dcl_run_periodic(const target_id& id, std::uint32_t event_id) {
    record("dcl_run_periodic", id).values = {event_id};
    done();
    return result != 0;
}

void recording_target::reset_event_history(const target_id& id, std::uint64_t flags) {
    record("reset_event_history", id).values = {flags};
    done();
}

void recording_target::do_idle() {
    record("do_idle");
    done();
}

void recording_target::log_temperature() {
    record("log_temperature");
    done();
}

std::uint32_t recording_target::create_team(const std::vector<target_id>& members) {
    auto& call = record("create_team", members.empty() ? target_id() : members.front());
    call.values.push_back(members.size());
    done();
    return static_cast<std::uint32_t>(result);
}

void recording_target::delete_team(std::int32_t team) {
    record("delete_team").values = {static_cast<u64>(static_cast<std::int64_t>(team))};
    done();
}

const team_map& recording_target::list_teams() {
    record("list_teams");
    done();
    return teams;
}

void recording_target::flash_device_configure(const target_id& id, const std::string& name,
                                              std::uint64_t address, std::uint64_t size,
                                              const std::string& settings) {
    record("flash_device_configure", id).values = {address, size};
    take(name);
    take(settings);
    done();
}

std::uint32_t recording_target::flash_device_list(const target_id& id, reply_area buffer) {
    record("flash_device_list", id);
    give(buffer);
    done();
    return static_cast<std::uint32_t>(result);
}

std::uint16_t recording_target::flash_device_settings(const target_id& id, const std::string& name,
                                                      reply_area buffer) {
    record("flash_device_settings", id);
    take(name);
    give(buffer);
    done();
    return static_cast<std::uint16_t>(result);
}

void recording_target::flash_device_remove(const target_id& id, const std::string& name) {
    record("flash_device_remove", id);
    take(name);
    done();
}

void recording_target::flash_device_command(const target_id& id, std::uint32_t flash_cmd,
                                            std::uint64_t address, std::uint64_t size) {
    record("flash_device_command", id).values = {flash_cmd, address, size};
    done();
}
