/*
 * Holds the registers of a core's instruction and data hardware breakpoints and decides, before an
 * instruction runs, whether one of them stops it. The constructor turns the comparator counts and
 * the optional complex profile into masks of writable bits, and writes keep only the bits under
 * them, so the matching code need not ask again whether a comparator has a feature. read and write
 * share one address decoder, comparator_register. breaks_before tests the instruction bank and
 * then the data bank against those registers, and on the way counts down pass counters, sets
 * status bits and records the cause of a break.
 */
#include "testing/mips_board/hardware_triggers.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace xq_testing {

namespace {

// The control bits that both kinds of comparator store; a write drops bits outside its kind's
// mask.
constexpr std::uint32_t common_control =
    trigger_control::be | trigger_control::te | trigger_control::thread_qualified |
    trigger_control::tc_use | trigger_control::asid_use | trigger_control::tc_mask;
constexpr std::uint32_t instruction_control = common_control;
constexpr std::uint32_t data_control = common_control | trigger_control::ivm |
                                       trigger_control::blm_mask | trigger_control::no_lb |
                                       trigger_control::no_sb | trigger_control::bai_mask;
// Writable only on instruction comparators that range_capable accepts, which is why they are not
// part of instruction_control.
constexpr std::uint32_t range_control =
    trigger_control::range_enable | trigger_control::range_outside;
constexpr std::uint32_t block_size = 0x1000;
constexpr std::uint32_t asid_bits = 0xFFu;
constexpr std::uint32_t priming_field_bits = 0xFu;
// TraceIBPC and TraceDBPC: three bits per comparator for the first nine, and bits 29..28.
constexpr unsigned trace_fields = 9;
constexpr unsigned trace_field_bits = 3;
constexpr std::uint32_t trace_enables = 3u << 28;
constexpr unsigned preconditions_per_comparator = 4;
constexpr unsigned conditions_per_register = 4;
constexpr std::uint32_t precondition_register_bytes = 8;
// The kind of a precondition entry (bits 5..4).
constexpr std::uint32_t condition_instruction = 1u << 4;
constexpr std::uint32_t condition_data = 2u << 4;

// With neither bit set a comparator is skipped entirely: it sets no status and uses up no pass
// count. With te alone it sets its status bit but does not stop the core.
bool takes_part(std::uint32_t control) {
    return (control & (trigger_control::be | trigger_control::te)) != 0;
}

std::uint32_t status_word(unsigned count, std::uint32_t break_status) {
    // Without comparators the whole register reads 0, including the ASID support bit.
    if (count == 0) {
        return 0;
    }
    return trigger_status::asid_supported | (count << trigger_status::count_shift) | break_status;
}

// The writable bits of an index field that names one of count comparators.
std::uint32_t index_field(unsigned count) {
    // Finds the smallest width that can hold count - 1: 4 comparators give 2 bits and mask 3, 5
    // give 3 bits and mask 7. A single comparator gives mask 0, as there is nothing to choose.
    unsigned bits = 0;
    while ((1u << bits) < count) {
        ++bits;
    }
    return (1u << bits) - 1u;
}

std::uint32_t trace_field_mask(unsigned count) {
    // The limit of nine keeps the fields in bits 26..0, below the enables. Four comparators give
    // 0xFFF for the fields and 0x30000FFF in all.
    const unsigned fields = std::min(count, trace_fields);
    return ((1u << (trace_field_bits * fields)) - 1u) | trace_enables;
}

// The precondition registers a PrCnd field of these writable bits selects from.
unsigned precondition_registers(std::uint32_t field) {
    // The field is a condition number and each register lists four conditions. A field with bit 3
    // can reach 16 conditions and needs four registers, one topped by bit 2 reaches 8 and needs
    // two, and a smaller nonzero one needs a single register.
    if (field >= 8) {
        return 4;
    }
    if (field >= 4) {
        return 2;
    }
    return field >= 1 ? 1 : 0;
}

} // namespace

hardware_triggers::hardware_triggers(unsigned instruction_comparators, unsigned data_comparators,
                                     bool big_endian,
                                     const std::optional<complex_trigger_profile>& complex)
    : big_endian_(big_endian), complex_(complex) {
    // Larger requests are cut to max_comparators without an error; the count then bounds every
    // index into the bank's comparators.
    instruction_.count = std::min(instruction_comparators, max_comparators);
    data_.count = std::min(data_comparators, max_comparators);
    // The masks computed below matter only with a profile: comparator_register, precondition and
    // the CP0 accessors test complex_ before they serve the registers concerned.
    if (!complex_) {
        return;
    }
    const complex_trigger_profile& p = *complex_;
    const unsigned counter_bits = std::clamp(p.pass_counter_bits, 1u, 32u);
    // Shifting a 64-bit one keeps a width of 32 defined and yields 0xFFFFFFFF; a width of 8 yields
    // 0xFF. A mask of 0 stands for no pass counters, and the decoder and the feature word both
    // test it that way.
    pass_counter_mask_ =
        p.pass_counters ? static_cast<std::uint32_t>((std::uint64_t{1} << counter_bits) - 1) : 0;
    const std::uint32_t priming =
        p.priming ? (p.priming_field & priming_field_bits) << complex_control::priming_shift : 0;
    std::uint32_t qualifier = 0;
    // A qualifier names a data comparator, so without any there is nothing to select and the bits
    // stay unwritable.
    if (p.qualifiers && data_.count != 0) {
        qualifier = complex_control::qualified |
                    (index_field(data_.count) << complex_control::qualifier_shift);
    }
    // A tuple pairs an instruction comparator with a data comparator, so both banks must have one.
    const bool tuples = p.tuples && instruction_.count != 0 && data_.count != 0;
    instruction_.complex_writable =
        priming | qualifier | (tuples ? complex_control::complex_enable : 0);
    data_.complex_writable = priming | qualifier;
    // Only the data side stores the tuple's partner, hence the field is sized by the number of
    // instruction comparators.
    if (tuples) {
        data_.complex_writable |= complex_control::complex_enable | complex_control::tuple |
                                  (index_field(instruction_.count) << complex_control::tuple_shift);
    }
    instruction_.trace_writable = trace_field_mask(instruction_.count);
    data_.trace_writable = trace_field_mask(data_.count);
}

bool hardware_triggers::claims(std::uint32_t offset) noexcept {
    // Whole ranges are claimed, gaps included: an offset in them without a register reads 0 and
    // ignores writes.
    return (offset >= trigger_offsets::ibs && offset < trigger_offsets::dbs + block_size) ||
           (offset >= trigger_offsets::cbtc && offset < trigger_offsets::preconditions_end);
}

bool hardware_triggers::range_capable(unsigned instruction_comparator) const noexcept {
    // Bit n of instruction_ranges stands for comparator n, so 0b0101 gives ranges to comparators 0
    // and 2. The bound of 32 keeps the shift defined.
    return complex_ && instruction_comparator < 32 &&
           ((complex_->instruction_ranges >> instruction_comparator) & 1u) != 0;
}

// Decodes an offset into a slot: where the word is stored, which bits a write may change and which
// bits always read as set. A null word means that no such register exists. Self is const when
// called from read and mutable from write, so one decoder serves both and they cannot disagree
// about the layout.
template <typename Self>
auto hardware_triggers::comparator_register(Self& self, std::uint32_t offset) noexcept {
    using word = std::conditional_t<std::is_const_v<Self>, const std::uint32_t, std::uint32_t>;
    slot<word> none;
    if (offset < trigger_offsets::ibs || offset >= trigger_offsets::dbs + block_size) {
        return none;
    }
    const bool instruction = offset < trigger_offsets::dbs;
    auto& b = instruction ? self.instruction_ : self.data_;
    const std::uint32_t within =
        offset - (instruction ? trigger_offsets::ibs : trigger_offsets::dbs);
    if (within < trigger_offsets::first_comparator) {
        return none;
    }
    // The quotient picks the comparator and the remainder the register in it: first_comparator + 2
    // * comparator_stride + mask is the mask of comparator 2.
    const std::uint32_t index =
        (within - trigger_offsets::first_comparator) / trigger_offsets::comparator_stride;
    if (index >= b.count) {
        return none;
    }
    auto& c = b.comparators[index];
    const std::uint32_t field =
        (within - trigger_offsets::first_comparator) % trigger_offsets::comparator_stride;
    const std::uint32_t all = ~std::uint32_t{0};
    switch (field) {
    case trigger_offsets::address:
        return slot<word>{&c.address, all, 0};
    case trigger_offsets::mask:
        return slot<word>{&c.mask, all, 0};
    case trigger_offsets::asid:
        return slot<word>{&c.asid, all, 0};
    case trigger_offsets::control:
        if (!instruction) {
            return slot<word>{&c.control, data_control, 0};
        }
        if (self.range_capable(index)) {
            return slot<word>{&c.control, instruction_control | range_control,
                              trigger_control::range_implemented};
        }
        return slot<word>{&c.control, instruction_control, 0};
    default:
        break;
    }
    // Has to come before the complex_ test, because data comparators have a value register without
    // a profile too.
    if (!instruction && field == trigger_offsets::value) {
        return slot<word>{&c.value, all, 0};
    }
    if (!self.complex_) {
        return none;
    }
    // The same feature sits at a different offset in each kind of comparator, so the kind must be
    // part of the comparison.
    if (field == (instruction ? trigger_offsets::instruction_complex_control
                              : trigger_offsets::data_complex_control)) {
        return slot<word>{&c.complex_control, b.complex_writable, 0};
    }
    if (self.pass_counter_mask_ != 0 &&
        field == (instruction ? trigger_offsets::instruction_pass_counter
                              : trigger_offsets::data_pass_counter)) {
        return slot<word>{&c.pass_counter, self.pass_counter_mask_, 0};
    }
    return none;
}

// These registers are computed on each read from the comparator counts and the profile; nothing is
// stored for them.
std::uint32_t hardware_triggers::precondition(std::uint32_t offset) const noexcept {
    if (!complex_ || !complex_->priming || offset < trigger_offsets::preconditions ||
        offset >= trigger_offsets::preconditions_end) {
        return 0;
    }
    const bool instruction = offset < trigger_offsets::data_preconditions;
    const std::uint32_t within = offset - (instruction ? trigger_offsets::preconditions
                                                       : trigger_offsets::data_preconditions);
    const unsigned index = within / trigger_offsets::precondition_stride;
    const unsigned reg =
        (within % trigger_offsets::precondition_stride) / precondition_register_bytes;
    const bank& own = instruction ? instruction_ : data_;
    const bank& other = instruction ? data_ : instruction_;
    // Also refuses registers that the priming field is too narrow to select, so software sees only
    // conditions it can choose.
    if (index >= own.count || within % precondition_register_bytes != 0 ||
        reg >= preconditions_per_comparator ||
        reg >= precondition_registers(complex_->priming_field & priming_field_bits)) {
        return 0;
    }
    // Condition 0 is none; then the other kind's comparators, then the own kind's others.
    std::vector<std::uint32_t> conditions{0};
    const std::uint32_t own_kind = instruction ? condition_instruction : condition_data;
    const std::uint32_t other_kind = instruction ? condition_data : condition_instruction;
    for (unsigned n = 0; n < other.count; ++n) {
        conditions.push_back(other_kind | n);
    }
    for (unsigned n = 0; n < own.count; ++n) {
        if (n != index) {
            conditions.push_back(own_kind | n);
        }
    }
    std::uint32_t value = 0;
    // Packs four conditions per register, lowest byte first. For instruction comparator 1 of 4
    // with 2 data comparators the list is 0, 0x20, 0x21, 0x10, 0x12, 0x13: register 0 reads
    // 0x10212000 and register 1 reads 0x00001312. Places past the end of the list read 0, the same
    // as no condition.
    for (unsigned entry = 0; entry < conditions_per_register; ++entry) {
        const std::size_t condition = reg * conditions_per_register + entry;
        if (condition < conditions.size()) {
            value |= conditions[condition] << (8 * entry);
        }
    }
    return value;
}

std::uint32_t hardware_triggers::read(std::uint32_t offset) const noexcept {
    if (offset == trigger_offsets::ibs) {
        return status_word(instruction_.count, instruction_.status);
    }
    if (offset == trigger_offsets::dbs) {
        return status_word(data_.count, data_.status);
    }
    if (offset == trigger_offsets::cbtc) {
        if (!complex_) {
            return 0;
        }
        return (pass_counter_mask_ != 0 ? complex_features::pass_counters : 0) |
               (complex_->tuples ? complex_features::tuples : 0) |
               (complex_->qualifiers ? complex_features::qualifiers : 0) |
               (complex_->priming ? complex_features::priming : 0);
    }
    if (offset >= trigger_offsets::preconditions) {
        return precondition(offset);
    }
    const slot<const std::uint32_t> reg = comparator_register(*this, offset);
    // The fixed bits are added on reading, so they show whatever was last written.
    return reg.word != nullptr ? *reg.word | reg.fixed : 0;
}

void hardware_triggers::write(std::uint32_t offset, std::uint32_t value) noexcept {
    if (offset == trigger_offsets::ibs || offset == trigger_offsets::dbs) {
        // Break status bits are cleared by writing 0 and kept by writing 1.
        bank& b = offset == trigger_offsets::ibs ? instruction_ : data_;
        // With status bits 0b0101 set, writing 0b0100 leaves 0b0100. Writing 1 to a clear bit does
        // not set it, and bits outside the break status mask are not touched.
        b.status &= value | ~trigger_status::break_status_mask;
        return;
    }
    const slot<std::uint32_t> reg = comparator_register(*this, offset);
    if (reg.word != nullptr) {
        *reg.word = value & reg.writable;
    }
}

std::optional<std::uint32_t> hardware_triggers::read_cp0(unsigned reg,
                                                         unsigned sel) const noexcept {
    // An empty result tells the caller that the register does not exist here, which differs from
    // one that holds 0; write_cp0 reports the same with false.
    if (!complex_ || reg != trigger_cp0::reg) {
        return std::nullopt;
    }
    if (sel == trigger_cp0::trace_ibpc) {
        return instruction_.trace_control;
    }
    if (sel == trigger_cp0::trace_dbpc) {
        return data_.trace_control;
    }
    return std::nullopt;
}

bool hardware_triggers::write_cp0(unsigned reg, unsigned sel, std::uint32_t value) noexcept {
    if (!complex_ || reg != trigger_cp0::reg ||
        (sel != trigger_cp0::trace_ibpc && sel != trigger_cp0::trace_dbpc)) {
        return false;
    }
    bank& b = sel == trigger_cp0::trace_ibpc ? instruction_ : data_;
    b.trace_control = value & b.trace_writable;
    return true;
}

// Uses the same test as breaks_before, so false means a call to that would match nothing and
// change no state.
bool hardware_triggers::armed() const noexcept {
    for (const bank* b : {&instruction_, &data_}) {
        for (unsigned i = 0; i < b->count; ++i) {
            if (takes_part(b->comparators[i].control)) {
                return true;
            }
        }
    }
    return false;
}

bool hardware_triggers::instruction_matches(unsigned index, std::uint64_t pc) const noexcept {
    const comparator& c = instruction_.comparators[index];
    const auto address = static_cast<std::uint32_t>(pc);
    // Bits set in the mask are ignored: address 0x80001000 with mask 0xFF matches a pc of
    // 0x80001044 but not 0x80001100.
    if ((c.control & trigger_control::range_enable) == 0) {
        return ((address ^ c.address) & ~c.mask) == 0;
    }
    // The range bits are kept only on a comparator that has them.
    const bool inside = address >= c.mask && address <= c.address;
    // In range mode the mask register is the lower bound and the address register the upper, both
    // inclusive. With 0x80001000 and 0x80001FFF, a pc of 0x80002000 is not inside and matches only
    // when range_outside is set.
    return inside != ((c.control & trigger_control::range_outside) != 0);
}

bool hardware_triggers::data_matches(const comparator& c,
                                     const board_data_access& access) const noexcept {
    if ((c.control & (access.store ? trigger_control::no_sb : trigger_control::no_lb)) != 0) {
        return false;
    }
    const auto address = static_cast<std::uint32_t>(access.address);
    // Only the word address is compared here; the two low bits are left to the byte lane logic
    // below.
    if (((address ^ c.address) & ~c.mask & ~3u) != 0) {
        return false;
    }
    // The lanes the access touches, and its value placed in them (this 32-bit core makes no
    // wider access; one would count as a word access of its low 32 bits).
    const unsigned size = std::min(access.size, 4u);
    // Rounds the position down to the access size, so a halfword at an address ending in 3 is
    // placed at 2.
    const unsigned offset = address & 3u & ~(size - 1u);
    // Lane 0 is the low byte of the bus word. A halfword at offset 2 touches lanes 2 and 3 (0xC)
    // with shift 16 on a little-endian core, and lanes 0 and 1 (0x3) with shift 0 on a big-endian
    // one.
    unsigned touched = 0;
    for (unsigned byte = 0; byte < size; ++byte) {
        touched |= 1u << (big_endian_ ? 3 - (offset + byte) : offset + byte);
    }
    const unsigned shift = 8 * (big_endian_ ? 4 - size - offset : offset);
    const auto on_bus = static_cast<std::uint32_t>(access.value << shift);

    const unsigned ignored = (c.control & trigger_control::bai_mask) >> trigger_control::bai_shift;
    // Drops the lanes the comparator ignores: touched 0xC with lane 2 ignored leaves 0x8. If none
    // is left, the access does not concern this comparator.
    const unsigned seen = touched & ~ignored & 0xFu;
    if (seen == 0) {
        return false;
    }
    const unsigned unmasked = (c.control & trigger_control::blm_mask) >> trigger_control::blm_shift;
    const unsigned compared = seen & ~unmasked & 0xFu;
    // With every remaining lane excluded from the comparison this is a pure address match, and ivm
    // has no effect on it.
    if (compared == 0) {
        return true;
    }
    // Widens each lane bit to a byte, so lanes 0x3 become 0x0000FFFF.
    std::uint32_t lane_mask = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
        if ((compared & (1u << lane)) != 0) {
            lane_mask |= 0xFFu << (8 * lane);
        }
    }
    const bool equal = ((on_bus ^ c.value) & lane_mask) == 0;
    // ivm turns the test round, so the comparator matches when the compared bytes differ from its
    // value.
    return equal != ((c.control & trigger_control::ivm) != 0);
}

// Changes the comparator although the method is const, so call it only once everything else has
// matched. A counter of 2 lets two matches pass and fires on the third; it then stays at 0 and
// later matches fire as well.
bool hardware_triggers::fires(comparator& c) const noexcept {
    if (c.pass_counter == 0) {
        return true;
    }
    // The match that empties the counter still passes: the next one fires.
    --c.pass_counter;
    return false;
}

bool hardware_triggers::breaks_before(std::uint64_t pc,
                                      const std::optional<board_data_access>& data,
                                      board_cpu& cpu) {
    // The ASID is read only when a comparator asks for it.
    std::optional<std::uint32_t> asid;
    // The value read is kept for the rest of the call, so several comparators cost a single read
    // and both banks see the same ASID.
    auto asid_matches = [&](const comparator& c) {
        if ((c.control & trigger_control::asid_use) == 0) {
            return true;
        }
        if (!asid) {
            asid = cpu.asid();
        }
        return (c.asid & asid_bits) == (*asid & asid_bits);
    };

    bool instruction_break = false;
    for (unsigned i = 0; i < instruction_.count; ++i) {
        comparator& c = instruction_.comparators[i];
        // fires must stay last: the short-circuit keeps a comparator that fails an earlier test
        // from using up a pass count. The loop does not stop at the first hit, so each comparator
        // that fires gets its status bit.
        if (!takes_part(c.control) || !instruction_matches(i, pc) || !asid_matches(c) ||
            !fires(c)) {
            continue;
        }
        instruction_.status |= 1u << i;
        instruction_break = instruction_break || (c.control & trigger_control::be) != 0;
    }
    // Returns before the data comparators are looked at. The instruction will not run yet, so its
    // access must not set their status or use up their pass counts.
    if (instruction_break) {
        last_cause_ = trigger_cause::instruction;
        return true;
    }
    if (!data) {
        return false;
    }
    bool data_break = false;
    for (unsigned i = 0; i < data_.count; ++i) {
        comparator& c = data_.comparators[i];
        if (!takes_part(c.control) || !asid_matches(c) || !data_matches(c, *data) || !fires(c)) {
            continue;
        }
        data_.status |= 1u << i;
        data_break = data_break || (c.control & trigger_control::be) != 0;
    }
    // The cause is recorded only for a match that stops the core; one with te alone leaves the
    // previous cause in place.
    if (data_break) {
        last_cause_ = data->store ? trigger_cause::data_store : trigger_cause::data_load;
    }
    return data_break;
}

// Clearing control is what disarms the comparators. Their address, mask, asid and value keep their
// contents but have no effect until control is written again.
void hardware_triggers::reset() noexcept {
    for (bank* b : {&instruction_, &data_}) {
        b->status = 0;
        b->trace_control = 0;
        for (comparator& c : b->comparators) {
            c.control = 0;
            c.complex_control = 0;
            c.pass_counter = 0;
        }
    }
}

} // namespace xq_testing
