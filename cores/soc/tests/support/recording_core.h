#pragma once

// A core for SoC handler tests: every operation is written to a shared call log as
// "<name>:<core number>" (with the arguments that matter after a further colon) and answers
// what the test set up: its state, thread and TAP counts, monitor result, resume count, status
// flags, memory result or failure.

#include "cores/framework/core.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

using call_log = std::vector<std::string>;

class recording_core : public core {
public:
    recording_core(std::shared_ptr<call_log> log, std::uint32_t number);

    // What the core answers.
    std::uint8_t state = core_state_code::stopped;
    // States after delete_team (per call of get_state with full set); empty: state.
    std::vector<std::uint8_t> later_states;
    std::uint32_t threads = 1;
    std::uint32_t taps = 1;
    bool monitor_result = true;
    std::uint32_t resume_result = 0;
    std::uint32_t flags = 0;
    std::uint32_t detail_1 = 0;
    std::uint32_t detail_2 = 0;
    std::uint64_t pc = 0;
    bool memory_result = true;
    bool context_result = true;
    // What dcl_run_periodic answers: whether a list ran.
    bool periodic_result = true;
    // Thrown by read_memory, write_memory and dcl_run_periodic when set.
    std::function<void()> fail;
    core_event_callback callback;
    std::vector<std::uint32_t> dcl_words;
    std::vector<std::vector<target_id>> resumed;
    // The core's host channels; without them channel() fails as a core without channels does.
    std::shared_ptr<channels::channel_manager> host_channels;

    std::uint32_t register_abi() override { return 0; }
    std::uint32_t read_core_config() override;
    std::uint32_t thread_count() override { return threads; }
    bool monitor_target(std::uint32_t core_power_bit, bool idle_step_running) override;
    void reset(std::uint32_t thread, reset_type type, std::uint32_t core_number) override;
    void suspend(std::uint32_t thread, std::int32_t option) override;
    std::uint32_t resume(const std::vector<thread_selector>& targets, bool step,
                         bool prepare_only) override;
    core_state get_state(std::uint32_t thread, std::int32_t tc_id, bool full) override;
    std::uint32_t status_flags() override { return flags; }
    void reset_event_history() override;
    void prepare_inquiry() override;
    bool read_memory(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t operation_count,
                     std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_count,
                     std::uint32_t element_size, std::uint64_t address, reply_area buffer) override;
    bool write_memory(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t operation_count,
                      std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_count,
                      std::uint32_t element_size, std::uint64_t address,
                      request_bytes data) override;
    std::uint16_t read_memory_list(std::uint32_t thread, request_bytes list,
                                   reply_area results) override;
    void write_memory_list(std::uint32_t thread, request_bytes list) override;
    std::uint32_t read_mod_write(std::uint32_t thread, std::uint32_t guest_id,
                                 std::uint32_t operation_count, std::uint32_t memory_type,
                                 std::uint32_t asid, const rmw_operation& operation,
                                 std::uint32_t element_size, std::uint64_t address,
                                 std::uint64_t new_value, std::uint64_t modify_mask,
                                 reply_area buffer) override;
    void write_register_list(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                             const register_list_in& registers) override;
    void read_register_list(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                            const register_list_out& registers) override;
    void read_mod_write_registers(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                                  const rmw_operation& operation, std::uint64_t new_value,
                                  std::uint64_t modify_mask, const register_list_out& old_values,
                                  const register_list_out& new_values) override;
    bool access_context(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                        std::uint32_t context, std::uint16_t size, reply_area buffer,
                        bool read) override;
    void cache_op(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                  std::uint32_t operation, std::uint32_t count, std::uint32_t flags) override;
    cache_counts read_cache(std::uint32_t core_number, std::uint32_t thread, std::uint32_t type,
                            std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                            const cache_flags& flags, reply_area buffer,
                            std::uint16_t& byte_count) override;
    void write_cache(std::uint32_t core_number, std::uint32_t thread, std::uint32_t type,
                     std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                     std::uint32_t tag_count, std::uint32_t data_count, std::uint32_t word_size,
                     std::uint8_t tag_only, request_bytes data) override;
    std::uint32_t get_tc_list(std::uint32_t thread, reply_area buffer) override;
    tc_status_result get_tc_status(std::uint32_t thread_context) override;
    void tlb_access(std::uint32_t thread, bool read, std::uint32_t index, bool guest,
                    tlb_entry_words& entry) override;
    void bind_tc(std::uint32_t thread, std::uint32_t thread_context,
                 std::uint32_t start_address) override;
    void on_connect_target(std::uint32_t option) override;
    channels::channel_manager& channel() override;
    std::uint32_t tap_count() override { return taps; }
    void other_core_reset(reset_type type) override;
    void trace_config_text(std::ostream& out) override;
    void prepare_other_core_reset(reset_type type) override;
    std::uint32_t configure_trace(std::uint32_t trace_cmd, std::uint32_t trace_type,
                                  std::uint32_t connection_or_size, std::uint32_t channel_or_port,
                                  std::uint64_t offset) override;
    void poll_trace(trace_poll_result& result) override;
    bool dcl_setup_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                const std::vector<std::uint32_t>& words,
                                std::uint32_t& list_id) override;
    bool dcl_remove_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                 std::uint32_t list_id) override;
    bool dcl_attach_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                 std::uint32_t list_id, std::int32_t event_id) override;
    bool dcl_detach_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                 std::uint32_t list_id, std::int32_t event_id) override;
    std::uint32_t dcl_flush_all(std::uint32_t thread, std::uint32_t dcl_version,
                                timer_event_list& timers) override;
    bool dcl_remove_event(std::uint32_t thread, std::uint32_t dcl_version,
                          std::int32_t event_id) override;
    bool dcl_setup_timed_event(std::uint32_t thread, std::uint32_t dcl_version,
                               std::uint32_t period, std::uint32_t value, std::int32_t& event_id,
                               timer_event_list& timers) override;
    bool dcl_run_periodic(std::int32_t event_id) override;
    integer_variant dcl_run(std::uint32_t thread, std::uint32_t list_id,
                            std::int32_t event_id) override;
    void imtr_count(std::uint64_t imtr_num, imtr_count_result& result) override;
    integer_variant read_register(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                                  std::uint32_t register_id) override;
    void read_var_len_register(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                               std::uint32_t register_id, std::uint32_t size, reply_area buffer,
                               std::uint32_t options) override;
    void write_register(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                        std::uint32_t register_id, const integer_variant& value) override;
    void set_event_callback(core_event_callback callback) override;
    void on_linked_core_event() override;
    void flash_device_configure(std::uint32_t thread, const std::string& name,
                                std::uint64_t address, std::uint64_t size,
                                const std::string& options) override;
    std::uint32_t flash_device_list(std::uint32_t thread, reply_area buffer) override;
    std::uint16_t flash_device_settings(std::uint32_t thread, const std::string& name,
                                        reply_area buffer) override;
    void flash_device_remove(std::uint32_t thread, const std::string& name) override;
    void flash_device_command(std::uint32_t thread, const std::string& name, std::uint32_t command,
                              std::uint64_t address, std::uint64_t size) override;
    void create_team(std::uint32_t thread, const std::vector<thread_selector>& members,
                     std::int32_t team) override;
    void delete_team(std::uint32_t thread, std::int32_t team, std::uint32_t core_number) override;

private:
    void note(const std::string& name, const std::string& detail = std::string());
    // Notes a memory access, runs fail if set and answers memory_result.
    bool memory_access(const char* name, std::uint32_t thread, std::uint32_t memory_type,
                       std::uint32_t element_count, std::uint32_t element_size,
                       std::uint64_t address);

    std::shared_ptr<call_log> log_;
    std::uint32_t number_;
};

} // namespace test_support
