#pragma once

// IPv4 addresses, port numbers and their pairs, their text forms, and the conversion of text
// and host names into addresses. The socket layer speaks IPv4 only.

#include "foundation/base/strict_type.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace zel {

// One IPv4 address, stored as the word whose bytes in memory are the four octets of the dotted
// form (network order). The order is that of the word as an unsigned number, which on these
// little-endian hosts makes the last octet the most significant.
class ip_address {
public:
    constexpr ip_address() noexcept : value_(0) {}
    constexpr explicit ip_address(std::uint32_t stored) noexcept : value_(stored) {}
    constexpr ip_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) noexcept
        : value_(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 |
                 static_cast<std::uint32_t>(c) << 16 | static_cast<std::uint32_t>(d) << 24) {
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian hosts only");
    }

    static constexpr ip_address loopback() noexcept { return ip_address(127, 0, 0, 1); }
    static constexpr ip_address any() noexcept { return ip_address(); }
    static constexpr ip_address broadcast() noexcept { return ip_address(255, 255, 255, 255); }
    static constexpr ip_address class_a_mask() noexcept { return ip_address(255, 0, 0, 0); }
    static constexpr ip_address class_b_mask() noexcept { return ip_address(255, 255, 0, 0); }
    static constexpr ip_address class_c_mask() noexcept { return ip_address(255, 255, 255, 0); }

    // The stored word, in network order.
    constexpr std::uint32_t value() const noexcept { return value_; }
    // Octet i (0 to 3) of the dotted form.
    constexpr std::uint8_t octet(int i) const noexcept {
        return static_cast<std::uint8_t>(value_ >> (8 * i));
    }
    constexpr bool is_loopback() const noexcept { return *this == loopback(); }

    friend constexpr ip_address operator&(ip_address a, ip_address b) noexcept {
        return ip_address(a.value_ & b.value_);
    }
    friend constexpr bool operator==(ip_address a, ip_address b) noexcept {
        return a.value_ == b.value_;
    }
    friend constexpr bool operator!=(ip_address a, ip_address b) noexcept {
        return a.value_ != b.value_;
    }
    friend constexpr bool operator<(ip_address a, ip_address b) noexcept {
        return a.value_ < b.value_;
    }
    friend constexpr bool operator>(ip_address a, ip_address b) noexcept {
        return a.value_ > b.value_;
    }
    friend constexpr bool operator<=(ip_address a, ip_address b) noexcept {
        return a.value_ <= b.value_;
    }
    friend constexpr bool operator>=(ip_address a, ip_address b) noexcept {
        return a.value_ >= b.value_;
    }

private:
    std::uint32_t value_;
};

// The dotted decimal form.
std::ostream& operator<<(std::ostream& out, ip_address address);
std::string to_string(ip_address address);

// This machine's host name in lower case; empty when the system cannot tell.
std::string local_host_name();
// The login name from USER, else LOGNAME; empty when neither is set.
std::string user_name();
// The calling thread's errno.
int last_error() noexcept;

namespace sockets {

struct port_number_tag {};
// A port in host order.
using port_number = zel::strict_type<unsigned short, port_number_tag>;

struct ip_address_with_port {
    ip_address_with_port() noexcept = default;
    ip_address_with_port(zel::ip_address a, port_number p) noexcept : address(a), port(p) {}
    explicit ip_address_with_port(port_number p) noexcept : port(p) {}

    zel::ip_address address;
    port_number port;

    friend bool operator==(const ip_address_with_port& a, const ip_address_with_port& b) noexcept {
        return a.address == b.address && a.port == b.port;
    }
    friend bool operator!=(const ip_address_with_port& a, const ip_address_with_port& b) noexcept {
        return !(a == b);
    }
};

// "address:port".
std::ostream& operator<<(std::ostream& out, const ip_address_with_port& address);
std::string to_string(const ip_address_with_port& address);

// Reads the text by inet_addr's rules (dotted decimal and its short, octal and hexadecimal
// forms); throws failure "Could not convert '<text>' to an ip address" when it is not one.
zel::ip_address parse_ip_address(const std::string& text);
zel::ip_address parse_ip_address_or(const std::string& text, zel::ip_address fallback);

// A dotted address, or else a host name looked up; of several addresses the greatest under the
// address order is taken. Throws failure "Couldn't locate hostname: <text>".
zel::ip_address resolve_host(const std::string& text);

// The host name of an address, or its dotted form when it has none.
std::string host_name_of(zel::ip_address address);

} // namespace sockets
} // namespace zel
