#pragma once

// The periodic work that the probe runs between host commands: target monitoring (id 0), the
// temperature log (id 1) and the timed events of command lists that hosts set up on cores
// (negative ids). All of them are timer events in one list, owned by the probe target handler.
//
//   add_event (list, event)          appends a copy, its stopwatch restarted; a period of 0
//                                    becomes 1 ms.
//   run_due_events (list, target)    runs every event whose period has passed since it last
//                                    ran (or was added) and restarts its stopwatch.
//   remove_timed_events (list, core, soc, list id)   deletes the command-list events of one
//                                    command list of one core.
//
// Times are milliseconds for periods and microseconds of the monotonic clock for stopwatches.
// The forms that take the current time (or a clock) exist so that the schedule can be checked
// without waiting. Main thread only.

#include "probe_server/target.h"

#include <cstdint>
#include <list>

// A monotonic stopwatch: its start in microseconds and whether it runs.
struct event_stopwatch {
    enum mode_kind : int {
        stopped = 0,
        running = 1,
        // Running, and reads 0 once before it runs from then on.
        restarted = 2,
    };

    std::uint64_t start = 0;
    mode_kind mode = stopped;
};

struct timer_event {
    // Ids of the probe's own events; command-list events have negative ids.
    static constexpr std::int32_t monitor_id = 0;
    static constexpr std::int32_t thermal_id = 1;

    // Milliseconds between runs; at least 1 once added.
    std::uint64_t period = 1;
    event_stopwatch stopwatch;
    std::int32_t id = 0;
    // The core, SoC and command list of a command-list event (only the low 16 bits of the list
    // id are used).
    std::uint32_t core = 0;
    std::uint32_t soc = 0;
    std::uint32_t list_id = 0;
    // A limited event runs only while remaining is above 0.
    bool limited = false;
    std::uint32_t remaining = 0;
};

// In insertion order.
using timer_event_list = std::list<timer_event>;

void add_event(timer_event_list& list, const timer_event& event);
void add_event(timer_event_list& list, const timer_event& event, std::uint64_t now);

void run_due_events(timer_event_list& list, target& t);

void remove_timed_events(timer_event_list& list, std::uint32_t core, std::uint32_t soc,
                         std::uint32_t list_id);

namespace timer_event_detail {

// Milliseconds since the stopwatch started; moves a restarted stopwatch to running.
std::uint64_t elapsed_milliseconds(event_stopwatch& stopwatch, std::uint64_t now);
void restart(event_stopwatch& stopwatch, std::uint64_t now);
// The selector of a command-list event: its SoC and core, the list id as thread, no second
// thread.
target_id command_list_target(const timer_event& event);

} // namespace timer_event_detail

// The schedule itself, over anything with do_idle, log_temperature and dcl_run_periodic, and a
// clock that returns monotonic microseconds.
template <typename Target, typename Clock>
void run_due_events(timer_event_list& list, Target& t, Clock&& clock) {
    for (auto& event : list) {
        if (timer_event_detail::elapsed_milliseconds(event.stopwatch, clock()) < event.period) {
            continue;
        }
        try {
            if (!event.limited || event.remaining > 0) {
                if (event.id == timer_event::monitor_id) {
                    t.do_idle();
                } else if (event.id == timer_event::thermal_id) {
                    t.log_temperature();
                } else if (t.dcl_run_periodic(timer_event_detail::command_list_target(event),
                                              static_cast<std::uint32_t>(event.id)) &&
                           event.limited) {
                    --event.remaining;
                }
            }
        } catch (...) {
            // A failing run waits a whole period like any other.
            timer_event_detail::restart(event.stopwatch, clock());
            throw;
        }
        timer_event_detail::restart(event.stopwatch, clock());
    }
}
