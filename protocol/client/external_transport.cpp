#include "protocol/client/external_transport.h"

#include "foundation/os/command_line.h"
#include "foundation/os/environment.h"
#include "foundation/os/file_system.h"
#include "foundation/os/ipc_exception.h"
#include "foundation/os/path_name.h"
#include "foundation/settings/ini_document.h"
#include "foundation/settings/user_config.h"
#include "foundation/text/strings.h"
#include "protocol/client/tamsel_device.h"
#include "protocol/errors/error.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <utility>

namespace External {

namespace {

constexpr std::uint32_t connect_failed = 0x10003;
constexpr unsigned max_restarts = 3;
constexpr std::uint64_t poll_pause = 500000;

const char* const simulator_file_pattern = "*.ini";
const char* const simulator_comment_characters = ";#";
const char* const ini_path_option = "ini-path";
const char* const ini_dir_option = "ini-dir";
const char* const ziz_option = "ziz";
const char* const discover_argument = "-discover";
const char* const no_proxy_argument = "-mdi-proxy=<none>";

const char* const not_a_simulator_format = "'%s' is not an installed simulator";
const char* const not_installed_format = "'%s' is not installed";
const char* const no_location_text =
    "Could not find xq_sim, please specify location using xq-sim-location";
const char* const missing_program_format = "Could not find xq_sim, '%s' does not exist";
const char* const starting_format = "Starting virtual probe with arguments: %s";
const char* const discover_output_text = "xq_sim -discover output:\n";
const char* const found_format = "Virtual probe found, attempting to connect to %s";
const char* const went_away_text =
    "Existing virtual probe went away after it was resolved, restarting the virtual probe";
const char* const refused_text = "Virtual probe is discoverable, but did not accept a connection";
const char* const closed_format = "Virtual probe has closed with return code: %d";
const char* const restarts_failed_format = "Created virtual probe has closed without advertising "
                                           "it's service, all %d restarts have failed";
const char* const retrying_format =
    "Virtual probe has closed without advertising it's service, retrying (attempt %d of %d)";
const char* const not_yet_text = "Virtual probe has not yet accepted a connection";
const char* const no_connection_text = "Failed to connect to virtual probe";
const char* const not_published_format = "No running XQ-sim publishes '%s'";

// Where simulator description files live: the user's own directory in his configuration
// directory, and the simulators directory of each installation that the "ZIZ" settings name.
const char* const user_simulators_directory = "simulators";
const char* const ziz_topic = "ZIZ";
const char* const ziz_root_section = "Root";
const char* const install_keys[] = {"Path", "Path_64"};
const char* const hardware_support_directory = "Hardware Support";
const char* const install_simulators_directory = "Simulators";
const char* const path_separators = "/\\";

// The installation directory under the key: from the "Root" sub-section of the "ZIZ" settings,
// else from "ZIZ" itself; with forward slashes and without a trailing separator; empty when
// neither holds it.
std::string InstallLocation(const zel::persistence::isection& ziz, const char* key) {
    std::string path;
    try {
        try {
            path = (ziz / ziz_root_section).get(key);
        } catch (const zel::persistence::error&) {
            path = ziz.get(key);
        }
    } catch (const zel::persistence::error&) {
        return std::string();
    }
    zel::replace_all(path, "\\", "/");
    zel::trim_right(path, path_separators);
    return path;
}

// The word that names each server-driven target kind on the server's "-sim=" argument.
struct SimWord {
    std::int32_t type;
    const char* word;
};
const SimWord sim_words[] = {
    {VrellSerialNum::Galnor, "galnor"},
    {VrellSerialNum::RemoteSimulator, "simulator"},
    {VrellSerialNum::RemoteImperas, "mdi_remote_tulk"},
    {VrellSerialNum::DarododOro, "sockettap"},
    {VrellSerialNum::BusBlaster, "busblaster"},
};

// The part of a path before its last "/"; the whole path when it has none.
std::string DirectoryPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

// Imports inside simulator description files are not followed.
boost::shared_ptr<std::istream> NoImport(const std::string&) {
    return boost::shared_ptr<std::istream>();
}
std::vector<std::string> NoResolve(const std::string&) {
    return {};
}

void ReadDescriptionFile(const std::string& path, ExternalTransport::SimulatorTable& table) {
    std::ifstream in(path);
    if (!in) {
        return;
    }
    zel::ProgramSettings settings(in, simulator_comment_characters, &NoImport, &NoResolve);
    for (const std::string& section : settings.section_names()) {
        const VrellSerialNum identifier(section);
        if (identifier.type == VrellSerialNum::Invalid) {
            continue;
        }
        if (table.count(identifier) != 0) {
            continue;
        }
        Nail::OptionMap options;
        for (const auto& [key, value] : settings.values(section)) {
            options[key] = value;
        }
        options[ini_path_option] = path;
        options[ini_dir_option] = DirectoryPart(path);
        table.emplace(identifier, std::move(options));
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

FoundProbe LocalProbe(const VrellSerialNum& identifier, std::uint16_t port = 0) {
    return FoundProbe{identifier, zel::ip_address::loopback(), FoundProbe::TcpTransport, port};
}

bool SameIdentifier(const FoundProbe& probe, const VrellSerialNum& identifier) {
    return probe.identifier == identifier;
}

} // namespace

std::vector<std::string> DefaultSimulatorDirectories() {
    std::vector<std::string> directories;
    try {
        directories.push_back(zel::persistence::user_config_directory() + "/" +
                              user_simulators_directory);
    } catch (const std::exception&) {
        // Without a configuration directory the user has no simulators of his own.
    }
    const zel::persistence::isection ziz = zel::persistence::config_section(ziz_topic);
    for (const char* key : install_keys) {
        const std::string installation = InstallLocation(ziz, key);
        if (installation.empty()) {
            continue;
        }
        const std::string directory =
            file_ops::join_path(file_ops::join_path(installation, hardware_support_directory, '/'),
                                install_simulators_directory, '/');
        if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
            directories.push_back(directory);
        }
    }
    return directories;
}

ExternalTransport::ExternalTransport(std::vector<zel::sockets::network_interface> interfaces,
                                     zel::sockets::udp::allocator* pool, ExternalSetup setup)
    : interfaces_(std::move(interfaces)), pool_(pool), setup_(std::move(setup)) {}

ExternalTransport::~ExternalTransport() = default;

bool ExternalTransport::SupportsKind(VrellSerialNum::VrellType kind) {
    switch (kind) {
    case VrellSerialNum::XqSim:
    case VrellSerialNum::XqExt:
    case VrellSerialNum::Simulator:
    case VrellSerialNum::Galnor:
    case VrellSerialNum::RemoteSimulator:
    case VrellSerialNum::RemoteImperas:
    case VrellSerialNum::DarododOro:
    case VrellSerialNum::BusBlaster:
        return true;
    default:
        return false;
    }
}

ExternalTransport::SimulatorTable ExternalTransport::InstalledSimulators(bool refresh) {
    std::lock_guard<std::mutex> held(table_lock_);
    if (simulators_.empty() || refresh) {
        simulators_.clear();
        for (const std::string& directory : setup_.simulator_directories) {
            for (const std::string& path :
                 file_ops::list_paths(directory, simulator_file_pattern)) {
                ReadDescriptionFile(path, simulators_);
            }
        }
    }
    return simulators_;
}

Nail::OptionMap ExternalTransport::SimulatorOptions(const VrellSerialNum& identifier,
                                                    const Nail::OptionMap& options) {
    const std::string name = identifier.ToString();
    if (identifier.type != VrellSerialNum::Simulator) {
        Nail::Error::Raise(connect_failed, zel::format_text(not_a_simulator_format, name.c_str()));
    }
    const SimulatorTable table = InstalledSimulators(false);
    const auto found = table.find(identifier);
    if (found == table.end()) {
        Nail::Error::Raise(connect_failed, zel::format_text(not_installed_format, name.c_str()));
    }
    Nail::OptionMap result = found->second;
    for (const auto& entry : options) {
        result.insert(entry);
    }
    return result;
}

std::string ExternalTransport::ServerProgram(const Nail::OptionMap& options) {
    const std::string path = Nail::GetXqSimLocation(options);
    if (path.empty()) {
        Nail::Error::Raise(connect_failed, no_location_text);
    }
    if (!file_ops::exists(path)) {
        Nail::Error::Raise(connect_failed, zel::format_text(missing_program_format, path.c_str()));
    }
    return path;
}

std::vector<std::string> ExternalTransport::ServerArguments(const VrellSerialNum& identifier,
                                                            const Nail::OptionMap& options) {
    std::vector<std::string> arguments{"-name=" + identifier.ToString()};
    if (identifier.type == VrellSerialNum::Simulator) {
        arguments.push_back(
            "-ini=" + Nail::GetOptionText(SimulatorOptions(identifier, options), ini_path_option));
    } else {
        std::string target = identifier.serial;
        for (const SimWord& entry : sim_words) {
            if (entry.type == identifier.type) {
                target = std::string(entry.word) + ":" + identifier.serial;
            }
        }
        arguments.push_back("-sim=" + target);
    }
    for (const auto& [name, value] : options) {
        if (!Nail::IsKnownOption(name)) {
            arguments.push_back("-" + name + "=" + value);
        }
    }
    arguments.push_back(no_proxy_argument);
    return arguments;
}

ipc::process ExternalTransport::StartServer(const std::vector<std::string>& arguments,
                                            zel::logger& logger, const Nail::OptionMap& options) {
    std::vector<std::string> command{ServerProgram(options)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    logger.info(zel::format_text(starting_format, file_ops::join_arguments(command).c_str()));
    // Started from an argument vector, never through a shell, and with the caller's
    // file-creation mask, so that what the server writes is no more open than the caller's
    // own files.
    return ipc::process::start_detached(command, "/", ipc::environment());
}

std::vector<VrellSerialNum> ExternalTransport::ListAttachedProbes(const Nail::OptionMap& options,
                                                                  zel::logger& logger) {
    std::vector<VrellSerialNum> probes;
    try {
        const auto [output, errors] =
            ipc::check_output_and_error({ServerProgram(options), discover_argument});
        for (const std::string& line : Lines(errors)) {
            if (!line.empty()) {
                logger.warning(line);
            }
        }
        for (const std::string& line : Lines(output)) {
            const VrellSerialNum identifier(line);
            if (identifier.type == VrellSerialNum::BusBlaster) {
                probes.push_back(identifier);
            }
        }
    } catch (const ipc::called_process_error& e) {
        logger.error(e.what());
        logger.error(discover_output_text + e.output());
        return {};
    } catch (const std::exception& e) {
        logger.error(e.what());
        return {};
    }
    return probes;
}

std::vector<FoundProbe> ExternalTransport::Discover(VrellSerialNum::VrellType kind,
                                                    const Nail::OptionMap& options,
                                                    zel::logger& logger) {
    std::vector<FoundProbe> found;
    if (kind == VrellSerialNum::Simulator) {
        for (const auto& entry : InstalledSimulators(true)) {
            found.push_back(LocalProbe(entry.first));
        }
    } else if (kind == VrellSerialNum::XqSim) {
        found = PublishedProbes(kind);
    } else if (kind == VrellSerialNum::BusBlaster) {
        found = PublishedProbes(kind);
        for (const VrellSerialNum& identifier : ListAttachedProbes(options, logger)) {
            // A probe that a running server publishes is listed once, with the server's port.
            if (std::none_of(found.begin(), found.end(), [&](const FoundProbe& probe) {
                    return SameIdentifier(probe, identifier);
                })) {
                found.push_back(LocalProbe(identifier));
            }
        }
    }
    return found;
}

std::vector<FoundProbe> ExternalTransport::PublishedProbes(VrellSerialNum::VrellType kind) {
    std::vector<FoundProbe> found;
    sd::local registry(setup_.registry);
    for (const sd::service_identity& service : registry.browse(sd::probe_service_type, 0)) {
        const VrellSerialNum identifier = VrellSerialNum::FromAnyText(service.name);
        if (identifier.type != kind) {
            continue;
        }
        try {
            found.push_back(LocalProbe(identifier, registry.resolve(service).port));
        } catch (const sd::error&) {
            // The server ended between the listing and the look-up: it serves nobody now.
        }
    }
    return found;
}

std::optional<sd::service_description>
ExternalTransport::Resolve(const VrellSerialNum& identifier) {
    // The lookup passes over entries whose publisher no longer holds its claim, so a server
    // that has died, or a stale entry, is never connected to.
    sd::local registry(setup_.registry);
    return registry.lookup(sd::probe_service_type, identifier.ToString(), 0);
}

void ExternalTransport::Pause(std::uint64_t microseconds) {
    if (setup_.sleep) {
        setup_.sleep(microseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
}

std::unique_ptr<Nail::IDevice>
ExternalTransport::ConnectToServer(const VrellSerialNum& identifier,
                                   const sd::service_description& service, zel::logger& logger,
                                   const Nail::OptionMap& options) {
    const zel::sockets::ip_address_with_port address(zel::ip_address::loopback(),
                                                     zel::sockets::port_number(service.port));
    logger.info(zel::format_text(found_format, zel::sockets::to_string(address).c_str()));
    try {
        std::shared_ptr<Nail::TCPDevice> connection = Nail::CreateTCPDevice(
            identifier, address, interfaces_, logger, options, pool_, setup_.connection);
        return std::unique_ptr<Nail::IDevice>(Nail::CreateTamselDevice(connection, logger));
    } catch (const Nail::Error::any& e) {
        if (e.Number() == connect_failed) {
            return nullptr;
        }
        throw;
    } catch (const std::exception& e) {
        Nail::Error::ThrowGeneric(e.what());
    }
}

std::unique_ptr<Nail::IDevice> ExternalTransport::ConnectDevice(const VrellSerialNum& identifier,
                                                                zel::logger& logger,
                                                                const Nail::OptionMap& options) {
    if (const auto service = Resolve(identifier)) {
        if (auto device = ConnectToServer(identifier, *service, logger, options)) {
            return device;
        }
        logger.info(went_away_text);
    }
    if (identifier.type == VrellSerialNum::XqSim) {
        // The identifier names a running server and says nothing of what a new one would serve.
        Nail::Error::Raise(connect_failed,
                           zel::format_text(not_published_format, identifier.ToString().c_str()));
    }
    const std::vector<std::string> arguments = ServerArguments(identifier, options);
    ipc::process server = StartServer(arguments, logger, options);
    unsigned restarts = 0;
    unsigned polls_left = std::max(setup_.looks, 1u);
    try {
        for (;;) {
            Pause(poll_pause);
            if (const auto service = Resolve(identifier)) {
                if (auto device = ConnectToServer(identifier, *service, logger, options)) {
                    return device;
                }
                logger.warning(refused_text);
            }
            if (server.has_exited()) {
                int status = -1;
                try {
                    status = server.wait();
                } catch (const std::exception&) {
                    // Ended by a signal: no exit code to report.
                }
                logger.info(zel::format_text(closed_format, status));
                if (restarts >= max_restarts) {
                    Nail::Error::Raise(
                        connect_failed,
                        zel::format_text(restarts_failed_format, static_cast<int>(max_restarts)));
                }
                ++restarts;
                logger.warning(zel::format_text(retrying_format, static_cast<int>(restarts),
                                                static_cast<int>(max_restarts)));
                server = StartServer(arguments, logger, options);
            } else {
                logger.log(zel::log_level::debug, std::string(), not_yet_text);
            }
            if (--polls_left == 0) {
                Nail::Error::Raise(connect_failed, no_connection_text);
            }
        }
    } catch (...) {
        if (!server.has_exited()) {
            server.kill();
        }
        throw;
    }
}

std::string ExternalTransport::GetConnectionInfo(const VrellSerialNum& identifier) {
    if (identifier.type != VrellSerialNum::Simulator) {
        return std::string();
    }
    const Nail::OptionMap options = SimulatorOptions(identifier, Nail::OptionMap());
    ipc::environment environment;
    const std::string ini_dir = Nail::GetOptionText(options, ini_dir_option);
    if (!ini_dir.empty()) {
        environment.set("INI_DIR=" + ini_dir);
        environment.set("ZEL_ZIZ=" + DirectoryPart(DirectoryPart(ini_dir)));
    }
    return environment.expand(Nail::GetOptionText(options, ziz_option));
}

Nail::OptionMap ExternalTransport::DefaultOptions(const std::string& identifier_text) {
    Nail::OptionMap table = Nail::GetOptionHelpTable(VrellSerialNum::TypeOfText(identifier_text));
    const VrellSerialNum identifier(identifier_text);
    if (identifier.type != VrellSerialNum::Simulator) {
        return table;
    }
    const Nail::OptionMap simulator = SimulatorOptions(identifier, Nail::OptionMap());
    for (auto& [name, text] : table) {
        const auto value = simulator.find(name);
        if (value == simulator.end()) {
            continue;
        }
        const std::size_t line_break = text.find('\n');
        const std::string rest =
            line_break == std::string::npos ? std::string() : text.substr(line_break + 1);
        text = value->second + "\n" + rest;
    }
    return table;
}

std::shared_ptr<ExternalTransport>
CreateExternalTransport(std::vector<zel::sockets::network_interface> interfaces,
                        zel::sockets::udp::allocator* pool, ExternalSetup setup) {
    return std::make_shared<ExternalTransport>(std::move(interfaces), pool, std::move(setup));
}

} // namespace External
