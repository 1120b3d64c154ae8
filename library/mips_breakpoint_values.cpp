/*
 * Turns a breakpoint number and action, or a watched access, into the bits that go in MIPS debug
 * registers. BreakpointActionUpdate picks a field layout from the register index and yields bits
 * to clear and bits to set. The two data-compare functions mark the byte lanes to leave out and
 * shift the value to the lanes the access covers. Results depend on the arguments alone, with no
 * state kept between calls.
 */
#include "library/mips_breakpoint_values.h"

#include <algorithm>

namespace {

constexpr std::uint32_t instruction_action_register = 7702;
constexpr std::uint32_t data_action_register = 7703;
// Each action register holds two breakpoints; breakpoint i lives in register i / 2.
constexpr std::uint32_t instruction_action_registers[] = {7702, 7705, 7712, 7713};
constexpr std::uint32_t data_action_registers[] = {7703, 7707};
constexpr std::uint32_t trace_instruction_control = 223;
constexpr std::uint32_t trace_data_control = 255;

// Four registers of two breakpoints give numbers 0 to 7, and two data registers give 0 to 3.
// paired_action indexes the arrays without a check, so these limits must change together with the
// arrays.
constexpr std::uint32_t highest_instruction_action = 7;
constexpr std::uint32_t highest_data_action = 3;
// Nine three-bit fields fill bits 0 to 26, which keeps them below the enables in bits 28 and 29.
constexpr std::uint32_t highest_trace_breakpoint = 8;
constexpr std::uint32_t highest_plain_breakpoint = 14;

// Both trace control enables, set with every trace breakpoint action.
constexpr std::uint32_t trace_enables = 0x30000000;
constexpr std::uint32_t plain_enable = 0x10000000;

struct ActionField {
    // Bits to clear before value is ORed in. A bit that value sets need not be listed, as with
    // code 7, which clears nothing.
    std::uint32_t mask;
    std::uint32_t value;
};
// By action code 0 to 7.
constexpr ActionField action_fields[] = {{7, 0}, {7, 1}, {1, 0}, {7, 3},
                                         {3, 4}, {7, 5}, {5, 4}, {0, 7}};

// ANDing with all ones and ORing in zero writes back the value that was read.
constexpr BreakpointActionChange no_change(std::uint32_t register_index) {
    return {register_index, 0xFFFFFFFFu, 0};
}

// Odd breakpoints use the upper half of the register. With the instruction registers, index 3 and
// action 3 give register 7705, clear mask 0xFFF8FFFF and set bits 0x00030000.
BreakpointActionChange paired_action(const std::uint32_t* registers, std::uint32_t index,
                                     std::uint32_t action) {
    const std::uint32_t shift = (index & 1) != 0 ? 16 : 0;
    const ActionField field = action_fields[action & 7];
    return {registers[index / 2], ~(field.mask << shift), field.value << shift};
}

// Bit p set for each byte p below size (at most `bytes`) whose byte in the mask is 0xFF.
std::uint32_t ignored_lanes(std::uint64_t mask, std::uint64_t size, std::uint64_t bytes) {
    std::uint32_t lanes = 0;
    // The cap also keeps the shift below the width of the mask when size is large.
    const std::uint64_t count = std::min(size, bytes);
    for (std::uint64_t p = 0; p < count; ++p) {
        // A partly set byte does not count: mask 0x00FF00F0 with size 4 yields only lane 2.
        if (((mask >> (8 * p)) & 0xFF) == 0xFF) {
            lanes |= 1u << p;
        }
    }
    return lanes;
}

} // namespace

BreakpointActionChange BreakpointActionUpdate(std::uint32_t register_index, std::uint32_t index,
                                              std::uint32_t action) {
    switch (register_index) {
    case instruction_action_register:
        return index <= highest_instruction_action
                   ? paired_action(instruction_action_registers, index, action)
                   : no_change(register_index);
    case data_action_register:
        return index <= highest_data_action ? paired_action(data_action_registers, index, action)
                                            : no_change(register_index);
    case trace_instruction_control:
    case trace_data_control:
        if (index > highest_trace_breakpoint) {
            return no_change(register_index);
        }
        // The action is not masked here, so it must be 0 to 7 to stay in its own field. Index 2
        // with action 5 clears 0x1C0 and sets 0x30000140.
        return {register_index, ~(7u << (3 * index)), (action << (3 * index)) | trace_enables};
    default:
        if (index > highest_plain_breakpoint) {
            return no_change(register_index);
        }
        // Only action 1 turns the breakpoint's bit on; other actions leave it cleared, while the
        // shared enable is set either way.
        return {register_index, ~(1u << index), plain_enable | (action == 1 ? 1u << index : 0)};
    }
}

std::uint64_t SwapForSize(std::uint64_t value, std::uint64_t size) {
    switch (size) {
    case 2:
        return __builtin_bswap16(static_cast<std::uint16_t>(value));
    case 4:
        return __builtin_bswap32(static_cast<std::uint32_t>(value));
    case 8:
        return __builtin_bswap64(value);
    default:
        return value;
    }
}

DataCompareValue DataCompareValue64(std::uint64_t address, std::uint64_t value, std::uint64_t size,
                                    std::uint64_t ignore_mask, bool big_endian) {
    // Value and mask are reversed together so that each mask byte still belongs to its value byte.
    if (big_endian) {
        value = SwapForSize(value, size);
        ignore_mask = SwapForSize(ignore_mask, size);
    }
    const std::uint32_t ignored = ignored_lanes(ignore_mask, size, 8);
    const std::uint32_t offset = static_cast<std::uint32_t>(address & 0xF);
    // Inverted sense: a 0 bit marks a lane the access covers. Size 2 at offset 12 leaves bits 12
    // and 13 clear, giving lane masks 0xFF and 0xCF when nothing is ignored.
    std::uint32_t compared = 0;
    switch (size) {
    case 1:
        compared = ~(0x1u << offset);
        break;
    case 2:
        compared = ~(0x3u << offset);
        break;
    case 4:
        compared = ~(0xFu << offset);
        break;
    case 8:
        compared = ~(0xFFu << offset);
        break;
    default:
        break;
    }
    const std::uint32_t lanes = (ignored << offset) | compared;
    DataCompareValue result{lanes & 0xFF, (lanes >> 8) & 0xFF, 0, 0};
    // Address bit 3 selects the half that receives the value; the other half stays 0.
    if ((address & 8) == 0) {
        result.value_low = value << (8 * offset);
    } else {
        result.value_high = value << (8 * (address & 7));
    }
    return result;
}

DataCompareValue DataCompareValue32(std::uint32_t address, std::uint32_t value, std::uint32_t size,
                                    std::uint32_t ignore_mask, bool big_endian) {
    const std::uint32_t ignored = ignored_lanes(ignore_mask, size, 4);
    const int offset = static_cast<int>(address & 3);
    std::uint32_t compared = 0;
    // Where the access's first byte lies among the four lanes. A big-endian halfword at offset 3
    // starts one lane below lane 0: it is placed one lane down instead of shifted by -1.
    int lane = offset;
    if (size == 1) {
        // Big-endian lanes count down from 3, so a byte at offset 1 is compared in lane 2.
        compared = big_endian ? ~(8u >> offset) : ~(1u << offset);
        lane = big_endian ? 3 - offset : offset;
    } else if (size == 2) {
        compared = big_endian ? ~(12u >> offset) : ~(3u << offset);
        lane = big_endian ? 2 - offset : offset;
    }
    const std::uint32_t all_lanes = 0xF;
    std::uint32_t placed = ignored;
    std::uint64_t wide = value;
    // Shifting a full set of ignored lanes would bring zeros in and make some lanes compared
    // again, so it is kept whole.
    if (ignored != all_lanes) {
        placed = lane >= 0 ? ignored << lane : ignored >> -lane;
    }
    wide = lane >= 0 ? wide << (8 * lane) : wide >> (-8 * lane);
    return {(compared | placed) & all_lanes, 0, wide, 0};
}
