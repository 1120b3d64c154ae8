#pragma once

// The run state of the threads of one simulator target as the host's inquiry sees it. The
// framework's thread report works out from the processor why a stopped thread stopped; on top
// of it each thread keeps what the host did to it: halted for a command, halted by the host,
// stepping (and, once run, just stepped), and the kind of the last reset. From both comes the
// thread's run-state record, which inquiry_status turns into the status the host decodes.

#include "cores/framework/thread_state_report.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace simulator {

class processor;

namespace sim_target {

// The probe protocol's signal numbers of a run-state record.
namespace signal_state {
constexpr std::uint8_t running = 0;
constexpr std::uint8_t stopped = 1;
constexpr std::uint8_t halted = 2;
constexpr std::uint8_t start_up = 3;
constexpr std::uint8_t safe = 4;
constexpr std::uint8_t stub_fail = 5;
constexpr std::uint8_t running_no_debug = 6;
constexpr std::uint8_t in_reset = 7;
constexpr std::uint8_t programming = 8;
constexpr std::uint8_t core_offline = 10;
constexpr std::uint8_t target_not_ready = 11;
constexpr std::uint8_t vpe_has_no_tcs = 12;
constexpr std::uint8_t powered_off = 13;
constexpr std::uint8_t debugging_disabled = 14;
} // namespace signal_state

namespace signal_category {
constexpr std::uint8_t undefined = 0;
constexpr std::uint8_t thread_halted = 1;
constexpr std::uint8_t memory_fault = 2;
constexpr std::uint8_t expected_reset = 7;
constexpr std::uint8_t unexpected_reset = 8;
constexpr std::uint8_t pyrn_locked_up = 14;
} // namespace signal_category

// Detail bits of a halt: a hardware or a software breakpoint.
constexpr std::uint16_t hw_break_bit = 0x8000;
constexpr std::uint16_t sw_break_bit = 0x4000;

struct run_state {
    std::uint8_t state = signal_state::running;
    std::uint8_t category = signal_category::undefined;
    bool single_step = false;
    bool host_halt = false;
    // The processor's code for the stop.
    std::uint16_t detail = 0;
    std::uint64_t stop_address = 0;
};

// The text of the stub_fail state, which the inquiry cannot report.
extern const char* const stub_fail_text;

// The inquiry status and detail word of a record; refresh_pending: the link was reset since the
// last inquiry. A stub_fail record throws std::runtime_error (stub_fail_text).
std::pair<std::uint32_t, std::uint32_t> inquiry_status(const run_state& record,
                                                       bool refresh_pending);
// The status of a target without a processor.
std::uint32_t powered_off_status();

class thread_states {
public:
    // Every record, and at least those of threads 0 to threads - 1, takes the reset kind (1 soft,
    // 2 hard); the other marks go.
    void mark_reset(std::uint8_t kind, std::uint32_t threads = 0);
    // A halt that was for a command changes nothing when the thread was already stopped and is
    // otherwise noted as such; a halt by the host replaces every earlier mark and report.
    void note_halt(std::uint32_t thread, bool was_running, bool for_command);
    void set_stepping(std::uint32_t thread, bool stepping);
    // The thread runs again: a step under way becomes a step to report once, and every other
    // mark, the last report and the report's reset mark go.
    void clear_halt_marks(std::uint32_t thread);

    // The run-state record of the thread; the processor's failures pass on.
    run_state inquire(processor& core, std::uint32_t thread);

    // What the processor's own idle step works on.
    thread_tracker& tracker() { return tracker_; }
    std::size_t size() const { return marks_.size(); }
    void clear();

private:
    struct marks {
        bool halted_for_command = false;
        bool halted_by_host = false;
        bool stepping = false;
        bool just_stepped = false;
        std::uint8_t reset_kind = 0;
    };

    // Refuses thread numbers of tracking::max_threads or more (code 3).
    marks& marks_of(std::uint32_t thread);
    void forget_report(std::uint32_t thread);

    thread_tracker tracker_;
    std::vector<marks> marks_;
};

} // namespace sim_target
} // namespace simulator
