#pragma once

// Programs a benchmark runs beside itself: a child process whose input this side writes and
// whose output it reads line by line, a free loopback port for a peer to listen on, and the check
// that a program the benchmark needs is there.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace xq_bench {

using clock_type = std::chrono::steady_clock;

// A program in a process of its own: its standard input a pipe this side writes, its standard
// output and error one pipe that a thread reads, so that no amount of output can stall the
// program. The lines are kept for next_line until stop_keeping. Ended with the object: the input
// closed and the given signal sent, then SIGKILL if it has not ended within a few seconds.
class child_process {
public:
    child_process(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment_changes, const std::string& folder,
                  int stop_signal = SIGKILL)
        : name_(arguments.at(0)), stop_signal_(stop_signal) {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (pipe2(output, O_CLOEXEC) != 0) {
            close(input[0]);
            close(input[1]);
            throw std::runtime_error("pipe failed");
        }
        input_fd_ = input[1];
        output_fd_ = output[0];

        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& change : environment_changes) {
                replaced = replaced || change.substr(0, change.find('=')) == key;
            }
            if (!replaced) {
                environment.push_back(entry);
            }
        }
        environment.insert(environment.end(), environment_changes.begin(),
                           environment_changes.end());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::vector<char*> argv;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        if (failed != 0) {
            close(input_fd_);
            close(output_fd_);
            throw std::runtime_error("cannot start " + name_ + ": " + std::strerror(failed));
        }
        reader_ = std::thread([this] { read_output(); });
    }
    ~child_process() {
        close(input_fd_);
        kill(pid_, stop_signal_);
        // The output ends when the program does.
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; })) {
                kill(pid_, SIGKILL);
            }
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        reader_.join();
        close(output_fd_);
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }

    void send_line(const std::string& line) {
        const std::string text = line + "\n";
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = write(input_fd_, text.data() + sent, text.size() - sent);
            if (n <= 0) {
                throw std::runtime_error(name_ + " no longer reads its input");
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    // The next line of output, without its line end; throws when the output ends or the deadline
    // passes first.
    std::string next_line(clock_type::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool seen = changed_.wait_until(
            lock, deadline, [this] { return pending_.find('\n') != std::string::npos || ended_; });
        const std::size_t end = pending_.find('\n');
        if (!seen || end == std::string::npos) {
            throw std::runtime_error(name_ + (ended_ ? " ended" : " did not answer in time") +
                                     "; its last output:\n" + recent() + pending_.substr(0, 2000));
        }
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        recent_.push_back(line.substr(0, 300));
        if (recent_.size() > 20) {
            recent_.pop_front();
        }
        return line;
    }

    // The first line that matches, with the lines before it dropped.
    std::string wait_for(const std::regex& pattern, clock_type::time_point deadline) {
        for (;;) {
            const std::string line = next_line(deadline);
            std::smatch found;
            if (std::regex_search(line, found, pattern)) {
                return found.size() > 1 ? found[1].str() : found[0].str();
            }
        }
    }

    // From now on the output is read and dropped.
    void stop_keeping() {
        std::lock_guard<std::mutex> lock(mutex_);
        keep_ = false;
        pending_.clear();
    }

private:
    void read_output() {
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(output_fd_, chunk, sizeof chunk);
            std::lock_guard<std::mutex> lock(mutex_);
            if (n <= 0) {
                ended_ = true;
                changed_.notify_all();
                return;
            }
            if (keep_) {
                pending_.append(chunk, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
        }
    }

    std::string recent() const {
        std::string text;
        for (const std::string& line : recent_) {
            text += line + "\n";
        }
        return text;
    }

    std::string name_;
    int stop_signal_;
    pid_t pid_ = -1;
    int input_fd_ = -1;
    int output_fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    std::deque<std::string> recent_;
    bool keep_ = true;
    bool ended_ = false;
};

// A TCP socket listening on a free port of the loopback address, with the port in port; throws
// when there is none.
inline int listen_on_loopback(std::uint16_t& port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(s, 1) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (s >= 0) {
            close(s);
        }
        throw std::runtime_error("cannot listen on the loopback address");
    }
    port = ntohs(address.sin_port);
    return s;
}

// All of the bytes written to, or read from, a connected socket; false when the peer has gone.
inline bool send_whole(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

inline bool receive_whole(int fd, unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = recv(fd, data + done, size - done, 0);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A loopback port nobody listens on just now, for a peer to listen on.
inline std::uint16_t free_port() {
    std::uint16_t port = 0;
    close(listen_on_loopback(port));
    return port;
}

inline void require_file(const std::string& path, const char* what, const char* flag) {
    if (path.empty() || !std::filesystem::exists(path)) {
        throw std::runtime_error(std::string("no ") + what + " (" +
                                 (path.empty() ? std::string("not built here") : path) +
                                 "); name one with " + flag);
    }
}

} // namespace xq_bench
