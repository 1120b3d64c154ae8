#pragma once

// A comms that prints every write and every read on standard output, as hexadecimal bytes, and
// passes everything on to the comms it wraps.

#include "jtag/ftdi/comms.h"

#include <memory>

namespace ftdi {

class verbose_comms : public comms {
public:
    explicit verbose_comms(std::shared_ptr<comms> inner);

    void reset_device() override;
    void set_usb_parameters(std::uint32_t in_transfer_size,
                            std::uint32_t out_transfer_size) override;
    void set_chars(std::uint8_t event_char, std::uint8_t event_enable, std::uint8_t error_char,
                   std::uint8_t error_enable) override;
    void set_timeouts(std::uint32_t read_timeout, std::uint32_t write_timeout) override;
    void set_latency_timer(std::uint8_t milliseconds) override;
    void set_bit_mode(std::uint8_t pin_mask, std::uint8_t mode) override;
    void purge() override;
    // "write N xx xx ..."
    void write(const byte_vector& bytes) override;
    // "read(N bytes) got M xx xx ..." for a read of at least one byte.
    byte_vector read(std::size_t count) override;
    ~verbose_comms() override;

private:
    std::shared_ptr<comms> inner_;
};

std::shared_ptr<comms> make_verbose(std::shared_ptr<comms> inner);

} // namespace ftdi
