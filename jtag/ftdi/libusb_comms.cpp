/*
 * Carries MPSSE bytes to and from an FTDI chip through libusb, with vendor control requests for
 * the chip's set-up and bulk transfers for the data. An interface is first opened, then claimed,
 * and the destructor undoes only a claim that succeeded. Writes and reads loop over short
 * transfers, counting what each one moved, until the whole amount is done or the deadline ends the
 * operation. Reads ask for whole packets, so surplus data is kept in carry_over_ and handed out
 * first by the next read.
 */
#include "jtag/ftdi/libusb_comms.h"

#include "jtag/ftdi/deadline.h"

#include "foundation/text/strings.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace usb {

namespace {

const char* const open_operation = "open(device.get(), &device_handle)";
const char* const control_operation = "control_transfer - reset_device";
const char* const write_operation = "bulk_transfer(write, %d bytes)";
const char* const read_operation = "bulk_transfer(read, %d bytes)";
const char* const claim_failed = "claim_interface failed: ";
const char* const detach_note = "\n, note: detach_kernel_driver previously failed: ";
const char* const writing_prefix = "writing ";
const char* const writing_suffix = " bytes to libusb mpsse interface";
const char* const reading_prefix = "reading ";
const char* const reading_suffix = " bytes from libusb mpsse interface";

// In USB's bmRequestType, 0x40 is host to device (bit 7 clear), type vendor (bits 6 and 5 are 10)
// and recipient device (low bits 0).
constexpr std::uint8_t vendor_out_request_type = 0x40;
constexpr unsigned int control_timeout_ms = 5000;
// Far shorter than the deadline of a whole operation, so that the loops in write and read get
// control back often enough to check it.
constexpr unsigned int bulk_timeout_ms = 500;

enum : std::uint8_t {
    request_reset = 0,
    request_event_char = 6,
    request_error_char = 7,
    request_latency_timer = 9,
    request_bit_mode = 11,
};
// Values sent with request_reset: one request code serves both the reset and the purges, and the
// value selects which.
enum : std::uint16_t { reset_sio = 0, purge_rx = 1, purge_tx = 2 };

// Every bulk-in packet starts with the chip's two modem status bytes.
constexpr std::size_t status_bytes = 2;
// Packet size assumed when the endpoint reports one too small to carry data.
constexpr std::uint16_t fallback_packet_size = 64;
// Upper bound of one bulk transfer, so that its length fits the call's int.
constexpr std::size_t max_transfer = 1u << 24;

} // namespace

// Sends nothing to the device. A packet size of 2 or less becomes 64, while 512 is kept; read
// divides by the size and needs at least one data byte per packet to advance.
libusb_comms::libusb_comms(std::shared_ptr<libusb> library,
                           std::shared_ptr<libusb_device_handle> handle,
                           std::uint16_t interface_number, std::uint8_t in_endpoint,
                           std::uint8_t out_endpoint, std::uint16_t packet_size)
    : library_(std::move(library)), handle_(std::move(handle)), interface_number_(interface_number),
      in_endpoint_(in_endpoint), out_endpoint_(out_endpoint),
      packet_size_(packet_size > status_bytes ? packet_size : fallback_packet_size) {}

libusb_comms::~libusb_comms() {
    // An object that was only opened, for instance to read its strings, has nothing to release and
    // must leave the kernel driver alone.
    if (!claimed_) {
        return;
    }
    // The release comes first because a kernel driver cannot bind to an interface that is still
    // claimed. Both calls need the open handle, which handle_ keeps until the destructor's body
    // has ended.
    library_->release_interface(handle_.get(), interface_number_);
    if (library_->attach_kernel_driver) {
        library_->attach_kernel_driver(handle_.get(), interface_number_);
    }
}

void libusb_comms::claim() {
    if (claimed_) {
        return;
    }
    // A bound kernel driver would make the claim fail. A negative result here does not stop the
    // claim; it is kept only to explain a later failure.
    const int detached = library_->detach_kernel_driver(handle_.get(), interface_number_);
    const int result = library_->claim_interface(handle_.get(), interface_number_);
    if (result < 0) {
        std::string text = claim_failed + error_text(*library_, result);
        // Not supported says nothing about why the claim failed, so only other detach errors are
        // added to the message.
        if (detached < 0 && detached != error_not_supported) {
            text += detach_note + error_text(*library_, detached);
        }
        throw std::runtime_error(text);
    }
    // Set after success only, since the destructor takes it as proof that there is a claim to give
    // back.
    claimed_ = true;
}

std::string libusb_comms::string_descriptor(std::uint8_t index) {
    // Large enough for the longest string: a descriptor's length is one byte, so at most 255 bytes
    // with a 2-byte header leave 126 UTF-16 units, one ASCII character each.
    unsigned char buffer[256];
    const int length = library_->get_string_descriptor_ascii(handle_.get(), index, buffer,
                                                             static_cast<int>(sizeof buffer));
    // A negative error code and a zero length both give the empty string, so a caller cannot tell
    // them apart.
    if (length <= 0) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(buffer),
                       std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer));
}

// The index field carries the chip's port, counted from 1 while USB counts interfaces from 0:
// interface 0 is sent as 1. There is no data stage, hence the null buffer and zero length.
void libusb_comms::vendor_request(std::uint8_t request, std::uint16_t value) {
    const int result = library_->control_transfer(
        handle_.get(), vendor_out_request_type, request, value,
        static_cast<std::uint16_t>(interface_number_ + 1), nullptr, 0, control_timeout_ms);
    if (result < 0) {
        throw_error(*library_, result, control_operation);
    }
}

void libusb_comms::reset_device() {
    vendor_request(request_reset, reset_sio);
}

void libusb_comms::set_usb_parameters(std::uint32_t, std::uint32_t) {}

void libusb_comms::set_chars(std::uint8_t event_char, std::uint8_t event_enable,
                             std::uint8_t error_char, std::uint8_t error_enable) {
    // The character goes in the low byte and its enable flag in the high byte: character 0x0D with
    // enable 1 is sent as 0x010D.
    vendor_request(request_event_char, static_cast<std::uint16_t>(event_enable * 256 + event_char));
    vendor_request(request_error_char, static_cast<std::uint16_t>(error_enable * 256 + error_char));
}

void libusb_comms::set_timeouts(std::uint32_t, std::uint32_t) {}

void libusb_comms::set_latency_timer(std::uint8_t milliseconds) {
    vendor_request(request_latency_timer, milliseconds);
}

void libusb_comms::set_bit_mode(std::uint8_t pin_mask, std::uint8_t mode) {
    // The mode is the high byte and the pin mask the low one: mask 0x0B with mode 2 gives 0x020B.
    vendor_request(request_bit_mode, static_cast<std::uint16_t>(mode * 256 + pin_mask));
}

void libusb_comms::purge() {
    vendor_request(request_reset, purge_tx);
    vendor_request(request_reset, purge_rx);
}

// Sends the rest of the buffer again and again until nothing is left. An empty vector returns
// after one deadline check without any transfer.
void libusb_comms::write(const ftdi::byte_vector& bytes) {
    ftdi::deadline limit(writing_prefix + std::to_string(bytes.size()) + writing_suffix);
    std::size_t offset = 0;
    for (;;) {
        limit.check();
        const std::size_t rest = bytes.size() - offset;
        if (rest == 0) {
            return;
        }
        const int length = static_cast<int>(std::min<std::size_t>(rest, max_transfer));
        int sent = 0;
        // An OUT transfer only reads the buffer.
        auto* data = const_cast<unsigned char*>(bytes.data() + offset);
        const int result = library_->bulk_transfer(handle_.get(), out_endpoint_, data, length,
                                                   &sent, bulk_timeout_ms);
        // A time-out is not fatal, because part of the data may have gone out before it. The count
        // in sent says how much, and the next round continues from there until the deadline check
        // ends it.
        if (result != 0 && result != error_timeout) {
            throw_error(*library_, result,
                        zel::format_text(write_operation, static_cast<int>(rest)));
        }
        // The clamp keeps offset within the buffer, so that the unsigned subtraction for rest
        // cannot wrap.
        offset += static_cast<std::size_t>(std::clamp(sent, 0, length));
    }
}

ftdi::byte_vector libusb_comms::read(std::size_t count) {
    // Bytes left over from the previous read come first, to keep the stream in order. When they
    // suffice, or count is 0, no transfer is made.
    const std::size_t carried = std::min(count, carry_over_.size());
    ftdi::byte_vector data(carry_over_.begin(), carry_over_.begin() + carried);
    carry_over_.erase(carry_over_.begin(), carry_over_.begin() + carried);
    if (data.size() == count) {
        return data;
    }
    ftdi::deadline limit(reading_prefix + std::to_string(count) + reading_suffix);
    ftdi::byte_vector buffer;
    for (;;) {
        limit.check();
        if (data.size() >= count) {
            break;
        }
        const std::size_t missing = count - data.size();
        // Rounded up to whole packets, as a packet larger than the buffer space left would
        // overflow the transfer. With 512-byte packets, 600 missing bytes request 1024. Status
        // bytes are not allowed for: 511 missing bytes request 512, which bring at most 510, and
        // the loop goes round again.
        const std::size_t packets = (missing + packet_size_ - 1) / packet_size_;
        const std::size_t request =
            std::min(packets * packet_size_, max_transfer / packet_size_ * packet_size_);
        buffer.resize(request);
        int received = 0;
        const int result =
            library_->bulk_transfer(handle_.get(), in_endpoint_, buffer.data(),
                                    static_cast<int>(request), &received, bulk_timeout_ms);
        // After a time-out the bytes that did arrive are still used. Packets holding only status
        // bytes add nothing either, so a silent chip keeps the loop going until the deadline.
        if (result != 0 && result != error_timeout) {
            throw_error(*library_, result,
                        zel::format_text(read_operation, static_cast<int>(request)));
        }
        const std::size_t got =
            static_cast<std::size_t>(std::clamp(received, 0, static_cast<int>(request)));
        // Status bytes recur at every packet boundary, not just at the start of the transfer. For
        // 514 bytes in 512-byte packets, the first packet yields 510 data bytes and the second,
        // with only its 2 status bytes, yields none.
        for (std::size_t packet = 0; packet < got; packet += packet_size_) {
            const std::size_t end = std::min(packet + packet_size_, got);
            if (end > packet + status_bytes) {
                data.insert(data.end(), buffer.begin() + packet + status_bytes,
                            buffer.begin() + end);
            }
        }
    }
    // carry_over_ is empty here: getting past the early return means that all of it went into
    // data.
    carry_over_.insert(carry_over_.end(), data.begin() + count, data.end());
    data.resize(count);
    return data;
}

// The handle's deleter captures the library as well as the device, so libusb stays loaded until
// libusb_close has run. The deleter is set up only after a successful open, so a failed one closes
// nothing.
std::shared_ptr<libusb_comms> open_unclaimed(const std::shared_ptr<libusb>& library,
                                             const device_pointer& device,
                                             std::uint16_t interface_number,
                                             std::uint8_t in_endpoint, std::uint8_t out_endpoint,
                                             std::uint16_t packet_size) {
    libusb_device_handle* raw = nullptr;
    const int result = library->open(device.get(), &raw);
    if (result < 0) {
        throw_error(*library, result, open_operation);
    }
    // The device stays referenced while its handle is open.
    std::shared_ptr<libusb_device_handle> handle(
        raw, [library, device](libusb_device_handle* h) { library->close(h); });
    return std::make_shared<libusb_comms>(library, std::move(handle), interface_number, in_endpoint,
                                          out_endpoint, packet_size);
}

std::shared_ptr<ftdi::comms> open_and_claim(const std::shared_ptr<libusb>& library,
                                            const device_pointer& device,
                                            std::uint16_t interface_number,
                                            std::uint8_t in_endpoint, std::uint8_t out_endpoint,
                                            std::uint16_t packet_size) {
    auto comms =
        open_unclaimed(library, device, interface_number, in_endpoint, out_endpoint, packet_size);
    // If this throws, comms goes out of scope unclaimed: its handle is closed and no release is
    // attempted.
    comms->claim();
    return comms;
}

} // namespace usb
