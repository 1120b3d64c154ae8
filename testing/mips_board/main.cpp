// The simulated MIPS board as a program: a JTAG chain with one or more MIPS32 cores running a
// program, served to probes on two TCP ports at once:
//
//   mips_board [--tap DESCRIPTION]... [--elf PATH|none] [--profile NAME] [--port N]
//              [--bitbang-port N] [--address A]
//
// --port serves the socket-TAP protocol (XQ-sim's), --bitbang-port OpenOCD's remote_bitbang;
// both default to 0 (the system chooses). Once both listen it prints "ready <port>" and then
// "bitbang <port>", a line each.
//
// The chain: the --tap descriptions, the first nearest TDO (syntax in
// testing/jtag_chain/chain_server.h and, for "mips32,...", testing/mips_board/mips_core.h);
// without any, one "mips32" core. --elf and --profile apply to every mips32 core whose
// description does not name its own; a core without a program runs the board's demo program in
// its byte order (--elf none: no program, the boot ROM loops). A program the board cannot load
// is refused with the reason, before anything listens.
//
// It ends on SIGTERM or SIGINT, when the process that started it ends, and, when its standard
// input is a pipe or socket, when that reaches its end (so it goes with the test that started
// it).

#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/remote_bitbang_server.h"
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
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const program_name = "mips_board";

const char* const usage =
    "usage: mips_board [--tap DESCRIPTION]... [--elf PATH|none] [--profile NAME] [--port N]\n"
    "                  [--bitbang-port N] [--address A]\n"
    "  DESCRIPTION: mips32[,profile=NAME][,endian=big|little][,ram=BYTES][,elf=PATH]\n"
    "               [,idcode=X][,impcode=X][,budget=STEPS][,halted]  (a simulated MIPS32 core)\n"
    "           or: irlen=L[,idcode=X|none][,idinstr=I][,ircapture=C][,dr=I:L[:V]]...\n"
    "           or: mdh,...  (a MIPS Debug Hub)\n"
    "  Without --tap: one mips32 core running the demo program.\n";

// The kind name that makes a MIPS32 core, and the value of --elf that loads nothing.
const char* const mips32_kind = "mips32";
const char* const no_program = "none";

struct arguments {
    std::uint16_t port = 0;
    std::uint16_t bitbang_port = 0;
    std::string address = "127.0.0.1";
    std::vector<std::string> taps;
    std::optional<std::string> elf;
    std::optional<std::string> profile;
};

std::uint16_t port_number(const std::string& text) {
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || text[0] == '-' || text[0] == '+' || used != text.size() || value > 65535) {
        throw std::invalid_argument("bad port: \"" + text + "\"");
    }
    return static_cast<std::uint16_t>(value);
}

arguments parse(int argc, char** argv) {
    arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            throw std::invalid_argument("missing value or unknown option: " + option);
        }
        const std::string value = argv[++i];
        if (option == "--tap") {
            a.taps.push_back(value);
        } else if (option == "--elf") {
            a.elf = value;
        } else if (option == "--profile") {
            a.profile = value;
        } else if (option == "--port") {
            a.port = port_number(value);
        } else if (option == "--bitbang-port") {
            a.bitbang_port = port_number(value);
        } else if (option == "--address") {
            a.address = value;
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    if (a.taps.empty()) {
        a.taps.push_back(mips32_kind);
    }
    return a;
}

// Whether a description has an item "key=...".
bool names_key(const std::string& description, const std::string& key) {
    const std::string item = key + "=";
    std::size_t start = 0;
    for (;;) {
        if (description.compare(start, item.size(), item) == 0) {
            return true;
        }
        const std::size_t comma = description.find(',', start);
        if (comma == std::string::npos) {
            return false;
        }
        start = comma + 1;
    }
}

// The demo program in a byte order, as the build made it.
std::string demo_program(xq_testing::cpu_byte_order order) {
#ifdef XQ_MIPS_BOARD_PROGRAMS
    return std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_demo_" +
           (order == xq_testing::cpu_byte_order::big ? "be" : "le") + ".elf";
#else
    (void)order;
    throw std::invalid_argument("this build has no demo program (no MIPS cross compilers): give "
                                "--elf PATH or --elf none");
#endif
}

// Makes "mips32" descriptions build cores with the board's defaults for what they leave out.
void add_mips32_kind(const arguments& a) {
    const std::optional<std::string> elf = a.elf;
    const std::optional<std::string> profile = a.profile;
    xq_testing::add_tap_kind(mips32_kind, [elf, profile](const std::string& text) {
        xq_testing::mips_core_config config = xq_testing::parse_mips32_description(text);
        if (profile && !names_key(text, "profile")) {
            // Checked like a profile= item: the name must exist in the core's byte order.
            xq_testing::find_cpu_profile(*profile, config.byte_order);
            config.profile = *profile;
        }
        if (!names_key(text, "elf")) {
            if (!elf) {
                config.elf = demo_program(config.byte_order);
            } else if (*elf != no_program) {
                config.elf = *elf;
            }
        }
        return xq_testing::device_maker(
            [config] { return xq_testing::mips_core::make_tap(config); });
    });
}

int signal_pipe[2] = {-1, -1};

extern "C" void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

bool stdin_ends_the_program() {
    struct stat info {};
    return ::fstat(STDIN_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

// Waits for a signal, or the end of standard input when it is a pipe or socket.
void wait_for_the_end() {
    const bool watch_stdin = stdin_ends_the_program();
    for (;;) {
        std::vector<pollfd> watched{{signal_pipe[0], POLLIN, 0}};
        if (watch_stdin) {
            watched.push_back({STDIN_FILENO, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (watched[0].revents != 0) {
            return;
        }
        if (watch_stdin && watched[1].revents != 0) {
            char scratch[256];
            const ssize_t n = ::read(STDIN_FILENO, scratch, sizeof scratch);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                return;
            }
        }
    }
}

// The chain's descriptions, checked (the mips32 kind added first).
std::vector<xq_testing::tap_description> describe(const arguments& a) {
    add_mips32_kind(a);
    std::vector<xq_testing::tap_description> taps;
    for (const std::string& text : a.taps) {
        taps.push_back(xq_testing::parse_tap_description(text));
    }
    return taps;
}

int serve(const arguments& a, const std::vector<xq_testing::tap_description>& taps) {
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

    const std::shared_ptr<xq_testing::chain_model> chain = xq_testing::build_chain(taps);
    xq_testing::chain_server socket_tap(chain, xq_testing::chain_protocol::socket_tap, a.port,
                                        a.address);
    xq_testing::remote_bitbang_server bitbang(chain, a.bitbang_port, a.address);
    socket_tap.start();
    bitbang.start();
    std::cout << "ready " << socket_tap.port() << '\n' << "bitbang " << bitbang.port() << std::endl;

    wait_for_the_end();
    bitbang.stop();
    socket_tap.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    arguments a;
    std::vector<xq_testing::tap_description> taps;
    try {
        a = parse(argc, argv);
        taps = describe(a);
    } catch (const std::exception& e) {
        std::cerr << program_name << ": " << e.what() << '\n' << usage;
        return 2;
    }
    try {
        return serve(a, taps);
    } catch (const std::exception& e) {
        std::cerr << program_name << ": " << e.what() << '\n';
        return 1;
    }
}
