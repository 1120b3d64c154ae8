#include "cores/soc/tests/support/recording_core.h"

#include "foundation/base/exceptions.h"

#include <utility>

namespace test_support {

recording_core::recording_core(std::shared_ptr<call_log> log, std::uint32_t number)
    : log_(std::move(log)), number_(number) {}

void recording_core::note(const std::string& name, const std::string& detail) {
    std::string entry = name + ":" + std::to_string(number_);
    if (!detail.empty()) {
        entry += ":" + detail;
    }
    log_->push_back(entry);
}

std::uint32_t recording_core::read_core_config() {
    note("read_core_config");
    return 1;
}

bool recording_core::monitor_target(std::uint32_t core_power_bit, bool idle_step_running) {
    note("monitor_target", std::to_string(core_power_bit) + "," + (idle_step_running ? "1" : "0"));
    return monitor_result;
}

void recording_core::reset(std::uint32_t thread, reset_type type, std::uint32_t core_number) {
    note("reset", std::to_string(thread) + "," + std::to_string(static_cast<unsigned>(type)) + "," +
                      std::to_string(core_number));
}

void recording_core::suspend(std::uint32_t thread, std::int32_t option) {
    note("suspend", std::to_string(thread) + "," + std::to_string(option));
}

std::uint32_t recording_core::resume(const std::vector<thread_selector>& targets, bool step,
                                     bool prepare_only) {
    note("resume", std::to_string(targets.size()) + "," + (step ? "1" : "0") + "," +
                       (prepare_only ? "1" : "0"));
    resumed.push_back(targets);
    return resume_result;
}

core_state recording_core::get_state(std::uint32_t thread, std::int32_t tc_id, bool full) {
    core_state result;
    result.state = state;
    if (full) {
        note("get_state", std::to_string(thread) + "," + std::to_string(tc_id));
        if (!later_states.empty()) {
            result.state = later_states.front();
            later_states.erase(later_states.begin());
        }
    }
    result.detail_1 = detail_1;
    result.detail_2 = detail_2;
    result.pc = pc;
    return result;
}

void recording_core::reset_event_history() {
    note("reset_event_history");
}

void recording_core::prepare_inquiry() {
    note("prepare_inquiry");
}

bool recording_core::memory_access(const char* name, std::uint32_t thread,
                                   std::uint32_t memory_type, std::uint32_t element_count,
                                   std::uint32_t element_size, std::uint64_t address) {
    note(name, std::to_string(thread) + "," + std::to_string(memory_type) + "," +
                   std::to_string(element_count) + "," + std::to_string(element_size) + "," +
                   std::to_string(address));
    if (fail) {
        fail();
    }
    return memory_result;
}

bool recording_core::read_memory(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                 std::uint32_t memory_type, std::uint32_t,
                                 std::uint32_t element_count, std::uint32_t element_size,
                                 std::uint64_t address, reply_area) {
    return memory_access("read_memory", thread, memory_type, element_count, element_size, address);
}

bool recording_core::write_memory(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                  std::uint32_t memory_type, std::uint32_t,
                                  std::uint32_t element_count, std::uint32_t element_size,
                                  std::uint64_t address, request_bytes) {
    return memory_access("write_memory", thread, memory_type, element_count, element_size, address);
}

std::uint16_t recording_core::read_memory_list(std::uint32_t, request_bytes, reply_area) {
    note("read_memory_list");
    return 0;
}

void recording_core::write_memory_list(std::uint32_t, request_bytes) {
    note("write_memory_list");
}

std::uint32_t recording_core::read_mod_write(std::uint32_t, std::uint32_t, std::uint32_t,
                                             std::uint32_t, std::uint32_t, const rmw_operation&,
                                             std::uint32_t, std::uint64_t, std::uint64_t,
                                             std::uint64_t, reply_area) {
    note("read_mod_write");
    return 0;
}

void recording_core::write_register_list(std::uint32_t, std::uint32_t, std::uint32_t,
                                         const register_list_in&) {
    note("write_register_list");
}

void recording_core::read_register_list(std::uint32_t, std::uint32_t, std::uint32_t,
                                        const register_list_out&) {
    note("read_register_list");
}

void recording_core::read_mod_write_registers(std::uint32_t, std::uint32_t, std::uint32_t,
                                              const rmw_operation&, std::uint64_t, std::uint64_t,
                                              const register_list_out&, const register_list_out&) {
    note("read_mod_write_registers");
}

bool recording_core::access_context(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                    std::uint32_t context, std::uint16_t size, reply_area,
                                    bool read) {
    note("access_context", std::to_string(thread) + "," + std::to_string(context) + "," +
                               std::to_string(size) + "," + (read ? "1" : "0"));
    return context_result;
}

void recording_core::cache_op(std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t,
                              std::uint32_t, std::uint32_t) {
    note("cache_op");
}

cache_counts recording_core::read_cache(std::uint32_t core_number, std::uint32_t, std::uint32_t,
                                        std::uint32_t, std::uint32_t, std::uint32_t,
                                        const cache_flags&, reply_area, std::uint16_t&) {
    note("read_cache", std::to_string(core_number));
    return {};
}

void recording_core::write_cache(std::uint32_t core_number, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint32_t, std::uint8_t, request_bytes) {
    note("write_cache", std::to_string(core_number));
}

std::uint32_t recording_core::get_tc_list(std::uint32_t, reply_area) {
    note("get_tc_list");
    return 0;
}

tc_status_result recording_core::get_tc_status(std::uint32_t thread_context) {
    note("get_tc_status", std::to_string(thread_context));
    return {};
}

void recording_core::tlb_access(std::uint32_t thread, bool read, std::uint32_t index, bool guest,
                                tlb_entry_words& entry) {
    note("tlb_access", std::to_string(thread) + "," + (read ? "1" : "0") + "," +
                           std::to_string(index) + "," + (guest ? "1" : "0"));
    entry.entryhi += 1;
}

void recording_core::bind_tc(std::uint32_t, std::uint32_t, std::uint32_t) {
    note("bind_tc");
}

void recording_core::on_connect_target(std::uint32_t) {
    note("on_connect_target");
}

channels::channel_manager& recording_core::channel() {
    note("channel");
    if (host_channels) {
        return *host_channels;
    }
    exceptions::raise_category_error(exceptions::code::command_fatal, core_text::no_channel);
}

void recording_core::other_core_reset(reset_type) {
    note("other_core_reset");
}

void recording_core::trace_config_text(std::ostream& out) {
    note("trace_config_text");
    out << "core" << number_ << ";";
}

void recording_core::prepare_other_core_reset(reset_type) {
    note("prepare_other_core_reset");
}

std::uint32_t recording_core::configure_trace(std::uint32_t, std::uint32_t, std::uint32_t,
                                              std::uint32_t, std::uint64_t) {
    note("configure_trace");
    return 7;
}

void recording_core::poll_trace(trace_poll_result&) {
    note("poll_trace");
}

bool recording_core::dcl_setup_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                            const std::vector<std::uint32_t>& words,
                                            std::uint32_t& list_id) {
    note("dcl_setup_command_list", std::to_string(thread) + "," + std::to_string(dcl_version));
    dcl_words = words;
    list_id = 5;
    return true;
}

bool recording_core::dcl_remove_command_list(std::uint32_t, std::uint32_t, std::uint32_t list_id) {
    note("dcl_remove_command_list", std::to_string(list_id));
    return true;
}

bool recording_core::dcl_attach_command_list(std::uint32_t, std::uint32_t, std::uint32_t list_id,
                                             std::int32_t event_id) {
    note("dcl_attach_command_list", std::to_string(list_id) + "," + std::to_string(event_id));
    return true;
}

bool recording_core::dcl_detach_command_list(std::uint32_t, std::uint32_t, std::uint32_t list_id,
                                             std::int32_t event_id) {
    note("dcl_detach_command_list", std::to_string(list_id) + "," + std::to_string(event_id));
    return true;
}

std::uint32_t recording_core::dcl_flush_all(std::uint32_t, std::uint32_t dcl_version,
                                            timer_event_list&) {
    note("dcl_flush_all");
    return dcl_version;
}

bool recording_core::dcl_remove_event(std::uint32_t, std::uint32_t, std::int32_t event_id) {
    note("dcl_remove_event", std::to_string(event_id));
    return true;
}

bool recording_core::dcl_setup_timed_event(std::uint32_t, std::uint32_t, std::uint32_t period,
                                           std::uint32_t value, std::int32_t& event_id,
                                           timer_event_list&) {
    note("dcl_setup_timed_event", std::to_string(period) + "," + std::to_string(value));
    event_id = -48;
    return true;
}

bool recording_core::dcl_run_periodic(std::int32_t event_id) {
    note("dcl_run_periodic", std::to_string(event_id));
    if (fail) {
        fail();
    }
    return periodic_result;
}

integer_variant recording_core::dcl_run(std::uint32_t, std::uint32_t, std::int32_t) {
    note("dcl_run");
    return integer_variant(std::uint32_t{0});
}

void recording_core::imtr_count(std::uint64_t, imtr_count_result&) {
    note("imtr_count");
}

integer_variant recording_core::read_register(std::uint32_t, std::uint32_t, std::uint32_t,
                                              std::uint32_t) {
    note("read_register");
    return integer_variant(std::uint32_t{0});
}

void recording_core::read_var_len_register(std::uint32_t, std::uint32_t, std::uint32_t,
                                           std::uint32_t, std::uint32_t, reply_area,
                                           std::uint32_t) {
    note("read_var_len_register");
}

void recording_core::write_register(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                    const integer_variant&) {
    note("write_register");
}

void recording_core::set_event_callback(core_event_callback cb) {
    note("set_event_callback");
    callback = std::move(cb);
}

void recording_core::on_linked_core_event() {
    note("on_linked_core_event");
}

void recording_core::flash_device_configure(std::uint32_t, const std::string&, std::uint64_t,
                                            std::uint64_t, const std::string&) {
    note("flash_device_configure");
}

std::uint32_t recording_core::flash_device_list(std::uint32_t, reply_area) {
    note("flash_device_list");
    return 0;
}

std::uint16_t recording_core::flash_device_settings(std::uint32_t, const std::string&, reply_area) {
    note("flash_device_settings");
    return 0;
}

void recording_core::flash_device_remove(std::uint32_t, const std::string&) {
    note("flash_device_remove");
}

void recording_core::flash_device_command(std::uint32_t, const std::string&, std::uint32_t,
                                          std::uint64_t, std::uint64_t) {
    note("flash_device_command");
}

void recording_core::create_team(std::uint32_t thread, const std::vector<thread_selector>& members,
                                 std::int32_t team) {
    note("create_team", std::to_string(thread) + "," + std::to_string(members.size()) + "," +
                            std::to_string(team));
}

void recording_core::delete_team(std::uint32_t thread, std::int32_t team,
                                 std::uint32_t core_number) {
    note("delete_team",
         std::to_string(thread) + "," + std::to_string(team) + "," + std::to_string(core_number));
}

} // namespace test_support
