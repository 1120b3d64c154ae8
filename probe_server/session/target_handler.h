#pragma once

// The target of a probe session: it operates the JTAG chain behind one probe connection. It
// keeps the operating mode (nothing known yet, autodetected, table-driven or raw scans only),
// owns one SoC handler per SoC on the chain and the chain table that describes them, and turns
// each target operation into one call of the SoC handler that owns the addressed core, with
// the SoC's debug-hub position selected for the duration of the call. It also answers the raw
// JTAG commands, runs the idle monitoring of the SoCs, logs the probe's FPGA temperature,
// reacts to setting changes (its tap_settings_observer part, registered with the settings
// manager), runs chain discovery and keeps the teams of cores.
//
// Mode changes:
//   uncommitted --autodetect--> autodetect     (back to uncommitted when discovery raises)
//   uncommitted --load_table--> table          (back to uncommitted when loading fails)
//   uncommitted --jtag_scan / tap_reset--> scan_only
//   table --load_table--> table                (the SoCs are rebuilt)
//   autodetect, table, scan_only --reset (type 0)--> uncommitted
// Core operations are accepted in autodetect and table only. A raw scan or TAP reset in those
// modes pauses idle monitoring until the next inquiry, so the host's scans are not disturbed.
//
// Made once per probe connection by the probe target handler, which destroys it before the
// settings manager (the observer registration is never taken back). Failures are errors of
// the server's error model; the handler's state is unchanged unless the operation says
// otherwise. Main thread only; nothing is locked.

#include "cores/framework/soc.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/tap.h"
#include "probe_server/probe/probe_identity.h"
#include "probe_server/probe/probe_locations.h"
#include "probe_server/probe/settings_manager.h"
#include "probe_server/probe/trace_output_file.h"
#include "probe_server/session/core_teams.h"
#include "probe_server/session/tap_settings_observer.h"
#include "probe_server/target.h"
#include "probe_server/timer_events.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class target_handler : public target, public tap_settings_observer {
public:
    // The largest number of SoCs and chain TAPs the handler counts.
    static constexpr std::size_t max_count = 255;

    // How the probe reloads its FPGA when its temperature cannot be read: when the device node
    // opens for reading, the shell command runs and the server ends with its exit status.
    struct fpga_reload {
        std::string device_node = "/dev/fpga0";
        std::string command = "prog_fpga /usr/quillbox/tamsel_j4.bin";
    };

    // Takes over the TAP's settings (timeout scale, log level, JTAG logging, JTAG clock), then
    // registers itself as the settings manager's observer and logs the probe's start-up lines.
    target_handler(probe_identity& services, std::shared_ptr<tap> jtag, timer_event_list& events,
                   settings_manager& settings,
                   const probe_locations& places = probe_locations::from_environment());
    ~target_handler() override;

    // target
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

    // What chain discovery reads and rebuilds.
    operating_mode mode() const noexcept { return mode_; }
    soc_list& soc_handlers() noexcept { return socs_; }
    tdd::chain_table& chain_table() noexcept { return table_; }
    const std::array<tdd::soc, tdd::default_table_rows>& built_in_table() const noexcept {
        return built_in_;
    }
    tap& jtag() noexcept { return *tap_; }
    const std::shared_ptr<tap>& shared_tap() const noexcept { return tap_; }
    settings_manager& settings() noexcept { return *settings_; }
    probe_identity& services() noexcept { return *services_; }
    std::uint8_t soc_count() const noexcept { return soc_count_; }
    void set_soc_count(std::uint8_t count) noexcept { soc_count_ = count; }
    std::uint8_t chain_tap_count() const noexcept { return chain_tap_count_; }
    void set_chain_tap_count(std::uint8_t count) noexcept { chain_tap_count_ = count; }
    const std::vector<std::uint8_t>& ir_length_hint() const noexcept { return ir_length_hint_; }
    // A new SoC handler for that SoC's row of the chain table (make_soc_handler); the caller
    // appends it to soc_handlers().
    std::shared_ptr<soc> create_soc_handler(std::uint32_t soc_number);
    // Drops every SoC handler (each goes with its last shared pointer).
    void release_soc_handlers() noexcept { socs_.clear(); }
    // Empties the map of teams.
    void clear_teams() noexcept { teams_.clear(); }

    // The SoC handler of that SoC number, checked against the mode and the SoC count.
    soc& lookup_soc(std::uint32_t soc_number);
    // Looks the SoC up and calls the function inside the SoC's debug-hub selection.
    void with_soc(std::uint32_t soc_number, const std::function<void(soc&)>& call);

    // Whether raw scans have paused idle monitoring.
    bool raw_jtag_active() const noexcept { return raw_jtag_active_; }
    // Replaces the FPGA reload of log_temperature (tests, other probes).
    void set_fpga_reload(const fpga_reload& reload) { fpga_reload_ = reload; }

private:
    void require_core_mode() const;
    void doing_jtag_scans();
    void prepare_trace_file(const target_id& id, std::uint32_t trace_cmd, const std::string& name);
    void write_trace_config_file(const target_id& id, const std::string& name);
    void rebuild_from_table(request_bytes table);

    template <typename Call>
    auto forward(const target_id& id, const char* source, Call&& call);

    soc_list socs_;
    probe_identity* services_;
    std::shared_ptr<tap> tap_;
    timer_event_list* events_;
    tdd::chain_table table_;
    std::vector<std::uint8_t> table_copy_;
    operating_mode mode_ = operating_mode::uncommitted;
    bool raw_jtag_active_ = false;
    std::uint8_t soc_count_ = 0;
    std::uint8_t chain_tap_count_ = 0;
    std::array<tdd::soc, tdd::default_table_rows> built_in_;
    team_map teams_;
    settings_manager* settings_;
    std::vector<std::uint8_t> ir_length_hint_;
    trace_output_file trace_file_;
    fpga_reload fpga_reload_;
};
