/*
 * Answers the debugger's reads and writes of a simulated core's registers and runs its threads one
 * instruction per tick. Both `read` and `write` align the address, translate it for the Pyrn
 * layout, then try thread registers, port registers, halt triggers, counters and plain words in
 * that order. `tick` leads to `execute`, which works on the same register arrays that `transfer`
 * exposes to the debugger, so a thread's progress shows up through the port. Halts from the
 * debugger, a step or the program all pass through `stop`, which latches them for the debugger.
 * The MCM port is shared by debugger and software, and the software's hold takes precedence.
 */
#include "testing/jtag_chain/korva_core_model.h"

#include <stdexcept>

namespace xq_testing {

namespace {

namespace a = korva_core_address;

constexpr std::uint32_t ct_txenable = 0;
// CT registers lie 8 bytes apart, so CT.2 is at offset 0x10 and CT.29 at 0xE8 of the thread's
// window.
constexpr std::uint32_t ct_txstatus = 2 * 8;
constexpr std::uint32_t ct_step = 29 * 8;
constexpr std::uint32_t pyrn_vector_routing = 0x04800214u;
constexpr std::uint32_t step_bit = 4;
constexpr std::uint32_t privilege_bit = 4;
constexpr std::uint32_t stopped_by_debugger = 3;
constexpr std::uint32_t stopped_by_program = korva_stop::by_program;
constexpr std::uint32_t read_request = 0x10000u;
constexpr std::uint32_t extended_bit = 0x20000u;
constexpr std::uint32_t ready_bit = 0x80000000u;
constexpr std::uint32_t released_unit = 0xFCu;
// The unit number the core's software shows while it holds the MCM port.
constexpr std::uint32_t software_unit = 0x10u;
constexpr std::uint32_t breakpoint_status = korva_stop::breakpoint_status;
// A Ruv request leaves no stop reason: the thread stopped by its program for another cause.
constexpr std::uint32_t switch_status = 0;

// Splits an address into thread number and offset: 0x04801010 gives thread 1, offset 0x10. The
// subtraction wraps for addresses below the base, hence the separate lower bound check. `t` and
// `offset` are written even when the result is false, so use them only after true.
bool thread_address(std::uint32_t address, unsigned threads, unsigned& t, std::uint32_t& offset) {
    const std::uint32_t from = address - a::thread_base;
    t = from / a::thread_stride;
    offset = from % a::thread_stride;
    return address >= a::thread_base && t < threads;
}

} // namespace

korva_core_model::korva_core_model(unsigned threads) : threads_(threads) {
    if (threads == 0 || threads > max_threads) {
        throw std::invalid_argument("a Korva core has one to four threads");
    }
    // The only place that creates counter entries. `read`, `write` and `load_word` recognise a
    // counter by its presence in the map, and `counter` and `set_counter` throw for any other
    // address.
    for (const std::uint32_t address : {a::perf_count_0, a::perf_count_1, a::perf_icore_0,
                                        a::perf_icore_1, a::perf_channel_0, a::perf_channel_1}) {
        counters_[address] = counter_word{};
    }
    reset();
}

// Core registers, capability codes, executed counts, memory units, plain words and trace counters
// keep their values; so do the collision and unclaimed transfer counts.
void korva_core_model::reset() {
    for (unsigned t = 0; t < max_threads; ++t) {
        thread_state& s = thread_states_[t];
        s.running = false;
        s.stop_state = 1;
        s.status = 0;
        s.control.clear();
        for (std::uint32_t& trigger : s.triggers) {
            trigger = 0;
        }
    }
    hwstat_ = 0;
    attention_ = false;
    request_ = 0x800331FFu;
    transfer_data_ = 0;
    busy_left_ = 0;
    pending_ = false;
    debugger_claim_ = false;
    software_ticks_ = 0;
    software_looks_ = 0;
    pending_looks_ = 0;
    mcm_free_unit_ = free_unit;
    mcm_control_ = 0;
}

// The stop state shows only while the thread is stopped. Thread 1 after a reset, with capability
// 12, reads 0x2 | 0x100 | 0xC000 = 0xC102.
std::uint32_t korva_core_model::txenable(unsigned t) const {
    const thread_state& s = thread_states_[t];
    return (s.running ? 1u : 0u) | (s.running ? 0u : s.stop_state << 1) | t << 8 |
           (s.capability & 0xFu) << 12;
}

// Replaces only the reason bits 18 to 21 of the status, so the flags in the low bits survive a
// halt. The latch takes four bits per thread: a halt of thread 2 sets 0x300 in `hwstat_`.
void korva_core_model::stop(unsigned t, std::uint32_t stop_state, std::uint32_t status) {
    thread_state& s = thread_states_[t];
    s.running = false;
    s.stop_state = stop_state;
    s.status = (s.status & ~0x3C0000u) | status;
    hwstat_ |= 3u << (4 * t);
    // Attention needs all three routed triggers; index 2 is not looked at. The halt is latched in
    // `hwstat_` either way, so a debugger that polls still sees it.
    if (s.triggers[0] == 1 && s.triggers[1] == 1 && s.triggers[3] == 1) {
        attention_ = true;
    }
}

// Clears the old stop reason but leaves the latched halt bits, which go only when the debugger
// writes ones to them or the core is reset.
void korva_core_model::start(unsigned t) {
    thread_state& s = thread_states_[t];
    s.running = true;
    s.stop_state = 0;
    s.status &= ~0x3C0000u;
}

std::uint32_t korva_core_model::read_thread(unsigned t, std::uint32_t offset) const {
    const thread_state& s = thread_states_[t];
    if (offset == ct_txenable) {
        return txenable(t);
    }
    if (offset == ct_txstatus) {
        return s.status;
    }
    const auto found = s.control.find(offset & ~3u);
    return found == s.control.end() ? 0u : found->second;
}

void korva_core_model::write_thread(unsigned t, std::uint32_t offset, std::uint32_t value) {
    thread_state& s = thread_states_[t];
    if (offset == ct_txenable) {
        if ((value & 1u) != 0) {
            // Writing the state the thread already has changes nothing. In particular, clearing
            // the bit of a stopped thread keeps its stop reason and latches no second halt.
            if (!s.running) {
                start(t);
            }
        } else if (s.running) {
            stop(t, stopped_by_debugger, 0);
        }
        return;
    }
    if (offset == ct_txstatus) {
        s.status = value;
        return;
    }
    s.control[offset & ~3u] = value;
}

std::uint32_t korva_core_model::mcm_alias(std::uint32_t address) const {
    if (!pyrn_layout) {
        return address;
    }
    constexpr std::uint32_t pyrn_transfer_data = 0x048000F8u;
    // Number of words below the transfer data port: 0xF8 / 4 = 62, so CT.0 to CT.61 are
    // translated.
    constexpr std::uint32_t pyrn_controls = pyrn_transfer_data / 4 - a::thread_base / 4;
    switch (address) {
    case pyrn_transfer_data:
        return a::transfer_data;
    case 0x048000FCu:
        return a::transfer_request;
    case 0x04800100u:
        return a::mcm_last_data;
    case 0x04800104u:
        return a::mcm_data;
    case 0x04800108u:
        return a::mcm_control;
    case 0x04800204u:
        return a::thread_base + ct_step;
    default:
        break;
    }
    // Pyrn packs CT registers 4 bytes apart, the thread window 8, so the offset doubles: CT.2 at
    // 0x04800008 becomes 0x04800010. Ports are matched in the switch first, and addresses outside
    // both pass through unchanged.
    if (address >= a::thread_base && (address - a::thread_base) / 4 < pyrn_controls) {
        return a::thread_base + (address - a::thread_base) * 2;
    }
    return address;
}

// Reading is not free of side effects: it can finish a pending transfer, count a look at the MCM
// control word, advance the MCM address or raise a counter's read count.
std::uint32_t korva_core_model::read(std::uint32_t address) {
    address = mcm_alias(address & ~3u);
    unsigned t = 0;
    std::uint32_t offset = 0;
    if (thread_address(address, threads_, t, offset)) {
        return read_thread(t, offset);
    }
    switch (address) {
    case a::transfer_data:
        return transfer_data_;
    case a::transfer_request:
        return read_request_port();
    case a::hwstat:
        return hwstat_;
    case a::mcm_control:
        return look_at_mcm_control();
    case a::mcm_data:
    case a::mcm_last_data: {
        if (!debugger_claim_) {
            ++unclaimed_transfers_;
        }
        if (software_holds_mcm()) {
            return busy_word;
        }
        const std::uint32_t unit = mcm_control_ >> 20 & 0xFFu;
        const std::uint32_t value = unit_word(unit, mcm_address_);
        // Both data registers step to the next word, so a block is read without setting the
        // address again. A read refused with `busy_word` leaves the address where it was.
        mcm_address_ += 4;
        return value;
    }
    default:
        break;
    }
    if (address >= a::halt_triggers && address < a::halt_triggers + 8 * 4 * max_threads) {
        // Each trigger takes 8 bytes and each thread four triggers: 0x04820538 gives n = 7, which
        // is thread 1, trigger 3. Triggers of threads the core does not have read 0.
        const std::uint32_t n = (address - a::halt_triggers) / 8;
        return n / 4 < threads_ ? thread_states_[n / 4].triggers[n % 4] : 0u;
    }
    const auto counter = counters_.find(address);
    if (counter != counters_.end()) {
        ++counter->second.reads;
        return counter->second.value;
    }
    const auto found = plain_.find(address);
    return found == plain_.end() ? 0u : found->second;
}

void korva_core_model::write(std::uint32_t address, std::uint32_t value) {
    address = mcm_alias(address & ~3u);
    // There is no return here on purpose of storage: the word goes on to thread 0's control map
    // below, so it also reads back as written.
    if (pyrn_layout && address == pyrn_vector_routing) {
        // One word routes all of the thread's halt triggers to the debug port.
        for (const unsigned k : {0u, 1u, 3u}) {
            thread_states_[0].triggers[k] = value != 0 ? 1u : 0u;
        }
    }
    // Compared after translation, so `soft_reset_word` must hold the aligned, translated address.
    // Any value but 1 is handled as an ordinary write.
    if (soft_reset_word && address == *soft_reset_word && value == 1) {
        reset();
        ++soft_resets;
        return;
    }
    unsigned t = 0;
    std::uint32_t offset = 0;
    if (thread_address(address, threads_, t, offset)) {
        write_thread(t, offset, value);
        return;
    }
    switch (address) {
    case a::transfer_data:
        log_transfer_write(false, value);
        transfer_data_ = value;
        return;
    case a::transfer_request:
        log_transfer_write(true, value);
        write_request_port(value);
        return;
    case a::hwstat:
        // Writing ones clears: with 0x33 latched, writing 0x30 leaves 0x03, so one thread's halt
        // can be cleared without losing another's.
        hwstat_ &= ~value;
        return;
    case a::mcm_control:
        write_mcm_control(value);
        return;
    case a::mcm_data:
        if (!debugger_claim_) {
            ++unclaimed_transfers_;
        }
        if (software_holds_mcm()) {
            return;
        }
        set_unit_word(mcm_control_ >> 20 & 0xFFu, mcm_address_, value);
        mcm_address_ += 4;
        return;
    default:
        break;
    }
    if (address >= a::halt_triggers && address < a::halt_triggers + 8 * 4 * max_threads) {
        const std::uint32_t n = (address - a::halt_triggers) / 8;
        if (n / 4 < threads_) {
            thread_states_[n / 4].triggers[n % 4] = value;
        }
        return;
    }
    // Only the privilege bit is dropped; the rest of the word is stored, so a debugger that reads
    // it back finds its request not granted.
    if (withhold_privilege && address == a::privilege) {
        value &= ~privilege_bit;
    }
    const auto counter = counters_.find(address);
    if (counter != counters_.end()) {
        ++counter->second.writes;
        counter->second.value = value;
        return;
    }
    plain_[address] = value;
}

// Skips the Pyrn translation and the access counts. With that layout, pass the translated address,
// since `read` looks words up by it.
void korva_core_model::load_word(std::uint32_t address, std::uint32_t value) {
    address &= ~3u;
    const auto counter = counters_.find(address);
    if (counter != counters_.end()) {
        counter->second.value = value;
        return;
    }
    plain_[address] = value;
}

void korva_core_model::log_transfer_write(bool request, std::uint32_t value) {
    if (transfer_writes.size() < transfer_log_limit) {
        transfer_writes.push_back({request, value});
    }
}

std::uint32_t korva_core_model::read_request_port() {
    ++request_reads;
    if (transfer_never_ready) {
        return request_;
    }
    // With `transfer_busy_reads` at 2, two reads show bit 31 clear, and the third carries out the
    // transfer and shows ready. The register is therefore read or written as it stands at that
    // third read, not when the request was made.
    if (pending_) {
        if (busy_left_ > 0) {
            --busy_left_;
            return request_;
        }
        pending_ = false;
        transfer(request_);
    }
    return request_ | ready_bit;
}

void korva_core_model::write_request_port(std::uint32_t value) {
    // The port takes no request while one is pending, nor while it never gets ready.
    if (pending_ || transfer_never_ready) {
        return;
    }
    request_ = value & ~ready_bit;
    if (transfer_busy_reads > 0) {
        pending_ = true;
        busy_left_ = transfer_busy_reads;
        return;
    }
    // Without busy reads the transfer is complete before the write returns, so the data word can
    // be read at once.
    transfer(value);
}

void korva_core_model::transfer(std::uint32_t specifier) {
    // The free and release values of the core-register interlock move no register.
    if ((specifier & 0x331FFu) == 0x331FFu) {
        return;
    }
    // Reading D0.3 of thread 1 takes the specifier 0x11031: unit 1, index 3 in bits 4 to 8, thread
    // 1 in bits 12 and 13, and the read bit.
    const std::uint32_t unit = specifier & 0xFu;
    const std::uint32_t index = specifier >> 4 & 0x1Fu;
    const std::uint32_t t = specifier >> 12 & 3u;
    if (t >= threads_) {
        return;
    }
    thread_state& s = thread_states_[t];
    std::uint32_t& reg =
        (specifier & extended_bit) != 0 ? s.extended[unit][index] : s.registers[unit][index];
    if ((specifier & read_request) != 0) {
        transfer_data_ = reg;
    } else {
        reg = transfer_data_;
    }
}

// The order of the checks sets who is shown as owner: software, then debugger, then the unit
// number of a free port.
std::uint32_t korva_core_model::mcm_control_value() const {
    if (software_holds_mcm()) {
        return software_unit_ << 20;
    }
    if (debugger_claim_) {
        return mcm_control_;
    }
    return mcm_free_unit_ << 20;
}

void korva_core_model::write_mcm_control(std::uint32_t value) {
    const std::uint32_t unit = value >> 20 & 0xFFu;
    // Whatever the debugger writes while the software holds the port is lost (and would have
    // spoilt the software's transfer).
    if (software_holds_mcm()) {
        ++mcm_collisions_;
        return;
    }
    // The claim word itself is kept, so the next look shows unit 0xF1 and the debugger can confirm
    // that it won the port. The transfer address is not touched.
    if (unit == debugger_unit) {
        debugger_claim_ = true;
        mcm_control_ = value;
        return;
    }
    // The port remembers which of the two free numbers was written and shows it from then on. The
    // claim is dropped before a waiting software hold is started, as that hold was put off because
    // of the claim.
    if (unit == free_unit || unit == released_unit) {
        debugger_claim_ = false;
        mcm_free_unit_ = unit;
        mcm_control_ = 0;
        start_pending_hold();
        return;
    }
    // A command for a memory unit: 0x01001043 selects unit 0x10 at address 0x1040 with operation
    // 3. Later data accesses start there. The claim stays as it was.
    mcm_control_ = value;
    mcm_address_ = value & 0xFFFFCu;
}

// This hold begins at once, even over a debugger claim, and is counted down by `tick`. Zero ticks
// sets no timed hold.
void korva_core_model::software_claim_mcm(std::uint32_t unit, std::uint64_t ticks) {
    software_unit_ = unit & 0xFFu;
    software_ticks_ = ticks;
}

std::uint32_t korva_core_model::unit_word(std::uint32_t unit, std::uint32_t address) const {
    // `resolve_unit` rewrites both arguments, so the map is keyed by the unit and address actually
    // reached. `set_unit_word` does the same, which is why a word written through a mirror is
    // found under either unit.
    if (!resolve_unit(unit, address)) {
        return 0u;
    }
    const auto found = units_.find({unit, address});
    return found == units_.end() ? unset_unit_word(unit, address) : found->second;
}

void korva_core_model::set_unit_word(std::uint32_t unit, std::uint32_t address,
                                     std::uint32_t value) {
    if (!resolve_unit(unit, address)) {
        return;
    }
    const auto shape = unit_shapes_.find(unit);
    if (shape != unit_shapes_.end() && shape->second.kind == unit_kind::rom) {
        return;
    }
    units_[{unit, address}] = value;
}

void korva_core_model::tick(memory_access& memory) {
    // Only the tick that brings the count to zero changes the free number to 0xFC; without the
    // first test the unsigned count would wrap at zero.
    if (software_ticks_ > 0 && --software_ticks_ == 0) {
        mcm_free_unit_ = released_unit;
    }
    for (unsigned t = 0; t < threads_; ++t) {
        if (thread_states_[t].running) {
            execute(t, memory);
        }
    }
}

// Leaves the timed software hold alone; only `tick` counts that down.
void korva_core_model::tick_thread(unsigned t, memory_access& memory) {
    if (t < threads_ && thread_states_[t].running) {
        execute(t, memory);
    }
}

void korva_core_model::execute(unsigned t, memory_access& memory) {
    if (execute_vantle(t, memory)) {
        return;
    }
    thread_state& s = thread_states_[t];
    // A reference into the register array, so the debugger's transfers and `execute_parts` work on
    // the same PC.
    std::uint32_t& pc = s.registers[korva_unit::pc][0];
    const std::uint32_t word = memory.load(pc);
    const std::uint32_t top = word >> 24;
    ++s.executed;
    // Both stops return before the PC moves, so it still points at the stopping word. A thread
    // restarted there stops again unless the PC or the word is changed first.
    if (word == korva_instruction::breakpoint) {
        stop(t, stopped_by_program, breakpoint_status);
        return;
    }
    if (top == korva_instruction::switch_top) {
        stop(t, stopped_by_program, switch_status);
        return;
    }
    // 0xA5 words: kind 0 is the software's hold of the MCM port, other kinds are SoC events.
    const std::uint32_t a5_kind = word >> 16 & 0xFFu;
    if (top == korva_instruction::hold_mcm && a5_kind == 0) {
        software_hold_mcm(software_unit, word & 0xFFFFu);
    }
    std::uint32_t next = pc + 4;
    // Increment, store and event words are kept from the parts set so that they mean the same in
    // both modes. A known instruction sets the PC itself, so `next` takes the value it left.
    if (parts_isa && top != korva_instruction::increment && top != korva_instruction::store &&
        top != korva_instruction::event && execute_parts(t, word)) {
        next = pc;
    } else if (parts_isa && top == korva_instruction::branch) {
        // A MOV this core does not know: nothing but the PC moves.
    } else if (top == korva_instruction::event && a5_kind != 0) {
        raised_ = {a5_kind, word & 0xFFFFu};
    } else if (top == korva_instruction::increment) {
        s.registers[korva_unit::d0][word >> 16 & 0xFu] += word & 0xFFFFu;
    } else if (top == korva_instruction::store) {
        memory.store(s.registers[korva_unit::a0][word >> 8 & 0xFu],
                     s.registers[korva_unit::d0][word >> 16 & 0xFu]);
    } else if (top == korva_instruction::branch) {
        // The offset is signed and counts words from this instruction: 0xA300FFFE is -2 and goes
        // back 8 bytes, while 0xA3000000 loops in place.
        const auto offset = static_cast<std::int16_t>(word & 0xFFFFu);
        next = pc + static_cast<std::uint32_t>(4 * static_cast<std::int32_t>(offset));
    }
    pc = next;
    // Checked after the PC has moved, so a stepped thread halts showing the next instruction. The
    // step bit is read afresh each time and stays set, so each restart runs one more instruction.
    if ((read_thread(t, ct_step) & step_bit) != 0 && !stall_steps) {
        stop(t, stopped_by_debugger, 0);
    }
}

} // namespace xq_testing
