/*
 * Drives a MIPS64 interpreter for the board and turns its results into board outcomes. The program
 * advances through run(), run_slice() or step_instruction(), while step_debug() executes one word
 * its caller passes in and fetch_debug_code() looks such words up. ran_ ties the calls together: a
 * free run sets it, and settle() reads it to tell whether the core may stand in a delay slot.
 * settle() therefore belongs between a run and the entry to debug mode.
 */
#include "testing/mips_board/mips64_board_cpu.h"

#include <stdexcept>

namespace xq_testing {

namespace {

constexpr std::uint32_t nop = 0;

// The interpreter's view of the board's debug logic.
class handler_bridge : public mips64::debug_handler {
public:
    // Holds only a reference, so the handler must outlive the bridge; step_debug() makes a new
    // bridge for each call.
    explicit handler_bridge(board_debug_handler& handler) : handler_(handler) {}
    bool claims(std::uint64_t address) override { return handler_.claims(address); }
    std::optional<std::uint64_t> load(std::uint64_t address, unsigned size) override {
        return handler_.load(address, size);
    }
    bool store(std::uint64_t address, unsigned size, std::uint64_t value) override {
        return handler_.store(address, size, value);
    }
    std::optional<std::uint64_t> read_cp0(unsigned reg, unsigned sel) override {
        return handler_.read_cp0(reg, sel);
    }
    bool write_cp0(unsigned reg, unsigned sel, std::uint64_t value) override {
        return handler_.write_cp0(reg, sel, value);
    }

private:
    board_debug_handler& handler_;
};

debug_step_status status_of(mips64::debug_status status) {
    switch (status) {
    case mips64::debug_status::done:
        return debug_step_status::done;
    case mips64::debug_status::stalled:
        return debug_step_status::stalled;
    case mips64::debug_status::deret:
        return debug_step_status::deret;
    case mips64::debug_status::sdbbp:
        return debug_step_status::sdbbp;
    case mips64::debug_status::exception:
        break;
    }
    return debug_step_status::exception;
}

} // namespace

// Works on the instruction word alone. The boot ROM's 0x1000FFFF has opcode 0x04 and so counts as
// a branch with a delay slot. step_instruction() and settle() rely on the answer to keep a branch
// and its slot together.
bool mips64_has_delay_slot(std::uint32_t word) noexcept {
    const unsigned opcode = word >> 26;
    const unsigned rt = (word >> 16) & 0x1Fu;
    switch (opcode) {
    case 0x00: // SPECIAL: JALR (JR is JALR with rd 0)
        return (word & 0x3Fu) == 0x09u;
    case 0x01: // REGIMM: BLTZ, BGEZ, NAL, BAL
        return rt == 0x00 || rt == 0x01 || rt == 0x10 || rt == 0x11;
    case 0x02: // J
    case 0x03: // JAL
    case 0x04: // BEQ
    case 0x05: // BNE
        return true;
    case 0x06: // BLEZ (other rt: compact branches)
    case 0x07: // BGTZ
        return rt == 0;
    default:
        return false;
    }
}

mips64_board_cpu::mips64_board_cpu(bool big_endian, std::uint64_t ram_bytes,
                                   const mips64::core_features& features)
    : memory_(std::make_shared<mips64::physical_memory>(big_endian)) {
    // RAM may end exactly where the boot ROM begins, at 0x1FC00000 (508 MiB), but not a byte
    // later, or the two mappings below would overlap.
    if (ram_bytes == 0 || ram_bytes > boot_rom_physical) {
        throw std::invalid_argument("RAM of " + std::to_string(ram_bytes) +
                                    " bytes does not fit below the boot ROM");
    }
    memory_->map_ram(0, ram_bytes);
    memory_->map_ram(boot_rom_physical, boot_rom_size);
    // The branch offset is -1 word counted from the delay slot, so the target is the branch
    // itself. The nop after it fills the slot.
    memory_->store(boot_rom_physical, 4, branch_to_self);
    memory_->store(boot_rom_physical + 4, 4, nop);
    cpu_ = std::make_unique<mips64::cpu>(mips64::i6400_profile(big_endian, features), memory_);
    if (features.coherence_manager) {
        coherence_ = std::make_unique<coherence_blocks>(1, 1);
        coherence_->attach(*cpu_, 0, 0);
    }
    // Comes last, so the core is reset with its memory mapped and any coherence blocks attached.
    cpu_->reset();
}

mips64_board_cpu::~mips64_board_cpu() = default;

void mips64_board_cpu::set_pc(std::uint64_t value) {
    cpu_->set_pc(value);
    // The new PC was chosen, not reached by running, so the word before it says nothing about a
    // delay slot and settle() must not run an instruction there.
    ran_ = false;
}

board_outcome mips64_board_cpu::run(std::uint64_t most) {
    return outcome_of_run(cpu_->run(most));
}

board_outcome mips64_board_cpu::run_slice(std::uint64_t instructions) {
    mips64::run_result result;
    // A stop request does not end a slice: the core runs again, with the full instruction count
    // and not the remainder. For a run that a request should end, use run().
    do {
        result = cpu_->run(instructions);
    } while (result.reason == mips64::stop::requested);
    return outcome_of_run(result);
}

board_outcome mips64_board_cpu::outcome_of_run(const mips64::run_result& result) {
    if (result.reason == mips64::stop::sdbbp) {
        // An SDBBP stop already reports a PC to resume at, the branch's own if the SDBBP was in
        // its slot, so settle() has nothing to do.
        ran_ = false;
        return stopped_at_sdbbp(result);
    }
    // Any other end may fall between a branch and its slot; settle() sorts that out later.
    ran_ = true;
    board_outcome outcome;
    outcome.pc = cpu_->pc();
    if (result.reason == mips64::stop::exception || result.reason == mips64::stop::syscall) {
        // Only with the interpreter's test options set: the core cannot go on by itself.
        outcome.reason = board_stop::parked;
        outcome.exception_code = result.exception_code;
    }
    return outcome;
}

board_outcome mips64_board_cpu::step_instruction() {
    ran_ = false;
    const std::uint64_t at = cpu_->pc();
    // The word has to be read before the step, which moves the PC away from it.
    const std::optional<std::uint32_t> word = peek(at);
    mips64::run_result result = step_once();
    if (result.reason == mips64::stop::sdbbp) {
        return stopped_at_sdbbp(result);
    }
    // A branch and its delay slot are one step.
    if (word && mips64_has_delay_slot(*word) && cpu_->pc() == at + 4) {
        result = step_once();
        if (result.reason == mips64::stop::sdbbp) {
            return stopped_at_sdbbp(result);
        }
    }
    board_outcome outcome;
    outcome.pc = cpu_->pc();
    return outcome;
}

board_outcome mips64_board_cpu::settle() {
    if (ran_) {
        // Cleared before anything runs, so a second settle() in a row leaves the core where it is.
        ran_ = false;
        // The instruction before may be a branch whose delay slot is next: run the slot. (Had
        // the core come to pc otherwise, running one more instruction does no harm.)
        const std::uint64_t at = cpu_->pc();
        const std::optional<std::uint32_t> before = peek(at - 4);
        const std::optional<std::uint32_t> here = peek(at);
        // A branch at the PC itself is not stepped, since that single step would leave the core
        // between this branch and its own slot, the very state to be avoided.
        if (before && mips64_has_delay_slot(*before) && !(here && mips64_has_delay_slot(*here))) {
            const mips64::run_result result = step_once();
            if (result.reason == mips64::stop::sdbbp) {
                return stopped_at_sdbbp(result);
            }
        }
    }
    board_outcome outcome;
    outcome.pc = cpu_->pc();
    return outcome;
}

board_debug_step mips64_board_cpu::step_debug(std::uint64_t pc, std::uint32_t word,
                                              board_debug_handler& handler) {
    // The bridge lives on the stack, so the interpreter can use it only during this call.
    handler_bridge bridge(handler);
    const mips64::debug_step_result result = cpu_->step_debug(pc, word, bridge);
    board_debug_step step;
    step.status = status_of(result.status);
    step.next_pc = result.next_pc;
    step.exception_code = result.exception_code;
    step.in_delay_slot = result.in_delay_slot;
    return step;
}

bool mips64_board_cpu::fetch_debug_code(std::uint64_t address, std::uint32_t& word,
                                        int& exception) {
    // From here on, each failure sets exception and leaves word untouched; on success word is set
    // and exception is not.
    if ((address & 3u) != 0) {
        exception = mips64::exc::address_load;
        return false;
    }
    // Debug code locked in the instruction cache through ckseg0 comes from the cache.
    constexpr std::uint64_t ckseg0 = 0xFFFFFFFF80000000ull;
    // The mask drops the low 29 bits, so 0xFFFFFFFF80001000 matches ckseg0 and 0xFFFFFFFFA0001000
    // does not. A locked word wins over what memory holds at the same address; without one the
    // fetch goes on through translation.
    if (cpu_->caches() != nullptr && (address & ~std::uint64_t{0x1FFFFFFF}) == ckseg0) {
        if (const std::uint32_t* locked =
                cpu_->caches()->locked_word(static_cast<std::uint32_t>(address))) {
            word = *locked;
            return true;
        }
    }
    const mips64::translation t = cpu_->cp0().translate(address, mips64::access::fetch, true);
    if (!t.ok) {
        exception = t.exception_code;
        return false;
    }
    std::uint64_t value = 0;
    // The address translated but no memory answers at the physical address, hence a bus error and
    // not an address or TLB exception.
    if (!memory_->load(t.physical, 4, value)) {
        exception = mips64::exc::bus_error_fetch;
        return false;
    }
    word = static_cast<std::uint32_t>(value);
    return true;
}

void mips64_board_cpu::reset_core() {
    cpu_->reset();
    ran_ = false;
}

// Reads through translation and memory only, without the lookup of locked cache words that
// fetch_debug_code() makes. Callers take nullopt as "not a branch".
std::optional<std::uint32_t> mips64_board_cpu::peek(std::uint64_t address) {
    if ((address & 3u) != 0) {
        return std::nullopt;
    }
    const mips64::translation t = cpu_->cp0().translate(address, mips64::access::fetch, false);
    std::uint64_t value = 0;
    if (!t.ok || !memory_->load(t.physical, 4, value)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

mips64::run_result mips64_board_cpu::step_once() {
    for (;;) {
        const mips64::run_result result = cpu_->step();
        // Without the loop, a pending stop request could use up the step, and step_instruction()
        // would report a step that ran nothing.
        if (result.reason != mips64::stop::requested) {
            return result;
        }
    }
}

board_outcome mips64_board_cpu::stopped_at_sdbbp(const mips64::run_result& result) const {
    board_outcome outcome;
    outcome.reason = board_stop::sdbbp;
    // In a delay slot the core stands at the branch, which is where it comes back to.
    outcome.pc = cpu_->pc();
    outcome.in_delay_slot = result.in_delay_slot;
    return outcome;
}

} // namespace xq_testing
