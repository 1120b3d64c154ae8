#include "testing/mips_board/unicorn_board_cpu.h"

namespace xq_testing {

namespace {

constexpr std::uint32_t reset_vector = 0xBFC00000u;
// CP0 Status after a reset: BEV and ERL.
constexpr unsigned status_register = 12;
constexpr std::uint32_t status_reset = (1u << 22) | (1u << 2);
// LL and SC, which the decoder leaves to Unicorn.
constexpr unsigned load_linked_opcode = 0x30;
constexpr unsigned store_conditional_opcode = 0x38;
// B (BEQ $0, $0) back to itself, J's opcode, and the NOP.
constexpr std::uint32_t branch_to_itself = 0x1000FFFFu;
constexpr unsigned jump_opcode = 0x02;
// JALX, and JR and JALR (SPECIAL functions), which may leave MIPS32 code for compressed code.
constexpr unsigned jalx_opcode = 0x1D;
constexpr unsigned jr_function = 0x08;
constexpr unsigned jalr_function = 0x09;
constexpr std::uint32_t nop_word = 0;

std::uint64_t sign_extend(std::uint32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// Handlers that take nothing: normal-mode code reaches plain memory only.
class no_handler : public debug_access_handler {
public:
    bool claims(std::uint32_t /*address*/) override { return false; }
    std::optional<std::uint32_t> load(std::uint32_t /*address*/, unsigned /*size*/) override {
        return std::nullopt;
    }
    bool store(std::uint32_t /*address*/, unsigned /*size*/, std::uint32_t /*value*/) override {
        return false;
    }
};

} // namespace

std::uint64_t unicorn_board_cpu::pc() const {
    // Compressed code's PC carries the ISA bit, as DEPC and a return address do.
    return sign_extend(cpu_.pc() | (cpu_.compressed() ? 1u : 0u));
}

void unicorn_board_cpu::set_pc(std::uint64_t value) {
    const auto address = static_cast<std::uint32_t>(value);
    // The ISA bit chooses the code the core runs, where it has compressed code.
    if (cpu_.set_compressed((address & 1u) != 0)) {
        cpu_.set_pc(address & ~1u);
        return;
    }
    cpu_.set_pc(address);
}

board_outcome unicorn_board_cpu::run(std::uint64_t most) {
    if (watched()) {
        return run_watched(most, true);
    }
    return outcome_of_run(cpu_.run(most));
}

board_outcome unicorn_board_cpu::run_slice(std::uint64_t instructions) {
    cpu_.clear_stop_request();
    if (watched()) {
        return run_watched(instructions, false);
    }
    return outcome_of_run(cpu_.run(instructions));
}

board_outcome unicorn_board_cpu::run_watched(std::uint64_t min_instructions, bool until_requested) {
    no_handler plain;
    std::uint32_t pc = cpu_.pc();
    // The branch whose delay slot comes next.
    std::optional<std::uint32_t> branch;
    std::uint64_t count = 0;
    board_outcome result;
    cpu_.reset_debug_flow();
    for (;;) {
        if (!branch && ((until_requested && cpu_.take_stop_request()) ||
                        (min_instructions != 0 && count >= min_instructions))) {
            break;
        }
        // Compressed code, and the jumps into it, run on Unicorn, which follows the ISA bit.
        if (!branch && (cpu_.compressed() || switches_isa(pc))) {
            ++count;
            if (!step_watched_on_unicorn(pc, result)) {
                break;
            }
            continue;
        }
        const std::uint32_t here = branch.value_or(pc);
        int exception = -1;
        const std::optional<std::uint32_t> word = read_code(pc, exception);
        if (!word) {
            result.reason = board_stop::parked;
            result.exception_code = exception;
            pc = here;
            break;
        }
        if (watch_->breaks_before(sign_extend(pc), data_access_of(*word), *this)) {
            result.reason = board_stop::hardware_break;
            result.in_delay_slot = branch.has_value();
            pc = here;
            break;
        }
        const debug_step step = cpu_.step_debug_instruction(pc, *word, plain);
        ++count;
        if (step.status == debug_step_status::sdbbp) {
            result.reason = board_stop::sdbbp;
            result.in_delay_slot = branch.has_value();
            pc = here;
            break;
        }
        if (step.status != debug_step_status::done) {
            result.reason = board_stop::parked;
            result.exception_code = step.exception_code;
            pc = here;
            break;
        }
        const bool delay_slot_follows = !branch &&
                                        decode_mips32(*word).kind == instruction_kind::branch &&
                                        step.next_pc == pc + 4;
        branch = delay_slot_follows ? std::optional<std::uint32_t>(pc) : std::nullopt;
        pc = step.next_pc;
    }
    cpu_.reset_debug_flow();
    cpu_.set_pc(pc);
    result.pc = sign_extend(pc | (cpu_.compressed() ? 1u : 0u));
    return result;
}

bool unicorn_board_cpu::step_watched_on_unicorn(std::uint32_t& pc, board_outcome& result) {
    const bool compressed = cpu_.compressed();
    if (watch_->breaks_before(sign_extend(pc | (compressed ? 1u : 0u)), std::nullopt, *this)) {
        result.reason = board_stop::hardware_break;
        return false;
    }
    // A MIPS32 jump's delay slot runs with it: the watch sees the slot's load or store first.
    if (!compressed) {
        int exception = -1;
        const std::optional<std::uint32_t> slot = read_code(pc + 4, exception);
        if (slot && watch_->breaks_before(sign_extend(pc + 4), data_access_of(*slot), *this)) {
            result.reason = board_stop::hardware_break;
            result.in_delay_slot = true;
            return false;
        }
    }
    cpu_.set_pc(pc);
    const run_outcome outcome = cpu_.run_one();
    pc = cpu_.pc();
    switch (outcome.reason) {
    case stop_reason::sdbbp:
        result.reason = board_stop::sdbbp;
        return false;
    case stop_reason::exception:
    case stop_reason::fault:
        result.reason = board_stop::parked;
        result.exception_code = outcome.exception_code;
        return false;
    case stop_reason::requested:
    case stop_reason::budget:
        break;
    }
    return true;
}

std::optional<board_data_access> unicorn_board_cpu::data_access_of(std::uint32_t word) const {
    const decoded_instruction d = decode_mips32(word);
    board_data_access access;
    const unsigned opcode = word >> 26;
    if (d.kind == instruction_kind::load || d.kind == instruction_kind::store) {
        access.size = d.size;
        access.store = d.kind == instruction_kind::store;
    } else if (opcode == load_linked_opcode || opcode == store_conditional_opcode) {
        access.size = 4;
        access.store = opcode == store_conditional_opcode;
    } else {
        return std::nullopt;
    }
    const std::uint32_t address = cpu_.gpr(d.rs) + static_cast<std::uint32_t>(d.offset);
    access.address = sign_extend(address);
    const std::uint64_t mask = (std::uint64_t{1} << (8 * access.size)) - 1;
    if (access.store) {
        access.value = cpu_.gpr(d.rt) & mask;
        return access;
    }
    // A load compares what memory holds (nothing known through a mapped segment).
    std::uint8_t bytes[4] = {};
    const std::optional<std::uint32_t> physical = unicorn_cpu::unmapped_physical(address);
    if (physical && cpu_.read_physical(*physical, bytes, access.size)) {
        for (unsigned i = 0; i < access.size; ++i) {
            const unsigned byte = cpu_.big_endian() ? i : access.size - 1 - i;
            access.value = (access.value << 8) | bytes[byte];
        }
    }
    return access;
}

board_outcome unicorn_board_cpu::outcome_of_run(const run_outcome& outcome) const {
    board_outcome result;
    // Stopped in compressed code, the PC carries the ISA bit.
    result.pc = sign_extend(outcome.pc | (cpu_.compressed() ? 1u : 0u));
    switch (outcome.reason) {
    case stop_reason::sdbbp:
        result.reason = board_stop::sdbbp;
        break;
    case stop_reason::exception:
    case stop_reason::fault:
        result.reason = board_stop::parked;
        result.exception_code = outcome.exception_code;
        break;
    case stop_reason::requested:
    case stop_reason::budget:
        result.pc = pc();
        break;
    }
    return result;
}

board_outcome unicorn_board_cpu::step_on_unicorn() {
    const std::uint64_t at = pc();
    const run_outcome outcome = cpu_.run_one();
    board_outcome result;
    result.pc = pc();
    if (outcome.reason == stop_reason::sdbbp) {
        result.reason = board_stop::sdbbp;
    }
    // A step that raises an exception stops at the instruction, as a MIPS32 core's does.
    if (outcome.reason == stop_reason::exception || outcome.reason == stop_reason::fault) {
        set_pc(at);
        result.pc = at;
    }
    return result;
}

board_outcome unicorn_board_cpu::step_instruction() {
    // Unicorn runs a branch and its delay slot as one instruction, as a step takes them, and
    // leaves the core in the code a JALX or a jump to an odd or even address chooses.
    if (cpu_.nanomips() || ((cpu_.compressed() || switches_isa(cpu_.pc())) && !watched())) {
        return step_on_unicorn();
    }
    if (watched()) {
        board_outcome result = run_watched(1, false);
        // A single step stops at an instruction that raises an exception, as below.
        if (result.reason == board_stop::parked) {
            result.reason = board_stop::requested;
            result.exception_code = -1;
        }
        return result;
    }
    no_handler plain;
    std::uint32_t pc = cpu_.pc();
    std::uint32_t branch = pc;
    board_outcome result;
    // A branch and its delay slot are one step.
    for (int i = 0; i < 2; ++i) {
        int exception = -1;
        const std::optional<std::uint32_t> word = read_code(pc, exception);
        if (!word) {
            break;
        }
        const debug_step step = cpu_.step_debug_instruction(pc, *word, plain);
        if (step.status == debug_step_status::sdbbp) {
            result.reason = board_stop::sdbbp;
            result.in_delay_slot = step.in_delay_slot;
            pc = step.in_delay_slot ? branch : pc;
            break;
        }
        if (step.status != debug_step_status::done) {
            break;
        }
        const bool delay_slot_follows =
            decode_mips32(*word).kind == instruction_kind::branch && step.next_pc == pc + 4;
        branch = pc;
        pc = step.next_pc;
        if (!delay_slot_follows) {
            break;
        }
    }
    cpu_.reset_debug_flow();
    cpu_.set_pc(pc);
    result.pc = sign_extend(pc);
    return result;
}

bool unicorn_board_cpu::switches_isa(std::uint32_t pc) const {
    int exception = -1;
    const std::optional<std::uint32_t> word = read_code(pc, exception);
    if (!word) {
        return false;
    }
    const unsigned opcode = *word >> 26;
    const unsigned function = *word & 0x3Fu;
    const bool register_jump =
        opcode == 0 && (function == jr_function || function == jalr_function);
    return opcode == jalx_opcode || (register_jump && (cpu_.gpr(*word >> 21 & 31u) & 1u) != 0);
}

bool unicorn_board_cpu::spins_in_place() const {
    if (watched() || cpu_.nanomips() || cpu_.compressed()) {
        return false;
    }
    const std::uint32_t pc = cpu_.pc();
    int exception = -1;
    const std::optional<std::uint32_t> word = read_code(pc, exception);
    if (!word) {
        return false;
    }
    const bool jumps_here = (*word >> 26) == jump_opcode &&
                            (((pc + 4) & 0xF0000000u) | ((*word & 0x03FFFFFFu) << 2)) == pc;
    if (*word != branch_to_itself && !jumps_here) {
        return false;
    }
    const std::optional<std::uint32_t> slot = read_code(pc + 4, exception);
    return slot && *slot == nop_word;
}

board_outcome unicorn_board_cpu::settle() {
    board_outcome result;
    result.pc = pc();
    return result;
}

board_debug_step unicorn_board_cpu::step_debug(std::uint64_t pc, std::uint32_t word,
                                               board_debug_handler& handler) {
    const debug_step step =
        cpu_.step_debug_instruction(static_cast<std::uint32_t>(pc), word, handler);
    board_debug_step result;
    result.status = step.status;
    result.next_pc = sign_extend(step.next_pc);
    result.exception_code = step.exception_code;
    result.in_delay_slot = step.in_delay_slot;
    return result;
}

bool unicorn_board_cpu::fetch_debug_code(std::uint64_t address, std::uint32_t& word,
                                         int& exception) {
    if (sign_extend(static_cast<std::uint32_t>(address)) != address) {
        exception = mips_exc::address_load;
        return false;
    }
    const auto address32 = static_cast<std::uint32_t>(address);
    // Code locked in the instruction cache comes from there, whatever memory holds.
    if ((address32 & 3u) == 0) {
        if (const std::uint32_t* cached = cpu_.locked_word(address32)) {
            word = *cached;
            return true;
        }
    }
    const std::optional<std::uint32_t> read = read_code(address32, exception);
    if (!read) {
        return false;
    }
    word = *read;
    return true;
}

void unicorn_board_cpu::reset_core() {
    // A reset leaves compressed code: the core starts in MIPS32 code.
    set_pc(reset_vector);
    cpu_.write_cp0(status_register, 0, status_reset);
}

std::optional<std::uint32_t> unicorn_board_cpu::read_code(std::uint32_t address,
                                                          int& exception) const {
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

} // namespace xq_testing
