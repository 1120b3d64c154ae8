#pragma once

// The 80 run-time settings of a probe session and the record that holds one value of each.
// Some settings belong to the probe as a whole, the others to the debug machinery of cores
// (Korva, MIPS, DBU, EJTAG); each setting has a fixed id, an exact lower-case name, one kind,
// a type (unsigned 32 bits or boolean), a default and, for some, a short list of accepted values.
// The ids run in the order of the settings list that the host reads.

#include <cstddef>
#include <cstdint>
#include <string>

// Kinds: which debug machinery a setting or a core belongs to, as bits of a set.
namespace setting_kind {
constexpr std::uint32_t probe = 1;
constexpr std::uint32_t korva = 2;
constexpr std::uint32_t mips = 4;
constexpr std::uint32_t dbu = 8;
constexpr std::uint32_t ejtag = 16;
constexpr std::uint32_t all = probe | korva | mips | dbu | ejtag;
} // namespace setting_kind

// The names of the bits that are set, in the order probe, korva, mips, dbu, ejtag, joined by
// "|"; empty for no bits.
std::string kinds_text(std::uint32_t kinds);

// Scopes of a read or write.
namespace setting_scope {
constexpr int probe = 0;
constexpr int soc = 1;
constexpr int core = 2;
} // namespace setting_scope

// "probe", "soc", "core", or "<unknown value for scope : xxxxxxxx>".
std::string scope_text(int scope);

struct probe_settings {
    std::uint32_t jtag_clock = 0;
    bool halt_after_reset = false;
    std::uint32_t log_level = 0;
    std::uint32_t reset_duration = 0;
    std::uint32_t post_reset_delay = 0;
    bool reset_on_connect = false;
    bool reset_tap_too = false;
    std::uint32_t sampling_duration = 0;
    std::uint32_t sampling_soc_num = 0;
    std::uint32_t sampling_core_num = 0;
    std::uint32_t sampling_threads = 0;
    std::uint32_t sampling_oversamples = 0;
    std::uint32_t apb_timeout = 0;
    bool assert_dint = false;
    bool assert_nhardreset = false;
    bool assert_ntrst = false;
    bool jtag_logging = false;
    bool polling = false;
    std::uint32_t timeout_scale = 0;
    std::uint32_t tap_protocol = 0;
    std::uint32_t cjtag_oac_length = 0;
    std::uint32_t cjtag_oac_data_0 = 0;
    std::uint32_t cjtag_oac_data_1 = 0;
    std::uint32_t jtag_input_edge = 0;
    std::uint32_t jtag_output_edge = 0;
    std::uint32_t mdh_valid_retry_step = 0;
    // Whether a hard reset waits the core models' own settling times after the reset is released
    // (a MIPS64 core at least 1000 ms, a Korva core 500 ms beyond "post reset delay"). Not in the
    // host's table: the target configuration's settle-after-reset sets it; on unless switched
    // off.
    bool settle_after_reset = true;
};

struct korva_settings {
    bool allow_intrusive_debug = false;
    bool core_reg_interlock = false;
    bool core_reg_negotiate = false;
    bool dcl_high_precision_mode = false;
    std::uint32_t debug_route = 0;
    bool force_availability = false;
    bool mcm_port_locking = false;
    bool mdbg_diagnostics_mode = false;
    bool vantle_translations = false;
    bool per_thread_channels = false;
    bool polling_in_diagnostics_mode = false;
    bool ruv_stack_unwinding = false;
    bool allow_rw_in_wiggler_mode = false;
    bool force_debug_through_core = false;
    bool zel_jtag_v1_2 = false;
};

struct mips_settings {
    bool pc_sample = false;
    bool allow_fixedmap_accesses = false;
    bool allow_kuseg_accesses = false;
    bool allow_mapped_accesses = false;
    bool disable_mmu_checking = false;
    std::uint32_t fast_monitor_address = 0;
    bool use_current_asid = false;
    bool use_ispram = false;
    std::uint32_t reset_ack_timeout = 0;
    bool disable_ints_on_hw_single_step = false;
    bool disable_trace_on_halt = false;
    std::uint32_t enter_debug_timeout = 0;
    std::uint32_t max_fdc_channels = 0;
    bool print_ecr_on_timeout = false;
    bool stop_count_in_dm = false;
    bool using_bev_overlay = false;
    bool trace_fast = false;
    bool intrusive_trace = false;
    std::uint32_t trace_timeout = 0;
    std::uint32_t trace_clock = 0;
    std::uint32_t calibrate_trace = 0;
    std::uint32_t trace_plls = 0;
    bool use_20bit_addr = false;
    std::uint32_t use_all_register = 0;
    std::uint32_t lazy_freeze = 0;
    std::uint32_t pracc_timeout = 0;
    bool gcr_core_other = false;
    std::uint32_t icache_coherency_mode = 0;
};

struct dbu_settings {
    bool force_reload_monitor = false;
    std::uint32_t monitor_command_timeout = 0;
    bool monitor_data_compression = false;
};

struct ejtag_settings {
    std::uint32_t fast_reads = 0;
    bool fast_writes = false;
    bool fpga_fast_read = false;
    bool fpga_fast_write = false;
    bool lock_monitor_in_cache = false;
    bool log_address_jumps = false;
    bool log_debug_instructions = false;
    std::uint32_t fast_mon_cache_mode = 0;
    // Whether the EJTAG engine queues scans whose replies it checks afterwards (streamed
    // FASTDATA) rather than waiting for each reply. Not in the host's table: the target
    // configuration's ejtag-queued-scans sets it; on unless switched off.
    bool queued_scans = true;
};

// A core's own settings: the parts from the Korva part on.
struct core_part {
    korva_settings korva;
    mips_settings mips;
    dbu_settings dbu;
    ejtag_settings ejtag;
};

// One value of every setting. A default-made record is all zeros (but probe.settle_after_reset
// and ejtag.queued_scans, which the host's table does not hold); default_settings() gives the
// built-in defaults.
struct settings_record {
    probe_settings probe;
    core_part core;
};

constexpr std::size_t setting_count = 80;

// A field of a record: exactly one of the two pointers is set.
struct setting_field {
    std::uint32_t* number;
    bool* flag;
};

// One setting. The accepted values, when there are any, come with the name that the refusal
// of any other value gives the setting.
struct setting_definition {
    std::uint32_t id;
    const char* name;
    std::uint32_t kind;
    bool boolean;
    std::uint32_t default_value;
    std::size_t accepted_count;
    std::uint32_t accepted[5];
    const char* display_name;
    setting_field (*field)(settings_record&);
};

// The settings in id order.
const setting_definition& setting_at(std::uint32_t id);

// The record with every setting at its default.
settings_record default_settings();
