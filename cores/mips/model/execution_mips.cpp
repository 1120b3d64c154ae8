/*
 * Keeps the model's view of each thread of one MIPS core and turns halt, run, step and trigger
 * requests into comms actions and register writes. The per-thread arrays (state, frozen mark,
 * pending halt request, freeze state) are shared by nearly all the methods, and background_monitor
 * has to bring them up to date before a halt judges them. A halt request leaves the state unknown
 * until the Debug register has been read, and unknown counts as running. Cores behind a debug unit
 * take separate paths for stepping, team resume and the pass after a halt. Resuming or halting
 * drops the cached program counter, since the thread may have moved.
 */
#include "cores/mips/model/execution_mips.h"

#include "cores/access/access_clock.h"
#include "cores/access/target_comms.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/memory_mips.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_record.h"
#include "targets/abi.h"
#include "targets/register_naming.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <utility>

namespace {

namespace reg = mips_memory::reg;

// A DBU core waits this long between setting up each single step and letting the thread go.
constexpr std::uint32_t dbu_step_settle_ms = 50;

namespace debug_bit {
constexpr std::uint32_t single_step = 1u << 8;    // SSt
constexpr std::uint32_t no_single_step = 1u << 9; // NoSSt
constexpr std::uint32_t tc_offline = 1u << 7;
} // namespace debug_bit

// Debug register causes of a debug exception.
namespace debug_cause {
constexpr std::uint32_t single_step = 1u << 0;     // DSS
constexpr std::uint32_t sw_break = 1u << 1;        // DBp
constexpr std::uint32_t debug_interrupt = 1u << 5; // DINT
constexpr std::uint32_t hw_break = 0xC005Cu;       // DIB, DDBS, DDBL, DDBSImpr, DDBLImpr...
constexpr std::uint32_t bus_error = 1u << 21;      // DBusEP
} // namespace debug_cause

// TCBCONTROLB: an update writes the register only with WE set (WE itself always reads 0); EN
// turns the trace on.
namespace tcb_control_b {
constexpr std::uint32_t write_enable = 1u << 31; // WE
constexpr std::uint32_t trace_enable = 1u << 0;  // EN
} // namespace tcb_control_b

// IE of the Status register. A single step may clear it for its duration, and set_single_step puts
// it back.
constexpr std::uint32_t status_ie = 1u;
// DC of the Cause register, which stops the Count register while it is set. clear_offlines gives
// it back its saved value.
constexpr std::uint32_t cause_dc = 1u << 27;

// Log lines.
namespace text {
constexpr const char* thread_entry = "[thread %d]\n";
constexpr const char* freezing_other_now = "Freezing other thread now\n";
constexpr const char* freeze_other_failed = "Thread %d Exception freezing other thread (%d) - %s\n";
constexpr const char* unfroze_running = "Unfroze a running thread [%d]";
constexpr const char* unfroze_running_halting = "Unfroze a running thread [%d], halting as well\n";
constexpr const char* unfrozen_halt = "Thread UnFrozen (halt) [thread %d]\n";
constexpr const char* halt = "Halt [thread %d]\n";
constexpr const char* halt_failed = "Failed to halt core [thread %d]\n";
constexpr const char* run = "Run [thread %d]\n";
constexpr const char* froze_to_running = "Setting a Froze thread to running \n";
constexpr const char* no_single_step = "No single Step mechanism available on this core \n";
constexpr const char* unknown_state = "unknown thread state";
constexpr const char* bad_thread = "Thread number out of range";
constexpr const char* tc_id_missed = "!!! tc-id = 0xffff did we miss a sign extension ? !!!\n";
constexpr const char* by_single_step = "Halted Due to Single Step [thread %d]\n";
constexpr const char* by_sw_break = "Halted Due to software breakpoint (SDBPP) [thread %d]\n";
constexpr const char* by_dint = "Halted Due to debug interrupt [thread %d]\n";
constexpr const char* by_hw_break = "Halted Due to hardware breakpoint [thread %d]\n";
} // namespace text

// Main thread only, like everything of the model.
std::map<std::pair<std::uint32_t, std::uint32_t>, execution_mips*>& registry() {
    // Built at the first call, so a model can register itself whatever the order in which other
    // statics are set up.
    static std::map<std::pair<std::uint32_t, std::uint32_t>, execution_mips*> models;
    return models;
}

// State 2 to 7 or 9 to 13.
bool stopped_state(std::uint32_t state) {
    // The states left out are 0 unknown, 1 running and 8, an inactive VPE; halt_thread goes on to
    // request a halt for these. In reset and thread offline do count as stopped, so code that
    // treats them differently has to test for them first.
    return (state >= mips_thread_state::stopped && state <= mips_thread_state::not_used) ||
           (state >= mips_thread_state::vpe_has_no_tcs &&
            state <= mips_thread_state::thread_offline);
}

} // namespace

// dbu_core() rests on this same test, so adding a kind here also changes how such a core is
// halted, stepped and resumed.
bool uses_gic_team_ids(std::uint32_t kind) noexcept {
    return kind == tdd::tap_types::mips_oci || kind == tdd::tap_types::mips_oci_behind_mux ||
           kind == tdd::tap_types::mips_oci_apb;
}

namespace mips_execution_text {
const char* const reset_history = "[thread %d] History of reset detected\n";
const char* const debug_entered = "Debug Exception Entered [thread %d]\n";
const char* const bus_error = "***** BUS ERROR DETECTED *****\n";
const char* const other_exception = "Exception in Debug Mode, debug = 0x%08x [thread %d]\n";
const char* const freeze_running =
    "freeze[thread %d] Trying to Freeze running (or unknown state) thread\n";
const char* const brk_group_cached = "[thread %d] Setting brk group (cached value only) to "
                                     "0x%08x \n";
const char* const brk_group = "[thread %d] Setting brk group to 0x%08x \n";
const char* const brk_group_other_thread =
    "[other_thread %d] Setting brk group to 0x%08x (via other thread)\n";
const char* const team_too_wide = "Team member beyond the break group mask";
} // namespace mips_execution_text

thread_guest_tc_id::thread_guest_tc_id(std::uint32_t thread_, std::uint32_t guest_,
                                       std::uint32_t tc_)
    : thread(thread_), guest(guest_), tc(tc_) {
    // A TC of -1 that passed through 16 bits without sign extension arrives as 65535. It is logged
    // but not refused, and the id keeps the value.
    if (tc == 0xFFFF) {
        log_message(255, 255, server_log_level::warning, "thread_guest_tc_id", "%s",
                    text::tc_id_missed);
    }
}

execution_mips::execution_mips(std::unique_ptr<core_view> core, target_comms& comms, context& ctx)
    : core_(std::move(core)), comms_(comms), context_(ctx) {
    // The two masks start out unequal, 0 against 0xFFFFFFFF, so comparing them cannot mistake the
    // initial value for a mask that was already written.
    for (std::uint32_t t = 0; t < max_threads; ++t) {
        break_group_cached_[t] = integer_variant(std::uint32_t{0});
        break_group_written_[t] = integer_variant(std::uint32_t{0xFFFFFFFFu});
    }
    // A second model for the same SoC and core numbers takes over the entry from the first.
    registry()[{core_->soc_number(), core_->core_number()}] = this;
}

execution_mips::~execution_mips() {
    auto& models = registry();
    const auto at = models.find({core_->soc_number(), core_->core_number()});
    // The entry may belong to a newer model by now; erasing it without this check would make
    // find() lose a model that is still alive.
    if (at != models.end() && at->second == this) {
        models.erase(at);
    }
}

execution_mips* execution_mips::find(std::uint32_t soc, std::uint32_t core) {
    auto& models = registry();
    const auto at = models.find({soc, core});
    return at == models.end() ? nullptr : at->second;
}

int execution_mips::log_soc() const {
    return static_cast<int>(core_->soc_number());
}
int execution_mips::log_core() const {
    return static_cast<int>(core_->core_number());
}

// Guards the per-thread arrays: the limit is max_threads, not the number of threads this core has,
// so a number below the limit passes even where the core has no such thread.
void execution_mips::check_thread(std::uint32_t thread) {
    if (thread >= max_threads) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, text::bad_thread);
    }
}

bool execution_mips::dbu_core() const {
    return uses_gic_team_ids(core_->access_kind());
}

integer_variant execution_mips::read_reg(std::uint32_t thread, std::int32_t tc,
                                         std::uint32_t index) {
    // The 0 is the guest number. write_tc_register is the path that passes a guest of the caller's
    // choice.
    return context_.read_register(thread, 0, tc, index);
}

void execution_mips::write_reg(std::uint32_t thread, std::int32_t tc, std::uint32_t index,
                               const integer_variant& value) {
    context_.write_register(thread, 0, tc, index, value);
}

// Remembers how many exceptions are in flight at the start, so the destructor can tell unwinding
// out of its own scope from a guard that was created while another exception was already being
// handled. If opening throws, the destructor does not run and nothing is closed.
execution_mips::core_other_guard::core_other_guard(core_view& core, std::uint32_t thread,
                                                   std::uint32_t core_number, std::uint32_t vpe)
    : core_(core), uncaught_(std::uncaught_exceptions()) {
    core_.open_core_other(thread, core_number, vpe);
}

// On the normal path a failed close has to reach the caller, hence noexcept(false). During
// unwinding a second exception would end the program, so there the close is still tried but its
// failure is dropped.
execution_mips::core_other_guard::~core_other_guard() noexcept(false) {
    if (std::uncaught_exceptions() > uncaught_) {
        try {
            core_.close_core_other();
        } catch (...) {
        }
        return;
    }
    core_.close_core_other();
}

// Turns the cause bits of the Debug register into a thread state and a log line. Several bits may
// be set together and the first match wins: a value of 0x23 has the step, software breakpoint and
// debug interrupt bits, and is reported as a single step. With none of them set the entry keeps
// its default state and line.
execution_mips::debug_entry execution_mips::read_debug_entry(std::uint32_t thread) {
    debug_entry entry;
    entry.debug = read_reg(thread, -1, reg::debug).to_uint32();
    // A bus error is logged beside the cause and does not choose the state.
    if ((entry.debug & debug_cause::bus_error) != 0) {
        log_message(log_soc(), log_core(), server_log_level::warning, "background_monitor", "%s",
                    mips_execution_text::bus_error);
    }
    if ((entry.debug & debug_cause::single_step) != 0) {
        entry.line = text::by_single_step;
        entry.state = mips_thread_state::single_stepped;
    } else if ((entry.debug & debug_cause::sw_break) != 0) {
        entry.line = text::by_sw_break;
        entry.state = mips_thread_state::sw_break;
    } else if ((entry.debug & debug_cause::debug_interrupt) != 0) {
        entry.line = text::by_dint;
        entry.debug_interrupt = true;
        // A debug interrupt counts as the probe's own halt only if one was requested; otherwise
        // something else raised it and the thread is plainly stopped. The request is used up here,
        // so a later interrupt is not credited to it. The other causes leave it standing.
        entry.state = halt_requested_[thread] != 0 ? mips_thread_state::halted_by_probe
                                                   : mips_thread_state::stopped;
        halt_requested_[thread] = 0;
    } else if ((entry.debug & debug_cause::hw_break) != 0) {
        entry.line = text::by_hw_break;
        entry.state = mips_thread_state::hw_break;
    }
    return entry;
}

// Brings the thread to a halt for a trigger write and returns what end_trigger_write has to undo,
// so the two calls belong together and the value must be handed on unchanged. A thread of unknown
// state is treated as running and will be resumed afterwards.
execution_mips::trigger_write_exit execution_mips::begin_trigger_write(std::uint32_t thread) {
    background_monitor();
    if (is_running(thread)) {
        halt_thread(thread, false);
        return trigger_write_exit::resume;
    }
    // A frozen thread is not running by its state, yet it has to be halted properly for the write.
    // That lifts the freeze, which is why the exit freezes it again.
    if (frozen_[thread] != 0) {
        halt_thread(thread, false);
        return trigger_write_exit::refreeze;
    }
    return trigger_write_exit::leave;
}

void execution_mips::end_trigger_write(std::uint32_t thread, trigger_write_exit exit) {
    if (exit == trigger_write_exit::resume) {
        resume_thread(thread, 0, -1, 0);
    } else if (exit == trigger_write_exit::refreeze) {
        freeze(thread, false);
    }
}

// Asks the hardware at each call, while is_running() judges by the state the model last kept.
bool execution_mips::hw_is_running(std::uint32_t thread) {
    return comms_.simple_action(thread, comms_action::is_running);
}

bool execution_mips::reset_occurred(std::uint32_t thread) {
    return comms_.simple_action(thread, comms_action::did_reset_occur);
}

// Freezes the other threads whose freeze was put off. A failure is logged and the loop goes on, so
// one stubborn thread cannot prevent the halt of the thread that was asked for.
void execution_mips::freeze_deferred_others(std::uint32_t thread, const char* source) {
    for (std::uint32_t i = 0; i < max_threads; ++i) {
        if (i == thread || freeze_state_[i] != mips_freeze_state::deferred) {
            continue;
        }
        log_message(log_soc(), log_core(), server_log_level::debug, source, "%s",
                    text::freezing_other_now);
        try {
            freeze(i, true);
        } catch (const std::exception& e) {
            log_message(log_soc(), log_core(), server_log_level::warning, source,
                        text::freeze_other_failed, static_cast<int>(thread), static_cast<int>(i),
                        e.what());
        }
    }
}

bool execution_mips::halt_after_pass(std::uint32_t thread, bool force) {
    // Tells halt_thread that the caller has just made a monitor pass, which spares a second one.
    // Cores behind a debug unit do not get this and make their own pass.
    pass_stands_ = !dbu_core();
    try {
        const bool halted = halt_thread(thread, force);
        pass_stands_ = false;
        return halted;
    } catch (...) {
        // halt_thread can throw on a bad thread number before it has used the flag up. Left set,
        // the flag would make some later halt trust stale states.
        pass_stands_ = false;
        throw;
    }
}

// Brings the states up to date, then picks one of three ways: refuse a thread in reset, lift the
// freeze of a frozen or forced one, or send a halt request to one that is not stopped. True means
// that the thread is held or the request was accepted; the cause of the stop is known only after a
// later pass.
bool execution_mips::halt_thread(std::uint32_t thread, bool force) {
    check_thread(thread);
    const char* source = "halt";
    log_message(log_soc(), log_core(), server_log_level::debug, source, text::thread_entry,
                static_cast<int>(thread));
    // The flag is good for one halt. It is dropped before other work starts, so a halt nested in
    // this one makes its own pass.
    if (pass_stands_) {
        pass_stands_ = false;
    } else {
        background_monitor();
    }
    freeze_deferred_others(thread, source);

    if (state_[thread] == mips_thread_state::in_reset) {
        return false;
    }
    // Thread offline lies in the range of stopped states, so without this change the halt would
    // return true below without having sent a request.
    if (state_[thread] == mips_thread_state::thread_offline && dbu_core()) {
        state_[thread] = mips_thread_state::unknown;
    }
    if (frozen_[thread] != 0 || force) {
        lift_freeze(thread);
        // Without a generic halt, releasing the local throttle is all that is done for a frozen
        // thread: no halt request is sent, even if the state says running.
        if (!core_->uses_generic_halt()) {
            comms_.simple_action_enable(thread, comms_action::local_throttle, false);
            if (state_[thread] == mips_thread_state::running) {
                log_message(log_soc(), log_core(), server_log_level::warning, source,
                            text::unfroze_running, static_cast<int>(thread));
            }
            return true;
        }
        // A refused request gets one more chance through handle_halt_fail, and its answer decides.
        if (!comms_.simple_action(thread, comms_action::halt) && !handle_halt_fail(thread)) {
            return false;
        }
        if (state_[thread] == mips_thread_state::running) {
            log_message(log_soc(), log_core(), server_log_level::warning, source,
                        text::unfroze_running_halting, static_cast<int>(thread));
            log_message(log_soc(), log_core(), server_log_level::debug, source, text::unfrozen_halt,
                        static_cast<int>(thread));
        }
    }
    // A frozen thread is kept in a stopped state by the model, so it normally leaves here, its
    // real halt request already sent above. Force leaves here whatever the state says.
    if (stopped_state(state_[thread]) || force) {
        return true;
    }

    log_message(log_soc(), log_core(), server_log_level::info, source, text::halt,
                static_cast<int>(thread));
    // The cached program counter dates from before the thread ran, so it must not survive the
    // halt.
    context_.invalidate_pc(thread);
    if (comms_.simple_action(thread, comms_action::halt)) {
        // The mark lets read_debug_entry report the coming debug interrupt as halted by the probe.
        // Until then the state is unknown, because a breakpoint may have stopped the thread first.
        halt_requested_[thread] = 1;
        state_[thread] = mips_thread_state::unknown;
        return true;
    }
    log_message(log_soc(), log_core(), server_log_level::error, source, text::halt_failed,
                static_cast<int>(thread));
    // handle_halt_fail has already set the state to unknown, so only the request is left to mark.
    if (handle_halt_fail(thread)) {
        halt_requested_[thread] = 1;
        return true;
    }
    return false;
}

// A halt asked for by the user ends in the plain stopped state where halt_thread would leave
// halted by probe. It also makes the monitor pass straight after the request, so the state can be
// settled on return.
bool execution_mips::user_halt(std::uint32_t thread) {
    check_thread(thread);
    const char* source = "user_halt";
    log_message(log_soc(), log_core(), server_log_level::debug, source, text::thread_entry,
                static_cast<int>(thread));
    if (state_[thread] == mips_thread_state::in_reset) {
        return false;
    }
    freeze_deferred_others(thread, source);

    bool generic_halt_of_frozen = false;
    if (frozen_[thread] != 0) {
        log_message(log_soc(), log_core(), server_log_level::info, source, text::unfrozen_halt,
                    static_cast<int>(thread));
        // A frozen thread is already held, so normally no request is needed and at most the
        // reported state changes. Only one that the model believes to be running goes on to a real
        // halt or a release of its throttle.
        const std::uint32_t s = state_[thread];
        if (s == mips_thread_state::unknown || s == mips_thread_state::halted_by_probe) {
            state_[thread] = mips_thread_state::stopped;
            return true;
        }
        if (s != mips_thread_state::running) {
            return true;
        }
        log_message(log_soc(), log_core(), server_log_level::warning, source,
                    text::unfroze_running_halting, static_cast<int>(thread));
        frozen_[thread] = 0;
        if (!core_->uses_generic_halt()) {
            background_monitor();
            comms_.simple_action_enable(thread, comms_action::local_throttle, false);
            return true;
        }
        generic_halt_of_frozen = true;
    }

    if (!generic_halt_of_frozen) {
        const std::uint32_t s = state_[thread];
        // An earlier request has not been answered yet. A pass may pick up its result, and a
        // second request is sent only if the state still is unknown or running.
        if (s == mips_thread_state::unknown && halt_requested_[thread] != 0) {
            background_monitor();
            if (state_[thread] == mips_thread_state::halted_by_probe) {
                state_[thread] = mips_thread_state::stopped;
            }
            if (state_[thread] > mips_thread_state::running) {
                return true;
            }
        } else if (s == mips_thread_state::halted_by_probe) {
            state_[thread] = mips_thread_state::stopped;
            return true;
        } else if (s != mips_thread_state::unknown && s != mips_thread_state::running &&
                   s != mips_thread_state::vpe_inactive) {
            // Already stopped.
            return true;
        }
        // A thread of unknown state is taken as running, so it is halted too.
    }

    context_.invalidate_pc(thread);
    if (comms_.simple_action(thread, comms_action::halt)) {
        // A DBU core's entry leaves other work to the pass.
        monitor_entry(dbu_core() ? no_entered_thread : thread);
        // The entry above made the first pass; each further team member on this core gets one
        // more. With three members here that is two extra passes, and with one or none the loop
        // does nothing.
        for (std::uint32_t i = 1; i < team_members_here_; ++i) {
            background_monitor();
        }
        return true;
    }
    log_message(log_soc(), log_core(), server_log_level::error, source, text::halt_failed,
                static_cast<int>(thread));
    state_[thread] = mips_thread_state::unknown;
    return false;
}

// A freeze is noted in three places, the mark, the core's scratch register and the freeze state,
// and lifting it means clearing all three. The register write needs a thread whose registers can
// be reached.
void execution_mips::lift_freeze(std::uint32_t thread) {
    frozen_[thread] = 0;
    write_reg(thread, -1, reg::ejtag_scratch, integer_variant(std::uint32_t{0}));
    freeze_state_[thread] = mips_freeze_state::none;
}

// Makes one pass during which entered_thread_ names the thread that has just entered debug mode.
// The name is taken back on both ways out, or a later pass would take old captures for a fresh
// entry. Given no_entered_thread, this is a plain pass.
void execution_mips::monitor_entry(std::uint32_t thread) {
    entered_thread_ = thread;
    try {
        background_monitor();
    } catch (...) {
        entered_thread_ = no_entered_thread;
        throw;
    }
    entered_thread_ = no_entered_thread;
}

void execution_mips::halt_after_step(std::uint32_t thread) {
    // A core with a local throttle only lifts the freeze in the halt, and one whose entry fails
    // here is looked at and halted anew, as after any other run.
    if (!core_->uses_generic_halt() || !comms_.simple_action(thread, comms_action::halt)) {
        background_monitor();
        halt_thread(thread, true);
        return;
    }
    // The step ended in debug mode, so the halt request only enters it: one entry, whose
    // captures the pass takes for the core's answers. The halt's own pass and request would
    // find that entry done and repeat it; what else the halt does with force is done here.
    monitor_entry(thread);
    freeze_deferred_others(thread, "halt");
    // As in halt_thread, a thread found in reset keeps its freeze marks, and the scratch register
    // is not written.
    if (state_[thread] != mips_thread_state::in_reset) {
        lift_freeze(thread);
    }
}

// Second attempt after a refused halt, for single-thread cores of a SoC with several cores. It
// freezes the other thread if that one is not running, then repeats the request once; the answer
// to the repeat is the result. The state is left unknown in either case, so callers need not set
// it.
bool execution_mips::handle_halt_fail(std::uint32_t thread) {
    check_thread(thread);
    const char* source = "handle_halt_fail";
    log_message(log_soc(), log_core(), server_log_level::debug, source, text::thread_entry,
                static_cast<int>(thread));
    if (core_->soc_core_count() <= 1 || core_->thread_count() != 1) {
        return false;
    }
    const std::uint32_t other = thread == 0 ? 1 : 0;
    if (!hw_is_running(other)) {
        log_message(log_soc(), log_core(), server_log_level::info, source, "%s",
                    text::freezing_other_now);
        state_[other] = mips_thread_state::stopped;
        // The deferred mark is set before the attempt, and freeze_deferred_others acts on that
        // mark in later halts.
        freeze_state_[other] = mips_freeze_state::deferred;
        try {
            freeze(other, true);
        } catch (const std::exception&) {
            state_[thread] = mips_thread_state::unknown;
            return false;
        }
    }
    state_[thread] = mips_thread_state::unknown;
    return comms_.simple_action(thread, comms_action::halt);
}

// Resumes the thread, or runs it for a number of single steps when steps is not 0. All the
// selectors are checked before anything is changed, so a bad thread number leaves every thread as
// it was. A plain resume releases the one thread, while a delayed one covers all the selectors.
void execution_mips::run(const std::vector<thread_selector>& selectors, std::uint32_t thread,
                         std::uint32_t zero, std::int32_t tc, std::uint32_t steps, bool delayed) {
    check_thread(thread);
    for (const thread_selector& s : selectors) {
        check_thread(s.thread);
    }
    const char* source = "run";
    log_message(log_soc(), log_core(), server_log_level::info, source, text::run,
                static_cast<int>(thread));
    if (steps == 0 && delayed && dbu_core()) {
        // A debug unit has no shared release scan (the SoC's team start reaches EJTAG TAPs only),
        // so every member of the team on this core is resumed here, one after the other.
        resume_team_members(selectors);
        return;
    }
    if (state_[thread] == mips_thread_state::running) {
        return;
    }
    // Marks from the last stop must not outlive the resume: an old halt request would make a later
    // debug interrupt look like the probe's halt, and a deferred freeze would be carried out at
    // the next halt.
    for (const thread_selector& s : selectors) {
        core_->set_last_halted_tc(-1, s.thread);
        halt_requested_[s.thread] = 0;
        freeze_state_[s.thread] = mips_freeze_state::none;
    }

    if (steps == 0) {
        if (delayed) {
            if (!comms_.simple_action(thread, comms_action::resume_delayed)) {
                // After a failed release the model cannot tell which members run. Unknown is the
                // cautious answer, since is_running() then returns true and a halt still sends its
                // request.
                for (const thread_selector& s : selectors) {
                    state_[s.thread] = mips_thread_state::unknown;
                    context_.invalidate_pc(s.thread);
                }
                return;
            }
            if (frozen_[thread] != 0) {
                log_message(log_soc(), log_core(), server_log_level::warning, source, "%s",
                            text::froze_to_running);
            }
            for (const thread_selector& s : selectors) {
                state_[s.thread] = mips_thread_state::running;
            }
        } else if (comms_.simple_action(thread, comms_action::resume)) {
            if (frozen_[thread] != 0) {
                log_message(log_soc(), log_core(), server_log_level::warning, source, "%s",
                            text::froze_to_running);
            }
            state_[thread] = mips_thread_state::running;
        } else {
            state_[thread] = mips_thread_state::unknown;
        }
        // Dropped after a failed resume too, since the thread may have moved all the same.
        context_.invalidate_pc(thread);
        return;
    }

    const bool dbu = dbu_core();
    // The polls follow each other without a wait, so the time they allow depends on how long the
    // comms take to answer 100 times.
    constexpr int run_polls = 100;
    // Stays off across the whole series of steps; restoring it comes after the last one.
    disable_cross_trigger(thread);
    for (std::uint32_t step = 0; step < steps; ++step) {
        set_single_step(thread, zero, tc, true);
        if (dbu) {
            access_clock::system().sleep_ms(dbu_step_settle_ms);
        }
        comms_.simple_action(thread, comms_action::resume_no_run_check);
        bool still_running = true;
        for (int poll = 0; poll < run_polls; ++poll) {
            if (!hw_is_running(thread)) {
                still_running = false;
                break;
            }
        }
        // The step did not end within the polls. The remaining steps are dropped and the thread
        // counts as running until a pass finds out more.
        if (still_running) {
            state_[thread] = mips_thread_state::unknown;
            context_.invalidate_pc(thread);
            return;
        }
        // Enters debug mode by hand so that the next step can be set up. With three steps an EJTAG
        // core does this after the first and second and leaves the last entry to halt_after_step;
        // a debug-unit core does it after all three.
        if (step + 1 < steps || dbu) {
            comms_.simple_action(thread, comms_action::setup_debug_start);
            comms_.simple_action(thread, comms_action::do_on_halt);
        }
    }
    // Nothing has read the cause of the stop yet, so no stopped state may be claimed here.
    state_[thread] = mips_thread_state::unknown;
    restore_cross_trigger(thread, thread, false);
    if (dbu) {
        set_single_step(thread, zero, tc, false);
    } else {
        // The halt has to come first: clearing the step bit is a register write, which needs the
        // thread in debug mode. Left set, the bit would stop the next resume after one
        // instruction.
        halt_after_step(thread);
        set_single_step(thread, zero, tc, false);
        // halt_after_step lifts the freeze, so on a core with several thread contexts the thread
        // is frozen again.
        if (core_->mt_present()) {
            freeze(thread, false);
        }
    }
    context_.invalidate_pc(thread);
}

void execution_mips::resume_team_members(const std::vector<thread_selector>& selectors) {
    // A thread may be named by several selectors. One that was resumed is already skipped by its
    // running state; the list also keeps a member whose resume failed from being tried again.
    std::vector<std::uint32_t> done;
    for (const thread_selector& s : selectors) {
        const std::uint32_t member = s.thread;
        if (std::find(done.begin(), done.end(), member) != done.end() ||
            state_[member] == mips_thread_state::running) {
            continue;
        }
        done.push_back(member);
        core_->set_last_halted_tc(-1, member);
        halt_requested_[member] = 0;
        freeze_state_[member] = mips_freeze_state::none;
        if (comms_.simple_action(member, comms_action::resume)) {
            if (frozen_[member] != 0) {
                log_message(log_soc(), log_core(), server_log_level::warning, "run", "%s",
                            text::froze_to_running);
            }
            state_[member] = mips_thread_state::running;
        } else {
            // A failure does not end the loop, so the rest of the team is still resumed.
            state_[member] = mips_thread_state::unknown;
        }
        context_.invalidate_pc(member);
    }
}

// Runs a single thread by way of run() with one selector and delayed off, so it does not take the
// team path of debug-unit cores.
void execution_mips::resume_thread(std::uint32_t thread, std::uint32_t zero, std::int32_t tc,
                                   std::uint32_t steps) {
    const thread_selector only{core_->soc_number(), core_->core_number(),
                               static_cast<std::uint16_t>(thread), -1};
    run({only}, thread, zero, tc, steps, false);
}

// Sets or clears the step bit in the Debug register and keeps the other bits. Calls with enable on
// may follow each other, as in run(), but a final one with enable off is needed to give the
// interrupts back.
void execution_mips::set_single_step(std::uint32_t thread, std::uint32_t, std::int32_t tc,
                                     bool enable) {
    check_thread(thread);
    const char* source = "set_single_step";
    log_message(log_soc(), log_core(), server_log_level::debug, source, text::thread_entry,
                static_cast<int>(thread));
    const std::uint32_t debug = read_reg(thread, tc, reg::debug).to_uint32();
    // The core cannot single step. Asking for it is logged as an error, while turning it off needs
    // no action.
    if ((debug & debug_bit::no_single_step) != 0) {
        if (enable) {
            log_message(log_soc(), log_core(), server_log_level::error, source, "%s",
                        text::no_single_step);
        }
        return;
    }
    const std::uint32_t wanted =
        enable ? (debug | debug_bit::single_step) : (debug & ~debug_bit::single_step);
    write_reg(thread, tc, reg::debug, integer_variant(wanted));
    if (enable) {
        const std::uint32_t status = read_reg(thread, tc, reg::status).to_uint32();
        // With interrupts on, a step could end in an interrupt handler instead of at the next
        // instruction. The mark is set only where IE was really taken away. On a second step IE
        // already reads 0 and the mark of the first step stands.
        if ((status & status_ie) != 0 && core_->disable_ints_on_hw_single_step()) {
            write_reg(thread, tc, reg::status, integer_variant(status & ~status_ie));
            step_ints_disabled_[thread] = 1;
        }
    } else if (step_ints_disabled_[thread] != 0) {
        // Status is read afresh because the stepped instruction may have changed it; only IE is
        // added to what is there now.
        const std::uint32_t status = read_reg(thread, tc, reg::status).to_uint32();
        write_reg(thread, tc, reg::status, integer_variant(status | status_ie));
        step_ints_disabled_[thread] = 0;
    }
}

// Unknown counts as running, so callers halt a thread when in doubt. An inactive VPE does not
// count, although fill_thread_status reports it with the running code.
bool execution_mips::is_running(std::uint32_t thread) const {
    check_thread(thread);
    return state_[thread] == mips_thread_state::unknown ||
           state_[thread] == mips_thread_state::running;
}

// Translates the thread's state into the code and flags of the host's record. The table is indexed
// directly, so its rows must stay in the order of the state numbers.
void execution_mips::fill_thread_status(std::uint32_t thread, core_state& record) const {
    check_thread(thread);
    struct status_row {
        std::uint8_t code;
        std::uint32_t flags;
    };
    // Indexed by execution state; state 7 is never set by the model.
    static const status_row rows[] = {
        {core_state_code::running, 0},             // 0 unknown
        {core_state_code::running, 0},             // 1 running
        {core_state_code::stopped, 0},             // 2 stopped
        {core_state_code::halted_by_probe, 0x100}, // 3 halted by the probe
        {core_state_code::hw_break, 0x8000},       // 4 hardware breakpoint
        {core_state_code::sw_break, 0x4000},       // 5 software breakpoint
        {core_state_code::single_stepped, 0x80},   // 6 single step
        {0, 0},                                    // 7 not used
        {core_state_code::running, 0x4},           // 8 VPE not active
        {core_state_code::vpe_has_no_tcs, 0},      // 9 no TC bound
        {core_state_code::core_offline, 0},        // 10 core offline
        {core_state_code::in_reset, 0},            // 11 in reset
        {core_state_code::expected_reset, 0},      // 12 expected reset
        {core_state_code::thread_offline, 0},      // 13 thread offline
    };
    const std::uint32_t s = state_[thread];
    // State 7 and numbers past the table leave the record as the caller passed it.
    if (s == mips_thread_state::not_used || s >= sizeof(rows) / sizeof(rows[0])) {
        std::printf("%s\n", text::unknown_state);
        return;
    }
    record.state = rows[s].code;
    // ORed in, so flags the caller has already put there survive.
    record.detail_1 |= rows[s].flags;
}

// Forgets freeze, halt request and error count but not the execution state, which the caller sets
// separately.
void execution_mips::clear_thread(std::uint32_t thread) {
    check_thread(thread);
    frozen_[thread] = 0;
    halt_requested_[thread] = 0;
    error_count_[thread] = 0;
    freeze_state_[thread] = mips_freeze_state::none;
}

// Changes the model alone and sends nothing to the core, so the thread must already be held when
// this is called.
void execution_mips::mark_frozen(std::uint32_t thread) {
    check_thread(thread);
    state_[thread] = mips_thread_state::stopped;
    frozen_[thread] = 1;
    freeze_state_[thread] = mips_freeze_state::frozen;
}

void execution_mips::forget_thread_states() {
    for (std::uint32_t t = 0; t < max_threads; ++t) {
        // Expected reset counts as a stopped state, so is_running() is false for each thread until
        // its state is set anew.
        state_[t] = mips_thread_state::expected_reset;
        frozen_[t] = 0;
    }
}

void execution_mips::set_thread_state(std::uint32_t thread, std::uint32_t value) {
    check_thread(thread);
    state_[thread] = value;
}

bool execution_mips::team_member_here(std::uint32_t thread) const {
    for (const thread_selector& m : members_) {
        if (m.core == core_->core_number() && m.thread == thread) {
            return true;
        }
    }
    return false;
}

// Undoes what kept the selected threads from running: the offline bit of each TC bound to them,
// their freeze marks and a stopped Count register. The TCs are read in one snapshot through the
// given thread, then matched to the selectors. Cross triggers of the team members on this core are
// restored at the end, even when the core has no TCs.
void execution_mips::clear_offlines(const std::vector<thread_selector>& selectors,
                                    std::uint32_t thread) {
    check_thread(thread);
    for (const thread_selector& s : selectors) {
        check_thread(s.thread);
    }
    log_message(log_soc(), log_core(), server_log_level::debug, "clear_offlines",
                text::thread_entry, static_cast<int>(thread));
    const std::int32_t tcs = core_->tc_count();
    if (tcs > 0) {
        memory_mips::tc_snapshot snapshot;
        memory_mips::read_tc_snapshot(comms_, thread, snapshot, static_cast<std::uint32_t>(tcs),
                                      reg::tc_bind, reg::debug);
        const bool stop_count = core_->settings().mips.stop_count_in_dm;
        for (std::uint32_t tc = 0; tc < static_cast<std::uint32_t>(tcs); ++tc) {
            std::uint32_t bind = 0;
            std::uint32_t debug = 0;
            // The snapshot holds no values for this TC, so the loop ends here.
            if (!memory_mips::tc_snapshot_values(snapshot, tc, bind, debug)) {
                break;
            }
            for (const thread_selector& s : selectors) {
                // The low four bits of TCBind name the VPE the TC belongs to: a value ending in
                // 0x1 matches thread 1. Several TCs may match the same thread.
                if (s.thread != (bind & 0xFu)) {
                    continue;
                }
                // Written back only where the bit was set, which spares a write for each TC that
                // was online.
                if ((debug & debug_bit::tc_offline) != 0) {
                    debug &= ~debug_bit::tc_offline;
                    write_tc_register(thread_guest_tc_id(thread, 0, tc), reg::debug, debug);
                }
                frozen_[s.thread] = 0;
                write_reg(s.thread, -1, reg::ejtag_scratch, integer_variant(std::uint32_t{0}));
                if (stop_count && count_stopped_[s.thread] != 0) {
                    const std::uint32_t cause =
                        read_reg(thread, static_cast<std::int32_t>(tc), reg::cause).to_uint32();
                    // Only DC comes from the saved value; the other bits are those of the current
                    // Cause. If Cause reads 0x08000400 and DC was saved as 0, then 0x00000400 is
                    // written.
                    const std::uint32_t restored =
                        (cause & ~cause_dc) | (saved_count_disable_[s.thread] & cause_dc);
                    if (restored != cause) {
                        write_reg(thread, static_cast<std::int32_t>(tc), reg::cause,
                                  integer_variant(restored));
                    }
                    // Cleared at the first TC that matches, so further TCs of the same thread do
                    // not restore it again.
                    count_stopped_[s.thread] = 0;
                }
            }
        }
    }
    // The loop runs over a copy, so its iterators stay valid even if members_ changes during the
    // calls.
    const std::vector<thread_selector> members = members_;
    for (const thread_selector& m : members) {
        if (m.core == core_->core_number()) {
            restore_cross_trigger(thread, m.thread, false);
        }
    }
}

// Writes one register of the given TC. The width is looked up under the O32 ABI, whatever ABI the
// target program uses.
void execution_mips::write_tc_register(const thread_guest_tc_id& id, std::uint32_t index,
                                       std::uint32_t value) {
    const std::uint32_t size = targets::register_size(targets::abi::o32, index);
    context_.write_register(id.thread, id.guest, static_cast<int>(id.tc), index,
                            integer_variant::from_bytes(std::uint64_t{value}, size, false));
}

void execution_mips::clear_offlines(std::uint32_t thread) {
    const thread_selector only{core_->soc_number(), core_->core_number(),
                               static_cast<std::uint16_t>(thread), -1};
    clear_offlines({only}, thread);
}

void execution_mips::stop_trace_on_halt() {
    if (!core_->settings().mips.disable_trace_on_halt) {
        return;
    }
    // With several cores in the cluster the trace is left to the event callback, if one is set,
    // and this model writes no registers itself.
    if (core_->cps_core_count() > 1) {
        if (event_callback_) {
            event_callback_();
        }
        return;
    }
    if (!core_->mt_present()) {
        return;
    }
    const std::uint32_t threads = std::min<std::uint32_t>(core_->thread_count(), max_threads);
    for (std::uint32_t t = 0; t < threads; ++t) {
        // Without WE the update would leave the register, and the trace, as they were.
        comms_.read_mod_wr_reg(
            t, reg::ejtag_tcbcontrolb, integer_variant(tcb_control_b::write_enable),
            integer_variant(~(tcb_control_b::write_enable | tcb_control_b::trace_enable)));
    }
}

std::uint32_t execution_mips::thread_state(std::uint32_t thread) const {
    check_thread(thread);
    return state_[thread];
}

bool execution_mips::frozen(std::uint32_t thread) const {
    check_thread(thread);
    return frozen_[thread] != 0;
}

bool execution_mips::halt_requested(std::uint32_t thread) const {
    check_thread(thread);
    return halt_requested_[thread] != 0;
}

std::uint32_t execution_mips::freeze_state(std::uint32_t thread) const {
    check_thread(thread);
    return freeze_state_[thread];
}

std::uint32_t execution_mips::error_count(std::uint32_t thread) const {
    check_thread(thread);
    return error_count_[thread];
}

bool execution_mips::count_stopped(std::uint32_t thread) const {
    check_thread(thread);
    return count_stopped_[thread] != 0;
}

const integer_variant& execution_mips::break_group_cached(std::uint32_t thread) const {
    check_thread(thread);
    return break_group_cached_[thread];
}

const integer_variant& execution_mips::break_group_written(std::uint32_t thread) const {
    check_thread(thread);
    return break_group_written_[thread];
}

// Only notes the mask; the write to the core is the caller's business.
void execution_mips::set_break_group_written(std::uint32_t thread, const integer_variant& mask) {
    check_thread(thread);
    break_group_written_[thread] = mask;
}

// The caller gets the former callback in exchange and can put it back with a second swap. Swapping
// in an empty one switches the call off.
void execution_mips::swap_event_callback(core_event_callback& callback) {
    event_callback_.swap(callback);
}
