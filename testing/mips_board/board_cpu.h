#pragma once

// The CPU of a simulated board core as the board's debug logic sees it, whatever runs the code
// (Unicorn for MIPS32 cores, the interpreter of mips64r6_cpu.h for MIPS64 ones). Values are 64
// bits wide; a 32-bit core's addresses appear sign-extended (kseg1 0xBFC00000 is
// 0xFFFFFFFFBFC00000), so dmseg and drseg sit at the same numbers for both widths.
//
// Threads: request_stop() may be called from any thread, at any time; everything else is for
// one thread at a time, and not while run() is executing.

#include "testing/mips_board/unicorn_cpu.h"

#include <cstdint>
#include <optional>

namespace xq_testing {

// What debug code does outside plain memory (dmseg, drseg and the debug CP0 registers), with
// 64-bit addresses and values. Called during board_cpu::step_debug().
class board_debug_handler {
public:
    virtual ~board_debug_handler();
    // True when loads and stores at this address are the handler's.
    virtual bool claims(std::uint64_t address) = 0;
    // A naturally aligned load of 1, 2, 4 or 8 bytes, the value in the low bits; nullopt while
    // the data is not ready (the step stalls and nothing changes).
    virtual std::optional<std::uint64_t> load(std::uint64_t address, unsigned size) = 0;
    // A naturally aligned store, the value in the low bits; false while it cannot be taken yet.
    virtual bool store(std::uint64_t address, unsigned size, std::uint64_t value) = 0;
    // MFC0/DMFC0 of a register the handler owns; nullopt lets the core answer.
    virtual std::optional<std::uint64_t> read_cp0(unsigned reg, unsigned sel);
    // MTC0/DMTC0 of a register the handler owns (MTC0 values arrive sign-extended); false lets
    // the core take it.
    virtual bool write_cp0(unsigned reg, unsigned sel, std::uint64_t value);
};

// One debug instruction's outcome (the statuses of unicorn_cpu's debug steps).
struct board_debug_step {
    debug_step_status status = debug_step_status::done;
    std::uint64_t next_pc = 0;
    int exception_code = -1;
    bool in_delay_slot = false;
};

// Why normal-mode execution stopped.
enum class board_stop : std::uint8_t {
    // request_stop(), or a step that ended normally.
    requested,
    // An SDBBP (not executed): pc is the instruction to come back to (the branch when the SDBBP
    // sits in a delay slot, with in_delay_slot set).
    sdbbp,
    // The core cannot go on by itself (an exception the CPU does not deliver, a fault); it stays
    // where it is until debug mode or a reset takes it.
    parked,
    // The break watch stopped the program before an instruction (not executed): pc as for sdbbp.
    hardware_break,
};

struct board_outcome {
    board_stop reason = board_stop::requested;
    std::uint64_t pc = 0;
    bool in_delay_slot = false;
    int exception_code = -1;
};

class board_cpu;

// A load or store an instruction is about to make: its address, size (1, 2, 4 or 8 bytes) and
// the value it moves (for a load, what memory holds), in the low bits.
struct board_data_access {
    std::uint64_t address = 0;
    unsigned size = 4;
    bool store = false;
    std::uint64_t value = 0;
};

// The core's hardware breakpoints as the CPU consults them (hardware_triggers.h). While one is
// armed, a CPU that supports them runs the program one instruction at a time and asks before
// each; otherwise it runs at full speed.
class board_break_watch {
public:
    virtual ~board_break_watch();
    virtual bool armed() const noexcept = 0;
    // True: the program breaks before the instruction at pc, which would make that data access
    // (none for an instruction that reaches no memory). cpu gives the ASID when one is needed.
    virtual bool breaks_before(std::uint64_t pc, const std::optional<board_data_access>& data,
                               board_cpu& cpu) = 0;
};

class board_cpu {
public:
    virtual ~board_cpu();

    // The watch the program's runs and steps consult (null: none). A CPU without hardware
    // breakpoints ignores it. The watch outlives the CPU's use of it.
    void set_break_watch(board_break_watch* watch) noexcept { watch_ = watch; }

    // 32 or 64.
    virtual unsigned register_bits() const noexcept = 0;
    virtual bool big_endian() const noexcept = 0;

    // The next normal-mode instruction.
    virtual std::uint64_t pc() const = 0;
    // Also forgets a branch in flight.
    virtual void set_pc(std::uint64_t value) = 0;

    // Runs the program until request_stop() or an event that stops it, or, when most is not 0,
    // until about that many instructions ran (at least that many, up to a CPU's block end; it
    // then returns as after request_stop(), and the next run goes on from there).
    virtual board_outcome run(std::uint64_t most = 0) = 0;
    // Runs at least that many instructions of the program (on a CPU that runs blocks, on to the
    // block's end) unless it stops by itself first. Called where no request_stop() can come;
    // one left over from an earlier run does not cut it short.
    virtual board_outcome run_slice(std::uint64_t instructions) = 0;
    virtual void request_stop() noexcept = 0;
    // One normal-mode instruction, a branch together with its delay slot (exceptions are taken
    // as the CPU takes them). reason requested: done, pc() is the next instruction.
    virtual board_outcome step_instruction() = 0;
    // Called with the program stopped, before debug mode takes it: leaves the core at an
    // instruction it can resume at (never between a branch and its delay slot) and says where.
    virtual board_outcome settle() = 0;

    // One instruction of debug code at pc; branch delay slots carry over between calls.
    virtual board_debug_step step_debug(std::uint64_t pc, std::uint32_t word,
                                        board_debug_handler& handler) = 0;
    // Forgets a debug branch in flight (entering debug mode, after an exception there).
    virtual void reset_debug_flow() noexcept = 0;
    // The word of debug code at an address outside dmseg and drseg, as a debug-mode fetch gets
    // it; false with the exception code set when the fetch fails. (Every instruction of debug
    // code run from memory comes through here: the word goes out through a reference, which
    // costs less than an optional built on the stack and read back whole.)
    virtual bool fetch_debug_code(std::uint64_t address, std::uint32_t& word, int& exception) = 0;

    // The reset the board's reset lines give: the core starts at the reset vector with its
    // reset state (Status.BEV and ERL ...).
    virtual void reset_core() = 0;

    // EntryHi.ASID (8 bits), the address space the program runs in, for PC samples; called with
    // the program stopped. 0 on a CPU that does not say.
    virtual std::uint32_t asid() { return 0; }

    // Whether the program waits for ever where it is: its next instruction branches to itself
    // with a delay slot that does nothing, and nothing but the probe can take it out of the
    // loop (no interrupt comes, no hardware breakpoint is armed), so running it only passes
    // time. Called with the program stopped; false on a CPU that does not tell.
    virtual bool spins_in_place() const { return false; }

protected:
    board_break_watch* watch_ = nullptr;
};

} // namespace xq_testing
