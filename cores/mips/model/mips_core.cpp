/*
 * Answers the host's requests on one processor core: each is checked, the thread is halted where
 * the access needs it, and the work goes to the context, memory, execution or trace model or
 * straight to the comms. The context, memory, execution, profiler and status objects are built
 * outside and handed in through setters, and the accessors of the first three refuse until that
 * has happened. The connection state kept in the status object steers the rest: connecting,
 * resetting and repeated monitoring move it, and state inquiries and register lists look at it
 * before they touch the target. Target accesses that need a stopped thread run inside a
 * mips_scoped_halt, which on leaving freezes or resumes the thread as required. Registers kept by
 * the comms wrapper are dropped on connecting and around resets, because the target's values may
 * have changed by then.
 */
#include "cores/mips/model/mips_core.h"

#include "cores/access/channel_manager.h"
#include "cores/access/target_comms.h"
#include "cores/framework/memory/read_mod_write.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/host_register_list.h"
#include "cores/mips/model/memory_mips.h"
#include "cores/mips/model/pdtrace_capture.h"
#include "cores/mips/model/register_keeping_comms.h"
#include "cores/mips/model/tprofiler.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/tap/tap.h"
#include "probe_server/probe/settings_manager.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <utility>

namespace mips_core_text {
const char* const offline_endian = "Core is offline so cannot read target endian";
const char* const core_offline = "Core offline";
const char* const thread_offline = "Thread offline";
const char* const bad_system_status = "Bad system status in target inquiry";
const char* const ispram_disabled = "Cannot enable/disable isprams when core debugging is disabled";
const char* const bev_overlay_disabled =
    "Cannot update bev overlay when core debugging is disabled";
const char* const monitor_disabled = "Cannot remove monitor when core debugging is disabled";
const char* const thread_out_of_range = "Thread number out of range";
} // namespace mips_core_text

namespace {

// The setting-type mask the MIPS cores register with.
constexpr std::uint32_t settings_kinds = core_kinds::mips_core;

// Being noreturn, it lets a caller use a pointer straight after a null check that ends here.
[[noreturn]] void core_refuse(std::uint8_t code, const char* text) {
    exceptions::raise_category_error(code, text);
}

const char* const tlb_index_out_of_range = "TLB index out of range";

// Entries of a root TLB whose size Config tells whole: a classic TLB (Config.MT 1) of
// Config1.MMUSize + 1 entries, widened by Config4.MMUSizeExt when Config4.MMUExtDef is 1.
// 0 where the count is not known here (other MMU types, an FTLB). The core itself takes an
// index past the last entry modulo its size, so such an index would reach another entry.
std::uint32_t classic_tlb_entries(std::uint32_t config0, std::uint32_t config1,
                                  std::uint32_t config3, std::uint32_t config4) {
    // The MMU type is in bits 9 to 7 of Config. For a type other than 1 the answer is 0, which
    // tlb_access takes as no known limit.
    if (((config0 >> 7) & 7u) != 1) {
        return 0;
    }
    // The six-bit field holds the size less one: 15 stands for 16 entries and 63 for 64.
    std::uint32_t size = (config1 >> 25) & 0x3Fu;
    // Config4 exists only when the top bit of Config3 is set, so config4 is not looked at
    // otherwise.
    if ((config3 >> 31) != 0) {
        const std::uint32_t extension = (config4 >> 14) & 3u;
        if (extension == 1) {
            // The eight extension bits go above the six from Config1: 63 with an extension of 1
            // gives 63 | 64 = 127, so 128 entries.
            size |= (config4 & 0xFFu) << 6;
        } else if (extension != 0) {
            // An extension type of 0 adds nothing and lets the Config1 size stand; types 2 and 3
            // leave the count unknown.
            return 0;
        }
    }
    return size + 1;
}

// Picks out the three tap types that refreeze_needed treats as reached through a debug unit, for
// which a thread is frozen again after an access.
bool is_dbu_access(std::uint32_t kind) {
    return kind == tdd::tap_types::mips_oci || kind == tdd::tap_types::mips_oci_behind_mux ||
           kind == tdd::tap_types::mips_oci_apb;
}

std::uint32_t count_set_bits(std::uint32_t v) {
    std::uint32_t n = 0;
    // Each round clears the lowest set bit, so the loop runs once per set bit: binary 1011 takes
    // three rounds, and 0 takes none.
    for (; v != 0; v &= v - 1) {
        ++n;
    }
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

namespace {

// Called while the base classes are being initialised, so a missing store is refused before a
// reference to it is formed.
settings_manager& required_settings(const mips_core_setup& setup) {
    if (setup.settings == nullptr) {
        core_refuse(exceptions::code::command_fatal, "MIPS core without settings store");
    }
    return *setup.settings;
}

} // namespace

// Wraps the given transport in a register_keeping_comms and uses only the wrapper from then on, so
// that forget_kept_registers can drop what it holds. The core is not ready for register or memory
// work yet: set_models must come first.
mips_core::mips_core(const mips_core_setup& setup)
    : dcl_capable_core(setup.soc_number, setup.core_number,
                       setup.settings != nullptr ? &setup.settings->probe_values() : nullptr),
      settings_core(required_settings(setup), setup.soc_number, setup.core_number, settings_kinds),
      thread_count_(static_cast<std::int32_t>(setup.thread_count)), jtag_(setup.jtag),
      system_(setup.system), construction_value_(setup.construction_value),
      core_(static_cast<std::int32_t>(setup.core_number)), soc_(setup.soc_number),
      comms_(setup.comms ? std::make_shared<register_keeping_comms>(setup.comms) : nullptr),
      channels_(std::make_unique<channels::channel_manager>(static_cast<int>(setup.soc_number),
                                                            static_cast<int>(setup.core_number),
                                                            profiler_ring_bytes)),
      config_record_(setup.config_record) {
    // A missing transport gets through the initialisers as a null comms_ and is refused here,
    // before the trace capture is given it.
    if (!comms_) {
        core_refuse(exceptions::code::command_fatal, "MIPS core without debug transport");
    }
    // When the setup brings no record the core owns one, so later code can use config_record_
    // without a null check.
    if (config_record_ == nullptr) {
        own_record_ = std::make_unique<tdd::mips_core>();
        config_record_ = own_record_.get();
    }
    // Made in the body rather than in the initialisers, since it needs a comms_ that has passed
    // the check above.
    trace_ = std::make_unique<pdtrace_capture>(soc_, setup.core_number, *this, comms_,
                                               setup.tap_description);
}

mips_core::~mips_core() {
    release_owned();
}

// Takes the reset callback off the comms before the members go, because that callback captures
// this and uses status_. A second call finds the flag clear and the pointers null and so does
// nothing.
void mips_core::release_owned() noexcept {
    if (comms_ && callback_registered_) {
        try {
            // Registered under the same 0 as in register_reset_callback, so the do-nothing
            // function stands in for the one that captures this. The catch is needed because an
            // exception leaving a noexcept function ends the process.
            comms_->register_basic_callback(0, [](std::uint32_t, bool) {});
        } catch (...) {
            // The comms are going too; nothing calls the old callback any more.
        }
        callback_registered_ = false;
    }
    // The order matters: the models refer to the comms and to each other.
    trace_.reset();
    execution_.reset();
    context_.reset();
    memory_.reset();
    profiler_.reset();
    channels_.reset();
    comms_.reset();
    status_.reset();
}

// The cast gives null when comms_ is already released, and the call then does nothing.
void mips_core::forget_kept_registers() noexcept {
    if (auto* keeping = dynamic_cast<register_keeping_comms*>(comms_.get())) {
        keeping->forget();
    }
}

// Takes sole ownership of the context and memory models and a share of the execution model.
// Earlier models are replaced, so references got from the accessors before this call must not be
// used after it. A null argument makes the matching accessor refuse again.
void mips_core::set_models(std::unique_ptr<class context> ctx, std::unique_ptr<memory_mips> memory,
                           std::shared_ptr<execution_mips> execution) {
    context_ = std::move(ctx);
    memory_ = std::move(memory);
    execution_ = std::move(execution);
}

void mips_core::set_profiler(std::unique_ptr<tprofiler> profiler) {
    profiler_ = std::move(profiler);
}

void mips_core::set_status(std::unique_ptr<core_status> status) {
    status_ = std::move(status);
}

// Has the comms report target resets to this core. The callback holds a bare this pointer, so it
// must not outlive the core; callback_registered_ tells release_owned that there is one to remove.
void mips_core::register_reset_callback() {
    comms_->register_basic_callback(0, [this](std::uint32_t thread, bool flag) {
        // A reset reported while there is no status object is not recorded, but the rest of the
        // handling still runs.
        if (status_) {
            status_->record_reset();
        }
        // Only a report with the flag clear leads on to the TAP reset. It repeats the last reset
        // type, so that the halt-after-reset choice made for that type is applied again.
        if (!flag) {
            cpc_probe_mode(thread, last_reset_type_);
        }
    });
    callback_registered_ = true;
}

// ---------------------------------------------------------------------------------------------
// Accessors

class context& mips_core::context() {
    // Refusing here means callers never hold a null reference; execution() and memory() follow the
    // same pattern for their models.
    if (!context_) {
        core_refuse(exceptions::code::command_fatal, "MIPS core without register context");
    }
    return *context_;
}

execution_mips& mips_core::execution() {
    if (!execution_) {
        core_refuse(exceptions::code::command_fatal, "MIPS core without execution model");
    }
    return *execution_;
}

memory_mips& mips_core::memory() {
    if (!memory_) {
        core_refuse(exceptions::code::command_fatal, "MIPS core without memory model");
    }
    return *memory_;
}

// The tap type comes from this SoC's row in the chain table. Without a table, or with a SoC number
// past its last row, plain EJTAG is assumed.
std::uint32_t mips_core::access_kind() const {
    if (system_ != nullptr && soc_ < system_->rows.size()) {
        return system_->rows[soc_].tap_type;
    }
    return tdd::tap_types::mips_ejtag;
}

// A SoC without a row in the chain table counts as having a single core.
std::uint32_t mips_core::soc_core_count() const {
    if (system_ != nullptr && soc_ < system_->rows.size()) {
        return system_->rows[soc_].core_count;
    }
    return 1;
}

// The downcast is valid only for a record of MIPS form, so an absent first core or one of another
// form gives back this core's own record. A caller can compare addresses to tell whether it got a
// different record.
tdd::mips_core& mips_core::core0_config_record() {
    if (system_ != nullptr && soc_ < system_->rows.size()) {
        const auto& cores = system_->rows[soc_].cores;
        if (!cores.empty() && cores.front() && cores.front()->form() == tdd::core_form::mips) {
            return static_cast<tdd::mips_core&>(*cores.front());
        }
    }
    return *config_record_;
}

// Thread numbers index the per-thread tables, so the limit is max_threads. How many threads this
// core really has is not compared here.
void mips_core::check_thread(std::uint32_t thread) {
    if (thread >= max_threads) {
        core_refuse(exceptions::code::bad_parameter, mips_core_text::thread_out_of_range);
    }
}

std::int32_t mips_core::bound_tc(std::uint32_t thread) const {
    check_thread(thread);
    return bound_tc_[thread];
}

void mips_core::set_bound_tc(std::uint32_t thread, std::int32_t tc) {
    check_thread(thread);
    bound_tc_[thread] = tc;
}

// Returns a reference into the table, so callers change the pending state in place. Both indexes
// are checked before the table is touched.
mips_core::fdc_pending& mips_core::fdc_state(std::uint32_t thread, std::uint32_t channel) {
    check_thread(thread);
    if (channel >= fdc_channels) {
        core_refuse(exceptions::code::bad_parameter, "FDC channel out of range");
    }
    return fdc_[thread][channel];
}

// Uses guest 0 and TC -1, which means the thread's own TC, and narrows the value to 32 bits. It
// does not halt the thread: a caller that needs one halted takes a mips_scoped_halt first, as
// tlb_access does.
std::uint32_t mips_core::read_reg32(std::uint32_t thread, std::uint32_t index) {
    return context().read_register(thread, 0, -1, index).to_uint32();
}

void mips_core::write_reg32(std::uint32_t thread, std::uint32_t index, std::uint32_t value) {
    context().write_register(thread, 0, -1, index, integer_variant(value));
}

// ---------------------------------------------------------------------------------------------
// Configuration queries

bool mips_core::coprocessor_usable(std::uint32_t thread, unsigned n) {
    // The usable bits of coprocessors 0 to 3 are Status bits 28 to 31, so coprocessor 1 is tested
    // at bit 29. A larger number would shift past the end of the word.
    if (n > 3) {
        return false;
    }
    return ((read_reg32(thread, mips_reg::status) >> (28 + n)) & 1u) != 0;
}

// Looks at the cached Config3 and so needs no target access; it says only that the DSP extension
// is present. dsp_enabled adds the live enable bit, Status bit 24.
bool mips_core::has_dsp() const noexcept {
    return ((config_[3] >> 10) & 1u) != 0;
}

bool mips_core::dsp_enabled(std::uint32_t thread) {
    return has_dsp() && ((read_reg32(thread, mips_reg::status) >> 24) & 1u) != 0;
}

bool mips_core::has_msa() const noexcept {
    return ((config_[3] >> 28) & 1u) != 0;
}

bool mips_core::msa_enabled(std::uint32_t thread) {
    if (!has_msa()) {
        return false;
    }
    // Config5 is read from the target because software can switch the MSA enable, bit 27, at run
    // time.
    const std::uint32_t config5 = read_reg32(thread, mips_reg::config5);
    // On processors whose PRId has 0x99 in bits 15 to 8, a Config5 of all ones counts as not
    // enabled; without this test its bit 27 would read as set.
    if (config5 == 0xFFFFFFFFu && ((prid_ >> 8) & 0xFFu) == 0x99u) {
        return false;
    }
    return ((config5 >> 27) & 1u) != 0;
}

bool mips_core::has_vz() const noexcept {
    return ((config_[3] >> 23) & 1u) != 0;
}

// The base register is read only when Config3 bit 29 says that it exists. A base of zero also
// counts as having no coherence manager.
bool mips_core::has_cm() {
    if (((config_[3] >> 29) & 1u) == 0) {
        return false;
    }
    return read_reg32(0, mips_reg::cmgcrbase) != 0;
}

// The field in bits 29 to 26 is the number of the highest shadow set, so 0 means that there is
// only the ordinary register set.
bool mips_core::has_shadow_register_sets(std::uint32_t thread) {
    return ((read_reg32(thread, mips_reg::srsctl) >> 26) & 0xFu) != 0;
}

// GuestCtl0 exists only with the virtualization extension, hence the test before the read. The
// answer is true when bit 9 is clear, and tlb_access then has GuestCtl1 handled along with the
// entry.
bool mips_core::root_asid_dealias_off(std::uint32_t thread) {
    if (!has_vz()) {
        return false;
    }
    return ((read_reg32(thread, mips_reg::guestctl0) >> 9) & 1u) == 0;
}

bool mips_core::in_guest_mode(std::uint32_t thread) {
    if (!has_vz()) {
        return false;
    }
    // The guest mode bit alone is not enough: with EXL or ERL set in the root Status (mask 0x6),
    // the processor runs in root mode. So GuestCtl0 bit 31 set together with a Status of 0x2 gives
    // false.
    if (((read_reg32(thread, mips_reg::guestctl0) >> 31) & 1u) == 0) {
        return false;
    }
    return (read_reg32(thread, mips_reg::status) & 0x6u) == 0;
}

std::uint32_t mips_core::guest_id_bits() {
    if (!has_vz()) {
        return 0;
    }
    // Finds the width of the guest ID by writing ones to its eight bits and counting those that
    // stay set: a read-back of 0x07 means 3 bits. The original value is written back afterwards,
    // because the register holds the ID in use.
    const std::uint32_t original = read_reg32(0, mips_reg::guestctl1);
    write_reg32(0, mips_reg::guestctl1, original | 0xFFu);
    const std::uint32_t probed = read_reg32(0, mips_reg::guestctl1);
    write_reg32(0, mips_reg::guestctl1, original);
    return count_set_bits(probed & 0xFFu);
}

// Needs trace logic, Config3 bit 0, and a known configuration word whose low four bits are above
// 5: a word ending in 6 qualifies, one ending in 5 does not. The not_given mark is ruled out first
// so that its bits are not read as a real value.
bool mips_core::trace_has_sdb_config() {
    if ((config_[3] & 1u) == 0) {
        return false;
    }
    const std::uint32_t tcbconfig = config_record_->tcbconfig;
    return tcbconfig != tdd::not_given && (tcbconfig & 0xFu) > 5;
}

// Refuses only the offline state. mips_scoped_halt calls this before halting, so that no halt is
// tried on a thread that is offline.
void mips_core::check_thread_online(std::uint32_t thread) {
    if (execution().thread_state(thread) == mips_thread_state::thread_offline) {
        core_refuse(exceptions::code::not_available, mips_core_text::thread_offline);
    }
}

// On these cores a thread halted for an access must be frozen again afterwards;
// mips_scoped_halt::restore asks this on its way out.
bool mips_core::refreeze_needed() const {
    return is_dbu_access(access_kind()) || mt_present_;
}

// The answer is the byte order alone. It is not known until debug support is enabled, so the
// request is refused before then rather than answered with a default.
std::uint32_t mips_core::read_core_config() {
    if (!debug_enabled_) {
        core_refuse(exceptions::code::not_available, mips_core_text::offline_endian);
    }
    return static_cast<std::uint32_t>(big_endian_);
}

std::uint32_t mips_core::thread_count() {
    return static_cast<std::uint32_t>(thread_count_);
}

std::uint32_t mips_core::status_flags() {
    return status_ ? status_->flags() : 0;
}

void mips_core::reset_event_history() {
    if (status_) {
        status_->clear_history();
    }
}

// In the coherence manager's numbering 31 is the trace control block registers and 32 the trace
// data. Accesses of these types leave a running thread running.
bool mips_core::access_needs_halt(std::uint32_t memory_type) {
    return memory_type != 31 && memory_type != 32;
}

channels::channel_manager& mips_core::channel() {
    return *channels_;
}

// ---------------------------------------------------------------------------------------------
// Connection, start-up and reset

void mips_core::apply_boot_mode(std::uint32_t thread, std::uint32_t type) {
    // Types 2 and 3 switch halt-after-reset off and on through the single action. Types 4 to 6 use
    // the action for all: 4 follows the probe setting, 5 forces it on and 6 forces it off. Other
    // types leave the setting alone.
    switch (type) {
    case 2:
        comms_->simple_action_enable(thread, comms_action::set_halt_after_reset, false);
        break;
    case 3:
        comms_->simple_action_enable(thread, comms_action::set_halt_after_reset, true);
        break;
    case 4:
        comms_->simple_action_enable(thread, comms_action::set_halt_after_reset_all,
                                     probe_settings().probe.halt_after_reset);
        break;
    case 5:
        comms_->simple_action_enable(thread, comms_action::set_halt_after_reset_all, true);
        break;
    case 6:
        comms_->simple_action_enable(thread, comms_action::set_halt_after_reset_all, false);
        break;
    default:
        break;
    }
    // Kept even for types that changed nothing, since the reset callback later passes it back
    // through cpc_probe_mode.
    last_reset_type_ = type;
}

void mips_core::cpc_probe_mode(std::uint32_t thread, std::uint32_t type) {
    const std::uint32_t kind = access_kind();
    // Applies only when the probe is set to reset the TAP as well, and not to cores reached
    // through an MDH or a CoreSight DAP; for those the boot mode is left untouched too.
    if (!probe_settings().probe.reset_tap_too || kind == tdd::tap_types::mips_mdh ||
        kind == tdd::tap_types::arm_csight_dap) {
        return;
    }
    comms_->assert_reset(comms_reset::tap_state_machine, false);
    log_message(static_cast<int>(soc_), core_, server_log_level::info, "cpc_probe_mode",
                "CPC Probe Mode TAP reset\n");
    // Follows the TAP reset, so that the halt-after-reset request is made to the TAP in its state
    // after that reset.
    apply_boot_mode(thread, type);
}

void mips_core::print_startup_options() {
    const char* source = "print_startup_options";
    log_message(static_cast<int>(soc_), core_, server_log_level::info, source,
                "    Startup options:\n");
    // The argument supplies the start of the word: H gives "Halt after target reset." and "Do not
    // h" gives "Do not halt after target reset."
    log_message(static_cast<int>(soc_), core_, server_log_level::info, source,
                "      %salt after target reset.\n",
                probe_settings().probe.halt_after_reset ? "H" : "Do not h");
    log_message(static_cast<int>(soc_), core_, server_log_level::info, source,
                "      JTAG clock frequency %uHz\n", jtag_ ? jtag_->jtag_clock() : 0u);
}

// Returns false only when the target is powered off or held in reset. A core whose debug support
// cannot be enabled is marked offline and still gives true, so callers must look at the status to
// learn whether the core can be debugged.
bool mips_core::target_reset_and_startup(bool do_reset) {
    const char* source = "target_reset_and_startup";
    const int soc = static_cast<int>(soc_);
    print_startup_options();
    status().refresh();
    const std::uint8_t state = status().state();
    if (state == core_life::powered_off || state == core_life::in_reset) {
        reset_state();
        log_message(soc, core_, server_log_level::warning, source,
                    state == core_life::powered_off ? "Target is powered off.\n"
                                                    : "Target is currently in a reset state.\n");
        // Set again after reset_state, so that later requests see the condition found at the start
        // whatever reset_state left behind.
        status().set_state(state);
        return false;
    }
    if (do_reset) {
        // Type 4 is the one that apply_boot_mode ties to the probe's halt_after_reset setting.
        reset_target(0, 4);
    }
    reset_state();
    // The argument is true only if a reset was asked for just now and the probe is set to halt
    // after it. Without a reset it is false, whatever the setting says.
    if (enable_debug_support(do_reset && probe_settings().probe.halt_after_reset)) {
        log_message(soc, core_, server_log_level::info, source, "Debug support enabled.\n");
        status().set_state(core_life::online);
        return true;
    }
    log_message(soc, core_, server_log_level::error, source, "Enable debug support failed.\n");
    log_message(soc, core_, server_log_level::warning, source, "marking core offline.\n");
    status().set_flag(core_status_flag::offline_mark, true);
    tdd::mips_core& own = *config_record_;
    tdd::mips_core& first = core0_config_record();
    // An offline core other than core 0 borrows from core 0 the values its own record lacks. The
    // address comparison leaves out the case where core0_config_record fell back to this very
    // record.
    if (core_ != 0 && &first != &own) {
        // Replaces a word only while it is marked not_given, so what was read from this core
        // itself is kept.
        auto take = [](std::uint32_t& word, std::uint32_t from) {
            if (word == tdd::not_given) {
                word = from;
            }
        };
        take(own.dcr, first.dcr);
        take(own.prid, first.prid);
        // The configuration words are taken as a set and judged by the first: once config[0] is
        // known, none of them is replaced.
        if (own.config[0] == tdd::not_given) {
            own.config = first.config;
        }
        take(own.mvp_conf0, first.mvp_conf0);
        take(own.num_vcs, first.num_vcs);
        take(own.bev_overlay_base, first.bev_overlay_base);
        take(own.bev_overlay_size, first.bev_overlay_size);
    } else if (own.mvp_conf0 == tdd::not_given) {
        // With no other record to borrow from, an unknown MVPConf0 becomes 0, so that later
        // readers do not take the not_given mark for register contents.
        own.mvp_conf0 = 0;
    }
    status().set_state(core_life::offline);
    return true;
}

void mips_core::on_connect_target(std::uint32_t option) {
    // Values kept from an earlier connection may no longer match the target.
    forget_kept_registers();
    // A nonzero option has the connection itself entered in the status as a reset.
    if (option != 0) {
        status().record_reset();
    }
    status().set_flag(core_status_flag::reset_now, false);
    log_message(static_cast<int>(soc_), core_, server_log_level::info, "on_connect_target",
                "Attempting to connect to the target...\n");
    // A failure is logged and not thrown; the reason stays in the status, where get_state reports
    // it to the host.
    if (!target_reset_and_startup(probe_settings().probe.reset_on_connect)) {
        log_message(static_cast<int>(soc_), core_, server_log_level::error, "on_connect_target",
                    "Error, target reset was not successful!\n");
    }
}

void mips_core::reset(std::uint32_t thread, reset_type type, std::uint32_t) {
    forget_kept_registers();
    const int soc = static_cast<int>(soc_);
    log_message(soc, core_, server_log_level::info, "reset", "reset\n");
    check_thread(thread);
    try {
        execution_mips& ex = execution();
        // Without teams only a thread that is not running needs preparing. Not running covers
        // frozen as well as halted, so a frozen thread is first brought back to a plain halt, and
        // then the actions due before a resume are done.
        if (team_count_ == 0) {
            if (!ex.is_running(thread)) {
                if (ex.frozen(thread)) {
                    ex.halt_thread(thread, false);
                }
                comms_->simple_action(thread, comms_action::do_on_resume);
            }
        } else {
            // Teams are handled as a pair of threads: thread 0 has thread 1 as its partner, and
            // any other thread has thread 0. The partner is stopped only if the core has such a
            // thread and it is running.
            const std::uint32_t other = thread == 0 ? 1 : 0;
            if (other < static_cast<std::uint32_t>(thread_count_) && ex.is_running(other)) {
                ex.halt_thread(other, false);
                ex.disable_cross_trigger(other);
                ex.freeze(other, false);
            }
            if (!ex.is_running(thread)) {
                if (ex.frozen(thread)) {
                    ex.halt_thread(thread, false);
                }
                ex.disable_cross_trigger(thread);
                comms_->simple_action(thread, comms_action::do_on_resume);
            } else {
                ex.halt_thread(thread, false);
                ex.disable_cross_trigger(thread);
            }
        }
    } catch (const std::exception&) {
        // The reset goes ahead whatever state the threads were left in.
    }
    status().refresh();
    // Read before the reset and kept in a local, because it both decides whether the reset is made
    // and is set again at the end.
    const std::uint8_t state = status().state();
    if (state == core_life::powered_off) {
        log_message(soc, core_, server_log_level::warning, "reset", "Target is powered off.\n");
    } else if (state == core_life::in_reset) {
        log_message(soc, core_, server_log_level::warning, "reset",
                    "Target is currently in a reset state.\n");
    } else {
        reset_target(thread, static_cast<std::uint32_t>(type));
    }
    // An online core therefore counts as online again after its reset, and one found powered off
    // or in reset keeps that state.
    status().set_state(state);
}

// With teams, each thread is halted, taken off the cross trigger and frozen before the other core
// resets. other_core_reset is the counterpart that puts the cross triggers back. Without teams the
// threads are left alone.
void mips_core::prepare_other_core_reset(reset_type) {
    forget_kept_registers();
    if (team_count_ == 0) {
        return;
    }
    execution_mips& ex = execution();
    // Bounded by max_threads too, since larger thread numbers have no place in the per-thread
    // tables.
    for (std::uint32_t t = 0; t < thread_count() && t < max_threads; ++t) {
        ex.halt_thread(t, false);
        ex.disable_cross_trigger(t);
        ex.freeze(t, false);
    }
}

void mips_core::other_core_reset(reset_type type) {
    forget_kept_registers();
    log_message(static_cast<int>(soc_), core_, server_log_level::info, "other_core_reset",
                "Other core issued hard reset (type %u)\n", static_cast<unsigned>(type));
    execution_mips& ex = execution();
    // What was known of the threads no longer holds after the reset, so it goes before anything
    // below asks for it.
    ex.forget_thread_states();
    status().set_state(core_life::online);
    // Replaces the type of this core's own last reset, so that the reset callback repeats the mode
    // of the reset that really took place.
    last_reset_type_ = static_cast<std::uint32_t>(type);
    if (team_count_ != 0) {
        // Finds out the thread states afresh after they were forgotten; the loop below relies on
        // them to put the cross trigger back only on threads that run.
        ex.background_monitor();
        for (std::uint32_t t = 0; t < thread_count() && t < max_threads; ++t) {
            if (ex.is_running(t)) {
                ex.restore_cross_trigger(t, t, true);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Monitoring and state

bool mips_core::monitor_target(std::uint32_t, bool) {
    // One round of watching: refreshes the status, tries to win back a core that is not online,
    // and does the background work for one that is. The result is true on every path, so the
    // outcome is to be read from the status.
    const int soc = static_cast<int>(soc_);
    status().refresh();
    std::uint8_t state = status().state();
    // In the other states, such as powered off or held in reset, there is nothing to poll, and the
    // state is left as refresh found it.
    if (state != core_life::powered && state != core_life::online && state != core_life::offline) {
        return true;
    }
    if (state != core_life::online) {
        const bool reset_seen = comms_->simple_action(0, comms_action::did_reset_occur);
        // A reset seen since the last look, or a powered core, is enough to count as online, and
        // the round goes on to the background work. The power question is not asked once a reset
        // was seen.
        if (reset_seen || comms_->simple_action(0, comms_action::core_is_powered)) {
            status().set_state(core_life::online);
            state = core_life::online;
        } else {
            // Spaces out the attempts below, which disturb the core. With a limit of 3, for
            // example, three rounds only count up and return, and the fourth clears the counter
            // and tries.
            if (offline_retry_counter_ != offline_retries) {
                ++offline_retry_counter_;
                return true;
            }
            offline_retry_counter_ = 0;
            // Without debug support no thread can be halted to test the core, so its basic
            // information is read again instead. A failure is only logged, and the next attempt
            // comes after another full count.
            if (!debug_enabled_) {
                try {
                    cache_mips_info(false);
                } catch (const std::exception& e) {
                    log_message(soc, core_, server_log_level::exception, "monitor_target", "%s\n",
                                e.what());
                }
                return true;
            }
            try {
                execution_mips& ex = execution();
                // If the halt fails, the core counts as still away and no register is read.
                if (!ex.halt_thread(0, false)) {
                    return true;
                }
                const std::uint32_t prid = read_reg32(0, mips_reg::prid);
                // The processor ID serves as proof of life: it must equal the known one, unless
                // none is known yet. Any other value leaves the core offline.
                if (prid == prid_ || prid_ == 0) {
                    log_message(soc, core_, server_log_level::warning, "monitor_target",
                                "Core has come back online\n");
                    status().set_state(core_life::online);
                }
                // Undoes the halt made for the test, whether or not the ID matched.
                ex.resume_thread(0, 0, -1, 0);
            } catch (const std::exception& e) {
                log_message(soc, core_, server_log_level::exception, "monitor_target", "%s\n",
                            e.what());
            }
            return true;
        }
    }
    // Power is asked about first, so the background monitor does not run on a core without it. If
    // either answers false the core is marked offline, and later rounds take the retry path above.
    if (comms_->simple_action(0, comms_action::core_is_powered) &&
        execution().background_monitor()) {
        if (profiler_) {
            profiler_->run(soc_, static_cast<std::uint32_t>(core_));
        }
        poll_fdc();
        // Bits 0 and 8 of Config3 announce the two kinds of trace logic; with neither there is no
        // trace data to look after.
        if ((config_[3] & 0x101u) != 0) {
            trace_->monitor_trace_data();
        }
        return true;
    }
    status().set_state(core_life::offline);
    return true;
}

core_state mips_core::get_state(std::uint32_t thread, std::int32_t tc_id, bool full) {
    const int soc = static_cast<int>(soc_);
    core_state record;
    const std::uint8_t state = status().state();
    // Every state but online is answered from the status alone, without touching the target. A
    // value the switch does not know is refused as fatal.
    switch (state) {
    case core_life::not_connected:
        record.state = core_state_code::running_no_debug;
        return record;
    case core_life::powered:
        record.state = core_state_code::target_not_ready;
        return record;
    case core_life::powered_off:
        record.state = core_state_code::powered_off;
        return record;
    case core_life::in_reset:
        record.state = core_state_code::in_reset;
        return record;
    case core_life::offline:
    case core_life::no_debug_access:
        record.state = core_state_code::core_offline;
        return record;
    case core_life::online:
        break;
    default:
        log_message(soc, core_, server_log_level::error, "get_state",
                    "Bad system status in target inquiry\n");
        core_refuse(exceptions::code::command_fatal, mips_core_text::bad_system_status);
    }
    check_thread(thread);
    // Registers can be read only from a thread that is not running, so a running thread, like an
    // inquiry that is not full, gets the default record.
    if (execution().is_running(thread) || !full) {
        return record;
    }
    if (tc_id == 0xFFFF) {
        log_message(255, 255, server_log_level::warning, "thread_guest_tc_id",
                    "!!! tc-id = 0xffff did we miss a sign extension ? !!!\n");
    }
    try {
        // 0xFFFF is the 16-bit form of "the thread's own TC".
        read_thread_state(record, thread, 0, tc_id == 0xFFFF ? -1 : tc_id);
    } catch (const exceptions::base_exception& e) {
        log_message(soc, core_, server_log_level::exception, "get_state", "%s\n", e.what());
        status().set_state(core_life::offline);
        log_message(soc, core_, server_log_level::error, "get_state",
                    "Inquiry Failed, setting offline ! \n");
        // The failed read may have filled part of the record, so it starts afresh and carries
        // nothing but the offline code.
        record = core_state{};
        record.state = core_state_code::core_offline;
    }
    return record;
}

// ---------------------------------------------------------------------------------------------
// Registers

void mips_core::read_register_list(std::uint32_t thread, std::uint32_t guest_id,
                                   std::uint32_t tc_id, const register_list_out& registers) {
    check_thread(thread);
    // Decoding and the check for room come before the halt, so a malformed request does not
    // disturb the thread.
    host_register_list list = decode_register_entries(registers.entries);
    check_register_room(list, registers.values);
    const bool needed = registers_need_halt(list.indexes);
    // An offline core refuses only lists that need a halt; other registers are still tried.
    if (needed && status().state() == core_life::offline) {
        core_refuse(exceptions::code::not_available, mips_core_text::core_offline);
    }
    {
        // The inner scope ends the halt before values go to the host. A failure to freeze or
        // resume the thread is thrown there, and the reply is then not filled.
        mips_scoped_halt halt(*this, thread, needed);
        comms::register_list run(list.entries, list.values);
        context().read_register_list(thread, guest_id, context_tc(tc_id), run);
    }
    store_register_values(list, registers.values);
}

void mips_core::write_register_list(std::uint32_t thread, std::uint32_t guest_id,
                                    std::uint32_t tc_id, const register_list_in& registers) {
    check_thread(thread);
    host_register_list list = decode_register_entries(registers.entries);
    load_register_values(list, registers.values);
    const bool needed = registers_need_halt(list.indexes);
    if (needed && status().state() == core_life::offline) {
        core_refuse(exceptions::code::not_available, mips_core_text::core_offline);
    }
    // The error path reports the registers as written too, because some may have changed before
    // the failure. The halt lives inside the try block, so it has already been undone when either
    // report is made. The other register writers here follow the same pattern.
    try {
        mips_scoped_halt halt(*this, thread, needed);
        comms::register_list run(list.entries, list.values);
        context().write_register_list(thread, guest_id, context_tc(tc_id), run);
    } catch (...) {
        on_registers_written(thread, list.indexes);
        throw;
    }
    on_registers_written(thread, list.indexes);
}

void mips_core::read_mod_write_registers(std::uint32_t thread, std::uint32_t guest_id,
                                         std::uint32_t tc_id, const rmw_operation& operation,
                                         std::uint64_t new_value, std::uint64_t modify_mask,
                                         const register_list_out& old_values,
                                         const register_list_out& new_values) {
    check_thread(thread);
    host_rmw_lists lists = decode_rmw_lists(operation, old_values, new_values);
    host_register_list& old_list = lists.old_list;
    host_register_list& new_list = lists.new_list;
    // The old list alone decides on the halt and is what gets reported as written, so its indexes
    // must name the registers being changed whether or not the host wants their old values.
    const bool needed = registers_need_halt(old_list.indexes);
    if (needed && status().state() == core_life::offline) {
        core_refuse(exceptions::code::not_available, mips_core_text::core_offline);
    }
    const std::uint32_t flags = context_rmw_flags(operation);
    try {
        mips_scoped_halt halt(*this, thread, needed);
        comms::register_list old_run(old_list.entries, old_list.values);
        comms::register_list new_run(new_list.entries, new_list.values);
        context().read_mod_write_registers(thread, guest_id, context_tc(tc_id), flags, new_value,
                                           modify_mask, old_run, new_run);
    } catch (...) {
        on_registers_written(thread, old_list.indexes);
        throw;
    }
    on_registers_written(thread, old_list.indexes);
    // Reached only on success, so a failed operation stores no results for the host.
    store_rmw_values(lists, operation, old_values, new_values);
}

bool mips_core::access_context(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                               std::uint32_t context_id, std::uint16_t size, reply_area buffer,
                               bool read) {
    check_thread(thread);
    // A size of 0 is accepted even with a null buffer; otherwise the buffer must exist and hold
    // the whole block.
    if (size > buffer.capacity || (size != 0 && buffer.data == nullptr)) {
        core_refuse(exceptions::code::bad_parameter, "Context does not fit the buffer");
    }
    bool result = false;
    try {
        mips_scoped_halt halt(*this, thread, true);
        result = context().context_block(thread, guest_id, context_tc(tc_id), buffer.data, size,
                                         context_id, 0, read);
    } catch (...) {
        // Writing context 0 is reported as a change of the program counter, also when it failed
        // part way. Reads and other contexts report nothing.
        if (!read && context_id == 0) {
            on_registers_written(thread, {mips_reg::pc});
        }
        throw;
    }
    if (!read && context_id == 0) {
        on_registers_written(thread, {mips_reg::pc});
    }
    return result;
}

integer_variant mips_core::read_register(std::uint32_t thread, std::uint32_t guest_id,
                                         std::uint32_t tc_id, std::uint32_t register_id) {
    check_thread(thread);
    // The core state is not tested here as it is for lists; when a halt is needed,
    // mips_scoped_halt checks that the thread is online.
    mips_scoped_halt halt(*this, thread, registers_need_halt({register_id}));
    return context().read_register(thread, guest_id, context_tc(tc_id), register_id);
}

void mips_core::read_var_len_register(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                      std::uint32_t register_id, std::uint32_t size,
                                      reply_area buffer, std::uint32_t) {
    check_thread(thread);
    if (size > buffer.capacity || (size != 0 && buffer.data == nullptr)) {
        core_refuse(exceptions::code::bad_parameter, "Register does not fit the buffer");
    }
    // Rounded up to whole words and zeroed: 6 bytes take two words, and the comms are asked for 48
    // bits.
    std::vector<std::uint32_t> words((size + 3) / 4, 0);
    {
        mips_scoped_halt halt(*this, thread, registers_need_halt({register_id}));
        // One read of size bytes: a count of several would make the comms fill a whole value
        // per read, past the end of words.
        comms_->read_var_len_reg(thread, register_id, size * 8, words.data(), 1);
    }
    for (std::uint32_t i = 0; i < size; ++i) {
        // Takes the bytes from each word lowest first, whatever the byte order of the machine this
        // runs on: 0x44332211 gives 11, 22, 33, 44. Byte 5 comes from word 1 shifted right by 8.
        buffer.data[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    }
}

void mips_core::write_register(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                               std::uint32_t register_id, const integer_variant& value) {
    check_thread(thread);
    try {
        mips_scoped_halt halt(*this, thread, registers_need_halt({register_id}));
        context().write_register(thread, guest_id, context_tc(tc_id), register_id, value);
    } catch (...) {
        on_registers_written(thread, {register_id});
        throw;
    }
    on_registers_written(thread, {register_id});
}

// ---------------------------------------------------------------------------------------------
// Memory and TLB

std::uint32_t mips_core::read_mod_write(std::uint32_t thread, std::uint32_t,
                                        std::uint32_t operation_count, std::uint32_t memory_type,
                                        std::uint32_t, const rmw_operation& op,
                                        std::uint32_t element_size, std::uint64_t address,
                                        std::uint64_t new_value, std::uint64_t modify_mask,
                                        reply_area buffer) {
    check_thread(thread);
    // Misalignment is only noted on standard output and the operation goes on, since the results
    // reach the buffer through memcpy, which needs no alignment.
    if ((reinterpret_cast<std::uintptr_t>(buffer.data) & 3u) != 0) {
        std::cout << " Return Buffer not aligned! ";
    }
    static_cast<void>(memory_access_options(0));
    memory::rmw_options options;
    options.restore = op.restore != 0;
    options.read_back = op.new_values != 0;
    options.return_old = op.old_values != 0;
    options.operation = op.op;
    // The output area of the operation is fixed; the caller's buffer takes what fits.
    std::vector<std::uint8_t> output(memory::rmw_output_size, 0);
    std::uint32_t written = 0;
    {
        // Declared before the locked map, so the map is unlocked first and the thread is released
        // after that.
        mips_scoped_halt halt(*this, thread, access_needs_halt(memory_type));
        mips_memory::locked_map locked = memory().locked_accessor();
        written = memory::read_mod_write(
            locked.map, thread, operation_count, static_cast<std::uint8_t>(memory_type), options,
            element_size,
            TargetAddress(address,
                          wide_addresses() ? TargetAddress::kind_64 : TargetAddress::kind_32),
            new_value, modify_mask, output.data());
    }
    // The size of the results is known only once the operation has run, so a refusal here comes
    // after target memory was already changed.
    if (written > buffer.capacity || (written != 0 && buffer.data == nullptr)) {
        core_refuse(exceptions::code::bad_parameter,
                    "Read-modify-write results do not fit the reply");
    }
    if (written != 0) {
        std::memcpy(buffer.data, output.data(), written);
    }
    return written;
}

void mips_core::tlb_access(std::uint32_t thread, bool read, std::uint32_t index, bool guest,
                           tlb_entry_words& entry) {
    check_thread(thread);
    if (!guest) {
        // Worked out from the cached configuration, so an index past the end is refused before the
        // thread is halted. A count of 0 means unknown, and the index is then passed on as given.
        const std::uint32_t entries =
            classic_tlb_entries(config(0), config(1), config(3), config(4));
        if (entries != 0 && index >= entries) {
            core_refuse(exceptions::code::bad_parameter, tlb_index_out_of_range);
        }
    }
    mips_scoped_halt halt(*this, thread, true);
    // This and the Config5 read below come after the halt because they fetch live registers of the
    // thread.
    const bool with_guest_ctl1 = root_asid_dealias_off(thread);
    bool with_mmid = false;
    if (!guest) {
        // Config5 bit 17 tells whether the processor tags root entries with a memory map ID, which
        // then has to travel with the entry. It is not asked for guest entries.
        with_mmid = ((read_reg32(thread, mips_reg::config5) >> 17) & 1u) != 0;
    }
    if (read) {
        integer_variant hi, lo0, lo1, mask, gc1, mmid;
        comms_->tlb_read(thread, index, hi, lo0, lo1, mask, gc1, mmid, with_guest_ctl1, guest,
                         with_mmid);
        entry.entryhi = hi.to_uint64();
        entry.entrylo0 = lo0.to_uint64();
        entry.entrylo1 = lo1.to_uint64();
        entry.pagemask = mask.to_uint64();
        entry.guestctl1 = gc1.to_uint32();
        entry.further = mmid.to_uint32();
    } else {
        comms_->tlb_write(thread, index, integer_variant(entry.entryhi),
                          integer_variant(entry.entrylo0), integer_variant(entry.entrylo1),
                          integer_variant(entry.pagemask), integer_variant(entry.guestctl1),
                          integer_variant(entry.further), with_guest_ctl1, guest, with_mmid);
    }
}

// ---------------------------------------------------------------------------------------------
// Trace, events and settings

std::uint32_t mips_core::configure_trace(std::uint32_t trace_cmd, std::uint32_t trace_type,
                                         std::uint32_t connection_or_size,
                                         std::uint32_t channel_or_port, std::uint64_t offset) {
    return trace_->configure_trace(trace_cmd, trace_type, connection_or_size, channel_or_port,
                                   offset);
}

void mips_core::poll_trace(trace_poll_result& result) {
    trace_->poll_trace(result);
}

void mips_core::imtr_count(std::uint64_t imtr_num, imtr_count_result& result) {
    trace_->imtr_count(imtr_num, result);
}

void mips_core::set_event_callback(core_event_callback callback) {
    execution().swap_event_callback(callback);
}

void mips_core::on_halt_after_reset(std::uint32_t enable) {
    comms_->simple_action_enable(0, comms_action::set_halt_after_reset_all, enable != 0);
}

void mips_core::on_use_ispram(std::uint32_t enable) {
    if (!enabled_) {
        core_refuse(exceptions::code::not_available, mips_core_text::ispram_disabled);
    }
    // ISPRAMs are detected thread by thread, each under a halt of its own that ends before the
    // next thread is stopped.
    if (enable != 0) {
        for (std::uint32_t t = 0; t < thread_count() && t < max_threads; ++t) {
            mips_scoped_halt halt(*this, t, true);
            memory().detect_isprams(t);
        }
        return;
    }
    // The 32-bit memory model can drop its ISPRAMs on their own. For other models the whole map is
    // rebuilt, with the boot exception vector overlay kept.
    if (auto* m32 = dynamic_cast<memory_mips32*>(&memory())) {
        m32->disable_isprams();
    } else {
        memory().rebuild_map_keep_bev_overlay();
    }
}

void mips_core::on_using_bev_overlay(std::uint32_t enable) {
    if (!enabled_) {
        core_refuse(exceptions::code::not_available, mips_core_text::bev_overlay_disabled);
    }
    // Only switching the setting on acts at once; switching it off changes nothing here.
    if (enable != 0) {
        memory().update_bev_overlay(true);
    }
}

void mips_core::on_lock_monitor_in_cache(std::uint32_t) {
    if (!enabled_) {
        core_refuse(exceptions::code::not_available, mips_core_text::monitor_disabled);
    }
    // Either way a loaded monitor goes: one locked in the cache must leave it, and one loaded
    // into memory while locking was off would show through (and be overwritten) once the monitor
    // region reads and writes memory directly. The next fast transfer loads it as now asked.
    execution_mips& ex = execution();
    const std::uint32_t threads = std::min<std::uint32_t>(thread_count(), max_threads);
    // The first pass looks for a thread that is halted and not frozen, since it can remove the
    // monitor without any change of its state. One removal ends the work.
    for (std::uint32_t t = 0; t < threads; ++t) {
        // The first thread without a loaded monitor ends the search; those after it are not asked.
        if (!comms_->simple_action(t, comms_action::fast_monitor_loaded)) {
            break;
        }
        if (!ex.is_running(t) && !ex.frozen(t)) {
            comms_->simple_action(t, comms_action::remove_fast_monitor);
            return;
        }
    }
    // The second pass makes do with a frozen thread, which is halted for the removal and then
    // frozen again. If all threads are running, neither pass finds one and the monitor stays
    // loaded.
    for (std::uint32_t t = 0; t < threads; ++t) {
        if (!comms_->simple_action(t, comms_action::fast_monitor_loaded)) {
            return;
        }
        if (!ex.is_running(t) && ex.frozen(t)) {
            ex.halt_thread(t, false);
            comms_->simple_action(t, comms_action::remove_fast_monitor);
            ex.freeze(t, false);
            return;
        }
    }
}

void mips_core::on_calibrate_trace(std::uint32_t value) {
    // Only the low 12 bits count, and only 0 to 31 are passed on: 0x1005 sends 5, while 0x020,
    // which is 32, sends nothing.
    if ((value & 0xFFFu) < 32) {
        comms_->trace_action(9, value & 0xFFFu);
    }
}

void mips_core::on_trace_plls(std::uint32_t value) {
    comms_->trace_action(13, value);
}

void mips_core::on_icache_coherency_mode(std::uint32_t value) {
    memory().set_icache_coherency_mode(value);
}

// ---------------------------------------------------------------------------------------------
// mips_scoped_halt

mips_scoped_halt::mips_scoped_halt(mips_core& core, std::uint32_t thread, bool active)
    : core_(core), thread_(thread), active_(active), uncaught_(std::uncaught_exceptions()) {
    // An inactive object does nothing here or in its destructor, so callers can always declare one
    // and let the flag decide.
    if (active_) {
        core_.check_thread_online(thread_);
        execution_mips& execution = core_.execution();
        // Records whether the halt request is this object's own. With nested objects the inner one
        // finds the request already made and leaves the resume to the outer one, and a thread the
        // host had halted stays halted.
        const bool requested = execution.halt_requested(thread_);
        execution.halt_thread(thread_, false);
        halted_here_ = !requested && execution.halt_requested(thread_);
    }
}

void mips_scoped_halt::restore() {
    execution_mips& execution = core_.execution();
    // The freeze comes first because the test below must see its result: a thread that is now
    // frozen is not resumed.
    if (core_.refreeze_needed()) {
        execution.freeze(thread_, false);
    }
    // Resumes only a thread that this object halted and that no freeze holds in any state.
    if (halted_here_ && !execution.frozen(thread_) &&
        execution.freeze_state(thread_) == mips_freeze_state::none) {
        execution.resume_thread(thread_, 0, -1, 0);
    }
}

// Allowed to throw, so that on a normal exit a failure to freeze or resume reaches the caller as
// an error of the access.
mips_scoped_halt::~mips_scoped_halt() noexcept(false) {
    if (!active_) {
        return;
    }
    // More uncaught exceptions than at construction means this scope is being unwound, and a
    // second exception leaving the destructor would end the process. Comparing counts, rather than
    // testing for any exception, keeps the normal path for an object made and destroyed while an
    // outer unwind is already under way.
    if (std::uncaught_exceptions() > uncaught_) {
        try {
            restore();
        } catch (const std::exception& e) {
            log_message(static_cast<int>(core_.soc_number()), core_.core_number(),
                        server_log_level::debug, "~mips_scoped_halt",
                        "Freeze failed whilst unwinding an exception, quashing error : %s\n",
                        e.what());
        }
        return;
    }
    restore();
}
