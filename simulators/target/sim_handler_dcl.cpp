#include "simulators/target/sim_handler.h"

#include "cores/framework/dcl/exception.h"
#include "cores/framework/virtual_vrell_utilities.h"
#include "cores/soc/dcl_binding.h"
#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "simulators/channels/store.h"
#include "simulators/target/sim_command_layout.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

// Command lists of simulator targets. The handler keeps the lists of each thread and the events
// they are attached to, and runs them through the command-list engine bound to the processor
// and to the thread's channels. The events that fire on their own are the timed event that
// every idle step raises and the timed events of other periods, which the idle steps run when
// they are due. Everything done with lists goes to the "Target DCL Log".

namespace simulator {

namespace {

constexpr std::uint32_t dcl_version = 1;
// The longest run of one list, in microseconds.
constexpr std::uint64_t run_time_limit_us = 500000;
// The period (microseconds) and repeat that give the timed event.
constexpr std::uint32_t timed_event_period = 1000;
// The shortest period a timed event of its own runs at, as a probe's timers do.
constexpr std::chrono::microseconds shortest_period{1000};

const char* const bad_version_format = "DCL version number (%x) is not 1";
const char* const bad_thread_text = "Bad thread ID or sim not available";
const char* const exception_prefix = "DCL Exception ";
const char* const in_command_list = "in command list ";
const char* const running_command_list = "running command list ";
const char* const attaching_command_list = "whilst attaching command list ";
const char* const detaching_command_list = "whilst detaching command list ";
const char* const in_timed_event = "in every millisecond event";
const char* const in_scheduled_event = "in timed event ";
const char* const setup_format = "Setup command list with id=0x%08x\n";
const char* const running_format = "Running list id=%x for event=%x\n";
const char* const remove_format = "Remove command list with id=0x%08x\n";
const char* const attach_format = "Attach command list id=0x%08x to event=0x%08x\n";
const char* const detach_format = "Detach command list id=0x%08x to event=0x%08x\n";
const char* const timed_event_format =
    "Setup timed event id=0x%08x with period=0x%08x with repeat=0x%08x\n";
const char* const remove_event_format = "Remove event id=%x";
const char* const flush_text = "Flush all\n";
const char* const instruction_prefix = "Executing DCL instruction: ";

// Word n of the request payload.
std::uint32_t word(const command_view& command, std::size_t n) {
    return command.u32(payload + 4 * n);
}

// The list words of a request: the count at word 1, the words from byte `first` of the payload.
// A count the request does not carry is refused before anything is copied.
std::vector<std::uint32_t> list_words(const command_view& command, std::size_t first) {
    const std::uint32_t count = word(command, 1);
    command.require(payload + first, std::size_t{count} * 4);
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        words[i] = command.u32(payload + first + 4 * std::size_t{i});
    }
    return words;
}

// The version word of every list request; the reply's first word is 1 once it is accepted.
void check_version(const command_view& command, reply_buffer& reply) {
    const std::uint32_t version = word(command, 0);
    if (version != dcl_version) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text(bad_version_format, version));
    }
    reply.put_u32(payload, 1);
}

} // namespace

template <typename F>
void sim_handler::guard_dcl(const char* context, F&& f) {
    try {
        f();
    } catch (const dcl::exception& e) {
        const std::string text = std::string(exception_prefix) + context + ": \n" + e.what();
        append_dcl_log(text + "\n");
        exceptions::raise_category_error(exceptions::code::bad_parameter, text);
    }
}

std::shared_ptr<dcl::context> sim_handler::bind_dcl(std::uint32_t thread) {
    if (thread >= thread_count()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, bad_thread_text);
    }
    auto channels = channels_of(thread);
    // The utilities keep the thread's store as long as they live, and the handler keeps them.
    return make_dcl_context(*processor_, static_cast<std::int32_t>(thread), *channels,
                            events_of(thread));
}

sim_target::command_list_table& sim_handler::lists_of(std::uint32_t thread) {
    if (command_lists_.size() <= thread) {
        command_lists_.resize(std::size_t{thread} + 1);
    }
    return command_lists_[thread];
}

sim_target::event_list_table& sim_handler::events_of(std::uint32_t thread) {
    // A deque grows without moving its entries: bound lists refer to them.
    if (event_lists_.size() <= thread) {
        event_lists_.resize(std::size_t{thread} + 1);
    }
    return event_lists_[thread];
}

void sim_handler::dcl_setup_command_list(target_selector selector, const command_view& command,
                                         reply_buffer& reply) {
    set_dcl_log_file();
    check_version(command, reply);
    const std::uint32_t thread = selector.thread;
    guard_dcl(in_command_list, [&] {
        const std::vector<std::uint32_t> words = list_words(command, 8);
        auto list = dcl::decode(bind_dcl(thread), words);
        auto& table = lists_of(thread);
        const std::uint32_t id = table.next_id++;
        table.lists[id] = std::move(list);
        reply.put_u32(payload + 4, id);
        append_dcl_log(zel::format_text(setup_format, id));
    });
}

void sim_handler::dcl_run_now(target_selector selector, const command_view& command,
                              reply_buffer& reply) {
    set_dcl_log_file();
    check_version(command, reply);
    const std::uint32_t thread = selector.thread;
    guard_dcl(running_command_list, [&] {
        const std::vector<std::uint32_t> words = list_words(command, 12);
        auto list = dcl::decode(bind_dcl(thread), words);
        dcl::run(*list, 0, sim_target::run_now_event_id, this, run_time_limit_us);
    });
}

void sim_handler::run_list(std::uint32_t thread, std::uint32_t list_id, std::uint32_t event_id) {
    guard_dcl(in_command_list, [&] {
        // Held for the run: a list may change what the thread keeps.
        const std::shared_ptr<dcl::decoded_command_list> list =
            dcl::find_command_list(lists_of(thread).lists, list_id);
        const std::string line = zel::format_text(running_format, list_id, event_id);
        append_dcl_log(line);
        dcl::run(*list, list_id, event_id, this, run_time_limit_us);
        append_dcl_log(line);
    });
}

void sim_handler::dcl_remove_command_list(target_selector selector, const command_view& command,
                                          reply_buffer& reply) {
    check_version(command, reply);
    const std::uint32_t id = word(command, 1);
    lists_of(selector.thread).lists.erase(id);
    append_dcl_log(zel::format_text(remove_format, id));
}

void sim_handler::dcl_attach_command_list(target_selector selector, const command_view& command,
                                          reply_buffer& reply) {
    check_version(command, reply);
    const std::uint32_t thread = selector.thread;
    const std::uint32_t id = word(command, 1);
    const std::uint32_t event = word(command, 2);
    guard_dcl(attaching_command_list, [&] {
        if (event == sim_target::run_now_event_id) {
            run_list(thread, id, event);
            return;
        }
        events_of(thread)[event].insert(id);
        append_dcl_log(zel::format_text(attach_format, id, event));
    });
}

void sim_handler::dcl_detach_command_list(target_selector selector, const command_view& command,
                                          reply_buffer& reply) {
    check_version(command, reply);
    const std::uint32_t id = word(command, 1);
    const std::uint32_t event = word(command, 2);
    guard_dcl(detaching_command_list, [&] {
        events_of(selector.thread)[event].erase(id);
        append_dcl_log(zel::format_text(detach_format, id, event));
    });
}

void sim_handler::dcl_setup_timed_event(target_selector selector, const command_view& command,
                                        reply_buffer& reply) {
    check_version(command, reply);
    const std::uint32_t period = word(command, 1);
    const std::uint32_t repeat = word(command, 2);
    // A millisecond without end is the idle step's event; any other period or a repeat count
    // gets an event of its own, run by the idle steps when due (a repeat of 0 without end).
    std::uint32_t id = sim_target::timed_event_id;
    if (period != timed_event_period || repeat != 0) {
        id = next_scheduled_event_id_--;
        sim_target::scheduled_event event;
        event.id = id;
        event.thread = selector.thread;
        event.period = std::max(shortest_period, std::chrono::microseconds(period));
        event.last = std::chrono::steady_clock::now();
        event.limited = repeat != 0;
        event.remaining = repeat;
        scheduled_events_.push_back(event);
    }
    append_dcl_log(zel::format_text(timed_event_format, id, period, repeat));
    reply.put_u32(payload + 4, id);
}

void sim_handler::dcl_remove_event(target_selector, const command_view& command,
                                   reply_buffer& reply) {
    check_version(command, reply);
    append_dcl_log(zel::format_text(remove_event_format, word(command, 1)));
}

void sim_handler::dcl_flush_all(target_selector selector, const command_view& command,
                                reply_buffer& reply) {
    check_version(command, reply);
    const std::uint32_t thread = selector.thread;
    events_of(thread).clear();
    scheduled_events_.erase(std::remove_if(scheduled_events_.begin(), scheduled_events_.end(),
                                           [thread](const sim_target::scheduled_event& e) {
                                               return e.thread == thread;
                                           }),
                            scheduled_events_.end());
    auto& table = lists_of(thread);
    table.lists.clear();
    table.next_id = table.first_id;
    append_dcl_log(flush_text);
}

bool sim_handler::run_attached_lists(std::uint32_t thread, std::uint32_t event_id) {
    // A copy: the lists that run may attach and detach lists of this very event.
    const std::set<std::uint32_t> ids = events_of(thread)[event_id];
    for (std::uint32_t id : ids) {
        run_list(thread, id, event_id);
    }
    return !ids.empty();
}

void sim_handler::run_timed_event(std::uint32_t thread) {
    guard_dcl(in_timed_event, [&] { run_attached_lists(thread, sim_target::timed_event_id); });
}

void sim_handler::run_scheduled_events() {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < scheduled_events_.size(); ++i) {
        // Taken by value and found again by index: a list that runs may set up or flush events.
        const sim_target::scheduled_event event = scheduled_events_[i];
        if ((event.limited && event.remaining == 0) || now - event.last < event.period) {
            continue;
        }
        bool ran = false;
        guard_dcl(in_scheduled_event, [&] {
            for (std::uint32_t thread = 0; thread < thread_count(); ++thread) {
                ran = run_attached_lists(thread, event.id) || ran;
            }
        });
        if (i < scheduled_events_.size() && scheduled_events_[i].id == event.id) {
            scheduled_events_[i].last = now;
            // A run counts only when a list ran, so a list attached late still gets its runs.
            if (event.limited && ran) {
                --scheduled_events_[i].remaining;
            }
        }
    }
}

void sim_handler::on_execute_instruction(const std::string& line) {
    append_dcl_log(instruction_prefix + line + "\n");
}

} // namespace simulator
