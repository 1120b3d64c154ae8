#pragma once

// JTAG operations as MPSSE command bytes: TAP state moves, IR and DR scans with or without
// TDO read-back, idle clocks, the TCK divisor and the GPIO pins. One TAP operation collects its
// bytes in a command_batch together with the reads the chip will answer; the device writes the
// batch in one go and hands the reply back to decode_read. Nothing here talks to a chip.
//
// Every scan starts and ends in Run-Test/Idle. The last bit of a scanned value is not shifted
// by the data commands: it goes out as the TDI level of the TMS move that leaves the Shift
// state, and that move (0x6B) also samples its TDO bit.

#include "jtag/ftdi/comms.h"

#include "foundation/numbers/bitstream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ftdi {

// The MPSSE commands that are sent.
namespace mpsse {
constexpr std::uint8_t write_bytes = 0x19;        // TDI bytes out on the falling edge, LSB first
constexpr std::uint8_t write_bits = 0x1B;         // 1 to 8 TDI bits out
constexpr std::uint8_t read_write_bytes = 0x39;   // and TDO in on the rising edge
constexpr std::uint8_t read_write_bits = 0x3B;    // the same for bits
constexpr std::uint8_t bit_mode_flag = 0x02;      // turns a byte command into its bit form
constexpr std::uint8_t write_tms = 0x4B;          // 1 to 7 TMS bits, TDI held at data bit 7
constexpr std::uint8_t read_write_tms = 0x6B;     // and TDO in
constexpr std::uint8_t set_low_gpio = 0x80;       // value, direction
constexpr std::uint8_t read_low_gpio = 0x81;      //
constexpr std::uint8_t set_high_gpio = 0x82;      // value, direction
constexpr std::uint8_t read_high_gpio = 0x83;     //
constexpr std::uint8_t loopback_off = 0x85;       //
constexpr std::uint8_t set_clock_divisor = 0x86;  // low byte, high byte
constexpr std::uint8_t send_immediate = 0x87;     //
constexpr std::uint8_t divide_by_5_off = 0x8A;    // 60 MHz base clock (H chips)
constexpr std::uint8_t three_phase_off = 0x8D;    // (H chips)
constexpr std::uint8_t adaptive_clock_off = 0x97; // no RTCK pacing (H chips)
constexpr std::uint8_t bad_command_1 = 0xAA;      // answered with bad_command_reply, 0xAA
constexpr std::uint8_t bad_command_2 = 0xAB;      // answered with bad_command_reply, 0xAB
constexpr std::uint8_t bad_command_reply = 0xFA;

// Longest shift of one TMS command and of one byte-mode command.
constexpr std::uint32_t max_tms_clocks = 7;
constexpr std::uint32_t max_bytes_per_command = 65536;
} // namespace mpsse

// Low GPIO byte pins fixed by the MPSSE.
namespace pin {
constexpr std::uint16_t tck = 0x0001;
constexpr std::uint16_t tdi = 0x0002;
constexpr std::uint16_t tdo = 0x0004;
constexpr std::uint16_t tms = 0x0008;
} // namespace pin

enum class jtag_state : int {
    test_logic_reset = 0,
    run_test_idle = 1,
    pause_dr = 2,
    pause_ir = 3,
    shift_dr = 4,
    shift_ir = 5,
    // When a device is created and after nTRST was driven.
    unknown = 6,
};

// Register flags of the scan builders.
constexpr bool instruction_register = false;
constexpr bool data_register = true;

struct pending_read {
    std::uint32_t bit_count = 0;
    // Reply bytes that belong to this read.
    std::uint32_t byte_count = 0;
    // Clocks of the closing TMS move, which carries the last bit.
    std::uint32_t tms_clocks = 0;
    // Empty until the batch has been run.
    zel::bitstream result;
};

// One TAP operation: command bytes in execution order and the reads they cause, in order.
struct command_batch {
    byte_vector commands;
    std::vector<pending_read> reads;
};

struct clock_setting {
    std::uint16_t divisor = 0;
    std::uint32_t frequency = 0;
};

struct shift_encoding {
    byte_vector bytes;
    // The value's last bit, which the closing TMS move carries.
    unsigned last_bit = 0;
};

struct move_encoding {
    byte_vector bytes;
    // TMS clocks of the table entry (a reset prefix from the unknown state not counted).
    std::uint32_t clocks = 0;
};

// The base clock of the chip's MPSSE: 60 MHz for the H chips (divide-by-5 switched off at
// set-up), 12 MHz for FT2232C and for kinds the code does not know, which get no set-up
// commands and keep the chip's default.
std::uint32_t base_clock(device_type type);
// The smallest divisor whose TCK does not exceed the request, and that TCK; 65535 when even
// that is faster than the request.
clock_setting clock_divisor(device_type type, std::uint32_t requested_hz);
byte_vector clock_divisor_command(std::uint16_t divisor);
// Both GPIO bytes; the JTAG pins are forced to TCK, TDI and TMS outputs, TDO input, TMS high.
byte_vector gpio_command(std::uint16_t direction, std::uint16_t value);
// All but the last bit of the first bit_count bits of value (missing bits are zeros), with
// opcode write_bytes or read_write_bytes; longer shifts take several byte commands.
shift_encoding shift_command(std::uint32_t bit_count, const zel::bitstream& value,
                             std::uint8_t opcode);
// One TMS command of 1 to 7 clocks; nothing for any other count.
byte_vector tms_command(std::uint32_t clocks, std::uint8_t data, bool read);
// Throws std::logic_error for a target above Shift-IR or an origin above unknown.
move_encoding move_state(jtag_state from, jtag_state to, unsigned tdi, bool read);

// A complete IR or DR scan of value from Run-Test/Idle back to Run-Test/Idle. A value of no
// bits cannot be scanned (std::logic_error).
void append_write_scan(command_batch& batch, bool data_register, const zel::bitstream& value);
// The same with TDO read back; returns the index of the new pending read.
std::size_t append_read_scan(command_batch& batch, bool data_register, const zel::bitstream& value);
// count TCK cycles with TMS low.
void append_idle_clocks(command_batch& batch, std::uint32_t count);

// Reply bytes of one read scan of bit_count bits (0 for none).
std::uint32_t read_back_bytes(std::uint32_t bit_count);
// The bit_count bits that a read scan returned; throws std::logic_error when the reply is too
// short or the clock count cannot have carried the last bit.
zel::bitstream decode_read(std::uint32_t bit_count, std::uint32_t tms_clocks,
                           const byte_vector& reply);
// The same from the size bytes at reply (one read's share of a batch's reply, in place).
zel::bitstream decode_read(std::uint32_t bit_count, std::uint32_t tms_clocks,
                           const std::uint8_t* reply, std::size_t size);

} // namespace ftdi
