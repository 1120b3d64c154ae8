#include "targets/register_descriptor_tables.h"

#include <cstdint>

// The register set a simulated MIPS processor starts from, produced at compile time from its
// runs of registers.

namespace {

using registers::descriptor;

constexpr std::uint32_t crwm = registers::attribute::c | registers::attribute::readable |
                               registers::attribute::writable | registers::attribute::m;
constexpr std::uint32_t rwm =
    registers::attribute::readable | registers::attribute::writable | registers::attribute::m;

// Register units of the processor model.
constexpr std::uint32_t fpu_control_unit = 2;
constexpr std::uint32_t general_unit = 16;
constexpr std::uint32_t accumulator_unit = 17;
constexpr std::uint32_t pc_unit = 18;
constexpr std::uint32_t single_unit = 19;
constexpr std::uint32_t double_unit = 20;
constexpr std::uint32_t dsp_control_unit = 21;
constexpr std::uint32_t vector_unit = 27;
constexpr std::uint32_t msa_control_unit = 28;

class builder {
public:
    constexpr void row(std::uint32_t index, std::uint32_t size, std::uint32_t attr,
                       std::uint32_t unit, std::uint32_t address) {
        if (next_ >= rows_.size()) {
            throw "more MIPS processor registers than rows";
        }
        TargetAddress where;
        where.value = address;
        where.kind = TargetAddress::kind_32;
        rows_[next_++] = descriptor{index, size, attr, unit, where, 0};
    }
    // count registers from first_index, each size bytes after the previous one.
    constexpr void run(std::uint32_t count, std::uint32_t first_index, std::uint32_t size,
                       std::uint32_t attr, std::uint32_t unit) {
        for (std::uint32_t n = 0; n < count; ++n) {
            row(first_index + n, size, attr, unit, size * n);
        }
    }
    constexpr std::size_t position() const { return next_; }
    constexpr const std::array<descriptor, mips_processor_register_count>& rows() const {
        return rows_;
    }

private:
    std::array<descriptor, mips_processor_register_count> rows_{};
    std::size_t next_ = 0;
};

// Index and control register number of fir, fccr, fenr, fexr and fcsr.
struct fpu_control {
    std::uint32_t index;
    std::uint32_t number;
};
constexpr fpu_control fpu_controls[] = {{67, 0}, {68, 25}, {70, 28}, {69, 26}, {71, 31}};

// hi1, lo1 to hi3, lo3: the accumulator pairs lie 12 bytes apart after hi and lo.
constexpr std::uint32_t extra_accumulator_addresses[] = {12, 16, 24, 28, 36, 40};

constexpr std::array<descriptor, mips_processor_register_count> build() {
    builder b;
    b.run(32, 0, 4, crwm, general_unit);    // r0-r31
    b.row(66, 4, rwm, pc_unit, 0);          // pc
    b.row(64, 4, rwm, accumulator_unit, 0); // hi
    b.row(65, 4, rwm, accumulator_unit, 4); // lo
    for (std::uint32_t n = 0; n < 6; ++n) {
        b.row(328 + n, 4, rwm, accumulator_unit, extra_accumulator_addresses[n]);
    }
    b.row(334, 4, rwm, dsp_control_unit, 0); // dspcontrol
    b.run(32, 32, 4, rwm, single_unit);      // f0-f31
    b.run(32, 335, 8, rwm, double_unit);     // d0-d31
    for (const fpu_control& f : fpu_controls) {
        b.row(f.index, 4, crwm, fpu_control_unit, 4 * (0x10000 + f.number));
    }
    b.run(32, 367, 16, crwm, vector_unit);    // w0-w31
    b.run(8, 399, 4, crwm, msa_control_unit); // msair to msaunmap
    if (b.position() != mips_processor_register_count) {
        throw "fewer MIPS processor registers than rows";
    }
    return b.rows();
}

} // namespace

constexpr std::array<registers::descriptor, mips_processor_register_count>
    mips_processor_registers = build();
