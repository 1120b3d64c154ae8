#pragma once

// What the chain's server programs (jtag_chain_server, mips_board) share: the listening options,
// how they go with the test that started them, and how main reports a failure.

#include <cstdint>
#include <functional>
#include <string>

namespace xq_testing {

// Where a program listens: --port N (0, the default: the system chooses) and --address A
// (default 127.0.0.1).
struct serve_options {
    std::uint16_t port = 0;
    std::string address = "127.0.0.1";
};

// A port number option's value (0 to 65535). Throws std::invalid_argument naming the text.
std::uint16_t parse_port(const std::string& text);
// Takes "--port" and "--address" into options; false for any other option.
bool parse_serve_option(const std::string& option, const std::string& value,
                        serve_options& options);

// Waits until the program is to end: on SIGTERM or SIGINT, when the process that started it ends
// (it is sent SIGTERM), and, when its standard input is a pipe or socket, when that reaches its
// end; so a server goes with the test that started it, however that test ends. Construct it
// before starting to serve (it installs the signal handlers, which stay for the life of the
// process); one per process.
class shutdown_watch {
public:
    // Throws std::runtime_error when it cannot set up.
    shutdown_watch();
    shutdown_watch(const shutdown_watch&) = delete;
    shutdown_watch& operator=(const shutdown_watch&) = delete;

    // Returns when the program is to end. Each whole line the standard input brings meanwhile
    // (without its newline) goes to on_line, when one is given: a test steers its peer so.
    void wait(const std::function<void(const std::string&)>& on_line = {});
};

// The body of main: parse (which reads the command line), then serve (which returns the exit
// status). A failure of parse is reported as "NAME: WHY", then the usage, and gives 2; one of
// serve as "NAME: WHY", giving 1.
int run_program(const char* name, const char* usage, const std::function<void()>& parse,
                const std::function<int()>& serve);

} // namespace xq_testing
