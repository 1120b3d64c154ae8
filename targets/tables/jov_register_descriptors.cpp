#include "targets/register_descriptor_tables.h"

#include <cstdint>

// The Jov register set is regular: a data, an operand and an address group for the core, the
// same groups again for each of the eight vector units, and the whole set once more through the
// indirect register window. The rows are produced from those groups at compile time, so the
// array is constant data.

namespace {

using registers::descriptor;

// Access paths (descriptor units) besides the register units of the core and vector units.
constexpr std::uint32_t control_block = 0xFFFFFFFFu; // memory-mapped control registers
constexpr std::uint32_t call_stack = 0xFFFFFFFEu;    // hardware call stack, by entry number
constexpr std::uint32_t fixed_value = 0xFFFFFFFDu;   // answered without target access
constexpr std::uint32_t window = 0xFFFFFFFCu;        // indirect register window
constexpr std::uint32_t none = 0;                    // placeholder rows

constexpr std::uint32_t address_unit = 16;
constexpr std::uint32_t data_unit = 32;
constexpr std::uint32_t operand_unit = 48;
constexpr std::uint32_t vector_units = 8;
constexpr std::uint32_t window_base = 0x80000000u;
constexpr std::uint32_t window_unit_stride = 0x10000u;

constexpr std::uint32_t read_write =
    registers::attribute::readable | registers::attribute::writable;

class builder {
public:
    constexpr void row(std::uint32_t size, std::uint32_t unit, std::uint64_t address,
                       std::int32_t shift) {
        TargetAddress where;
        where.value = address;
        where.kind = TargetAddress::kind_32;
        append(descriptor{0, size, read_write, unit, where, shift});
    }
    // A register that has a name but no access path.
    constexpr void placeholder() { append(descriptor{0, 4, 0, none, TargetAddress(), 0}); }
    // count registers at first, first + step, ...
    constexpr void run(std::uint32_t count, std::uint32_t unit, std::uint64_t first,
                       std::uint64_t step, std::int32_t shift, std::uint32_t size = 4) {
        for (std::uint32_t k = 0; k < count; ++k) {
            row(size, unit, first + step * k, shift);
        }
    }
    constexpr std::size_t position() const { return next_; }
    constexpr const std::array<descriptor, jov_register_descriptor_count>& rows() const {
        return rows_;
    }

private:
    constexpr void append(descriptor d) {
        if (next_ >= rows_.size()) {
            throw "more Jov register rows than indexes";
        }
        d.idx = static_cast<std::uint32_t>(next_);
        rows_[next_++] = d;
    }

    std::array<descriptor, jov_register_descriptor_count> rows_{};
    std::size_t next_ = 0;
};

// DP0-15, DM0-15, DS0-3.
constexpr void data_group(builder& b, std::uint32_t unit) {
    b.run(16, unit, 0x00, 1, 4);
    b.run(16, unit, 0x10, 1, 4);
    b.run(4, unit, 0x20, 1, 26, 1);
}

// OPADD, OMULr, OMULi, OACCr, OACCi, OCOMBr, OCOMBi, OCOMBNORM, OCOMBNORMEVEN, OSCALE, OFNS,
// OFNSNORM.
constexpr void operand_group(builder& b, std::uint32_t unit) {
    b.run(8, unit, 0x00, 1, 4);
    b.run(8, unit, 0x09, 2, 4);
    b.run(8, unit, 0x08, 2, 4);
    b.run(8, unit, 0x19, 2, 4);
    b.run(8, unit, 0x18, 2, 4);
    b.run(4, unit, 0x29, 2, 4);
    b.run(4, unit, 0x28, 2, 4);
    b.run(4, unit, 0x3c, 1, 0);
    for (int k = 0; k < 4; ++k) {
        b.placeholder();
    }
    b.run(4, unit, 0x30, 1, 4);
    b.run(4, unit, 0x34, 1, 4);
    b.run(4, unit, 0x38, 1, 0);
}

// AP0-7, AO0-7, AI0-3, AM0-3, MOD, L1R-L3R, L1-L3, (L1RTN-L3RTN), SHO, MHO, (SWP, PC); the
// parenthesised registers exist only in the core's own long form.
constexpr void address_group(builder& b, std::uint32_t unit, bool long_form) {
    b.run(8, unit, 0x00, 1, 0);
    b.run(8, unit, 0x08, 1, 0);
    b.run(4, unit, 0x10, 1, 0);
    b.run(4, unit, 0x14, 1, 0);
    b.row(4, unit, 0x1c, 0);
    b.run(3, unit, 0x18, 1, 0);
    b.run(3, unit, 0x21, 1, 0);
    if (long_form) {
        b.run(3, unit, 0x24, 1, 0);
    }
    b.row(4, unit, 0x1b, 0);
    b.row(4, unit, 0x1e, 0);
    if (long_form) {
        b.row(4, unit, 0x1d, 0);
        b.row(4, unit, 0x20, 0);
    }
}

// The data, operand and address registers of one vector unit seen through the window.
constexpr void window_group(builder& b, std::uint32_t vector_unit) {
    const std::uint64_t base = window_base + window_unit_stride * vector_unit;
    b.run(16, window, base + 0x40, 1, 4);
    b.run(16, window, base + 0x50, 1, 4);
    b.run(4, window, base + 0x60, 1, 0, 1);

    b.run(8, window, base + 0x120, 1, 4);
    b.run(8, window, base + 0x140, 1, 4);
    b.run(8, window, base + 0x148, 1, 4);
    b.run(8, window, base + 0x150, 1, 4);
    b.run(8, window, base + 0x158, 1, 4);
    b.run(4, window, base + 0x180, 1, 4);
    b.run(4, window, base + 0x188, 1, 4);
    b.run(4, window, base + 0x198, 1, 0);
    for (int k = 0; k < 4; ++k) {
        b.placeholder();
    }
    b.run(4, window, base + 0x128, 1, 4);
    b.run(4, window, base + 0x130, 1, 4);
    b.run(4, window, base + 0x134, 1, 0);

    b.run(8, window, base + 0x00, 1, 0);
    b.run(8, window, base + 0x08, 1, 0);
    b.run(4, window, base + 0x10, 1, 0);
    b.run(4, window, base + 0x14, 1, 0);
    b.row(4, window, base + 0x1c, 0);
    b.run(3, window, base + 0x18, 1, 0);
    b.row(4, window, base + 0x1b, 0);
    b.row(4, window, base + 0x1e, 0);
}

struct single {
    std::uint32_t size;
    std::uint32_t unit;
    std::uint32_t address;
};

// CONTROL to VUEN.
constexpr single control_rows[] = {
    {4, control_block, 0x004}, // CONTROL
    {4, control_block, 0x010}, // SYS_IRQ_CTRL
    {4, control_block, 0x014}, // SYS_IRQ_STATUS
    {4, control_block, 0x01c}, // SYS_IRQ_DMA_CTRL
    {4, control_block, 0x020}, // SYS_IRQ_DMA_STATUS
    {4, control_block, 0xfe0}, // CORE_ID
    {4, control_block, 0xff0}, // CORE_REV
    {4, control_block, 0xf20}, // CODE_START
    {4, control_block, 0xf24}, // CODE_LEN
    {4, control_block, 0xf08}, // RAMN_START
    {4, control_block, 0xf0c}, // RAMN_LEN
    {4, control_block, 0xf00}, // RAMW_START
    {4, control_block, 0xf04}, // RAMW_LEN
    {4, control_block, 0xf18}, // PERIP_START
    {4, control_block, 0xf1c}, // PERIP_LEN
    {4, control_block, 0xf10}, // MMR_START
    {4, control_block, 0xf14}, // MMR_LEN
    {4, control_block, 0x180}, // BREAK_POINT
    {4, control_block, 0x094}, // SINGLE_STEP
    {4, control_block, 0x12c}, // STACK_STATUS
    {4, control_block, 0x120}, // STACK_ADDR
    {4, control_block, 0x124}, // STACK_PC_DATA
    {4, control_block, 0x128}, // STACK_ARG_DATA
    {2, call_stack, 0},        // STACK_USED
    {2, call_stack, 0},        // STACK_TOP_INDEX
};

constexpr single late_control_rows[] = {
    {4, control_block, 0x184}, // BREAK2_POINT
    {4, control_block, 0x188}, // BREAK3_POINT
    {4, control_block, 0x18c}, // BREAK4_POINT
    {4, control_block, 0x130}, // STACK_INTSTAT
};

constexpr single enable_rows[] = {
    {4, control_block, 0x090}, // DEBUG_ENABLE
    {4, control_block, 0x100}, // REG_RD_ENABLE
    {4, control_block, 0x104}, // REG_WR_ENABLE
    {4, control_block, 0x134}, // VU_SELECT
    {4, address_unit, 0x01f},  // VUEN
};

// Window addresses of the registers after the vector-unit blocks, CP.EN to OCOMBSUM1I, as runs
// of consecutive addresses.
struct tail_run {
    std::uint32_t count;
    std::uint32_t first;
};

constexpr tail_run window_tail[] = {
    {1, 0x01f}, // CP.EN
    {3, 0x0a1}, // FRACOFFSETQ1516, FRACINCQ1516, FRACADDRLOOPSEL
    {1, 0x0a8}, // MINMAXCTRL
    {3, 0x0b8}, // MEMPROTENABLE, MEMPROTLOWADDRESS, MEMPROTHIGHADDRESS
    {1, 0x1a7}, // UPDATECOMBSUM
    {1, 0x1aa}, // MINMAXPOS
    {1, 0x1a8}, // MINMAXPOSOVERALL
    {1, 0x1ab}, // MINMAXVALUE
    {1, 0x1a9}, // MINMAXVALUEOVERALL
    {1, 0x1af}, // UPDATEMINMAX
    {8, 0x080}, // AP0BASE to AP7BASE
    {8, 0x088}, // AP0LOOP to AP7LOOP
    {8, 0x090}, // AP0MULT to AP7MULT
    {3, 0x098}, // L1RLENGTH to L3RLENGTH
    {3, 0x09c}, // L1ROFFSET to L3ROFFSET
    {3, 0x0b0}, // L1SUBOVERRIDE to L3SUBOVERRIDE
    {3, 0x0b4}, // L1SUBUSED to L3SUBUSED
    {1, 0x1a0}, // OCOMBSUM0R
    {1, 0x1a4}, // OCOMBSUM1R
    {1, 0x1a1}, // OCOMBSUM0I
    {1, 0x1a5}, // OCOMBSUM1I
};

template <std::size_t N>
constexpr void singles(builder& b, const single (&rows)[N]) {
    for (const single& s : rows) {
        b.row(s.size, s.unit, s.address, 0);
    }
}

constexpr std::array<descriptor, jov_register_descriptor_count> build() {
    builder b;
    data_group(b, data_unit);
    operand_group(b, operand_unit);
    address_group(b, address_unit, true);
    singles(b, control_rows);
    b.run(8, call_stack, 0, 1, 0);   // STACK_PC0-7
    b.run(8, call_stack, 0, 1, 0);   // STACK_ARG0-7
    b.run(10, fixed_value, 0, 0, 0); // memory geometry
    singles(b, late_control_rows);
    b.run(8, call_stack, 0, 1, 0); // STACK_INTSTAT0-7
    singles(b, enable_rows);
    for (std::uint32_t v = 0; v < vector_units; ++v) {
        data_group(b, data_unit + 1 + v);
        operand_group(b, operand_unit + 1 + v);
        address_group(b, address_unit + 1 + v, false);
    }
    b.row(4, window, window_base + 0x1d, 0); // CP_SWP
    b.row(4, window, window_base + 0x9f, 0); // CP_PC
    for (std::uint32_t v = 0; v < vector_units; ++v) {
        window_group(b, v);
    }
    for (const tail_run& r : window_tail) {
        b.run(r.count, window, window_base + r.first, 1, 0);
    }
    if (b.position() != jov_register_descriptor_count) {
        throw "fewer Jov register rows than indexes";
    }
    return b.rows();
}

} // namespace

constexpr std::array<registers::descriptor, jov_register_descriptor_count>
    jov_register_descriptors = build();
