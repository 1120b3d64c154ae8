#pragma once

// The command handler of a session whose targets are the cores of one simulator. At
// construction it makes one target handler for each target of the session's comms, places it
// by the SoC layout and keeps it under its position; each host command is then answered by the
// addressed target's operation (or, for probe_tdd and while the session has no targets, by the
// handler itself), and every failure becomes the command's error reply. Between commands each
// target gets its idle step.
//
// The steps of one command: refuse a frame shorter than its header; refuse a number that is no
// command ("Unknown Command : <number>", category 2, code 9); check the payload the command
// needs; preset the reply; find the target by SoC and core; apply the command's thread rule and
// stop rule; begin_command; the operation; send the reply.
//
// Main thread only.

#include "probe_server/serve_loop.h"
#include "simulators/processor/processor_factory_list.h"
#include "simulators/session/diagnostic_file_table.h"
#include "simulators/session/simulator_target_handler.h"
#include "simulators/session/soc_layout.h"
#include "simulators/session/target_selector.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

class command_view;
class host_protocol;
class reply_buffer;

namespace zel {
class logger;
class write_logger;
} // namespace zel

namespace simulator {

class basic_simulator_comms;
class virtual_vrell_utilities;

namespace host_commands {
struct command_row;
} // namespace host_commands

class simulator_cmd_handler : public cmd_handler {
public:
    // Texts of the failures that the handler raises itself.
    static const char* const no_targets_text;
    static const char* const invalid_thread_prefix;
    static const char* const no_thread_text;
    static const char* const description_too_large_text;

    // Builds the targets (see the file comment). A target that fails with an
    // exceptions::base_exception or a std::runtime_error is logged and left out; any other
    // failure ends the construction. The session logger, when given, is kept until the
    // utilities have gone (the utilities write to it).
    simulator_cmd_handler(const processor_factory_list& processors,
                          std::shared_ptr<virtual_vrell_utilities> utilities,
                          host_protocol& protocol, std::shared_ptr<basic_simulator_comms> comms,
                          const target_handler_creator& create_target,
                          std::shared_ptr<zel::write_logger> session_logger = nullptr);
    ~simulator_cmd_handler() override;

    void dispatch(host_protocol& protocol) override;
    // The targets' idle steps in selector order; the first that fails with an
    // exceptions::base_exception has it reported and ends the step.
    void idle(host_protocol& protocol) override;
    void close() override;

    // Inside a handler of an exception: makes it the error status of the current reply.
    // exceptions::gpf passes on unchanged.
    void report_exception(host_protocol& protocol);

    const target_description& description() const noexcept { return description_; }
    const std::map<target_selector, std::shared_ptr<simulator_target_handler>>&
    targets() const noexcept {
        return targets_;
    }
    const diagnostic_file_table& diagnostic_files() const noexcept { return diagnostic_files_; }

private:
    void build_targets(const processor_factory_list& processors, host_protocol& protocol,
                       const target_handler_creator& create_target);
    void run_command(host_protocol& protocol);
    void forward_command(const host_commands::command_row& row, const command_view& command,
                         reply_buffer& reply);
    // True when the command was answered without a target.
    bool answer_without_targets(std::uint16_t number, const command_view& command,
                                reply_buffer& reply);
    simulator_target_handler& resolve_target(const target_selector& selector);
    void probe_tdd(reply_buffer& reply);
    void fill_probe_info(reply_buffer& reply);

    // Lets the server's log reach the host's live log while the session lasts.
    class live_log_guard {
    public:
        explicit live_log_guard(host_protocol& protocol);
        ~live_log_guard();
        live_log_guard(const live_log_guard&) = delete;
        live_log_guard& operator=(const live_log_guard&) = delete;

    private:
        zel::logger& live_;
    };

    live_log_guard live_log_;
    std::shared_ptr<zel::write_logger> session_logger_;
    std::shared_ptr<virtual_vrell_utilities> utilities_;
    target_description description_;
    std::shared_ptr<basic_simulator_comms> comms_;
    std::map<target_selector, std::shared_ptr<simulator_target_handler>> targets_;
    diagnostic_file_table diagnostic_files_;
};

} // namespace simulator
