#pragma once

// Command lists stored on a core. The host sets up lists on a thread of a core, attaches them to
// events and has them run: at once (event dcl_event::run_now), from every idle step of the SoC
// handler (dcl_event::idle), or from timed events that the probe's timer list runs. Each thread
// keeps its own lists (ids from 1), its event attachments and the context in which its lists
// are decoded and run, bound to this core through its own operations and host channels.
//
// Every operation with a version checks it first (0 is refused with code 3 "DCL version number
// is not 1"), then the thread (not below thread_count: code 3 "Bad thread ID or target not
// available"). Failures of the command-list engine become code 3 "DCL Exception in <operation> :
// <text>"; other failures pass on.
//
// Removing a list also detaches it from the thread's events. Removing an event drops the
// thread's attachments to it and, for a timed event set up on this thread, its timer record, so
// that nothing runs for it any more. Attaching a list that does not exist is refused.

#include "cores/framework/core.h"
#include "cores/framework/dcl/context.h"
#include "cores/framework/dcl/engine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct settings_record;

// Logs each instruction a list executes ("Executing DCL instruction: ...", level 4); used while
// the server's log level is 4 or more. One instance serves the whole program.
class debug_disassembler : public dcl::disassembler_listener {
public:
    void on_execute_instruction(const std::string& line) override;
    static debug_disassembler& instance();
};

namespace dcl_timing {
// The first id of a timed event; later ones count down from it, program-wide.
constexpr std::int32_t first_timed_event_id = -48;
// The period (microseconds) that, with no value, means the idle event instead of a timer.
constexpr std::uint32_t idle_period_us = 1000;
// The run time limit in microseconds for a "timeout scale" setting.
std::uint64_t run_time_limit_us(std::uint32_t timeout_scale);
// The next timed event takes first_timed_event_id again, as in a program just started: for a
// program that serves unrelated probe sessions one after another and must give each the ids a
// session of its own would see (a fuzz program's inputs). No event of an earlier session may
// be left.
void restart_timed_event_ids() noexcept;
} // namespace dcl_timing

class dcl_capable_core : public core {
public:
    ~dcl_capable_core() override;

    bool dcl_setup_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                const std::vector<std::uint32_t>& words,
                                std::uint32_t& list_id) override;
    bool dcl_remove_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                 std::uint32_t list_id) override;
    bool dcl_attach_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                 std::uint32_t list_id, std::int32_t event_id) override;
    bool dcl_detach_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                 std::uint32_t list_id, std::int32_t event_id) override;
    // Returns 1.
    std::uint32_t dcl_flush_all(std::uint32_t thread, std::uint32_t dcl_version,
                                timer_event_list& timers) override;
    bool dcl_remove_event(std::uint32_t thread, std::uint32_t dcl_version,
                          std::int32_t event_id) override;
    bool dcl_setup_timed_event(std::uint32_t thread, std::uint32_t dcl_version,
                               std::uint32_t period, std::uint32_t value, std::int32_t& event_id,
                               timer_event_list& timers) override;
    bool dcl_run_periodic(std::int32_t event_id) override;
    integer_variant dcl_run(std::uint32_t thread, std::uint32_t list_id,
                            std::int32_t event_id) override;

    // The attachments of the thread (empty for a thread without lists).
    dcl::attach_map attachments(std::uint32_t thread) const;

protected:
    // settings: the probe's settings record, read for "timeout scale" on every run; null runs
    // with that setting's default. Not owned.
    dcl_capable_core(std::uint32_t soc_number, std::uint32_t core_number,
                     const settings_record* settings);

private:
    struct thread_lists {
        // Declared first: the binding and the lists refer to it.
        dcl::attach_map attachments;
        std::shared_ptr<dcl::context> binding;
        std::uint32_t first_id = 1;
        std::uint32_t next_id = 1;
        dcl::command_list_store lists;
    };
    // A timed event this core set up, for dropping its timer record when it is removed.
    struct timed_event {
        std::uint32_t thread;
        timer_event_list* timers;
    };

    void check(std::uint32_t thread, std::uint32_t dcl_version);
    void check_thread(std::uint32_t thread);
    thread_lists& lists_of(std::uint32_t thread);
    std::uint32_t timeout_scale() const;

    std::uint32_t soc_number_;
    std::uint32_t core_number_;
    const settings_record* settings_;
    // By thread; map nodes stay put, so the contexts may refer to their attachments.
    std::map<std::uint32_t, thread_lists> threads_;
    std::map<std::int32_t, timed_event> timed_events_;
};
