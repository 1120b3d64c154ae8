#pragma once

// The register contents that program MIPS hardware breakpoints: the read-modify-write of a
// breakpoint's trigger action, and the byte-lane mask and value of a data-value compare for the
// 32-bit and the 64-bit debug register sets. Pure functions: the caller reads and writes the
// registers.

#include <cstdint>

// Read the register, AND it with clear_mask, OR in set_bits, write it back.
struct BreakpointActionChange {
    std::uint32_t register_index;
    std::uint32_t clear_mask;
    std::uint32_t set_bits;
};

// A lane bit set means that byte of the value is not compared.
struct DataCompareValue {
    std::uint32_t lane_mask_low;
    std::uint32_t lane_mask_high;
    std::uint64_t value_low;
    std::uint64_t value_high;
};

// The change that gives breakpoint `index` the action `action` (0 to 7) in register
// `register_index` (223 or 255 for the trace breakpoint controls, 7702 for the instruction and
// 7703 for the data breakpoint action registers, any other for a plain enable register). The
// action registers hold two breakpoints each, so the change may name the register of a later
// pair. An index the register does not serve gives a change that changes nothing.
BreakpointActionChange BreakpointActionUpdate(std::uint32_t register_index, std::uint32_t index,
                                              std::uint32_t action);

// For 64-bit debug registers: the lanes and value of an access of `size` bytes at `address`
// comparing `value`, not comparing the bytes whose byte in `ignore_mask` is 0xFF.
DataCompareValue DataCompareValue64(std::uint64_t address, std::uint64_t value, std::uint64_t size,
                                    std::uint64_t ignore_mask, bool big_endian);

// The same for 32-bit debug registers.
DataCompareValue DataCompareValue32(std::uint32_t address, std::uint32_t value, std::uint32_t size,
                                    std::uint32_t ignore_mask, bool big_endian);

// The value with its bytes reversed within an access of size 2, 4 or 8 (the bytes above the
// size cleared); any other size leaves it as it is.
std::uint64_t SwapForSize(std::uint64_t value, std::uint64_t size);
