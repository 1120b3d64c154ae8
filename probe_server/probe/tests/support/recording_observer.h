/*
 * Supplies test observers that store incoming notifications and can throw on a chosen one. A
 * single class template sits on top of either settings_observer or settings_core; a macro writes
 * one override per notification, and each override hands its setting name and value to note(). A
 * test sets failing_setting if it wants a refusal, triggers notifications, then reads calls in the
 * order of arrival.
 */
#pragma once

// Observers that note every notification they receive as (setting name, value), with the
// name written here beside each notification, so that tests can check which notification a
// setting reaches. A notification can be told to fail. The same recording serves a plain
// observer and a core model's settings part.

#include "probe_server/probe/settings_core.h"
#include "probe_server/probe/settings_observer.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace session_test {

// Base has to declare each notification recorded below as a virtual function taking one
// std::uint32_t, because the overrides are marked override and would not compile otherwise. The
// constructors of Base are inherited, so a recorder is built with the same arguments as the class
// it stands on.
template <typename Base>
class recording_notifications : public Base {
public:
    using Base::Base;

    // Grows with each notification and is not cleared here; a test that wants a fresh start makes
    // a new observer or clears it.
    std::vector<std::pair<std::string, std::uint32_t>> calls;
    // The setting whose notification raises std::runtime_error(failure_text); empty for none.
    std::string failing_setting;
    // Becomes what() of the raised error, so a test can replace it to recognise its own refusal
    // further up.
    std::string failure_text = "refused by observer";

// For example, XQ_RECORD(on_jtag_clock, "jtag clock") becomes an on_jtag_clock override that calls
// note("jtag clock", value). The macro is undefined after the list so that it does not leak into
// files including this header.
#define XQ_RECORD(notification, setting)                                                           \
    void notification(std::uint32_t value) override {                                              \
        note(setting, value);                                                                      \
    }
    // The strings have to equal the names in setting_rows() letter for letter, since the tests
    // compare them with row.name. They cannot be derived from the function names: on_zel_jtag_v1_2
    // belongs to "zel jtag v1.2", with a dot. A new notification needs a line here, or its calls
    // go unrecorded.
    XQ_RECORD(on_jtag_clock, "jtag clock")
    XQ_RECORD(on_halt_after_reset, "halt after reset")
    XQ_RECORD(on_log_level, "log level")
    XQ_RECORD(on_reset_duration, "reset duration")
    XQ_RECORD(on_post_reset_delay, "post reset delay")
    XQ_RECORD(on_reset_on_connect, "reset on connect")
    XQ_RECORD(on_reset_tap_too, "reset tap too")
    XQ_RECORD(on_sampling_duration, "sampling duration")
    XQ_RECORD(on_sampling_soc_num, "sampling soc num")
    XQ_RECORD(on_sampling_core_num, "sampling core num")
    XQ_RECORD(on_sampling_threads, "sampling threads")
    XQ_RECORD(on_sampling_oversamples, "sampling oversamples")
    XQ_RECORD(on_apb_timeout, "apb timeout")
    XQ_RECORD(on_assert_dint, "assert dint")
    XQ_RECORD(on_assert_nhardreset, "assert nhardreset")
    XQ_RECORD(on_assert_ntrst, "assert ntrst")
    XQ_RECORD(on_jtag_logging, "jtag logging")
    XQ_RECORD(on_polling, "polling")
    XQ_RECORD(on_timeout_scale, "timeout scale")
    XQ_RECORD(on_tap_protocol, "tap protocol")
    XQ_RECORD(on_cjtag_oac_length, "cjtag oac length")
    XQ_RECORD(on_cjtag_oac_data_0, "cjtag oac data 0")
    XQ_RECORD(on_cjtag_oac_data_1, "cjtag oac data 1")
    XQ_RECORD(on_jtag_input_edge, "jtag input edge")
    XQ_RECORD(on_jtag_output_edge, "jtag output edge")
    XQ_RECORD(on_mdh_valid_retry_step, "mdh valid retry step")
    XQ_RECORD(on_pc_sample, "pc sample")
    XQ_RECORD(on_allow_fixedmap_accesses, "allow fixedmap accesses")
    XQ_RECORD(on_allow_kuseg_accesses, "allow kuseg accesses")
    XQ_RECORD(on_allow_mapped_accesses, "allow mapped accesses")
    XQ_RECORD(on_disable_mmu_checking, "disable mmu checking")
    XQ_RECORD(on_fast_monitor_address, "fast monitor address")
    XQ_RECORD(on_fast_reads, "fast reads")
    XQ_RECORD(on_fast_writes, "fast writes")
    XQ_RECORD(on_use_current_asid, "use current asid")
    XQ_RECORD(on_use_ispram, "use ispram")
    XQ_RECORD(on_reset_ack_timeout, "reset ack timeout")
    XQ_RECORD(on_force_reload_monitor, "force reload monitor")
    XQ_RECORD(on_monitor_command_timeout, "monitor command timeout")
    XQ_RECORD(on_monitor_data_compression, "monitor data compression")
    XQ_RECORD(on_disable_ints_on_hw_single_step, "disable ints on hw single step")
    XQ_RECORD(on_disable_trace_on_halt, "disable trace on halt")
    XQ_RECORD(on_enter_debug_timeout, "enter debug timeout")
    XQ_RECORD(on_fpga_fast_read, "fpga fast read")
    XQ_RECORD(on_fpga_fast_write, "fpga fast write")
    XQ_RECORD(on_lock_monitor_in_cache, "lock monitor in cache")
    XQ_RECORD(on_log_address_jumps, "log address jumps")
    XQ_RECORD(on_log_debug_instructions, "log debug instructions")
    XQ_RECORD(on_max_fdc_channels, "max fdc channels")
    XQ_RECORD(on_print_ecr_on_timeout, "print ecr on timeout")
    XQ_RECORD(on_stop_count_in_dm, "stop count in dm")
    XQ_RECORD(on_using_bev_overlay, "using bev overlay")
    XQ_RECORD(on_fast_mon_cache_mode, "fast mon cache mode")
    XQ_RECORD(on_trace_fast, "trace fast")
    XQ_RECORD(on_intrusive_trace, "intrusive trace")
    XQ_RECORD(on_trace_timeout, "trace timeout")
    XQ_RECORD(on_trace_clock, "trace clock")
    XQ_RECORD(on_calibrate_trace, "calibrate trace")
    XQ_RECORD(on_trace_plls, "trace plls")
    XQ_RECORD(on_use_20bit_addr, "use 20bit addr")
    XQ_RECORD(on_use_all_register, "use all register")
    XQ_RECORD(on_lazy_freeze, "lazy freeze")
    XQ_RECORD(on_pracc_timeout, "pracc timeout")
    XQ_RECORD(on_gcr_core_other, "gcr core other")
    XQ_RECORD(on_icache_coherency_mode, "icache coherency mode")
    XQ_RECORD(on_allow_intrusive_debug, "allow intrusive debug")
    XQ_RECORD(on_core_reg_interlock, "core reg interlock")
    XQ_RECORD(on_core_reg_negotiate, "core reg negotiate")
    XQ_RECORD(on_dcl_high_precision_mode, "dcl high precision mode")
    XQ_RECORD(on_debug_route, "debug route")
    XQ_RECORD(on_force_availability, "force availability")
    XQ_RECORD(on_mcm_port_locking, "mcm port locking")
    XQ_RECORD(on_mdbg_diagnostics_mode, "mdbg diagnostics mode")
    XQ_RECORD(on_vantle_translations, "vantle translations")
    XQ_RECORD(on_per_thread_channels, "per thread channels")
    XQ_RECORD(on_polling_in_diagnostics_mode, "polling in diagnostics mode")
    XQ_RECORD(on_ruv_stack_unwinding, "ruv stack unwinding")
    XQ_RECORD(on_allow_rw_in_wiggler_mode, "allow rw in wiggler mode")
    XQ_RECORD(on_force_debug_through_core, "force debug through core")
    XQ_RECORD(on_zel_jtag_v1_2, "zel jtag v1.2")
#undef XQ_RECORD

private:
    // Common end of the overrides. The exception leaves through the notification into whoever
    // called it, which is how tests see whether errors are passed on.
    void note(const char* setting, std::uint32_t value) {
        // Recorded before the check below, so a refused notification still appears in calls as its
        // latest entry.
        calls.emplace_back(setting, value);
        // Compares the characters, not the pointers, because the left side is a std::string. The
        // match must be exact, including case and spaces.
        if (failing_setting == setting) {
            throw std::runtime_error(failure_text);
        }
    }
};

using recording_observer = recording_notifications<settings_observer>;
using recording_core = recording_notifications<settings_core>;

} // namespace session_test
