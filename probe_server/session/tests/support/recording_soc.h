#pragma once

// A SoC handler that records every operation it is asked for in a log shared by all SoCs of a
// test, so that the order of calls across SoCs can be checked: the SoC number, the operation's
// name, the core and thread it names and its further scalar arguments in order. Operations that
// return a number return `result`; on_call, when set, runs after recording and may throw to make
// the operation fail. recording_soc_factory registers itself as the SoC factory for as long as
// it lives and keeps every SoC it made.

#include "cores/framework/soc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct soc_call {
    std::uint32_t soc = 0;
    std::string name;
    std::uint32_t core = 0;
    std::uint32_t thread = 0;
    std::vector<std::uint64_t> values;
    // The targets of resume, create_team; the strings of the flash operations.
    std::vector<target_id> targets;
    std::vector<std::string> texts;
};

using soc_call_log = std::vector<soc_call>;

class recording_soc : public soc {
public:
    recording_soc(std::uint32_t index, std::shared_ptr<soc_call_log> log);

    std::shared_ptr<soc_call_log> log;
    std::function<void(const soc_call&)> on_call;
    std::uint32_t result = 0;
    // What do_idle answers.
    bool idle_result = true;
    std::uint32_t position = 0;
    std::uint32_t taps = 1;
    core_list core_objects;
    // The text write_trace_config writes.
    std::string trace_text;

    std::uint32_t soc_index() const override { return index_; }
    std::uint32_t taps_spanned() const override { return taps; }
    std::uint32_t mux_position() const override { return position; }
    void set_mux_position(std::uint32_t p) override;
    core_list& cores() override { return core_objects; }
    void autodetect_tap(std::uint8_t ir_length, std::int32_t& next_core_number,
                        std::int32_t& hub_core_count) override;
    void create_dummy_core(std::uint8_t ir_length, std::uint32_t reason,
                           std::uint32_t core_number) override;
    void load_table() override;
    void release_cores() override;
    bool do_idle(operating_mode mode) override;
    void read_soc_config(std::uint32_t (&words)[2]) override;
    void enable_core(std::uint32_t core, std::uint8_t enable) override;
    void reset(std::uint32_t core, std::uint32_t thread, reset_type type) override;
    void suspend(std::uint32_t core, std::uint32_t thread, std::int16_t sub_thread) override;
    void resume(const std::vector<target_id>& targets, std::uint32_t step_count) override;
    void inquiry(std::uint32_t core, std::uint32_t thread, std::int16_t sub_thread,
                 inquiry_result& result) override;
    void read_core_config(std::uint32_t core, core_config_record& record) override;
    std::uint16_t read_memory(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                              std::uint32_t operation_count, std::uint32_t memory_type,
                              std::uint32_t asid, std::uint32_t element_size,
                              std::uint32_t element_count, std::uint64_t address,
                              reply_area buffer) override;
    void write_memory(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                      std::uint32_t operation_count, std::uint32_t memory_type, std::uint32_t asid,
                      std::uint32_t element_size, std::uint32_t element_count,
                      std::uint64_t address, request_bytes data) override;
    std::uint16_t read_memory_list(std::uint32_t core, std::uint32_t thread, request_bytes list,
                                   reply_area buffer) override;
    void write_memory_list(std::uint32_t core, std::uint32_t thread, request_bytes list) override;
    std::uint32_t read_mod_write(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                                 std::uint32_t operation_count, std::uint32_t memory_type,
                                 std::uint32_t asid, const rmw_operation& operation,
                                 std::uint32_t element_size, std::uint64_t address,
                                 std::uint64_t new_value, std::uint64_t modify_mask,
                                 reply_area buffer) override;
    void read_register_list(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                            std::uint32_t tc_id, const register_list_out& registers) override;
    void write_register_list(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                             std::uint32_t tc_id, const register_list_in& registers) override;
    void read_mod_write_registers(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                                  std::uint32_t tc_id, const rmw_operation& operation,
                                  std::uint64_t new_value, std::uint64_t modify_mask,
                                  const register_list_out& old_values,
                                  const register_list_out& new_values) override;
    std::uint16_t read_context(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                               std::uint32_t tc_id, std::uint32_t context,
                               std::uint16_t context_size, reply_area buffer) override;
    void write_context(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                       std::uint32_t tc_id, std::uint32_t context, std::uint16_t context_size,
                       request_bytes data) override;
    std::uint32_t read_channel(std::uint32_t core, std::uint32_t thread, std::uint32_t channel_no,
                               std::uint32_t requested, reply_area buffer) override;
    std::uint32_t write_channel(std::uint32_t core, std::uint32_t thread, std::uint32_t channel_no,
                                std::uint32_t bytes_to_write, request_bytes data) override;
    std::uint32_t channel_space(std::uint32_t core, std::uint32_t thread,
                                std::uint32_t channel_no) override;
    std::uint32_t channel_data_available(std::uint32_t core, std::uint32_t thread,
                                         std::uint32_t channel_no) override;
    int channel_state(std::uint32_t core, std::uint32_t thread) override;
    void cache_op(std::uint32_t core, std::uint32_t thread, std::uint64_t address,
                  std::uint32_t line_size, std::uint32_t operation, std::uint32_t count,
                  std::uint32_t flags) override;
    cache_counts read_cache(std::uint32_t core, std::uint32_t thread, std::uint32_t type,
                            std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                            const cache_flags& flags, reply_area buffer,
                            std::uint16_t& byte_count) override;
    void write_cache(std::uint32_t core, std::uint32_t thread, std::uint32_t type,
                     std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                     std::uint32_t tag_count, std::uint32_t data_count, std::uint32_t word_size,
                     std::uint8_t tag_only, request_bytes data) override;
    std::uint32_t get_tc_list(std::uint32_t core, std::uint32_t thread, reply_area buffer) override;
    tc_status_result get_tc_status(std::uint32_t core, std::uint32_t thread) override;
    void tlb_access(std::uint32_t core, std::uint32_t thread, std::uint32_t index,
                    std::uint8_t read, std::uint8_t guest, std::uint64_t& entrylo0,
                    std::uint64_t& entrylo1, std::uint64_t& entryhi, std::uint64_t& pagemask,
                    std::uint32_t& guestctl1, std::uint32_t& further) override;
    void bind_tc(std::uint32_t core, std::uint32_t thread, std::uint32_t tc,
                 std::uint32_t start_address) override;
    void reset_event_history(std::uint32_t core, std::uint32_t thread,
                             std::uint64_t flags) override;
    std::uint32_t configure_trace(std::uint32_t core, std::uint32_t trace_cmd,
                                  std::uint32_t trace_type, std::uint32_t connection_or_size,
                                  std::uint32_t channel_or_port, std::uint64_t offset) override;
    void poll_trace(std::uint32_t core, trace_poll_result& result) override;
    void imtr_count(std::uint32_t core, std::uint64_t imtr_num, imtr_count_result& result) override;
    void write_trace_config(std::ostream& out) override;
    std::uint32_t dcl_setup_command_list(std::uint32_t core, std::uint32_t thread,
                                         std::uint32_t dcl_version, request_bytes list_word_counts,
                                         request_bytes command_words,
                                         std::uint32_t& command_list_id) override;
    std::uint32_t dcl_remove_command_list(std::uint32_t core, std::uint32_t thread,
                                          std::uint32_t dcl_version,
                                          std::uint32_t command_list_id) override;
    std::uint32_t dcl_attach_command_list(std::uint32_t core, std::uint32_t thread,
                                          std::uint32_t dcl_version, std::uint32_t command_list_id,
                                          std::uint32_t event_id) override;
    std::uint32_t dcl_detach_command_list(std::uint32_t core, std::uint32_t thread,
                                          std::uint32_t dcl_version, std::uint32_t command_list_id,
                                          std::uint32_t event_id) override;
    std::uint32_t dcl_setup_timed_event(std::uint32_t core, std::uint32_t thread,
                                        std::uint32_t dcl_version, std::uint32_t period,
                                        std::uint32_t repeat, std::uint32_t& event_id) override;
    std::uint32_t dcl_remove_event(std::uint32_t core, std::uint32_t thread,
                                   std::uint32_t dcl_version, std::uint32_t event_id) override;
    std::uint32_t dcl_flush_all(std::uint32_t core, std::uint32_t thread,
                                std::uint32_t dcl_version) override;
    bool dcl_run_periodic(std::uint32_t core, std::uint32_t thread,
                          std::uint32_t event_id) override;
    void create_team(const std::vector<target_id>& members, std::int32_t team) override;
    void delete_team(std::int32_t team) override;
    void flash_device_configure(std::uint32_t core, std::uint32_t thread, const std::string& name,
                                std::uint64_t address, std::uint64_t size,
                                const std::string& settings) override;
    std::uint32_t flash_device_list(std::uint32_t core, std::uint32_t thread,
                                    reply_area buffer) override;
    std::uint16_t flash_device_settings(std::uint32_t core, std::uint32_t thread,
                                        const std::string& name, reply_area buffer) override;
    void flash_device_remove(std::uint32_t core, std::uint32_t thread,
                             const std::string& name) override;
    void flash_device_command(std::uint32_t core, std::uint32_t thread, std::uint32_t flash_cmd,
                              std::uint64_t address, std::uint64_t size) override;

private:
    const soc_call& record(soc_call call);

    std::uint32_t index_;
};

// Makes recording SoCs for make_soc_handler while it lives.
class recording_soc_factory {
public:
    recording_soc_factory();
    ~recording_soc_factory();
    recording_soc_factory(const recording_soc_factory&) = delete;
    recording_soc_factory& operator=(const recording_soc_factory&) = delete;

    std::shared_ptr<soc_call_log> log = std::make_shared<soc_call_log>();
    std::vector<std::shared_ptr<recording_soc>> made;
    std::vector<soc_creation> creations;
    // Runs on every SoC as soon as it is made.
    std::function<void(recording_soc&)> prepare;
};

} // namespace test_support
