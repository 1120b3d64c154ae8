#pragma once

// The entry of XQ-sim: run_server turns the command line and the configuration file into
// settings, answers the informational requests ("help", "discover", "version") or else opens
// the TCP listener, publishes the server in the same-host service registry and serves.
//
// Listening: with a non-zero "port" on that port on every local address; with "port" 0 (the
// default) on 127.0.0.1 only, at a port that the system chooses. The bound port and the
// configuration name are logged; the service is published under the configuration name, or
// name-2, name-3 ... when the name is taken.
//
// SIGTERM and SIGINT end serving as a host's request to close does: the targets are closed and
// the processes started for them ended and reaped.
//
// Exit status: 0 after an informational request or a normal end of serving (also on SIGTERM or
// SIGINT), 1 after a failure, which is logged and written to the system log.

#include "probe_server/serve_loop.h"
#include "probe_server/stdout_logger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sd {
class publisher;
}

// The command handler factory that start-up uses: configurations whose "sim" names a simulator
// comms kind go to the simulator factory, all others to the probe factory. The factories are
// owned by the caller.
class composite_factory : public cmd_handler_factory {
public:
    composite_factory(cmd_handler_factory& simulator, cmd_handler_factory& probe)
        : simulator_(simulator), probe_(probe) {}
    std::unique_ptr<cmd_handler> create(const config::target_settings& settings,
                                        canceller_signaller& canceller, zel::logger& logger,
                                        host_protocol& protocol) override;
    // The simulator factory's lines, then the probe factory's.
    std::vector<std::string> discover(zel::logger& logger) override;

private:
    cmd_handler_factory& simulator_;
    cmd_handler_factory& probe_;
};

// Stands in for the simulator command handler until it exists. Its handler answers
// the connect exchange ("connect" with its 536-byte reply, "no_operation" with a bare header)
// and every other command with the error "command not available" (category 2, code 9); ids
// that the probe protocol does not define get "Unknown Command : <id>", also with code 9.
// It finds no targets.
class unavailable_cmd_handler_factory : public cmd_handler_factory {
public:
    std::unique_ptr<cmd_handler> create(const config::target_settings& settings,
                                        canceller_signaller& canceller, zel::logger& logger,
                                        host_protocol& protocol) override;
    std::vector<std::string> discover(zel::logger& logger) override;
};

// The console logger, attached to the global logger tee by run_server.
stdout_logger& server_stdout_logger();

// How long start-up waits for its publication to register, in microseconds: as long as a
// publication waits for the registry's lock (sd::registry_options::default_lock_limit).
constexpr std::uint64_t default_registration_limit = 10000000;

// argv holds argc arguments, the program name first. The publisher may be null (nothing is
// published); a publication that has not registered within registration_limit microseconds ends
// the run as a failure. Returns the exit status.
int run_server(cmd_handler_factory& factory, int argc, const char* const* argv,
               sd::publisher* publisher,
               std::uint64_t registration_limit = default_registration_limit);

// Runs the body of main and returns its status. A failure that escapes the body is logged (SoC
// 0, core 0, exception level, source "main"), written to the system log, and ends the program
// with status 1.
int guarded_main(const std::function<int()>& body);

// What a failure that is no standard exception is reported as.
extern const char* const uncaught_unknown_exception_text;

// Logs the text (no SoC, no core, error level, source "fatal_error") and writes it to the
// system log with priority LOG_ERR.
void report_fatal_error(const std::string& text);
