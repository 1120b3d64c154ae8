#pragma once

// Serial lines opened by device path and configured from settings such as 115200,8N1. An open
// line is held in a tcp::socket, so callers send and receive on it as on a connection.

#include "foundation/net/tcp.h"

#include <termios.h>

#include <ostream>
#include <string>

namespace zel {
namespace sockets {

// Each value is an index into the table of names of its field.
enum class baud_rate : int {
    b110,
    b300,
    b600,
    b1200,
    b2400,
    b4800,
    b9600,
    b19200,
    b38400,
    b57600,
    b115200,
    b230400,
    b460800,
    b921600
};
enum class byte_size : int { five, six, seven, eight };
enum class parity_type : int { none, odd, even, mark, space };
enum class stop_bits : int { one, one_and_half, two };

struct serial_settings {
    baud_rate baud = baud_rate::b115200;
    byte_size bits = byte_size::eight;
    parity_type parity = parity_type::none;
    stop_bits stop = stop_bits::one;
};

// Each writes the name of its value: 115200, 8, N, 1.
std::ostream& operator<<(std::ostream& out, baud_rate value);
std::ostream& operator<<(std::ostream& out, byte_size value);
std::ostream& operator<<(std::ostream& out, parity_type value);
std::ostream& operator<<(std::ostream& out, stop_bits value);
// The baud rate, a comma, then byte size, parity and stop bits run together: 115200,8N1.
std::ostream& operator<<(std::ostream& out, const serial_settings& settings);
std::string to_string(const serial_settings& settings);

// Reads [baud-rate[,byte-size[parity[stop-bits]]]], names matched without regard to case;
// what is left out keeps its default. Throws std::runtime_error with a message that lists the
// accepted names when text is left over.
serial_settings parse_serial_settings(const std::string& text);

// Opens the device as a raw serial line with these settings. Reads return what has arrived, or
// nothing after half a second, so callers wait for readability before they receive. Throws
// error "Failed to open '<path>'" and the configuration errors of configure_tty.
tcp::socket open_serial(const std::string& path, const serial_settings& settings);

// Puts the terminal into raw mode with the settings, without flow control. Throws error
// "Failed to get tty configuration" or "Failed to configure tty" with the system's error number.
void configure_tty(int descriptor, const serial_settings& settings);

namespace details {

// The changes configure_tty makes to the terminal settings it read.
void apply_serial_settings(termios& tty, const serial_settings& settings);

} // namespace details

} // namespace sockets
} // namespace zel
