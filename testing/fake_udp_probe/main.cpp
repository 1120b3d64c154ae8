// The fake UDP probe as a program, for tests that need one in another process or another
// network namespace:
//
//   fake_udp_probe [--address A] [--port N] [--mac aa:bb:cc:dd:ee:ff] [--dhcp] [--tcp]
//                  [--report-address A] [--reply-size N] [--copies N]
//                  [--grant-port N] [--holder OWNER] [--session] [--memory-size N]
//                  [--drop N] [--duplicate N] [--late N] [--force-disconnect N]
//                  [--largest-datagram N] [--diagnostic-size N]
//
// --session opens a session port that GetConnectionPort grants and that answers xq commands;
// --drop, --duplicate, --late and --force-disconnect (each may be repeated) name session
// datagrams, counted from 1, whose reply is lost, sent twice, sent only after the next
// datagram's, or replaced by a forced disconnect.
// It binds to A (0.0.0.0) and port N (59; 0 lets the system choose), prints "ready <port>",
// and then one line per datagram ("answered <sender>" or "ignored <sender>"). It ends when its
// standard input reaches its end (so it goes when the test that started it does) or on SIGTERM.

#include "testing/fake_udp_probe/fake_udp_probe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

const char* const usage =
    "usage: fake_udp_probe [--address A] [--port N] [--mac aa:bb:cc:dd:ee:ff] [--dhcp] [--tcp]\n"
    "                      [--report-address A] [--reply-size N] [--copies N]\n"
    "                      [--grant-port N] [--holder OWNER] [--session] [--memory-size N]\n"
    "                      [--drop N] [--duplicate N] [--late N] [--force-disconnect N]\n"
    "                      [--largest-datagram N] [--diagnostic-size N]\n";

unsigned long Number(const std::string& text, unsigned long largest) {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 10);
    if (used != text.size() || value > largest) {
        throw std::invalid_argument("bad number: " + text);
    }
    return value;
}

struct Arguments {
    xq_testing::FakeUdpProbeSettings settings;
    zel::sockets::ip_address_with_port where{zel::ip_address::any(), zel::sockets::port_number(59)};
};

Arguments Parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--dhcp") {
            a.settings.dhcp = true;
            continue;
        }
        if (option == "--session") {
            a.settings.session = true;
            continue;
        }
        if (option == "--tcp") {
            a.settings.tcp = true;
            continue;
        }
        if (i + 1 >= argc) {
            throw std::invalid_argument("missing value or unknown option: " + option);
        }
        const std::string value = argv[++i];
        if (option == "--address") {
            a.where.address = zel::sockets::parse_ip_address(value);
        } else if (option == "--port") {
            a.where.port =
                zel::sockets::port_number(static_cast<unsigned short>(Number(value, 65535)));
        } else if (option == "--mac") {
            a.settings.mac = xq_testing::ParseMacAddress(value);
            if (!a.settings.mac) {
                throw std::invalid_argument("bad MAC address: " + value);
            }
        } else if (option == "--report-address") {
            a.settings.reported_address = zel::sockets::parse_ip_address(value);
        } else if (option == "--reply-size") {
            a.settings.reply_size = Number(value, 4096);
        } else if (option == "--copies") {
            a.settings.copies = static_cast<unsigned>(Number(value, 16));
        } else if (option == "--grant-port") {
            a.settings.grant_port = static_cast<std::uint16_t>(Number(value, 65535));
        } else if (option == "--holder") {
            a.settings.holder = value;
        } else if (option == "--memory-size") {
            a.settings.memory_size = Number(value, 1 << 20);
        } else if (option == "--largest-datagram") {
            a.settings.largest_datagram = Number(value, 1 << 20);
        } else if (option == "--diagnostic-size") {
            a.settings.diagnostic_size = Number(value, 1 << 20);
        } else if (option == "--drop") {
            a.settings.drop.insert(Number(value, 1 << 20));
        } else if (option == "--duplicate") {
            a.settings.duplicate.insert(Number(value, 1 << 20));
        } else if (option == "--late") {
            a.settings.late.insert(Number(value, 1 << 20));
        } else if (option == "--force-disconnect") {
            a.settings.force_disconnect.insert(Number(value, 1 << 20));
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    return a;
}

int Serve(const Arguments& arguments) {
    xq_testing::FakeUdpProbe probe(arguments.settings, arguments.where);
    std::cout << "ready " << probe.port().get() << std::endl;
    const bool session = arguments.settings.session;
    for (;;) {
        pollfd watched[3] = {{probe.socket().descriptor(), POLLIN, 0},
                             {STDIN_FILENO, POLLIN, 0},
                             {session ? probe.session_socket().descriptor() : -1, POLLIN, 0}};
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        if (watched[0].revents & POLLIN) {
            std::cout << probe.HandleOne() << std::endl;
        }
        if (session && (watched[2].revents & POLLIN)) {
            std::cout << probe.HandleSession() << std::endl;
        }
        if (watched[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char scratch[256];
            const ssize_t n = ::read(STDIN_FILENO, scratch, sizeof scratch);
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                return 0;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    try {
        arguments = Parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n' << usage;
        return 2;
    }
    try {
        return Serve(arguments);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
