#pragma once

// The command interpreter of one FTDI MPSSE channel as the stand-in libusb presents it. Bytes
// that the host writes to the channel's bulk-out endpoint are parsed as MPSSE commands (a command
// split over several writes waits for its remaining bytes); the bytes the commands answer with
// queue up for the bulk-in endpoint. The JTAG pins are clocked through a `jtag_wires` object:
//
//   low byte  bit 0 TCK, bit 1 TDI (data out), bit 2 TDO (data in), bit 3 TMS, bit 5 GPIOL1
//   high byte pins 8 to 15, general purpose
//
// A pin reaches the wires only while it is an output; TMS and TDI read as high (pulled up) while
// they are inputs, and without TCK as an output no clock reaches the chain at all.
//
// Every data-shifting opcode of the command set is accepted (bytes or bits, TDI out, TDO in,
// either bit order, TMS writes with or without read); the clock edges only matter to a real
// chip, so both polarities behave the same here: TDI and TMS are presented, then TDO is sampled
// as the chain shifts. Set-up commands (clock divisor, divide-by-5, three-phase clocking,
// adaptive clocking, loopback) are remembered; the clock-only commands 0x8E/0x8F and the
// GPIOL1 waits are carried out. A byte that is not a command is answered with 0xFA and the byte,
// as the chip does; the H-only commands count as bad commands on an FT2232C.
//
// Not thread-safe: the owner serialises every call.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace xq_testing {

class jtag_wires {
public:
    virtual ~jtag_wires() = default;
    // One TCK cycle with these TMS and TDI levels; the result is the TDO level sampled on it
    // (the bit the chain shifts out on this clock).
    virtual bool clock(bool tms, bool tdi) = 0;
    // count TCK cycles with TMS held at tms: bits holds the TDI level of clock i in bit i % 8
    // of byte i / 8, and receives the TDO level sampled on it in the same place (the spare bits
    // of the last byte cleared). The default makes them one clock() each.
    virtual void clock_bits(bool tms, std::uint8_t* bits, std::size_t count);
    // The TDO level between clocks.
    virtual bool tdo() = 0;
    // The level of an input pin other than TDO (the board's pull-ups, or the target's lines).
    virtual bool input_level(unsigned pin) = 0;
    // The GPIO pins were written: levels and directions, bit n for pin n.
    virtual void pins_changed(std::uint16_t value, std::uint16_t direction) = 0;
};

class mpsse_engine {
public:
    // `wires` may be null: a channel with nothing attached (TDO and inputs read high).
    mpsse_engine(jtag_wires* wires, bool high_speed_chip);

    // Bit mode: only the MPSSE (mode 2) interprets written bytes; other modes discard them.
    void set_bit_mode(std::uint8_t mode, std::uint8_t mask);
    std::uint8_t bit_mode() const { return bit_mode_; }

    // Bytes from the host.
    void write(const std::uint8_t* data, std::size_t size);
    // Answer bytes waiting for the host, and up to `max` of them taken from the front.
    std::size_t pending() const { return output_.size(); }
    std::vector<std::uint8_t> take(std::size_t max);

    // The vendor requests: purge of the host's receive side (our answers), of its transmit side
    // (unparsed command bytes), and the channel reset (both purges, engine state kept).
    void purge_answers();
    void purge_commands();
    void reset_channel();

    std::uint16_t gpio_value() const { return value_; }
    std::uint16_t gpio_direction() const { return direction_; }
    std::uint16_t clock_divisor() const { return divisor_; }
    bool divide_by_5() const { return divide_by_5_; }
    bool three_phase() const { return three_phase_; }
    bool adaptive() const { return adaptive_; }
    bool loopback() const { return loopback_; }
    // TCK cycles that reached the wires.
    std::uint64_t clocks() const { return clocks_; }
    // Bad-command answers given.
    std::uint64_t bad_commands() const { return bad_commands_; }
    // Waiting on GPIOL1 for a level it never reaches: later commands are held until a reset.
    bool stalled() const { return stalled_; }

private:
    // Parses and runs the command at the front of the input; false when it is incomplete.
    bool run_one();
    bool run_shift(std::uint8_t op);
    void bad_command(std::uint8_t op);
    void set_pins(std::uint16_t value, std::uint16_t direction);
    std::uint8_t read_pins(unsigned first_pin);
    bool pin_out(unsigned pin) const { return (direction_ >> pin) & 1u; }
    bool pin_level(unsigned pin);
    bool clock_once(bool tms, bool tdi);
    bool gpiol1();

    jtag_wires* wires_;
    bool high_speed_;
    std::uint8_t bit_mode_ = 0;
    std::vector<std::uint8_t> input_;
    std::size_t cursor_ = 0;
    std::deque<std::uint8_t> output_;
    std::uint16_t value_ = 0;
    std::uint16_t direction_ = 0;
    std::uint16_t divisor_ = 0;
    bool divide_by_5_ = true;
    bool three_phase_ = false;
    bool adaptive_ = false;
    bool loopback_ = false;
    bool stalled_ = false;
    std::uint64_t clocks_ = 0;
    std::uint64_t bad_commands_ = 0;
    // The levels of a run of whole bytes, kept so that a shift allocates nothing.
    std::vector<std::uint8_t> run_bits_;
};

} // namespace xq_testing
