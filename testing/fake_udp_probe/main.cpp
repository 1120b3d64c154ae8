// The fake UDP probe as a program, for tests that need one in another process or another
// network namespace:
//
//   fake_udp_probe [--address A] [--port N] [--mac aa:bb:cc:dd:ee:ff] [--dhcp] [--tcp]
//                  [--report-address A] [--reply-size N] [--copies N]
//                  [--grant-port N] [--holder OWNER] [--session] [--memory-size N]
//                  [--drop N] [--duplicate N] [--late N] [--force-disconnect N]
//                  [--largest-datagram N] [--diagnostic-size N]
//                  [--board SOC[/SOC...]] [--xq-mode N] [--targets N] [--threads N]
//                  [--firmware MAJOR.MINOR.BUILD.REVISION]
//                  [--trace-probe vrell|za-redad] [--trace-source FILE] [--trace-stale FILE]
//                  [--trace-buffer-size N] [--trace-capture-step N] [--trace-stream-step N]
//                  [--trace-packet-size N]
//                  [--trace-drop N] [--trace-repeat N] [--trace-udp-fault FAULT]
//                  [--trace-fail CODE] [--trace-burst N] [--trace-word ADDRESS=VALUE]
//
// --session opens a session port that GetConnectionPort grants and that answers xq commands;
// --drop, --duplicate, --late and --force-disconnect (each may be repeated) name session
// datagrams, counted from 1, whose reply is lost, sent twice, sent only after the next
// datagram's, or replaced by a forced disconnect.
// --board gives the SoCs behind the probe, each "JTAGID:CORES" (the id in C notation), CORES a
// run of letters, each optionally after a count: b a big-endian MIPS core, l a little-endian
// one, j a Jov core, z a Zib core (FakeZibCore), i a core of a kind nobody knows
// ("0x100f:bl/0x2a51b26f:j" is the board a probe has unless told otherwise). --xq-mode,
// --targets, --threads and --firmware set what the probe reports (FakeUdpProbeSettings).
// --trace-probe gives the session the trace of a probe of that kind (FakeTraceProbe), the
// other --trace options its settings (FakeTraceProbeSettings): files of raw bytes for what the
// core emits and for what waits in channel 4 at the start; packets, counted from 0, left out of
// or repeated in UDP dumps (each may be repeated); a UDP fault (none, silent, refetch-error,
// wrong-packet, foreign-sender); command codes that fail (may be repeated); datagrams sent
// between pauses; plain core words and their first values (C notation, may be repeated); the
// bytes per step of the capture into the buffer and of the live stream.
// Each line on its standard input is a control line (FakeUdpProbe::Control), answered with the
// lines it gives.
// It binds to A (0.0.0.0) and port N (59; 0 lets the system choose), prints "ready <port>",
// and then one line per datagram ("answered <sender>" or "ignored <sender>"). It ends when its
// standard input reaches its end (so it goes when the test that started it does) or on SIGTERM.

#include "testing/fake_udp_probe/fake_udp_probe.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "usage: fake_udp_probe [--address A] [--port N] [--mac aa:bb:cc:dd:ee:ff] [--dhcp] [--tcp]\n"
    "                      [--report-address A] [--reply-size N] [--copies N]\n"
    "                      [--grant-port N] [--holder OWNER] [--session] [--memory-size N]\n"
    "                      [--drop N] [--duplicate N] [--late N] [--force-disconnect N]\n"
    "                      [--largest-datagram N] [--diagnostic-size N]\n"
    "                      [--board SOC[/SOC...]] [--xq-mode N] [--targets N] [--threads N]\n"
    "                      [--firmware MAJOR.MINOR.BUILD.REVISION]\n"
    "                      [--trace-probe vrell|za-redad] [--trace-source FILE]\n"
    "                      [--trace-stale FILE] [--trace-buffer-size N]\n"
    "                      [--trace-capture-step N] [--trace-stream-step N]\n"
    "                      [--trace-packet-size N] [--trace-drop N]\n"
    "                      [--trace-repeat N] [--trace-udp-fault FAULT] [--trace-fail CODE]\n"
    "                      [--trace-burst N] [--trace-word ADDRESS=VALUE]\n";

unsigned long Number(const std::string& text, unsigned long largest) {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 10);
    if (used != text.size() || value > largest) {
        throw std::invalid_argument("bad number: " + text);
    }
    return value;
}

// "JTAGID:CORES" of --board.
xq_testing::FakeTamselSoc SocOf(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        throw std::invalid_argument("bad SoC: " + text);
    }
    xq_testing::FakeTamselSoc soc;
    soc.jtag_id = static_cast<std::uint32_t>(std::stoul(text.substr(0, colon), nullptr, 0));
    std::size_t count = 0;
    for (const char c : text.substr(colon + 1)) {
        if (c >= '0' && c <= '9') {
            count = count * 10 + static_cast<std::size_t>(c - '0');
            continue;
        }
        // The cores of the default board serve as the models of each kind.
        const std::vector<xq_testing::FakeTamselSoc> models = xq_testing::FakeTamselBoard();
        xq_testing::FakeTamselCore core = models.at(0).cores.at(0);
        if (c == 'l') {
            core = models.at(0).cores.at(1);
        } else if (c == 'j') {
            core = models.at(1).cores.at(0);
        } else if (c == 'z') {
            core = xq_testing::FakeZibCore();
        } else if (c == 'i') {
            core.kind = xq_testing::fake_core_ignore;
        } else if (c != 'b') {
            throw std::invalid_argument("bad core letter in: " + text);
        }
        soc.cores.insert(soc.cores.end(), count == 0 ? 1 : count, core);
        count = 0;
    }
    return soc;
}

std::vector<xq_testing::FakeTamselSoc> BoardOf(const std::string& text) {
    std::vector<xq_testing::FakeTamselSoc> board;
    std::size_t start = 0;
    for (std::size_t end = text.find('/');; end = text.find('/', start)) {
        board.push_back(SocOf(text.substr(start, end - start)));
        if (end == std::string::npos) {
            return board;
        }
        start = end + 1;
    }
}

std::array<std::uint32_t, 4> VersionOf(const std::string& text) {
    std::array<std::uint32_t, 4> version{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < version.size(); ++i) {
        const std::size_t end = text.find('.', start);
        if ((end == std::string::npos) != (i + 1 == version.size())) {
            throw std::invalid_argument("bad firmware version: " + text);
        }
        version[i] = static_cast<std::uint32_t>(Number(text.substr(start, end - start), 9999));
        start = end + 1;
    }
    return version;
}

struct Arguments {
    xq_testing::FakeUdpProbeSettings settings;
    std::optional<xq_testing::FakeTraceProbeSettings> trace;
    zel::sockets::ip_address_with_port where{zel::ip_address::any(), zel::sockets::port_number(59)};
};

void TraceOption(Arguments& a, const std::string& option, const std::string& value) {
    if (option == "--trace-probe") {
        if (value != "vrell" && value != "za-redad") {
            throw std::invalid_argument("bad probe kind: " + value);
        }
        const xq_testing::FakeTraceProbeSettings earlier =
            a.trace.value_or(xq_testing::FakeTraceProbeSettings());
        a.trace = earlier;
        a.trace->kind = value == "vrell" ? xq_testing::TraceProbeKind::vrell
                                         : xq_testing::TraceProbeKind::za_redad;
        return;
    }
    if (!a.trace) {
        a.trace.emplace();
    }
    xq_testing::FakeTraceProbeSettings& t = *a.trace;
    if (option == "--trace-source") {
        t.source = xq_testing::ReadFileBytes(value);
    } else if (option == "--trace-stale") {
        t.stale_channel = xq_testing::ReadFileBytes(value);
    } else if (option == "--trace-buffer-size") {
        t.buffer_size = Number(value, 1ul << 30);
    } else if (option == "--trace-capture-step") {
        t.capture_step = Number(value, 1ul << 30);
    } else if (option == "--trace-stream-step") {
        t.stream_step = Number(value, 1ul << 30);
    } else if (option == "--trace-packet-size") {
        t.packet_size = static_cast<std::uint32_t>(Number(value, 65536));
    } else if (option == "--trace-drop") {
        t.drop_packets.insert(static_cast<std::uint32_t>(Number(value, 0xFFFFFFFFul)));
    } else if (option == "--trace-repeat") {
        t.repeat_packets.insert(static_cast<std::uint32_t>(Number(value, 0xFFFFFFFFul)));
    } else if (option == "--trace-udp-fault") {
        const auto fault = xq_testing::ParseTraceUdpFault(value);
        if (!fault) {
            throw std::invalid_argument("bad UDP fault: " + value);
        }
        t.udp_fault = *fault;
    } else if (option == "--trace-fail") {
        t.failing_commands.insert(static_cast<std::uint8_t>(Number(value, 255)));
    } else if (option == "--trace-burst") {
        t.packets_per_burst = Number(value, 1ul << 20);
    } else if (option == "--trace-word") {
        const std::size_t equals = value.find('=');
        std::size_t used = 0;
        std::size_t used_value = 0;
        const unsigned long address =
            equals == std::string::npos ? 0 : std::stoul(value.substr(0, equals), &used, 0);
        const unsigned long word =
            equals == std::string::npos ? 0 : std::stoul(value.substr(equals + 1), &used_value, 0);
        if (equals == std::string::npos || used != equals ||
            used_value != value.size() - equals - 1 || address > 0xFFFFFFFFul ||
            word > 0xFFFFFFFFul) {
            throw std::invalid_argument("bad core word: " + value);
        }
        t.core_words[static_cast<std::uint32_t>(address)] = static_cast<std::uint32_t>(word);
    } else {
        throw std::invalid_argument("unknown option: " + option);
    }
}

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
        } else if (option == "--board") {
            a.settings.board = BoardOf(value);
        } else if (option == "--xq-mode") {
            a.settings.xq_mode = static_cast<std::uint32_t>(Number(value, 0xFFFF));
        } else if (option == "--targets") {
            a.settings.targets = static_cast<std::uint8_t>(Number(value, 255));
        } else if (option == "--threads") {
            a.settings.threads = static_cast<std::uint8_t>(Number(value, 255));
        } else if (option == "--firmware") {
            a.settings.firmware = VersionOf(value);
        } else if (option.rfind("--trace-", 0) == 0) {
            TraceOption(a, option, value);
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    if (a.trace) {
        a.settings.trace = std::make_shared<xq_testing::FakeTraceProbe>(*a.trace);
    }
    return a;
}

int Serve(const Arguments& arguments) {
    xq_testing::FakeUdpProbe probe(arguments.settings, arguments.where);
    std::cout << "ready " << probe.port().get() << std::endl;
    const bool session = arguments.settings.session;
    std::string pending;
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
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return 0;
            }
            pending.append(scratch, static_cast<std::size_t>(n));
            for (std::size_t end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                std::vector<std::string> told;
                try {
                    told = probe.Control(line);
                } catch (const std::exception&) {
                    told = {"error " + line};
                }
                for (const std::string& l : told) {
                    std::cout << l << '\n';
                }
                std::cout.flush();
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
