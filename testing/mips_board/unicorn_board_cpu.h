#pragma once

// A MIPS32 core on Unicorn (unicorn_cpu.h) behind the board_cpu interface, so that the board's
// debug logic written against board_cpu (debug_unit.h) serves 32-bit cores as well: the
// core's addresses appear sign-extended, values handed to it are cut to 32 bits.
//
// What Unicorn cannot do shows here as it does on the board's 32-bit path: an exception the
// program raises parks the core; a single step that raises one stops at the instruction. Runs
// stop at block boundaries, never inside a delay slot, so settle() changes nothing. Debug code
// outside dmseg is fetched through kseg0/kseg1, from a locked instruction cache line
// (cache_arrays.h) when one holds the address, whatever memory holds.
//
// While the break watch (board_cpu.h) is armed, runs and steps go one instruction at a time
// through the debug-code interpreter, asking the watch before each with the load or store the
// instruction is about to make (LB to LW, SB to SW, LL, SC); a break stops the program before the
// instruction, in a delay slot at the branch. Requested stops still never fall inside a delay
// slot.
//
// A nanoMIPS core (cpu_profile::nanomips) steps on Unicorn itself, one instruction per step
// (Unicorn's instruction count), and its runs ignore the break watch: the watch's interpreter
// and the loop test above know MIPS32 encodings only. So do steps of MIPS16e or microMIPS code
// (a PC with the ISA bit set, which pc() shows and set_pc() takes), a branch with its delay
// slot as one step. Under the watch such code, and the MIPS32 jumps into it, go on Unicorn one
// instruction at a time as well, the watch asked before each with the PC (its ISA bit set in
// compressed code) and no data access: only MIPS32 loads and stores reach the data triggers.

#include "testing/mips_board/board_cpu.h"
#include "testing/mips_board/unicorn_cpu.h"

#include <cstdint>
#include <optional>

namespace xq_testing {

class unicorn_board_cpu : public board_cpu {
public:
    // The CPU outlives this object.
    explicit unicorn_board_cpu(unicorn_cpu& cpu) : cpu_(cpu) {}

    unicorn_cpu& cpu() noexcept { return cpu_; }

    // board_cpu.
    unsigned register_bits() const noexcept override { return 32; }
    bool big_endian() const noexcept override { return cpu_.big_endian(); }
    std::uint64_t pc() const override;
    void set_pc(std::uint64_t value) override;
    board_outcome run(std::uint64_t most = 0) override;
    board_outcome run_slice(std::uint64_t instructions) override;
    void request_stop() noexcept override { cpu_.request_stop(); }
    board_outcome step_instruction() override;
    board_outcome settle() override;
    board_debug_step step_debug(std::uint64_t pc, std::uint32_t word,
                                board_debug_handler& handler) override;
    void reset_debug_flow() noexcept override { cpu_.reset_debug_flow(); }
    bool fetch_debug_code(std::uint64_t address, std::uint32_t& word, int& exception) override;
    void reset_core() override;
    std::uint32_t asid() override { return cpu_.read_cp0(10, 0).value_or(0) & 0xFFu; }
    // B or J to itself with a NOP in its delay slot, at a kseg0/kseg1 address: Unicorn delivers
    // no interrupts, so only the watch or the probe ends such a loop.
    bool spins_in_place() const override;

private:
    // A normal-mode word at a kseg0/kseg1 address, or the exception code.
    std::optional<std::uint32_t> read_code(std::uint32_t address, int& exception) const;
    // What a run of the program that ended so means to the board.
    board_outcome outcome_of_run(const run_outcome& outcome) const;
    bool watched() const noexcept {
        return watch_ != nullptr && !cpu_.nanomips() && watch_->armed();
    }
    // The MIPS32 instruction at pc leaves for compressed code (JALX, or JR or JALR to an odd
    // address), which the debug-code interpreter cannot follow.
    bool switches_isa(std::uint32_t pc) const;
    // One instruction of run_watched() on Unicorn (compressed code, or a jump into it, with its
    // delay slot), the watch asked first; pc moves on. False, with result's reason set, where the
    // program stops.
    bool step_watched_on_unicorn(std::uint32_t& pc, board_outcome& result);
    // step_instruction() of a nanoMIPS core, or of compressed code: one instruction on Unicorn.
    board_outcome step_on_unicorn();
    // The program one instruction at a time under the watch: until a stop request (with
    // until_requested) or until at least min_instructions ran, or the program stops by itself.
    board_outcome run_watched(std::uint64_t min_instructions, bool until_requested);
    // The load or store the word at the current registers is about to make.
    std::optional<board_data_access> data_access_of(std::uint32_t word) const;

    unicorn_cpu& cpu_;
};

} // namespace xq_testing
