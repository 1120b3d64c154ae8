#pragma once

// The FTDI chip kinds and the byte transport of one MPSSE channel. The JTAG device talks to the
// chip only through comms, so that the USB access below it can be replaced.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace ftdi {

using byte_vector = std::vector<std::uint8_t>;

enum class device_type : int { ft2232c = 0, ft2232h = 1, ft4232h = 2 };

// "FT2232C", "FT2232H", "FT4232H", or "<unknown device_type:N>" for any other value.
std::string device_type_name(device_type type);
std::ostream& operator<<(std::ostream& os, device_type type);

// One MPSSE channel of a chip.
class comms {
public:
    virtual void reset_device() = 0;
    // Transfer sizes; transports that size their own transfers ignore them.
    virtual void set_usb_parameters(std::uint32_t in_transfer_size,
                                    std::uint32_t out_transfer_size) = 0;
    virtual void set_chars(std::uint8_t event_char, std::uint8_t event_enable,
                           std::uint8_t error_char, std::uint8_t error_enable) = 0;
    // Time-outs in ms; transports with time-outs of their own ignore them.
    virtual void set_timeouts(std::uint32_t read_timeout, std::uint32_t write_timeout) = 0;
    // The chip sends pending data after this many milliseconds.
    virtual void set_latency_timer(std::uint8_t milliseconds) = 0;
    // Mode 0 resets the bit mode, mode 2 selects the MPSSE.
    virtual void set_bit_mode(std::uint8_t pin_mask, std::uint8_t mode) = 0;
    // Empties the chip's transmit and receive buffers.
    virtual void purge() = 0;
    // Sends every byte or throws.
    virtual void write(const byte_vector& bytes) = 0;
    // Exactly count bytes, or throws.
    virtual byte_vector read(std::size_t count) = 0;
    virtual ~comms();
};

} // namespace ftdi
