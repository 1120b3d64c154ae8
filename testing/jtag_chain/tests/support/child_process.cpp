/*
 * Starts a program with its standard input and output on pipes, reads its output line by line and
 * collects its exit status. Bytes read ahead wait in a buffer that the line and rest readers
 * share.
 */
#include "testing/jtag_chain/tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace xq_testing {

child_process::child_process(std::vector<std::string> argv, bool with_errors) {
    int out[2];
    int in[2];
    // Both pipes are close-on-exec, so the program keeps just the copies made by dup2, which lack
    // that flag. Holding its own in[1] would keep it from seeing its input end.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("pipe");
    }
    // Everything the child needs is made before the fork.
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        if (with_errors) {
            ::dup2(out[1], STDERR_FILENO);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    output_ = out[0];
}

// Only a child not yet waited for is signalled, since wait() sets pid_ to -1.
child_process::~child_process() {
    close_input();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        wait();
    }
    ::close(output_);
}

// One read may bring several lines, so buffered text is served first. An unfinished last line
// stays buffered for rest().
std::optional<std::string> child_process::line() {
    for (;;) {
        const std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string text = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            seen_ += text + "\n";
            return text;
        }
        char chunk[4096];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n <= 0) {
            return std::nullopt;
        }
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string child_process::wait_for(const std::string& before, const std::string& after) {
    while (const auto text = line()) {
        const std::size_t start = text->find(before);
        if (start == std::string::npos) {
            continue;
        }
        const std::size_t end = text->find(after, start + before.size());
        if (end != std::string::npos) {
            return text->substr(start + before.size(), end - start - before.size());
        }
    }
    return {};
}

std::string child_process::rest() {
    std::string text;
    while (const auto next = line()) {
        text += *next + "\n";
    }
    return text + buffered_;
}

void child_process::close_input() {
    if (stdin_ >= 0) {
        ::close(stdin_);
        stdin_ = -1;
    }
}

// A second call gives -1. A child ended by SIGTERM, signal 15, gives 143.
int child_process::wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace xq_testing
