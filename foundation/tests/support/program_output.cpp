/*
 * Starts a program with its standard output on a pipe, collects all of it and then waits for the
 * exit status. The shell helper builds on that and turns a failure into an exception, and the
 * symbol reader in turn parses the shell's output line by line. Standard error is not redirected,
 * so it goes where this process's own goes.
 */
#include "foundation/tests/support/program_output.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is in use. The closing null marks the end of the array for posix_spawn.
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

bool program_result::succeeded() const {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

program_result run_program(const std::vector<std::string>& arguments,
                           const std::vector<std::string>* environment) {
    if (arguments.empty()) {
        throw std::runtime_error("no program to run");
    }
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the duplicate made on its
    // standard output does not inherit the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<char*> envp;
    if (environment != nullptr) {
        envp = pointers_to(*environment);
    }
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                                      environment != nullptr ? envp.data() : environ);
    // The write end here has to be closed before the reading starts, or the read would never see
    // the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawn returns the error number itself, so the message is made from that value and not
    // from errno.
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + arguments.front() + ": " +
                                 std::strerror(spawned));
    }
    program_result result;
    char buffer[65536];
    // The output is drained before waitpid, because a program blocked on a full pipe would never
    // exit.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

std::string shell_output(const std::string& command) {
    const program_result result = run_program({"/bin/sh", "-c", command});
    if (!result.succeeded()) {
        throw std::runtime_error("shell command failed: " + command);
    }
    return result.output;
}

std::vector<std::string> output_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::map<std::string, std::uint64_t> nm_addresses(const std::string& nm_command) {
    std::map<std::string, std::uint64_t> listed;
    for (const std::string& line : output_lines(shell_output(nm_command))) {
        std::istringstream fields(line);
        std::uint64_t address = 0;
        std::string kind;
        std::string name;
        // "0000000000401136 T main" stores 0x401136 under main. In "U puts" the hexadecimal read
        // fails at the U and the line is skipped. If a name is listed twice, the later address
        // stays.
        if (fields >> std::hex >> address >> kind >> name) {
            listed[name] = address;
        }
    }
    return listed;
}

} // namespace test_support
