#include "probe_server/server_startup.h"

#include "foundation/ipc/service_discovery.h"
#include "foundation/log/server_log.h"
#include "foundation/net/network_interface.h"
#include "foundation/net/tcp.h"
#include "foundation/net/wait.h"
#include "foundation/settings/command_line_section.h"
#include "foundation/settings/time_spec.h"
#include "foundation/text/strings.h"
#include "probe_server/command_buffer.h"
#include "probe_server/comms_kind.h"
#include "probe_server/configuration_file.h"
#include "probe_server/host_protocol.h"
#include "probe_server/option.h"
#include "probe_server/server_exception.h"
#include "probe_server/server_settings.h"
#include "probe_server/stop_signals.h"
#include "probe_server/target_settings.h"
#include "probe_server/version_record.h"

#include <syslog.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

namespace {

const char* const uncaught_prefix = "Uncaught exception: ";
const char* const listening_format = "Listening on port %d\n";
const char* const configuration_name_format = "Configuration Name: %s\n";
const char* const unknown_command_format = "Unknown Command : %d";
const char* const command_not_available_format = "Command not available : %d";

constexpr std::uint16_t connect_command = 1;
constexpr std::uint16_t connect_min_payload = 524;
constexpr std::uint16_t highest_command = 100;

// Whether the probe protocol defines the command id.
bool is_known_command(std::uint16_t id) {
    return id <= highest_command && id != 7 && !(id >= 17 && id <= 31) && id != 62 &&
           !(id >= 72 && id <= 79) && !(id >= 83 && id <= 88);
}

// The placeholder for the simulator and probe command handlers: the simulator and probe
// sessions are served by later additions; until then every target command is refused as
// not available, while the connect exchange works so that a host can open a session.
class unavailable_cmd_handler : public cmd_handler {
public:
    explicit unavailable_cmd_handler(host_protocol& protocol) : protocol_(protocol) {
        // The server's log reaches the hosts that asked for the live log while the session lasts.
        add_global_logger(protocol_.live_logger());
    }
    ~unavailable_cmd_handler() override { remove_global_logger(protocol_.live_logger()); }

    void dispatch(host_protocol& protocol) override {
        const std::uint8_t* command = protocol.command_data();
        const auto id = static_cast<std::uint16_t>((command[2] << 8) | command[3]);
        if (!is_known_command(id)) {
            protocol.set_error(2, exceptions::code::not_available,
                               zel::format_text(unknown_command_format, id));
            return;
        }
        if (id == connect_command) {
            if (command_payload_length(command) < connect_min_payload) {
                protocol.set_error(2, exceptions::code::bad_parameter,
                                   command_buffer::not_enough_parameter_data_text);
                return;
            }
            std::uint8_t* reply = protocol.reply_data();
            init_connect_reply(reply);
            echo_request_header(reply, command);
            protocol.send_reply();
            return;
        }
        if (id == command_buffer::no_operation_command) {
            protocol.send_reply();
            return;
        }
        protocol.set_error(2, exceptions::code::not_available,
                           zel::format_text(command_not_available_format, id));
    }
    void idle(host_protocol&) override {}
    void close() override {}

private:
    host_protocol& protocol_;
};

// The settings and resources of one run, released in the reverse order of their members.
struct serving_resources {
    // First, so that a signal during start-up ends serving in order too, and last to go.
    stop_signal_canceller stop_signals;
    std::shared_ptr<config::server_settings> settings;
    std::unique_ptr<zel::sockets::tcp::listener> listener;
    std::vector<sd::registered_service> services;
    std::vector<zel::sockets::network_interface> interfaces;
    std::shared_ptr<host_protocol> protocol;
};

static_assert(default_registration_limit == sd::registry_options::default_lock_limit,
              "start-up waits for a registration as long as a publication waits for the lock");

// Waits until every publication reports its registration complete, for at most limit
// microseconds; a publication still pending then ends start-up with sd::error.
void wait_for_registration(const std::vector<sd::registered_service>& services,
                           std::uint64_t limit) {
    std::vector<const sd::registered_service*> pending;
    for (const auto& s : services) {
        if (!s.registered()) {
            pending.push_back(&s);
        }
    }
    const std::uint64_t start = zel::monotonic_microseconds();
    while (!pending.empty()) {
        const std::uint64_t waited = zel::monotonic_microseconds() - start;
        zel::sockets::wait_set set;
        for (const auto* s : pending) {
            set.add(*s);
        }
        const auto ready =
            waited < limit ? zel::sockets::wait(set, limit - waited) : zel::sockets::wait_result();
        if (ready.timed_out()) {
            throw sd::error("The service registration of '" + pending.front()->name() +
                            "' did not complete within " + std::to_string(limit / 1000) + " ms");
        }
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const sd::registered_service* s) {
                                         return s->descriptor() == ready.descriptor &&
                                                s->registered();
                                     }),
                      pending.end());
    }
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

void serve(cmd_handler_factory& factory, const zel::persistence::isection& cmdline,
           const std::string& ini, sd::publisher* publisher, std::uint64_t registration_limit) {
    serving_resources run;
    run.settings = config::load_configuration(cmdline, ini);
    if (run.settings->verbose()) {
        set_log_level(server_log_level::debug);
    }
    zel::logger& logger = global_logger();
    const config::target_settings& target = run.settings->target();

    // Port 0 keeps the server to this host; a chosen port opens it to the network.
    const zel::sockets::port_number port = target.port();
    const zel::ip_address address =
        port.get() == 0 ? zel::ip_address::loopback() : zel::ip_address::any();
    run.listener = std::make_unique<zel::sockets::tcp::listener>(
        zel::sockets::ip_address_with_port(address, port));
    const unsigned bound = run.listener->local_port().get();
    log_message(255, 255, server_log_level::info, "server", listening_format,
                static_cast<int>(bound));
    log_message(255, 255, server_log_level::info, "server", configuration_name_format,
                target.name().c_str());

    if (publisher != nullptr) {
        run.services.push_back(publisher->publish(sd::numbered_name(target.name()),
                                                  sd::probe_service_type,
                                                  static_cast<std::uint16_t>(bound), {}));
        wait_for_registration(run.services, registration_limit);
    }

    // The names of this machine's addresses are looked up only when a connection needs them.
    run.interfaces = zel::sockets::local_interface_addresses();
    run.protocol =
        make_host_protocol(logger, *run.listener, target.allow_remotes(), run.interfaces);

    serve_loop(factory, run.stop_signals, target, *run.protocol, logger,
               run.settings->single_connect());
}

} // namespace

std::unique_ptr<cmd_handler> composite_factory::create(const config::target_settings& settings,
                                                       canceller_signaller& canceller,
                                                       zel::logger& logger,
                                                       host_protocol& protocol) {
    cmd_handler_factory& chosen =
        is_simulator_comms_kind(comms_kind_of_sim(settings.sim())) ? simulator_ : probe_;
    return chosen.create(settings, canceller, logger, protocol);
}

std::vector<std::string> composite_factory::discover(zel::logger& logger) {
    std::vector<std::string> lines = simulator_.discover(logger);
    const std::vector<std::string> probes = probe_.discover(logger);
    lines.insert(lines.end(), probes.begin(), probes.end());
    return lines;
}

std::unique_ptr<cmd_handler> unavailable_cmd_handler_factory::create(const config::target_settings&,
                                                                     canceller_signaller&,
                                                                     zel::logger&,
                                                                     host_protocol& protocol) {
    return std::make_unique<unavailable_cmd_handler>(protocol);
}

std::vector<std::string> unavailable_cmd_handler_factory::discover(zel::logger&) {
    return {};
}

const char* const uncaught_unknown_exception_text = "Uncaught exception (...)";

stdout_logger& server_stdout_logger() {
    static stdout_logger console;
    return console;
}

void report_fatal_error(const std::string& text) {
    log_message(255, 255, server_log_level::error, "fatal_error", "%s\n", text.c_str());
    ::syslog(LOG_ERR, "%s", text.c_str());
}

int guarded_main(const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        log_message(0, 0, server_log_level::exception, "main", "%s\n", e.what());
        ::syslog(LOG_ERR, "%s", e.what());
    } catch (...) {
        log_message(0, 0, server_log_level::exception, "main", "%s\n",
                    uncaught_unknown_exception_text);
        ::syslog(LOG_ERR, "%s", uncaught_unknown_exception_text);
    }
    return 1;
}

int run_server(cmd_handler_factory& factory, int argc, const char* const* argv,
               sd::publisher* publisher, std::uint64_t registration_limit) {
    add_global_logger(server_stdout_logger());
    try {
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        const zel::persistence::isection cmdline = zel::persistence::parse_command_line(arguments);
        const auto request = config::make_cmdline_settings(cmdline, std::string());
        if (request->help()) {
            config::print_help(std::cout);
            std::cout.flush();
        } else if (request->discover()) {
            std::cout << join_lines(factory.discover(server_stdout_logger()));
            std::cout.flush();
        } else if (request->version()) {
            const version_record& v = program_version();
            std::cout << v.major << '.' << v.minor << '.' << v.patch << '\n';
            std::cout.flush();
        } else {
            serve(factory, cmdline, request->ini(), publisher, registration_limit);
        }
        return 0;
    } catch (const config::error& e) {
        report_fatal_error(e.what());
    } catch (const std::exception& e) {
        report_fatal_error(uncaught_prefix + std::string(e.what()));
    } catch (...) {
        report_fatal_error(uncaught_unknown_exception_text);
    }
    return 1;
}
