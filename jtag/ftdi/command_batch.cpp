#include "jtag/ftdi/command_batch.h"

#include <algorithm>
#include <stdexcept>

namespace ftdi {

namespace {

const char* const bad_new_state = "Bad new jtag state for state machine";
const char* const bad_current_state = "Bad current jtag state for state machine";
const char* const not_enough_bytes = "Not enough bytes to decode output";
const char* const empty_scan = "A scan needs at least one bit";
const char* const bad_tms_clocks = "A closing TMS move has 1 to 7 clocks";

constexpr std::uint32_t ft2232c_base_clock = 12000000;
constexpr std::uint32_t h_chip_base_clock = 60000000;
constexpr std::uint16_t max_divisor = 0xFFFF;

// Seven clocks with TMS high put every TAP into Test-Logic-Reset from any state.
constexpr std::uint8_t reset_pattern = 0x7F;
constexpr std::uint32_t reset_clocks = 7;

struct tms_path {
    std::uint8_t pattern; // TMS levels, first clock in bit 0
    std::uint8_t clocks;
};

// [from][to] over Test-Logic-Reset, Run-Test/Idle, Pause-DR, Pause-IR, Shift-DR, Shift-IR.
// Moves to the state itself go round the machine once (Run-Test/Idle idles five clocks), and
// Shift-IR to Run-Test/Idle gives one idle clock more than Shift-DR does. There is no path
// between the Shift states: every scan goes back to Run-Test/Idle.
constexpr int state_count = 6;
constexpr tms_path paths[state_count][state_count] = {
    {{0x01, 1}, {0x00, 1}, {0x0A, 5}, {0x16, 6}, {0x02, 4}, {0x06, 5}},
    {{0x07, 3}, {0x00, 5}, {0x05, 4}, {0x0B, 5}, {0x01, 3}, {0x03, 4}},
    {{0x1F, 5}, {0x03, 3}, {0x17, 6}, {0x2F, 7}, {0x01, 2}, {0x0F, 6}},
    {{0x1F, 5}, {0x03, 3}, {0x17, 6}, {0x2F, 7}, {0x07, 5}, {0x01, 2}},
    {{0x1F, 5}, {0x03, 3}, {0x01, 2}, {0x2F, 7}, {0x00, 0}, {0x00, 0}},
    {{0x1F, 5}, {0x03, 4}, {0x17, 6}, {0x01, 2}, {0x00, 0}, {0x00, 0}},
};

jtag_state shift_state(bool data_register) {
    return data_register ? jtag_state::shift_dr : jtag_state::shift_ir;
}

// One TMS command of 1 to 7 clocks appended to `to`; nothing for any other count.
void append_tms_command(byte_vector& to, std::uint32_t clocks, std::uint8_t data, bool read) {
    if (clocks < 1 || clocks > mpsse::max_tms_clocks) {
        return;
    }
    to.push_back(read ? mpsse::read_write_tms : mpsse::write_tms);
    to.push_back(static_cast<std::uint8_t>(clocks - 1));
    to.push_back(data);
}

// move_state's bytes appended to `to`; returns its clocks.
std::uint32_t append_move(byte_vector& to, jtag_state from, jtag_state target_state, unsigned tdi,
                          bool read) {
    const int target = static_cast<int>(target_state);
    int origin = static_cast<int>(from);
    if (target < 0 || target >= state_count) {
        throw std::logic_error(bad_new_state);
    }
    if (origin < 0 || origin > static_cast<int>(jtag_state::unknown)) {
        throw std::logic_error(bad_current_state);
    }
    if (from == jtag_state::unknown) {
        append_tms_command(to, reset_clocks, reset_pattern, false);
        if (target_state == jtag_state::test_logic_reset) {
            return reset_clocks;
        }
        origin = static_cast<int>(jtag_state::test_logic_reset);
    }
    const tms_path& path = paths[origin][target];
    const std::uint8_t data = static_cast<std::uint8_t>(path.pattern | ((tdi & 1u) << 7));
    append_tms_command(to, path.clocks, data, read);
    return path.clocks;
}

// shift_command's bytes appended to `to` (bit_count at least 1); returns the value's last bit.
unsigned append_shift(byte_vector& to, std::uint32_t bit_count, const zel::bitstream& value,
                      std::uint8_t opcode) {
    // The value's bytes, zero-padded to cover bit_count bits.
    const zel::small_buffer buffer = value.to_bytes();
    const auto byte_at = [&buffer](std::size_t i) -> std::uint8_t {
        return i < buffer.size() ? buffer[i] : std::uint8_t{0};
    };
    const std::uint32_t shifted = bit_count - 1;
    const std::uint32_t full = shifted / 8;
    const std::uint32_t rest = shifted % 8;
    for (std::uint32_t done = 0; done < full;) {
        const std::uint32_t chunk = std::min(full - done, mpsse::max_bytes_per_command);
        to.push_back(opcode);
        to.push_back(static_cast<std::uint8_t>((chunk - 1) & 0xFF));
        to.push_back(static_cast<std::uint8_t>((chunk - 1) >> 8));
        for (std::uint32_t i = done; i < done + chunk; ++i) {
            to.push_back(byte_at(i));
        }
        done += chunk;
    }
    if (rest > 0) {
        to.push_back(static_cast<std::uint8_t>(opcode | mpsse::bit_mode_flag));
        to.push_back(static_cast<std::uint8_t>(rest - 1));
        to.push_back(static_cast<std::uint8_t>(byte_at(full) & ~(1u << rest)));
    }
    return (byte_at(full) >> rest) & 1u;
}

std::size_t append_scan(command_batch& batch, bool data_register, const zel::bitstream& value,
                        bool read) {
    const std::uint32_t bit_count = value.length();
    if (bit_count == 0) {
        throw std::logic_error(empty_scan);
    }
    // The commands go straight into the batch: a scan makes no byte vectors of its own.
    byte_vector& commands = batch.commands;
    const jtag_state shift = shift_state(data_register);
    append_move(commands, jtag_state::run_test_idle, shift, 0, false);
    const unsigned last_bit = append_shift(commands, bit_count, value,
                                           read ? mpsse::read_write_bytes : mpsse::write_bytes);
    const std::uint32_t leave_clocks =
        append_move(commands, shift, jtag_state::run_test_idle, last_bit, read);
    if (!read) {
        return batch.reads.size();
    }
    pending_read pending;
    pending.bit_count = bit_count;
    pending.byte_count = read_back_bytes(bit_count);
    pending.tms_clocks = leave_clocks;
    batch.reads.push_back(pending);
    return batch.reads.size() - 1;
}

} // namespace

std::uint32_t base_clock(device_type type) {
    switch (type) {
    case device_type::ft2232h:
    case device_type::ft4232h:
        return h_chip_base_clock;
    default:
        return ft2232c_base_clock;
    }
}

clock_setting clock_divisor(device_type type, std::uint32_t requested_hz) {
    const std::uint64_t base = base_clock(type);
    // base / (2 (d + 1)) <= hz in integer division holds exactly when d >= base / (2 (hz + 1)).
    const std::uint64_t smallest = base / (2 * (std::uint64_t{requested_hz} + 1));
    clock_setting setting;
    setting.divisor = static_cast<std::uint16_t>(std::min<std::uint64_t>(smallest, max_divisor));
    setting.frequency = static_cast<std::uint32_t>(base / (2 * (setting.divisor + 1u)));
    return setting;
}

byte_vector clock_divisor_command(std::uint16_t divisor) {
    return {mpsse::set_clock_divisor, static_cast<std::uint8_t>(divisor & 0xFF),
            static_cast<std::uint8_t>(divisor >> 8)};
}

byte_vector gpio_command(std::uint16_t direction, std::uint16_t value) {
    direction =
        static_cast<std::uint16_t>((direction | pin::tck | pin::tdi | pin::tms) & ~pin::tdo);
    value = static_cast<std::uint16_t>((value | pin::tms) & ~(pin::tck | pin::tdi | pin::tdo));
    return {mpsse::set_low_gpio,
            static_cast<std::uint8_t>(value & 0xFF),
            static_cast<std::uint8_t>(direction & 0xFF),
            mpsse::set_high_gpio,
            static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(direction >> 8)};
}

shift_encoding shift_command(std::uint32_t bit_count, const zel::bitstream& value,
                             std::uint8_t opcode) {
    shift_encoding encoding;
    if (bit_count == 0) {
        return encoding;
    }
    encoding.last_bit = append_shift(encoding.bytes, bit_count, value, opcode);
    return encoding;
}

byte_vector tms_command(std::uint32_t clocks, std::uint8_t data, bool read) {
    byte_vector bytes;
    append_tms_command(bytes, clocks, data, read);
    return bytes;
}

move_encoding move_state(jtag_state from, jtag_state to, unsigned tdi, bool read) {
    move_encoding move;
    move.clocks = append_move(move.bytes, from, to, tdi, read);
    return move;
}

void append_write_scan(command_batch& batch, bool data_register, const zel::bitstream& value) {
    append_scan(batch, data_register, value, false);
}

std::size_t append_read_scan(command_batch& batch, bool data_register,
                             const zel::bitstream& value) {
    return append_scan(batch, data_register, value, true);
}

void append_idle_clocks(command_batch& batch, std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t clocks = std::min(count, mpsse::max_tms_clocks);
        append_tms_command(batch.commands, clocks, 0x00, false);
        count -= clocks;
    }
}

std::uint32_t read_back_bytes(std::uint32_t bit_count) {
    if (bit_count == 0) {
        return 0;
    }
    const std::uint32_t shifted = bit_count - 1;
    return shifted / 8 + (shifted % 8 != 0 ? 1 : 0) + 1;
}

zel::bitstream decode_read(std::uint32_t bit_count, std::uint32_t tms_clocks,
                           const byte_vector& reply) {
    return decode_read(bit_count, tms_clocks, reply.data(), reply.size());
}

zel::bitstream decode_read(std::uint32_t bit_count, std::uint32_t tms_clocks,
                           const std::uint8_t* reply, std::size_t size) {
    if (bit_count == 0) {
        return zel::bitstream();
    }
    const std::uint32_t needed = read_back_bytes(bit_count);
    if (size < needed) {
        throw std::logic_error(not_enough_bytes);
    }
    if (tms_clocks < 1 || tms_clocks > mpsse::max_tms_clocks) {
        throw std::logic_error(bad_tms_clocks);
    }
    const std::uint32_t shifted = bit_count - 1;
    const std::uint32_t full = shifted / 8;
    const std::uint32_t rest = shifted % 8;
    // Bit-mode and TMS reads arrive in the top of their byte.
    const std::uint8_t tms_byte = reply[needed - 1];
    const unsigned last_bit = (tms_byte >> (8 - tms_clocks)) & 1u;
    const unsigned bit_part = rest > 0 ? reply[needed - 2] >> (8 - rest) : 0;
    zel::small_buffer bytes(reply, full);
    const std::uint8_t top = static_cast<std::uint8_t>(bit_part | (last_bit << rest));
    bytes.append(&top, 1);
    return zel::bitstream::from_bytes(bytes, bit_count, false);
}

} // namespace ftdi
