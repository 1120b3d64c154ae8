#pragma once

// Failures of the socket layer. Every wrapped system call that fails ends in one of these
// classes, chosen from the C library's error number, so callers can tell a closed connection
// (closed) from an operation that failed (failure) by catching the base they care about.

#include <stdexcept>
#include <string>

namespace zel {
namespace sockets {

class error : public std::runtime_error {
public:
    explicit error(const std::string& message) : error(0, message) {}
    error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    // The message names the error number and gives the system's text for it.
    explicit error(int error_number);

    // The C library error number behind the failure, or 0.
    int code() const noexcept { return code_; }

private:
    int code_;
};

class failure : public error {
public:
    explicit failure(const std::string& message) : error(message) {}
    failure(int code, const std::string& message) : error(code, message) {}
    explicit failure(int error_number) : error(error_number) {}
};

class closed : public error {
public:
    using error::error;
};

class forced_close : public closed {
public:
    forced_close();
};

class graceful_close : public closed {
public:
    graceful_close();
};

class eagain : public failure {
public:
    eagain();
};

class operation_timed_out : public failure {
public:
    explicit operation_timed_out(const std::string& message) : failure(0, message) {}
};

class operation_not_supported : public failure {
public:
    operation_not_supported();
};

// The symbolic name of an error number ("ECONNRESET"), or "Unknown error code (n)".
std::string error_name(int error_number);

// The message of an error built from an error number: the name, a space and the system's
// text between apostrophes.
std::string error_message(int error_number);

// Throws the class that matches the calling thread's errno. Must run before anything else can
// change errno.
[[noreturn]] void errno_to_exception();

// The result check of every wrapped system call: a negative result throws as above.
template <typename Result>
Result check_result(Result result) {
    if (result < 0) {
        errno_to_exception();
    }
    return result;
}

namespace details {

// Internal to the socket layer: an interrupted call, which send and receive retry.
class eintr : public failure {
public:
    eintr();
};

// Internal to the socket layer: recvmsg cannot report destinations; receiving falls back.
class recvmsg_not_supported : public failure {
public:
    explicit recvmsg_not_supported(const std::string& message) : failure(0, message) {}
};

// Whether an error number means the call was interrupted (514 is the kernel's restart code).
inline bool is_interruption(int error_number) noexcept {
    return error_number == 4 || error_number == 514;
}

} // namespace details

} // namespace sockets
} // namespace zel
