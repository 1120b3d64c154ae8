#include "cores/korva/execution_korva.h"

#include "cores/korva/context_korva.h"
#include "cores/korva/korva_debug_port.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

#include <algorithm>
#include <cstdio>

namespace korva {

const char* const resume_failed_text = "resume failed 3";

namespace {

constexpr std::uint32_t txenable_base = 0x04800000u;
constexpr std::uint32_t txstatus_offset = 0x10;
constexpr std::uint32_t thread_stride = 0x1000;
constexpr std::uint32_t port_mode = 1;
constexpr std::uint32_t pyrn_step_control = 0x0E000081u;
constexpr std::uint32_t step_bit = 4;
constexpr std::uint32_t hardware_break = 0x3C0000u;
constexpr std::uint64_t halt_retry_ms = 100;
constexpr int pyrn_variant = 4;

const char* const unknown_state_text = "unknown thread state";
const char* const lock_up_text = "execution_korva PYRN 1.2 Memory Fault has locked up chip!!";
const char* const ct0_failed_text = "execution_korva: failed reading CT_0";
const char* const hwstat_failed_text = "execution_korva: reading HWSTATKORVA";

std::uint32_t stop_state_of(std::uint32_t txenable) {
    return txenable >> 1 & 3u;
}

// The state a TXENABLE value shows.
std::uint32_t state_of(std::uint32_t txenable) {
    if ((txenable & 1u) != 0) {
        return thread_state::running;
    }
    switch (stop_state_of(txenable)) {
    case 1:
        return thread_state::stopped_before;
    case 3:
        return thread_state::halted;
    default:
        return thread_state::halt_requested;
    }
}

std::uint32_t txenable_address(std::uint16_t thread) {
    return txenable_base + thread_stride * thread;
}

const char* const trigger_names[3] = {"BHALT", "IHALT", "RHALT"};
constexpr std::uint32_t trigger_offsets[3] = {0, 1, 3};

} // namespace

void execution_hooks::thread_setup_hook(std::uint16_t) {}

int execution_hooks::core_variant() {
    return 0;
}

execution_korva::execution_korva(execution_hooks& core, context_korva& context,
                                 korva_debug_port& port, std::uint16_t thread_count, int log_soc,
                                 int log_core)
    : core_(core), context_(context), port_(port),
      thread_count_(std::min<std::uint16_t>(thread_count, 4)), log_soc_(log_soc),
      log_core_(log_core) {}

execution_korva::~execution_korva() = default;

bool execution_korva::valid(std::uint16_t thread) const {
    return thread < thread_count_;
}

std::uint32_t execution_korva::state(std::uint16_t thread) const {
    return valid(thread) ? state_[thread] : thread_state::unknown;
}

std::uint32_t execution_korva::saved_pc(std::uint16_t thread) const {
    return valid(thread) ? saved_pc_[thread] : 0;
}

bool execution_korva::triggers_routed(std::uint16_t thread) const {
    return valid(thread) && triggers_routed_[thread];
}

std::uint32_t execution_korva::read_pc(std::uint16_t thread) {
    std::uint32_t pc = 0;
    context_.read_register(thread, register_number::pc_alias, pc);
    return pc;
}

bool execution_korva::start_thread(std::uint16_t thread) {
    std::uint32_t hwstat = 0;
    if (!context_.read_register(0, register_number::hwstatkorva, hwstat)) {
        return false;
    }
    context_.clear_cached_state(thread);
    if (!context_.write_register(0, register_number::hwstatkorva, hwstat & (7u << (4 * thread)))) {
        return false;
    }
    return port_.write_register(txenable_address(thread), 1, port_mode, thread);
}

bool execution_korva::stop_thread(std::uint16_t thread) {
    const bool done = port_.write_register(txenable_address(thread), 0, port_mode, thread);
    if (done) {
        core_.thread_setup_hook(thread);
    }
    return done;
}

bool execution_korva::initial_state(std::uint16_t thread) {
    if (state_[thread] != thread_state::unknown) {
        return true;
    }
    std::uint32_t txenable = 0;
    if (!context_.read_register(thread, register_number::txenable, txenable) || txenable == 0) {
        return false;
    }
    state_[thread] = state_of(txenable);
    // A thread first seen stopped stopped where its PC is now: only a later move of the PC is
    // news.
    if (state_[thread] != thread_state::running) {
        saved_pc_[thread] = read_pc(thread);
    }
    return true;
}

void execution_korva::refresh_from_txenable(std::uint16_t thread) {
    std::uint32_t txenable = 0;
    if (!context_.read_register(thread, register_number::txenable, txenable) || txenable == 0) {
        if (bellydown_read()) {
            exceptions::raise_category_error(exceptions::code::memory_fault, lock_up_text);
        }
        exceptions::raise_category_error(exceptions::code::command_fatal, ct0_failed_text);
    }
    const std::uint32_t seen = state_of(txenable);
    // A thread seen stopped before the debugger looked stays so; any other one is halted.
    state_[thread] = seen == thread_state::stopped_before && state_[thread] != seen
                         ? thread_state::halted
                         : seen;
}

void execution_korva::check_if_PC_moved(std::uint16_t thread) {
    const std::uint32_t pc = read_pc(thread);
    if (pc == saved_pc_[thread]) {
        return;
    }
    log_message(log_soc_, log_core_, server_log_level::warning, "check_if_PC_moved",
                " Thread [%d] PC has moved whilst thread is halted, re-checking halt status\n",
                thread);
    saved_pc_[thread] = pc;
    state_[thread] = determine_unexpected_halt_reason(thread);
}

std::uint32_t execution_korva::determine_unexpected_halt_reason(std::uint16_t thread) {
    const char* source = "determine_unexpected_halt_reason";
    std::uint32_t txenable = 0;
    if (!context_.read_register(thread, register_number::txenable, txenable)) {
        log_message(log_soc_, log_core_, server_log_level::error, source,
                    "Failed to read CT0. Thread %d\n", thread);
        return thread_state::read_failed;
    }
    std::uint32_t txstatus = 0;
    if (!context_.read_register(thread, register_number::txstatus, txstatus)) {
        log_message(log_soc_, log_core_, server_log_level::error, source,
                    "Failed to read CT2. Thread %d\n", thread);
        return thread_state::read_failed;
    }
    if ((txenable & 1u) != 0) {
        return thread_state::running;
    }
    switch (txstatus >> 18 & 3u) {
    case 2:
        return thread_state::reason_2;
    case 3:
        return thread_state::reason_3;
    case 1:
        return (txstatus >> 20 & 3u) == 3 ? thread_state::breakpoint : thread_state::reason_1;
    default:
        if (stop_state_of(txenable) == 3) {
            return step_mode_[thread] ? thread_state::stepped : thread_state::halted;
        }
        return thread_state::stopped_other;
    }
}

std::uint32_t execution_korva::update_state(std::uint16_t thread, bool force) {
    if (!valid(thread)) {
        return thread_state::unknown;
    }
    std::uint32_t& s = state_[thread];
    switch (s) {
    case thread_state::stopped_before:
    case thread_state::halted:
        refresh_from_txenable(thread);
        check_if_PC_moved(thread);
        break;
    case thread_state::running:
    case thread_state::halt_requested: {
        if (!force && triggers_routed_[thread] && !port_.attention_pending()) {
            break;
        }
        std::uint32_t hwstat = 0;
        if (!context_.read_register(0, register_number::hwstatkorva, hwstat)) {
            if (bellydown_read()) {
                exceptions::raise_category_error(exceptions::code::memory_fault, lock_up_text);
            }
            exceptions::raise_category_error(exceptions::code::command_fatal, hwstat_failed_text);
        }
        for (std::uint16_t t = 0; t < thread_count_; ++t) {
            if ((hwstat >> (4 * t) & 3u) == 0) {
                continue;
            }
            if (state_[t] == thread_state::running) {
                state_[t] = thread_state::halt_seen;
                if (t == thread) {
                    update_state(t, false);
                }
            } else if (state_[t] == thread_state::halt_requested) {
                state_[t] = thread_state::halted;
                saved_pc_[t] = read_pc(t);
            }
        }
        break;
    }
    case thread_state::halt_seen:
        core_.thread_setup_hook(thread);
        s = determine_unexpected_halt_reason(thread);
        break;
    case thread_state::stepped:
        step_mode_[thread] = false;
        break;
    case thread_state::stopped_other:
        s = thread_state::stopped_reported;
        break;
    default:
        if (s < thread_state::stopped_before || s > thread_state::breakpoint) {
            std::printf("%s", unknown_state_text);
        }
        break;
    }
    return s;
}

bool execution_korva::halt(std::uint16_t thread) {
    if (!valid(thread)) {
        return false;
    }
    // A thread nobody has looked at yet is looked at first, so that a running one is stopped.
    initial_state(thread);
    switch (state_[thread]) {
    case thread_state::running:
        if (stop_thread(thread)) {
            state_[thread] = thread_state::halt_requested;
        }
        break;
    case thread_state::halt_seen:
    case thread_state::stepped:
    case thread_state::stopped_other:
    case thread_state::stopped_reported:
    case thread_state::breakpoint:
        state_[thread] = thread_state::halted;
        saved_pc_[thread] = read_pc(thread);
        break;
    default:
        break;
    }
    if (update_state(thread, false) == thread_state::halt_requested) {
        port_.sleep_ms(halt_retry_ms);
        update_state(thread, true);
    }
    return true;
}

bool execution_korva::run(std::uint16_t thread, std::uint32_t steps) {
    if (steps == 0) {
        if (!valid(thread)) {
            return true;
        }
        if (!start_thread(thread)) {
            // The caller reports it: a resume that did not start the thread is no success.
            return false;
        }
        state_[thread] = thread_state::running;
        return true;
    }
    if (!valid(thread)) {
        return false;
    }
    const char* source = "run";
    state_[thread] = thread_state::running;
    if (!set_step_mode(thread, true)) {
        return false;
    }
    bool done = true;
    for (std::uint32_t i = 0; i < steps; ++i) {
        if (!start_thread(thread)) {
            done = false;
            break;
        }
        // The thread clears its enable bit once the step is over; a thread that never does
        // fails the step instead of holding the server for ever.
        port_timer timer(port_.clock());
        timer.start(step_wait_ms);
        std::uint32_t txenable = 0;
        for (;;) {
            if (!port_.read_register(txenable_address(thread), txenable, port_mode, thread)) {
                log_message(log_soc_, log_core_, server_log_level::error, source,
                            "Failed to read CT0. Thread %d\n", thread);
                return false;
            }
            if ((txenable & 1u) == 0) {
                break;
            }
            if (timer.expired()) {
                log_message(log_soc_, log_core_, server_log_level::error, source,
                            "Single step did not complete. Thread %d\n", thread);
                return false;
            }
        }
        std::uint32_t txstatus = 0;
        if (!port_.read_register(txenable_address(thread) + txstatus_offset, txstatus, port_mode,
                                 thread)) {
            log_message(log_soc_, log_core_, server_log_level::error, source,
                        "Failed to read CT2. Thread %d\n", thread);
            return false;
        }
        if ((txstatus & hardware_break) != 0) {
            log_message(log_soc_, log_core_, server_log_level::warning, source,
                        "Hardware Breakpoint during single-stepping.\n");
            break;
        }
    }
    update_state(thread, true);
    // The thread's own step bit goes off again, so that the next resume runs freely.
    const std::uint32_t stepped_state = state_[thread];
    set_step_mode(thread, false);
    state_[thread] = stepped_state;
    return done;
}

bool execution_korva::set_step_mode(std::uint16_t thread, bool on) {
    if (!valid(thread)) {
        return false;
    }
    const std::uint32_t reg =
        core_.core_variant() == pyrn_variant ? pyrn_step_control : register_number::step_control;
    std::uint32_t value = 0;
    if (!context_.read_register(thread, reg, value)) {
        return false;
    }
    value = on ? value | step_bit : value & ~step_bit;
    if (!context_.write_register(thread, reg, value)) {
        return false;
    }
    step_mode_[thread] = on;
    return true;
}

bool execution_korva::is_running(std::uint16_t thread) {
    if (!valid(thread)) {
        return false;
    }
    if (state_[thread] == thread_state::unknown) {
        initial_state(thread);
    }
    switch (state_[thread]) {
    case thread_state::running:
    case thread_state::halt_requested:
    case thread_state::halt_seen:
    case thread_state::stopped_other:
        return true;
    default:
        return false;
    }
}

bool execution_korva::resume_at(std::uint32_t pc, std::uint16_t thread) {
    if (!context_.write_register(thread, register_number::pc_alias, pc)) {
        return false;
    }
    return run(thread, 0);
}

bool execution_korva::acknowledge_stop(std::uint16_t thread) {
    if (valid(thread) && (state_[thread] == thread_state::stopped_other ||
                          state_[thread] == thread_state::stopped_reported)) {
        state_[thread] = thread_state::halted;
    }
    return true;
}

bool execution_korva::all_stopped() {
    for (std::uint16_t t = 0; t < thread_count_; ++t) {
        switch (state_[t]) {
        case thread_state::running:
        case thread_state::halt_requested:
        case thread_state::halt_seen:
        case thread_state::stopped_other:
            return false;
        default:
            break;
        }
    }
    return true;
}

bool execution_korva::is_halted(std::uint16_t thread) {
    return valid(thread) && state_[thread] == thread_state::halted;
}

void execution_korva::reset_states() {
    for (std::uint16_t t = 0; t < thread_count_; ++t) {
        state_[t] = thread_state::unknown;
        step_mode_[t] = false;
        triggers_routed_[t] = false;
        saved_pc_[t] = read_pc(t);
    }
    clear_halt_mask(1);
}

void execution_korva::report_state(run_report& record, std::uint16_t thread) {
    if (!valid(thread)) {
        std::printf("%s", unknown_state_text);
        return;
    }
    switch (state_[thread]) {
    case thread_state::stopped_before:
    case thread_state::restarted:
        record.state = 10;
        break;
    case thread_state::running:
    case thread_state::halt_seen:
    case thread_state::stopped_other:
        record.state = 4;
        break;
    case thread_state::halt_requested:
        record.state = 0;
        break;
    case thread_state::halted:
        record.state = 1;
        record.flags |= 0x100;
        break;
    case thread_state::stepped:
        record.state = 3;
        record.flags |= 0x80;
        break;
    case thread_state::stopped_reported:
        record.state = (record.flags & 0x3C) == 0 ? 6 : 2;
        break;
    case thread_state::breakpoint:
        record.state = (record.flags & 0x3C) == 0x0C || (record.flags & 0x3C) == 0x34 ? 7 : 2;
        break;
    case thread_state::reason_3:
    case thread_state::reason_2:
    case thread_state::reason_1:
    case thread_state::read_failed:
        record.state = 2;
        break;
    default:
        std::printf("%s", unknown_state_text);
        break;
    }
}

void execution_korva::set_halt_triggers(std::uint16_t count) {
    for (std::uint16_t t = 0; t < thread_count_; ++t) {
        triggers_routed_[t] = t < count ? set_vector_halt_triggers(t) : false;
    }
}

bool execution_korva::set_vector_halt_triggers(std::uint16_t thread) {
    if (!valid(thread)) {
        return false;
    }
    const char* source = "set_vector_halt_triggers";
    bool routed = true;
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t reg = register_number::halt_triggers + 4u * thread + trigger_offsets[k];
        std::uint32_t value = 0;
        if (!context_.read_register(0, reg, value)) {
            return false;
        }
        if (value == 0) {
            log_message(log_soc_, log_core_, server_log_level::info, source,
                        "      Setting T%dVECTINT_%s to KDBG port\n", thread, trigger_names[k]);
            if (!context_.write_register(0, reg, 1)) {
                return false;
            }
        } else if (value == 1) {
            log_message(log_soc_, log_core_, server_log_level::warning, source,
                        "      T%dVECTINT_%s already set to KDBG port\n", thread, trigger_names[k]);
        } else {
            log_message(log_soc_, log_core_, server_log_level::info, source,
                        "      T%dVECTINT_%s currently set to %x\n", thread, trigger_names[k],
                        value);
            if (k == 2) {
                return false;
            }
            routed = false;
        }
    }
    return routed;
}

bool execution_korva::bellydown_read() {
    return false;
}

bool execution_korva::fix_bellydown() {
    return false;
}

void execution_korva::clear_halt_mask(std::uint32_t) {}

std::uint32_t execution_korva::halted_mask(std::uint16_t) {
    return 0xDEADDEADu;
}

} // namespace korva
