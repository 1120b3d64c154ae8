#pragma once

// A child process made with fork that runs a function of the test and talks to the test over
// two pipes: the child sends lines, and waits until the test lets it go (or ends).

#include <functional>
#include <string>

#include <sys/types.h>

namespace test_support {

class child_side {
public:
    child_side(int to_parent, int from_parent) : to_parent_(to_parent), from_parent_(from_parent) {}
    // Sends one line (without its newline) to the test.
    void send(const std::string& line);
    // Blocks until the test calls release() or goes away.
    void wait_for_release();

private:
    int to_parent_;
    int from_parent_;
};

class forked_child {
public:
    // Runs body in a new child process, which then ends with status 0, or with status 3 after
    // sending "error: " and the message when body throws.
    explicit forked_child(const std::function<void(child_side&)>& body);
    ~forked_child();
    forked_child(const forked_child&) = delete;
    forked_child& operator=(const forked_child&) = delete;

    // The next line the child sent; throws when the child ended without sending one.
    std::string receive();
    // Lets the child's wait_for_release return.
    void release();
    // Waits for the child to end: its exit status, or 128 + the signal that ended it.
    int wait();
    // Ends the child with SIGKILL and waits for it.
    int kill();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int from_child_ = -1;
    int to_child_ = -1;
    int status_ = -1;
};

} // namespace test_support
