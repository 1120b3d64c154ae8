#include "testing/mips_board/dbu_core.h"

#include "testing/mips_board/dbu_tap.h"

namespace xq_testing {

namespace {

// Debug register fields.
constexpr std::uint64_t debug_dm = 1u << 30;
constexpr std::uint64_t debug_count_dm = 1u << 25;
constexpr unsigned dexccode_shift = 10;
constexpr std::uint64_t dexccode_mask = 0x1Fu << dexccode_shift;
// The CP0 registers debug mode owns: Debug, DEPC, DESAVE.
constexpr unsigned debug_reg = 23;
constexpr unsigned depc_reg = 24;
constexpr unsigned desave_reg = 31;
// Debug.DExcCode of a bus error on a fetch and of an SDBBP in debug mode.
constexpr int instruction_bus_error = 6;
constexpr int breakpoint = 9;

} // namespace

dbu_core::dbu_core(dbu_cluster& cluster, bool big_endian)
    : cluster_(cluster), memory_(std::make_shared<mips64::physical_memory>(big_endian)),
      cpu_(mips64::i6400_profile(big_endian), memory_), big_(big_endian), debug_(debug_count_dm) {
    memory_->map_ram(0, ram_bytes);
    cpu_.reset();
}

dbu_core::~dbu_core() = default;

void dbu_core::debug_interrupt() {
    if (in_debug_ || !running_) {
        return;
    }
    depc_ = cpu_.pc();
    debug_ |= debug_dm;
    in_debug_ = true;
    pc_ = dbu_debug_vector;
    cpu_.reset_debug_flow();
}

void dbu_core::start(bool halt) {
    if (running_) {
        return;
    }
    running_ = true;
    if (halt) {
        debug_interrupt();
    }
}

void dbu_core::stop() {
    running_ = false;
    held_ = false;
    released_ = false;
    if (in_debug_) {
        debug_ &= ~debug_dm;
        in_debug_ = false;
        cpu_.reset_debug_flow();
    }
}

std::uint32_t dbu_core::held_offset() const noexcept {
    return static_cast<std::uint32_t>(pc_ - dmxseg_base);
}

void dbu_core::reset() {
    in_debug_ = false;
    held_ = false;
    released_ = false;
    pc_ = 0;
    depc_ = 0;
    desave_ = 0;
    debug_ = debug_count_dm;
    vc_control1_ = 1;
    cpu_.reset();
    cpu_.reset_debug_flow();
}

bool dbu_core::step() {
    if (!running_ || !in_debug_) {
        return false;
    }
    if (held_) {
        if (cluster_.global_throttle() && !released_) {
            return false;
        }
        held_ = false;
        released_ = false;
    } else {
        if (vc_control1_ == 0) {
            return false;
        }
        if (cluster_.global_throttle() && pc_ % 4 == 0 && in_window(pc_, 4)) {
            held_ = true;
            return false;
        }
    }
    if (pc_ % 4 != 0 || !in_window(pc_, 4)) {
        exception_in_debug_mode(instruction_bus_error);
        return true;
    }
    const std::uint32_t word = cluster_.dmxseg_word(static_cast<std::uint32_t>(pc_ - dmxseg_base));
    ++steps_;
    const mips64::debug_step_result r = cpu_.step_debug(pc_, word, *this);
    switch (r.status) {
    case mips64::debug_status::done:
        pc_ = r.next_pc;
        break;
    case mips64::debug_status::stalled:
        break;
    case mips64::debug_status::deret:
        debug_ &= ~debug_dm;
        in_debug_ = false;
        cpu_.reset_debug_flow();
        cpu_.set_pc(depc_);
        break;
    case mips64::debug_status::sdbbp:
        exception_in_debug_mode(breakpoint);
        break;
    case mips64::debug_status::exception:
        exception_in_debug_mode(r.exception_code);
        break;
    }
    return true;
}

void dbu_core::run(std::size_t budget) {
    for (std::size_t i = 0; i < budget && step(); ++i) {
    }
}

bool dbu_core::in_window(std::uint64_t address, unsigned size) const {
    return address >= dmxseg_base && address - dmxseg_base + size <= cluster_.dmxseg_bytes();
}

bool dbu_core::claims(std::uint64_t address) {
    return (address >= dmxseg_base && address < dmxseg_base + (1u << 20)) ||
           (address >= dbu_drseg_base && address < dbu_drseg_base + dbu_drseg_size);
}

std::optional<std::uint64_t> dbu_core::load(std::uint64_t address, unsigned size) {
    if (address >= dbu_drseg_base) {
        return address == dbu_drseg_base ? vc_control1_ : 0;
    }
    if (!in_window(address, size)) {
        // Beyond the window the bus answers zeros, as the probe's exchange would refuse it.
        return 0;
    }
    const auto offset = static_cast<std::uint32_t>(address - dmxseg_base);
    // The window holds words as the probe moves them: a word at its offset reads the same for
    // the core in either byte order, and narrower lanes sit where the byte order puts them.
    if (size == 8) {
        const std::uint64_t first = cluster_.dmxseg_word(offset);
        const std::uint64_t second = cluster_.dmxseg_word(offset + 4);
        return big_ ? (first << 32) | second : (second << 32) | first;
    }
    const std::uint32_t word = cluster_.dmxseg_word(offset & ~3u);
    const unsigned lane = offset & 3u;
    const unsigned shift = big_ ? 8 * (4 - size - lane) : 8 * lane;
    const std::uint64_t mask = size == 4 ? 0xFFFFFFFFull : (1ull << (8 * size)) - 1;
    return (word >> shift) & mask;
}

bool dbu_core::store(std::uint64_t address, unsigned size, std::uint64_t value) {
    if (address >= dbu_drseg_base) {
        if (address == dbu_drseg_base) {
            vc_control1_ = static_cast<std::uint32_t>(value);
        }
        return true;
    }
    if (!in_window(address, size)) {
        return true;
    }
    const auto offset = static_cast<std::uint32_t>(address - dmxseg_base);
    if (size == 8) {
        const auto high = static_cast<std::uint32_t>(value >> 32);
        const auto low = static_cast<std::uint32_t>(value);
        cluster_.set_dmxseg_word(offset, big_ ? high : low);
        cluster_.set_dmxseg_word(offset + 4, big_ ? low : high);
        return true;
    }
    const std::uint32_t at = offset & ~3u;
    const unsigned lane = offset & 3u;
    const unsigned shift = big_ ? 8 * (4 - size - lane) : 8 * lane;
    const std::uint64_t mask = (size == 4 ? 0xFFFFFFFFull : (1ull << (8 * size)) - 1) << shift;
    const std::uint64_t word = cluster_.dmxseg_word(at);
    cluster_.set_dmxseg_word(
        at, static_cast<std::uint32_t>((word & ~mask) | ((value << shift) & mask)));
    return true;
}

std::optional<std::uint64_t> dbu_core::read_cp0(unsigned reg, unsigned sel) {
    if (sel != 0) {
        return std::nullopt;
    }
    if (reg == debug_reg) {
        return debug_;
    }
    if (reg == depc_reg) {
        return depc_;
    }
    if (reg == desave_reg) {
        return desave_;
    }
    return std::nullopt;
}

bool dbu_core::write_cp0(unsigned reg, unsigned sel, std::uint64_t value) {
    if (sel != 0) {
        return false;
    }
    if (reg == debug_reg) {
        debug_ = (debug_ & ~debug_count_dm) | (value & debug_count_dm);
        return true;
    }
    if (reg == depc_reg) {
        depc_ = value;
        return true;
    }
    if (reg == desave_reg) {
        desave_ = value;
        return true;
    }
    return false;
}

void dbu_core::exception_in_debug_mode(int code) {
    debug_ = (debug_ & ~dexccode_mask) |
             ((static_cast<std::uint64_t>(code) << dexccode_shift) & dexccode_mask);
    pc_ = dbu_debug_vector;
    cpu_.reset_debug_flow();
}

} // namespace xq_testing
