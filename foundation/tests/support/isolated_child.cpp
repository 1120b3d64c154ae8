/*
 * Forks a child that enters new namespaces, runs the body there and sends its text back through a
 * pipe. The exit code tells the parent how to read that text: as the body's result, as the message
 * of an exception, or as the reason why the namespaces could not be made. The shell and file
 * helpers act on whatever namespaces their caller is in, so they belong inside the body.
 */
#include "isolated_child.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace xq_test {

namespace {

// These codes are the agreement between child() and run_isolated(), which must both use them in
// the same sense.
constexpr int exit_completed = 0;
constexpr int exit_threw = 1;
constexpr int exit_not_permitted = 77;

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

[[noreturn]] void child(int flags, const std::function<std::string()>& body, int out) {
    if (::unshare(flags) != 0) {
        write_all(out, std::string("unshare: ") + std::strerror(errno));
        ::_exit(exit_not_permitted);
    }
    // A new mount namespace can start with shared propagation, through which mounts made here
    // would reach the machine's own. Making the whole tree private, recursively, stops that before
    // the body mounts anything.
    if ((flags & CLONE_NEWNS) != 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        write_all(out, std::string("mount: ") + std::strerror(errno));
        ::_exit(exit_not_permitted);
    }
    int status = exit_completed;
    std::string text;
    try {
        text = body();
    } catch (const std::exception& e) {
        text = e.what();
        status = exit_threw;
    } catch (...) {
        text = "unknown exception";
        status = exit_threw;
    }
    write_all(out, text);
    ::_exit(status);
}

} // namespace

isolated_result run_isolated(int flags, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Text still waiting in stdio buffers would be copied by fork, and could appear twice if the
    // body flushes its copy.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::close(fds[0]);
        // child() ends the process itself, so the code below runs in the parent alone.
        child(flags, body, fds[1]);
    }
    ::close(fds[1]);
    // Reading to the end comes before waiting: a child with more text than the pipe holds would
    // block in write and never exit.
    const std::string text = read_all(fds[0]);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    isolated_result result;
    // A child ended by a signal did get past the fork but gave no usable exit code, so it is
    // reported as permitted and not completed.
    if (!WIFEXITED(status)) {
        result.permitted = true;
        result.output = "child ended abnormally";
        return result;
    }
    const int code = WEXITSTATUS(status);
    if (code == exit_not_permitted) {
        result.reason = text;
        return result;
    }
    result.permitted = true;
    result.completed = code == exit_completed;
    result.output = text;
    return result;
}

void run_shell(const std::string& script) {
    // With set -e the script stops at a failing command, instead of returning just the status of
    // its last one.
    const std::string command = "set -e\n" + script;
    const int status = std::system(command.c_str());
    if (status != 0) {
        throw std::runtime_error("shell commands failed: " + script);
    }
}

void replace_file(const std::string& path, const std::string& content) {
    char name[] = "/tmp/xq-isolated-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    write_all(fd, content);
    ::close(fd);
    // The bind mount refers to the file itself and not to its name, so the temporary name can go
    // at once while the content stays visible at path. The path must already exist, as a mount
    // needs a target.
    const int rc = ::mount(name, path.c_str(), nullptr, MS_BIND, nullptr);
    ::unlink(name);
    if (rc != 0) {
        throw std::runtime_error("bind mount over " + path + " failed: " + std::strerror(errno));
    }
}

} // namespace xq_test
