#pragma once

// The interface through which a change of one of the 80 probe and core settings reaches the
// objects that act on it: one notification per setting, each taking the new value (a boolean
// setting's as 1 or 0). Every notification does nothing unless a class overrides it, so a class
// answers only the settings it cares about; everything else is only stored in the settings
// record, where the core models read it when they need it.
//
// A notification may raise; the settings manager then puts the old value back and passes the
// failure on.

#include <cstdint>

class settings_observer {
public:
    virtual ~settings_observer();

    // In the order of their slots.
    virtual void on_jtag_clock(std::uint32_t) {}
    virtual void on_halt_after_reset(std::uint32_t) {}
    virtual void on_log_level(std::uint32_t) {}
    virtual void on_reset_duration(std::uint32_t) {}
    virtual void on_post_reset_delay(std::uint32_t) {}
    virtual void on_reset_on_connect(std::uint32_t) {}
    virtual void on_reset_tap_too(std::uint32_t) {}
    virtual void on_sampling_duration(std::uint32_t) {}
    virtual void on_sampling_soc_num(std::uint32_t) {}
    virtual void on_sampling_core_num(std::uint32_t) {}
    virtual void on_sampling_threads(std::uint32_t) {}
    virtual void on_sampling_oversamples(std::uint32_t) {}
    virtual void on_apb_timeout(std::uint32_t) {}
    virtual void on_assert_dint(std::uint32_t) {}
    virtual void on_assert_nhardreset(std::uint32_t) {}
    virtual void on_assert_ntrst(std::uint32_t) {}
    virtual void on_jtag_logging(std::uint32_t) {}
    virtual void on_polling(std::uint32_t) {}
    virtual void on_timeout_scale(std::uint32_t) {}
    virtual void on_tap_protocol(std::uint32_t) {}
    virtual void on_cjtag_oac_length(std::uint32_t) {}
    virtual void on_cjtag_oac_data_0(std::uint32_t) {}
    virtual void on_cjtag_oac_data_1(std::uint32_t) {}
    virtual void on_jtag_input_edge(std::uint32_t) {}
    virtual void on_jtag_output_edge(std::uint32_t) {}
    virtual void on_mdh_valid_retry_step(std::uint32_t) {}
    virtual void on_pc_sample(std::uint32_t) {}
    virtual void on_allow_fixedmap_accesses(std::uint32_t) {}
    virtual void on_allow_kuseg_accesses(std::uint32_t) {}
    virtual void on_allow_mapped_accesses(std::uint32_t) {}
    virtual void on_disable_mmu_checking(std::uint32_t) {}
    virtual void on_fast_monitor_address(std::uint32_t) {}
    virtual void on_fast_reads(std::uint32_t) {}
    virtual void on_fast_writes(std::uint32_t) {}
    virtual void on_use_current_asid(std::uint32_t) {}
    virtual void on_use_ispram(std::uint32_t) {}
    virtual void on_reset_ack_timeout(std::uint32_t) {}
    virtual void on_force_reload_monitor(std::uint32_t) {}
    virtual void on_monitor_command_timeout(std::uint32_t) {}
    virtual void on_monitor_data_compression(std::uint32_t) {}
    virtual void on_disable_ints_on_hw_single_step(std::uint32_t) {}
    virtual void on_disable_trace_on_halt(std::uint32_t) {}
    virtual void on_enter_debug_timeout(std::uint32_t) {}
    virtual void on_fpga_fast_read(std::uint32_t) {}
    virtual void on_fpga_fast_write(std::uint32_t) {}
    virtual void on_lock_monitor_in_cache(std::uint32_t) {}
    virtual void on_log_address_jumps(std::uint32_t) {}
    virtual void on_log_debug_instructions(std::uint32_t) {}
    virtual void on_max_fdc_channels(std::uint32_t) {}
    virtual void on_print_ecr_on_timeout(std::uint32_t) {}
    virtual void on_stop_count_in_dm(std::uint32_t) {}
    virtual void on_using_bev_overlay(std::uint32_t) {}
    virtual void on_fast_mon_cache_mode(std::uint32_t) {}
    virtual void on_trace_fast(std::uint32_t) {}
    virtual void on_intrusive_trace(std::uint32_t) {}
    virtual void on_trace_timeout(std::uint32_t) {}
    virtual void on_trace_clock(std::uint32_t) {}
    virtual void on_calibrate_trace(std::uint32_t) {}
    virtual void on_trace_plls(std::uint32_t) {}
    virtual void on_use_20bit_addr(std::uint32_t) {}
    virtual void on_use_all_register(std::uint32_t) {}
    virtual void on_lazy_freeze(std::uint32_t) {}
    virtual void on_pracc_timeout(std::uint32_t) {}
    virtual void on_gcr_core_other(std::uint32_t) {}
    virtual void on_icache_coherency_mode(std::uint32_t) {}
    virtual void on_allow_intrusive_debug(std::uint32_t) {}
    virtual void on_core_reg_interlock(std::uint32_t) {}
    virtual void on_core_reg_negotiate(std::uint32_t) {}
    virtual void on_dcl_high_precision_mode(std::uint32_t) {}
    virtual void on_debug_route(std::uint32_t) {}
    virtual void on_force_availability(std::uint32_t) {}
    virtual void on_mcm_port_locking(std::uint32_t) {}
    virtual void on_mdbg_diagnostics_mode(std::uint32_t) {}
    virtual void on_vantle_translations(std::uint32_t) {}
    virtual void on_per_thread_channels(std::uint32_t) {}
    virtual void on_polling_in_diagnostics_mode(std::uint32_t) {}
    virtual void on_ruv_stack_unwinding(std::uint32_t) {}
    virtual void on_allow_rw_in_wiggler_mode(std::uint32_t) {}
    virtual void on_force_debug_through_core(std::uint32_t) {}
    virtual void on_zel_jtag_v1_2(std::uint32_t) {}

protected:
    settings_observer() = default;
    settings_observer(const settings_observer&) = default;
    settings_observer& operator=(const settings_observer&) = default;
};

// Calls the observer's notification for the setting with that id, a boolean setting's value
// given as 1 when it is not 0; an id of 80 or more calls nothing. Failures of the notification
// pass on.
void notify_setting(settings_observer& observer, std::uint32_t id, std::uint32_t value);
