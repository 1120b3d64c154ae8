#pragma once

// Connection profiles of FTDI-based JTAG probes. The four JTAG pins are fixed by the chip; a
// profile says how the other GPIO pins start and which of them carry the side-band signals
// nTRST, nSRST and DINT on one board. Its text form is the value of the "ftdi-layout" setting.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace ftdi {

// Side-band signals by index.
enum class signal : int { ntrst = 0, nsrst = 1, dint = 2 };
constexpr int signal_count = 3;

// "ntrst", "nsrst", "dint"; std::runtime_error "Bad signal name N" for any other index.
std::string signal_name(int index);

struct signal_spec {
    // GPIO bits (bit n for pin n) that carry the signal.
    std::uint16_t mask = 0;
    // The board inverts the signal between chip and target.
    bool inverted = false;
    // Output-enable bits, or the signal's own bits when it is released by turning them into
    // inputs.
    std::uint16_t enable_mask = 0;
    bool enable_inverted = false;

    // All zero: the board does not connect the signal.
    bool connected() const noexcept {
        return mask != 0 || inverted || enable_mask != 0 || enable_inverted;
    }
    friend bool operator==(const signal_spec& a, const signal_spec& b) noexcept {
        return a.mask == b.mask && a.inverted == b.inverted && a.enable_mask == b.enable_mask &&
               a.enable_inverted == b.enable_inverted;
    }
    friend bool operator!=(const signal_spec& a, const signal_spec& b) noexcept {
        return !(a == b);
    }
};

struct connection_profile {
    std::uint16_t init_value = 0;
    // Bit set = output.
    std::uint16_t init_direction = 0;
    // In the order ntrst, nsrst, dint.
    std::array<signal_spec, signal_count> signals{};

    // The spec of a signal index; std::runtime_error "Bad signal name N" outside 0 to 2.
    signal_spec& spec(int index);
    const signal_spec& spec(int index) const;

    friend bool operator==(const connection_profile& a, const connection_profile& b) noexcept {
        return a.init_value == b.init_value && a.init_direction == b.init_direction &&
               a.signals == b.signals;
    }
    friend bool operator!=(const connection_profile& a, const connection_profile& b) noexcept {
        return !(a == b);
    }
};

// Comma-separated "key=value" items: "name=<built-in>", "init=<value> <direction>" and
// "<signal>=[!]<mask> [[!]<enable mask>]". Later items override earlier ones. Numbers are
// 16-bit with the prefixes 0x, 0b, 0o or a leading 0 for octal. Throws std::runtime_error (and
// std::overflow_error for numbers above 65535).
connection_profile parse_profile(const std::string& text);
// The built-in profile of that name, compared in lower case; std::runtime_error when unknown.
connection_profile find_profile(const std::string& name);
// The layout text when it is neither empty nor "auto"; otherwise the built-in profile for the
// device's product name.
connection_profile select_profile(const std::string& layout, const std::string& device_name);

// The text form that parse_profile reads back.
std::string profile_text(const connection_profile& profile);
std::string signal_spec_text(const signal_spec& spec);
std::ostream& operator<<(std::ostream& os, const connection_profile& profile);
std::ostream& operator<<(std::ostream& os, const signal_spec& spec);

} // namespace ftdi
