#pragma once

// The MPSSE channel of an FTDI chip over libusb: FTDI vendor control requests, bulk writes, and
// bulk reads with the chip's two modem status bytes taken out of every packet. Every transfer
// waits at most 500 ms and every operation gives up after the 25 s of its deadline.

#include "jtag/ftdi/comms.h"
#include "jtag/ftdi/libusb.h"

#include <cstdint>
#include <memory>
#include <string>

namespace usb {

class libusb_comms : public ftdi::comms {
public:
    // An opened, unclaimed interface.
    libusb_comms(std::shared_ptr<libusb> library, std::shared_ptr<libusb_device_handle> handle,
                 std::uint16_t interface_number, std::uint8_t in_endpoint,
                 std::uint8_t out_endpoint, std::uint16_t packet_size);
    libusb_comms(const libusb_comms&) = delete;
    libusb_comms& operator=(const libusb_comms&) = delete;

    void reset_device() override;
    // Transfers are sized here; the parameters change nothing.
    void set_usb_parameters(std::uint32_t in_transfer_size,
                            std::uint32_t out_transfer_size) override;
    void set_chars(std::uint8_t event_char, std::uint8_t event_enable, std::uint8_t error_char,
                   std::uint8_t error_enable) override;
    // Every transfer has its own time-out; the parameters change nothing.
    void set_timeouts(std::uint32_t read_timeout, std::uint32_t write_timeout) override;
    void set_latency_timer(std::uint8_t milliseconds) override;
    void set_bit_mode(std::uint8_t pin_mask, std::uint8_t mode) override;
    void purge() override;
    void write(const ftdi::byte_vector& bytes) override;
    // Reads whole packets; data beyond count waits for the next read.
    ftdi::byte_vector read(std::size_t count) override;
    // Releases a claimed interface and gives it back to the kernel driver.
    ~libusb_comms() override;

    // Detaches the kernel driver and claims the interface; nothing when already claimed.
    void claim();
    // The ASCII string descriptor of the index; empty when the device has none.
    std::string string_descriptor(std::uint8_t index);

    bool claimed() const noexcept { return claimed_; }
    std::uint16_t packet_size() const noexcept { return packet_size_; }

private:
    void vendor_request(std::uint8_t request, std::uint16_t value);

    std::shared_ptr<libusb> library_;
    std::shared_ptr<libusb_device_handle> handle_;
    bool claimed_ = false;
    std::uint16_t interface_number_;
    std::uint8_t in_endpoint_;
    std::uint8_t out_endpoint_;
    std::uint16_t packet_size_;
    ftdi::byte_vector carry_over_;
};

using device_pointer = std::shared_ptr<libusb_device>;

// libusb_open of the device, as an unclaimed comms; throws std::runtime_error.
std::shared_ptr<libusb_comms> open_unclaimed(const std::shared_ptr<libusb>& library,
                                             const device_pointer& device,
                                             std::uint16_t interface_number,
                                             std::uint8_t in_endpoint, std::uint8_t out_endpoint,
                                             std::uint16_t packet_size);
// The same, claimed.
std::shared_ptr<ftdi::comms> open_and_claim(const std::shared_ptr<libusb>& library,
                                            const device_pointer& device,
                                            std::uint16_t interface_number,
                                            std::uint8_t in_endpoint, std::uint8_t out_endpoint,
                                            std::uint16_t packet_size);

} // namespace usb
