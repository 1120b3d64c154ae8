/*
 * Turns a stream of MPSSE command bytes into pin changes and TCK cycles, and queues the answers.
 * write() appends to the input buffer and has run_one() consume one command at a time from
 * cursor_; shift opcodes go on to run_shift(), the rest are handled in its own switch. A command
 * that lacks bytes returns false before anything has changed, so it can be retried from its first
 * byte when more arrive. The latched pin levels and directions link the commands: shifts start
 * from them and leave their last TMS and TDI levels there.
 */
#include "testing/fake_libusb/mpsse_engine.h"

#include <algorithm>

namespace xq_testing {

namespace {

constexpr std::uint8_t mpsse_mode = 0x02;
constexpr std::uint8_t bad_command_answer = 0xFA;

// Pins of the low byte.
constexpr unsigned pin_tck = 0;
constexpr unsigned pin_tdi = 1;
constexpr unsigned pin_tdo = 2;
constexpr unsigned pin_tms = 3;
constexpr unsigned pin_gpiol1 = 5;

// Bits of a data-shifting opcode.
constexpr std::uint8_t op_bit_mode = 0x02;
constexpr std::uint8_t op_lsb_first = 0x08;
constexpr std::uint8_t op_write_tdi = 0x10;
constexpr std::uint8_t op_read_tdo = 0x20;
constexpr std::uint8_t op_write_tms = 0x40;

// Opcodes below 0x80 are built from flag bits. A TMS write must be in bit mode and without the TDI
// flag, so 0x4B passes while 0x40 and 0x5B do not. Other opcodes must write or read: 0x02 does
// neither and ends as a bad command.
bool is_shift_opcode(std::uint8_t op) {
    if (op & 0x80)
        return false;
    if (op & op_write_tms)
        return (op & op_bit_mode) && !(op & op_write_tdi);
    return (op & (op_write_tdi | op_read_tdo)) != 0;
}

// The byte with its bit order reversed: an MSB-first byte's bits in clock order.
std::uint8_t reversed_bits(std::uint8_t byte) {
    // Swaps nibbles, then pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
    byte = static_cast<std::uint8_t>((byte & 0xF0u) >> 4 | (byte & 0x0Fu) << 4);
    byte = static_cast<std::uint8_t>((byte & 0xCCu) >> 2 | (byte & 0x33u) << 2);
    return static_cast<std::uint8_t>((byte & 0xAAu) >> 1 | (byte & 0x55u) << 1);
}

} // namespace

void jtag_wires::clock_bits(bool tms, std::uint8_t* bits, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (i % 8));
        // The buffer is input and output at once, so the TDI bit must be read before TDO replaces
        // it.
        const bool tdo = clock(tms, (bits[i / 8] & mask) != 0);
        bits[i / 8] = static_cast<std::uint8_t>(tdo ? bits[i / 8] | mask : bits[i / 8] & ~mask);
    }
    // For 10 clocks the mask is 0x03. When count is a multiple of 8 there are no spare bits, and
    // this index would lie past the last byte.
    if (count % 8 != 0) {
        bits[count / 8] &= static_cast<std::uint8_t>((1u << (count % 8)) - 1);
    }
}

// The wires are not owned: nothing here deletes them, so they must outlive the engine.
mpsse_engine::mpsse_engine(jtag_wires* wires, bool high_speed_chip)
    : wires_(wires), high_speed_(high_speed_chip) {}

void mpsse_engine::set_bit_mode(std::uint8_t mode, std::uint8_t mask) {
    (void)mask; // the pin directions come from the GPIO commands in MPSSE mode
    bit_mode_ = mode;
    // A mode change drops unparsed commands and ends a wait, while queued answers, pin latches and
    // clock settings stay.
    input_.clear();
    cursor_ = 0;
    stalled_ = false;
}

void mpsse_engine::write(const std::uint8_t* data, std::size_t size) {
    if (bit_mode_ != mpsse_mode)
        return;
    input_.insert(input_.end(), data, data + size);
    // Commands are consumed by advancing a cursor; the consumed bytes go in one erase.
    while (!stalled_ && cursor_ < input_.size() && run_one()) {
    }
    // What remains is an incomplete command or, after a stall, everything behind the wait command.
    input_.erase(input_.begin(), input_.begin() + static_cast<long>(cursor_));
    cursor_ = 0;
}

std::vector<std::uint8_t> mpsse_engine::take(std::size_t max) {
    // max may exceed what is queued; the result is then shorter, or empty.
    std::size_t count = std::min(max, output_.size());
    std::vector<std::uint8_t> bytes(output_.begin(), output_.begin() + count);
    output_.erase(output_.begin(), output_.begin() + count);
    return bytes;
}

void mpsse_engine::purge_answers() {
    output_.clear();
}

void mpsse_engine::purge_commands() {
    input_.clear();
    cursor_ = 0;
    // Without this, write() would go on buffering bytes and run none of them.
    stalled_ = false;
}

void mpsse_engine::reset_channel() {
    purge_answers();
    purge_commands();
}

// Leaves the cursor to the caller, which steps over the opcode byte alone, so the next byte is
// parsed as a new command.
void mpsse_engine::bad_command(std::uint8_t op) {
    output_.push_back(bad_command_answer);
    output_.push_back(op);
    ++bad_commands_;
}

void mpsse_engine::set_pins(std::uint16_t value, std::uint16_t direction) {
    value_ = value;
    direction_ = direction;
    if (wires_)
        wires_->pins_changed(value_, direction_);
}

// An output pin reads back its own latch; the wires are asked only about inputs.
bool mpsse_engine::pin_level(unsigned pin) {
    if (pin_out(pin))
        return (value_ >> pin) & 1u;
    if (!wires_)
        return true;
    return pin == pin_tdo ? wires_->tdo() : wires_->input_level(pin);
}

std::uint8_t mpsse_engine::read_pins(unsigned first_pin) {
    std::uint8_t byte = 0;
    for (unsigned i = 0; i < 8; ++i)
        byte |= static_cast<std::uint8_t>(pin_level(first_pin + i) << i);
    return byte;
}

bool mpsse_engine::gpiol1() {
    return pin_level(pin_gpiol1);
}

// The chain moves, and the clock is counted, only while TCK is an output; otherwise TDO is merely
// looked at. Loopback replaces the returned level but does not stop the chain from being clocked.
bool mpsse_engine::clock_once(bool tms, bool tdi) {
    // Pins that are not outputs float high on the board.
    bool tms_line = pin_out(pin_tms) ? tms : true;
    bool tdi_line = pin_out(pin_tdi) ? tdi : true;
    bool tdo = true;
    if (wires_ && pin_out(pin_tck)) {
        tdo = wires_->clock(tms_line, tdi_line);
        ++clocks_;
    } else if (wires_) {
        tdo = wires_->tdo();
    }
    return loopback_ ? tdi_line : tdo;
}

bool mpsse_engine::run_shift(std::uint8_t op) {
    const bool bits = op & op_bit_mode;
    const bool tms_mode = op & op_write_tms;
    const bool lsb = tms_mode || (op & op_lsb_first);
    const bool writes = tms_mode || (op & op_write_tdi);
    const bool reads = op & op_read_tdo;

    const std::uint8_t* command = input_.data() + cursor_;
    const std::size_t available = input_.size() - cursor_;
    // The opcode is followed by one length byte in bit mode and two in byte mode.
    std::size_t header = bits ? 2 : 3;
    if (available < header)
        return false;
    // Lengths are stored minus one, low byte first, so zero still shifts one unit: 0x07 means 8
    // bits, and 0xFF 0x00 means 256 bytes.
    std::size_t count = bits ? (command[1] & 0x07u) + 1u
                             : (static_cast<std::size_t>(command[1]) | (command[2] << 8)) + 1u;
    std::size_t data_bytes = writes ? (bits ? 1 : count) : 0;
    if (available < header + data_bytes)
        return false;
    const std::uint8_t* data = command + header;

    // Starting from the latches keeps TDI steady during a read-only shift, and TMS steady unless
    // the command writes it.
    bool tms_level = (value_ >> pin_tms) & 1u;
    bool tdi_level = (value_ >> pin_tdi) & 1u;
    if (tms_mode) {
        // TMS bits from bit 0 upwards, TDI held at bit 7 for all of them.
        tdi_level = (data[0] >> 7) & 1u;
        std::uint8_t answer = 0;
        for (std::size_t i = 0; i < count; ++i) {
            tms_level = (data[0] >> i) & 1u;
            bool tdo = clock_once(tms_level, tdi_level);
            // Bits enter at bit 7 and move down, so a short read ends up in the top bits: 1, 0, 1
            // gives 0xA0.
            answer = static_cast<std::uint8_t>((answer >> 1) | (tdo << 7));
        }
        if (reads)
            output_.push_back(answer);
    } else if (bits) {
        std::uint8_t answer = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (writes)
                tdi_level = (data[0] >> (lsb ? i : 7 - i)) & 1u;
            bool tdo = clock_once(tms_level, tdi_level);
            // The bit order also decides where a short answer sits: TDO levels 1, 1, 0 give 0x60
            // LSB first and 0x06 MSB first.
            answer = lsb ? static_cast<std::uint8_t>((answer >> 1) | (tdo << 7))
                         : static_cast<std::uint8_t>((answer << 1) | tdo);
        }
        if (reads)
            output_.push_back(answer);
    } else if (wires_ && pin_out(pin_tck) && !loopback_) {
        // Whole bytes clocked with TMS steady: the wires take them in one run, in clock order.
        const bool tms_line = pin_out(pin_tms) ? tms_level : true;
        const bool steady_tdi = pin_out(pin_tdi) ? tdi_level : true;
        // Reuses the member buffer. resize() can leave old bytes in it, so the loop below must set
        // every one.
        std::vector<std::uint8_t>& run = run_bits_;
        run.resize(count);
        for (std::size_t byte = 0; byte < count; ++byte) {
            // A TDI pin that is an input reads as pulled up, so the command's data does not reach
            // the chain.
            if (!pin_out(pin_tdi)) {
                run[byte] = 0xFFu;
            } else if (writes) {
                run[byte] = lsb ? data[byte] : reversed_bits(data[byte]);
            } else {
                run[byte] = steady_tdi ? 0xFFu : 0x00u;
            }
        }
        if (writes) {
            // The last bit clocked is bit 7 of the last byte LSB first, else bit 0: a final 0x80
            // leaves TDI high in the first case and low in the second.
            tdi_level = ((lsb ? data[count - 1] >> 7 : data[count - 1]) & 1u) != 0;
        }
        wires_->clock_bits(tms_line, run.data(), 8 * count);
        // This path bypasses clock_once(), so the cycles have to be counted here.
        clocks_ += 8 * count;
        if (reads) {
            for (std::size_t byte = 0; byte < count; ++byte) {
                output_.push_back(lsb ? run[byte] : reversed_bits(run[byte]));
            }
        }
    } else {
        // Handles loopback, absent wires and TCK as an input, which clock_once() sorts out for
        // each bit. Each TDO bit is stored at the position its TDI bit came from, so no reversal
        // is needed.
        for (std::size_t byte = 0; byte < count; ++byte) {
            std::uint8_t answer = 0;
            for (unsigned i = 0; i < 8; ++i) {
                unsigned bit = lsb ? i : 7 - i;
                if (writes)
                    tdi_level = (data[byte] >> bit) & 1u;
                bool tdo = clock_once(tms_level, tdi_level);
                answer |= static_cast<std::uint8_t>(tdo << bit);
            }
            if (reads)
                output_.push_back(answer);
        }
    }
    // The data pins keep the last levels clocked out.
    std::uint16_t value = value_;
    // Only the latch changes here; pins_changed() is not called, as it reports GPIO commands
    // alone.
    value = static_cast<std::uint16_t>((value & ~(1u << pin_tms)) | (tms_level << pin_tms));
    value = static_cast<std::uint16_t>((value & ~(1u << pin_tdi)) | (tdi_level << pin_tdi));
    value_ = value;
    cursor_ += header + data_bytes;
    return true;
}

bool mpsse_engine::run_one() {
    // write() calls this only while cursor_ is inside the buffer, so the opcode byte exists.
    const std::uint8_t* command = input_.data() + cursor_;
    const std::size_t available = input_.size() - cursor_;
    const std::uint8_t op = command[0];
    if (is_shift_opcode(op))
        return run_shift(op);

    // Commands of the chips with the high-speed MPSSE only.
    const bool h_only =
        (op >= 0x8A && op <= 0x8F) || (op >= 0x94 && op <= 0x97) || op == 0x9C || op == 0x9D;
    // This first switch only sizes the command, so that nothing runs until all its arguments are
    // there.
    std::size_t args = 0;
    switch (op) {
    case 0x80:
    case 0x82:
    case 0x86:
    case 0x8F:
    case 0x9C:
    case 0x9D:
        args = 2;
        break;
    case 0x8E:
        args = 1;
        break;
    default:
        break;
    }
    // Comes before the length check, so a rejected opcode is answered at once and its would-be
    // arguments are parsed as commands.
    if (h_only && !high_speed_) {
        bad_command(op);
        cursor_ += 1;
        return true;
    }
    if (available < 1 + args)
        return false;
    const std::uint8_t a = args > 0 ? command[1] : 0;
    const std::uint8_t b = args > 1 ? command[2] : 0;
    const bool tms_level = (value_ >> pin_tms) & 1u;
    const bool tdi_level = (value_ >> pin_tdi) & 1u;

    switch (op) {
    case 0x80:
        // Replaces the low half only: with value_ at 0x1200 and a at 0x08 the new value is 0x1208.
        // Command 0x82 does the same for the high half.
        set_pins(static_cast<std::uint16_t>((value_ & 0xFF00u) | a),
                 static_cast<std::uint16_t>((direction_ & 0xFF00u) | b));
        break;
    case 0x82:
        set_pins(static_cast<std::uint16_t>((value_ & 0x00FFu) | (a << 8)),
                 static_cast<std::uint16_t>((direction_ & 0x00FFu) | (b << 8)));
        break;
    case 0x81:
        output_.push_back(read_pins(0));
        break;
    case 0x83:
        output_.push_back(read_pins(8));
        break;
    case 0x84:
        loopback_ = true;
        break;
    case 0x85:
        loopback_ = false;
        break;
    case 0x86:
        divisor_ = static_cast<std::uint16_t>(a | (b << 8));
        break;
    case 0x87:
        // Answers are handed to the host as soon as they exist.
        break;
    case 0x88:
    case 0x89:
        // 0x88 wants a high level and 0x89 a low one. On a mismatch the cursor still moves past
        // this command, but the loop in write() then stops.
        if (gpiol1() != (op == 0x88))
            stalled_ = true;
        break;
    case 0x8A:
        divide_by_5_ = false;
        break;
    case 0x8B:
        divide_by_5_ = true;
        break;
    case 0x8C:
        three_phase_ = true;
        break;
    case 0x8D:
        three_phase_ = false;
        break;
    case 0x8E:
        // The low three bits hold the count minus one: 0 gives one clock, 7 gives eight.
        for (unsigned i = 0; i <= (a & 0x07u); ++i)
            clock_once(tms_level, tdi_level);
        break;
    case 0x8F: {
        // The argument is a byte count minus one: a = 1 and b = 0 give 16 clocks.
        std::size_t count = ((static_cast<std::size_t>(a) | (b << 8)) + 1u) * 8u;
        for (std::size_t i = 0; i < count; ++i)
            clock_once(tms_level, tdi_level);
        break;
    }
    case 0x94:
    case 0x95:
        // Clock until GPIOL1 is high (0x94) or low (0x95); nothing here changes GPIOL1 while
        // clocking, so the level it has now decides: done at once, or clocking for ever.
        if (gpiol1() != (op == 0x94))
            stalled_ = true;
        break;
    case 0x9C:
    case 0x9D: {
        std::size_t count = ((static_cast<std::size_t>(a) | (b << 8)) + 1u) * 8u;
        // The level is tested before each clock, so none is made if it already matches (high for
        // 0x9C, low for 0x9D). The count bounds the wait, so this command never stalls the
        // channel.
        for (std::size_t i = 0; i < count && gpiol1() != (op == 0x9C); ++i)
            clock_once(tms_level, tdi_level);
        break;
    }
    case 0x96:
        adaptive_ = true;
        break;
    case 0x97:
        adaptive_ = false;
        break;
    default:
        bad_command(op);
        break;
    }
    // args is 0 for an unknown opcode, so parsing resumes at the very next byte.
    cursor_ += 1 + args;
    return true;
}

} // namespace xq_testing
