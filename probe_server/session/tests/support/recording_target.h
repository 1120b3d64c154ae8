#pragma once

// A target that records every operation it is asked for: its name, the selector, the scalar
// arguments in order and the request bytes it was handed. Every reply area it gets is filled
// to its whole capacity and every request view is read to its end, so that a view reaching
// past its buffer shows up under the address sanitizer. Operations that return a number return
// `result` (cut to their type); on_call, when set, runs after recording and may throw to make
// the operation fail.

#include "probe_server/target.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct target_call {
    std::string name;
    target_id id;
    std::vector<std::uint64_t> values;
    std::vector<std::uint8_t> data;
    // Capacities of the reply areas handed in, in order.
    std::vector<std::size_t> areas;
};

class recording_target : public target {
public:
    std::vector<target_call> calls;
    std::function<void(const target_call&)> on_call;
    std::uint8_t fill = 0xA5;
    std::uint64_t result = 0;
    team_map teams;

    // The names of the recorded calls, in order.
    std::vector<std::string> names() const;

    void autodetect(const std::vector<std::uint8_t>& ir_lengths) override;
    std::uint32_t probe(reply_area buffer) override;
    void load_table(request_bytes table) override;
    std::string read_setting_list(bool include_values) override;
    std::uint32_t read_setting(const target_id& id, int scope, const std::string& name) override;
    void write_setting(const target_id& id, int scope, const std::string& name,
                       std::uint32_t value) override;
    operating_mode get_mode() override;
    void enable_core(const target_id& id, bool enable) override;
    void tap_reset(reset_type type) override;
    void jtag_scan(std::uint32_t ir_bits, request_bytes ir_in, reply_area ir_out,
                   std::uint32_t dr_bits, request_bytes dr_in, reply_area dr_out) override;
    void reset(const target_id& id, reset_type type) override;
    void suspend(const std::vector<target_id>& targets) override;
    void resume(const std::vector<target_id>& targets, std::uint32_t step_count) override;
    void inquiry(const target_id& id, inquiry_result& result) override;
    std::uint16_t read_memory(const target_id& id, std::uint32_t guest_id,
                              std::uint32_t operation_count, std::uint32_t memory_type,
                              std::uint32_t asid, std::uint32_t element_size,
                              std::uint32_t element_count, std::uint64_t address,
                              reply_area buffer) override;
    void write_memory(const target_id& id, std::uint32_t guest_id, std::uint32_t operation_count,
                      std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_size,
                      std::uint32_t element_count, std::uint64_t address,
                      request_bytes data) override;
    std::uint16_t read_memory_list(const target_id& id, request_bytes list,
                                   reply_area buffer) override;
    void write_memory_list(const target_id& id, request_bytes list) override;
    std::uint32_t read_mod_write(const target_id& id, std::uint32_t guest_id,
                                 std::uint32_t operation_count, std::uint32_t memory_type,
                                 std::uint32_t asid, const rmw_operation& operation,
                                 std::uint32_t element_size, std::uint64_t address,
                                 std::uint64_t new_value, std::uint64_t modify_mask,
                                 reply_area buffer) override;
    void read_register_list(const target_id& id, std::uint32_t guest_id, std::uint32_t tc_id,
                            const register_list_out& registers) override;
    void write_register_list(const target_id& id, std::uint32_t guest_id, std::uint32_t tc_id,
                             const register_list_in& registers) override;
    void read_mod_write_registers(const target_id& id, std::uint32_t guest_id, std::uint32_t tc_id,
                                  const rmw_operation& operation, std::uint64_t new_value,
                                  std::uint64_t modify_mask, const register_list_out& old_values,
                                  const register_list_out& new_values) override;
    std::uint16_t read_context(const target_id& id, std::uint32_t guest_id, std::uint32_t tc_id,
                               std::uint32_t context, std::uint16_t context_size,
                               reply_area buffer) override;
    void write_context(const target_id& id, std::uint32_t guest_id, std::uint32_t tc_id,
                       std::uint32_t context, std::uint16_t context_size,
                       request_bytes data) override;
    std::uint32_t read_channel(const target_id& id, std::uint32_t channel_no,
                               std::uint32_t requested, reply_area buffer) override;
    std::uint32_t write_channel(const target_id& id, std::uint32_t channel_no,
                                std::uint32_t bytes_to_write, request_bytes data) override;
    std::uint32_t channel_space(const target_id& id, std::uint32_t channel_no) override;
    std::uint32_t channel_data_available(const target_id& id, std::uint32_t channel_no) override;
    int channel_state(const target_id& id) override;
    void read_system_config(std::uint32_t& soc_count) override;
    void read_soc_config(const target_id& id, std::uint32_t (&words)[2]) override;
    void read_core_config(const target_id& id, core_config_record& record) override;
    void cache_op(const target_id& id, std::uint64_t address, std::uint32_t line_size,
                  std::uint32_t operation, std::uint32_t count, std::uint32_t flags) override;
    cache_counts read_cache(const target_id& id, std::uint32_t type, std::uint32_t start,
                            std::uint32_t count, std::uint32_t ways, const cache_flags& flags,
                            reply_area buffer, std::uint16_t& byte_count) override;
    void write_cache(const target_id& id, std::uint32_t type, std::uint32_t start,
                     std::uint32_t count, std::uint32_t ways, std::uint32_t tag_count,
                     std::uint32_t data_count, std::uint32_t word_size, std::uint8_t tag_only,
                     request_bytes data) override;
    std::uint32_t get_tc_list(const target_id& id, reply_area buffer) override;
    tc_status_result get_tc_status(const target_id& id) override;
    void tlb_access(const target_id& id, std::uint32_t index, bool read, bool guest,
                    std::uint64_t& entrylo0, std::uint64_t& entrylo1, std::uint64_t& entryhi,
                    std::uint64_t& pagemask, std::uint32_t& guestctl1,
                    std::uint32_t& further) override;
    void bind_tc(const target_id& id, std::uint32_t tc, std::uint32_t start_address) override;
    void reserved_a(const target_id& id, std::uint32_t a, std::uint32_t b,
                    std::uint32_t c) override;
    void reserved_b(const target_id& id, std::uint32_t a, request_bytes data) override;
    void reserved_c() override;
    std::uint32_t configure_trace(const target_id& id, std::uint32_t trace_cmd,
                                  std::uint32_t trace_type, std::uint32_t connection_or_size,
                                  std::uint32_t channel_or_port, std::uint64_t offset,
                                  const std::string& filename) override;
    void poll_trace(const target_id& id, trace_poll_result& result) override;
    void imtr_count(const target_id& id, std::uint64_t imtr_num,
                    imtr_count_result& result) override;
    std::uint32_t dcl_setup_command_list(const target_id& id, std::uint32_t dcl_version,
                                         request_bytes list_word_counts,
                                         request_bytes command_words,
                                         std::uint32_t& command_list_id) override;
    std::uint32_t dcl_remove_command_list(const target_id& id, std::uint32_t dcl_version,
                                          std::uint32_t command_list_id) override;
    std::uint32_t dcl_attach_command_list(const target_id& id, std::uint32_t dcl_version,
                                          std::uint32_t command_list_id,
                                          std::uint32_t event_id) override;
    std::uint32_t dcl_detach_command_list(const target_id& id, std::uint32_t dcl_version,
                                          std::uint32_t command_list_id,
                                          std::uint32_t event_id) override;
    std::uint32_t dcl_setup_timed_event(const target_id& id, std::uint32_t dcl_version,
                                        std::uint32_t period, std::uint32_t repeat,
                                        std::uint32_t& event_id) override;
    std::uint32_t dcl_remove_event(const target_id& id, std::uint32_t dcl_version,
                                   std::uint32_t event_id) override;
    std::uint32_t dcl_flush_all(const target_id& id, std::uint32_t dcl_version) override;
    bool dcl_run_periodic(const target_id& id, std::uint32_t event_id) override;
    void reset_event_history(const target_id& id, std::uint64_t flags) override;
    void do_idle() override;
    void log_temperature() override;
    std::uint32_t create_team(const std::vector<target_id>& members) override;
    void delete_team(std::int32_t team) override;
    const team_map& list_teams() override;
    void flash_device_configure(const target_id& id, const std::string& name, std::uint64_t address,
                                std::uint64_t size, const std::string& settings) override;
    std::uint32_t flash_device_list(const target_id& id, reply_area buffer) override;
    std::uint16_t flash_device_settings(const target_id& id, const std::string& name,
                                        reply_area buffer) override;
    void flash_device_remove(const target_id& id, const std::string& name) override;
    void flash_device_command(const target_id& id, std::uint32_t flash_cmd, std::uint64_t address,
                              std::uint64_t size) override;

private:
    // Starts a record; the helpers below add to the last one.
    target_call& record(const char* name, const target_id& id = target_id());
    void take(request_bytes bytes);
    void take(const std::string& text);
    void give(reply_area area);
    void done();
};
