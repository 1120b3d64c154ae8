#pragma once

// The probe server's failures: every one carries a category and a one-byte code beside its
// text, so that the command handler can hand the (category, code, text) triple to the host.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace exceptions {

class base_exception : public std::runtime_error {
public:
    explicit base_exception(const std::string& message) : std::runtime_error(message) {}
    ~base_exception() override = default;
    virtual std::uint8_t code() const = 0;
    virtual std::uint8_t category() const = 0;
};

// Categories: 1 probe status, 2 target command status, 3 link to the target lost,
// 255 internal failure (reaches the host as category 2, code 1).
// The class is reached as category<N>; it is declared under another name only because a class
// may not have a member function of its own name.
template <std::uint8_t N>
class category_t : public base_exception {
public:
    category_t(std::uint8_t code, const std::string& message)
        : base_exception(message), code_(code) {}
    std::uint8_t code() const override { return code_; }
    std::uint8_t category() const override { return N; }

private:
    std::uint8_t code_;
};

template <std::uint8_t N>
using category = category_t<N>;

using probe_error = category<1>;
using command_error = category<2>;
using link_error = category<3>;
using internal_error = category<255>;

// Category 2 codes that the server raises itself.
namespace code {
constexpr std::uint8_t command_fatal = 1;
constexpr std::uint8_t command_unknown = 2;
constexpr std::uint8_t bad_parameter = 3;
constexpr std::uint8_t bad_address = 4;
constexpr std::uint8_t busy = 8;
constexpr std::uint8_t not_available = 9;
constexpr std::uint8_t unspecified = 10;
constexpr std::uint8_t memory_fault = 11;
constexpr std::uint8_t jtag_library_version = 12;
} // namespace code

[[noreturn]] void raise_category_error(std::uint8_t code, const std::string& message);
[[noreturn]] void raise_probe_category_error(std::uint8_t code, const std::string& message);
[[noreturn]] void raise_simulator_category_error(std::uint8_t code, const std::string& message);

} // namespace exceptions
