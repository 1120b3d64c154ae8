#include "probe_server/probe/settings_record.h"

#include <cstdio>
#include <stdexcept>

namespace {

const char* const kind_names[] = {"probe", "korva", "mips", "dbu", "ejtag"};
const char* const scope_names[] = {"probe", "soc", "core"};
const char* const unknown_scope_format = "<unknown value for scope : %08x>";

// Table rows: id, name, kind, default, field; a setting with accepted values adds the name its
// refusal uses, the number of accepted values and the values.
// clang-format off
#define XQ_FIELD(number_ptr, flag_ptr) \
    [](settings_record& r) { return setting_field{number_ptr, flag_ptr}; }
#define XQ_FLAG(id, name, kind, default_value, member) \
    {id, name, setting_kind::kind, true, default_value, 0, {}, nullptr, XQ_FIELD(nullptr, &r.member)}
#define XQ_NUMBER(id, name, kind, default_value, member) \
    {id, name, setting_kind::kind, false, default_value, 0, {}, nullptr, XQ_FIELD(&r.member, nullptr)}
#define XQ_CHOICE(id, name, kind, default_value, member, display, count, ...) \
    {id, name, setting_kind::kind, false, default_value, count, {__VA_ARGS__}, display, \
     XQ_FIELD(&r.member, nullptr)}

const setting_definition settings_table[setting_count] = {
    XQ_FLAG(0, "allow fixedmap accesses", mips, false, core.mips.allow_fixedmap_accesses),
    XQ_FLAG(1, "allow intrusive debug", korva, false, core.korva.allow_intrusive_debug),
    XQ_FLAG(2, "allow kuseg accesses", mips, false, core.mips.allow_kuseg_accesses),
    XQ_FLAG(3, "allow mapped accesses", mips, true, core.mips.allow_mapped_accesses),
    XQ_FLAG(4, "allow rw in wiggler mode", korva, false, core.korva.allow_rw_in_wiggler_mode),
    XQ_NUMBER(5, "apb timeout", probe, 100, probe.apb_timeout),
    XQ_FLAG(6, "assert dint", probe, false, probe.assert_dint),
    XQ_FLAG(7, "assert nhardreset", probe, true, probe.assert_nhardreset),
    XQ_FLAG(8, "assert ntrst", probe, true, probe.assert_ntrst),
    XQ_NUMBER(9, "calibrate trace", mips, 0xffffffff, core.mips.calibrate_trace),
    XQ_NUMBER(10, "cjtag oac data 0", probe, 140, probe.cjtag_oac_data_0),
    XQ_NUMBER(11, "cjtag oac data 1", probe, 0, probe.cjtag_oac_data_1),
    XQ_NUMBER(12, "cjtag oac length", probe, 12, probe.cjtag_oac_length),
    XQ_FLAG(13, "core reg interlock", korva, false, core.korva.core_reg_interlock),
    XQ_FLAG(14, "core reg negotiate", korva, false, core.korva.core_reg_negotiate),
    XQ_FLAG(15, "dcl high precision mode", korva, false, core.korva.dcl_high_precision_mode),
    XQ_CHOICE(16, "debug route", korva, 0, core.korva.debug_route, "Debug Route", 3, 0, 1, 2),
    XQ_FLAG(17, "disable ints on hw single step", mips, false, core.mips.disable_ints_on_hw_single_step),
    XQ_FLAG(18, "disable mmu checking", mips, false, core.mips.disable_mmu_checking),
    XQ_FLAG(19, "disable trace on halt", mips, false, core.mips.disable_trace_on_halt),
    XQ_NUMBER(20, "enter debug timeout", mips, 100, core.mips.enter_debug_timeout),
    XQ_CHOICE(21, "fast mon cache mode", ejtag, 0, core.ejtag.fast_mon_cache_mode, "Fast Mon Cache Mode", 2, 0, 3),
    XQ_NUMBER(22, "fast monitor address", mips, 0x80000000, core.mips.fast_monitor_address),
    XQ_CHOICE(23, "fast reads", ejtag, 2, core.ejtag.fast_reads, "Fast Reads", 3, 0, 1, 2),
    XQ_FLAG(24, "fast writes", ejtag, true, core.ejtag.fast_writes),
    XQ_FLAG(25, "force availability", korva, true, core.korva.force_availability),
    XQ_FLAG(26, "force debug through core", korva, false, core.korva.force_debug_through_core),
    XQ_FLAG(27, "force reload monitor", dbu, false, core.dbu.force_reload_monitor),
    XQ_FLAG(28, "fpga fast read", ejtag, true, core.ejtag.fpga_fast_read),
    XQ_FLAG(29, "fpga fast write", ejtag, true, core.ejtag.fpga_fast_write),
    XQ_FLAG(30, "gcr core other", mips, false, core.mips.gcr_core_other),
    XQ_FLAG(31, "halt after reset", probe, false, probe.halt_after_reset),
    XQ_CHOICE(32, "icache coherency mode", mips, 0, core.mips.icache_coherency_mode, "iCache Coherency Mode", 2, 0, 1),
    XQ_FLAG(33, "zel jtag v1.2", korva, true, core.korva.zel_jtag_v1_2),
    XQ_FLAG(34, "intrusive trace", mips, true, core.mips.intrusive_trace),
    XQ_NUMBER(35, "jtag clock", probe, 31250000, probe.jtag_clock),
    XQ_CHOICE(36, "jtag input edge", probe, 1, probe.jtag_input_edge, "JTAG Input Edge", 2, 0, 1),
    XQ_FLAG(37, "jtag logging", probe, false, probe.jtag_logging),
    XQ_CHOICE(38, "jtag output edge", probe, 1, probe.jtag_output_edge, "JTAG Output Edge", 2, 0, 1),
    XQ_CHOICE(39, "lazy freeze", mips, 1, core.mips.lazy_freeze, "Lazy Freeze", 3, 0, 1, 2),
    XQ_FLAG(40, "lock monitor in cache", ejtag, true, core.ejtag.lock_monitor_in_cache),
    XQ_FLAG(41, "log address jumps", ejtag, false, core.ejtag.log_address_jumps),
    XQ_FLAG(42, "log debug instructions", ejtag, false, core.ejtag.log_debug_instructions),
    XQ_NUMBER(43, "log level", probe, 0, probe.log_level),
    XQ_NUMBER(44, "max fdc channels", mips, 0, core.mips.max_fdc_channels),
    XQ_FLAG(45, "mcm port locking", korva, true, core.korva.mcm_port_locking),
    XQ_FLAG(46, "mdbg diagnostics mode", korva, false, core.korva.mdbg_diagnostics_mode),
    XQ_NUMBER(47, "mdh valid retry step", probe, 100, probe.mdh_valid_retry_step),
    XQ_FLAG(48, "vantle translations", korva, true, core.korva.vantle_translations),
    XQ_NUMBER(49, "monitor command timeout", dbu, 500, core.dbu.monitor_command_timeout),
    XQ_FLAG(50, "monitor data compression", dbu, false, core.dbu.monitor_data_compression),
    XQ_FLAG(51, "pc sample", mips, true, core.mips.pc_sample),
    XQ_FLAG(52, "per thread channels", korva, true, core.korva.per_thread_channels),
    XQ_FLAG(53, "polling", probe, true, probe.polling),
    XQ_FLAG(54, "polling in diagnostics mode", korva, true, core.korva.polling_in_diagnostics_mode),
    XQ_NUMBER(55, "post reset delay", probe, 0, probe.post_reset_delay),
    XQ_NUMBER(56, "pracc timeout", mips, 500, core.mips.pracc_timeout),
    XQ_FLAG(57, "print ecr on timeout", mips, true, core.mips.print_ecr_on_timeout),
    XQ_NUMBER(58, "reset ack timeout", mips, 500, core.mips.reset_ack_timeout),
    XQ_NUMBER(59, "reset duration", probe, 500, probe.reset_duration),
    XQ_FLAG(60, "reset on connect", probe, false, probe.reset_on_connect),
    XQ_FLAG(61, "reset tap too", probe, true, probe.reset_tap_too),
    XQ_NUMBER(62, "sampling core num", probe, 0, probe.sampling_core_num),
    XQ_NUMBER(63, "sampling duration", probe, 0, probe.sampling_duration),
    XQ_NUMBER(64, "sampling oversamples", probe, 0, probe.sampling_oversamples),
    XQ_NUMBER(65, "sampling soc num", probe, 0, probe.sampling_soc_num),
    XQ_NUMBER(66, "sampling threads", probe, 0, probe.sampling_threads),
    XQ_FLAG(67, "stop count in dm", mips, true, core.mips.stop_count_in_dm),
    XQ_CHOICE(68, "tap protocol", probe, 0, probe.tap_protocol, "Tap Protocol", 5, 0, 1, 2, 3, 4),
    XQ_FLAG(69, "ruv stack unwinding", korva, true, core.korva.ruv_stack_unwinding),
    XQ_NUMBER(70, "timeout scale", probe, 50, probe.timeout_scale),
    XQ_NUMBER(71, "trace clock", mips, 0, core.mips.trace_clock),
    XQ_FLAG(72, "trace fast", mips, false, core.mips.trace_fast),
    XQ_CHOICE(73, "trace plls", mips, 2, core.mips.trace_plls, "Trace PLLs", 3, 0, 1, 2),
    XQ_NUMBER(74, "trace timeout", mips, 50, core.mips.trace_timeout),
    XQ_FLAG(75, "use 20bit addr", mips, true, core.mips.use_20bit_addr),
    XQ_CHOICE(76, "use all register", mips, 2, core.mips.use_all_register, "Use ALL Register", 3, 0, 1, 2),
    XQ_FLAG(77, "use current asid", mips, true, core.mips.use_current_asid),
    XQ_FLAG(78, "use ispram", mips, false, core.mips.use_ispram),
    XQ_FLAG(79, "using bev overlay", mips, false, core.mips.using_bev_overlay),
};
// clang-format on

#undef XQ_CHOICE
#undef XQ_NUMBER
#undef XQ_FLAG
#undef XQ_FIELD

} // namespace

std::string kinds_text(std::uint32_t kinds) {
    std::string text;
    for (unsigned bit = 0; bit < 5; ++bit) {
        if ((kinds & (1u << bit)) != 0) {
            if (!text.empty()) {
                text += '|';
            }
            text += kind_names[bit];
        }
    }
    return text;
}

std::string scope_text(int scope) {
    if (scope >= setting_scope::probe && scope <= setting_scope::core) {
        return scope_names[scope];
    }
    char text[48];
    std::snprintf(text, sizeof text, unknown_scope_format, static_cast<unsigned>(scope));
    return text;
}

const setting_definition& setting_at(std::uint32_t id) {
    if (id >= setting_count) {
        throw std::out_of_range("setting id out of range");
    }
    return settings_table[id];
}

settings_record default_settings() {
    settings_record record;
    for (const setting_definition& s : settings_table) {
        const setting_field f = s.field(record);
        if (f.flag != nullptr) {
            *f.flag = s.default_value != 0;
        } else {
            *f.number = s.default_value;
        }
    }
    return record;
}
