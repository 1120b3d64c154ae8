#pragma once

// One virtual processor of the simulated DBU cluster: a MIPS64 release 6 core (the interpreter
// of mips64r6_cpu.h) whose debug mode runs code out of the cluster's DMXSEG window, as the DBU
// debug monitor expects. A debug interrupt takes it into debug mode at the debug vector
// (DMXSEG + 0x200) with DEPC holding the interrupted PC; DERET leaves it at DEPC. In debug mode
// loads and stores of the DMXSEG reach the window the probe sees through the exchange, and the
// debug register segment (DRSEG, 0xFFFFFFFFFF300000) holds the VP's local throttle word (VC
// control 1) at its base: the VP runs debug code only while it reads non-zero, and the monitor
// writes 0 to throttle itself. An exception in debug mode sets Debug.DExcCode and restarts at
// the vector. GlobalNumber (CP0 register 3, select 1) reads the VP's core (bits 8-15) and VP
// number (bits 0-7) in debug mode.
//
// Normal mode: the VPs share the cluster's memory (RAM from physical 0). Once the board has
// loaded a program into it (load_dbu_program), a running VP outside debug mode executes it; the
// throttles hold only fetches from the window, so they never hold a program. Until then a VP
// runs nothing outside debug mode and its PC stays where reset or DERET left it. The debug
// interrupt is taken between two instructions; between a branch and its delay slot DEPC holds
// the branch and Debug.DBD is set, so DERET runs both again. An SDBBP enters debug mode with
// Debug.DBp set and DEPC at it. DERET with Debug.SSt set runs one normal-mode instruction (a
// branch with its delay slot) and enters debug mode again with Debug.DSS set and DEPC at the
// next instruction. Any other exception in normal mode is not taken: the VP stops
// at the faulting instruction (parked_exception() names it) and runs nothing more until a debug
// interrupt takes it into debug mode, with DEPC there; DERET tries the instruction again.
//
// The cluster power controller starts and stops the VP: a stopped VP ignores the debug
// interrupt and runs nothing, and one started with halt-after-reset set in its VC control 2
// word enters debug mode as it starts. It comes out of the board's reset running.
//
// While the cluster's global throttle is set, a fetch from the window is held before the VP
// runs it: the probe sees it in the read-buffer header and lets it go with a write of the
// control register that clears the pending-access bit, one fetch per write; clearing the
// global throttle lets a held fetch go too, even when the VP has meanwhile been throttled
// locally, because the fetch was already on the bus. This is how the host walks a resuming
// VP to the monitor's DERET before letting it leave debug mode.
//
// A hard reset (of the cluster, or of the VP's core by the power controller) takes the VP out
// of debug mode to the reset vector, with its local throttle off and its VC control 2 kept;
// the caller enters debug mode at once when halt-after-reset is set. With a program loaded the
// boot ROM at the reset vector jumps to the program's entry.
//
// The VP runs when the probe looks: every capture of a DBU register first lets it take up to a
// budget of steps (in either mode), so a scripted scan sequence is deterministic.
//
// Caches: the VPs of one core share its L1 cache arrays (cache_arrays.h, in the MIPS64 layout),
// as a core's caches and their TagLo/DataLo/TagHi/DataHi and ErrCtl
// registers serve all its VPs; the core's first VP owns them (dbu_cluster wires the others).
//
// Coherence manager: every VP sees the cluster's GCR, CPC and GIC blocks in physical memory
// (coherence_blocks.h, Config3.CMGCR and CMGCRBase set), whose shared registers are the ring
// bus's endpoints. A store there can stop, reset, start or break VPs, this one included; such
// effects wait until the storing instruction has finished (defer_effect), so that the VP never
// changes state in the middle of one of its own instructions.
//
// Faults on request: CP0 registers answered in debug mode by the VP's debug logic instead of
// the core (stand_in_cp0), read only or keeping every value written.

#include "testing/mips_board/dbu_pc_sampler.h"
#include "testing/mips_board/mips64r6_cpu.h"
#include "testing/mips_board/trace_control_block.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xq_testing {

class dbu_cluster;

constexpr std::uint64_t dbu_debug_vector = 0xFFFFFFFFFF200200ull;
constexpr std::uint64_t dbu_drseg_base = 0xFFFFFFFFFF300000ull;
constexpr std::uint64_t dbu_drseg_size = 0x100000ull;

// Debug register bits: those the VP sets on entering debug mode, and SSt.
namespace dbu_debug_bit {
constexpr std::uint64_t single_stepped = 1u << 0; // DSS: a single step
constexpr std::uint64_t breakpoint = 1u << 1;     // DBp: an SDBBP
constexpr std::uint64_t interrupt = 1u << 5;      // DINT: the debug interrupt
constexpr std::uint64_t single_step = 1u << 8;    // SSt: step after DERET
constexpr std::uint64_t count_dm = 1u << 25;      // CountDM
constexpr std::uint64_t debug_mode = 1u << 30;    // DM
constexpr std::uint64_t delay_slot = 1ull << 31;  // DBD: DEPC holds the branch
} // namespace dbu_debug_bit

class dbu_core : public mips64::debug_handler {
public:
    static constexpr std::uint64_t ram_bytes = 1u << 20;

    // core and vp: the VP's numbers in the cluster (GlobalNumber).
    dbu_core(dbu_cluster& cluster, std::shared_ptr<mips64::physical_memory> memory, unsigned core,
             unsigned vp);
    ~dbu_core() override;
    dbu_core(const dbu_core&) = delete;
    dbu_core& operator=(const dbu_core&) = delete;

    mips64::cpu& cpu() noexcept { return cpu_; }
    bool in_debug_mode() const noexcept { return in_debug_; }
    std::uint64_t debug_pc() const noexcept { return pc_; }
    std::uint64_t depc() const noexcept { return depc_; }
    std::uint64_t debug_register() const noexcept { return debug_; }
    std::uint32_t local_throttle() const noexcept { return vc_control1_; }
    // The probe's write of VC control 1 over the register ring bus.
    void set_local_throttle(std::uint32_t value) noexcept { vc_control1_ = value; }
    // VC control 2: six flags and two kept bits (bit 2: halt after reset).
    std::uint32_t vc_control2() const noexcept { return vc_control2_; }
    void set_vc_control2(std::uint32_t value) noexcept { vc_control2_ = value & 0xFFu; }
    bool running() const noexcept { return running_; }
    // Starts a stopped VP (into debug mode when halt is set); a running one goes on as it was.
    void start(bool halt);
    // Stops the VP, out of debug mode if it was in it.
    void stop();
    // Back to the state of reset: out of debug mode, PC at the reset vector, nothing held.
    void reset();
    // A fetch from the window held by the global throttle, and its offset in the window.
    bool fetch_held() const noexcept { return held_; }
    std::uint32_t held_offset() const noexcept;
    // Lets the held fetch go on the next step; nothing when no fetch is held, so that a
    // release never lets a later fetch slip past the throttle.
    void release_fetch() noexcept { released_ = held_; }
    // Debug-mode instructions executed since construction.
    std::uint64_t debug_steps() const noexcept { return steps_; }
    // The PC-sampling registers of the VP's debug segment, fed by its normal-mode runs.
    dbu_pc_sampler& pc_sampler() noexcept { return pc_sampler_; }

    // Whether the VP executes the cluster's program outside debug mode (load_dbu_program
    // turns it on).
    bool runs_program() const noexcept { return runs_program_; }
    void set_runs_program(bool on) noexcept { runs_program_ = on; }
    // The exception a normal-mode instruction raised, which stopped the VP at it (cleared by
    // debug mode's DERET and by reset).
    std::optional<int> parked_exception() const noexcept { return parked_; }

    // The debug interrupt: enters debug mode unless already in it or stopped.
    void debug_interrupt();
    // One instruction, in debug or normal mode; false when the VP does not run (stopped,
    // throttled, a held fetch, parked on an exception, or in normal mode without a program).
    bool step();
    // Up to budget steps, fewer when the VP stops running.
    void run(std::size_t budget);
    // Whether the VP is in the middle of one of its instructions.
    bool executing() const noexcept { return executing_; }
    // Runs effect once the instruction under way has finished (at once when none is), and
    // ends a normal-mode run there so that the effect is seen before the next instruction.
    void defer_effect(std::function<void()> effect);

    // Fault: CP0 register reg/sel answered by the VP's debug logic in debug mode with value.
    // A writable one keeps and records every value written; a write to a read-only one
    // raises Reserved Instruction.
    void stand_in_cp0(unsigned reg, unsigned sel, std::uint64_t value, bool writable);
    // Its value and the values written to it; throws std::out_of_range for a register that
    // has no stand-in.
    std::uint64_t stand_in_value(unsigned reg, unsigned sel) const;
    const std::vector<std::uint64_t>& stand_in_writes(unsigned reg, unsigned sel) const;

    // mips64::debug_handler
    bool claims(std::uint64_t address) override;
    std::optional<std::uint64_t> load(std::uint64_t address, unsigned size) override;
    bool store(std::uint64_t address, unsigned size, std::uint64_t value) override;
    std::optional<std::uint64_t> read_cp0(unsigned reg, unsigned sel) override;
    bool write_cp0(unsigned reg, unsigned sel, std::uint64_t value) override;
    bool refuses_cp0_write(unsigned reg, unsigned sel) override;

private:
    struct stand_in {
        std::uint64_t value = 0;
        bool writable = false;
        std::vector<std::uint64_t> writes;
    };

    // Enters debug mode at the vector with DEPC at pc; cause: the Debug bit that says why.
    void enter_debug_mode(std::uint64_t pc, bool in_delay_slot, std::uint64_t cause);
    bool step_debug();
    // Up to budget normal-mode instructions; returns those taken (0: the VP does not run).
    std::size_t run_normal(std::size_t budget);
    // The run of run_normal() one instruction at a time, each recorded in the trace funnel.
    mips64::run_result run_recorded(trace_control_block& funnel, std::size_t budget);
    void exception_in_debug_mode(int code);
    // After DERET with SSt set: one normal-mode instruction, then debug mode again.
    void single_step();
    bool in_window(std::uint64_t address, unsigned size) const;
    // The effects deferred during the instruction that just finished, in order.
    void finish_instruction();

    dbu_cluster& cluster_;
    std::shared_ptr<mips64::physical_memory> memory_;
    mips64::cpu cpu_;
    bool big_;
    std::uint64_t global_number_;
    bool in_debug_ = false;
    std::uint64_t pc_ = 0;
    std::uint64_t depc_ = 0;
    std::uint64_t desave_ = 0;
    std::uint64_t debug_;
    std::uint32_t vc_control1_ = 1;
    std::uint32_t vc_control2_ = 0;
    bool running_ = true;
    bool held_ = false;
    bool released_ = false;
    std::uint64_t steps_ = 0;
    bool runs_program_ = false;
    std::optional<int> parked_;
    std::map<std::pair<unsigned, unsigned>, stand_in> stand_ins_;
    bool executing_ = false;
    std::vector<std::function<void()>> deferred_;
    // The last debug step changed only registers and the PC (mips64::debug_step_result).
    bool last_step_registers_only_ = false;
    dbu_pc_sampler pc_sampler_;
};

// The cluster's shared memory: RAM of dbu_core::ram_bytes from physical 0.
std::shared_ptr<mips64::physical_memory> make_dbu_memory(bool big_endian);

// Loads the 64-bit ELF program at path into the cluster's memory, puts a boot ROM at the reset
// vector that jumps to its entry, and lets every VP run it: a VP in normal mode goes to the
// reset vector now. Returns the entry. Throws elf_error (elf_file.h) for a program the memory
// cannot take, before changing anything.
std::uint64_t load_dbu_program(dbu_cluster& cluster, const std::string& path);

} // namespace xq_testing
