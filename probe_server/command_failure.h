#pragma once

// The report step of a command handler: how the failure of one host command becomes its error
// reply, and how a command-list failure of a simulator target becomes a command failure.

#include "foundation/log/logger.h"
#include "probe_server/host_protocol.h"

#include <exception>
#include <ostream>

namespace exceptions {

// The start of the log line of a failed command, by the kind of failure.
struct failure_report_texts {
    const char* server_exception;
    const char* other_exception;
};

// "Simulator exception:" and "Unknown exception:".
extern const failure_report_texts simulator_failure_texts;

// Called with the failure of one host command:
// - exceptions::gpf is rethrown unchanged: it ends the command without an error reply;
// - host_disconnected (the last host left while the command was answered) is rethrown too;
// - any other server exception is logged at error level (texts.server_exception directly
//   followed by its text) and its triple (category 255 as 2, 1) goes to the protocol's error
//   setter;
// - any other standard exception is logged after texts.other_exception and goes out as 2, 1;
// - a failure of any other kind is rethrown unchanged, so that control requests such as a
//   session restart reach the serve loop.
void report_command_failure(const std::exception_ptr& failure, zel::logger& logger,
                            host_protocol& protocol, const failure_report_texts& texts);

// The situations in which a simulator target runs a command list.
enum class command_list_step { attaching, running, in_list, detaching, millisecond_event };

// Writes "DCL Exception <phrase>: \n<what>\n" to the listing and raises category 2, code 3
// "DCL Exception <phrase>: \n<what>".
[[noreturn]] void raise_command_list_failure(std::ostream& listing, command_list_step step,
                                             const std::exception& failure);

} // namespace exceptions
