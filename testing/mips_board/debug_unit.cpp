/*
 * Executes a core's debug-mode code one instruction at a time while a probe serves the fetches,
 * loads and stores that fall in dmseg. Such an access becomes pending_, which control() shows to
 * the probe; a control write with PrAcc 0 or a fastdata scan turns it into completed_, and the
 * stalled instruction is then retried and picks the result up. Debug interrupts, breakpoints,
 * triggers, single steps and boot requests all end in enter_debug_mode(), which records the cause
 * and DEPC and restarts at the debug vector. advance() is the one loop that moves debug code on,
 * so whatever unblocks the core has to call it afterwards. Accesses to drseg are answered here at
 * once, without the probe.
 */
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
// store() adds the PC sampling bits to this mask when the unit is configured with sampling.
constexpr std::uint32_t dcr_writable =
    debug_control::int_e | debug_control::nmi_e | debug_control::srst_e;
constexpr std::uint32_t dcr_reset = dcr_writable;

bool in_range(std::uint64_t address, std::uint64_t first, std::uint64_t last) {
    return address >= first && address <= last;
}

// Eight bytes are a case apart because shifting a 64-bit value by 64 is undefined; a size of 2
// gives 0xFFFF.
std::uint64_t size_mask(unsigned size) {
    return size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
}

// Psz of an access size.
std::uint32_t psz_of(unsigned size) {
    switch (size) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        return psz_doubleword;
    }
}

// The detour through a signed 32-bit value copies bit 31 into the upper half: 0x80000000 becomes
// 0xFFFFFFFF80000000.
std::uint64_t sign_extend_word(std::uint32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

} // namespace

// The initialisers of data_mask_ and triggers_ read register_bytes_ and big_endian_, so the class
// has to declare those two first.
debug_unit::debug_unit(board_cpu& cpu, const debug_unit_config& config)
    : cpu_(cpu), config_(config), register_bytes_(cpu.register_bits() / 8),
      big_endian_(cpu.big_endian()),
      data_mask_(register_bytes_ >= 8 ? ~std::uint64_t{0} : 0xFFFFFFFFu),
      triggers_(config.instruction_triggers, config.data_triggers, big_endian_,
                config.complex_triggers) {
    if (triggers_.instruction_comparators() + triggers_.data_comparators() != 0) {
        cpu_.set_break_watch(&triggers_);
    }
    debug_ = debug_register::count_dm |
             ((config_.ejtag_version & 7u) << debug_register::ejtag_version_shift);
    dcr_writable_ = dcr_reset;
}

debug_unit::~debug_unit() {
    // The CPU is held by reference and must outlive the unit; without this call it would keep a
    // pointer to the destroyed triggers_.
    cpu_.set_break_watch(nullptr);
}

// Put together afresh at each read: the kept bits come from control_, while PrAcc, Psz and PRnW
// follow pending_ and DM follows the core's mode, so none of these can go stale.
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
    if (config_.nanomips) {
        // The nanoMIPS bit shows in debug mode only, where debug code runs: a probe that looks
        // for a MIPS TAP wants bit 11 clear of a core that runs its program.
        value |=
            ejtag_control::isa_on_debug | (in_debug_mode() ? ejtag_control::nanomips_on_debug : 0u);
    }
    return value;
}

void debug_unit::write_control(std::uint32_t value) {
    // Rocc is cleared by writing 0; a written 1 leaves it as it is, so a probe that writes 1 back
    // does not lose a reset it has not yet seen.
    if ((value & ejtag_control::rocc) == 0) {
        control_ &= ~ejtag_control::rocc;
    }
    control_ = (control_ & ~control_read_write) | (value & control_read_write);

    // Sampled before PrRst changes so that the tests below see the edge. The write that ends a
    // reset goes through reset_core(), which rebuilds control_, so the ProbEn and ProbTrap bits of
    // that same write do not survive it.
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
        if (halt_before_request_ && !in_debug_mode()) {
            halt_before_request_ = false;
            enter_debug_mode(entry_cause::breakpoint, cpu_.pc());
        }
        // Set after the possible entry above, because enter_debug_mode() clears this bit; the
        // request then stays pending until leave_debug_mode() finds it.
        control_ |= ejtag_control::ejtag_brk;
    }
    // Has to come before advance(): the retried instruction looks for its result in completed_,
    // and would stall again without it.
    if (pending_ && (value & ejtag_control::pracc) == 0) {
        complete_access();
    }
    if (!in_debug_mode() && (control_ & ejtag_control::ejtag_brk) != 0) {
        break_in();
        return;
    }
    advance();
}

// Hands out the serial number of the pending access as a token, or 0 when no access to the
// fastdata area waits. start_access() increments the serial before using it, so the first access
// does not carry the old value.
std::uint64_t debug_unit::fastdata_capture() noexcept {
    if (pending_ &&
        in_range(pending_->address, debug_addresses::dmseg, debug_addresses::fastdata_last)) {
        return pending_->serial;
    }
    return 0;
}

void debug_unit::fastdata_update(std::uint64_t token, bool spracc_in, std::uint64_t data_in) {
    // The token ties the update to the access its capture saw: if that access has since been
    // completed, dropped or replaced, the scan changes nothing.
    if (token == 0 || spracc_in || !pending_ || pending_->serial != token) {
        return;
    }
    // For a store data_ already holds what the core wrote, so the bits scanned in are ignored.
    if (pending_->kind != access_kind::store) {
        data_ = data_in & data_mask_;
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
    // Only a rising edge breaks in, so a line held high does not stop the core again after it
    // leaves debug mode. dint_line_ is updated either way, so an edge that finds the core not
    // runnable is not kept for later.
    if (rising && runnable()) {
        break_in();
    }
}

bool debug_unit::pc_sampling_enabled() const noexcept {
    return config_.pc_sampling && (dcr_writable_ & debug_control::pcse) != 0;
}

std::uint32_t debug_unit::pc_sample_period() const noexcept {
    // The field is a power of two over a base of 32: 0 gives 32 and 3 gives 256.
    return 32u << ((dcr_writable_ & debug_control::pcr_mask) >> debug_control::pcr_shift);
}

// Joins the stored enables with bits worked out from the configuration, the triggers and the
// probe's ProbEn. store() merges partial writes with this value, then masks the derived bits out
// again before keeping it.
std::uint64_t debug_unit::dcr() const noexcept {
    std::uint32_t value = dcr_writable_;
    if (big_endian_) {
        value |= debug_control::enm;
    }
    if (config_.ejtag_version >= 5) {
        value |= debug_control::fdc_impl;
    }
    if ((control_ & ejtag_control::prob_en) != 0) {
        value |= debug_control::prob_en;
    }
    if (config_.pc_sampling) {
        value |= debug_control::pcs;
    }
    if (triggers_.instruction_comparators() != 0) {
        value |= debug_control::inst_brk;
    }
    if (triggers_.data_comparators() != 0) {
        value |= debug_control::data_brk;
    }
    if (triggers_.has_complex()) {
        value |= debug_control::cbt;
    }
    return value;
}

void debug_unit::break_in() {
    const board_outcome stop = cpu_.settle();
    enter_debug_mode(entry_cause::debug_interrupt, stop.pc, stop.in_delay_slot);
}

void debug_unit::enter_debug_from_trigger(const board_outcome& stop) {
    entry_cause cause = entry_cause::instruction_break;
    if (triggers_.last_cause() == trigger_cause::data_load) {
        cause = entry_cause::data_load_break;
    } else if (triggers_.last_cause() == trigger_cause::data_store) {
        cause = entry_cause::data_store_break;
    }
    enter_debug_mode(cause, stop.pc, stop.in_delay_slot);
}

// True means the stop was a debug event and the unit has already entered debug mode; on false the
// caller still has to deal with the stop.
bool debug_unit::enter_debug_on(const board_outcome& stop) {
    if (stop.reason == board_stop::sdbbp) {
        enter_debug_from_sdbbp(stop);
        return true;
    }
    if (stop.reason == board_stop::hardware_break) {
        enter_debug_from_trigger(stop);
        return true;
    }
    return false;
}

void debug_unit::enter_debug_mode(entry_cause cause, std::uint64_t depc, bool in_delay_slot) {
    std::uint32_t bit = debug_register::dint;
    switch (cause) {
    case entry_cause::debug_interrupt:
        break;
    case entry_cause::breakpoint:
        bit = debug_register::dbp;
        break;
    case entry_cause::single_step:
        bit = debug_register::dss;
        break;
    case entry_cause::instruction_break:
        bit = debug_register::dib;
        break;
    case entry_cause::data_load_break:
        bit = debug_register::ddbl;
        break;
    case entry_cause::data_store_break:
        bit = debug_register::ddbs;
        break;
    }
    // Old causes go first, so just the latest entry's bit is set, and DBD is decided anew for this
    // entry. DExcCode, SSt and the other bits stay.
    debug_ = (debug_ &
              ~(debug_causes | debug_register::dbd | debug_register::doze | debug_register::halt)) |
             debug_register::dm | bit;
    if (in_delay_slot) {
        debug_ |= debug_register::dbd;
    }
    depc_ = depc;
    // Entering debug mode answers a waiting break request; left set, it would bring the core
    // straight back in at the next DERET.
    control_ &= ~ejtag_control::ejtag_brk;
    pc_ = vector();
    // A word or access left from before must not be taken for the instruction at the vector, so it
    // is dropped before advance() runs.
    forget_flow();
    advance();
}

// With LSNM set, loads and stores in the segment are not claimed. Instruction fetches do not ask
// here: fetch() tests the address ranges itself.
bool debug_unit::claims(std::uint64_t address) {
    return in_debug_mode() && (debug_ & debug_register::lsnm) == 0 &&
           in_range(address, debug_addresses::dmseg, debug_addresses::drseg_last);
}

// An empty result means the load has to wait: the instruction stalls and is retried with the same
// address and size, which is how it finds its completion. Reads of drseg return at once.
std::optional<std::uint64_t> debug_unit::load(std::uint64_t address, unsigned size) {
    if (in_range(address, debug_addresses::drseg, debug_addresses::drseg_last)) {
        if (drseg_words_.read) {
            const std::uint64_t register_address = address & ~std::uint64_t{register_bytes_ - 1u};
            const auto offset =
                static_cast<std::uint32_t>(register_address - debug_addresses::drseg);
            // The second argument is true just here, for a load by debug code; store() and
            // drseg_register() look at the word with false.
            if (const std::optional<std::uint32_t> word = drseg_words_.read(offset, true)) {
                // A trace unit's words are 32 bits: a four-byte access reaches the word in
                // either lane of a 64-bit unit's register.
                return size == 4 ? *word : (*word >> lane_shift(address, size)) & size_mask(size);
            }
        }
        return (drseg_register(address) >> lane_shift(address, size)) & size_mask(size);
    }
    // Taken once and then cleared, so a second load from the same address goes to the probe again.
    if (completed_ && completed_->kind == access_kind::load && completed_->address == address &&
        completed_->size == size) {
        const std::uint64_t value = completed_->value;
        completed_.reset();
        return value;
    }
    start_access(access_kind::load, address, size, 0);
    return std::nullopt;
}

bool debug_unit::store(std::uint64_t address, unsigned size, std::uint64_t value) {
    if (in_range(address, debug_addresses::drseg, debug_addresses::drseg_last)) {
        const std::uint64_t register_address = address & ~std::uint64_t{register_bytes_ - 1u};
        const unsigned shift = lane_shift(address, size);
        const std::uint64_t mask = size_mask(size) << shift;
        // Bytes outside the access keep their present value. A two-byte store at offset 2 of a
        // 32-bit little-endian unit has shift 16 and mask 0xFFFF0000, so bits 15..0 come from the
        // register as read.
        const std::uint64_t merged = (drseg_register(address) & ~mask) | ((value << shift) & mask);
        const auto offset = static_cast<std::uint32_t>(register_address - debug_addresses::drseg);
        if (hardware_triggers::claims(offset)) {
            triggers_.write(offset, static_cast<std::uint32_t>(merged));
        }
        // A word counts as present when the reader returns a value for it. Whoever installs read
        // has to install write as well, since only read is tested. A four-byte store passes its
        // value unshifted, to reach the word from either lane.
        if (drseg_words_.read && drseg_words_.read(offset, false)) {
            drseg_words_.write(offset, static_cast<std::uint32_t>(size == 4 ? value : merged));
        }
        if (register_address == debug_addresses::dcr) {
            const std::uint32_t sampling =
                config_.pc_sampling ? debug_control::pcr_mask | debug_control::pcse : 0;
            dcr_writable_ = static_cast<std::uint32_t>(merged) & (dcr_writable | sampling);
        }
        return true;
    }
    // The retry of a store the probe has taken: the instruction may finish now. Without the match
    // it would post the same store again and again.
    if (completed_ && completed_->kind == access_kind::store && completed_->address == address &&
        completed_->size == size) {
        completed_.reset();
        return true;
    }
    start_access(access_kind::store, address, size,
                 (value & size_mask(size)) << lane_shift(address, size));
    return false;
}

// The triggers are asked first and may answer for any select; the unit's own registers exist at
// select 0 only. An empty result means the register is not handled here.
std::optional<std::uint64_t> debug_unit::read_cp0(unsigned reg, unsigned sel) {
    if (const std::optional<std::uint32_t> trace = triggers_.read_cp0(reg, sel)) {
        return *trace;
    }
    if (sel != 0) {
        return std::nullopt;
    }
    switch (reg) {
    case debug_cp0::debug:
        return sign_extend_word(debug_register_value());
    case debug_cp0::depc:
        return depc_;
    case debug_cp0::desave:
        return desave_;
    default:
        return std::nullopt;
    }
}

bool debug_unit::write_cp0(unsigned reg, unsigned sel, std::uint64_t value) {
    if (triggers_.write_cp0(reg, sel, static_cast<std::uint32_t>(value))) {
        return true;
    }
    if (sel != 0) {
        return false;
    }
    switch (reg) {
    case debug_cp0::debug:
        // The cause bits, DM, DExcCode and the version are kept whatever the debug code writes.
        debug_ = (debug_ & ~debug_writable) | (static_cast<std::uint32_t>(value) & debug_writable);
        ++debug_writes_;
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
    // A step can leave and re-enter debug mode, and enter_debug_mode() calls back here. The nested
    // call returns at once and the outer loop carries on from the new pc_, which keeps the
    // recursion flat and the budget whole.
    if (advancing_) {
        return;
    }
    advancing_ = true;
    // The budget returns control to the caller even when debug code loops without touching the
    // probe's memory; a later poll() resumes where it stopped.
    for (std::size_t n = 0; n < config_.step_budget; ++n) {
        if (!in_debug_mode() || pending_ || in_reset() || !step_once()) {
            break;
        }
    }
    advancing_ = false;
}

// Returns false when the core cannot go on for now, and true after any progress, a debug-mode
// exception included. word_ keeps the fetched instruction across a stall, so a waiting load is
// retried without the probe having to supply the instruction a second time.
bool debug_unit::step_once() {
    if (!word_) {
        int exception = -1;
        std::uint32_t fetched = 0;
        if (fetch(fetched, exception)) {
            word_ = fetched;
        } else {
            // A negative code means the fetch is still waiting, not that it failed.
            if (exception < 0) {
                return false;
            }
            // Recorded before debug_mode_exception(), which moves pc_ to the vector and would lose
            // the faulting address.
            remember_exception(std::nullopt, exception);
            debug_mode_exception(exception);
            return true;
        }
    }
    const board_debug_step step = cpu_.step_debug(pc_, *word_, *this);
    if (step.status == debug_step_status::stalled) {
        return false;
    }
    ++steps_;
    // Copied because word_ is emptied before the outcome is handled: the next step must fetch
    // anew, yet the exception history still needs this word.
    const std::uint32_t word = *word_;
    word_.reset();
    switch (step.status) {
    case debug_step_status::done:
        pc_ = step.next_pc;
        break;
    case debug_step_status::deret:
        leave_debug_mode();
        break;
    case debug_step_status::sdbbp:
        remember_exception(word, mips_exc::breakpoint);
        debug_mode_exception(mips_exc::breakpoint);
        break;
    case debug_step_status::exception: {
        const int code =
            step.exception_code >= 0 ? step.exception_code : mips_exc::reserved_instruction;
        remember_exception(word, code);
        debug_mode_exception(code);
        break;
    }
    case debug_step_status::stalled:
        break;
    }
    return true;
}

// Goes by address: a misaligned one is an address error, drseg cannot be executed, dmseg is served
// by the probe, and the rest is read through the CPU. False with exception left negative means
// wait.
bool debug_unit::fetch(std::uint32_t& word, int& exception) {
    if ((pc_ & 3u) != 0) {
        exception = mips_exc::address_load;
        return false;
    }
    if (in_range(pc_, debug_addresses::drseg, debug_addresses::drseg_last)) {
        exception = mips_exc::bus_error_fetch;
        return false;
    }
    if (!in_range(pc_, debug_addresses::dmseg, debug_addresses::dmseg_last)) {
        return cpu_.fetch_debug_code(pc_, word, exception);
    }
    if (completed_ && completed_->kind == access_kind::fetch && completed_->address == pc_) {
        word = static_cast<std::uint32_t>(completed_->value);
        completed_.reset();
        return true;
    }
    start_access(access_kind::fetch, pc_, 4, 0);
    return false;
}

void debug_unit::start_access(access_kind kind, std::uint64_t address, unsigned size,
                              std::uint64_t data) {
    // The core waits unseen until the probe enables its memory.
    if (pending_ || (control_ & ejtag_control::prob_en) == 0) {
        return;
    }
    // An unclaimed older result must not be matched by a later instruction that happens to use the
    // same address.
    completed_.reset();
    pending_ = access{kind, address, size, ++serial_};
    // A doubleword shows its size in the low address bits as well.
    address_ = size == 8 ? (address | 7u) : address;
    if (kind == access_kind::store) {
        data_ = data;
    }
}

// Needs a pending access. For a load or fetch the value is cut out of the data register's lanes: a
// byte at offset 1 of a 32-bit big-endian unit has shift 16 and comes from bits 23..16.
void debug_unit::complete_access() {
    const access done = *pending_;
    pending_.reset();
    completion c{done.kind, done.address, done.size, 0};
    if (done.kind != access_kind::store) {
        c.value = (data_ >> lane_shift(done.address, done.size)) & size_mask(done.size);
    }
    completed_ = c;
}

void debug_unit::remember_exception(std::optional<std::uint32_t> word, int code) {
    // The earliest exceptions are kept and later ones dropped once the limit is reached, so a
    // handler that faults in a loop cannot grow the history without end.
    if (exceptions_.size() < exception_history_limit) {
        exceptions_.push_back(debug_exception{pc_, word, code});
    }
}

// An exception inside debug mode changes DExcCode and restarts at the vector; DEPC and the entry
// cause stay, so the way back to the program is not lost.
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
    // A single step takes precedence over a waiting break request, and the entry that ends it
    // clears that request. Without SSt the request re-enters before the program runs an
    // instruction, with DEPC unchanged.
    if ((debug_ & debug_register::sst) != 0) {
        single_step();
    } else if ((control_ & ejtag_control::ejtag_brk) != 0) {
        enter_debug_mode(entry_cause::debug_interrupt, depc_);
    }
}

void debug_unit::single_step() {
    // Read before the step because the observer is told the address of the instruction that ran,
    // not the one after it. It hears nothing of a step that ended in SDBBP or a trigger.
    const std::uint64_t pc = cpu_.pc();
    const board_outcome step = cpu_.step_instruction();
    if (enter_debug_on(step)) {
        return;
    }
    if (step.reason == board_stop::requested && step_observer_) {
        step_observer_(pc);
    }
    enter_debug_mode(entry_cause::single_step, cpu_.pc());
}

void debug_unit::hold_in_reset() {
    control_ |= ejtag_control::rocc;
    debug_ &= ~debug_register::dm;
    forget_flow();
}

// Rebuilds the unit's registers before the CPU is reset and a possible entry follows. With
// ejtag_boot_ set, the break request and ProbTrap are already in place, so the core enters debug
// mode at the probe's vector with the CPU's reset address as DEPC, before any program instruction.
void debug_unit::reset_core() {
    forget_flow();
    ++resets_;
    control_ = ejtag_control::rocc;
    if (ejtag_boot_) {
        control_ |= ejtag_control::prob_en | ejtag_control::prob_trap | ejtag_control::ejtag_brk;
    }
    debug_ = debug_register::count_dm |
             ((config_.ejtag_version & 7u) << debug_register::ejtag_version_shift);
    dcr_writable_ = dcr_reset;
    triggers_.reset();
    cpu_.reset_core();
    if ((control_ & ejtag_control::ejtag_brk) != 0) {
        enter_debug_mode(entry_cause::debug_interrupt, cpu_.pc());
    }
}

// Drops the half-done instruction together with its access, so PrAcc reads 0 afterwards. serial_
// is left alone: a fastdata token captured earlier then cannot match a later access.
void debug_unit::forget_flow() {
    pending_.reset();
    completed_.reset();
    word_.reset();
    cpu_.reset_debug_flow();
}

// Consulted when pc_ is set, so a change of ProbTrap in debug mode takes effect at the next entry
// or exception.
std::uint64_t debug_unit::vector() const noexcept {
    return (control_ & ejtag_control::prob_trap) != 0 ? debug_addresses::probe_vector
                                                      : debug_addresses::normal_vector;
}

// How far an access lies above bit 0 of the data register. Two bytes at offset 2 of a 64-bit
// register shift by 16 in little-endian order and by 8 * (8 - 2 - 2) = 32 in big-endian. Address
// bits below the access size are ignored, and a full-width access does not shift.
unsigned debug_unit::lane_shift(std::uint64_t address, unsigned size) const noexcept {
    if (size >= register_bytes_) {
        return 0;
    }
    const auto offset =
        static_cast<unsigned>(address & (register_bytes_ - 1u) & ~std::uint64_t{size - 1u});
    return 8 * (big_endian_ ? register_bytes_ - size - offset : offset);
}

// The DCR comes first, then the words of drseg_words_, then the triggers; an address none of them
// knows reads as 0.
std::uint64_t debug_unit::drseg_register(std::uint64_t address) const noexcept {
    const std::uint64_t register_address = address & ~std::uint64_t{register_bytes_ - 1u};
    if (register_address == debug_addresses::dcr) {
        return dcr();
    }
    const auto offset = static_cast<std::uint32_t>(register_address - debug_addresses::drseg);
    if (drseg_words_.read) {
        if (const std::optional<std::uint32_t> word = drseg_words_.read(offset, false)) {
            return *word;
        }
    }
    return hardware_triggers::claims(offset) ? triggers_.read(offset) : 0;
}

} // namespace xq_testing
