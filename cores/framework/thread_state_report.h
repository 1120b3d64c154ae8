#pragma once

// The state of one simulated thread as the host's inquiry reports it, worked out from the
// simulated processor's answers and from what the tracker remembers of the thread: whether it
// was stopped by request, how it was last run, and the last record reported, so that a thread
// whose program counter has not moved is reported again without asking the processor.

#include "cores/framework/thread_status_record.h"
#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <vector>

namespace simulator {
class processor;
} // namespace simulator

// One report: the probe protocol's state code and sub-code, the two flags, the processor's halt
// code and the program counter (in target byte order for a big-endian processor).
struct thread_state_record {
    std::uint8_t state = 0;
    std::uint8_t detail = 0;
    // Set for a halt reported as a debug break.
    std::uint8_t flag_1 = 0;
    // Set when the thread stopped by request.
    std::uint8_t flag_2 = 0;
    std::uint16_t halt_code = 0;
    integer_variant pc;
};

// The tracking entries of a processor's threads, one per thread, grown on demand. An entry keeps
// the last reported record in its status bytes (state, detail, flag 1, flag 2, halt code low
// byte first) and value (the program counter), and these marks:
//   marked                     the record was reported
//   flags[tracking::request]   a stop was requested;  flags[tracking::latched_request] the
//                              request that was pending when the thread last ran
//   run_mode                   how the thread was last run (1 a run to an exception, 2 after a
//                              reset)
//   mode_flags[tracking::last_command], [tracking::stopped_by_request],
//   [tracking::event_pending]
using thread_tracker = std::vector<thread_status_record>;

namespace tracking {
constexpr std::size_t request = 0;
constexpr std::size_t latched_request = 1;
constexpr std::size_t last_command = 0;
constexpr std::size_t stopped_by_request = 1;
constexpr std::size_t event_pending = 2;
// Thread numbers are 16-bit on the wire; higher ones are refused before an entry is made.
constexpr std::uint32_t max_threads = 0x10000;
// How often one report may let the processor re-evaluate a stop before giving up.
constexpr unsigned max_evaluations = 100;
} // namespace tracking

// The program counter reported for a running thread.
constexpr std::uint32_t running_thread_pc = 0x9c9c9c9c;

// The record kept in the entry, and the entry's record replaced.
thread_state_record stored_record(const thread_status_record& entry);
void store_record(thread_status_record& entry, const thread_state_record& record);
// The thread runs again: the pending request is latched, the run marks are cleared and an
// event is pending.
void begin_new_run(thread_status_record& entry);
// The host runs or steps the thread: the entry starts the new run at once, as if an inquiry had
// seen the thread running, so that a stop before the next inquiry (a breakpoint or host call at
// the first instruction after a reset) is judged as a stop of that run. A thread number of
// tracking::max_threads or more is refused with code 3.
void note_host_resume(thread_tracker& tracker, std::uint32_t thread);

// Works out and remembers the thread's state. A thread number of tracking::max_threads or more
// is refused with code 3; a processor that keeps asking to evaluate a stop again fails the
// report with code 1 after tracking::max_evaluations rounds. The processor's failures pass on.
thread_state_record report_thread_state(thread_tracker& tracker, simulator::processor& processor,
                                        std::uint32_t thread);

// Whether a stop was requested for the thread (false for a thread never tracked).
bool request_flag(const thread_tracker& tracker, std::uint32_t thread);

// State, detail, flags and halt code zero, no program counter.
void clear_record(thread_state_record& record);
