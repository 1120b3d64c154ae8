#include "probe_server/probe/settings_observer.h"

#include "probe_server/probe/settings_record.h"

namespace {

using notification = void (settings_observer::*)(std::uint32_t);

// By setting id.
const notification notifications[setting_count] = {
    &settings_observer::on_allow_fixedmap_accesses,
    &settings_observer::on_allow_intrusive_debug,
    &settings_observer::on_allow_kuseg_accesses,
    &settings_observer::on_allow_mapped_accesses,
    &settings_observer::on_allow_rw_in_wiggler_mode,
    &settings_observer::on_apb_timeout,
    &settings_observer::on_assert_dint,
    &settings_observer::on_assert_nhardreset,
    &settings_observer::on_assert_ntrst,
    &settings_observer::on_calibrate_trace,
    &settings_observer::on_cjtag_oac_data_0,
    &settings_observer::on_cjtag_oac_data_1,
    &settings_observer::on_cjtag_oac_length,
    &settings_observer::on_core_reg_interlock,
    &settings_observer::on_core_reg_negotiate,
    &settings_observer::on_dcl_high_precision_mode,
    &settings_observer::on_debug_route,
    &settings_observer::on_disable_ints_on_hw_single_step,
    &settings_observer::on_disable_mmu_checking,
    &settings_observer::on_disable_trace_on_halt,
    &settings_observer::on_enter_debug_timeout,
    &settings_observer::on_fast_mon_cache_mode,
    &settings_observer::on_fast_monitor_address,
    &settings_observer::on_fast_reads,
    &settings_observer::on_fast_writes,
    &settings_observer::on_force_availability,
    &settings_observer::on_force_debug_through_core,
    &settings_observer::on_force_reload_monitor,
    &settings_observer::on_fpga_fast_read,
    &settings_observer::on_fpga_fast_write,
    &settings_observer::on_gcr_core_other,
    &settings_observer::on_halt_after_reset,
    &settings_observer::on_icache_coherency_mode,
    &settings_observer::on_zel_jtag_v1_2,
    &settings_observer::on_intrusive_trace,
    &settings_observer::on_jtag_clock,
    &settings_observer::on_jtag_input_edge,
    &settings_observer::on_jtag_logging,
    &settings_observer::on_jtag_output_edge,
    &settings_observer::on_lazy_freeze,
    &settings_observer::on_lock_monitor_in_cache,
    &settings_observer::on_log_address_jumps,
    &settings_observer::on_log_debug_instructions,
    &settings_observer::on_log_level,
    &settings_observer::on_max_fdc_channels,
    &settings_observer::on_mcm_port_locking,
    &settings_observer::on_mdbg_diagnostics_mode,
    &settings_observer::on_mdh_valid_retry_step,
    &settings_observer::on_vantle_translations,
    &settings_observer::on_monitor_command_timeout,
    &settings_observer::on_monitor_data_compression,
    &settings_observer::on_pc_sample,
    &settings_observer::on_per_thread_channels,
    &settings_observer::on_polling,
    &settings_observer::on_polling_in_diagnostics_mode,
    &settings_observer::on_post_reset_delay,
    &settings_observer::on_pracc_timeout,
    &settings_observer::on_print_ecr_on_timeout,
    &settings_observer::on_reset_ack_timeout,
    &settings_observer::on_reset_duration,
    &settings_observer::on_reset_on_connect,
    &settings_observer::on_reset_tap_too,
    &settings_observer::on_sampling_core_num,
    &settings_observer::on_sampling_duration,
    &settings_observer::on_sampling_oversamples,
    &settings_observer::on_sampling_soc_num,
    &settings_observer::on_sampling_threads,
    &settings_observer::on_stop_count_in_dm,
    &settings_observer::on_tap_protocol,
    &settings_observer::on_ruv_stack_unwinding,
    &settings_observer::on_timeout_scale,
    &settings_observer::on_trace_clock,
    &settings_observer::on_trace_fast,
    &settings_observer::on_trace_plls,
    &settings_observer::on_trace_timeout,
    &settings_observer::on_use_20bit_addr,
    &settings_observer::on_use_all_register,
    &settings_observer::on_use_current_asid,
    &settings_observer::on_use_ispram,
    &settings_observer::on_using_bev_overlay,
};

} // namespace

settings_observer::~settings_observer() = default;

void notify_setting(settings_observer& observer, std::uint32_t id, std::uint32_t value) {
    if (id >= setting_count) {
        return;
    }
    if (setting_at(id).boolean) {
        value = value != 0 ? 1 : 0;
    }
    const notification call = notifications[id];
    (observer.*call)(value);
}
