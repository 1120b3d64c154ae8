/*
 * Translates between the three ways to denote a Korva register: its index, its unit and number,
 * and the specifier word that packs unit, number, thread and direction. register_table() lays out
 * a descriptor for each supported index; specifier_of() goes from index through that table to
 * encode_specifier(), and index_of_specifier() goes back through decode_specifier() and
 * index_of(). The arithmetic in index_of() must therefore mirror the table's layout. Addresses and
 * bit positions come from a constant set, either passed in or the shared current one, which is
 * held as an atomic pointer.
 */
#include "targets/korva_register_table.h"

#include "targets/korva_jov_register_tables.h"

#include <array>
#include <atomic>
#include <limits>

namespace targets {
namespace korva {

namespace {

using position = korva_constants::position;

// Attribute words: memory-moved read-write, memory read-write, register read-write, register
// read-only, hidden with memory, hidden.
constexpr std::uint32_t batched = 15;
constexpr std::uint32_t memory = 7;
constexpr std::uint32_t read_write = 6;
constexpr std::uint32_t read_only = 4;
constexpr std::uint32_t memory_only = 1;
constexpr std::uint32_t memory_read_only = 13;
constexpr std::uint32_t hidden = 0;

// Indexed by control register number, which is also the register index, so the order must follow
// CT.0 to CT.31.
constexpr std::uint32_t control_unit_attributes[32] = {
    batched, memory,  memory,  memory,  batched,     batched,     batched,     batched,
    batched, batched, batched, memory,  batched,     batched,     batched,     batched,
    memory,  memory,  memory,  memory,  memory_only, memory_only, memory_only, memory_read_only,
    batched, batched, batched, batched, memory,      batched,     batched,     batched,
};

// Holds a pointer and not a copy. It starts at a valid set, so current_constants() can dereference
// it without a null check.
std::atomic<const korva_constants*> current{&korvaip_constants};

// A shift by the width or more is left with nothing rather than undefined.
std::uint32_t shifted_left(std::uint32_t value, std::uint32_t shift) {
    return shift < 32 ? value << shift : 0;
}
std::uint32_t shifted_right(std::uint32_t value, std::uint32_t shift) {
    return shift < 32 ? value >> shift : 0;
}

// Collects descriptors in the order they are added, not by index. Adding more than
// register_table_size throws std::out_of_range from at(); adding fewer leaves default descriptors
// at the end of the array, so the calls and the size must change together.
class table_writer {
public:
    void add(std::uint32_t index, std::uint32_t unit, std::uint32_t address,
             std::uint32_t attributes) {
        registers::descriptor& d = descriptors_.at(count_++);
        d.idx = index;
        d.sz = 4;
        d.attr = attributes;
        d.unit = unit;
        // The field has two meanings: a memory address for the control unit, a register number for
        // other units. specifier_of() relies on this split.
        d.address = TargetAddress(address, TargetAddress::kind_32);
        d.shift = 0;
    }
    // Registers first to first + count - 1 are numbers 0 up of the unit.
    void add_unit(std::uint32_t first, std::uint32_t count, std::uint32_t unit,
                  std::uint32_t attributes) {
        for (std::uint32_t n = 0; n < count; ++n) {
            add(first + n, unit, n, attributes);
        }
    }
    // Four accumulator halves: indexes first, first + 2, ..., numbers from number on.
    void add_accumulators(std::uint32_t first, std::uint32_t unit, std::uint32_t number,
                          std::uint32_t attributes) {
        // The step of 2 skips the other kind of half in between: first 161 with number 24 gives
        // indexes 161, 163, 165 and 167 for numbers 24 to 27.
        for (std::uint32_t k = 0; k < 4; ++k) {
            add(first + 2 * k, unit, number + k, attributes);
        }
    }
    std::size_t count() const { return count_; }
    const std::array<registers::descriptor, register_table_size>& descriptors() const {
        return descriptors_;
    }

private:
    std::array<registers::descriptor, register_table_size> descriptors_{};
    std::size_t count_ = 0;
};

} // namespace

// Only the 32 control registers depend on the thread; breakpoint and watchpoint addresses are the
// same for every thread. Some named indexes get no descriptor here: 192 to 215, 253, 254, 315 to
// 318 and 320 to 327.
boost::shared_ptr<registers::table> register_table(const korva_constants& constants,
                                                   std::uint32_t thread) {
    const auto& v = constants.values;
    table_writer t;
    // Register 3 of thread 2 thus lies at T0UCTREG0 + 2 * TnUCTRX_STRIDE + 3 * TXUCTREGn_STRIDE.
    const std::uint32_t thread_area = v[position::T0UCTREG0] + thread * v[position::TnUCTRX_STRIDE];
    for (std::uint32_t n = 0; n < 32; ++n) {
        t.add(n, unit::control, thread_area + n * v[position::TXUCTREGn_STRIDE],
              control_unit_attributes[n]);
    }
    // The triggers in register-number order; numbers 5 and 6 are indexes 38 and 37.
    constexpr std::uint32_t trigger_indexes[8] = {32, 33, 34, 35, 36, 38, 37, 39};
    // Ordered by trigger number like the indexes above, so the hidden entries are numbers 5 and 7,
    // which are indexes 38 and 39.
    constexpr std::uint32_t trigger_attributes[8] = {read_only, read_write, read_only, read_write,
                                                     read_only, hidden,     read_only, hidden};
    for (std::uint32_t n = 0; n < 8; ++n) {
        t.add(trigger_indexes[n], unit::trigger, n, trigger_attributes[n]);
    }
    t.add_unit(40, 2, unit::pc, read_write);
    t.add_unit(48, 16, unit::a0, read_write);
    t.add_unit(64, 16, unit::a1, read_write);
    t.add_unit(80, 32, unit::d0, read_write);
    t.add_unit(112, 32, unit::d1, read_write);
    t.add_unit(144, 16, unit::dsp_extension, read_write);

    constexpr std::uint32_t dsp_d0 = unit::dsp_extension | unit::d0;
    constexpr std::uint32_t dsp_d1 = unit::dsp_extension | unit::d1;
    t.add_accumulators(160, dsp_d0, 16, read_write);
    t.add_accumulators(176, dsp_d1, 16, read_write);
    t.add_accumulators(161, dsp_d0, 24, read_write);
    t.add_accumulators(177, dsp_d1, 24, read_write);
    // The upper four copies of each accumulator, such as indexes 168 to 174 here, are present in
    // the table but hidden.
    t.add_accumulators(168, dsp_d0, 20, hidden);
    t.add_accumulators(184, dsp_d1, 20, hidden);
    t.add_accumulators(169, dsp_d0, 28, hidden);
    t.add_accumulators(185, dsp_d1, 28, hidden);

    // The read and write ports: numbers 0 to 15 in runs of four, eight indexes apart.
    for (std::uint32_t n = 0; n < 16; ++n) {
        // Number 5 gives 216 + 8 + 1 = 225. The gap of four after each run is filled by the D1
        // ports below, where number 5 is index 229.
        t.add(216 + (n / 4) * 8 + n % 4, dsp_d0, n, read_write);
    }
    for (std::uint32_t n = 0; n < 16; ++n) {
        t.add(220 + (n / 4) * 8 + n % 4, dsp_d1, n, read_write);
    }

    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t offset = k * v[position::CODEBnXXXX_STRIDE];
        t.add(255 + 2 * k, unit::control, v[position::CODEB0ADDR] + offset, batched);
        t.add(256 + 2 * k, unit::control, v[position::CODEB0CTRL] + offset, batched);
    }
    for (std::uint32_t k = 0; k < 2; ++k) {
        const std::uint32_t offset = k * v[position::DATAWnXXXX_STRIDE];
        for (std::uint32_t r = 0; r < 6; ++r) {
            // Adding r to the position works only while DATAW0ADDR to DATAW0DMASK1 stay
            // consecutive in the enum, in the order of the watchpoint register names.
            t.add(263 + 6 * k + r, unit::control, v[position::DATAW0ADDR + r] + offset, batched);
        }
    }
    t.add_unit(248, 5, unit::trace, hidden);
    t.add_unit(291, 16, unit::fx, read_write);
    return registers::make_table(t.descriptors(), abi::korva);
}

std::uint32_t encode_specifier(const korva_constants& constants, std::uint32_t thread,
                               std::uint32_t unit, std::uint32_t number, bool read) {
    const auto& v = constants.values;
    // No field is masked, so a number or thread too large for its field would spill into its
    // neighbour. The unit is shifted whole, with its dsp_extension part; decoding gives the same
    // unit back only if that part lands on TXUXXRXRQ_DSPEXT_BIT.
    std::uint32_t specifier = shifted_left(unit, v[position::TXUXXRXRQ_UXX_S]) |
                              shifted_left(number, v[position::TXUXXRXRQ_RX_S]) |
                              shifted_left(thread, v[position::TXUXXRXRQ_TX_S]);
    if (read) {
        specifier |= v[position::TXUXXRXRQ_RDnWR_BIT];
    }
    return specifier;
}

specifier_fields decode_specifier(const korva_constants& constants, std::uint32_t specifier) {
    const auto& v = constants.values;
    specifier_fields fields;
    fields.unit =
        shifted_right(specifier & v[position::TXUXXRXRQ_UXX_BITS], v[position::TXUXXRXRQ_UXX_S]);
    // The extension flag is read separately from the unit field and added back, giving the
    // combined codes that index_of() switches on.
    if ((specifier & v[position::TXUXXRXRQ_DSPEXT_BIT]) != 0) {
        fields.unit += unit::dsp_extension;
    }
    fields.number =
        shifted_right(specifier & v[position::TXUXXRXRQ_RX_BITS], v[position::TXUXXRXRQ_RX_S]);
    fields.thread =
        shifted_right(specifier & v[position::TXUXXRXRQ_TX_BITS], v[position::TXUXXRXRQ_TX_S]);
    fields.read = (specifier & v[position::TXUXXRXRQ_RDnWR_BIT]) != 0;
    return fields;
}

// The number is not checked against the size of its unit: number 32 of d0 gives 112, the first D1
// register. Callers must pass a number that exists in the unit. A unit code without a case gives
// -1.
std::int32_t index_of(std::uint32_t unit_code, std::uint32_t number) {
    std::uint64_t index;
    // Widened so that a huge number cannot wrap into a valid index: in 32 bits, 80 + 0xFFFFFFFF
    // would be 79, while here it exceeds the signed limit and gives -1.
    const std::uint64_t n = number;
    switch (unit_code) {
    case unit::control:
        index = n;
        break;
    case unit::d0:
        index = 80 + n;
        break;
    case unit::d1:
        index = 112 + n;
        break;
    case unit::a0:
        index = 48 + n;
        break;
    case unit::a1:
        index = 64 + n;
        break;
    case unit::pc:
        index = 40 + n;
        break;
    case unit::trigger:
        // Undoes the exchange of numbers 5 and 6 made by trigger_indexes in register_table().
        index = n == 5 ? 38 : n == 6 ? 37 : 32 + n;
        break;
    case unit::fx:
        index = 291 + n;
        break;
    case unit::dsp_extension:
        index = 144 + n;
        break;
    case unit::dsp_extension | unit::d0:
    case unit::dsp_extension | unit::d1: {
        const bool d1 = unit_code == (unit::dsp_extension | unit::d1);
        if (n < 16) {
            // Ports in runs of four, the D1 runs four places after the D0 runs.
            index = (d1 ? 220 : 216) + (n / 4) * 8 + n % 4;
        } else if (n < 24) {
            // Doubling undoes the alternation of accumulator halves: D0 number 18 gives 36 + 128 =
            // 164.
            index = 2 * n + (d1 ? 144 : 128);
        } else {
            // The other halves sit on odd indexes: D1 number 25 gives 50 + 129 = 179.
            index = 2 * n + (d1 ? 129 : 113);
        }
        break;
    }
    default:
        return -1;
    }
    // Numbers far beyond any register would not fit the signed result.
    return index > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? -1
               : static_cast<std::int32_t>(index);
}

// The thread and direction in the specifier are dropped, so specifiers for different threads give
// the same index.
std::int32_t index_of_specifier(std::uint32_t specifier) {
    const specifier_fields fields = decode_specifier(current_constants(), specifier);
    return index_of(fields.unit, fields.number);
}

std::uint32_t specifier_of(std::uint32_t index, std::uint32_t thread, bool read) {
    // The set is fetched once and used for both the table and the encoding, so a concurrent switch
    // of sets cannot mix two layouts.
    const korva_constants& constants = current_constants();
    // Thread 0 serves for any thread, because the only thread-dependent fields are control
    // addresses, which are replaced below. Each call builds a whole table, which matters in a
    // tight loop.
    const auto table = register_table(constants, 0);
    if (!table->contains(index)) {
        return 0;
    }
    const registers::descriptor& d = table->lookup(index);
    // Outside the control unit this is already the port number: index 38 gives 5 and index 165
    // gives 26.
    std::uint32_t number = static_cast<std::uint32_t>(d.address.value);
    if (d.unit == unit::control) {
        // These registers hold a memory address, not a register number. The control registers
        // are numbers 0 to 31 of the control unit on the port; the breakpoint and watchpoint
        // registers have no port number.
        if (index >= 32) {
            return 0;
        }
        number = index;
    }
    return encode_specifier(constants, thread, d.unit, number, read);
}

const korva_constants& current_constants() {
    return *current.load();
}

void set_current_constants(const korva_constants& constants) {
    // Only the address is kept, so the set must outlive its use as the current one. Tables built
    // earlier keep the addresses they were built with.
    current.store(&constants);
}

} // namespace korva
} // namespace targets
