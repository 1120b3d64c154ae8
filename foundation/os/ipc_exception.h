#pragma once

// Failures of the inter-process primitives (pipes, events, child processes, shared memory).
// Each carries only its text: the message, and when a system error number is given, the number
// and the host's description of it.

#include <stdexcept>
#include <string>

namespace ipc {

class exception : public std::runtime_error {
public:
    // An error number of 0 leaves the message alone.
    explicit exception(const std::string& message, int error_number = 0);

    // The message with the error number folded in: "message: (N) description".
    static std::string compose(const std::string& message, int error_number);
};

class pipe_exception : public exception {
public:
    using exception::exception;
};

class event_exception : public exception {
public:
    using exception::exception;
};

class process_exception : public exception {
public:
    using exception::exception;
};

class shared_exception : public exception {
public:
    using exception::exception;
};

// A command run to completion that ended with a non-zero exit code.
class called_process_error : public exception {
public:
    called_process_error(const std::string& message, int status, std::string output);

    int status() const noexcept { return status_; }
    const std::string& output() const noexcept { return output_; }

private:
    int status_;
    std::string output_;
};

} // namespace ipc
