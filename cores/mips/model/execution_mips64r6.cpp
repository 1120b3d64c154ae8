#include "cores/mips/model/execution_mips64r6.h"

#include "cores/access/target_comms.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/memory_mips.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

namespace reg = mips_memory::reg;

// Consecutive failed analyses of a halt after which the thread is given up as offline.
constexpr std::uint32_t max_monitor_errors = 5;
// Virtual processors of one core in the GIC's numbering.
constexpr std::uint32_t vps_per_core = 4;

namespace mips64r6_text {
using namespace mips_execution_text;
constexpr const char* halt_pc = "Halt PC 0x%016llx [thread %d]\n";
constexpr const char* monitor_failure = "%s [thread %d](%d)\n";
constexpr const char* dint_part_cached =
    "[thread %d] Setting dint_part (cached value only) to 0x%016llx \n";
constexpr const char* teamid_lo_cached =
    "[thread %d] Setting teamid_lo (cached value only) to 0x%016llx \n";
constexpr const char* teamid_hi_cached =
    "[thread %d] Setting teamid_hi (cached value only) to 0x%016llx \n";
constexpr const char* teamid_unchanged =
    "[thread %d] Skipping setting of teamid regs (values unchanged) \n";
constexpr const char* dint_part = "[thread %d] Setting dint_part to 0x%016llx \n";
constexpr const char* teamid_lo = "[thread %d] Setting teamid_lo to 0x%016llx \n";
constexpr const char* teamid_hi = "[thread %d] Setting teamid_hi to 0x%016llx \n";
constexpr const char* teamid_both = "[thread %d] Setting teamid_lo and teamid_hi to 0x%016llx \n";
constexpr const char* team_beyond_gic = "Team member beyond the GIC team registers";
} // namespace mips64r6_text

unsigned long long as_ull(const integer_variant& value) {
    return static_cast<unsigned long long>(value.to_uint64());
}

// Calls visit(core, thread) for each member met while walking cores 0 .. core_count - 1 and
// threads 0 .. threads - 1 along the member list, which is sorted by core and thread.
template <typename Visit>
void walk_members(const std::vector<thread_selector>& members, std::uint32_t core_count,
                  std::uint32_t threads, Visit&& visit) {
    std::size_t next = 0;
    for (std::uint32_t c = 0; c < core_count && next < members.size(); ++c) {
        for (std::uint32_t j = 0; j < threads && next < members.size(); ++j) {
            if (members[next].core == c && members[next].thread == j) {
                visit(c, j);
                ++next;
            }
        }
    }
}

} // namespace

execution_mips64r6::execution_mips64r6(mips_core& core, target_comms& comms, context& ctx)
    : execution_mips64r6(view_of(core), comms, ctx) {}

execution_mips64r6::execution_mips64r6(std::unique_ptr<core_view> core, target_comms& comms,
                                       context& ctx)
    : execution_mips(std::move(core), comms, ctx) {}

execution_mips64r6::~execution_mips64r6() = default;

bool execution_mips64r6::background_monitor() {
    const char* source = "background_monitor";
    const std::uint32_t threads = core().thread_count();
    int restarts = 0;
    std::uint32_t i = 0;
    while (i < max_threads) {
        const bool present = i < threads;
        // The thread the host's halt has just put into debug mode: its entry saw no reset and
        // left it halted with the default registers saved. Taken once.
        const bool entered = present && i == entered_thread_;
        if (i == entered_thread_) {
            entered_thread_ = no_entered_thread;
        }
        // Resets.
        if (present && !entered && reset_occurred(i)) {
            if (state_[i] == mips_thread_state::in_reset) {
                if (comms().simple_action(i, comms_action::ack_reset_no_timeout)) {
                    state_[i] = mips_thread_state::unknown;
                }
            } else {
                log_message(log_soc(), log_core(), server_log_level::warning, source,
                            mips64r6_text::reset_history, static_cast<int>(i));
                core().reset_state();
                state_[i] = comms().simple_action(i, comms_action::ack_reset)
                                ? mips_thread_state::unknown
                                : mips_thread_state::in_reset;
            }
        }

        const std::uint32_t s = state_[i];
        const bool examined =
            present && frozen_[i] == 0 && s != mips_thread_state::vpe_has_no_tcs &&
            s != mips_thread_state::in_reset && s != mips_thread_state::thread_offline;
        if (examined) {
            if (!comms().simple_action(i, comms_action::thread_is_online)) {
                state_[i] = mips_thread_state::thread_offline;
                ++i;
                continue;
            }
            if (!entered && hw_is_running(i)) {
                state_[i] = mips_thread_state::running;
            } else if (s > mips_thread_state::running) {
                ++i; // its halt is known already
                continue;
            } else {
                // The thread has just entered debug mode.
                try {
                    log_message(log_soc(), log_core(), server_log_level::info, source,
                                mips64r6_text::debug_entered, static_cast<int>(i));
                    if (!entered) {
                        comms().simple_action(i, comms_action::setup_debug_start);
                        comms().simple_action(i, comms_action::do_on_halt);
                    }
                    ctx().invalidate_pc(i);
                    const std::uint64_t pc = read_reg(i, -1, reg::pc).to_uint64();
                    log_message(log_soc(), log_core(), server_log_level::info, source,
                                mips64r6_text::halt_pc, static_cast<unsigned long long>(pc),
                                static_cast<int>(i));
                    const debug_entry entry = read_debug_entry(i);
                    if (entry.line != nullptr) {
                        log_message(log_soc(), log_core(), server_log_level::info, source,
                                    entry.line, static_cast<int>(i));
                        state_[i] = entry.state;
                        freeze(i, false);
                        // The failures counted are consecutive ones.
                        error_count_[i] = 0;
                        return true;
                    }
                    log_message(log_soc(), log_core(), server_log_level::warning, source,
                                mips64r6_text::other_exception, entry.debug, static_cast<int>(i));
                    state_[i] = mips_thread_state::halted_by_probe;
                    freeze(i, false);
                    error_count_[i] = 0;
                } catch (const std::exception& e) {
                    log_message(log_soc(), log_core(), server_log_level::exception, source,
                                mips64r6_text::monitor_failure, e.what(), static_cast<int>(i),
                                static_cast<int>(error_count_[i]));
                    state_[i] = mips_thread_state::unknown;
                    if (++error_count_[i] >= max_monitor_errors) {
                        error_count_[i] = 0;
                        state_[i] = mips_thread_state::core_offline;
                        return false;
                    }
                    ++i;
                    continue;
                }
            }
        }

        // An offline thread that is back on line.
        if (state_[i] == mips_thread_state::thread_offline &&
            comms().simple_action(i, comms_action::thread_is_online)) {
            state_[i] = mips_thread_state::unknown;
            if (++restarts > max_monitor_restarts) {
                return true;
            }
            i = 1;
            continue;
        }
        ++i;
    }
    return true;
}

void execution_mips64r6::freeze(std::uint32_t thread, bool) {
    check_thread(thread);
    if (!has_local_throttle()) {
        return;
    }
    const std::uint32_t s = state_[thread];
    const bool may_run = s == mips_thread_state::vpe_inactive || s == mips_thread_state::unknown ||
                         s == mips_thread_state::running;
    if (may_run && halt_requested_[thread] == 0) {
        log_message(log_soc(), log_core(), server_log_level::warning, "freeze",
                    mips64r6_text::freeze_running, static_cast<int>(thread));
        return;
    }
    if (halt_requested_[thread] != 0) {
        state_[thread] = mips_thread_state::halted_by_probe;
        halt_requested_[thread] = 0;
    }
    comms().simple_action_enable(thread, comms_action::local_throttle, true);
    frozen_[thread] = 1;
}

// ---- cross triggering ----

void execution_mips64r6::set_cross_trigger(std::uint32_t thread,
                                           const std::vector<thread_selector>& members,
                                           std::uint32_t core_count, std::uint32_t threads_per_core,
                                           std::uint32_t team, bool cached_only) {
    check_thread(thread);
    if (dbu_core()) {
        set_team_ids(thread, members, core_count, team, cached_only);
    } else {
        set_break_group(thread, members, core_count, threads_per_core, cached_only);
    }
}

void execution_mips64r6::disable_cross_trigger(std::uint32_t thread) {
    check_thread(thread);
    if (core().team_count() == 0) {
        return;
    }
    if (!dbu_core()) {
        disable_break_group(thread);
        return;
    }
    const integer_variant zero(std::uint64_t{0});
    log_message(log_soc(), log_core(), server_log_level::info, "disable_cross_trigger",
                mips64r6_text::teamid_both, static_cast<int>(thread), 0ull);
    write_reg(thread, -1, reg::gic_teamid_lo, zero);
    write_reg(thread, -1, reg::gic_teamid_hi, zero);
    teamid_lo_written_[thread] = zero;
    teamid_hi_written_[thread] = zero;
}

void execution_mips64r6::restore_cross_trigger(std::uint32_t thread, std::uint32_t other,
                                               bool force) {
    check_thread(thread);
    if (core().team_count() == 0) {
        return;
    }
    if (!dbu_core()) {
        restore_break_group(thread, other, force);
        return;
    }
    // Nothing was ever requested for this thread: there is nothing to restore.
    if (!teamid_lo_cached_[thread].valid() || !teamid_hi_cached_[thread].valid()) {
        return;
    }
    if (!force && teamid_lo_cached_[thread] == teamid_lo_written_[thread] &&
        teamid_hi_cached_[thread] == teamid_hi_written_[thread]) {
        return;
    }
    const trigger_write_exit exit = begin_trigger_write(thread);
    const char* source = "restore_cross_trigger";
    const integer_variant dint =
        dint_part_[thread].valid() ? dint_part_[thread] : integer_variant(std::uint64_t{0});
    log_message(log_soc(), log_core(), server_log_level::info, source, mips64r6_text::teamid_lo,
                static_cast<int>(thread), as_ull(teamid_lo_cached_[thread]));
    log_message(log_soc(), log_core(), server_log_level::info, source, mips64r6_text::teamid_hi,
                static_cast<int>(thread), as_ull(teamid_hi_cached_[thread]));
    log_message(log_soc(), log_core(), server_log_level::info, source, mips64r6_text::dint_part,
                static_cast<int>(thread), as_ull(dint));
    write_reg(thread, -1, reg::gic_sh_dint_part, dint);
    write_reg(thread, -1, reg::gic_teamid_lo, teamid_lo_cached_[thread]);
    write_reg(thread, -1, reg::gic_teamid_hi, teamid_hi_cached_[thread]);
    teamid_lo_written_[thread] = teamid_lo_cached_[thread];
    teamid_hi_written_[thread] = teamid_hi_cached_[thread];
    end_trigger_write(thread, exit);
}

void execution_mips64r6::set_team_ids(std::uint32_t thread,
                                      const std::vector<thread_selector>& members,
                                      std::uint32_t core_count, std::uint32_t team,
                                      bool cached_only) {
    const std::uint64_t nibble = (std::uint64_t{team} + 1) & 0xFu;
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    std::uint64_t dint = 0;
    walk_members(members, core_count, vps_per_core, [&](std::uint32_t c, std::uint32_t j) {
        const std::uint64_t vp = std::uint64_t{c} * vps_per_core + j;
        if (vp >= team_register_vps) {
            exceptions::raise_category_error(exceptions::code::bad_parameter,
                                             mips64r6_text::team_beyond_gic);
        }
        if (vp < 16) {
            lo |= nibble << (4 * vp);
        } else {
            hi |= nibble << (4 * (vp - 16));
        }
        dint |= std::uint64_t{1} << vp;
    });

    const int th = static_cast<int>(thread);
    const integer_variant new_lo(lo);
    const integer_variant new_hi(hi);
    if (cached_only) {
        const char* source = "set_cross_trigger";
        log_message(log_soc(), log_core(), server_log_level::info, source,
                    mips64r6_text::dint_part_cached, th, static_cast<unsigned long long>(dint));
        log_message(log_soc(), log_core(), server_log_level::info, source,
                    mips64r6_text::teamid_lo_cached, th, static_cast<unsigned long long>(lo));
        log_message(log_soc(), log_core(), server_log_level::info, source,
                    mips64r6_text::teamid_hi_cached, th, static_cast<unsigned long long>(hi));
        dint_part_[thread] = integer_variant(dint);
        teamid_lo_cached_[thread] = new_lo;
        teamid_hi_cached_[thread] = new_hi;
        return;
    }
    if (teamid_lo_written_[thread] == new_lo && teamid_hi_written_[thread] == new_hi) {
        log_message(log_soc(), log_core(), server_log_level::info, "set_cross_trigger",
                    mips64r6_text::teamid_unchanged, th);
        return;
    }
    if (dint != 0) {
        log_message(log_soc(), log_core(), server_log_level::info, "set_cross_trigger",
                    mips64r6_text::dint_part, th, static_cast<unsigned long long>(dint));
        write_reg(thread, -1, reg::gic_sh_dint_part, integer_variant(dint));
        dint_part_[thread] = integer_variant(dint);
    }
    write_team_ids(thread, "set_cross_trigger", new_lo, new_hi);
    teamid_lo_cached_[thread] = new_lo;
    teamid_hi_cached_[thread] = new_hi;
}

void execution_mips64r6::write_team_ids(std::uint32_t thread, const char* source,
                                        const integer_variant& lo, const integer_variant& hi) {
    log_message(log_soc(), log_core(), server_log_level::info, source, mips64r6_text::teamid_lo,
                static_cast<int>(thread), as_ull(lo));
    log_message(log_soc(), log_core(), server_log_level::info, source, mips64r6_text::teamid_hi,
                static_cast<int>(thread), as_ull(hi));
    write_reg(thread, -1, reg::gic_teamid_lo, lo);
    write_reg(thread, -1, reg::gic_teamid_hi, hi);
    teamid_lo_written_[thread] = lo;
    teamid_hi_written_[thread] = hi;
}

void execution_mips64r6::set_break_group(std::uint32_t thread,
                                         const std::vector<thread_selector>& members,
                                         std::uint32_t core_count, std::uint32_t threads_per_core,
                                         bool cached_only) {
    std::uint32_t mask = 0;
    walk_members(members, core_count, threads_per_core, [&](std::uint32_t c, std::uint32_t j) {
        const std::uint64_t bit = std::uint64_t{c} * threads_per_core + j;
        if (bit >= break_group_bits) {
            exceptions::raise_category_error(exceptions::code::bad_parameter,
                                             mips64r6_text::team_too_wide);
        }
        mask |= 1u << bit;
    });
    const char* source = "set_cross_trigger_ejtag64";
    const integer_variant wanted(mask);
    if (cached_only) {
        log_message(log_soc(), log_core(), server_log_level::info, source,
                    mips64r6_text::brk_group_cached, static_cast<int>(thread), mask);
        break_group_cached_[thread] = wanted;
        return;
    }
    if (break_group_written_[thread] == wanted) {
        return;
    }
    log_message(log_soc(), log_core(), server_log_level::info, source, mips64r6_text::brk_group,
                static_cast<int>(thread), mask);
    write_break_group(thread, wanted);
    break_group_cached_[thread] = wanted;
    break_group_written_[thread] = wanted;
}

void execution_mips64r6::write_break_group(std::uint32_t thread, const integer_variant& mask) {
    write_reg(thread, -1, reg::gic_vl_dint_part, integer_variant(std::uint32_t{1}));
    write_reg(thread, -1, reg::gic_vl_brk_group, mask);
}

void execution_mips64r6::disable_break_group(std::uint32_t thread) {
    const integer_variant zero(std::uint32_t{0});
    if (break_group_written_[thread] == zero) {
        return;
    }
    log_message(log_soc(), log_core(), server_log_level::info, "disable_cross_trigger_ejtag64",
                mips64r6_text::brk_group, static_cast<int>(thread), 0u);
    write_reg(thread, -1, reg::gic_vl_brk_group, zero);
    break_group_written_[thread] = zero;
}

void execution_mips64r6::restore_break_group(std::uint32_t thread, std::uint32_t other,
                                             bool force) {
    check_thread(other);
    const std::uint32_t restored = other == thread ? thread : other;
    if (!force && break_group_cached_[restored] == break_group_written_[restored]) {
        return;
    }
    const trigger_write_exit exit = begin_trigger_write(thread);
    const char* source = "restore_cross_trigger_ejtag64";
    const integer_variant wanted = break_group_cached_[restored];
    if (restored == thread) {
        log_message(log_soc(), log_core(), server_log_level::info, source, mips64r6_text::brk_group,
                    static_cast<int>(thread), wanted.to_uint32());
        write_break_group(thread, wanted);
    } else {
        core_other_guard scope(core(), thread, core().core_number(), other);
        log_message(log_soc(), log_core(), server_log_level::info, source,
                    mips64r6_text::brk_group_other_thread, static_cast<int>(other),
                    wanted.to_uint32());
        write_break_group(thread, wanted);
    }
    break_group_written_[restored] = wanted;
    end_trigger_write(thread, exit);
}
