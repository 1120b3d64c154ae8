#include "probe_server/timer_events.h"

#include "foundation/log/server_log.h"
#include "foundation/os/timer.h"

namespace {

constexpr const char* add_source = "add_event";
constexpr const char* minimum_period_text =
    "Changing timer period to minimum of 1 mS (0 passed in) \n";
constexpr const char* added_text = "add_event, add: id: %ld, period: %ld,\n";

constexpr int no_soc = 255;
constexpr int no_core = 255;
constexpr std::uint16_t no_sub_thread = 0xFFFF;

} // namespace

namespace timer_event_detail {

std::uint64_t elapsed_milliseconds(event_stopwatch& stopwatch, std::uint64_t now) {
    switch (stopwatch.mode) {
    case event_stopwatch::stopped:
        return 0;
    case event_stopwatch::restarted:
        stopwatch.mode = event_stopwatch::running;
        return 0;
    default:
        stopwatch.mode = event_stopwatch::running;
        return (now - stopwatch.start) / 1000;
    }
}

void restart(event_stopwatch& stopwatch, std::uint64_t now) {
    stopwatch.start = now;
    stopwatch.mode = event_stopwatch::running;
}

target_id command_list_target(const timer_event& event) {
    target_id id;
    id.soc = event.soc;
    id.core = event.core;
    id.thread = static_cast<std::uint16_t>(event.list_id);
    id.sub_thread = static_cast<std::int16_t>(no_sub_thread);
    return id;
}

} // namespace timer_event_detail

void add_event(timer_event_list& list, const timer_event& event) {
    add_event(list, event, zel::monotonic_microseconds());
}

void add_event(timer_event_list& list, const timer_event& event, std::uint64_t now) {
    timer_event added = event;
    if (added.period == 0) {
        log_message(no_soc, no_core, server_log_level::warning, add_source, minimum_period_text);
        added.period = 1;
    }
    timer_event_detail::restart(added.stopwatch, now);
    log_message(no_soc, no_core, server_log_level::info, add_source, added_text,
                static_cast<long>(added.id), static_cast<long>(added.period));
    list.push_back(added);
}

void run_due_events(timer_event_list& list, target& t) {
    run_due_events(list, t, [] { return zel::monotonic_microseconds(); });
}

void remove_timed_events(timer_event_list& list, std::uint32_t core, std::uint32_t soc,
                         std::uint32_t list_id) {
    list.remove_if([&](const timer_event& e) {
        return e.id < 0 && e.list_id == list_id && e.core == core && e.soc == soc;
    });
}
