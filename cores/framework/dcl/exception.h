#pragma once

// The failures of the command-list engine. Every decode and run failure is a dcl::exception
// carrying one of the numbered codes below; the hosts report its text. A list that ends with
// `ret` leaves the run through command_list_exit, which carries the list's result.

#include "foundation/numbers/integer_variant.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace dcl {

namespace exception_codes {
// The numbers are what hosts and clients see; 15 and 16 are not used.
enum type {
    bad_operand_description = 0,
    not_implemented = 1,
    // Also the code of an operation that cannot give a result, such as a division by zero.
    operation_failed = 1,
    immediate_width = 2,
    channel_out_of_range = 3,
    unknown_command_code = 4,
    invalid_memory_location = 5,
    unknown_register = 6,
    too_many_locals = 7,
    not_a_source = 8,
    null_source = 9,
    not_a_destination = 10,
    command_list_destination = 11,
    immediate_destination = 12,
    end_of_stream = 13,
    unknown_command_list = 14,
    time_limit = 17,
};
} // namespace exception_codes

class exception : public std::runtime_error {
public:
    exception(exception_codes::type code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    exception_codes::type code() const noexcept { return code_; }

private:
    exception_codes::type code_;
};

// The failure class of one code, so that a caller can catch exactly that failure.
template <exception_codes::type N>
class exception_code : public exception {
public:
    explicit exception_code(const std::string& message) : exception(N, message) {}
};

template <exception_codes::type N>
[[noreturn]] void fail(const std::string& message) {
    throw exception_code<N>(message);
}

// Raised by `ret`: the run ends and returns the value.
class command_list_exit : public std::exception {
public:
    explicit command_list_exit(const integer_variant& value) : value_(value) {}
    const integer_variant& value() const noexcept { return value_; }
    const char* what() const noexcept override { return "command list returned"; }

private:
    integer_variant value_;
};

} // namespace dcl
