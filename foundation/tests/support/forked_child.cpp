/*
 * Forks a child that runs the given function and ties it to the parent with two one-way pipes.
 * Text lines travel up one pipe; the other carries no data, and closing its write end is the
 * signal that releases the child. The exit status is collected once by wait() and kept in status_,
 * which also tells kill() and the destructor whether the child still has to be ended.
 */
#include "foundation/tests/support/forked_child.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

void child_side::send(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(to_parent_, text.data() + done, text.size() - done);
        // A write may be interrupted or take only part of the text, so the loop goes on from the
        // first unsent byte.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void child_side::wait_for_release() {
    char byte;
    for (;;) {
        const ssize_t n = ::read(from_parent_, &byte, 1);
        // End of file is the release signal; a byte that did arrive would be dropped and the wait
        // continued.
        if (n == 0 || (n < 0 && errno != EINTR)) {
            return;
        }
    }
}

forked_child::forked_child(const std::function<void(child_side&)>& body) {
    int up[2];
    int down[2];
    if (::pipe2(up, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(down, O_CLOEXEC) != 0) {
        ::close(up[0]);
        ::close(up[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        for (int fd : {up[0], up[1], down[0], down[1]}) {
            ::close(fd);
        }
        throw std::runtime_error("fork failed");
    }
    // Each side closes the ends it does not use. If the child kept down[1], its own copy would
    // hold the pipe open and wait_for_release would never return.
    if (pid_ == 0) {
        ::close(up[0]);
        ::close(down[1]);
        child_side side(up[1], down[0]);
        int status = 0;
        try {
            body(side);
        } catch (const std::exception& e) {
            side.send(std::string("error: ") + e.what());
            status = 3;
        } catch (...) {
            side.send("error: unknown exception");
            status = 3;
        }
        ::_exit(status);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_child_ = up[0];
    to_child_ = down[1];
}

forked_child::~forked_child() {
    if (status_ < 0) {
        // Killing comes first, so a child still blocked in wait_for_release cannot outlive the
        // object.
        kill();
    }
    if (from_child_ >= 0) {
        ::close(from_child_);
    }
    release();
}

std::string forked_child::receive() {
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = ::read(from_child_, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("the child ended without sending a line (after \"" + line +
                                     "\")");
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

void forked_child::release() {
    if (to_child_ >= 0) {
        ::close(to_child_);
        to_child_ = -1;
    }
}

int forked_child::wait() {
    if (status_ >= 0) {
        return status_;
    }
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    // An exit with 3 gives 3, and death by SIGKILL (9) gives 137. Both are at least 0, so -1 can
    // mean "not yet waited for".
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

int forked_child::kill() {
    // Once the child has been waited for, its pid may belong to another process, so no signal is
    // sent then.
    if (status_ < 0) {
        ::kill(pid_, SIGKILL);
    }
    return wait();
}

} // namespace test_support
