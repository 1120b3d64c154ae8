#include "probe_server/serve_loop.h"

#include "foundation/log/server_log.h"
#include "foundation/settings/time_spec.h"
#include "foundation/text/strings.h"
#include "probe_server/command_buffer.h"
#include "probe_server/host_protocol.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "probe_server/tcp_host_connection.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

const char* const source = "inner_loop";
const char* const idle_failure_format = "Exception occurred in idle loop: %s\n";
const char* const wait_failure_format = "Failure whilst waiting for a host command: %s\n";
const char* const restart_text = "RESET xq called, restarting thread";
const char* const disconnect_text = "disconnect_server ";
const char* const single_connect_text =
    "-*-*-*closing XQ-sim - due to -single-connect command line options*-*-*-";
const char* const stays_active_text = " - will cmd handler thread will remain active indefinitely";
const char* const countdown_format = " - countdown %s seconds remaining";
const char* const disconnected_text = "disconnect - closing cmd handler thread";
const char* const timed_out_text = "disconnect timeout - closing cmd handler thread";
const char* const gpf_format = "Simulator GPF : %s : Reporting Target Powered Off";
const char* const create_failure_format = "Unable to create the command handler: %s\n";

// Without an idle step the loop still wakes this often to look at the connection state.
constexpr std::uint64_t idle_off_wake = 1000;
// A latency shorter than this ends serving at once.
constexpr std::uint64_t shortest_latency = 1000;
constexpr std::uint64_t microseconds_per_second = 1000000;
constexpr std::uint16_t xq_reset_command = 2;

std::uint64_t clock_reading(const serve_clock& clock) {
    return clock ? clock() : zel::monotonic_microseconds();
}

// A wait that fails again and again (say, on one bad connection) is logged once per kind of
// failure, not once per pass.
class wait_failures {
public:
    void report(const std::exception& e) {
        if (e.what() != last_) {
            last_ = e.what();
            log_message(255, 255, server_log_level::error, source, wait_failure_format, e.what());
        }
    }
    void clear() { last_.clear(); }

private:
    std::string last_;
};

// Serves a session whose command handler could not be made (an unknown or unreachable comms
// kind, say): every command but no_operation is answered with the failure's text, so hosts
// learn why and the server goes on serving. An xq_reset is answered and restarts the session, which
// tries to make the handler again.
class failed_cmd_handler : public cmd_handler {
public:
    explicit failed_cmd_handler(const std::exception& failure)
        : status_(exceptions::error_triple_of(failure)) {}
    void dispatch(host_protocol& protocol) override {
        const std::uint16_t command =
            host_frame::get_u16(protocol.command_data() + host_frame::command_offset);
        if (command == command_buffer::no_operation_command) {
            protocol.send_reply();
            return;
        }
        if (command == xq_reset_command) {
            protocol.send_reply();
            throw reset_xq();
        }
        protocol.set_error(status_.category, status_.code, status_.message);
    }
    void idle(host_protocol&) override {}
    void close() override {}

private:
    exceptions::error_triple status_;
};

std::unique_ptr<cmd_handler> create_handler(cmd_handler_factory& factory,
                                            canceller_signaller& canceller,
                                            const config::target_settings& settings,
                                            host_protocol& protocol, zel::logger& logger) {
    try {
        return factory.create(settings, canceller, logger, protocol);
    } catch (const exceptions::shut_down&) {
        throw;
    } catch (const std::exception& e) {
        log_message(255, 255, server_log_level::error, source, create_failure_format, e.what());
        return std::make_unique<failed_cmd_handler>(e);
    }
}

} // namespace

cmd_handler::~cmd_handler() = default;

canceller::~canceller() = default;

cmd_handler_factory::~cmd_handler_factory() = default;

std::uint64_t disconnect_deadline::remaining(std::uint64_t now) {
    if (duration_ == 0 || duration_ == infinite) {
        return duration_;
    }
    const std::uint64_t elapsed = now - start_;
    if (elapsed >= duration_) {
        duration_ = 0;
        return 0;
    }
    return duration_ - elapsed;
}

void serve_loop(cmd_handler_factory& factory, canceller_signaller& canceller,
                const config::target_settings& settings, host_protocol& protocol,
                zel::logger& logger, bool single_connect, const serve_clock& clock) {
    auto handler = create_handler(factory, canceller, settings, protocol, logger);
    for (;;) {
        try {
            inner_loop(*handler, logger, canceller, settings, protocol, single_connect, clock);
        } catch (const cmd_handler::reset_xq&) {
            // The session is rebuilt: its targets are closed and the factory makes them anew.
            logger.info(restart_text);
            handler->close();
            handler.reset();
            handler = create_handler(factory, canceller, settings, protocol, logger);
        } catch (const exceptions::shut_down& e) {
            logger.info(e.what());
            handler->close();
            return;
        }
    }
}

void inner_loop(cmd_handler& handler, zel::logger& logger, canceller_signaller& canceller,
                const config::target_settings& settings, host_protocol& protocol,
                bool single_connect, const serve_clock& clock) {
    const zel::time poll = settings.poll_interval();
    const bool idle_on = !poll.is_infinite();
    const std::uint64_t wait_time = idle_on ? poll.count() : idle_off_wake;
    disconnect_deadline deadline(disconnect_deadline::infinite, clock_reading(clock));
    wait_failures failures;

    for (;;) {
        canceller.check();
        if (idle_on && !protocol.has_error()) {
            try {
                handler.idle(protocol);
            } catch (const std::exception& e) {
                log_message(255, 255, server_log_level::exception, source, idle_failure_format,
                            e.what());
            }
        }
        try {
            bool command = false;
            try {
                command = protocol.wait_for_command(wait_time);
                failures.clear();
            } catch (const host_disconnected&) {
                throw;
            } catch (const std::exception& e) {
                // Counts as a wait in which no command arrived.
                failures.report(e);
            }
            if (command) {
                handler.dispatch(protocol);
                continue;
            }
            if (protocol.is_connected()) {
                continue;
            }
            if (settings.disconnect_latency().is_infinite()) {
                continue;
            }
            if (deadline.remaining(clock_reading(clock)) == 0) {
                throw exceptions::shut_down(timed_out_text);
            }
        } catch (const host_disconnected&) {
            logger.info(disconnect_text + protocol.peer_name());
            if (single_connect) {
                logger.info(single_connect_text);
                canceller.cancel();
                throw exceptions::shut_down(exceptions::shut_down_request_text);
            }
            const zel::time latency = settings.disconnect_latency();
            if (latency.is_infinite()) {
                logger.info(stays_active_text);
            } else if (latency.count() < shortest_latency) {
                throw exceptions::shut_down(disconnected_text);
            } else {
                logger.info(zel::format_text(
                    countdown_format,
                    std::to_string(latency.count() / microseconds_per_second).c_str()));
            }
            deadline = disconnect_deadline(latency.count(), clock_reading(clock));
        } catch (const exceptions::gpf& e) {
            canceller.check();
            logger.error(zel::format_text(gpf_format, e.what()));
            protocol.set_error(e.category(), e.code(), e.what());
            handler.close();
        }
    }
}
