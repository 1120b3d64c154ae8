#include "testing/mips_board/hardware_triggers.h"

#include <algorithm>
#include <type_traits>

namespace xq_testing {

namespace {

constexpr std::uint32_t common_control =
    trigger_control::be | trigger_control::te | trigger_control::thread_qualified |
    trigger_control::tc_use | trigger_control::asid_use | trigger_control::tc_mask;
constexpr std::uint32_t instruction_control = common_control;
constexpr std::uint32_t data_control = common_control | trigger_control::ivm |
                                       trigger_control::blm_mask | trigger_control::no_lb |
                                       trigger_control::no_sb | trigger_control::bai_mask;
constexpr std::uint32_t block_size = 0x1000;
constexpr std::uint32_t asid_bits = 0xFFu;

bool takes_part(std::uint32_t control) {
    return (control & (trigger_control::be | trigger_control::te)) != 0;
}

std::uint32_t status_word(unsigned count, std::uint32_t break_status) {
    if (count == 0) {
        return 0;
    }
    return trigger_status::asid_supported | (count << trigger_status::count_shift) | break_status;
}

} // namespace

hardware_triggers::hardware_triggers(unsigned instruction_comparators, unsigned data_comparators,
                                     bool big_endian)
    : big_endian_(big_endian) {
    instruction_.count = std::min(instruction_comparators, max_comparators);
    data_.count = std::min(data_comparators, max_comparators);
}

bool hardware_triggers::claims(std::uint32_t offset) noexcept {
    return offset >= trigger_offsets::ibs && offset < trigger_offsets::dbs + block_size;
}

template <typename Self>
auto* hardware_triggers::find(Self& self, std::uint32_t offset) noexcept {
    using word = std::conditional_t<std::is_const_v<Self>, const std::uint32_t, std::uint32_t>;
    word* none = nullptr;
    if (!claims(offset)) {
        return none;
    }
    const bool instruction = offset < trigger_offsets::dbs;
    auto& b = instruction ? self.instruction_ : self.data_;
    const std::uint32_t within =
        offset - (instruction ? trigger_offsets::ibs : trigger_offsets::dbs);
    if (within == 0) {
        return &b.status;
    }
    if (within < trigger_offsets::first_comparator) {
        return none;
    }
    const std::uint32_t index =
        (within - trigger_offsets::first_comparator) / trigger_offsets::comparator_stride;
    if (index >= b.count) {
        return none;
    }
    auto& c = b.comparators[index];
    switch ((within - trigger_offsets::first_comparator) % trigger_offsets::comparator_stride) {
    case trigger_offsets::address:
        return &c.address;
    case trigger_offsets::mask:
        return &c.mask;
    case trigger_offsets::asid:
        return &c.asid;
    case trigger_offsets::control:
        return &c.control;
    case trigger_offsets::value:
        return instruction ? none : &c.value;
    default:
        return none;
    }
}

std::uint32_t hardware_triggers::read(std::uint32_t offset) const noexcept {
    if (offset == trigger_offsets::ibs) {
        return status_word(instruction_.count, instruction_.status);
    }
    if (offset == trigger_offsets::dbs) {
        return status_word(data_.count, data_.status);
    }
    const std::uint32_t* reg = find(*this, offset);
    return reg != nullptr ? *reg : 0;
}

void hardware_triggers::write(std::uint32_t offset, std::uint32_t value) noexcept {
    std::uint32_t* reg = find(*this, offset);
    if (reg == nullptr) {
        return;
    }
    const bool instruction = offset < trigger_offsets::dbs;
    bank& b = instruction ? instruction_ : data_;
    if (reg == &b.status) {
        // Break status bits are cleared by writing 0 and kept by writing 1.
        b.status &= value | ~trigger_status::break_status_mask;
        return;
    }
    const std::uint32_t within =
        offset - (instruction ? trigger_offsets::ibs : trigger_offsets::dbs);
    if ((within - trigger_offsets::first_comparator) % trigger_offsets::comparator_stride ==
        trigger_offsets::control) {
        value &= instruction ? instruction_control : data_control;
    }
    *reg = value;
}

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

bool hardware_triggers::data_matches(const comparator& c,
                                     const board_data_access& access) const noexcept {
    if ((c.control & (access.store ? trigger_control::no_sb : trigger_control::no_lb)) != 0) {
        return false;
    }
    const auto address = static_cast<std::uint32_t>(access.address);
    if (((address ^ c.address) & ~c.mask & ~3u) != 0) {
        return false;
    }
    // The lanes the access touches, and its value placed in them (this 32-bit core makes no
    // wider access; one would count as a word access of its low 32 bits).
    const unsigned size = std::min(access.size, 4u);
    const unsigned offset = address & 3u & ~(size - 1u);
    unsigned touched = 0;
    for (unsigned byte = 0; byte < size; ++byte) {
        touched |= 1u << (big_endian_ ? 3 - (offset + byte) : offset + byte);
    }
    const unsigned shift = 8 * (big_endian_ ? 4 - size - offset : offset);
    const auto on_bus = static_cast<std::uint32_t>(access.value << shift);

    const unsigned ignored = (c.control & trigger_control::bai_mask) >> trigger_control::bai_shift;
    const unsigned seen = touched & ~ignored & 0xFu;
    if (seen == 0) {
        return false;
    }
    const unsigned unmasked = (c.control & trigger_control::blm_mask) >> trigger_control::blm_shift;
    const unsigned compared = seen & ~unmasked & 0xFu;
    if (compared == 0) {
        return true;
    }
    std::uint32_t lane_mask = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
        if ((compared & (1u << lane)) != 0) {
            lane_mask |= 0xFFu << (8 * lane);
        }
    }
    const bool equal = ((on_bus ^ c.value) & lane_mask) == 0;
    return equal != ((c.control & trigger_control::ivm) != 0);
}

bool hardware_triggers::breaks_before(std::uint64_t pc,
                                      const std::optional<board_data_access>& data,
                                      board_cpu& cpu) {
    // The ASID is read only when a comparator asks for it.
    std::optional<std::uint32_t> asid;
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
        const comparator& c = instruction_.comparators[i];
        if (!takes_part(c.control) ||
            ((static_cast<std::uint32_t>(pc) ^ c.address) & ~c.mask) != 0 || !asid_matches(c)) {
            continue;
        }
        instruction_.status |= 1u << i;
        instruction_break = instruction_break || (c.control & trigger_control::be) != 0;
    }
    if (instruction_break) {
        last_cause_ = trigger_cause::instruction;
        return true;
    }
    if (!data) {
        return false;
    }
    bool data_break = false;
    for (unsigned i = 0; i < data_.count; ++i) {
        const comparator& c = data_.comparators[i];
        if (!takes_part(c.control) || !asid_matches(c) || !data_matches(c, *data)) {
            continue;
        }
        data_.status |= 1u << i;
        data_break = data_break || (c.control & trigger_control::be) != 0;
    }
    if (data_break) {
        last_cause_ = data->store ? trigger_cause::data_store : trigger_cause::data_load;
    }
    return data_break;
}

void hardware_triggers::reset() noexcept {
    for (bank* b : {&instruction_, &data_}) {
        b->status = 0;
        for (comparator& c : b->comparators) {
            c.control = 0;
        }
    }
}

} // namespace xq_testing
