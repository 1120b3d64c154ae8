// The fake Tamsel probe as a program, for tests that need one in another process:
//
//   fake_tamsel_probe [--address A] [--port N] [--held-by OWNER] [--holder-process N]
//                     [--serial S] [--endian N] [--max-transfer N] [--capabilities TEXT]
//                     [--memory-base N] [--memory-size N] [--reboot-delay MS] [--xq-mode N]
//
// It listens on A (127.0.0.1) and port N (0: the system chooses), prints "ready <port>", and
// then one line per event (see FakeTamselProbe). Each line on its standard input is a control
// line (FakeTamselProbe::Control), answered with "ok <line>" or "error <line>". After a reboot
// it prints "ready <port>" again once it listens. It ends when its standard input reaches its
// end (so it goes when the test that started it does) or on SIGTERM.

#include "testing/fake_tamsel_probe/fake_tamsel_probe.h"

#include "foundation/os/timer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "usage: fake_tamsel_probe [--address A] [--port N] [--held-by OWNER] [--holder-process N]\n"
    "                         [--serial S] [--endian N] [--max-transfer N] [--capabilities T]\n"
    "                         [--memory-base N] [--memory-size N] [--reboot-delay MS]\n"
    "                         [--xq-mode N]\n";

std::uint64_t Number(const std::string& text, std::uint64_t largest) {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(text, &used, 0);
    if (used != text.size() || value > largest) {
        throw std::invalid_argument("bad number: " + text);
    }
    return value;
}

struct Arguments {
    xq_testing::FakeTamselProbeSettings settings;
    zel::sockets::ip_address_with_port where{zel::ip_address::loopback(),
                                             zel::sockets::port_number(0)};
};

Arguments Parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            throw std::invalid_argument("missing value or unknown option: " + option);
        }
        const std::string value = argv[++i];
        if (option == "--address") {
            a.where.address = zel::sockets::parse_ip_address(value);
        } else if (option == "--port") {
            a.where.port =
                zel::sockets::port_number(static_cast<unsigned short>(Number(value, 65535)));
        } else if (option == "--held-by") {
            a.settings.held_by = value;
        } else if (option == "--holder-process") {
            a.settings.holder_process = Number(value, ~std::uint64_t{0});
        } else if (option == "--serial") {
            a.settings.serial = value;
        } else if (option == "--endian") {
            a.settings.endian = static_cast<std::uint8_t>(Number(value, 255));
        } else if (option == "--max-transfer") {
            a.settings.max_transfer_size = static_cast<std::uint32_t>(Number(value, 0xFFFFFFFFu));
        } else if (option == "--capabilities") {
            a.settings.capabilities = value;
        } else if (option == "--memory-base") {
            a.settings.memory_base = Number(value, ~std::uint64_t{0});
        } else if (option == "--memory-size") {
            a.settings.memory_size = Number(value, 1u << 24);
        } else if (option == "--reboot-delay") {
            a.settings.reboot_delay_ms = static_cast<std::uint32_t>(Number(value, 600000));
        } else if (option == "--xq-mode") {
            a.settings.xq_mode = static_cast<std::uint32_t>(Number(value, 0xFFFFFFFFu));
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    return a;
}

void Print(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::cout << line << '\n';
    }
    std::cout.flush();
}

int Serve(const Arguments& arguments) {
    xq_testing::FakeTamselProbe probe(arguments.settings, arguments.where);
    Print({"ready " + std::to_string(probe.port().get())});
    std::string pending;
    for (;;) {
        std::vector<pollfd> watched{{STDIN_FILENO, POLLIN, 0}};
        for (int descriptor : probe.Descriptors()) {
            watched.push_back({descriptor, POLLIN, 0});
        }
        int timeout_ms = -1;
        if (const auto due = probe.RebootDue()) {
            const std::uint64_t now = zel::monotonic_microseconds();
            timeout_ms = *due > now ? static_cast<int>((*due - now + 999) / 1000) : 0;
        }
        if (::poll(watched.data(), watched.size(), timeout_ms) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        if (const auto due = probe.RebootDue()) {
            if (zel::monotonic_microseconds() >= *due) {
                Print(probe.FinishReboot());
            }
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents != 0) {
                Print(probe.Service(watched[i].fd));
            }
        }
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char scratch[256];
            const ssize_t n = ::read(STDIN_FILENO, scratch, sizeof scratch);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return 0;
            }
            pending.append(scratch, static_cast<std::size_t>(n));
            std::size_t end = 0;
            while ((end = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                try {
                    Print(probe.Control(line));
                } catch (const std::exception&) {
                    Print({"error " + line});
                }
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
