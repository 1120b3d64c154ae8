#include "cores/access/tests/support/monitor_dbu_regs.h"

namespace access_testing {

namespace m64 = xq_testing::mips64;

namespace {

constexpr std::uint64_t drseg_base = 0xFFFFFFFFFF300000ull;
constexpr std::uint64_t drseg_bytes = 0x100000;
constexpr std::uint32_t debug_vector = 0x200;
constexpr std::uint32_t command_offset = 0xFC0;
constexpr std::uint32_t ready = 1u << 31;
constexpr std::uint32_t busy = 1u << 30;

constexpr std::uint64_t debug_dm = 1u << 30;
constexpr std::uint64_t debug_count_dm = 1u << 25;
constexpr unsigned dexccode_shift = 10;
constexpr std::uint64_t dexccode_mask = 0x1Fu << dexccode_shift;

constexpr unsigned size_code_shift = 12;

// Instructions a command may take: a compressed block of 64 KiB decodes in a few million.
constexpr std::size_t command_budget = 50000000;

} // namespace

monitor_dbu_regs::monitor_dbu_regs(bool big_endian, std::uint32_t size_code)
    : big_(big_endian), memory_(std::make_shared<m64::physical_memory>(big_endian)),
      debug_(debug_count_dm) {
    memory_->map_ram(0, ram_bytes);
    cpu_ = std::make_unique<m64::cpu>(m64::i6400_profile(big_endian), memory_);
    cpu_->reset();
    control = size_code << size_code_shift;
}

monitor_dbu_regs::~monitor_dbu_regs() = default;

std::uint8_t monitor_dbu_regs::byte_at(std::uint32_t offset) const {
    // A DMXSEG word holds the bytes the core sees at its four addresses in the core's order.
    const unsigned lane = big_ ? 3 - (offset & 3) : offset & 3;
    return static_cast<std::uint8_t>(word(offset & ~3u) >> (8 * lane));
}

void monitor_dbu_regs::set_byte(std::uint32_t offset, std::uint8_t value) {
    const unsigned lane = big_ ? 3 - (offset & 3) : offset & 3;
    const std::uint32_t old = word(offset & ~3u);
    set_word(offset & ~3u, (old & ~(0xFFu << (8 * lane))) | (std::uint32_t{value} << (8 * lane)));
}

bool monitor_dbu_regs::claims(std::uint64_t address) {
    return (address >= dmxseg_base && address < dmxseg_base + dmxseg_bytes) ||
           (address >= drseg_base && address < drseg_base + drseg_bytes);
}

std::optional<std::uint64_t> monitor_dbu_regs::load(std::uint64_t address, unsigned size) {
    if (address >= drseg_base) {
        return address == drseg_base ? vc_control1_ : 0;
    }
    const auto offset = static_cast<std::uint32_t>(address - dmxseg_base);
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
        const unsigned k = big_ ? i : size - 1 - i;
        value = (value << 8) | byte_at(offset + k);
    }
    return value;
}

bool monitor_dbu_regs::store(std::uint64_t address, unsigned size, std::uint64_t value) {
    if (address >= drseg_base) {
        if (address == drseg_base) {
            vc_control1_ = static_cast<std::uint32_t>(value);
        }
        return true;
    }
    const auto offset = static_cast<std::uint32_t>(address - dmxseg_base);
    for (unsigned i = 0; i < size; ++i) {
        const unsigned k = big_ ? size - 1 - i : i;
        set_byte(offset + k, static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return true;
}

std::optional<std::uint64_t> monitor_dbu_regs::read_cp0(unsigned reg, unsigned sel) {
    if (sel == 0 && reg == 23) {
        return debug_;
    }
    if (sel == 0 && reg == 24) {
        return depc_;
    }
    if (sel == 0 && reg == 31) {
        return desave_;
    }
    return std::nullopt;
}

bool monitor_dbu_regs::write_cp0(unsigned reg, unsigned sel, std::uint64_t value) {
    if (sel == 0 && reg == 23) {
        debug_ = (debug_ & ~debug_count_dm) | (value & debug_count_dm);
        return true;
    }
    if (sel == 0 && reg == 24) {
        depc_ = value;
        return true;
    }
    if (sel == 0 && reg == 31) {
        desave_ = value;
        return true;
    }
    return false;
}

void monitor_dbu_regs::exception_in_debug_mode(int code) {
    // A debug-mode exception restarts the monitor at the vector with DExcCode set.
    debug_ = (debug_ & ~dexccode_mask) |
             ((static_cast<std::uint64_t>(code) << dexccode_shift) & dexccode_mask);
    pc_ = dmxseg_base + debug_vector;
    cpu_->reset_debug_flow();
}

bool monitor_dbu_regs::step() {
    if (!in_debug_ || vc_control1_ == 0) {
        return false;
    }
    if (pc_ < dmxseg_base || pc_ >= dmxseg_base + dmxseg_bytes || pc_ % 4 != 0) {
        in_debug_ = false;
        return false;
    }
    const auto offset = static_cast<std::uint32_t>(pc_ - dmxseg_base);
    const m64::debug_step_result r = cpu_->step_debug(pc_, word(offset), *this);
    switch (r.status) {
    case m64::debug_status::done:
        pc_ = r.next_pc;
        break;
    case m64::debug_status::stalled:
        break;
    case m64::debug_status::deret:
        debug_ &= ~debug_dm;
        in_debug_ = false;
        cpu_->reset_debug_flow();
        cpu_->set_pc(depc_);
        break;
    case m64::debug_status::sdbbp:
        exception_in_debug_mode(9);
        break;
    case m64::debug_status::exception:
        exception_in_debug_mode(r.exception_code);
        break;
    }
    return true;
}

bool monitor_dbu_regs::enter() {
    depc_ = cpu_->pc();
    debug_ |= debug_dm;
    in_debug_ = true;
    pc_ = dmxseg_base + debug_vector;
    vc_control1_ = 1;
    cpu_->reset_debug_flow();
    // The entry code has saved the thread's state once it sets the entry level.
    for (std::size_t i = 0; i < command_budget; ++i) {
        if (word(0x018) == 1) {
            return true;
        }
        if (!step()) {
            break;
        }
    }
    return word(0x018) == 1;
}

bool monitor_dbu_regs::release() {
    vc_control1_ = 1;
    for (std::size_t i = 0; i < command_budget && in_debug_; ++i) {
        if (!step()) {
            break;
        }
    }
    return !in_debug_;
}

bool monitor_dbu_regs::settle() {
    for (std::size_t i = 0; i < command_budget; ++i) {
        if (!step()) {
            return true;
        }
    }
    return false;
}

void monitor_dbu_regs::serve_posted() {
    const std::uint32_t posted = word(command_offset);
    if (serving_ || asleep || (posted & ready) == 0 || (posted & busy) != 0) {
        return;
    }
    if (stuck) {
        set_word(command_offset, posted | busy);
        return;
    }
    if (answer && commands_served >= answer_from) {
        set_word(command_offset, (posted & ~(ready | 0xFFu)) | busy | (*answer & 0xFFu));
        ++commands_served;
        return;
    }
    // The monitor's own stores reach the DMXSEG through set_word, not through the overrides,
    // so it never serves itself; the flag guards against that all the same.
    serving_ = true;
    for (std::size_t i = 0; i < command_budget && (word(command_offset) & ready) != 0; ++i) {
        if (!step()) {
            break;
        }
    }
    serving_ = false;
    if ((word(command_offset) & ready) == 0) {
        ++commands_served;
    }
}

void monitor_dbu_regs::after_write() {
    if (stuck_word) {
        set_word(stuck_word->first, stuck_word->second);
    }
    serve_posted();
}

std::uint64_t monitor_dbu_regs::write_dxdata(std::uint32_t low, std::uint32_t high,
                                             std::uint32_t command, std::uint32_t& status) {
    const std::uint64_t data = fake_dbu_regs::write_dxdata(low, high, command, status);
    after_write();
    return data;
}

bool monitor_dbu_regs::dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                                      std::uint32_t count) {
    const bool done = fake_dbu_regs::dmxseg_write32(address, buffer, count);
    after_write();
    return done;
}

void monitor_dbu_regs::dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                                std::uint32_t count) {
    fake_dbu_regs::dmxseg_write32_non_block(address, buffer, count);
    after_write();
}

} // namespace access_testing
