#include "probe_server/session/tests/support/recording_soc.h"

#include <ostream>
#include <utility>

namespace test_support {

namespace {

using u64 = std::uint64_t;

soc_call call_of(const char* name, std::uint32_t core, std::uint32_t thread,
                 std::vector<u64> values = {}) {
    soc_call c;
    c.name = name;
    c.core = core;
    c.thread = thread;
    c.values = std::move(values);
    return c;
}

} // namespace

recording_soc::recording_soc(std::uint32_t index, std::shared_ptr<soc_call_log> shared_log)
    : log(std::move(shared_log)), index_(index) {}

const soc_call& recording_soc::record(soc_call call) {
    call.soc = index_;
    log->push_back(std::move(call));
    // The log may grow inside on_call; hand over a copy.
    const soc_call recorded = log->back();
    if (on_call) {
        on_call(recorded);
    }
    return log->back();
}

void recording_soc::set_mux_position(std::uint32_t p) {
    position = p;
    record(call_of("set_mux_position", 0, 0, {p}));
}

void recording_soc::autodetect_tap(std::uint8_t ir_length, std::int32_t& next_core_number,
                                   std::int32_t& hub_core_count) {
    record(
        call_of("autodetect_tap", 0, 0,
                {ir_length, static_cast<u64>(next_core_number), static_cast<u64>(hub_core_count)}));
    ++next_core_number;
}

void recording_soc::create_dummy_core(std::uint8_t ir_length, std::uint32_t reason,
                                      std::uint32_t core_number) {
    record(call_of("create_dummy_core", core_number, 0, {ir_length, reason}));
}

void recording_soc::load_table() {
    record(call_of("load_table", 0, 0));
}

void recording_soc::release_cores() {
    record(call_of("release_cores", 0, 0));
}

bool recording_soc::do_idle(operating_mode mode) {
    record(call_of("do_idle", 0, 0, {static_cast<u64>(mode)}));
    return idle_result;
}

void recording_soc::read_soc_config(std::uint32_t (&words)[2]) {
    record(call_of("read_soc_config", 0, 0));
    words[0] = result;
    words[1] = result + 1;
}

void recording_soc::enable_core(std::uint32_t core, std::uint8_t enable) {
    record(call_of("enable_core", core, 0, {enable}));
}

void recording_soc::reset(std::uint32_t core, std::uint32_t thread, reset_type type) {
    record(call_of("reset", core, thread, {static_cast<u64>(type)}));
}

void recording_soc::suspend(std::uint32_t core, std::uint32_t thread, std::int16_t sub_thread) {
    record(call_of("suspend", core, thread, {static_cast<u64>(sub_thread)}));
}

void recording_soc::resume(const std::vector<target_id>& targets, std::uint32_t step_count) {
    soc_call c = call_of("resume", 0, 0, {step_count});
    c.targets = targets;
    record(std::move(c));
}

void recording_soc::inquiry(std::uint32_t core, std::uint32_t thread, std::int16_t sub_thread,
                            inquiry_result& out) {
    record(call_of("inquiry", core, thread, {static_cast<u64>(sub_thread)}));
    out.pc = result;
    out.status = 1;
}

void recording_soc::read_core_config(std::uint32_t core, core_config_record& record_out) {
    record(call_of("read_core_config", core, 0));
    record_out.target = result;
}

std::uint16_t recording_soc::read_memory(std::uint32_t core, std::uint32_t thread,
                                         std::uint32_t guest_id, std::uint32_t operation_count,
                                         std::uint32_t memory_type, std::uint32_t asid,
                                         std::uint32_t element_size, std::uint32_t element_count,
                                         std::uint64_t address, reply_area buffer) {
    record(call_of("read_memory", core, thread,
                   {guest_id, operation_count, memory_type, asid, element_size, element_count,
                    address, buffer.capacity}));
    return static_cast<std::uint16_t>(result);
}

void recording_soc::write_memory(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                                 std::uint32_t operation_count, std::uint32_t memory_type,
                                 std::uint32_t asid, std::uint32_t element_size,
                                 std::uint32_t element_count, std::uint64_t address,
                                 request_bytes data) {
    record(call_of("write_memory", core, thread,
                   {guest_id, operation_count, memory_type, asid, element_size, element_count,
                    address, data.size}));
}

std::uint16_t recording_soc::read_memory_list(std::uint32_t core, std::uint32_t thread,
                                              request_bytes list, reply_area buffer) {
    record(call_of("read_memory_list", core, thread, {list.size, buffer.capacity}));
    return 0;
}

void recording_soc::write_memory_list(std::uint32_t core, std::uint32_t thread,
                                      request_bytes list) {
    record(call_of("write_memory_list", core, thread, {list.size}));
}

std::uint32_t recording_soc::read_mod_write(std::uint32_t core, std::uint32_t thread,
                                            std::uint32_t guest_id, std::uint32_t operation_count,
                                            std::uint32_t memory_type, std::uint32_t asid,
                                            const rmw_operation& operation,
                                            std::uint32_t element_size, std::uint64_t address,
                                            std::uint64_t new_value, std::uint64_t modify_mask,
                                            reply_area buffer) {
    record(call_of("read_mod_write", core, thread,
                   {guest_id, operation_count, memory_type, asid, operation.op, element_size,
                    address, new_value, modify_mask, buffer.capacity}));
    return result;
}

void recording_soc::read_register_list(std::uint32_t core, std::uint32_t thread,
                                       std::uint32_t guest_id, std::uint32_t tc_id,
                                       const register_list_out& registers) {
    record(call_of("read_register_list", core, thread,
                   {guest_id, tc_id, registers.entries.size, registers.values.capacity}));
}

void recording_soc::write_register_list(std::uint32_t core, std::uint32_t thread,
                                        std::uint32_t guest_id, std::uint32_t tc_id,
                                        const register_list_in& registers) {
    record(call_of("write_register_list", core, thread,
                   {guest_id, tc_id, registers.entries.size, registers.values.size}));
}

void recording_soc::read_mod_write_registers(std::uint32_t core, std::uint32_t thread,
                                             std::uint32_t guest_id, std::uint32_t tc_id,
                                             const rmw_operation& operation,
                                             std::uint64_t new_value, std::uint64_t modify_mask,
                                             const register_list_out&, const register_list_out&) {
    record(call_of("read_mod_write_registers", core, thread,
                   {guest_id, tc_id, operation.op, new_value, modify_mask}));
}

std::uint16_t recording_soc::read_context(std::uint32_t core, std::uint32_t thread,
                                          std::uint32_t guest_id, std::uint32_t tc_id,
                                          std::uint32_t context, std::uint16_t context_size,
                                          reply_area) {
    record(call_of("read_context", core, thread, {guest_id, tc_id, context, context_size}));
    return static_cast<std::uint16_t>(result);
}

void recording_soc::write_context(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                                  std::uint32_t tc_id, std::uint32_t context,
                                  std::uint16_t context_size, request_bytes data) {
    record(call_of("write_context", core, thread,
                   {guest_id, tc_id, context, context_size, data.size}));
}

std::uint32_t recording_soc::read_channel(std::uint32_t core, std::uint32_t thread,
                                          std::uint32_t channel_no, std::uint32_t requested,
                                          reply_area) {
    record(call_of("read_channel", core, thread, {channel_no, requested}));
    return result;
}

std::uint32_t recording_soc::write_channel(std::uint32_t core, std::uint32_t thread,
                                           std::uint32_t channel_no, std::uint32_t bytes_to_write,
                                           request_bytes) {
    record(call_of("write_channel", core, thread, {channel_no, bytes_to_write}));
    return result;
}

std::uint32_t recording_soc::channel_space(std::uint32_t core, std::uint32_t thread,
                                           std::uint32_t channel_no) {
    record(call_of("channel_space", core, thread, {channel_no}));
    return result;
}

std::uint32_t recording_soc::channel_data_available(std::uint32_t core, std::uint32_t thread,
                                                    std::uint32_t channel_no) {
    record(call_of("channel_data_available", core, thread, {channel_no}));
    return result;
}

int recording_soc::channel_state(std::uint32_t core, std::uint32_t thread) {
    record(call_of("channel_state", core, thread));
    return static_cast<int>(result);
}

void recording_soc::cache_op(std::uint32_t core, std::uint32_t thread, std::uint64_t address,
                             std::uint32_t line_size, std::uint32_t operation, std::uint32_t count,
                             std::uint32_t flags) {
    record(call_of("cache_op", core, thread, {address, line_size, operation, count, flags}));
}

cache_counts recording_soc::read_cache(std::uint32_t core, std::uint32_t thread, std::uint32_t type,
                                       std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                                       const cache_flags& flags, reply_area,
                                       std::uint16_t& byte_count) {
    record(call_of("read_cache", core, thread, {type, start, count, ways, flags.tag_only}));
    byte_count = static_cast<std::uint16_t>(result);
    return {result, result, result};
}

void recording_soc::write_cache(std::uint32_t core, std::uint32_t thread, std::uint32_t type,
                                std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                                std::uint32_t tag_count, std::uint32_t data_count,
                                std::uint32_t word_size, std::uint8_t tag_only,
                                request_bytes data) {
    record(
        call_of("write_cache", core, thread,
                {type, start, count, ways, tag_count, data_count, word_size, tag_only, data.size}));
}

std::uint32_t recording_soc::get_tc_list(std::uint32_t core, std::uint32_t thread, reply_area) {
    record(call_of("get_tc_list", core, thread));
    return result;
}

tc_status_result recording_soc::get_tc_status(std::uint32_t core, std::uint32_t thread) {
    record(call_of("get_tc_status", core, thread));
    tc_status_result r;
    r.mvpcontrol = result;
    return r;
}

void recording_soc::tlb_access(std::uint32_t core, std::uint32_t thread, std::uint32_t index,
                               std::uint8_t read, std::uint8_t guest, std::uint64_t& entrylo0,
                               std::uint64_t& entrylo1, std::uint64_t& entryhi,
                               std::uint64_t& pagemask, std::uint32_t& guestctl1,
                               std::uint32_t& further) {
    record(
        call_of("tlb_access", core, thread,
                {index, read, guest, entrylo0, entrylo1, entryhi, pagemask, guestctl1, further}));
    entryhi = result;
}

void recording_soc::bind_tc(std::uint32_t core, std::uint32_t thread, std::uint32_t tc,
                            std::uint32_t start_address) {
    record(call_of("bind_tc", core, thread, {tc, start_address}));
}

void recording_soc::reset_event_history(std::uint32_t core, std::uint32_t thread,
                                        std::uint64_t flags) {
    record(call_of("reset_event_history", core, thread, {flags}));
}

std::uint32_t recording_soc::configure_trace(std::uint32_t core, std::uint32_t trace_cmd,
                                             std::uint32_t trace_type,
                                             std::uint32_t connection_or_size,
                                             std::uint32_t channel_or_port, std::uint64_t offset) {
    record(call_of("configure_trace", core, 0,
                   {trace_cmd, trace_type, connection_or_size, channel_or_port, offset}));
    return result;
}

void recording_soc::poll_trace(std::uint32_t core, trace_poll_result& out) {
    record(call_of("poll_trace", core, 0));
    out.data_count = result;
}

void recording_soc::imtr_count(std::uint32_t core, std::uint64_t imtr_num, imtr_count_result& out) {
    record(call_of("imtr_count", core, 0, {imtr_num}));
    out.imtr_rec = result;
}

void recording_soc::write_trace_config(std::ostream& out) {
    record(call_of("write_trace_config", 0, 0));
    out << trace_text;
}

std::uint32_t recording_soc::dcl_setup_command_list(std::uint32_t core, std::uint32_t thread,
                                                    std::uint32_t dcl_version,
                                                    request_bytes list_word_counts,
                                                    request_bytes command_words,
                                                    std::uint32_t& command_list_id) {
    record(call_of("dcl_setup_command_list", core, thread,
                   {dcl_version, list_word_counts.size, command_words.size}));
    command_list_id = result;
    return dcl_version;
}

std::uint32_t recording_soc::dcl_remove_command_list(std::uint32_t core, std::uint32_t thread,
                                                     std::uint32_t dcl_version,
                                                     std::uint32_t command_list_id) {
    record(call_of("dcl_remove_command_list", core, thread, {dcl_version, command_list_id}));
    return dcl_version;
}

std::uint32_t recording_soc::dcl_attach_command_list(std::uint32_t core, std::uint32_t thread,
                                                     std::uint32_t dcl_version,
                                                     std::uint32_t command_list_id,
                                                     std::uint32_t event_id) {
    record(
        call_of("dcl_attach_command_list", core, thread, {dcl_version, command_list_id, event_id}));
    return dcl_version;
}

std::uint32_t recording_soc::dcl_detach_command_list(std::uint32_t core, std::uint32_t thread,
                                                     std::uint32_t dcl_version,
                                                     std::uint32_t command_list_id,
                                                     std::uint32_t event_id) {
    record(
        call_of("dcl_detach_command_list", core, thread, {dcl_version, command_list_id, event_id}));
    return dcl_version;
}

std::uint32_t recording_soc::dcl_setup_timed_event(std::uint32_t core, std::uint32_t thread,
                                                   std::uint32_t dcl_version, std::uint32_t period,
                                                   std::uint32_t repeat, std::uint32_t& event_id) {
    record(call_of("dcl_setup_timed_event", core, thread, {dcl_version, period, repeat}));
    event_id = result;
    return dcl_version;
}

std::uint32_t recording_soc::dcl_remove_event(std::uint32_t core, std::uint32_t thread,
                                              std::uint32_t dcl_version, std::uint32_t event_id) {
    record(call_of("dcl_remove_event", core, thread, {dcl_version, event_id}));
    return dcl_version;
}

std::uint32_t recording_soc::dcl_flush_all(std::uint32_t core, std::uint32_t thread,
                                           std::uint32_t dcl_version) {
    record(call_of("dcl_flush_all", core, thread, {dcl_version}));
    return dcl_version;
}

bool recording_soc::dcl_run_periodic(std::uint32_t core, std::uint32_t thread,
                                     std::uint32_t event_id) {
    record(call_of("dcl_run_periodic", core, thread, {event_id}));
    return result != 0;
}

void recording_soc::create_team(const std::vector<target_id>& members, std::int32_t team) {
    soc_call c = call_of("create_team", 0, 0, {static_cast<u64>(team)});
    c.targets = members;
    record(std::move(c));
}

void recording_soc::delete_team(std::int32_t team) {
    record(call_of("delete_team", 0, 0, {static_cast<u64>(team)}));
}

void recording_soc::flash_device_configure(std::uint32_t core, std::uint32_t thread,
                                           const std::string& name, std::uint64_t address,
                                           std::uint64_t size, const std::string& settings) {
    soc_call c = call_of("flash_device_configure", core, thread, {address, size});
    c.texts = {name, settings};
    record(std::move(c));
}

std::uint32_t recording_soc::flash_device_list(std::uint32_t core, std::uint32_t thread,
                                               reply_area buffer) {
    record(call_of("flash_device_list", core, thread, {buffer.capacity}));
    return result;
}

std::uint16_t recording_soc::flash_device_settings(std::uint32_t core, std::uint32_t thread,
                                                   const std::string& name, reply_area) {
    soc_call c = call_of("flash_device_settings", core, thread);
    c.texts = {name};
    record(std::move(c));
    return static_cast<std::uint16_t>(result);
}

void recording_soc::flash_device_remove(std::uint32_t core, std::uint32_t thread,
                                        const std::string& name) {
    soc_call c = call_of("flash_device_remove", core, thread);
    c.texts = {name};
    record(std::move(c));
}

void recording_soc::flash_device_command(std::uint32_t core, std::uint32_t thread,
                                         std::uint32_t flash_cmd, std::uint64_t address,
                                         std::uint64_t size) {
    record(call_of("flash_device_command", core, thread, {flash_cmd, address, size}));
}

recording_soc_factory::recording_soc_factory() {
    set_soc_factory([this](const soc_creation& creation) -> std::shared_ptr<soc> {
        auto made_soc = std::make_shared<recording_soc>(creation.soc_number, log);
        creations.push_back(creation);
        made.push_back(made_soc);
        if (prepare) {
            prepare(*made_soc);
        }
        return made_soc;
    });
}

recording_soc_factory::~recording_soc_factory() {
    set_soc_factory(nullptr);
}

} // namespace test_support
