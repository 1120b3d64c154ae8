/*
 * Wraps one comms object and forwards to it, with text added only around write and read; both
 * build a prefix and share print_line() for the bytes. No state is kept beyond the pointer to the
 * wrapped object.
 */
#include "jtag/ftdi/verbose_comms.h"

#include "foundation/text/strings.h"

#include <cstdio>
#include <string>
#include <utility>

namespace ftdi {

namespace {

// Puts a space before each byte rather than between bytes, so the text is exactly three characters
// per byte and empty input gives an empty string: {0x0b, 0xfa} becomes " 0b fa".
std::string hex_bytes(const byte_vector& bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        text += zel::format_text(" %02x", byte);
    }
    return text;
}

void print_line(const std::string& prefix, const byte_vector& bytes) {
    std::printf("%s%s\n", prefix.c_str(), hex_bytes(bytes).c_str());
}

} // namespace

verbose_comms::verbose_comms(std::shared_ptr<comms> inner) : inner_(std::move(inner)) {}

verbose_comms::~verbose_comms() = default;

void verbose_comms::reset_device() {
    inner_->reset_device();
}

void verbose_comms::set_usb_parameters(std::uint32_t in_transfer_size,
                                       std::uint32_t out_transfer_size) {
    inner_->set_usb_parameters(in_transfer_size, out_transfer_size);
}

void verbose_comms::set_chars(std::uint8_t event_char, std::uint8_t event_enable,
                              std::uint8_t error_char, std::uint8_t error_enable) {
    inner_->set_chars(event_char, event_enable, error_char, error_enable);
}

void verbose_comms::set_timeouts(std::uint32_t read_timeout, std::uint32_t write_timeout) {
    inner_->set_timeouts(read_timeout, write_timeout);
}

void verbose_comms::set_latency_timer(std::uint8_t milliseconds) {
    inner_->set_latency_timer(milliseconds);
}

void verbose_comms::set_bit_mode(std::uint8_t pin_mask, std::uint8_t mode) {
    inner_->set_bit_mode(pin_mask, mode);
}

void verbose_comms::purge() {
    inner_->purge();
}

void verbose_comms::write(const byte_vector& bytes) {
    // Printed before the bytes are passed on, so the line is there even if the inner write throws.
    print_line("write " + std::to_string(bytes.size()) + " ", bytes);
    inner_->write(bytes);
}

byte_vector verbose_comms::read(std::size_t count) {
    // The read comes first because the line shows what actually arrived: asking for 4 and getting
    // one byte prints "read(4 bytes) got 1 0b". If the inner read throws, nothing is printed.
    byte_vector bytes = inner_->read(count);
    if (count != 0) {
        print_line("read(" + std::to_string(count) + " bytes) got " + std::to_string(bytes.size()),
                   bytes);
    }
    return bytes;
}

std::shared_ptr<comms> make_verbose(std::shared_ptr<comms> inner) {
    return std::make_shared<verbose_comms>(std::move(inner));
}

} // namespace ftdi
