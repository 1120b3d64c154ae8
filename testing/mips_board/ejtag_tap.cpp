/*
 * Builds the EJTAG data registers a probe scans and joins them to a target core, passing PrAcc
 * through a gate that can delay, hide or hold accesses. A scan's capture polls the target, so
 * debug code may run first, and then reads its state. Captures of Control, ALL and FASTDATA also
 * advance the gate's countdown, while updates go through the gate before they reach the target.
 * The gate follows one access at a time and must be restarted when that access ends, or the next
 * would inherit its state. TAP resets and reset line changes restart it too.
 */
#include "testing/mips_board/ejtag_tap.h"

#include "testing/mips_board/debug_unit.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <utility>

namespace xq_testing {

namespace {

device_config tap_device_config(const ejtag_tap_config& config) {
    device_config d;
    d.ir_length = ejtag_ir_length;
    d.idcode = config.idcode;
    d.idcode_instruction = ejtag_ir::idcode;
    // The instruction register captures binary 01 in its low two bits, as IEEE 1149.1 requires,
    // which lets a probe find where each instruction register in a chain starts.
    d.ir_capture = 1;
    return d;
}

// Places the low count bits of value at bits[first...].
void put_bits(bit_vector& bits, std::size_t first, std::size_t count, std::uint64_t value) {
    // There is no bounds check here, unlike in get_bits: the caller must have sized bits to at
    // least first + count.
    for (std::size_t i = 0; i < count; ++i) {
        bits[first + i] = ((value >> i) & 1u) != 0;
    }
}

// count (at most 64) bits from bits[first] on, as a number.
std::uint64_t get_bits(const bit_vector& bits, std::size_t first, std::size_t count) {
    std::uint64_t value = 0;
    // Positions past the end of bits read as zero, so a short vector gives a smaller number
    // instead of an out-of-range access.
    for (std::size_t i = 0; i < count && first + i < bits.size(); ++i) {
        if (bits[first + i]) {
            value |= std::uint64_t{1} << i;
        }
    }
    return value;
}

} // namespace

ejtag_target::~ejtag_target() = default;

ejtag_target::fastdata_view ejtag_target::poll_fastdata() {
    // The poll comes first because it can run debug code up to a new access; the token, Control
    // and Data read after it then describe the same moment.
    poll();
    fastdata_view seen;
    seen.token = fastdata_capture();
    seen.control = control();
    seen.data = data();
    return seen;
}

namespace {

// Set from the board's controlling line while the chain serves scans.
std::atomic<late_access_gate::fault> access_fault{late_access_gate::fault::none};

bool accesses_stalled() noexcept {
    return access_fault.load() == late_access_gate::fault::stall;
}

} // namespace

void late_access_gate::set_fault(fault f) noexcept {
    // The fault is one value for the whole process, so it acts on the gates of all TAPs at once,
    // including on an access that is already pending.
    access_fault.store(f);
}

// Under the repeat fault captures still show the access, but no answer ends it: control_write puts
// PrAcc back and the FASTDATA update passes token 0.
bool late_access_gate::completes() noexcept {
    return access_fault.load() != fault::repeat;
}

// The number of captures that hide the given access, counted from 1. With delay_ 2 and spike_ 4,
// accesses 1 to 3 are hidden for 2 captures and access 4 for 5. A spike_ of 0 turns spikes off and
// also keeps the modulo from dividing by zero.
unsigned late_access_gate::hold_of(std::uint64_t access) const noexcept {
    return spike_ != 0 && access % spike_ == 0 ? 2 * delay_ + 1 : delay_;
}

// Returns Control as this scan may see it, with PrAcc cleared while the access is held back. With
// a delay of 2 the first two captures hide the access and the third shows it; a racing access is
// hidden for one capture more. Once shown it stays visible until restart(), unless the stall fault
// hides it.
std::uint32_t late_access_gate::capture(std::uint32_t control) noexcept {
    if ((control & ejtag_control::pracc) == 0) {
        restart();
        return control;
    }
    // This comes before the countdown, so captures during a stall use up none of the hold.
    if (accesses_stalled()) {
        return control & ~ejtag_control::pracc;
    }
    // The first capture that meets an access gives it its number and fixes its hold, so later
    // captures only count down.
    if (!seen_) {
        seen_ = true;
        hold_ = hold_of(++accesses_);
        left_ = hold_;
        racing_ = between_ != 0 && accesses_ % between_ == 0;
    }
    if (shown_) {
        return control;
    }
    if (left_ > 0) {
        --left_;
        return control & ~ejtag_control::pracc;
    }
    if (racing_) {
        // Arrives just after this capture: hidden from it, met by its update (control_write).
        racing_ = false;
        arriving_ = true;
        return control & ~ejtag_control::pracc;
    }
    shown_ = true;
    return control;
}

// Tells whether a pending access is still unknown to the probe, without advancing the countdown.
// Before a capture has met the access, its hold is worked out from accesses_ + 1, the number that
// capture will assign, so an update arriving first gets the same answer.
bool late_access_gate::hides(std::uint32_t control) const noexcept {
    if (accesses_stalled() && (control & ejtag_control::pracc) != 0) {
        return true;
    }
    const unsigned hold = seen_ ? hold_ : hold_of(accesses_ + 1);
    return (hold != 0 || arriving_) && (control & ejtag_control::pracc) != 0 && !shown_;
}

std::uint32_t late_access_gate::control_write(std::uint32_t target_control,
                                              std::uint32_t value) noexcept {
    // PrAcc changes only when 0 is written to it, so setting the bit leaves the access pending
    // while the other Control bits are still written.
    if ((accesses_stalled() || !completes()) && (target_control & ejtag_control::pracc) != 0) {
        return value | ejtag_control::pracc;
    }
    if (arriving_ && (target_control & ejtag_control::pracc) != 0) {
        // The access arriving now: a write clearing PrAcc completes it, unseen by the probe;
        // any other lets the next capture show it.
        arriving_ = false;
        if ((value & ejtag_control::pracc) == 0) {
            restart();
            return value;
        }
        shown_ = true;
        return value;
    }
    // A probe often writes Control with PrAcc clear just to change other bits; without this, such
    // a write would complete an access it was never shown.
    if (hides(target_control)) {
        return value | ejtag_control::pracc;
    }
    // The target may run straight on to its next access, so PrAcc can be set again by the next
    // capture and the gate would never see it clear. Restarting here makes that access count as a
    // new one.
    if ((target_control & ejtag_control::pracc) != 0 && (value & ejtag_control::pracc) == 0) {
        restart();
    }
    return value;
}

// accesses_ is kept, so the spike and racing patterns run on across resets. An access still
// pending after a restart is counted again under a new number and has its hold from the start.
void late_access_gate::restart() noexcept {
    seen_ = false;
    shown_ = false;
    racing_ = false;
    arriving_ = false;
}

ejtag_tap::ejtag_tap(std::shared_ptr<ejtag_target> target, const ejtag_tap_config& config)
    : device(tap_device_config(config)), tap_(config), target_(std::move(target)),
      gate_(config.pracc_delay, config.pracc_spike, config.pracc_between) {
    if (!target_) {
        throw std::invalid_argument("an EJTAG TAP needs a target");
    }
    // The lambdas below hold references to the target and to gate_, so both must outlive the calls
    // made through registers_.
    ejtag_target& t = *target_;
    late_access_gate& gate = gate_;
    // The probe's CONTROL and DATA writes, as the target takes them while an access may be
    // hidden.
    const auto write_control = [&t, &gate](std::uint32_t value) {
        t.write_control(gate.control_write(t.control(), value));
    };
    const bool racing_data = config.racing_data;
    const auto write_data = [&t, &gate, racing_data](std::uint64_t value) {
        // For a processor store (PRnW set) Data holds the value the core stored, so a write made
        // before the probe has seen the access would destroy it. With racing_data, a write meeting
        // an access that is just arriving goes through all the same.
        const std::uint32_t control = t.control();
        if (gate.hides(control) && (control & ejtag_control::prnw) != 0 &&
            !(racing_data && gate.arriving())) {
            return;
        }
        t.write_data(value);
    };
    const std::size_t width = t.register_bits();
    if (width != 32 && width != 64) {
        throw std::invalid_argument("an EJTAG TAP has 32- or 64-bit Address and Data registers");
    }
    // ALL is Control, Data and Address from bit 0 up: 96 bits for a 32-bit target, 160 for a
    // 64-bit one. FASTDATA is SPrAcc and Data: 33 or 65 bits.
    const std::size_t all_bits = 32 + 2 * width;
    const std::size_t fastdata_bits = 1 + width;
    // The registers a probe scans all the time keep their bits packed (see
    // packed_function_register): one capture and one update per scan, no bit-by-bit copies.
    const auto capture = [&t](std::uint64_t (ejtag_target::*read)(), std::size_t length) {
        return [&t, read, length] {
            t.poll();
            packed_bits bits(length);
            bits.set_field(0, length, (t.*read)());
            return bits;
        };
    };
    const auto ignore = [](const packed_bits&) {};

    registers_[ejtag_ir::impcode] = std::make_unique<constant_register>(32, config.impcode);
    registers_[ejtag_ir::address] = std::make_unique<packed_function_register>(
        width, capture(&ejtag_target::address, width), ignore);
    registers_[ejtag_ir::data] = std::make_unique<packed_function_register>(
        width, capture(&ejtag_target::data, width),
        [write_data, width](const packed_bits& bits) { write_data(bits.field(0, width)); });
    registers_[ejtag_ir::control] = std::make_unique<packed_function_register>(
        32,
        [&t, &gate] {
            t.poll();
            packed_bits bits(32);
            bits.set_field(0, 32, gate.capture(t.control()));
            return bits;
        },
        [write_control](const packed_bits& bits) {
            write_control(static_cast<std::uint32_t>(bits.field(0, 32)));
        });
    registers_[ejtag_ir::all] = std::make_unique<packed_function_register>(
        all_bits,
        [&t, &gate, width, all_bits] {
            t.poll();
            packed_bits bits(all_bits);
            bits.set_field(0, 32, gate.capture(t.control()));
            bits.set_field(32, width, t.data());
            bits.set_field(32 + width, width, t.address());
            return bits;
        },
        [write_data, write_control, width](const packed_bits& bits) {
            // Data must go in before Control, because the Control write may complete the access,
            // and a load takes its value from Data at that point. The reverse order would also
            // test the gate after it had moved on.
            write_data(bits.field(32, width));
            write_control(static_cast<std::uint32_t>(bits.field(0, 32)));
        });

    // The access a FASTDATA capture saw, for the update that follows it.
    auto captured = std::make_shared<std::uint64_t>(0);
    registers_[ejtag_ir::fastdata] = std::make_unique<packed_function_register>(
        fastdata_bits,
        [&t, &gate, captured, width, fastdata_bits] {
            const ejtag_target::fastdata_view seen = t.poll_fastdata();
            *captured = seen.token;
            // A hidden access is not there for this scan: its update must not take it.
            if ((gate.capture(seen.control) & ejtag_control::pracc) == 0) {
                *captured = 0;
            }
            packed_bits bits(fastdata_bits);
            bits.set(0, *captured != 0);
            bits.set_field(1, width, seen.data);
            return bits;
        },
        [&t, &gate, captured, width](const packed_bits& bits) {
            // An access that no answer completes keeps its place.
            const std::uint64_t token = late_access_gate::completes() ? *captured : 0;
            *captured = 0;
            // Same condition under which the target completes the access: a captured token and
            // SPrAcc shifted in as 0. The gate must forget that access before the next one
            // appears.
            if (token != 0 && !bits[0]) {
                gate.restart();
            }
            t.fastdata_update(token, bits[0], bits.field(1, width));
        });

    // Registers of units this core lacks: zeros of their architectural lengths.
    const std::pair<std::uint64_t, std::size_t> absent[] = {
        {ejtag_ir::tcbcontrola, 32}, {ejtag_ir::tcbcontrolb, 32}, {ejtag_ir::tcbdata, 64},
        {ejtag_ir::tcbcontrolc, 32}, {ejtag_ir::pcsample, 41},    {ejtag_ir::tcbcontrold, 32},
        {ejtag_ir::tcbcontrole, 32}, {ejtag_ir::fdc, 38},
    };
    for (const auto& [instruction, length] : absent) {
        registers_[instruction] = std::make_unique<constant_register>(length, 0);
    }
    // Replaces the zero registers of the same instructions set just above, so this has to come
    // after that loop; PC sampling and FDC below do likewise.
    if (config.tcb_config) {
        trace_block_ = std::make_shared<trace_control_block>(*config.tcb_config);
        for (auto& [instruction, reg] : make_tcb_tap_registers(trace_block_)) {
            registers_[instruction] = std::move(reg);
        }
        t.attach_trace_block(trace_block_);
    }
    if (t.has_pc_sampling()) {
        const std::size_t sample_bits = pc_sample_bits(width);
        registers_[ejtag_ir::pcsample] = std::make_unique<function_register>(
            sample_bits,
            [&t, width, sample_bits] {
                const ejtag_target::pc_sample sample = t.pc_sample_capture();
                bit_vector bits(sample_bits, false);
                // Bit 0 tells whether the sample is new, the PC follows from bit 1, and the ASID
                // sits above it, from bit 33 on a 32-bit target or bit 65 on a 64-bit one.
                bits[0] = sample.fresh;
                put_bits(bits, 1, width, sample.pc);
                put_bits(bits, 1 + width, ejtag_pc_sample_asid_bits, sample.asid);
                return bits;
            },
            [](const bit_vector&) {});
    }
    if (t.has_fdc()) {
        registers_[ejtag_ir::fdc] = std::make_unique<function_register>(
            ejtag_fdc_bits, [&t] { return to_bits(t.fdc_capture(), ejtag_fdc_bits); },
            [&t](const bit_vector& bits) { t.fdc_update(get_bits(bits, 0, ejtag_fdc_bits)); });
    }
}

ejtag_tap::~ejtag_tap() = default;

data_register& ejtag_tap::select_register(std::uint64_t instruction) {
    // Every capture and update asks; the registers are fixed once the TAP is made.
    if (selected_ != nullptr && selected_instruction_ == instruction) {
        return *selected_;
    }
    const auto found = registers_.find(instruction);
    data_register& reg =
        found != registers_.end() ? *found->second : device::select_register(instruction);
    // The cached pointer stays good because registers_ gets no new entries after construction;
    // code that replaced a register later would have to clear selected_.
    selected_instruction_ = instruction;
    selected_ = &reg;
    return reg;
}

void ejtag_tap::instruction_updated(std::uint64_t instruction) {
    if (instruction == ejtag_ir::ejtagboot) {
        target_->set_boot_indication(true);
    } else if (instruction == ejtag_ir::normalboot) {
        target_->set_boot_indication(false);
    }
}

void ejtag_tap::reset_entered() {
    gate_.restart();
    target_->tap_reset();
}

void ejtag_tap::line_changed(chain_line line, bool level) {
    if (line == chain_line::hard_reset) {
        gate_.restart();
        // The reset line is active low, so a low level asserts reset, while the debug interrupt
        // below is passed on as it is.
        target_->set_hard_reset(!level);
    } else if (line == chain_line::debug_interrupt) {
        target_->set_debug_interrupt(level);
    }
}

} // namespace xq_testing
