// The chain model behind a TCP port, for tests that drive it from another process:
//
//   jtag_chain_server [--port N] [--address A] [--bitbang] --tap DESCRIPTION [--tap ...]
//                     [--drop-after N] [--extra-bits N] [--wrong-endian]
//
// The first --tap is the device nearest TDO; a description is "irlen=5,idcode=0x1234567f" (keys
// in chain_server.h). It listens on A (127.0.0.1) and port N (0: the system chooses), speaking
// the socket-TAP protocol, or remote_bitbang with --bitbang, and prints "ready <port>" once it
// listens. The fault options apply to the socket-TAP protocol: drop each connection instead of
// answering its request after the first N, claim N more captured bits than each scan had, write
// bit counts least significant byte first.
// A description "mdh,apb=core,..." is a MIPS Debug Hub (keys in debug_hub_model.h), and
// "mips32,elf=PROGRAM,..." a simulated MIPS32 core with its EJTAG TAP (keys in
// testing/mips_board/mips_core.h).
//
// It ends on SIGTERM or SIGINT, when the process that started it ends, and, when its standard
// input is a pipe or socket, when that reaches its end (so it goes with the test that started
// it).

#include "testing/jtag_chain/chain_server.h"
#include "testing/mips_board/mips_core.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "usage: jtag_chain_server [--port N] [--address A] [--bitbang] --tap DESCRIPTION [--tap ...]\n"
    "                         [--drop-after N] [--extra-bits N] [--wrong-endian]\n"
    "  DESCRIPTION: irlen=L[,idcode=X|none][,idinstr=I][,ircapture=C][,dr=I:L[:V]]...\n"
    "           or: mdh[,idcode=X][,impcode=X][,mux=P][,slow=N|never[:ACCESSES]]\n"
    "               [,fault=SLOT:OFFSET[:CODE[:TIMES]]]...[,apb=DEVICE]...\n"
    "  DEVICE: KIND[:prid=X][:threads=N][:cores=N][:off][:OFFSET=VALUE]...  (a MIPS Debug Hub)\n"
    "           or: mips32[,profile=NAME][,endian=big|little][,ram=BYTES][,elf=PATH]\n"
    "               [,idcode=X][,impcode=X][,budget=STEPS][,halted]  (a simulated MIPS32 core)\n";

struct arguments {
    std::uint16_t port = 0;
    std::string address = "127.0.0.1";
    xq_testing::chain_protocol protocol = xq_testing::chain_protocol::socket_tap;
    std::vector<xq_testing::tap_description> taps;
    xq_testing::server_faults faults;
};

std::uint64_t number(const std::string& text, std::uint64_t largest) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || text[0] == '-' || used != text.size() || value > largest) {
        throw std::invalid_argument("bad number: \"" + text + "\"");
    }
    return value;
}

arguments parse(int argc, char** argv) {
    xq_testing::add_tap_kind("mips32", [](const std::string& text) {
        const xq_testing::mips_core_config config = xq_testing::parse_mips32_description(text);
        return xq_testing::device_maker(
            [config] { return xq_testing::mips_core::make_tap(config); });
    });
    arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--bitbang") {
            a.protocol = xq_testing::chain_protocol::remote_bitbang;
            continue;
        }
        if (option == "--wrong-endian") {
            a.faults.wrong_endian_counts = true;
            continue;
        }
        if (i + 1 >= argc) {
            throw std::invalid_argument("missing value or unknown option: " + option);
        }
        const std::string value = argv[++i];
        if (option == "--port") {
            a.port = static_cast<std::uint16_t>(number(value, 65535));
        } else if (option == "--address") {
            a.address = value;
        } else if (option == "--tap") {
            a.taps.push_back(xq_testing::parse_tap_description(value));
        } else if (option == "--drop-after") {
            a.faults.drop_after = number(value, ~std::uint64_t{0});
        } else if (option == "--extra-bits") {
            a.faults.extra_captured_bits = static_cast<std::uint32_t>(number(value, 1u << 20));
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    if (a.taps.empty()) {
        throw std::invalid_argument("no --tap given");
    }
    return a;
}

int signal_pipe[2] = {-1, -1};

extern "C" void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

bool stdin_ends_the_server() {
    struct stat info {};
    return ::fstat(STDIN_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

int serve(const arguments& a) {
    // Not outlive the test that started us, even when it dies without a word.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    xq_testing::chain_server server(xq_testing::build_chain(a.taps), a.protocol, a.port, a.address);
    server.set_faults(a.faults);
    server.start();
    std::cout << "ready " << server.port() << std::endl;

    const bool watch_stdin = stdin_ends_the_server();
    for (;;) {
        std::vector<pollfd> watched{{signal_pipe[0], POLLIN, 0}};
        if (watch_stdin) {
            watched.push_back({STDIN_FILENO, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (watched[0].revents != 0) {
            break;
        }
        if (watch_stdin && watched[1].revents != 0) {
            char scratch[256];
            const ssize_t n = ::read(STDIN_FILENO, scratch, sizeof scratch);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                break;
            }
        }
    }
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    arguments a;
    try {
        a = parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "jtag_chain_server: " << e.what() << '\n' << usage;
        return 2;
    }
    try {
        return serve(a);
    } catch (const std::exception& e) {
        std::cerr << "jtag_chain_server: " << e.what() << '\n';
        return 1;
    }
}
