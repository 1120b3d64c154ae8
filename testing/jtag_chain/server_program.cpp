/*
 * Ties a server program's life to its parent and its standard input, and turns exceptions into
 * exit statuses. run_program runs parse and then serve, keeping their failures apart. The
 * shutdown_watch constructor opens a process-wide pipe and points SIGTERM and SIGINT at a handler
 * that writes to it; wait then polls that pipe beside standard input. The pipe must exist before
 * the handlers are installed, as the handler writes to whatever descriptor it finds there.
 */
#include "testing/jtag_chain/server_program.h"

#include "testing/jtag_chain/chain_model.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace xq_testing {

namespace {

constexpr std::uint64_t largest_port = 65535;

// Written by the signal handler, read by shutdown_watch::wait.
int signal_pipe[2] = {-1, -1};

// Does only async-signal-safe work: one write, with errno put back so that the interrupted code
// sees its own value. The write end does not block, so when the pipe is full the byte is dropped,
// and the bytes already there still wake the poll.
extern "C" void on_shutdown_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

// A regular file or /dev/null does not count: it would soon read as ended and stop the server at
// once.
bool stdin_ends_the_program() {
    struct stat info {};
    return ::fstat(STDIN_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

} // namespace

std::uint16_t parse_port(const std::string& text) {
    return static_cast<std::uint16_t>(parse_description_number(text, largest_port, "port"));
}

bool parse_serve_option(const std::string& option, const std::string& value,
                        serve_options& options) {
    if (option == "--port") {
        options.port = parse_port(value);
    } else if (option == "--address") {
        options.address = value;
    } else {
        return false;
    }
    return true;
}

shutdown_watch::shutdown_watch() {
    // Not outlive the test that started us, even when it dies without a word.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (signal_pipe[0] >= 0) {
        throw std::runtime_error("a second shutdown watch");
    }
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    struct sigaction action {};
    action.sa_handler = on_shutdown_signal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void shutdown_watch::wait(const std::function<void(const std::string&)>& on_line) {
    const bool watch_stdin = stdin_ends_the_program();
    std::string unfinished;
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
        // The byte is left unread, so a later wait would return at once too.
        if (watched[0].revents != 0) {
            return;
        }
        if (watch_stdin && watched[1].revents != 0) {
            char scratch[256];
            const ssize_t n = ::read(STDIN_FILENO, scratch, sizeof scratch);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                return;
            }
            // A line may arrive in pieces: after "ab" and then "c\nd", on_line gets "abc", and "d"
            // stays for the next read.
            if (n > 0 && on_line) {
                unfinished.append(scratch, static_cast<std::size_t>(n));
                for (std::size_t end = unfinished.find('\n'); end != std::string::npos;
                     end = unfinished.find('\n')) {
                    const std::string line = unfinished.substr(0, end);
                    unfinished.erase(0, end + 1);
                    on_line(line);
                }
            }
        }
    }
}

int run_program(const char* name, const char* usage, const std::function<void()>& parse,
                const std::function<int()>& serve) {
    try {
        parse();
    } catch (const std::exception& e) {
        std::cerr << name << ": " << e.what() << '\n' << usage;
        return 2;
    }
    try {
        return serve();
    } catch (const std::exception& e) {
        std::cerr << name << ": " << e.what() << '\n';
        return 1;
    }
}

} // namespace xq_testing
