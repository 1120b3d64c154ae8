/*
 * Run control of one core over its DBU: halting and resuming VPs, acknowledging resets,
 * throttling, and keeping the debug monitor loaded in the DMXSEG. Requests arrive at simple_action
 * and simple_action_enable, which hand them to the methods below. Those work along three paths:
 * the DBU's own registers (regs_), CPC, GCR, GIC and VC control registers over the ring bus
 * (read_other_core_rrb_reg and its write twin), and the monitor's command block (monitor_, over
 * window_). A halt must come before the resume that undoes it, because enter_debug records in
 * saved_running_ whether the VP was running, and resume chooses its way back from that record.
 * Waits are bounded polls against clock_; operations without support here only log or raise.
 */
#include "cores/access/dbu/target_comms_dbu.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/dbu_regs.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "cores/access/dbu/monitor/dbu_monitor_image.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_record.h"
#include "targets/mips_register_naming.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace dbu_comms_text {
// Filled in by boost::format in check_thread, whereas the texts handed to log_message are printf
// formats; an argument added to either must suit its own formatter.
const char* const thread_out_of_range =
    "Thread %u is out of range for dbu comms (at most 4 per core)";
const char* const register_no_longer_exists = "Register No longer exists\n";
const char* const rrb_index_below_range = "Register Index out of range for RRB access\n";
const char* const rrb_index_above_range = "Register Index out of range for RRB Access\n";
const char* const dbu_index_out_of_range_read = "Register Index out of range dbu regs\n";
const char* const dbu_index_out_of_range_write = "Register Index out of range for dbu regs\n";
const char* const register_index_out_of_range = "Register Index out of range\n";
const char* const unknown_memory_type = "Unknown memory type.";
const char* const only_64bit_accesses = " Only 64bit word accesses are supported.";
const char* const trace_width =
    "Trace data must be read in multiples of trace funnel width (ie 64 bytes / 512 bits";
const char* const debugm_status_not_set = "DebugMStatus does not show the VC in debug mode.";
const char* const freeze_timed_out = "Timed out waiting for thread %d to freeze.";
const char* const deret_not_reached =
    "Resume did not reach deret within the expected number of steps.";
} // namespace dbu_comms_text

namespace {

// The RRB time-out is a hundred times the DBU registers' exchange time-out.
std::uint64_t rrb_timeout_us(dbu_regs& regs) {
    // Widened to 64 bits before multiplying, so that a large setting cannot wrap. An exchange
    // time-out of 50 ms gives 50 × 100 × 1000 = 5,000,000 µs, that is 5 s.
    return std::uint64_t{regs.valid_timeout_ms()} * 100 * 1000;
}

// Turns a null pointer into a bad_parameter error at construction. The result is a plain
// reference: the object's own shared pointer, regs_, is what keeps the registers alive for window_
// and rrb_, which only refer to them.
dbu_regs& checked_regs(const std::shared_ptr<dbu_regs>& regs) {
    if (!regs) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "dbu comms need the core's DBU registers");
    }
    return *regs;
}

} // namespace

// Members are initialised in the order the class declares them, not in the order written here. The
// declaration must therefore keep regs_, default_settings_, settings_ and clock_ ahead of their
// users, and window_, whose argument goes through checked_regs, ahead of rrb_, which dereferences
// regs_ unchecked. Settings and clock passed in are held as raw pointers, so they must outlive
// this object; a null one is replaced by the built-in defaults or the system clock.
target_comms_dbu::target_comms_dbu(const setup& values)
    : target_comms(values.soc, values.core, values.chain_state), regs_(values.regs),
      default_settings_(std::make_unique<core_part>(default_settings().core)),
      settings_(values.settings != nullptr ? values.settings : default_settings_.get()),
      clock_(values.clock != nullptr ? values.clock : &access_clock::system()),
      window_(std::make_shared<dmxseg_access>(checked_regs(values.regs), settings_)),
      monitor_(
          std::make_unique<dbu_monitor>(*window_, settings_, values.soc, values.core, *clock_)),
      rrb_(*regs_, values.chain_state, values.soc, values.core, rrb_timeout_us(*regs_), *clock_,
           settings_) {
    // Until a halt records the real state, threads 0 to 3 count as running: 0xF has a 1 at each of
    // their bits. A resume with no halt before it thus goes through the monitor and does not stop
    // the VP.
    saved_running_.fill(0xF);
}

target_comms_dbu::~target_comms_dbu() = default;

// Guards the uses of a thread number as an index into saved_running_ and as a shift count. Methods
// that take a thread call it, directly or through gic_vp_bit, before they touch the hardware with
// that number.
void target_comms_dbu::check_thread(std::uint32_t thread) const {
    if (thread >= threads_per_core) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            (boost::format(dbu_comms_text::thread_out_of_range) % thread).str());
    }
}

// The running mask of the whole core as it stood when this thread was last halted, one bit per VP,
// and not a flag for the thread alone; resume picks out the bit it needs.
std::uint32_t target_comms_dbu::saved_running(std::uint32_t thread) const {
    check_thread(thread);
    return saved_running_[thread];
}

// ---- run control ----

namespace {

const char* const unknown_action_format = "Unknown action (%d)\n";
const char* const unimplemented_line = "unimplemented\n";
const char* const read_mod_wr_reg_format = "index %u: Unimplemented!!";
const char* const read_tc_list_refused = "read_tc_register_list is not supported in dbu comms";
const char* const write_tc_list_refused = "write_tc_register_list is not supported in dbu comms";
const char* const read_mod_wr_tc_refused = "read_mod_wr_tc_reg is not supported in dbu comms";
const char* const core_not_powered_line = "Core is not powered\n";
const char* const loading_monitor_line = "Loading Monitor......\n";
const char* const monitor_loaded_line = "Monitor loaded\n";
const char* const debugm_status_not_set_line = "DebugMStatus does not show the VC in debug mode\n";
const char* const self_throttle_timed_out_line = "Timeout waiting for monitor to self throttle\n";
const char* const debugm_status_format = "debug m status = 0x%08x \n";
const char* const rbheader_zero_line = "RBHeader read as 0, reading impcode then trying again.\n";
const char* const local_throttle_format = "[thread %d] setting local throttle %d\n";
const char* const freeze_timed_out_format = "Timed out waiting for thread %d to freeze.\n";
const char* const reset_acknowledged_format = "Reset Acknowledged [thread %d]\n";
const char* const reset_ack_timed_out_format = "Timeout waiting to ACK Reset [thread %d]\n";
const char* const rocc_value_format = "CPC_ROCC_CTL_REG = 0x%016llx [thread %d] \n";
const char* const vp_bit_out_of_range = "Core %d has no VP bits in the GIC debug registers";

// The registers run control reaches over the ring bus, looked up by name once.
struct run_control_registers {
    // Names are resolved under the n64 ABI, and the members below take their indices from this
    // when the table is built.
    static std::uint32_t index_of(const char* name) {
        return targets::mips::register_index(targets::abi::n64, name);
    }
    std::uint32_t cpc_rocc_ctl = index_of("cpc_rocc_ctl_reg");
    std::uint32_t cpc_cl_cmd = index_of("cpc_cl_cmd_reg");
    std::uint32_t cpc_cl_stat_conf = index_of("cpc_cl_stat_conf_reg");
    std::uint32_t cpc_cl_vp_stop = index_of("cpc_cl_vp_stop_reg");
    std::uint32_t cpc_cl_vp_run = index_of("cpc_cl_vp_run_reg");
    std::uint32_t cpc_cl_vp_running = index_of("cpc_cl_vp_running_reg");
    std::uint32_t gcr_config = index_of("gcr_config");
    std::uint32_t gcr_cl_config = index_of("gcr_cl_config");
    std::uint32_t gic_sh_dbg_config = index_of("gic_sh_dbg_config");
    std::uint32_t gic_sh_ejtag_brk = index_of("gic_sh_ejtag_brk");
    std::uint32_t gic_teamid_lo = index_of("gic_teamid_lo");
    std::uint32_t gic_teamid_hi = index_of("gic_teamid_hi");
    std::uint32_t gic_sh_teamid_ext = index_of("gic_sh_teamid_ext");
    std::uint32_t gic_sh_dint_part = index_of("gic_sh_dint_part");
    std::uint32_t gic_sh_debugm_status = index_of("gic_sh_debugm_status");
    std::uint32_t vccontrol1 = index_of("dbu_drseg_vccontrol1");
    std::uint32_t vccontrol2 = index_of("dbu_drseg_vccontrol2");
};

// The table is built at the first call and shared by every object of this class, so the name
// lookups happen once per process. Initialisation of a local static is thread-safe in C++.
const run_control_registers& reg() {
    static const run_control_registers table;
    return table;
}

// dbu_control.
constexpr std::uint32_t global_throttle_bit = 1u << 0;
// Written as 0 while the global throttle stays on, it lets the one held fetch go and the next one
// is caught again; step_to_deret walks the monitor this way.
constexpr std::uint32_t pending_access_bit = 1u << 1;

// VC control 1: the VP runs while it is non-zero; the monitor writes 0 to freeze itself.
constexpr std::uint64_t vp_unthrottled = 1;
// VC control 2.
constexpr std::uint64_t reset_acknowledge_bits = 0x3;
// Shares its register with the reset acknowledge bits, so writers read the register first and
// change only the bits they mean to.
constexpr std::uint64_t halt_after_reset_bit = 1u << 2;

// cpc_rocc_ctl_reg: the bits an acknowledgement clears (the reset cause is kept).
constexpr std::uint64_t rocc_acknowledge = 0x9FFFFFFF;
// cpc_cl_stat_conf_reg: the sequencer state (6 and 7 are powered) and the power-up policy.
constexpr unsigned seq_state_shift = 19;
// With the shift of 19, a register value of 0x00380000 gives state 7 and 0x00300000 gives state 6,
// both powered; 0x00280000 gives 5, which is not.
constexpr std::uint64_t seq_state_mask = 0xF;
constexpr unsigned power_policy_shift = 8;
constexpr std::uint64_t power_policy_mask = 0x3;
// Only cores under this policy are touched by halt_after_reset_all. It is bits 8-9 of the
// register, so 0x200 there matches.
constexpr std::uint64_t power_policy_managed = 2;
// cpc_cl_cmd_reg.
constexpr std::uint64_t cpc_power_down = 2;
constexpr std::uint64_t cpc_power_up = 3;
// The cores the ring bus addresses as destinations 0-5.
constexpr std::uint32_t ring_bus_cores = 6;

// The read-buffer header of a fetch held by the global throttle.
constexpr std::uint32_t fetch_destination = rrb_destination::dmxseg_debug;
constexpr std::uint32_t fetch_type = 2;
// The most fetches of the resuming VP that step_to_deret lets go, the DERET's own included.
// Headers that read as zero or belong to something else do not count; the time limit alone bounds
// those.
constexpr std::uint32_t deret_steps = 20;
constexpr std::uint32_t deret_timeout_factor = 20;

constexpr std::uint64_t dmxseg_address(std::uint32_t offset) {
    return dbu_monitor_block::dmxseg_base + offset;
}

// Takes the raw cpc_cl_stat_conf_reg value, so that halt_after_reset_all can test the power state
// and the power policy from a single read.
bool is_powered_state(std::uint64_t stat_conf) {
    const std::uint64_t state = (stat_conf >> seq_state_shift) & seq_state_mask;
    return state == 6 || state == 7;
}

// Vps of a core as the GCR counts them, at most the four the GIC's debug registers give it.
std::uint32_t core_threads(std::uint64_t cl_config) {
    // The field holds the count less one: 0 means one VP, and 7 means eight, which is then cut to
    // four so that loops over threads stay within what check_thread accepts.
    const std::uint64_t count = (cl_config & 0x3FF) + 1;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(count, target_comms_dbu::threads_per_core));
}

// Polls until done() or the time passes; the first look is always made.
template <typename Done>
bool poll_until(access_clock& clock, std::uint64_t timeout_us, Done done) {
    // There is no pause between looks: the time done() itself takes paces the loop. A time-out of
    // 0 still gives one look, and a look that succeeds after the deadline counts as success,
    // because the clock is read only after a failed one.
    const std::uint64_t deadline = clock.now_us() + timeout_us;
    for (;;) {
        if (done()) {
            return true;
        }
        if (clock.now_us() >= deadline) {
            return false;
        }
    }
}

std::uint64_t ms_to_us(std::uint64_t ms) {
    return ms * 1000;
}

// Bits 8 to 28 are left out of the text. The value is narrowed to 32 bits first, as the fields lie
// in the low word.
std::string decode_rocc(std::uint64_t value) {
    return dbu_field_text(static_cast<std::uint32_t>(value), {{"cpc_rocc", 31, 1},
                                                              {"reset_cause", 29, 2},
                                                              {"dbu_rocc", 7, 1},
                                                              {"cm_rocc", 6, 1},
                                                              {"core5_rocc", 5, 1},
                                                              {"core4_rocc", 4, 1},
                                                              {"core3_rocc", 3, 1},
                                                              {"core2_rocc", 2, 1},
                                                              {"core1_rocc", 1, 1},
                                                              {"core0_rocc", 0, 1}});
}

// Worked example: 0x81000203 gives "ready:1 busy:0 size:1 type:0002 command:03". Bits 27 to 29
// belong to no field here and do not show.
std::string decode_monitor_command(std::uint32_t word) {
    return dbu_field_text(
        word,
        {{"ready", 31, 1}, {"busy", 30, 1}, {"size", 24, 3}, {"type", 8, 16}, {"command", 0, 8}});
}

} // namespace

// Writes the fields as "name:hex" separated by spaces, in the order given and with leading zeros
// kept. The number of digits follows from the width, rounded up to whole nibbles: 1 and 3 bits
// take one digit, 16 bits take four.
std::string dbu_field_text(std::uint32_t value, std::initializer_list<dbu_register_field> fields) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const dbu_register_field& f : fields) {
        // The mask is built in 64 bits so that a field of the full 32 bits works; shifting a
        // 32-bit 1 by 32 would be undefined.
        const std::uint64_t v =
            (std::uint64_t{value} >> f.first) & ((std::uint64_t{1} << f.bits) - 1);
        if (!text.empty()) {
            text += ' ';
        }
        text += f.name;
        text += ':';
        for (unsigned digit = (f.bits + 3) / 4; digit > 0; --digit) {
            text += digits[(v >> (4 * (digit - 1))) & 0xF];
        }
    }
    return text;
}

// Changes some bits of the DBU control register and leaves the others as they were. With queued
// scans the register layer does the read and the write together; otherwise they are two separate
// accesses. In the stepwise form a bit named in both masks ends up clear, and the value returned
// is the one found before the change, which step_to_deret needs to restore the other bits later.
std::uint32_t target_comms_dbu::change_control(std::uint32_t set, std::uint32_t clear) {
    if (settings().ejtag.queued_scans) {
        return regs_->change_control(set, clear);
    }
    const std::uint32_t found = regs_->read_control();
    regs_->write_control((found | set) & ~clear);
    return found;
}

// The throttle covers the whole cluster, not one VP: while it is on, monitor fetches wait. One of
// the two masks is always zero, so bit 0 is the only bit that changes.
void target_comms_dbu::set_global_throttle(bool on) {
    change_control(on ? global_throttle_bit : 0u, on ? 0u : global_throttle_bit);
}

// The GIC debug registers give each core four consecutive bits. Thread 1 of core 2 is bit 1 + 4 ×
// 2 = 9, mask 0x200. Core 15 takes the last bits, 60 to 63; from core 16 on there is no bit, and
// the call raises an error, since a shift by 64 or more would be undefined.
std::uint64_t target_comms_dbu::gic_vp_bit(std::uint32_t thread) const {
    check_thread(thread);
    const std::uint64_t position = std::uint64_t{thread} + std::uint64_t{threads_per_core} * core();
    if (position >= 64) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         (boost::format(vp_bit_out_of_range) % core_index()).str());
    }
    return std::uint64_t{1} << position;
}

int target_comms_dbu::assert_reset(std::uint32_t kind, bool assert) {
    regs_->assert_reset(kind, assert);
    // A TAP reset puts the selector registers back to their reset values.
    if (kind == comms_reset::tap_state_machine || kind == comms_reset::tap_trst ||
        kind == comms_reset::tap_both) {
        rrb_.forget_selection();
    }
    // The result carries no information; it is 0 for every kind of reset.
    return 0;
}

// The meaning of the result depends on the action. Queries answer their question, halt and the
// reset acknowledgements report success, and the monitor maintenance actions return false even
// after they have done their work, so false is not by itself a failure. Hard failures come as
// exceptions.
bool target_comms_dbu::simple_action(std::uint32_t thread, std::uint32_t action) {
    // These actions only look at state and are logged at their own level, apart from those that
    // change something.
    const bool quiet = action == comms_action::is_powered || action == comms_action::is_running ||
                       action == comms_action::did_reset_occur ||
                       action == comms_action::core_is_powered ||
                       action == comms_action::thread_is_online;
    log_message(soc_index(), core_index(), quiet ? server_log_level::clam : server_log_level::debug,
                "simple_action", "action %s\n", comms_action::name(action).c_str());
    const run_control_registers& r = reg();
    switch (action) {
    case comms_action::is_powered:
        return regs_->is_powered();
    case comms_action::halt:
        return enter_debug(thread);
    case comms_action::resume:
    case comms_action::resume_no_run_check:
        resume(thread);
        return true;
    case comms_action::do_on_halt:
        prepare_monitor(thread);
        return true;
    case comms_action::do_on_resume:
    case comms_action::cache_target_info:
        return true;
    case comms_action::reset_state:
        // Both caches describe hardware state that may no longer hold, namely register values and
        // the ring bus selection, so they are dropped together.
        regs_->reset_cache();
        rrb_.forget_selection();
        return true;
    case comms_action::ack_reset:
        return ack_reset(thread);
    case comms_action::ack_reset_no_timeout:
        return ack_reset_no_timeout(thread);
    case comms_action::setup_debug_start:
        ack_reset(thread);
        monitor_->clear_entry_level();
        return true;
    case comms_action::is_big_endian:
        return is_big_endian();
    // Running here means not in debug mode. A VP that the CPC has stopped also has its status bit
    // clear and is reported as running; thread_is_online is the action that asks the CPC.
    case comms_action::is_running: {
        const std::uint64_t bit = gic_vp_bit(thread);
        return (read_other_core_rrb_reg(core(), thread, r.gic_sh_debugm_status) & bit) == 0;
    }
    case comms_action::did_reset_occur:
        // The bound on the core number keeps the shift defined; a core beyond it reports no reset.
        // The reset stays reported until an acknowledgement clears the bit.
        return core() < 64 &&
               ((read_other_core_rrb_reg(core(), 0, r.cpc_rocc_ctl) >> core()) & 1u) != 0;
    case comms_action::load_monitor:
        monitor_->load(false);
        return false;
    case comms_action::reset_command:
        monitor_->clear_command();
        return false;
    case comms_action::reset_entry_level:
        monitor_->clear_entry_level();
        return false;
    case comms_action::core_is_powered:
        return core_is_powered();
    case comms_action::thread_is_online:
        check_thread(thread);
        return ((read_other_core_rrb_reg(core(), thread, r.cpc_cl_vp_running) >> thread) & 1u) != 0;
    default:
        log_message(soc_index(), core_index(), server_log_level::error, "simple_action",
                    unknown_action_format, static_cast<int>(action));
        return false;
    }
}

// As in simple_action, the result is not a success flag for every action: both throttle actions
// return false after doing their work, as does setup_debug_start, which does nothing here. A
// freeze that times out is raised as an exception.
bool target_comms_dbu::simple_action_enable(std::uint32_t thread, std::uint32_t action,
                                            bool enable) {
    log_message(soc_index(), core_index(), server_log_level::debug, "simple_action_enable",
                "action %s enable(%d)\n", comms_action::name(action).c_str(), enable ? 1 : 0);
    switch (action) {
    case comms_action::set_halt_after_reset:
        halt_after_reset(thread, enable);
        return true;
    case comms_action::set_halt_after_reset_all:
        halt_after_reset_all(enable);
        return true;
    case comms_action::setup_debug_start:
        return false;
    case comms_action::assert_dint:
        regs_->assert_dint(enable);
        return true;
    case comms_action::set_global_throttle:
        set_global_throttle(enable);
        return false;
    case comms_action::local_throttle:
        local_throttle(thread, enable);
        return false;
    default:
        log_message(soc_index(), core_index(), server_log_level::error, "simple_action_enable",
                    unknown_action_format, static_cast<int>(action));
        return false;
    }
}

// Only warns and returns false, leaving the register as it was, whereas the register list calls
// below raise an error. A caller that needs the change made must look at the result.
bool target_comms_dbu::read_mod_wr_reg(std::uint32_t, std::uint32_t index, const integer_variant&,
                                       const integer_variant&) {
    log_message(soc_index(), core_index(), server_log_level::warning, "read_mod_wr_reg",
                read_mod_wr_reg_format, index);
    return false;
}

void target_comms_dbu::read_tc_register_list(std::uint32_t, std::uint32_t, comms::register_list&,
                                             std::uint32_t) {
    exceptions::raise_category_error(exceptions::code::command_fatal, read_tc_list_refused);
}

void target_comms_dbu::write_tc_register_list(std::uint32_t, std::uint32_t,
                                              const comms::register_list&) {
    exceptions::raise_category_error(exceptions::code::command_fatal, write_tc_list_refused);
}

bool target_comms_dbu::read_mod_wr_tc_reg(std::uint32_t, std::uint32_t, std::uint32_t,
                                          const integer_variant&, const integer_variant&) {
    exceptions::raise_category_error(exceptions::code::command_fatal, read_mod_wr_tc_refused);
}

// Nothing is written back or invalidated here; the call leaves only a log line.
void target_comms_dbu::sync_code_writes(std::uint32_t, std::uint64_t, std::uint64_t, std::uint32_t,
                                        std::uint32_t, bool) {
    log_message(soc_index(), core_index(), server_log_level::debug, "sync_code_writes", "%s",
                unimplemented_line);
}

// Always null, so a caller must be ready to do without the buffer.
std::uint32_t* target_comms_dbu::get_fast_monitor_buff(std::uint32_t) {
    log_message(soc_index(), core_index(), server_log_level::debug, "get_fast_monitor_buff", "%s",
                unimplemented_line);
    return nullptr;
}

// Asks the CPC over the ring bus for this core's sequencer state. The is_powered action is a
// different question, answered by the DBU registers.
bool target_comms_dbu::core_is_powered() {
    return is_powered_state(read_other_core_rrb_reg(core(), 0, reg().cpc_cl_stat_conf));
}

// Sets the two acknowledge bits by reading the register first, so that a halt-after-reset request
// in bit 2 survives. A core without power is skipped silently.
void target_comms_dbu::set_reset_acknowledged(std::uint32_t thread) {
    if (!core_is_powered()) {
        return;
    }
    const std::uint32_t index = reg().vccontrol2;
    const std::uint64_t value = read_other_core_rrb_reg(core(), thread, index);
    write_other_core_rrb_reg(core(), thread, index, value | reset_acknowledge_bits);
}

// Brings a VP into debug mode with a working monitor under it. The monitor image, entry level and
// command block are put in order before the break, because the VP starts to run the monitor as
// soon as it enters. Returns false when the core has no power, and raises an error when the VP
// does not show debug mode in time. The bit is computed first, so a bad thread number is refused
// before any register is touched.
bool target_comms_dbu::enter_debug(std::uint32_t thread) {
    const std::uint64_t bit = gic_vp_bit(thread);
    const run_control_registers& r = reg();
    if (!core_is_powered()) {
        log_message(soc_index(), core_index(), server_log_level::warning, "enter_debug_", "%s",
                    core_not_powered_line);
        return false;
    }
    // The result is not looked at: when the acknowledgement times out, the halt is still
    // attempted.
    ack_reset(thread);
    if (settings().dbu.force_reload_monitor || !monitor_->is_loaded_and_expected()) {
        log_message(soc_index(), core_index(), server_log_level::info, "enter_debug_", "%s",
                    loading_monitor_line);
        monitor_->load(false);
        log_message(soc_index(), core_index(), server_log_level::info, "enter_debug_", "%s",
                    monitor_loaded_line);
    }
    set_reset_acknowledged(thread);
    monitor_->clear_entry_level();
    // A command left in the block would be served by the dispatcher as soon as the VP entered the
    // monitor.
    monitor_->clear_command();

    const std::uint64_t partition = read_other_core_rrb_reg(core(), thread, r.gic_sh_dint_part);
    // The register is shared by the VPs of the cluster, so this VP's bit is added to those already
    // there. The break register below is written with the one bit alone, so that no other VP is
    // asked to stop.
    write_other_core_rrb_reg(core(), thread, r.gic_sh_dint_part, partition | bit);

    const std::uint64_t running = read_other_core_rrb_reg(core(), thread, r.cpc_cl_vp_running);
    // Must be read before the VP is started below, otherwise resume would take a VP started only
    // for debugging for one that had been running.
    saved_running_[thread] = static_cast<std::uint32_t>(running);
    if (((running >> thread) & 1u) != 0) {
        write_other_core_rrb_reg(core(), thread, r.gic_sh_ejtag_brk, bit);
    } else {
        // A VP that is not running ignores the break: start it with halt-after-reset set, so
        // that it enters debug mode as it starts.
        const std::uint64_t control2 = read_other_core_rrb_reg(core(), thread, r.vccontrol2);
        write_other_core_rrb_reg(core(), thread, r.vccontrol2, control2 | halt_after_reset_bit);
        write_other_core_rrb_reg(core(), thread, r.cpc_cl_vp_run, std::uint64_t{1} << thread);
        // Puts back the value read before the start, so that the extra bit does not halt the VP at
        // a later reset. If halt-after-reset had been asked for earlier, it is in control2 and
        // stays set.
        write_other_core_rrb_reg(core(), thread, r.vccontrol2, control2);
    }
    monitor_->set_stop_count(thread, settings().mips.stop_count_in_dm);

    // Let the VP run the monitor: its own throttle open, the cluster's global one off.
    write_other_core_rrb_reg(core(), thread, r.vccontrol1, vp_unthrottled);
    set_global_throttle(false);

    const bool in_debug_mode =
        poll_until(*clock_, ms_to_us(settings().mips.enter_debug_timeout), [&] {
            return (read_other_core_rrb_reg(core(), thread, r.gic_sh_debugm_status) & bit) != 0;
        });
    if (!in_debug_mode) {
        log_message(soc_index(), core_index(), server_log_level::exception, "enter_debug_", "%s",
                    debugm_status_not_set_line);
        dump_gic_debug_regs();
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         dbu_comms_text::debugm_status_not_set);
    }
    return true;
}

// Undoes enter_debug according to the mask it saved. With a saved mask of 0x5, thread 2 was
// running and leaves through the monitor's resume command and its DERET; thread 1 was not, and is
// stopped through the CPC without passing through the DERET.
void target_comms_dbu::resume(std::uint32_t thread) {
    check_thread(thread);
    if (((saved_running_[thread] >> thread) & 1u) != 0) {
        monitor_->resume();
        step_to_deret(thread);
        return;
    }
    // It was started only to be halted: stop it again.
    write_other_core_rrb_reg(core(), thread, reg().cpc_cl_vp_stop, std::uint64_t{1} << thread);
}

// Walks the VP from the monitor's resume point to its DERET, one fetch at a time. It expects the
// resume command to be posted already, upon which the monitor freezes itself by writing 0 to VC
// control 1. Raises a runtime_error when the DERET is not met within the step and time limits.
void target_comms_dbu::step_to_deret(std::uint32_t thread) {
    const run_control_registers& r = reg();
    const std::uint64_t command_timeout_us = ms_to_us(settings().dbu.monitor_command_timeout);
    const bool throttled = poll_until(*clock_, command_timeout_us, [&] {
        return read_other_core_rrb_reg(core(), thread, r.vccontrol1) == 0;
    });
    // A monitor that did not freeze itself is only logged, and the walk is tried all the same; if
    // the VP never gets to the DERET, the error comes from the end of the walk.
    if (!throttled) {
        const std::uint64_t status =
            read_other_core_rrb_reg(core(), thread, r.gic_sh_debugm_status);
        log_message(soc_index(), core_index(), server_log_level::error, "step_to_deret", "%s",
                    self_throttle_timed_out_line);
        log_message(soc_index(), core_index(), server_log_level::error, "step_to_deret",
                    debugm_status_format, static_cast<unsigned>(status));
    }

    // Under the global throttle every fetch of the monitor waits in the read-buffer header until
    // it is let go; walk the VP fetch by fetch to its DERET, then open both throttles.
    const std::uint32_t control = change_control(global_throttle_bit | pending_access_bit, 0);
    // The global throttle has to be on before this write. Otherwise the VP would run on as soon as
    // its own throttle opened, and its fetches could pass without being seen.
    write_other_core_rrb_reg(core(), thread, r.vccontrol1, vp_unthrottled);

    const std::uint64_t walk_timeout_us =
        command_timeout_us * deret_timeout_factor * std::uint64_t{regs_->valid_timeout_ms()};
    const std::uint64_t deadline = clock_->now_us() + walk_timeout_us;
    std::uint32_t steps = 0;
    // With queued scans, the write that lets a fetch go travels with the header read after it,
    // whose capture is the next one needed.
    const bool queued = settings().ejtag.queued_scans;
    std::optional<std::uint32_t> let_go;
    while (steps < deret_steps && clock_->now_us() < deadline) {
        std::uint64_t header = 0;
        if (let_go) {
            // Sends the release owed from the last step and reads the next header in one go. It is
            // forgotten at once, so that a zero or foreign header on the next pass leads to a
            // plain read and not to a second release.
            header = regs_->write_control_read_rbheader(*let_go);
            let_go.reset();
        } else {
            header = regs_->read_rbheader();
        }
        if (header == 0) {
            log_message(soc_index(), core_index(), server_log_level::warning, "step_to_deret", "%s",
                        rbheader_zero_line);
            regs_->read_impcode();
            continue;
        }
        // Header layout as decoded here: type in bits 62-63, destination in 56-61, core in 50-55,
        // thread in 46-49 and a 20-bit offset in 18-37, which straddles the two halves. For the
        // DERET at 0x29E8 the low six bits of the upper half are 0 and the lower half holds 0x29E8
        // << 18 = 0xA7A00000.
        const auto upper = static_cast<std::uint32_t>(header >> 32);
        const auto lower = static_cast<std::uint32_t>(header);
        const std::uint32_t destination = (upper >> 24) & 0x3F;
        const std::uint32_t type = (upper >> 30) & 0x3;
        const std::uint32_t fetch_core = (upper >> 18) & 0x3F;
        const std::uint32_t fetch_thread = (upper >> 14) & 0xF;
        const std::uint32_t offset = ((upper & 0x3F) << 14) | (lower >> 18);
        // Anything but a monitor fetch by this very VP is neither let go nor counted; the header
        // is simply read again until the time runs out.
        if (destination != fetch_destination || fetch_core != core() || fetch_thread != thread ||
            type != fetch_type) {
            continue;
        }
        // Built from the value found before the walk, so the other control bits keep their state,
        // while the throttle stays on to catch the following fetch.
        const std::uint32_t release = (control | global_throttle_bit) & ~pending_access_bit;
        ++steps;
        if (offset == dbu_monitor_image::deret_offset) {
            // Written directly even with queued scans, because no further header read follows that
            // could carry it.
            regs_->write_control(release);
            write_other_core_rrb_reg(core(), thread, r.vccontrol1, 0);
            regs_->write_control((control & ~global_throttle_bit) | pending_access_bit);
            return;
        }
        if (queued) {
            let_go = release;
        } else {
            regs_->write_control(release);
        }
    }
    if (let_go) {
        // With queued scans the loop can end, on steps or on time, with the last release still
        // unsent. Sending it leaves the DBU where the stepwise path would have left it before the
        // error is raised.
        regs_->write_control(*let_go);
    }
    throw std::runtime_error(dbu_comms_text::deret_not_reached);
}

// Makes the monitor ready to take commands from a VP that has halted. An intact image is left
// alone, but the command block is reset and the VP's own throttle opened in either case.
void target_comms_dbu::prepare_monitor(std::uint32_t thread) {
    check_thread(thread);
    const run_control_registers& r = reg();
    const std::uint64_t status = read_other_core_rrb_reg(core(), thread, r.gic_sh_debugm_status);
    if (!monitor_->is_loaded_and_expected()) {
        // A VP in debug mode runs out of the DMXSEG: hold its fetches and keep its saved state
        // while the image is replaced under it.
        std::vector<std::uint64_t> saved;
        // The whole status word is tested, so a VP in debug mode other than this thread also leads
        // to the save area being kept.
        if (status != 0) {
            set_global_throttle(true);
            saved = monitor_->read_save_area();
        }
        log_message(soc_index(), core_index(), server_log_level::info, "do_on_halt_", "%s",
                    loading_monitor_line);
        monitor_->load(false);
        log_message(soc_index(), core_index(), server_log_level::info, "do_on_halt_", "%s",
                    monitor_loaded_line);
        if (status != 0) {
            // Loading replaces the image, save area included, so the saved registers go back
            // before the throttle is released and the monitor can fetch again.
            monitor_->write_save_area(saved);
            set_global_throttle(false);
        }
    }
    monitor_->reset_command();
    write_other_core_rrb_reg(core(), thread, r.vccontrol1, vp_unthrottled);
}

// Opening is a plain write of 1 by the host. Closing goes through the monitor: the VP is asked to
// freeze itself, and the host waits for the 0 it writes to VC control 1. A core without power is
// left alone; a VP that does not freeze in time leads to a status dump and an error.
void target_comms_dbu::local_throttle(std::uint32_t thread, bool on) {
    check_thread(thread);
    if (!core_is_powered()) {
        return;
    }
    log_message(soc_index(), core_index(), server_log_level::debug, "local_throttle_",
                local_throttle_format, static_cast<int>(thread), on ? 1 : 0);
    const std::uint32_t index = reg().vccontrol1;
    if (!on) {
        write_other_core_rrb_reg(core(), thread, index, vp_unthrottled);
        return;
    }
    monitor_->freeze();
    const bool frozen = poll_until(*clock_, ms_to_us(settings().dbu.monitor_command_timeout), [&] {
        return read_other_core_rrb_reg(core(), thread, index) == 0;
    });
    if (!frozen) {
        log_message(soc_index(), core_index(), server_log_level::error, "local_throttle_",
                    freeze_timed_out_format, static_cast<int>(thread));
        dump_monitor_status_info();
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            (boost::format(dbu_comms_text::freeze_timed_out) % thread).str());
    }
}

// Repeats the acknowledgement until the reset bits read as zero or the time-out passes. VC control
// 2 is marked as acknowledged also when nothing was pending, but not after a time-out, which
// returns false.
bool target_comms_dbu::ack_reset(std::uint32_t thread) {
    check_thread(thread);
    const std::uint32_t index = reg().cpc_rocc_ctl;
    std::uint64_t value = 0;
    std::uint64_t first = 0;
    bool written = false;
    const bool cleared = poll_until(*clock_, ms_to_us(settings().mips.reset_ack_timeout), [&] {
        value = read_other_core_rrb_reg(core(), thread, index);
        // The reset cause in bits 29-30 is masked out, since it stays set after the
        // acknowledgement. A value of 0xA0000001 leaves 0x80000001 and is still pending;
        // 0x20000000 leaves 0 and is done.
        if ((value & rocc_acknowledge) == 0) {
            return true;
        }
        if (!written) {
            // Keeps the value that showed the reset, for the log; later looks overwrite value with
            // what remains.
            first = value;
            written = true;
        }
        // The constant covers the bits of every core and unit, not only this core's, so pending
        // resets of other cores are acknowledged along with it.
        write_other_core_rrb_reg(core(), thread, index, rocc_acknowledge);
        return false;
    });
    if (!cleared) {
        log_message(soc_index(), core_index(), server_log_level::error, "ack_reset_",
                    reset_ack_timed_out_format, static_cast<int>(thread));
        log_message(soc_index(), core_index(), server_log_level::error, "ack_reset_",
                    rocc_value_format, static_cast<unsigned long long>(value),
                    static_cast<int>(thread));
        return false;
    }
    if (written) {
        log_message(soc_index(), core_index(), server_log_level::error, "ack_reset_",
                    reset_acknowledged_format, static_cast<int>(thread));
        log_message(soc_index(), core_index(), server_log_level::error, "ack_reset_", "%s\n",
                    decode_rocc(first).c_str());
    }
    set_reset_acknowledged(thread);
    return true;
}

// The same acknowledgement with one write and one look back, for callers that cannot wait; false
// means bits were still set. Unlike ack_reset, it returns before touching VC control 2 when
// nothing was pending.
bool target_comms_dbu::ack_reset_no_timeout(std::uint32_t thread) {
    check_thread(thread);
    const std::uint32_t index = reg().cpc_rocc_ctl;
    const std::uint64_t first = read_other_core_rrb_reg(core(), thread, index);
    if ((first & rocc_acknowledge) == 0) {
        return true;
    }
    write_other_core_rrb_reg(core(), thread, index, rocc_acknowledge);
    if ((read_other_core_rrb_reg(core(), thread, index) & rocc_acknowledge) != 0) {
        return false;
    }
    log_message(soc_index(), core_index(), server_log_level::error, "ack_reset_no_timeout_",
                reset_acknowledged_format, static_cast<int>(thread));
    log_message(soc_index(), core_index(), server_log_level::error, "ack_reset_no_timeout_", "%s\n",
                decode_rocc(first).c_str());
    set_reset_acknowledged(thread);
    return true;
}

// Affects this one VP and only while its core has power; otherwise the request is dropped without
// an error. The acknowledge bits in the same register are kept.
void target_comms_dbu::halt_after_reset(std::uint32_t thread, bool enable) {
    check_thread(thread);
    if (!core_is_powered()) {
        return;
    }
    const std::uint32_t index = reg().vccontrol2;
    const std::uint64_t value = read_other_core_rrb_reg(core(), thread, index);
    write_other_core_rrb_reg(core(), thread, index,
                             enable ? value | halt_after_reset_bit : value & ~halt_after_reset_bit);
}

// Applies the setting to the VPs of every core of the cluster that is under the managed power
// policy. Cores without power are powered up for the register writes and powered down again
// afterwards. The reset acknowledge bits are set both when enabling and when disabling.
void target_comms_dbu::halt_after_reset_all(bool enable) {
    const run_control_registers& r = reg();
    // Only destinations 0-5 of the ring bus are cores: a larger count would address the
    // cluster's other units as cores.
    const std::uint32_t cores = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        (read_other_core_rrb_reg(core(), 0, r.gcr_config) & 0xFF) + 1, ring_bus_cores));
    // The count field holds the number of cores less one: 0x03 gives cores 0 to 3, while 0x07
    // would give eight and is cut to six. The index k replaces core() as the ring bus destination
    // in this loop.
    for (std::uint32_t k = 0; k < cores; ++k) {
        const std::uint64_t stat = read_other_core_rrb_reg(k, 0, r.cpc_cl_stat_conf);
        if (((stat >> power_policy_shift) & power_policy_mask) != power_policy_managed) {
            continue;
        }
        // Decided from the value read before the power-up and kept for the end of the pass, so
        // that a core that already had power is not switched off.
        const bool powered_here = !is_powered_state(stat);
        if (powered_here) {
            write_other_core_rrb_reg(k, 0, r.cpc_cl_vp_run, 0);
            write_other_core_rrb_reg(k, 0, r.cpc_cl_cmd, cpc_power_up);
        }
        const std::uint32_t threads = core_threads(read_other_core_rrb_reg(k, 0, r.gcr_cl_config));
        for (std::uint32_t t = 0; t < threads; ++t) {
            std::uint64_t value =
                read_other_core_rrb_reg(k, t, r.vccontrol2) | reset_acknowledge_bits;
            value = enable ? value | halt_after_reset_bit : value & ~halt_after_reset_bit;
            write_other_core_rrb_reg(k, t, r.vccontrol2, value);
        }
        if (powered_here) {
            write_other_core_rrb_reg(k, 0, r.cpc_cl_cmd, cpc_power_down);
        }
    }
}

// ---- diagnostic dumps ----

void target_comms_dbu::dump_gic_debug_regs() {
    const run_control_registers& r = reg();
    struct line {
        const char* format;
        std::uint32_t index;
    };
    const line lines[] = {
        {"GIC_SH_EJTAG_BRK     0x%016llx\n", r.gic_sh_ejtag_brk},
        {"GIC_SH_TEAMID_LO     0x%016llx\n", r.gic_teamid_lo},
        {"GIC_SH_TEAMID_HI     0x%016llx\n", r.gic_teamid_hi},
        {"GIC_SH_TEAMID_EXT    0x%016llx\n", r.gic_sh_teamid_ext},
        {"GIC_SH_DBG_CONFIG    0x%016llx\n", r.gic_sh_dbg_config},
        {"GIC_SH_DINT_PART     0x%016llx\n", r.gic_sh_dint_part},
        {"GIC_SH_DEBUGM_STATUS 0x%016llx\n", r.gic_sh_debugm_status},
    };
    for (const line& l : lines) {
        const std::uint64_t value = read_other_core_rrb_reg(core(), 0, l.index);
        // std::uint64_t need not be unsigned long long on a 64-bit platform, so the cast matches
        // the argument to the %llx conversion.
        log_message(soc_index(), core_index(), server_log_level::info, "dump_gic_debug_regs",
                    l.format, static_cast<unsigned long long>(value));
    }
}

// Logs what tells a stuck monitor from a damaged one: the two guards, the entry level, the pending
// command and the throttles. It only reads, so the state it reports is left as it was. The
// monitor's part is logged at debug level, the threads' part at exception level.
void target_comms_dbu::dump_monitor_status_info() {
    const run_control_registers& r = reg();
    const int soc = soc_index();
    const int core_number = core_index();
    const char* const source = "dump_monitor_status_info";
    const int level = server_log_level::debug;

    const std::uint64_t status = read_other_core_rrb_reg(core(), 0, r.gic_sh_debugm_status);
    log_message(soc, core_number, level, source, "GIC_SH_DEBUGM_STATUS: 0x%016llx\n",
                static_cast<unsigned long long>(status));

    const char* const correct = "(correct)\n";
    const char* const incorrect = "(incorrect)\n";
    const std::uint32_t instruction_guard =
        window_->read32(dmxseg_address(dbu_monitor_block::instruction_guard_offset));
    log_message(soc, core_number, level, source, "Monitor Instr guard: 0x%08x %s",
                instruction_guard,
                instruction_guard == dbu_monitor_image::instruction_guard ? correct : incorrect);
    // The data guard sits just past the data buffer, whose size the DMXSEG size code chose.
    const std::uint32_t data_guard_offset = monitor_->size_code() == 1
                                                ? dbu_monitor_block::small_data_guard_offset
                                                : dbu_monitor_block::large_data_guard_offset;
    const std::uint64_t data_guard = window_->read64(dmxseg_address(data_guard_offset));
    log_message(soc, core_number, level, source, "Monitor Data buffer guard: 0x%016llx %s",
                static_cast<unsigned long long>(data_guard),
                data_guard == dbu_monitor_image::data_guard ? correct : incorrect);
    const std::uint64_t entry_level =
        window_->read64(dmxseg_address(dbu_monitor_block::entry_level_offset));
    log_message(soc, core_number, level, source, "Monitor Entry level: 0x%016llx\n",
                static_cast<unsigned long long>(entry_level));
    const std::uint32_t command =
        window_->read32(dmxseg_address(dbu_monitor_block::command_offset));
    log_message(soc, core_number, level, source, "Monitor Command: %s\n",
                decode_monitor_command(command).c_str());
    // The throttle is bit 0 of the register, so the masked value prints as 0 or 1 without a shift.
    log_message(soc, core_number, level, source, "Global throttle: %d\n",
                static_cast<int>(regs_->read_control() & global_throttle_bit));

    const std::uint32_t threads = core_threads(read_other_core_rrb_reg(core(), 0, r.gcr_cl_config));
    const std::uint64_t running = read_other_core_rrb_reg(core(), 0, r.cpc_cl_vp_running);
    for (std::uint32_t t = 0; t < threads; ++t) {
        // A VP that is not running is only named, and its VC control 1 is not read.
        if (((running >> t) & 1u) == 0) {
            log_message(soc, core_number, server_log_level::exception, source,
                        "Thread %d is not running\n", static_cast<int>(t));
            continue;
        }
        const std::uint64_t throttle = read_other_core_rrb_reg(core(), t, r.vccontrol1);
        log_message(soc, core_number, server_log_level::exception, source,
                    "Thread %d local throttle: %d\n", static_cast<int>(t),
                    static_cast<int>(throttle));
    }
}
