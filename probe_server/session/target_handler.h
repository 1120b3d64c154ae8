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

    // target
#include "probe_server/target_overrides.inc"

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
