#include "testing/mips_board/debug_unit.h"

namespace xq_testing {

namespace {

// Control bits the probe writes and reads back as written.
constexpr std::uint32_t control_read_write =
    ejtag_control::per_rst | ejtag_control::prob_en | ejtag_control::prob_trap;
// Control bits kept by the unit (the rest are derived from the core's state).
constexpr std::uint32_t control_kept =
    ejtag_control::rocc | ejtag_control::pr_rst | control_read_write | ejtag_control::ejtag_brk;
// The debug cause bits: only the latest entry's is set.
constexpr std::uint32_t debug_causes = debug_register::dss | debug_register::dbp |
                                       debug_register::ddbl | debug_register::ddbs |
                                       debug_register::dib | debug_register::dint;
// Debug bits that MTC0 changes.
constexpr std::uint32_t debug_writable =
    debug_register::lsnm | debug_register::count_dm | debug_register::iexi | debug_register::sst;
constexpr std::uint32_t dcr_writable =
    debug_control::int_e | debug_control::nmi_e | debug_control::srst_e;
constexpr std::uint32_t dcr_reset = dcr_writable;

// CP0 Status after a reset: BEV and ERL.
constexpr unsigned status_register = 12;
constexpr std::uint32_t status_reset = (1u << 22) | (1u << 2);

bool in_range(std::uint32_t address, std::uint32_t first, std::uint32_t last) {
    return address >= first && address <= last;
}

std::uint32_t size_mask(unsigned size) {
    return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
}

// Psz of an access size.
std::uint32_t psz_of(unsigned size) {
    return size == 1 ? 0u : size == 2 ? 1u : 2u;
}

} // namespace

debug_unit::debug_unit(unicorn_cpu& cpu, const debug_unit_config& config)
    : cpu_(cpu), config_(config) {
    debug_ = debug_register::count_dm |
             ((config_.ejtag_version & 7u) << debug_register::ejtag_version_shift);
    dcr_writable_ = dcr_reset;
}

std::uint32_t debug_unit::control() const noexcept {
    std::uint32_t value = control_ & control_kept;
    if (pending_) {
        value |= ejtag_control::pracc | (psz_of(pending_->size) << ejtag_control::psz_shift);
        if (pending_->kind == access_kind::store) {
            value |= ejtag_control::prnw;
        }
    }
    if (in_debug_mode()) {
        value |= ejtag_control::dm;
    }
    return value;
}

void debug_unit::write_control(std::uint32_t value) {
    if ((value & ejtag_control::rocc) == 0) {
        control_ &= ~ejtag_control::rocc;
    }
    control_ = (control_ & ~control_read_write) | (value & control_read_write);

    const bool was_in_reset = in_reset();
    control_ = (control_ & ~ejtag_control::pr_rst) | (value & ejtag_control::pr_rst);
    if (!was_in_reset && in_reset()) {
        hold_in_reset();
        return;
    }
    if (was_in_reset && !in_reset()) {
        reset_core();
        return;
    }
    if (in_reset()) {
        return;
    }

    if ((value & ejtag_control::ejtag_brk) != 0) {
        control_ |= ejtag_control::ejtag_brk;
    }
    if (pending_ && (value & ejtag_control::pracc) == 0) {
        complete_access();
    }
    if (!in_debug_mode() && (control_ & ejtag_control::ejtag_brk) != 0) {
        enter_debug_mode(entry_cause::debug_interrupt, cpu_.pc());
        return;
    }
    advance();
}

std::uint64_t debug_unit::fastdata_capture() noexcept {
    if (pending_ && pending_->address <= debug_addresses::fastdata_last &&
        pending_->address >= debug_addresses::dmseg) {
        return pending_->serial;
    }
    return 0;
}

void debug_unit::fastdata_update(std::uint64_t token, bool spracc_in, std::uint32_t data_in) {
    if (token == 0 || spracc_in || !pending_ || pending_->serial != token) {
        return;
    }
    if (pending_->kind != access_kind::store) {
        data_ = data_in;
    }
    complete_access();
    advance();
}

void debug_unit::poll() {
    advance();
}

void debug_unit::set_hard_reset(bool asserted) {
    const bool was_in_reset = in_reset();
    hard_reset_ = asserted;
    if (!was_in_reset && in_reset()) {
        hold_in_reset();
    } else if (was_in_reset && !in_reset()) {
        reset_core();
    }
}

void debug_unit::set_debug_interrupt(bool raised) {
    const bool rising = raised && !dint_line_;
    dint_line_ = raised;
    if (rising && runnable()) {
        enter_debug_mode(entry_cause::debug_interrupt, cpu_.pc());
    }
}

std::uint32_t debug_unit::dcr() const noexcept {
    std::uint32_t value = dcr_writable_;
    if (cpu_.big_endian()) {
        value |= debug_control::enm;
    }
    if (config_.ejtag_version >= 5) {
        value |= debug_control::fdc_impl;
    }
    if ((control_ & ejtag_control::prob_en) != 0) {
        value |= debug_control::prob_en;
    }
    return value;
}

void debug_unit::enter_debug_mode(entry_cause cause, std::uint32_t depc) {
    std::uint32_t bit = debug_register::dint;
    if (cause == entry_cause::breakpoint) {
        bit = debug_register::dbp;
    } else if (cause == entry_cause::single_step) {
        bit = debug_register::dss;
    }
    debug_ = (debug_ &
              ~(debug_causes | debug_register::dbd | debug_register::doze | debug_register::halt)) |
             debug_register::dm | bit;
    depc_ = depc;
    control_ &= ~ejtag_control::ejtag_brk;
    pc_ = vector();
    forget_flow();
    advance();
}

bool debug_unit::claims(std::uint32_t address) {
    return in_debug_mode() && (debug_ & debug_register::lsnm) == 0 && in_dseg(address);
}

std::optional<std::uint32_t> debug_unit::load(std::uint32_t address, unsigned size) {
    if (in_range(address, debug_addresses::drseg, debug_addresses::drseg_last)) {
        const std::uint32_t word = (address & ~3u) == debug_addresses::dcr ? dcr() : 0;
        return (word >> lane_shift(address, size)) & size_mask(size);
    }
    if (completed_ && completed_->kind == access_kind::load && completed_->address == address &&
        completed_->size == size) {
        const std::uint32_t value = completed_->value;
        completed_.reset();
        return value;
    }
    start_access(access_kind::load, address, size, 0);
    return std::nullopt;
}

bool debug_unit::store(std::uint32_t address, unsigned size, std::uint32_t value) {
    if (in_range(address, debug_addresses::drseg, debug_addresses::drseg_last)) {
        if ((address & ~3u) == debug_addresses::dcr) {
            const unsigned shift = lane_shift(address, size);
            const std::uint32_t mask = size_mask(size) << shift;
            const std::uint32_t merged = (dcr() & ~mask) | ((value << shift) & mask);
            dcr_writable_ = merged & dcr_writable;
        }
        return true;
    }
    if (completed_ && completed_->kind == access_kind::store && completed_->address == address &&
        completed_->size == size) {
        completed_.reset();
        return true;
    }
    start_access(access_kind::store, address, size,
                 (value & size_mask(size)) << lane_shift(address, size));
    return false;
}

std::optional<std::uint32_t> debug_unit::read_cp0(unsigned reg, unsigned sel) {
    if (sel != 0) {
        return std::nullopt;
    }
    switch (reg) {
    case debug_cp0::debug:
        return debug_;
    case debug_cp0::depc:
        return depc_;
    case debug_cp0::desave:
        return desave_;
    default:
        return std::nullopt;
    }
}

bool debug_unit::write_cp0(unsigned reg, unsigned sel, std::uint32_t value) {
    if (sel != 0) {
        return false;
    }
    switch (reg) {
    case debug_cp0::debug:
        debug_ = (debug_ & ~debug_writable) | (value & debug_writable);
        return true;
    case debug_cp0::depc:
        depc_ = value;
        return true;
    case debug_cp0::desave:
        desave_ = value;
        return true;
    default:
        return false;
    }
}

void debug_unit::advance() {
    if (advancing_) {
        return;
    }
    advancing_ = true;
    for (std::size_t n = 0; n < config_.step_budget; ++n) {
        if (!in_debug_mode() || pending_ || in_reset() || !step_once()) {
            break;
        }
    }
    advancing_ = false;
}

bool debug_unit::step_once() {
    if (!word_) {
        int exception = -1;
        word_ = fetch(exception);
        if (!word_) {
            if (exception < 0) {
                return false;
            }
            debug_mode_exception(exception);
            return true;
        }
    }
    const debug_step step = cpu_.step_debug_instruction(pc_, *word_, *this);
    if (step.status == debug_step_status::stalled) {
        return false;
    }
    ++steps_;
    word_.reset();
    switch (step.status) {
    case debug_step_status::done:
        pc_ = step.next_pc;
        break;
    case debug_step_status::deret:
        leave_debug_mode();
        break;
    case debug_step_status::sdbbp:
        debug_mode_exception(mips_exc::breakpoint);
        break;
    case debug_step_status::exception:
        debug_mode_exception(step.exception_code >= 0 ? step.exception_code
                                                      : mips_exc::reserved_instruction);
        break;
    case debug_step_status::stalled:
        break;
    }
    return true;
}

std::optional<std::uint32_t> debug_unit::fetch(int& exception) {
    if ((pc_ & 3u) != 0) {
        exception = mips_exc::address_load;
        return std::nullopt;
    }
    if (in_range(pc_, debug_addresses::drseg, debug_addresses::drseg_last)) {
        exception = mips_exc::bus_error_fetch;
        return std::nullopt;
    }
    if (!in_range(pc_, debug_addresses::dmseg, debug_addresses::dmseg_last)) {
        // Code locked in the instruction cache comes from there, whatever memory holds.
        if (const std::optional<std::uint32_t> cached = cpu_.locked_code(pc_)) {
            return cached;
        }
        return read_code(pc_, exception);
    }
    if (completed_ && completed_->kind == access_kind::fetch && completed_->address == pc_) {
        const std::uint32_t word = completed_->value;
        completed_.reset();
        return word;
    }
    start_access(access_kind::fetch, pc_, 4, 0);
    return std::nullopt;
}

void debug_unit::start_access(access_kind kind, std::uint32_t address, unsigned size,
                              std::uint32_t data) {
    // The core waits unseen until the probe enables its memory.
    if (pending_ || (control_ & ejtag_control::prob_en) == 0) {
        return;
    }
    completed_.reset();
    pending_ = access{kind, address, size, ++serial_};
    address_ = address;
    if (kind == access_kind::store) {
        data_ = data;
    }
}

void debug_unit::complete_access() {
    const access done = *pending_;
    pending_.reset();
    completion c{done.kind, done.address, done.size, 0};
    if (done.kind == access_kind::fetch) {
        c.value = data_;
    } else if (done.kind == access_kind::load) {
        c.value = (data_ >> lane_shift(done.address, done.size)) & size_mask(done.size);
    }
    completed_ = c;
}

void debug_unit::debug_mode_exception(int code) {
    debug_ = (debug_ & ~debug_register::dexccode_mask) |
             ((static_cast<std::uint32_t>(code) << debug_register::dexccode_shift) &
              debug_register::dexccode_mask);
    pc_ = vector();
    forget_flow();
}

void debug_unit::leave_debug_mode() {
    debug_ &= ~debug_register::dm;
    forget_flow();
    cpu_.set_pc(depc_);
    if ((debug_ & debug_register::sst) != 0) {
        single_step();
    } else if ((control_ & ejtag_control::ejtag_brk) != 0) {
        enter_debug_mode(entry_cause::debug_interrupt, depc_);
    }
}

void debug_unit::single_step() {
    std::uint32_t pc = cpu_.pc();
    // A branch and its delay slot are one step.
    for (int i = 0; i < 2; ++i) {
        int exception = -1;
        const std::optional<std::uint32_t> word = read_code(pc, exception);
        if (!word) {
            break;
        }
        const debug_step step = cpu_.step_debug_instruction(pc, *word, *this);
        if (step.status == debug_step_status::sdbbp) {
            cpu_.reset_debug_flow();
            cpu_.set_pc(pc);
            enter_debug_mode(entry_cause::breakpoint, pc);
            return;
        }
        if (step.status != debug_step_status::done) {
            break;
        }
        const bool delay_slot_follows =
            decode_mips32(*word).kind == instruction_kind::branch && step.next_pc == pc + 4;
        pc = step.next_pc;
        if (!delay_slot_follows) {
            break;
        }
    }
    cpu_.reset_debug_flow();
    cpu_.set_pc(pc);
    enter_debug_mode(entry_cause::single_step, pc);
}

std::optional<std::uint32_t> debug_unit::read_code(std::uint32_t address, int& exception) const {
    if ((address & 3u) != 0) {
        exception = mips_exc::address_load;
        return std::nullopt;
    }
    const std::optional<std::uint32_t> physical = unicorn_cpu::unmapped_physical(address);
    if (!physical) {
        exception = mips_exc::tlb_load;
        return std::nullopt;
    }
    const std::optional<std::uint32_t> word = cpu_.read_word(*physical);
    if (!word) {
        exception = mips_exc::bus_error_fetch;
    }
    return word;
}

void debug_unit::hold_in_reset() {
    control_ |= ejtag_control::rocc;
    debug_ &= ~debug_register::dm;
    forget_flow();
}

void debug_unit::reset_core() {
    forget_flow();
    control_ = ejtag_control::rocc;
    if (ejtag_boot_) {
        control_ |= ejtag_control::prob_en | ejtag_control::prob_trap | ejtag_control::ejtag_brk;
    }
    debug_ = debug_register::count_dm |
             ((config_.ejtag_version & 7u) << debug_register::ejtag_version_shift);
    dcr_writable_ = dcr_reset;
    cpu_.set_pc(debug_addresses::reset_vector);
    cpu_.write_cp0(status_register, 0, status_reset);
    if ((control_ & ejtag_control::ejtag_brk) != 0) {
        enter_debug_mode(entry_cause::debug_interrupt, debug_addresses::reset_vector);
    }
}

void debug_unit::forget_flow() {
    pending_.reset();
    completed_.reset();
    word_.reset();
    cpu_.reset_debug_flow();
}

std::uint32_t debug_unit::vector() const noexcept {
    return (control_ & ejtag_control::prob_trap) != 0 ? debug_addresses::probe_vector
                                                      : debug_addresses::normal_vector;
}

unsigned debug_unit::lane_shift(std::uint32_t address, unsigned size) const noexcept {
    if (size >= 4) {
        return 0;
    }
    const unsigned offset = address & (size == 2 ? 2u : 3u);
    return 8 * (cpu_.big_endian() ? 4 - size - offset : offset);
}

bool debug_unit::in_dseg(std::uint32_t address) const noexcept {
    return in_range(address, debug_addresses::dmseg, debug_addresses::drseg_last);
}

} // namespace xq_testing
