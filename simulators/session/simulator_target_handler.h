#pragma once

// One target of a simulator session: a simulated core, as the session's command handler drives
// it. For each host command addressed to it the handler asks thread_count () (and, for the
// commands that act on a stopped thread, needs_stop () and stop_thread ()), then calls
// begin_command () and the command's operation. Each operation reads its parameters from the
// command (payload from offset 16) and writes its reply data, and the reply's total length when
// the reply has no fixed size, into the reply, which the handler has preset with the header and
// the cleared fixed fields. Failures are exceptions of the server's error model; the handler
// turns them into the command's error reply.
//
// The command operations are listed, in command number order, by XQ_SIMULATOR_COMMANDS.

#include "cores/framework/simulator_processor.h"
#include "simulators/processor/processor_factory_list.h"
#include "simulators/session/target_selector.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <functional>
#include <memory>

class command_view;
class host_protocol;
class reply_buffer;

// X (command number, operation name) for each of the seventy commands of a simulator session.
#define XQ_SIMULATOR_COMMANDS(X)                                                                   \
    X(0, no_operation)                                                                             \
    X(1, connect)                                                                                  \
    X(2, xq_reset)                                                                                 \
    X(3, autodetect)                                                                               \
    X(4, probe_tdd)                                                                                \
    X(5, load_tdd)                                                                                 \
    X(6, read_probe_info)                                                                          \
    X(8, read_setting_list)                                                                        \
    X(9, read_setting)                                                                             \
    X(10, write_setting)                                                                           \
    X(11, write_setting_list)                                                                      \
    X(12, get_xq_mode)                                                                             \
    X(13, enable_core)                                                                             \
    X(14, read_diagnostic_file_list)                                                               \
    X(15, read_diagnostic_file)                                                                    \
    X(16, jtag_scan)                                                                               \
    X(32, reset)                                                                                   \
    X(33, suspend)                                                                                 \
    X(34, resume)                                                                                  \
    X(35, inquiry)                                                                                 \
    X(36, read_memory)                                                                             \
    X(37, write_memory)                                                                            \
    X(38, read_memory_list)                                                                        \
    X(39, write_memory_list)                                                                       \
    X(40, read_mod_write)                                                                          \
    X(41, write_registers)                                                                         \
    X(42, read_registers)                                                                          \
    X(43, read_context)                                                                            \
    X(44, write_context)                                                                           \
    X(45, read_channel)                                                                            \
    X(46, write_channel)                                                                           \
    X(47, channel_status)                                                                          \
    X(48, read_system_config)                                                                      \
    X(49, read_soc_config)                                                                         \
    X(50, read_core_config)                                                                        \
    X(51, cache_operation)                                                                         \
    X(52, get_tcs)                                                                                 \
    X(53, get_tc_status)                                                                           \
    X(54, read_tlb)                                                                                \
    X(55, write_tlb)                                                                               \
    X(56, bind_tc)                                                                                 \
    X(57, flash_start)                                                                             \
    X(58, flash_data)                                                                              \
    X(59, flash_end)                                                                               \
    X(60, reserved_60)                                                                             \
    X(61, reserved_61)                                                                             \
    X(63, dcl_setup_command_list)                                                                  \
    X(64, dcl_run_now)                                                                             \
    X(65, dcl_remove_command_list)                                                                 \
    X(66, dcl_attach_command_list)                                                                 \
    X(67, dcl_detach_command_list)                                                                 \
    X(68, dcl_setup_timed_event)                                                                   \
    X(69, dcl_remove_event)                                                                        \
    X(70, dcl_flush_all)                                                                           \
    X(71, reset_event_history)                                                                     \
    X(80, configure_trace)                                                                         \
    X(81, poll_trace)                                                                              \
    X(82, trace_count)                                                                             \
    X(89, remote_breakpoint)                                                                       \
    X(90, create_team)                                                                             \
    X(91, delete_team)                                                                             \
    X(92, list_teams)                                                                              \
    X(93, read_cache)                                                                              \
    X(94, write_cache)                                                                             \
    X(95, read_mod_write_registers)                                                                \
    X(96, flash_device_configure)                                                                  \
    X(97, flash_device_list)                                                                       \
    X(98, flash_device_settings)                                                                   \
    X(99, flash_device_remove)                                                                     \
    X(100, flash_device_command)

namespace simulator {

class simcore_comms;
class virtual_vrell_utilities;

class simulator_target_handler : private boost::noncopyable {
public:
    // The operation of one command.
    using operation = void (simulator_target_handler::*)(target_selector selector,
                                                         const command_view& command,
                                                         reply_buffer& reply);

    virtual ~simulator_target_handler();

    // The end of the host session.
    virtual void close() = 0;
    // Prepares the target for one host command; fails when the target has no processor.
    virtual void begin_command(std::uint16_t command) = 0;
    // Stops the addressed thread when it runs, waits until it has stopped and notes that it was
    // stopped for a command.
    virtual void stop_thread(target_selector selector) = 0;
    // The processor's hardware threads; 0 without a processor.
    virtual std::uint32_t thread_count() = 0;
    // Whether the target's options want the thread stopped for the command even when the host
    // asked to leave it running.
    virtual bool needs_stop(std::uint16_t command) = 0;
    // The idle step between host commands.
    virtual void idle() = 0;
    // The record that places the target in the session's SoC layout.
    virtual std::shared_ptr<const ::simulator::core_description> core_description() = 0;

#define XQ_SIMULATOR_COMMAND_OPERATION(number, name)                                               \
    virtual void name(target_selector selector, const command_view& command,                       \
                      reply_buffer& reply) = 0;
    XQ_SIMULATOR_COMMANDS(XQ_SIMULATOR_COMMAND_OPERATION)
#undef XQ_SIMULATOR_COMMAND_OPERATION
};

// Makes the target handler of one target of a session: (the processor factories, the target's
// utilities, the session's host connection, the target's view of the session's comms). Fails
// with an exceptions::base_exception or a std::runtime_error when the target cannot be built.
using target_handler_creator = std::function<std::unique_ptr<simulator_target_handler>(
    const processor_factory_list& processors,
    const std::shared_ptr<virtual_vrell_utilities>& utilities, host_protocol& protocol,
    simcore_comms& target)>;

// The server's creator of simulator targets, for main to hand to the session factory.
std::unique_ptr<simulator_target_handler>
create_target_handler(const processor_factory_list& processors,
                      const std::shared_ptr<virtual_vrell_utilities>& utilities,
                      host_protocol& protocol, simcore_comms& target);

} // namespace simulator
