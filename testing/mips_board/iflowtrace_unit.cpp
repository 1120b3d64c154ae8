/*
 * Presents a trace control block as drseg words. The block keeps the memory, both pointers and the
 * wrap flag, while the unit itself stores only the control and trigger words. Loads go through
 * peek(), with read() adding the pointer advance, and stores go through write(), which turns IFCTL
 * and the wrap bit into the block's control B. Register accesses hold the block's guard, and the
 * private helpers rely on their caller holding it.
 */
#include "testing/mips_board/iflowtrace_unit.h"

#include <mutex>
#include <stdexcept>

namespace xq_testing {

namespace {

// The TCBCONFIG whose SZ field gives the memory its size.
std::uint32_t config_for(std::uint32_t memory_bytes) {
    // The size field counts doublings from 256 bytes: 1024 is 1 << (8 + 2), so it gives 2. Zero or
    // a size between powers of two matches no step and throws.
    for (std::uint32_t size = 0; size <= tcb_config_size_mask; ++size) {
        if ((std::uint64_t{1} << (8 + size)) == memory_bytes) {
            return size << tcb_config_size_shift;
        }
    }
    throw std::invalid_argument(
        "an iFlowtrace memory holds a power of two from 256 bytes to 8 MiB");
}

} // namespace

iflowtrace_unit::iflowtrace_unit(std::uint32_t memory_bytes)
    : block_(std::make_shared<trace_control_block>(config_for(memory_bytes))) {}

std::uint32_t iflowtrace_unit::write_pointer() const {
    const bool wrapped =
        (block_->control_value(trace_control_block::control::b) & tcb_control_b::buffer_full) != 0;
    return static_cast<std::uint32_t>(block_->read_register(tcb_number::write_pointer)) |
           (wrapped ? iflowtrace_wrapped : 0u);
}

// Control B is replaced whole, so the caller must pass the wrap state in; otherwise changing the
// enable bits would lose it.
void iflowtrace_unit::update_block(bool wrapped) {
    const bool on = (control_ & (ifctl::on | ifctl::enabled)) == (ifctl::on | ifctl::enabled);
    block_->set_control(trace_control_block::control::b,
                        (on ? tcb_control_b::trace_enable : 0u) |
                            (wrapped ? tcb_control_b::buffer_full : 0u));
}

std::optional<std::uint32_t> iflowtrace_unit::peek(std::uint32_t offset) const {
    const std::lock_guard<std::mutex> held(block_->guard());
    switch (offset) {
    case iflowtrace_offset::trace_word:
    case iflowtrace_offset::trace_word_high: {
        // The read pointer counts bytes and the memory is indexed in 64-bit words, so pointer 16
        // selects word 2.
        const std::uint64_t at = block_->read_register(tcb_number::read_pointer);
        const std::uint64_t word = block_->memory()[at / 8];
        return static_cast<std::uint32_t>(offset == iflowtrace_offset::trace_word ? word
                                                                                  : word >> 32);
    }
    case iflowtrace_offset::read_pointer:
        return static_cast<std::uint32_t>(block_->read_register(tcb_number::read_pointer));
    case iflowtrace_offset::write_pointer:
        return write_pointer();
    case iflowtrace_offset::control:
        return control_;
    case iflowtrace_offset::instruction_triggers:
        return instruction_triggers_;
    case iflowtrace_offset::data_triggers:
        return data_triggers_;
    case iflowtrace_offset::control2:
        return control2_;
    default:
        return std::nullopt;
    }
}

std::optional<std::uint32_t> iflowtrace_unit::read(std::uint32_t offset) {
    const std::optional<std::uint32_t> value = peek(offset);
    if (value && offset == iflowtrace_offset::trace_word) {
        // peek() has already released the guard, which a thread must not lock twice. The register
        // read here is made only for its effect on the read pointer; its result is dropped.
        const std::lock_guard<std::mutex> held(block_->guard());
        block_->read_register(tcb_number::trace_word);
    }
    return value;
}

bool iflowtrace_unit::write(std::uint32_t offset, std::uint32_t value) {
    const std::lock_guard<std::mutex> held(block_->guard());
    const bool wrapped =
        (block_->control_value(trace_control_block::control::b) & tcb_control_b::buffer_full) != 0;
    switch (offset) {
    case iflowtrace_offset::trace_word:
    case iflowtrace_offset::trace_word_high:
        return true;
    case iflowtrace_offset::read_pointer:
        block_->write_register(tcb_number::read_pointer, value);
        return true;
    case iflowtrace_offset::write_pointer:
        // Bit 31 is split off as the wrap flag: 0x80000010 sets pointer 0x10 and marks the buffer
        // full.
        block_->write_register(tcb_number::write_pointer, value & ~iflowtrace_wrapped);
        update_block((value & iflowtrace_wrapped) != 0);
        return true;
    case iflowtrace_offset::control:
        // Writing 0x3000B stores 0x10003: off-chip and the written revision are cleared, then the
        // fixed revision is put in.
        control_ = (value & ~(ifctl::off_chip | ifctl::revision_mask)) | ifctl::revision;
        update_block(wrapped);
        return true;
    case iflowtrace_offset::instruction_triggers:
        instruction_triggers_ = value;
        return true;
    case iflowtrace_offset::data_triggers:
        data_triggers_ = value;
        return true;
    case iflowtrace_offset::control2:
        control2_ = value;
        return true;
    default:
        return false;
    }
}

debug_unit::drseg_words iflowtrace_unit::drseg_words() {
    return {[this](std::uint32_t offset, bool consume) {
                // A load that does not consume leaves the read pointer in place.
                return consume ? read(offset) : peek(offset);
            },
            [this](std::uint32_t offset, std::uint32_t value) { write(offset, value); }};
}

} // namespace xq_testing
