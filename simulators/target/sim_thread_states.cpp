#include "simulators/target/sim_thread_states.h"

#include "cores/framework/core.h"
#include "cores/framework/simulator_processor.h"
#include "foundation/base/exceptions.h"

#include <stdexcept>

namespace simulator {
namespace sim_target {

const char* const stub_fail_text = "Tamsel does not support these stub_fail status.";

namespace {

const char* const thread_out_of_range_text = "Thread number out of range";

constexpr std::uint8_t soft_reset = 1;
constexpr std::uint8_t hard_reset = 2;

} // namespace

std::pair<std::uint32_t, std::uint32_t> inquiry_status(const run_state& r, bool refresh_pending) {
    namespace status = core_state_code;
    using result = std::pair<std::uint32_t, std::uint32_t>;
    const std::uint32_t detail = r.detail;
    switch (r.state) {
    case signal_state::debugging_disabled:
        return result(status::debugging_disabled, detail);
    case signal_state::powered_off:
        return result(status::powered_off, detail);
    default:
        break;
    }
    if (refresh_pending) {
        return result(status::in_reset, detail);
    }
    switch (r.state) {
    case signal_state::running:
        return result(status::running, detail);
    case signal_state::stopped:
        return result(status::stopped, detail);
    case signal_state::halted:
        if (r.single_step) {
            return result(status::single_stepped, detail);
        }
        if (r.host_halt) {
            return result(status::halted_by_probe, detail);
        }
        if (r.category == signal_category::memory_fault) {
            return result(status::memory_fault, detail);
        }
        if (r.category == signal_category::pyrn_locked_up) {
            return result(status::pyrn_locked_up, detail);
        }
        if (detail & hw_break_bit) {
            return result(status::hw_break, detail & ~std::uint32_t{hw_break_bit});
        }
        if (detail & sw_break_bit) {
            return result(status::sw_break, detail & ~std::uint32_t{sw_break_bit});
        }
        return result(status::exception, detail);
    case signal_state::start_up:
        return result(r.category == signal_category::unexpected_reset ? status::unexpected_reset
                                                                      : status::expected_reset,
                      detail);
    case signal_state::safe:
        return result(status::soft_reset, detail);
    case signal_state::stub_fail:
        throw std::runtime_error(stub_fail_text);
    case signal_state::running_no_debug:
        return result(status::running_no_debug, detail);
    case signal_state::in_reset:
        return result(status::in_reset, detail);
    case signal_state::core_offline:
        return result(status::core_offline, detail);
    case signal_state::target_not_ready:
        return result(status::target_not_ready, detail);
    case signal_state::vpe_has_no_tcs:
        return result(status::vpe_has_no_tcs, detail);
    default:
        return result(status::running, detail);
    }
}

std::uint32_t powered_off_status() {
    return core_state_code::powered_off;
}

thread_states::marks& thread_states::marks_of(std::uint32_t thread) {
    if (thread >= tracking::max_threads) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, thread_out_of_range_text);
    }
    if (marks_.size() <= thread) {
        marks_.resize(std::size_t{thread} + 1);
    }
    return marks_[thread];
}

void thread_states::forget_report(std::uint32_t thread) {
    if (thread < tracker_.size()) {
        tracker_[thread].marked = false;
    }
}

void thread_states::mark_reset(std::uint8_t kind, std::uint32_t threads) {
    if (marks_.size() < threads) {
        marks_.resize(threads);
    }
    for (std::size_t t = 0; t < marks_.size(); ++t) {
        marks_[t] = marks();
        marks_[t].reset_kind = kind;
        forget_report(static_cast<std::uint32_t>(t));
    }
}

void thread_states::note_halt(std::uint32_t thread, bool was_running, bool for_command) {
    marks& m = marks_of(thread);
    if (for_command) {
        if (was_running) {
            m.halted_for_command = true;
        }
        return;
    }
    m.halted_for_command = false;
    m.halted_by_host = true;
    m.reset_kind = 0;
    forget_report(thread);
}

void thread_states::set_stepping(std::uint32_t thread, bool stepping) {
    marks_of(thread).stepping = stepping;
}

void thread_states::clear_halt_marks(std::uint32_t thread) {
    marks& m = marks_of(thread);
    m.just_stepped = m.stepping;
    m.stepping = false;
    m.halted_for_command = false;
    m.halted_by_host = false;
    m.reset_kind = 0;
    // The report starts the new run too: it forgets the last record and the reset.
    note_host_resume(tracker_, thread);
}

run_state thread_states::inquire(processor& core, std::uint32_t thread) {
    marks& m = marks_of(thread);
    run_state r;
    if (core.held()) {
        r.state = signal_state::target_not_ready;
        return r;
    }
    const thread_state_record report = report_thread_state(tracker_, core, thread);
    if (report.state == core_state_code::running) {
        m = marks();
        r.state = signal_state::running;
        r.stop_address = running_thread_pc;
        return r;
    }
    r.stop_address = report.pc.to_uint64();
    r.detail = report.halt_code;
    if (m.reset_kind == soft_reset) {
        r.state = signal_state::safe;
    } else if (m.reset_kind == hard_reset) {
        r.state = signal_state::start_up;
        r.category = signal_category::expected_reset;
    } else if (m.halted_for_command) {
        r.state = signal_state::halted;
        r.host_halt = true;
    } else if (m.halted_by_host) {
        r.state = signal_state::stopped;
    } else {
        r.state = signal_state::halted;
        r.category = signal_category::thread_halted;
        // A step is reported as such unless the processor names a breakpoint for the stop.
        r.single_step = m.just_stepped && (r.detail & (hw_break_bit | sw_break_bit)) == 0;
        m.just_stepped = false;
    }
    return r;
}

void thread_states::clear() {
    tracker_.clear();
    marks_.clear();
}

} // namespace sim_target
} // namespace simulator
