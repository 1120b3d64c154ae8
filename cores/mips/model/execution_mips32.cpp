/*
 * Tracks what each hardware thread of a MIPS32 core is doing and parks halted threads so that
 * others can be debugged alone. The monitoring pass runs from a comms callback: it acknowledges
 * resets, spots threads that have entered debug mode, records why, and on MT cores hands them to
 * the freeze. The freeze takes the thread's TCs offline, drops it from the team's break groups and
 * lets the hardware leave debug mode, while the recorded state still says stopped. These steps
 * share the per-thread arrays of the base class, so the order in which flags and registers change
 * matters. Break groups are kept twice, as wanted and as last written, so that a mask cut down by
 * a freeze can be put back later.
 */
#include "cores/mips/model/execution_mips.h"

#include "cores/access/target_comms.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/memory_mips.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_record.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace {

namespace reg = mips_memory::reg;

// Callback kinds of the comms.
constexpr std::uint32_t monitor_callback = 1;
constexpr std::uint32_t thread_value_callback = 2;

// Bit 23 of the EJTAG control register, set while the VPE is disabled.
constexpr std::uint32_t ecr_vped = 1u << 23;
// Cause.DC: while it is set, the Count register stands still.
constexpr std::uint32_t mips32_cause_dc = 1u << 27;
// Debug bit 7 of a TC: with it set, the TC does not execute outside debug mode, which is what lets
// a frozen thread be resumed.
constexpr std::uint32_t debug_tc_offline = 1u << 7;
constexpr std::uint32_t debug_single_step = 1u << 8;

// CurVPE sits in bits 3..0 of TcBind: 0x00200001 gives VPE 1.
std::uint32_t cur_vpe(std::uint32_t tc_bind) {
    return tc_bind & 0xFu;
}
// CurTC sits in bits 28..21 of TcBind: 0x00200001 shifted right by 21 gives TC 1.
std::uint32_t cur_tc(std::uint32_t tc_bind) {
    return (tc_bind >> 21) & 0xFFu;
}

namespace mips32_text {
using namespace mips_execution_text;
constexpr const char* current_tc = "Current TC %d (TcBind 0x%08x) [HW Thread %d]\n";
constexpr const char* halt_pc = "Halt PC 0x%08x [thread %d]\n";
constexpr const char* monitor_failure = "%s [thread %d] (%d)\n";
constexpr const char* magic_found =
    "VPE%d Magic Value found in Data register assuming VPE was frozen\n";
constexpr const char* unused_thread_value = "Thread value %u for thread %u ignored\n";

constexpr const char* thread_entry = "[thread %d]\n";
constexpr const char* freeze_no_tcs = "freeze[thread %d] thread has no TCs Bound to it\n";
constexpr const char* freeze_already = "freeze[thread %d] thread already frozen\n";
constexpr const char* lazy_freeze_2 = "freeze[thread %d] Not Freezing due to Lazy freeze(2)\n";
constexpr const char* lazy_freeze_1 = "freeze[thread %d] Not Freezing due to Lazy freeze(1)\n";
constexpr const char* freeze_team_vpe =
    "freeze[other thread %d] Freezing other team vpe now (tc %d)\n";

constexpr const char* thread_number = "t%d\n";
constexpr const char* unexpected_cur_tc =
    "TC%d returning unexpected tcbind.CurTC value: 0x%02x expected 0x%02x";
constexpr const char* tc_line = "TC %d %s %s [on HW Thread (VPE) %d which is %s]%s\n";
constexpr const char* and_halted = "and Halted";
constexpr const char* active = "Active";
constexpr const char* inactive = "InActive (VPA in CP0 1.2 not set)";
constexpr const char* last_halted = " Last Halted";
constexpr const char* evp_off = "Note ALL VPEs except 0 disable via MVPControl.EVP bit (CP0 0.1)\n";
// Indexed by the two-bit RNST field of TCStatus, so the order of the names is fixed by the
// hardware encoding.
constexpr const char* rnst_names[4] = {"Running", "Blocked on Wait", "Blocked on Yield",
                                       "Blocked on Gating Store"};

constexpr const char* bind_attempt = "Attempting to bind TC %d to VPE %d (using VPE %d)\n";
constexpr const char* bind_running_same =
    "Trying to bind a non halted TC to a thread thats its already bound too, doing nothing\n";
constexpr const char* bind_halted_same = "Trying to bind a Halted TC to a thread thats its "
                                         "already bound too, Un-halting instead \n";
constexpr const char* bind_not_halted_line = "TC not halted (and bound to another thread)\n";
constexpr const char* bind_not_halted = "TC not halted (and bound to another thread)";
constexpr const char* bad_tc = "TC number out of range";

constexpr const char* brk_group_other_core =
    "[other core %d] [other thread %d] Setting brk group to 0x%08x (via other core+thread)\n";
constexpr const char* no_other_core_model =
    "[other core %d] no execution model, break group not cleared\n";
} // namespace mips32_text

} // namespace

// Both callbacks capture this object, so they hold only as long as it lives; the destructor
// replaces them. The constructor takes any view, which lets a fake core stand in for a real one.
execution_mips32::execution_mips32(std::unique_ptr<core_view> core, target_comms& comms,
                                   context& ctx)
    : execution_mips(std::move(core), comms, ctx) {
    // The result of the pass is dropped here: a thread declared core offline shows in its recorded
    // state instead.
    this->comms().register_basic_callback(monitor_callback,
                                          [this](std::uint32_t, bool) { background_monitor(); });
    this->comms().register_thread_val_callback(
        thread_value_callback, [this](std::uint32_t thread, std::uint32_t value) {
            // The per-thread arrays end at four, and a larger number would be refused with an
            // error thrown from inside a comms operation. It is logged and ignored instead.
            if (thread >= max_threads) {
                log_message(log_soc(), log_core(), server_log_level::warning, "set_thread_state",
                            mips32_text::unused_thread_value, value, thread);
                return;
            }
            set_thread_state(thread, value);
        });
}

execution_mips32::~execution_mips32() {
    // The comms may outlive the model; they must not call back into it.
    try {
        // Errors from either call are swallowed, because an exception leaving a destructor would
        // terminate the process.
        comms().register_basic_callback(monitor_callback, target_comms::basic_callback());
        comms().register_thread_val_callback(thread_value_callback,
                                             target_comms::thread_value_callback());
    } catch (...) {
    }
}

// Reads the register through the thread itself with TC -1, the form used here for registers that
// are not addressed by TC.
bool execution_mips32::is_vpe_disabled(std::uint32_t thread) {
    return (read_reg(thread, -1, reg::ejtag_ecr).to_uint32() & ecr_vped) != 0;
}

// Visits the threads in number order. A thread that is newly found in debug mode goes through
// debug set-up, TC status, cause and freeze; one that was already recorded as stopped is passed
// over. The pass ends early with true once an entry with a known cause has been handled, leaving
// later threads to the next pass, and with false when a thread has failed five times in a row.
bool execution_mips32::background_monitor() {
    const std::uint32_t threads = std::min<std::uint32_t>(core().thread_count(), max_threads);
    const bool mt = core().mt_present();
    std::array<bool, max_threads> reset_seen{};
    int restarts = 0;

    std::uint32_t t = 0;
    while (t < threads) {
        // Taken once: a restarted pass asks the core like any other.
        const bool entered = t == entered_thread_ && state_[t] != mips_thread_state::expected_reset;
        if (t == entered_thread_) {
            entered_thread_ = no_entered_thread;
        }
        // Step 1: resets.
        if ((!entered && reset_occurred(t)) || state_[t] == mips_thread_state::expected_reset) {
            // The reset was already reported and its acknowledgement failed in an earlier pass.
            // Only the acknowledgement is tried again, so the log line and the clearing of
            // per-thread state are not repeated.
            if (state_[t] == mips_thread_state::in_reset) {
                if (comms().simple_action(t, comms_action::ack_reset_no_timeout)) {
                    state_[t] = mips_thread_state::unknown;
                }
            } else {
                log_message(log_soc(), log_core(), server_log_level::warning, "background_monitor",
                            mips32_text::reset_history, static_cast<int>(t));
                // What was kept about the thread from before the reset no longer holds, so it is
                // dropped before the acknowledgement is attempted.
                core().reset_per_thread_state(t);
                if (comms().simple_action_enable(t, comms_action::ack_reset,
                                                 state_[t] == mips_thread_state::expected_reset)) {
                    state_[t] = mips_thread_state::unknown;
                    // Remembered for the rest of this pass: it becomes the force argument of
                    // freeze, so a thread that has just come out of reset is frozen at once and
                    // not lazily.
                    reset_seen[t] = true;
                } else {
                    // The thread stays in this state, and is not examined further, until a later
                    // pass gets the reset acknowledged.
                    state_[t] = mips_thread_state::in_reset;
                }
            }
        }

        // Threads in these two states skip the debug-mode check: one has no TC to run, the other
        // is still held in reset.
        bool check_vpe = state_[t] == mips_thread_state::vpe_has_no_tcs ||
                         state_[t] == mips_thread_state::in_reset;
        if (!check_vpe) {
            if (entered || !hw_is_running(t)) {
                // A thread recorded as stopped and not frozen has been dealt with before. A frozen
                // thread is different: freeze resumed its hardware, so finding it in debug mode
                // again is a new entry. State unknown (0) also falls through and is handled as
                // new.
                if (state_[t] > mips_thread_state::running && frozen_[t] == 0) {
                    ++t;
                    continue;
                }
                // Only a core with VPEs can have one disabled.
                if ((!entered || mt) && is_vpe_disabled(t)) {
                    state_[t] = mips_thread_state::vpe_has_no_tcs;
                    ++t;
                    continue;
                }
                bool restart = false;
                try {
                    log_message(log_soc(), log_core(), server_log_level::info, "background_monitor",
                                mips32_text::debug_entered, static_cast<int>(t));
                    // For the thread the comms has just put into debug mode, the entry itself has
                    // done both steps. Elsewhere they must come before the register reads below.
                    if (!entered) {
                        comms().simple_action(t, comms_action::setup_debug_start);
                        comms().simple_action(t, comms_action::do_on_halt);
                    }
                    // The thread has run since the PC was last kept, so a kept value would be
                    // stale.
                    ctx().invalidate_pc(t);

                    tc_status_record status;
                    if (mt) {
                        const std::uint32_t bind = read_reg(t, -1, reg::tc_bind).to_uint32();
                        const std::uint32_t tc = cur_tc(bind);
                        // Recorded before read_tc_status, which marks the last halted TC of each
                        // VPE from this value.
                        core().set_last_halted_tc(static_cast<std::int32_t>(tc), t);
                        log_message(log_soc(), log_core(), server_log_level::info,
                                    "background_monitor", mips32_text::current_tc,
                                    static_cast<int>(tc), bind, static_cast<int>(t));
                        read_tc_status(t, status);
                        print_tc_status(t, status);
                        // Must be cleared before freeze is called further down; with both values
                        // still saying frozen, freeze would report the thread as already frozen
                        // and return without parking it again.
                        frozen_[t] = 0;
                        freeze_state_[t] = mips_freeze_state::none;
                    }
                    const std::uint32_t pc = read_reg(t, -1, reg::pc).to_uint32();
                    log_message(log_soc(), log_core(), server_log_level::info, "background_monitor",
                                mips32_text::halt_pc, pc, static_cast<int>(t));

                    // A VPE that regained an active TC changes which threads need attention, so
                    // the pass is restarted before this thread's entry is classified. On a core
                    // without MT the record is still empty and the answer is false.
                    if (check_mt_status_all(t, status)) {
                        restart = true;
                    } else {
                        const debug_entry entry = read_debug_entry(t);
                        const char* cause_line = entry.line;
                        if (cause_line == nullptr) {
                            log_message(log_soc(), log_core(), server_log_level::warning,
                                        "background_monitor", mips32_text::other_exception,
                                        entry.debug, static_cast<int>(t));
                            // No cause bit is set, so the entry is recorded as a halt by the
                            // probe. Unlike an entry with a known cause, it does not end the pass.
                            state_[t] = mips_thread_state::halted_by_probe;
                            if (mt) {
                                freeze(t, reset_seen[t]);
                            }
                            error_count_[t] = 0;
                            check_vpe = true;
                        } else {
                            // A debug interrupt is a halt asked for from outside the thread; trace
                            // is stopped here for the other causes, such as a breakpoint or a
                            // finished single step.
                            if (!entry.debug_interrupt) {
                                stop_trace_on_halt();
                            }
                            log_message(log_soc(), log_core(), server_log_level::info,
                                        "background_monitor", cause_line, static_cast<int>(t));
                            state_[t] = entry.state;
                            if (mt) {
                                freeze(t, reset_seen[t]);
                            }
                            // The failures counted are consecutive ones.
                            error_count_[t] = 0;
                            return true;
                        }
                    }
                } catch (const std::exception& e) {
                    log_message(log_soc(), log_core(), server_log_level::exception,
                                "background_monitor", mips32_text::monitor_failure, e.what(),
                                static_cast<int>(t), static_cast<int>(error_count_[t]));
                    // Unknown is not above running, so the next pass treats the thread as a new
                    // entry and tries again.
                    state_[t] = mips_thread_state::unknown;
                    // The count before the increment runs from 0 to 4, so the fifth failure in a
                    // row finds 4. It then starts again from zero, the thread is marked core
                    // offline and the caller learns of it through the false result.
                    const std::uint32_t before = error_count_[t]++;
                    if (before == 4) {
                        error_count_[t] = 0;
                        state_[t] = mips_thread_state::core_offline;
                        return false;
                    }
                    ++t;
                    continue;
                }
                if (restart) {
                    if (++restarts > max_monitor_restarts) {
                        return true;
                    }
                    t = 1;
                    continue;
                }
            } else if (mt) {
                if (is_vpe_disabled(t)) {
                    state_[t] = mips_thread_state::vpe_has_no_tcs;
                    ++t;
                    continue;
                }
                // A frozen thread runs as far as the hardware is concerned, but its recorded state
                // must stay stopped, so the state is set to running only for threads that are not
                // frozen.
                if (frozen_[t] == 0) {
                    // The marker lives in the thread's own scratch register, so a freeze can be
                    // recognised even when this object holds no record of it.
                    if (read_reg(t, -1, reg::ejtag_scratch).to_uint32() == frozen_marker) {
                        log_message(log_soc(), log_core(), server_log_level::info,
                                    "background_monitor", mips32_text::magic_found,
                                    static_cast<int>(t));
                        mark_frozen(t);
                        ++t;
                        continue;
                    }
                    state_[t] = mips_thread_state::running;
                }
                ++t;
                continue;
            } else {
                ++t;
                continue;
            }
        }

        // Step 5: a VPE without TCs may have got one back.
        if (check_vpe && state_[t] == mips_thread_state::vpe_has_no_tcs) {
            // The disable bit has gone, so a TC is bound again. The state becomes unknown and the
            // pass restarts, because other threads may have changed with it.
            if (!is_vpe_disabled(t)) {
                state_[t] = mips_thread_state::unknown;
                if (++restarts > max_monitor_restarts) {
                    return true;
                }
                t = 1;
                continue;
            }
        }
        ++t;
    }
    return true;
}

// Parks a thread that is in debug mode: its TCs go offline, its Count may be stopped, its
// break-group bit is removed, and only then is it resumed. Because the TCs are offline by that
// time, leaving debug mode does not set the program running. With force the lazy-freeze setting is
// ignored. Team mates on this core are parked along with it.
void execution_mips32::freeze(std::uint32_t thread, bool force) {
    check_thread(thread);
    const char* source = "freeze";
    const int th = static_cast<int>(thread);
    log_message(log_soc(), log_core(), server_log_level::debug, source, mips32_text::thread_entry,
                th);

    const std::uint32_t s = state_[thread];
    // The gap between the two ranges is vpe_inactive; together with unknown and running, it counts
    // as not stopped.
    const bool stopped =
        (s >= mips_thread_state::stopped && s <= mips_thread_state::not_used) ||
        (s >= mips_thread_state::vpe_has_no_tcs && s <= mips_thread_state::thread_offline);
    // A pending halt request lets the freeze go on although the recorded state has not caught up
    // yet.
    if (!stopped && halt_requested_[thread] == 0) {
        log_message(log_soc(), log_core(), server_log_level::warning, source,
                    mips32_text::freeze_running, th);
        return;
    }
    if (s == mips_thread_state::vpe_has_no_tcs) {
        log_message(log_soc(), log_core(), server_log_level::warning, source,
                    mips32_text::freeze_no_tcs, th);
        freeze_state_[thread] = mips_freeze_state::none;
        return;
    }
    if (freeze_state_[thread] == mips_freeze_state::frozen && frozen_[thread] != 0) {
        log_message(log_soc(), log_core(), server_log_level::info, source,
                    mips32_text::freeze_already, th);
        return;
    }
    // The request is used up here and gives the thread its state, so a later debug entry is not
    // mistaken for the answer to it.
    if (halt_requested_[thread] != 0) {
        state_[thread] = mips_thread_state::halted_by_probe;
        halt_requested_[thread] = 0;
    }

    // Freezing can be put off only without teams and with at most two threads, where there is a
    // single other thread to look at. Setting 2 puts it off regardless of that thread; setting 1
    // does so only while that thread is not running, as there is then nothing to keep apart from.
    // A deferred thread stays in debug mode.
    if (!force && core().team_count() == 0 && core().thread_count() <= 2) {
        const std::uint32_t lazy = core().settings().mips.lazy_freeze;
        const std::uint32_t other = thread == 0 ? 1 : 0;
        if (lazy == 2) {
            log_message(log_soc(), log_core(), server_log_level::debug, source,
                        mips32_text::lazy_freeze_2, th);
            freeze_state_[thread] = mips_freeze_state::deferred;
            return;
        }
        if (lazy == 1 && !is_running(other)) {
            log_message(log_soc(), log_core(), server_log_level::debug, source,
                        mips32_text::lazy_freeze_1, th);
            freeze_state_[thread] = mips_freeze_state::deferred;
            return;
        }
    }

    // Take the thread's TCs (and, in a team, those of its team mates here) offline.
    std::array<std::int32_t, max_threads> first_tc{-1, -1, -1, -1};
    const std::int32_t tcs = core().tc_count();
    if (tcs > 0) {
        memory_mips::tc_snapshot snapshot;
        // Fetches TcBind and Debug for the TCs in one go; the loop below then writes only where a
        // Debug value has to change.
        memory_mips::read_tc_snapshot(comms(), thread, snapshot, static_cast<std::uint32_t>(tcs),
                                      reg::tc_bind, reg::debug);
        const bool team_here = team_members_here_ > 1;
        for (std::uint32_t tc = 0; tc < static_cast<std::uint32_t>(tcs); ++tc) {
            std::uint32_t bind = 0;
            std::uint32_t debug = 0;
            // The snapshot holds no values for this TC, so the walk ends here.
            if (!memory_mips::tc_snapshot_values(snapshot, tc, bind, debug)) {
                break;
            }
            const std::uint32_t vpe = cur_vpe(bind);
            bool offline = false;
            if (vpe == thread) {
                offline = true;
            } else if (team_here && vpe < max_threads && frozen_[vpe] == 0) {
                if (team_member_here(vpe)) {
                    log_message(log_soc(), log_core(), server_log_level::info, source,
                                mips32_text::freeze_team_vpe, static_cast<int>(vpe),
                                static_cast<int>(tc));
                    offline = true;
                }
                // Keeps the lowest-numbered TC of each other VPE. Through it this thread can reach
                // that VPE's Cause register further down; -1 means that no such TC was found.
                if (first_tc[vpe] < 0) {
                    first_tc[vpe] = static_cast<std::int32_t>(tc);
                }
            }
            if (offline) {
                // Sets the offline bit and drops single step. A Debug value of 0x100 becomes 0x80
                // and is written; 0x80 is already right and costs no write.
                const std::uint32_t wanted = (debug | debug_tc_offline) & ~debug_single_step;
                if (wanted != debug) {
                    write_tc_register(thread_guest_tc_id(thread, 0, tc), reg::debug, wanted);
                }
            }
        }
    }

    if (core().settings().mips.stop_count_in_dm) {
        // The flag guards the saved bit. Reading Cause a second time would find DC already set by
        // the freeze and save that as the program's own value.
        if (count_stopped_[thread] == 0) {
            count_stopped_[thread] = 1;
            const std::uint32_t cause = read_reg(thread, -1, reg::cause).to_uint32();
            saved_count_disable_[thread] = cause & mips32_cause_dc;
            write_reg(thread, -1, reg::cause, integer_variant(cause | mips32_cause_dc));
        }
        // Team mates get the same treatment, reached through this thread by way of their first TC.
        // A mate without a known TC is left alone.
        for (std::uint32_t h = 0; h < max_threads; ++h) {
            if (h == thread || !team_member_here(h) || count_stopped_[h] != 0 || first_tc[h] < 0) {
                continue;
            }
            count_stopped_[h] = 1;
            const std::uint32_t cause = read_reg(thread, first_tc[h], reg::cause).to_uint32();
            saved_count_disable_[h] = cause & mips32_cause_dc;
            write_reg(thread, first_tc[h], reg::cause, integer_variant(cause | mips32_cause_dc));
        }
    }

    // Has to follow the halt and precede the resume, so that the thread's bit is out of the team's
    // masks by the time it leaves debug mode.
    disable_cross_trigger(thread);

    comms().simple_action(thread, comms_action::resume);
    // From here the hardware is out of debug mode while state_ still says stopped. This flag is
    // what tells the monitoring pass not to record the thread as running.
    frozen_[thread] = 1;
    write_reg(thread, -1, reg::ejtag_scratch, integer_variant(frozen_marker));
    freeze_state_[thread] = mips_freeze_state::frozen;

    // The mates' flags are set last because the TC loop above tests frozen_ to find mates that
    // still need to go offline. Set any earlier, their TCs would be skipped.
    for (std::uint32_t h = 0; h < max_threads; ++h) {
        if (h == thread || !team_member_here(h) || frozen_[h] != 0) {
            continue;
        }
        frozen_[h] = 1;
        state_[h] = mips_thread_state::stopped;
        write_reg(h, -1, reg::ejtag_scratch, integer_variant(frozen_marker));
        freeze_state_[h] = mips_freeze_state::frozen;
    }
}

void execution_mips32::read_tc_status(std::uint32_t thread, tc_status_record& record) {
    check_thread(thread);
    log_message(log_soc(), log_core(), server_log_level::info, "read_tc_status",
                mips32_text::thread_number, static_cast<int>(thread));
    // The caller may pass a record that was used before; without this the entries would pile up
    // and no longer match the TC numbers.
    record.entries.clear();
    const std::int32_t tcs = core().tc_count();
    if (tcs > 0) {
        const std::uint32_t n = static_cast<std::uint32_t>(tcs);
        // The order must match the first five word indices of tc_status_entry, since the values
        // are copied by position.
        const std::vector<comms::register_entry> entries = {{reg::tc_bind, 4},
                                                            {reg::tc_status, 4},
                                                            {reg::tc_halt, 4},
                                                            {reg::vpe_conf0, 4},
                                                            {reg::pc, 4}};
        std::vector<std::uint32_t> values(entries.size() * n, 0);
        comms::register_list list(entries, values);
        comms().read_tc_register_list(thread, 0, list, n);
        record.entries.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            tc_status_entry e;
            for (std::size_t w = 0; w < entries.size(); ++w) {
                // The list comes back TC by TC, five words each: the PC of TC 2 is at 2 * 5 + 4 =
                // 14.
                e.words[w] = values[i * entries.size() + w];
            }
            const std::uint32_t vpe = cur_vpe(e.words[tc_status_entry::tc_bind]);
            // The VPE number is checked first because it comes from a four-bit hardware field and
            // can exceed the four threads that are tracked.
            e.words[tc_status_entry::last_halted] =
                (vpe < max_threads && core().last_halted_tc(vpe) == static_cast<std::int32_t>(i))
                    ? 1
                    : 0;
            e.words[6] = 2;
            e.words[7] = 0;
            record.entries.push_back(e);
        }
    }
    // Read even when the core reports no TCs, as callers test its EVP bit.
    record.mvp_control = read_reg(thread, -1, reg::mvp_control).to_uint32();
}

void execution_mips32::print_tc_status(std::uint32_t, const tc_status_record& record) {
    for (std::size_t i = 0; i < record.entries.size(); ++i) {
        const auto& w = record.entries[i].words;
        const int index = static_cast<int>(i);
        const std::uint32_t bind = w[tc_status_entry::tc_bind];
        // Entries are stored in TC-number order, so CurTC should equal the index. A mismatch is
        // only logged and the line is still printed.
        if (cur_tc(bind) != i) {
            log_message(log_soc(), log_core(), server_log_level::warning, "print_tc_status",
                        mips32_text::unexpected_cur_tc, index, cur_tc(bind),
                        static_cast<unsigned>(i));
        }
        log_message(
            log_soc(), log_core(), server_log_level::info, "print_tc_status", mips32_text::tc_line,
            index, mips32_text::rnst_names[(w[tc_status_entry::tc_status] >> 23) & 3u],
            (w[tc_status_entry::tc_halt] & 1u) != 0 ? mips32_text::and_halted : "",
            static_cast<int>(cur_vpe(bind)),
            (w[tc_status_entry::vpe_conf0] & 1u) != 0 ? mips32_text::active : mips32_text::inactive,
            w[tc_status_entry::last_halted] != 0 ? mips32_text::last_halted : "");
    }
    if ((record.mvp_control & 1u) == 0) {
        log_message(log_soc(), log_core(), server_log_level::info, "print_tc_status", "%s",
                    mips32_text::evp_off);
    }
}

// Works out from the record which VPEs can run and updates their states, not just that of the
// given thread, which is used for the log alone. For example, with two threads and both TCs bound
// to VPE 0, thread 1 becomes vpe_has_no_tcs; once a later record shows TC 1 on an active VPE 1,
// thread 1 becomes unknown and the result is true.
bool execution_mips32::check_mt_status_all(std::uint32_t thread, tc_status_record& record) {
    log_message(log_soc(), log_core(), server_log_level::debug, "check_mt_status_all",
                mips32_text::thread_number, static_cast<int>(thread));
    // With MVPControl.EVP clear, the VPEs are not running concurrently, so the bindings say
    // nothing about which have stopped for good; the states are left untouched.
    if (!core().mt_present() || (record.mvp_control & 1u) == 0) {
        return false;
    }
    bool came_back = false;
    const std::uint32_t threads = std::min<std::uint32_t>(core().thread_count(), max_threads);
    for (std::uint32_t v = 0; v < threads; ++v) {
        bool ended = false;
        bool active_met = false;
        for (const tc_status_entry& e : record.entries) {
            if (cur_vpe(e.words[tc_status_entry::tc_bind]) != v) {
                continue;
            }
            // The VPA bit belongs to the VPE, so the first TC bound to it settles the question.
            if ((e.words[tc_status_entry::vpe_conf0] & 1u) == 0) {
                state_[v] = mips_thread_state::vpe_inactive;
                ended = true;
                break;
            }
            active_met = true;
            // Only these two states are lifted. A VPE that is stopped or running keeps its state,
            // and true is returned just for a real return.
            if (state_[v] == mips_thread_state::vpe_inactive ||
                state_[v] == mips_thread_state::vpe_has_no_tcs) {
                state_[v] = mips_thread_state::unknown;
                came_back = true;
                ended = true;
                break;
            }
        }
        // Reached with both flags clear only when no entry was bound to this VPE.
        if (!ended && !active_met) {
            state_[v] = mips_thread_state::vpe_has_no_tcs;
        }
    }
    return came_back;
}

void execution_mips32::refresh_tc_status(std::uint32_t thread) {
    tc_status_record record;
    read_tc_status(thread, record);
    print_tc_status(thread, record);
}

// Moves a halted TC to another VPE and starts it at the restart address. A TC already on the
// target is left alone if it runs, and otherwise goes through the same sequence to be started. A
// running TC on another VPE is refused, since moving it would pull it from under its program.
int execution_mips32::bind_tc(std::uint32_t used, std::uint32_t tc, std::uint32_t restart,
                              std::uint32_t target) {
    const char* source = "bind_tc";
    log_message(log_soc(), log_core(), server_log_level::warning, source, mips32_text::bind_attempt,
                static_cast<int>(tc), static_cast<int>(target), static_cast<int>(used));
    check_thread(used);
    check_thread(target);
    // The count is tested for zero and below first, because the cast to unsigned would turn a
    // negative count into a huge limit.
    if (core().tc_count() <= 0 || tc >= static_cast<std::uint32_t>(core().tc_count())) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, mips32_text::bad_tc);
    }
    const std::int32_t t = static_cast<std::int32_t>(tc);
    const std::uint32_t bind = read_reg(used, t, reg::tc_bind).to_uint32();
    const bool halted = (read_reg(used, t, reg::tc_halt).to_uint32() & 1u) != 0;

    if (cur_vpe(bind) == target) {
        if (!halted) {
            log_message(log_soc(), log_core(), server_log_level::warning, source, "%s",
                        mips32_text::bind_running_same);
            refresh_tc_status(used);
            return static_cast<int>(target);
        }
        log_message(log_soc(), log_core(), server_log_level::warning, source, "%s",
                    mips32_text::bind_halted_same);
    } else if (!halted) {
        log_message(log_soc(), log_core(), server_log_level::warning, source, "%s",
                    mips32_text::bind_not_halted_line);
        refresh_tc_status(used);
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         mips32_text::bind_not_halted);
    }

    const std::uint32_t mvp = read_reg(used, -1, reg::mvp_control).to_uint32();
    // Clears EVP (bit 0) and sets VPC (bit 1): the other VPEs stop, and configuration fields that
    // are otherwise read-only can be written. A value of 0x1 becomes 0x2.
    write_reg(used, -1, reg::mvp_control, integer_variant((mvp & ~1u) | 2u));
    const std::uint32_t vpe_control = read_reg(used, -1, reg::vpe_control).to_uint32();
    // The low eight bits of VPEControl (TargTC) select the TC that cross-thread accesses refer to.
    write_reg(used, -1, reg::vpe_control, integer_variant((vpe_control & ~0xFFu) | tc));
    // Only CurVPE is replaced: 0x00200000 with target 1 becomes 0x00200001.
    write_tc_register(thread_guest_tc_id(used, 0, tc), reg::tc_bind, (bind & ~0xFu) | target);
    write_tc_register(thread_guest_tc_id(used, 0, tc), reg::tc_restart, restart);
    // Clears Status.EXL and ERL (bits 1 and 2), so the TC does not start out at exception level.
    comms().read_mod_wr_tc_reg(used, tc, reg::status, integer_variant(std::uint32_t{0}),
                               integer_variant(std::uint32_t{0xFFFFFFF9u}));
    // Sets VPEConf0.VPA, without which the VPE counts as inactive whatever is bound to it.
    comms().read_mod_wr_tc_reg(used, tc, reg::vpe_conf0, integer_variant(std::uint32_t{1}),
                               integer_variant(std::uint32_t{0xFFFFFFFFu}));
    // Bit 13 is TCStatus.A, which marks the TC as activated.
    comms().read_mod_wr_tc_reg(used, tc, reg::tc_status, integer_variant(std::uint32_t{0x2000}),
                               integer_variant(std::uint32_t{0xFFFFFFFFu}));
    // The halt is lifted only after the binding, restart address and status are in place, as the
    // TC may be scheduled from then on.
    write_tc_register(thread_guest_tc_id(used, 0, tc), reg::tc_halt, 0);
    // Read again instead of reusing the earlier value, which lacks the TargTC written above. Bit
    // 15 is VPEControl.TE, which lets the TCs of this VPE run together.
    const std::uint32_t vpe_control_now = read_reg(used, -1, reg::vpe_control).to_uint32();
    write_reg(used, -1, reg::vpe_control, integer_variant(vpe_control_now | 0x8000u));
    // Ends the configuration begun above: EVP is set again and VPC is cleared in a single write.
    comms().read_mod_wr_reg(used, reg::mvp_control, integer_variant(std::uint32_t{1}),
                            integer_variant(std::uint32_t{0xFFFFFFFDu}));

    refresh_tc_status(used);
    // The binding changed what the target can do, so whatever was recorded is dropped and the next
    // monitoring pass finds out afresh.
    state_[target] = mips_thread_state::unknown;
    return static_cast<int>(target);
}

// Builds the thread's break-group mask from the team. Bit core * threads_per_core + thread stands
// for a member on another core; members on this core are only counted. With two threads per core,
// the team (0,0), (0,1), (1,0) seen from core 0 gives two members here and mask 0x4.
void execution_mips32::set_cross_trigger(std::uint32_t thread,
                                         const std::vector<thread_selector>& members,
                                         std::uint32_t core_count, std::uint32_t threads_per_core,
                                         std::uint32_t, bool cached_only) {
    check_thread(thread);
    // A team with members on this core stays until an empty list is given, which brings the count
    // and the mask back to zero.
    if (team_members_here_ != 0 && !members.empty()) {
        return;
    }
    std::uint32_t here = 0;
    std::uint32_t mask = 0;
    std::size_t next = 0;
    // Walks the core and thread numbers in step with the list, which therefore has to be sorted by
    // core, then thread. A member that is out of order or outside the given counts is not passed,
    // and those after it are not reached either.
    for (std::uint32_t c = 0; c < core_count && next < members.size(); ++c) {
        for (std::uint32_t j = 0; j < threads_per_core && next < members.size(); ++j) {
            const thread_selector& m = members[next];
            if (m.core != c || m.thread != j) {
                continue;
            }
            if (m.core == core().core_number()) {
                ++here;
            } else {
                const std::uint64_t bit = std::uint64_t{c} * threads_per_core + j;
                // The mask has 32 bits. The refusal comes before any member variable changes, so
                // the previous team stays as it was.
                if (bit >= 32) {
                    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                                     mips32_text::team_too_wide);
                }
                mask |= 1u << bit;
            }
            ++next;
        }
    }
    team_members_here_ = here;

    const integer_variant wanted(mask);
    // Lets a mask be noted without touching the hardware; restore_cross_trigger later finds that
    // it differs from the written one and writes it.
    if (cached_only) {
        log_message(log_soc(), log_core(), server_log_level::info, "set_cross_trigger",
                    mips32_text::brk_group_cached, static_cast<int>(thread), mask);
        break_group_cached_[thread] = wanted;
    } else if (wanted != break_group_written_[thread]) {
        log_message(log_soc(), log_core(), server_log_level::info, "set_cross_trigger",
                    mips32_text::brk_group, static_cast<int>(thread), mask);
        write_reg(thread, -1, reg::gic_vl_brk_group, wanted);
        break_group_cached_[thread] = wanted;
        break_group_written_[thread] = wanted;
    }
    members_ = members;
    threads_per_core_ = threads_per_core;
}

// Takes this thread's bit out of the masks of its team, on this core and on others. Only the
// written masks change. The cached ones keep the full team, and that difference is what lets
// restore_cross_trigger bring the bit back.
void execution_mips32::disable_cross_trigger(std::uint32_t thread) {
    check_thread(thread);
    if (core().team_count() == 0) {
        return;
    }
    const char* source = "disable_cross_trigger";
    // Same numbering as in set_cross_trigger: thread 1 of core 2 with two threads per core is bit
    // 5, mask 0x20. The sum is made in 64 bits so that it cannot wrap before the range test.
    const std::uint64_t position =
        std::uint64_t{thread} + std::uint64_t{threads_per_core_} * core().core_number();
    if (position >= 32) {
        return; // no such bit in any mask
    }
    const std::uint32_t bit = 1u << position;
    const std::vector<thread_selector> members = members_;
    for (const thread_selector& m : members) {
        const std::uint32_t e = m.thread;
        if (m.core == core().core_number()) {
            if (e >= max_threads) {
                continue;
            }
            const std::uint32_t now = break_group_written_[e].to_uint32() & ~bit;
            // The mask does not hold the bit, so the register write and the log line are spared.
            if (integer_variant(now) == break_group_written_[e]) {
                continue;
            }
            if (e == thread) {
                log_message(log_soc(), log_core(), server_log_level::info, source,
                            mips32_text::brk_group, static_cast<int>(thread), now);
                write_reg(thread, -1, reg::gic_vl_brk_group, integer_variant(now));
            } else {
                // While the guard is open, the same register index written through this thread
                // reaches the block of thread e. The guard closes the addressing at the end of the
                // scope, also when the write fails.
                core_other_guard scope(core(), thread, core().core_number(), e);
                log_message(log_soc(), log_core(), server_log_level::info, source,
                            mips32_text::brk_group_other_thread, static_cast<int>(e), now);
                write_reg(thread, -1, reg::gic_vl_brk_group, integer_variant(now));
            }
            break_group_written_[e] = integer_variant(now);
            continue;
        }
        // The mask last written to a member on another core is known only to that core's model;
        // without one there is no value to clear the bit from.
        execution_mips* other = find(core().soc_number(), m.core);
        if (other == nullptr) {
            log_message(log_soc(), log_core(), server_log_level::warning, source,
                        mips32_text::no_other_core_model, static_cast<int>(m.core));
            continue;
        }
        const std::uint32_t slot = e % max_threads;
        const std::uint32_t now = other->break_group_written(slot).to_uint32() & ~bit;
        if (integer_variant(now) == other->break_group_written(slot)) {
            continue;
        }
        core_other_guard scope(core(), thread, m.core, e);
        log_message(log_soc(), log_core(), server_log_level::info, source,
                    mips32_text::brk_group_other_core, static_cast<int>(m.core),
                    static_cast<int>(e), now);
        write_reg(thread, -1, reg::gic_vl_brk_group, integer_variant(now));
        // The other model has to learn of the new value, or its later comparisons would be made
        // against a mask the register no longer holds.
        other->set_break_group_written(slot, integer_variant(now));
    }
}

// Writes the cached mask of thread other back to its register, going through thread. Equal cached
// and written masks mean nothing to do unless force is set, which suits a register whose content
// may have been lost.
void execution_mips32::restore_cross_trigger(std::uint32_t thread, std::uint32_t other,
                                             bool force) {
    check_thread(thread);
    if (core().team_count() == 0) {
        return;
    }
    check_thread(other);
    if (!force && break_group_cached_[other] == break_group_written_[other]) {
        return;
    }
    // The thread doing the access has to be in debug mode for the write. The returned value
    // records how it was found and must reach end_trigger_write, which puts it back that way.
    const trigger_write_exit exit = begin_trigger_write(thread);
    const char* source = "restore_cross_trigger";
    const integer_variant wanted = break_group_cached_[other];
    if (other == thread) {
        log_message(log_soc(), log_core(), server_log_level::info, source, mips32_text::brk_group,
                    static_cast<int>(thread), wanted.to_uint32());
        write_reg(thread, -1, reg::gic_vl_brk_group, wanted);
    } else {
        core_other_guard scope(core(), thread, core().core_number(), other);
        log_message(log_soc(), log_core(), server_log_level::info, source,
                    mips32_text::brk_group_other_thread, static_cast<int>(other),
                    wanted.to_uint32());
        write_reg(thread, -1, reg::gic_vl_brk_group, wanted);
    }
    // Noted only after the write went through: if it throws, the two masks still differ and the
    // next call tries again.
    break_group_written_[other] = wanted;
    end_trigger_write(thread, exit);
}
