#pragma once

// The target handler of one simulated core: every host command addressed to the core ends in
// one of its operations. It owns the core's processor, made by the first processor factory that
// recognises the target, and keeps per target what the host sees beside the processor: the
// settings registry, the diagnostic files, the command lists and events with their log, the
// thread states that the inquiry reports and the selected thread contexts.
//
// The operations are split by concern over several sources: construction, settings,
// diagnostic files, configuration queries and resets in sim_handler.cpp; memory, registers,
// contexts, TLB and caches in sim_handler_memory.cpp; command lists in sim_handler_dcl.cpp; run
// control, inquiry, idle processing, channels and breakpoints in sim_handler_run.cpp; the
// profilers the host asks for through the sampling settings in sim_handler_profilers.cpp.

#include "cores/framework/dcl/engine.h"
#include "cores/framework/simulator_processor.h"
#include "cores/framework/thread_state_report.h"
#include "cores/framework/xq_info.h"
#include "foundation/log/circular_log.h"
#include "foundation/numbers/address_range.h"
#include "probe_server/setting_accessors.h"
#include "simulators/session/diagnostic_file_table.h"
#include "simulators/session/simulator_target_handler.h"
#include "simulators/target/sim_thread_states.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace memory {
class basic_accessor;
} // namespace memory

namespace sim_channels {
class store;
} // namespace sim_channels

namespace simulator {

class memory_writer;

namespace sim_target {

// The thread-context table holds threads 0 to 7; higher thread numbers are refused before it is
// used.
constexpr std::uint32_t thread_context_slots = 8;
// The most payload bytes a reply can carry: its 16-bit total length includes the header.
constexpr std::size_t reply_payload_limit = 0xFFFF - 16;
// The command-list event that idle processing raises on every idle step.
constexpr std::uint32_t timed_event_id = 0xFFFFFFFE;
// In an attach: run the list now, attach nothing.
constexpr std::uint32_t run_now_event_id = 0xFFFFFFFF;
// The id of the first timed event of a period of its own; each further one counts down by one.
constexpr std::uint32_t first_scheduled_event_id = 0xFFFFFFD0;
constexpr std::size_t dcl_log_capacity = 32768;

// Reset kinds that the thread state records keep until the host halts or runs the thread.
namespace reset_kind {
constexpr std::uint8_t none = 0;
constexpr std::uint8_t soft = 1;
constexpr std::uint8_t hard = 2;
} // namespace reset_kind

// The command lists of one thread by id, and the id the next new list gets.
struct command_list_table {
    std::uint32_t first_id = 1;
    std::uint32_t next_id = 1;
    dcl::command_list_store lists;
};

// The list ids attached to each event of one thread.
using event_list_table = std::map<std::uint32_t, std::set<std::uint32_t>>;

// A timed event of a period of its own: its lists run once the period has passed since it was
// set up or last ran; a limited one as many times as its repeat said.
struct scheduled_event {
    std::uint32_t id = 0;
    // The thread that set it up, whose flush removes it.
    std::uint32_t thread = 0;
    std::chrono::microseconds period{0};
    std::chrono::steady_clock::time_point last;
    bool limited = false;
    std::uint32_t remaining = 0;
};

} // namespace sim_target

class sim_handler final : public simulator_target_handler, public dcl::disassembler_listener {
public:
    // Makes the processor of the target and attaches it. A target that no factory recognises
    // raises category 1, code 5; a connection refused with category 2, code 9 is logged and
    // passed on; any other failure of the connection leaves a handler whose core is disabled.
    sim_handler(const processor_factory_list& processors,
                std::shared_ptr<virtual_vrell_utilities> utilities, host_protocol& protocol,
                simcore_comms& target);
    ~sim_handler() override;

    void close() override;
    void begin_command(std::uint16_t command) override;
    void stop_thread(target_selector selector) override;
    std::uint32_t thread_count() override;
    bool needs_stop(std::uint16_t command) override;
    void idle() override;
    std::shared_ptr<const ::simulator::core_description> core_description() override;

#define XQ_SIM_HANDLER_OPERATION(number, name)                                                     \
    void name(target_selector selector, const command_view& command, reply_buffer& reply) override;
    XQ_SIMULATOR_COMMANDS(XQ_SIM_HANDLER_OPERATION)
#undef XQ_SIM_HANDLER_OPERATION

    // Each command-list instruction as it runs, into the command-list log.
    void on_execute_instruction(const std::string& line) override;

    // For tests: the state the host sees only indirectly.
    bool core_disabled() const {
        return core_disabled_;
    }
    bool has_processor() const {
        return processor_ != nullptr;
    }
    bool idle_polling_enabled() const {
        return idle_polling_enabled_;
    }
    bool idle_processing_active() const {
        return idle_processing_active_;
    }
    bool refresh_pending() const {
        return *refresh_pending_;
    }
    bool has_memory_writer() const {
        return memory_writer_ != nullptr;
    }
    // The threads that have a profiler now.
    std::vector<std::uint32_t> profiled_threads() const;
    const diagnostic_file_table& diagnostic_files() const {
        return diagnostic_files_;
    }

private:
    // sim_handler.cpp

    // The processor for one thread with its thread context selected: refuses thread numbers of
    // 8 or more (code 3), a disabled core (code 9) and a missing processor (code 10).
    processor& select_processor(std::uint32_t thread, std::uint16_t thread_context);
    // Connects a processor that is new or was reset hard: the memory map, settings, memory
    // writer and diagnostic files are set up again.
    void attach_processor();
    // Drops every region of the memory map and every address translator.
    void clear_memory_map();
    void register_handler_settings();
    void set_attached_diagnostic_files();
    void apply_verbose_logging();
    // The "sync-write-size" of the target settings: 0 for "always", 0xFFFFFFFF for "never".
    std::uint32_t sync_write_size() const;
    void hard_reset();
    // Marks every thread record with the reset kind.
    void mark_reset(std::uint8_t kind);
    // Reset type 0 and xq_reset: the session's command handler is built again.
    [[noreturn]] void restart_session();
    // The "Target DCL Log": text appended to the ring, and the ring's text oldest first.
    void append_dcl_log(const std::string& text);
    std::string dcl_log_text() const;
    // Sets the "Target DCL Log" diagnostic file (again).
    void set_dcl_log_file();

    // sim_handler_memory.cpp

    // Data of an accepted memory write goes to the writer or straight to the memory.
    void write_target_memory(std::uint32_t thread, const zel::address_range& range,
                             std::uint8_t type, const std::uint8_t* data, std::size_t size);
    // A 4-byte write of a control word at the control address: handled, true; else false.
    bool control_write(const zel::address_range& range, std::uint8_t type, const std::uint8_t* data,
                       std::size_t size);
    // What the register engines reach memory-mapped registers through: the memory map.
    memory::basic_accessor& register_memory();
    // Moves the registers of a context between the host and the processor (the processor with
    // the command's thread context, the context's register indexes, whether the target's byte
    // order differs from the host's). Answers false when the processor has no such context.
    using context_transfer =
        std::function<void(processor& core, const std::vector<std::uint32_t>& indexes, bool swap)>;
    bool transfer_context(target_selector selector, const command_view& command, std::size_t size,
                          const char* index_prefix, const context_transfer& move);
    // A context whose registers disagree with the request is logged once per handler.
    void log_context_warning(const std::string& context_name, const char* text);

    // sim_handler_run.cpp

    // Halts the thread when it runs; a halt for a command is noted so that the inquiry reports
    // it as such.
    void halt_thread(std::uint32_t thread, std::uint16_t thread_context, bool for_command);

    // sim_handler_profilers.cpp

    // "sampling duration" and "sampling threads" say which threads are profiled and at what
    // period; "sampling soc num" and "sampling core num" are kept for the host only, as the host
    // reaches this target by its selector.
    void register_sampling_settings();
    // Stops every profiler and makes one for each thread of the "sampling threads" mask while the
    // duration is not 0. A profiler the processor refuses or does not make raises; the profilers
    // made before it are stopped again.
    void apply_sampling();
    // Stops the profilers (each delivers what it still holds) and lets them go; a failure to stop
    // one is logged.
    void stop_profilers();
    // Each profiler's idle poll; one that fails is logged and let go.
    void poll_profilers();

    // sim_handler_dcl.cpp

    // Runs one stored list of the thread for the event.
    void run_list(std::uint32_t thread, std::uint32_t list_id, std::uint32_t event_id);
    // Runs the lists of the thread attached to the event, in ascending id order; whether any ran.
    bool run_attached_lists(std::uint32_t thread, std::uint32_t event_id);
    // The lists attached to the timed event of the thread, in ascending id order.
    void run_timed_event(std::uint32_t thread);
    // The timed events of periods of their own that are due: each runs the lists attached to it
    // on every thread.
    void run_scheduled_events();
    // Runs f; a failure of the command-list engine goes to the log and is raised as code 3, its
    // text led by the context.
    template <typename F>
    void guard_dcl(const char* context, F&& f);
    // The command-list context of the thread (below thread_count, else code 3).
    std::shared_ptr<dcl::context> bind_dcl(std::uint32_t thread);
    // The channel store of the thread; category 2, code 9 when the utilities keep none.
    std::shared_ptr<sim_channels::store> channels_of(std::uint32_t thread);
    sim_target::command_list_table& lists_of(std::uint32_t thread);
    sim_target::event_list_table& events_of(std::uint32_t thread);

    std::shared_ptr<virtual_vrell_utilities> utilities_;
    simcore_comms& target_comms_;
    std::unique_ptr<processor> processor_;
    sim_target::thread_states thread_states_;
    std::unique_ptr<xq_info> identity_record_;
    bool core_disabled_ = false;
    std::unique_ptr<memory_writer> memory_writer_;
    std::uint32_t needs_halt_mask_ = 0xFFFFFFFF;
    // By thread number, grown on demand.
    std::vector<sim_target::command_list_table> command_lists_;
    // Bound command lists refer to their thread's entry, which must not move as the table grows.
    std::deque<sim_target::event_list_table> event_lists_;
    std::vector<sim_target::scheduled_event> scheduled_events_;
    std::uint32_t next_scheduled_event_id_ = sim_target::first_scheduled_event_id;
    std::array<std::uint16_t, sim_target::thread_context_slots> selected_tc_;
    bool context_warning_logged_ = false;
    zel::text_ring dcl_log_{sim_target::dcl_log_capacity};
    bool idle_polling_enabled_ = true;
    bool idle_processing_active_ = false;
    diagnostic_file_table diagnostic_files_;
    xq_settings::accessor_registrar settings_registry_;
    bool verbose_logging_ = false;
    // Set by the link after each of its hard resets, on whatever thread made the reset, and
    // reported once by the next inquiry. Clear for a new handler: its first inquiry reports what
    // the simulator says of the target, since no reset has happened behind the session's back.
    // Shared with the link's observer, which may outlive the handler.
    std::shared_ptr<std::atomic<bool>> refresh_pending_;
    std::uint32_t sampling_duration_ = 0;
    std::uint32_t sampling_threads_ = 0;
    std::uint32_t sampling_soc_ = 0;
    std::uint32_t sampling_core_ = 0;
    // By thread; each refers to the processor, so all go before it does.
    std::map<std::uint32_t, std::shared_ptr<profiler>> profilers_;
    std::uint32_t jtag_clock_ = 10000;
    std::uint32_t timeout_scale_ = 50;
};

} // namespace simulator
