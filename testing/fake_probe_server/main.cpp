// A stand-in for the probe server program, started by the transport under test:
//
//   fake_probe_server -name=NAME [any further arguments]
//
// It listens on 127.0.0.1 at a port of the system's choice, publishes itself in the same-host
// registry under the probe service type with NAME as the service name, and answers Tamsel
// requests as the fake Tamsel probe does. As it is started detached, it is steered by its
// environment:
//   FAKE_SERVER_PREFIX, FAKE_SERVER_LOCKS  the registry's name prefix and lock directory
//   FAKE_SERVER_STOP                       a file; the server ends once it is gone
//   FAKE_SERVER_RECORD                     a file to which it appends one line per argument,
//                                          then "umask <octal>" and "end"
//   FAKE_SERVER_EXIT                       when set, it ends at once with this exit code,
//                                          after writing its record
//   FAKE_SERVER_OWNER                      the owner of the probe from the start, if any

#include "foundation/ipc/service_discovery.h"
#include "testing/fake_tamsel_probe/fake_tamsel_probe.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void Record(int argc, char** argv) {
    const std::string path = Variable("FAKE_SERVER_RECORD");
    if (path.empty()) {
        return;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::ofstream out(path, std::ios::app);
    for (int i = 1; i < argc; ++i) {
        out << argv[i] << '\n';
    }
    char octal[16];
    std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(mask));
    out << "umask " << octal << "\nend\n";
}

int Serve(const std::string& name) {
    sd::registry_options options;
    options.prefix = Variable("FAKE_SERVER_PREFIX");
    options.lock_directory = Variable("FAKE_SERVER_LOCKS");
    const std::string stop = Variable("FAKE_SERVER_STOP");

    xq_testing::FakeTamselProbeSettings settings;
    settings.held_by = Variable("FAKE_SERVER_OWNER");
    xq_testing::FakeTamselProbe probe(
        settings, zel::sockets::ip_address_with_port(zel::ip_address::loopback(),
                                                     zel::sockets::port_number(0)));
    sd::local registry(options);
    const sd::registered_service service =
        registry.publish(sd::exact_name(name), sd::probe_service_type, probe.port().get(), {});
    for (;;) {
        if (stop.empty() || ::access(stop.c_str(), F_OK) != 0) {
            return 0;
        }
        std::vector<pollfd> watched;
        for (int descriptor : probe.Descriptors()) {
            watched.push_back({descriptor, POLLIN, 0});
        }
        // The stop file is looked at between waits.
        if (::poll(watched.data(), watched.size(), 50) < 0 && errno != EINTR) {
            return 1;
        }
        for (const pollfd& entry : watched) {
            if (entry.revents != 0) {
                probe.Service(entry.fd);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    Record(argc, argv);
    const std::string exit_code = Variable("FAKE_SERVER_EXIT");
    if (!exit_code.empty()) {
        return std::atoi(exit_code.c_str());
    }
    std::string name;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("-name=", 0) == 0) {
            name = argument.substr(6);
        }
    }
    if (name.empty()) {
        return 2;
    }
    try {
        return Serve(name);
    } catch (const std::exception&) {
        return 1;
    }
}
