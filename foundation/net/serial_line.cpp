#include "foundation/net/serial_line.h"

#include "foundation/net/socket_error.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/strings.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace zel {
namespace sockets {

namespace {

const char* const baud_rate_names[] = {"110",    "300",    "600",    "1200",  "2400",
                                       "4800",   "9600",   "19200",  "38400", "57600",
                                       "115200", "230400", "460800", "921600"};
const char* const byte_size_names[] = {"5", "6", "7", "8"};
const char* const parity_names[] = {"N", "O", "E", "M", "S"};
const char* const stop_bit_names[] = {"1", "1.5", "2"};

const speed_t speeds[] = {B110,   B300,   B600,   B1200,   B2400,   B4800,   B9600,
                          B19200, B38400, B57600, B115200, B230400, B460800, B921600};
const tcflag_t character_sizes[] = {CS5, CS6, CS7, CS8};

constexpr const char* parse_failure_format =
    "Failed to parse serial settings \"%s\".\n"
    "Expected format [baud-rate[,byte-size[parity[stop-bits]]]] where :\n"
    "  baud-rate (default=%6s) is one of %s\n"
    "  byte-size (default=%6s) is one of %s\n"
    "  parity    (default=%6s) is one of %s\n"
    "  stop-bits (default=%6s) is one of %s";
constexpr const char* open_failed_message = "Failed to open '";
constexpr const char* get_failed_message = "Failed to get tty configuration";
constexpr const char* set_failed_message = "Failed to configure tty";
constexpr const char* separator = ",";

template <std::size_t N>
void write_name(std::ostream& out, const char* const (&names)[N], int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < N) {
        out << names[index];
    } else {
        out << index;
    }
}

template <std::size_t N>
std::string joined(const char* const (&names)[N]) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        text += (i == 0 ? "" : ", ");
        text += names[i];
    }
    return text;
}

// The longest name that begins the text (earliest on equal length); removes it from the text.
template <std::size_t N>
int take_longest_prefix(std::string& text, const char* const (&names)[N]) {
    int found = -1;
    std::size_t found_length = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::string name = names[i];
        if (zel::istarts_with(text, name) && name.size() > found_length) {
            found = static_cast<int>(i);
            found_length = name.size();
        }
    }
    if (found >= 0) {
        text.erase(0, found_length);
    }
    return found;
}

template <typename Field, std::size_t N>
void read_field(std::string& text, const char* const (&names)[N], Field& field) {
    const int index = take_longest_prefix(text, names);
    if (index >= 0) {
        field = static_cast<Field>(index);
    }
}

template <typename Field>
std::string name_of(Field value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string parse_failure(const std::string& text) {
    const serial_settings defaults;
    const std::string escaped = zel::escape(text);
    const std::string fields[][2] = {
        {name_of(defaults.baud), joined(baud_rate_names)},
        {name_of(defaults.bits), joined(byte_size_names)},
        {name_of(defaults.parity), joined(parity_names)},
        {name_of(defaults.stop), joined(stop_bit_names)},
    };
    return zel::format_text(parse_failure_format, escaped.c_str(), fields[0][0].c_str(),
                            fields[0][1].c_str(), fields[1][0].c_str(), fields[1][1].c_str(),
                            fields[2][0].c_str(), fields[2][1].c_str(), fields[3][0].c_str(),
                            fields[3][1].c_str());
}

} // namespace

std::ostream& operator<<(std::ostream& out, baud_rate value) {
    write_name(out, baud_rate_names, static_cast<int>(value));
    return out;
}

std::ostream& operator<<(std::ostream& out, byte_size value) {
    write_name(out, byte_size_names, static_cast<int>(value));
    return out;
}

std::ostream& operator<<(std::ostream& out, parity_type value) {
    write_name(out, parity_names, static_cast<int>(value));
    return out;
}

std::ostream& operator<<(std::ostream& out, stop_bits value) {
    write_name(out, stop_bit_names, static_cast<int>(value));
    return out;
}

std::ostream& operator<<(std::ostream& out, const serial_settings& settings) {
    return out << settings.baud << separator << settings.bits << settings.parity << settings.stop;
}

std::string to_string(const serial_settings& settings) {
    std::ostringstream out;
    out << settings;
    return out.str();
}

serial_settings parse_serial_settings(const std::string& text) {
    serial_settings settings;
    std::string rest = text;
    zel::remove_prefix(rest, separator);
    read_field(rest, baud_rate_names, settings.baud);
    if (zel::starts_with(rest, separator)) {
        zel::remove_prefix(rest, separator);
        read_field(rest, byte_size_names, settings.bits);
        zel::remove_prefix(rest, separator);
        read_field(rest, parity_names, settings.parity);
        zel::remove_prefix(rest, separator);
        read_field(rest, stop_bit_names, settings.stop);
    }
    if (!rest.empty()) {
        throw std::runtime_error(parse_failure(text));
    }
    return settings;
}

void configure_tty(int descriptor, const serial_settings& settings) {
    termios tty{};
    if (::tcgetattr(descriptor, &tty) != 0) {
        throw error(errno, get_failed_message);
    }

    details::apply_serial_settings(tty, settings);
    if (::tcsetattr(descriptor, TCSANOW, &tty) != 0) {
        throw error(errno, set_failed_message);
    }
}

namespace details {

void apply_serial_settings(termios& tty, const serial_settings& settings) {
    const int baud = static_cast<int>(settings.baud);
    const speed_t speed = baud >= 0 && baud < static_cast<int>(sizeof speeds / sizeof speeds[0])
                              ? speeds[baud]
                              : B115200;
    ::cfsetospeed(&tty, speed);
    ::cfsetispeed(&tty, speed);

    tty.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    tty.c_cflag |= CREAD | CLOCAL;
    const int bits = static_cast<int>(settings.bits);
    if (bits >= 0 && bits < 4) {
        tty.c_cflag |= character_sizes[bits];
    }
    switch (settings.parity) {
    case parity_type::none:
        break;
    case parity_type::odd:
        tty.c_cflag |= PARENB | PARODD;
        break;
    case parity_type::even:
        tty.c_cflag |= PARENB;
        break;
    case parity_type::mark:
        tty.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case parity_type::space:
        tty.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // The line knows one or two stop bits; 1.5 gives two.
    if (settings.stop == stop_bits::one_and_half || settings.stop == stop_bits::two) {
        tty.c_cflag |= CSTOPB;
    }

    tty.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | IXON | IXOFF | IXANY);
    tty.c_oflag = 0;
    tty.c_lflag = 0;
    tty.c_cc[VMIN] = 0;
    tty.c_cc[VTIME] = 5;
}

} // namespace details

tcp::socket open_serial(const std::string& path, const serial_settings& settings) {
    const int d = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_DSYNC | O_CLOEXEC);
    if (d < 0) {
        throw error(errno, open_failed_message + path + "'");
    }
    tcp::socket line{details::raw_descriptor(d)};
    configure_tty(line.descriptor(), settings);
    return line;
}

} // namespace sockets
} // namespace zel
