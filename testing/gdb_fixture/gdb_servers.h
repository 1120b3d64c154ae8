#pragma once

// Servers of the GDB remote protocol for tests, each on a free loopback port and killed on every
// way out of the test (the object going, an exception, the test program dying: the server gets
// SIGKILL when the thread that started it ends), and gdb-multiarch run against such a server as
// the tests' oracle.
//
// - gdb_server::gdbserver(program, arguments): `gdbserver 127.0.0.1:PORT program arguments...`
//   (the program stopped at its first instruction; no-ack mode is the client's choice);
// - gdb_server::gdbserver_multi(): `gdbserver --multi 127.0.0.1:PORT`, with no program;
// - gdb_server::qemu(emulator, program, options, arguments): `emulator -g PORT options...
//   program arguments...` (qemu-mips, qemu-mips64: the program waits at its entry point for one
//   client).
// Each returns once the server listens on its port (seen in /proc, without connecting, since
// qemu serves a single connection); a port taken by another process meanwhile makes it try
// another. What the server prints goes to a memory file that output() reads.
//
// gdb_remote(...) runs `gdb-multiarch -nx -batch` on a program file with `target remote` (or
// `target extended-remote`) to the server and the given commands, and returns what gdb printed;
// gdb_remote_answers(...) splits that into the answers of each command.

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gdb_fixture_paths.h"

namespace gdb_fixture {

// A port on the loopback address that nothing listens on now.
inline int free_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        throw std::runtime_error("free_port: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(probe);
        throw std::runtime_error("free_port: cannot bind");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

// A child process whose standard output and error go to a memory file, in a process group of its
// own, sent SIGKILL when the thread that started it ends; killed (its group) and reaped when the
// object goes.
class child_process {
public:
    explicit child_process(const std::vector<std::string>& arguments) {
        output_ = ::memfd_create("gdb_fixture_child", MFD_CLOEXEC);
        if (output_ < 0)
            throw std::runtime_error("child_process: no memory file");
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) {
            ::close(output_);
            throw std::runtime_error("child_process: cannot fork");
        }
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(output_, 1);
            ::dup2(output_, 2);
            ::close_range(3, UINT_MAX, 0);
            ::execv(argv[0], argv.data());
            const char message[] = "child_process: cannot run the program\n";
            (void)!::write(2, message, sizeof message - 1);
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
    }
    ~child_process() {
        kill();
        ::close(output_);
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }
    // True while the child has not ended; reaps it once it has.
    bool running() {
        if (reaped_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            status_ = status;
        }
        return !reaped_;
    }
    // Waits at most the given time for the child to end; its waitpid status, or -1 if it runs on.
    int wait(std::chrono::milliseconds patience) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (running()) {
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }
    void kill() {
        if (reaped_)
            return;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        status_ = status;
    }
    // Everything the child has printed so far.
    std::string output() const {
        std::string text;
        char buffer[4096];
        off_t offset = 0;
        for (;;) {
            const ssize_t got = ::pread(output_, buffer, sizeof buffer, offset);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
        return text;
    }

private:
    int output_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Whether the process has a socket that listens on the TCP port (IPv4 or IPv6).
inline bool listens_on(pid_t pid, int port) {
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            const std::size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos &&
                std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                inodes.insert("socket:[" + inode + "]");
        }
    }
    if (inodes.empty())
        return false;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    if (!descriptors)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(descriptors)) {
        char target[256];
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        if (size > 0 && inodes.count(std::string(target, static_cast<std::size_t>(size)))) {
            found = true;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

// A GDB remote protocol server listening on a loopback port.
class gdb_server {
public:
    // Seconds a server may take to listen; only a broken one takes that long.
    static constexpr int start_patience = 30;

    static gdb_server gdbserver(const std::string& program,
                                const std::vector<std::string>& arguments = {}) {
        return gdb_server([&](int port) {
            std::vector<std::string> command{paths::gdbserver, "127.0.0.1:" + std::to_string(port),
                                             program};
            command.insert(command.end(), arguments.begin(), arguments.end());
            return command;
        });
    }
    static gdb_server gdbserver_multi() {
        return gdb_server([](int port) {
            return std::vector<std::string>{paths::gdbserver, "--multi",
                                            "127.0.0.1:" + std::to_string(port)};
        });
    }
    // emulator: qemu-mips, qemu-mips64...; options go before the program (-cpu, -L).
    static gdb_server qemu(const std::string& emulator, const std::string& program,
                           const std::vector<std::string>& options = {},
                           const std::vector<std::string>& arguments = {}) {
        return gdb_server([&](int port) {
            std::vector<std::string> command{emulator, "-g", std::to_string(port)};
            command.insert(command.end(), options.begin(), options.end());
            command.push_back(program);
            command.insert(command.end(), arguments.begin(), arguments.end());
            return command;
        });
    }

    gdb_server(gdb_server&&) = default;

    int port() const { return port_; }
    // "127.0.0.1:PORT", as `target remote` takes it.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return process_->pid(); }
    bool running() { return process_->running(); }
    // Waits at most the given time for the server to end: its waitpid status, or -1.
    int wait(std::chrono::milliseconds patience) { return process_->wait(patience); }
    std::string output() const { return process_->output(); }
    void kill() { process_->kill(); }

private:
    template <typename Command>
    explicit gdb_server(Command command) {
        std::string failures;
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = free_port();
            process_ = std::make_unique<child_process>(command(port_));
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::seconds(start_patience);
            while (process_->running() && !listens_on(process_->pid(), port_) &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (process_->running() && listens_on(process_->pid(), port_))
                return;
            failures += process_->output();
            process_->kill();
        }
        throw std::runtime_error("the server does not listen: " + failures);
    }

    int port_ = 0;
    std::unique_ptr<child_process> process_;
};

// What gdb-multiarch printed on its standard output and error, and how it ended.
struct gdb_run {
    std::string output;
    int status = 0;
};

// gdb-multiarch in batch mode: `file elf` (none when elf is empty), `set` commands for a
// repeatable transcript, the settings (commands before connecting, such as
// `set remote noack-packet off`), `target remote address` (`target extended-remote` when
// extended), then the commands. A gdb still running after patience is killed (the run's status
// is then -1).
inline gdb_run gdb_remote(const std::string& elf, const std::string& address,
                          const std::vector<std::string>& commands, bool extended = false,
                          std::chrono::milliseconds patience = std::chrono::seconds(120),
                          const std::vector<std::string>& settings = {}) {
    std::vector<std::string> arguments{paths::gdb_multiarch, "-nx", "-batch",       "-ex",
                                       "set width 0",        "-ex", "set height 0", "-ex",
                                       "set confirm off"};
    if (!elf.empty())
        arguments.insert(arguments.end(), {"-ex", "file " + elf});
    for (const std::string& setting : settings)
        arguments.insert(arguments.end(), {"-ex", setting});
    arguments.insert(arguments.end(),
                     {"-ex", (extended ? "target extended-remote " : "target remote ") + address});
    for (const std::string& command : commands)
        arguments.insert(arguments.end(), {"-ex", command});
    child_process gdb(arguments);
    gdb_run run;
    run.status = gdb.wait(patience);
    run.output = gdb.output();
    return run;
}

// The answer of each command, in order: what gdb printed between a marker echoed before it and
// the next (standard error too, so an error message is an answer). Empty answers for commands
// gdb never reached.
inline std::vector<std::string> gdb_remote_answers(const std::string& elf,
                                                   const std::string& address,
                                                   const std::vector<std::string>& commands,
                                                   bool extended = false,
                                                   const std::vector<std::string>& settings = {}) {
    static const std::string marker = "@@gdb-fixture-answer@@\n";
    std::vector<std::string> marked;
    for (const std::string& command : commands)
        marked.insert(marked.end(), {"echo @@gdb-fixture-answer@@\\n", command});
    const std::string output =
        gdb_remote(elf, address, marked, extended, std::chrono::seconds(120), settings).output;
    std::vector<std::string> answers;
    std::size_t at = output.find(marker);
    while (at != std::string::npos) {
        const std::size_t start = at + marker.size();
        at = output.find(marker, start);
        answers.push_back(output.substr(start, at == std::string::npos ? at : at - start));
    }
    answers.resize(commands.size());
    return answers;
}

} // namespace gdb_fixture
