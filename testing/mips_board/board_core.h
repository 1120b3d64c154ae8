#pragma once

// What every core of the simulated board shares, whatever CPU it has (board_cpu.h): the EJTAG
// target its TAP reaches (ejtag_tap.h), forwarding the probe's operations to the core's debug
// unit (debug_unit.h), and the thread that runs the program in normal mode.
//
// Running: with free running the program runs on a thread of the core whenever the core is in
// normal mode, out of reset and not parked, and is stopped for every probe operation that may
// change that (a write of Control, a FASTDATA update, the reset and DINT lines), so that EjtagBrk
// takes it where it is. A real core runs far more instructions between two scans than any
// program here needs, so after each probe operation that leaves the core free to run, at least
// catch_up_steps instructions run before the next operation stops it: the thread runs them as
// one piece, or, when it has not had the processor yet (a loaded host), the next operation runs
// them first. Without free running the program stands still in normal mode (tests that want
// every step to be theirs). An SDBBP the program reaches, or a hardware breakpoint that matches
// (hardware_triggers.h), enters debug mode; a stop the CPU cannot go on from (board_stop::parked)
// parks the core until the probe takes it into debug mode or resets it. A program nobody looks at
// runs slower (free_run_piece below), and one that waits for ever in a loop of its own (a branch
// to itself, spins_in_place in board_cpu.h) is not run at all until the probe next does
// something: neither changes what the program computes or where the probe finds it.
//
// What counts as looking: every probe operation while the core is in debug mode or in reset,
// and, in normal mode, those that change what the core does or ask what the program does (a
// break, a reset or DINT line, a PC sample, a word through the Fast Debug Channel, the trace's
// steps). Reading CONTROL, ADDRESS or DATA of a running core, and writing CONTROL without a
// break, only poll it: a probe that polls a running core for a stop is not waiting for the
// program to get anywhere.
//
// A core (mips_core.h, mips64_core.h) owns its CPU and debug unit and hands them to start(); its
// destructor calls stop() before they go.
//
// Fast Debug Channel: an EJTAG 5 core has one (fast_debug_channel.h), one model whatever the CPU:
// the probe reaches it through the TAP's FDC register, the program through the CDMM region at
// cdmm_physical, where the core maps the device; CDMMBase reads cdmm_base and Config3.CDMM is
// set.
//
// Threads: the probe side (the chain, with its mutex held) and the core's thread share the core's
// own mutex; pause holds it with the program stopped (with_core of the cores).

#include "testing/mips_board/board_cpu.h"
#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/debug_unit.h"
#include "testing/mips_board/ejtag_tap.h"
#include "testing/mips_board/fast_debug_channel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace xq_testing {

// What every core's configuration holds.
struct board_core_config {
    cpu_byte_order byte_order = cpu_byte_order::big;
    std::uint32_t ram_bytes = 16u << 20;
    // An ELF program to load; empty: none.
    std::string elf;
    ejtag_tap_config tap;
    debug_unit_config debug;
    bool free_running = true;
};

class board_core : public ejtag_target {
public:
    // RAM from physical 0: a multiple of ram_granule from min_ram_bytes to max_ram_bytes.
    static constexpr std::uint32_t max_ram_bytes = 256u << 20;
    static constexpr std::uint32_t min_ram_bytes = 64u << 10;
    static constexpr std::uint32_t ram_granule = 0x1000u;
    // Throws std::invalid_argument unless ram_bytes is such a size.
    static void check_ram_size(std::uint32_t ram_bytes);
    // The most captures a processor access may be held back for (pracc-delay=N).
    static constexpr unsigned max_pracc_delay = 1000;
    // The fewest instructions a free-running program runs after a probe operation that leaves
    // the core free to run, before the next one stops it.
    static constexpr unsigned catch_up_steps = 256;
    // The free-running program runs in pieces of about this many instructions (a probe
    // operation stops a piece at once). Once the probe has not looked at the core (a scan of
    // one of its registers) for unwatched_after, the thread rests after each piece for
    // unwatched_rest_per_run times as long as the piece took, until the probe looks again:
    // what the program computes is the same, it only takes longer while nobody waits for it.
    static constexpr std::uint64_t free_run_piece = 1u << 20;
    // While the trace control block records, the pieces are of this many steps.
    static constexpr std::uint64_t traced_piece = 1u << 12;
    static constexpr std::chrono::milliseconds unwatched_after{250};
    static constexpr int unwatched_rest_per_run = 9;
    // The CDMM region of a core with a Fast Debug Channel, right after the boot ROM. CDMMBase:
    // physical address bits 35..15 in 31..11, EN (bit 10), the region's 64-byte blocks less one
    // in 8..0; there is no CDMM information block, so the FDC sits at offset 0.
    static constexpr std::uint32_t cdmm_physical = 0x1FC10000u;
    static constexpr std::uint32_t cdmm_base =
        (cdmm_physical >> 4) | (1u << 10) | (fast_debug_channel::device_bytes / 64 - 1);
    static constexpr std::uint32_t config3_cdmm = 1u << 3;

    ~board_core() override;
    board_core(const board_core&) = delete;
    board_core& operator=(const board_core&) = delete;

    // Why the program last stopped by itself (the stop that parked it).
    std::optional<board_outcome> parked_reason() const;

    // ejtag_target.
    unsigned register_bits() const override { return register_bits_; }
    void poll() override;
    std::uint32_t control() override;
    void write_control(std::uint32_t value) override;
    std::uint64_t address() override;
    std::uint64_t data() override;
    void write_data(std::uint64_t value) override;
    std::uint64_t fastdata_capture() override;
    // The poll and the three reads under one hold of the lock.
    fastdata_view poll_fastdata() override;
    void fastdata_update(std::uint64_t token, bool spracc_in, std::uint64_t data_in) override;
    void set_boot_indication(bool ejtag_boot) override;
    void tap_reset() override;
    void set_hard_reset(bool asserted) override;
    void set_debug_interrupt(bool raised) override;
    // PC sampling (with the pcsample item): a capture with sampling enabled in DCR samples the
    // running program's PC. Without free running the program advances only here, one sample
    // period of instructions per capture, so the samples are the same on every run.
    bool has_pc_sampling() override;
    pc_sample pc_sample_capture() override;
    // The trace port's steps (trace_port.h): runs up to count instructions of the program, with
    // its thread held, and gives the PC of each in order. Nothing runs while the core is in
    // debug mode, in reset or parked; an SDBBP or a park ends the run early.
    std::vector<std::uint64_t> trace_instructions(unsigned count);
    // ejtag_target: the Fast Debug Channel of EJTAG 5 cores.
    bool has_fdc() override { return fdc_ != nullptr; }
    std::uint64_t fdc_capture() override;
    void fdc_update(std::uint64_t shifted_in) override;
    // ejtag_target: while a block records, the program runs one step at a time, each step
    // recorded (single steps included), so that the block sees every PC the core runs. A core
    // may have several (its TCB, its iFlowtrace unit's memory); each records when it is on.
    void attach_trace_block(std::shared_ptr<trace_control_block> block) override;

protected:
    board_core() = default;

    // Holds the core's mutex with the program stopped; counts as a look at the core unless told
    // it is a poll (the caller then decides afterwards, through noted()).
    class pause {
    public:
        enum class kind : std::uint8_t { look, poll };
        explicit pause(board_core& core, kind how = kind::look);
        ~pause();
        pause(const pause&) = delete;
        pause& operator=(const pause&) = delete;

    private:
        board_core& core_;
        std::unique_lock<std::mutex> lock_;
    };

    // Takes the CPU and its debug unit (both outlive stop()) and, with free_running, starts the
    // program's thread. Called once, from the core's constructor.
    void start(board_cpu& cpu, debug_unit& unit, bool free_running);
    // Ends the program's thread; the core's destructor calls it.
    void stop();
    // Takes the core into debug mode as a debug interrupt would, from any thread: the core does
    // it under its own lock at its next chance (at once when it runs the program, else before
    // the probe's next operation); a core in debug mode or in reset takes it once it runs again.
    // The cores of a break group call it on each other (shared_ram.h), never after stop().
    void request_break_in();
    // Called with the mutex held whenever the core has just entered debug mode.
    virtual void entered_debug_mode() {}
    // Gives the core its Fast Debug Channel (from the constructor of an EJTAG 5 core), for the
    // core to map at cdmm_physical: the program's thread reaches it through the mapping, which
    // shares it.
    std::shared_ptr<fast_debug_channel> make_fdc();

private:
    void run_loop();
    bool may_run() const;
    // Whether the trace control block records the program's steps now.
    bool tracing() const;
    // Ends a run of the program in progress, whether the CPU runs it or run_traced() steps it.
    void halt_run() noexcept;
    // With the mutex released and in_run_ set: up to steps steps of the program, each recorded
    // in the blocks, until halt_run() or a step that stops the program.
    board_outcome run_traced(std::uint64_t steps);
    // A step of the program at pc, for every block.
    void record_step(std::uint64_t pc);
    // One normal-mode instruction of the program, with the mutex held and the program stopped;
    // false when the program stopped there (an SDBBP enters debug mode, a stop it cannot go on
    // from parks the core).
    bool step_program();
    // What the end of a run of the program does to the core (an SDBBP or a hardware break
    // enters debug mode, a stop the CPU cannot go on from parks it).
    void end_run(const board_outcome& outcome);
    // With the mutex held and the program stopped: catch_up_steps instructions of the program
    // when the core may run.
    void catch_up();
    // Notes that the probe looked at the core now (mutex held).
    void looked_at();
    // A probe operation that found the core so (mutex held): a look unless the core was running
    // the program in normal mode before and after it.
    void noted(bool was_running);

    board_cpu* cpu_ = nullptr;
    debug_unit* unit_ = nullptr;
    unsigned register_bits_ = 32;
    bool free_running_ = true;
    std::uint64_t last_sample_pc_ = 0;
    std::uint32_t last_sample_asid_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    unsigned pauses_ = 0;
    bool in_run_ = false;
    // Set when a pause left the free-running core able to run, until catch_up() ran.
    bool run_owed_ = false;
    bool quit_ = false;
    // When the probe last looked at the core.
    std::chrono::steady_clock::time_point last_look_ = std::chrono::steady_clock::now();
    // The program's thread rests between two pieces of its run.
    bool resting_ = false;
    // request_break_in() was called and the core has not yet taken it.
    std::atomic<bool> break_pending_{false};
    // Takes a pending break-in (mutex held, program stopped).
    void take_break_in();
    // Pauses ended: a program spinning in place waits for the next.
    std::uint64_t pauses_ended_ = 0;
    std::optional<board_outcome> parked_;
    std::shared_ptr<fast_debug_channel> fdc_;
    // The blocks that record the program's steps (a TCB, an iFlowtrace unit's memory).
    std::vector<std::shared_ptr<trace_control_block>> traces_;
    std::atomic<bool> stop_steps_{false};
    std::thread thread_;
};

// Whether a description names a core of the kind (kind first: "mips32", "mips64").
bool is_core_description(const std::string& text, const std::string& kind);
// Parses a core description "KIND[,ITEM]..." (the syntax in mips_core.h and mips64_core.h) into
// config: the items every core takes (endian=big|little, ram=BYTES up to
// board_core::max_ram_bytes, elf=PATH, idcode=X, impcode=X, ejtag=VERSION up to max_ejtag_version,
// budget=STEPS, pracc-delay=N, pracc-spike=K and pracc-between=K (ejtag_tap.h's late accesses,
// K up to max_pracc_delay), racing-data (ejtag_tap_config::racing_data), halted, tcb or
// tcb=TCBCONFIG: a trace control block, trace_control_block.h; pcsample: the core samples its PC,
// debug_unit_config::pc_sampling); any other item goes to own(key, value) (value nullopt for an
// item without "="), which returns false when the core does not know it either. The debug unit's
// EJTAG version is IMPCODE's. Throws std::invalid_argument naming what is wrong.
void parse_core_description(
    const std::string& text, const std::string& kind, unsigned max_ejtag_version,
    board_core_config& config,
    const std::function<bool(const std::string& key, const std::optional<std::string>& value)>&
        own);

} // namespace xq_testing
