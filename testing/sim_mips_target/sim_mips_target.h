#pragma once

// A simulated MIPS target over the simulated board's CPUs, without a TAP: a MIPS32 core on Unicorn
// (either byte order) or the board's MIPS64 release 6 interpreter, running a real board program.
// It serves what a simulator's MIPS debug interface serves: memory resources (physical memory,
// general registers, PC, HI/LO, CP0, floating-point registers, the MIPS32 core's cache tags and
// data, the MIPS64 TLB), the control commands of a MIPS debugger (run, halt, step, run state,
// cache maintenance, thread contexts, breakpoints, the delay-slot flag), resets and breakpoints
// kept as code hooks (those of the remote breakpoint command too). Runs happen on a thread of
// their own, as in a simulator; memory cannot be reached while the target runs.
//
// The run state model is the simulator's: a stop is reported once (halted, steps done, break,
// exception), after which the target reads as not running until it runs again.
//
// The model is free of the server's libraries, so that simulator processes (the SAP simulator,
// the Tulk stand-in) and in-process links alike can serve it. Failures are sim_target_error.

#include "testing/mips_board/board_cpu.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xq_testing {

enum class cache_kind : std::uint8_t;
class mips64_board_cpu;
class unicorn_board_cpu;
class unicorn_cpu;

struct sim_mips_target_options {
    bool mips64 = false;
    bool big_endian = false;
    // The ELF image loaded; the core starts at its entry, and a reset jumps there again.
    std::string program;
    std::uint32_t threads = 1;
    // Floating-point registers (resources 18 and 28), kept by the model beside the CPU.
    bool fprs = false;
    // An SDBBP the program executes enters debug mode as a core does: DEPC takes its address and
    // the core goes on at the debug exception vector, where a DERET returns to DEPC. Otherwise
    // the SDBBP stops the target as a breakpoint, with the PC at it.
    bool sdbbp_enters_debug_mode = false;
};

class sim_target_error : public std::runtime_error {
public:
    enum class kind { failure, bad_thread, bad_type, unsupported_command };
    sim_target_error(kind k, const std::string& text) : std::runtime_error(text), kind_(k) {}
    kind what_kind() const noexcept { return kind_; }

private:
    kind kind_;
};

class sim_mips_target {
public:
    // The memory resources of the simulator's MIPS debug interface that the target serves.
    static constexpr std::uint8_t resource_cpu = 1;
    static constexpr std::uint8_t resource_pc = 2;
    static constexpr std::uint8_t resource_hi_lo = 3;
    static constexpr std::uint8_t resource_tlb = 4;
    static constexpr std::uint8_t resource_icache_tags = 7;
    static constexpr std::uint8_t resource_dcache_tags = 8;
    static constexpr std::uint8_t resource_cp0 = 10;
    static constexpr std::uint8_t resource_fpu_control = 18;
    static constexpr std::uint8_t resource_icache_data = 20;
    static constexpr std::uint8_t resource_dcache_data = 21;
    static constexpr std::uint8_t resource_ram = 25;
    static constexpr std::uint8_t resource_fpr = 28;

    // Control commands.
    static constexpr std::uint32_t command_halt = 5;
    static constexpr std::uint32_t command_step = 6;
    static constexpr std::uint32_t command_run = 7;
    static constexpr std::uint32_t command_run_state = 8;
    static constexpr std::uint32_t command_cache_sync = 11;
    static constexpr std::uint32_t command_cache_operation = 12;
    static constexpr std::uint32_t command_thread_contexts = 13;
    static constexpr std::uint32_t command_active_context = 14;
    static constexpr std::uint32_t command_remote_breakpoint = 16;
    static constexpr std::uint32_t command_thread_flag = 17;
    static constexpr std::uint32_t command_debug_break = 19;

    // Run states.
    static constexpr std::uint32_t state_not_running = 1;
    static constexpr std::uint32_t state_running = 2;
    static constexpr std::uint32_t state_halted = 3;
    static constexpr std::uint32_t state_steps_done = 4;
    static constexpr std::uint32_t state_breakpoint = 6;
    static constexpr std::uint32_t state_exception = 8;

    static constexpr std::uint64_t debug_vector = 0xFFFFFFFFBFC00480u;

    // A control command as it arrived (run-state queries are not kept).
    struct command {
        std::uint32_t thread;
        std::uint32_t code;
        std::vector<std::uint32_t> words;
    };

    // A run state: state, detail, and the code hook (breakpoint id) the target stopped at (0:
    // none).
    struct run_report {
        std::uint32_t state = state_not_running;
        std::uint32_t detail = 0;
        std::uint32_t breakpoint = 0;
    };

    explicit sim_mips_target(const sim_mips_target_options& options);
    ~sim_mips_target();
    sim_mips_target(const sim_mips_target&) = delete;
    sim_mips_target& operator=(const sim_mips_target&) = delete;

    const sim_mips_target_options& options() const noexcept { return options_; }
    bool has_resource(std::uint8_t type) const;
    // Moves length bytes of a resource from the byte offset start (for physical memory: the
    // address, 64 bits wide when wide, else 32); values in the target's byte order.
    void read(std::uint32_t thread, std::uint8_t type, std::uint64_t start, std::uint64_t length,
              std::uint8_t* buffer, bool wide);
    void write(std::uint32_t thread, std::uint8_t type, std::uint64_t start, std::uint64_t length,
               const std::uint8_t* buffer, bool wide);
    // A control command with its words, answered in place.
    void control(std::uint32_t thread, std::uint32_t code, std::uint32_t count,
                 std::uint32_t* words);

    // Run control as the commands do it.
    void run();
    void halt();
    // One instruction (a branch with its delay slot); the stop is reported as steps done.
    void step();
    run_report run_state();
    bool running() const noexcept { return runner_.joinable(); }
    // The core's reset: back at the program's entry (or the reset vector without a program).
    void reset();
    // Counted only; the owner rebuilds what a hard reset rebuilds.
    void hard_reset();

    // Code hooks: the target stops before the instruction at the address, reporting a breakpoint
    // with the hook's id. Ids start at 1.
    std::uint32_t set_breakpoint(std::uint64_t address);
    bool clear_breakpoint(std::uint32_t id);
    std::size_t breakpoint_count() const noexcept { return breakpoints_.size(); }

    board_cpu& cpu() noexcept { return *cpu_; }
    // Null for the MIPS64 board.
    unicorn_cpu* unicorn() noexcept { return unicorn_.get(); }
    mips64_board_cpu* mips64() noexcept { return mips64_cpu_.get(); }
    std::uint64_t entry() const noexcept { return entry_; }
    // Whether the core is in the debug mode an SDBBP entered.
    bool in_debug_mode() const noexcept { return debug_mode_; }

    // The next run-state query answers (status, state, detail) instead of the board.
    void inject_run_state(std::uint32_t status, std::uint32_t state, std::uint32_t detail);
    // A CP0 register the CPU lacks (or shows otherwise) reads as this value.
    void present_cp0(unsigned reg, unsigned select, std::uint64_t value);
    // The status word that cache operations answer with (0: done).
    void set_cache_operation_status(std::uint32_t status) { cache_operation_status_ = status; }
    // The word the thread status flag command answers with (otherwise: whether the last stop
    // was in a branch delay slot).
    void set_thread_flag(std::uint32_t flag) { thread_flag_ = flag; }

    const std::vector<command>& commands() const noexcept { return commands_; }
    // The commands of one code, in order.
    std::vector<command> commands_of(std::uint32_t code) const;
    void clear_commands() { commands_.clear(); }
    unsigned target_resets() const noexcept { return target_resets_; }
    unsigned hard_resets() const noexcept { return hard_resets_; }

    // The model's state as a test looks at it beside the debugger, one "name=value" line each:
    // running (0 or 1), the resets and hard resets, the breakpoints, the control commands by
    // code (command_<code>) and, while stopped, the PC, the general registers (gpr_<number>) and
    // the words of RAM from the address (word_<address in hex>; values in hex).
    std::string state_text(std::uint64_t window, std::uint32_t words);

private:
    // One memory resource as elements of a fixed size, moved as bytes in the target's order.
    struct element_file {
        std::uint32_t size = 0;
        std::uint64_t count = 0;
        std::function<void(std::uint64_t index, std::uint8_t* bytes)> get;
        std::function<void(std::uint64_t index, const std::uint8_t* bytes)> set;
    };
    class hooks;

    void check_thread(std::uint32_t thread) const;
    void check_stopped() const;
    element_file file_of(std::uint8_t type);
    element_file cache_file(cache_kind kind, bool data);
    void transfer_elements(const element_file& file, std::uint64_t start, std::uint64_t length,
                           std::uint8_t* buffer, bool write);
    void transfer_ram(std::uint64_t address, std::uint64_t length, std::uint8_t* buffer, bool write,
                      bool wide);
    std::uint64_t physical_of(std::uint64_t address, bool wide);
    std::uint64_t read_cp0(unsigned reg, unsigned select);
    void write_cp0(unsigned reg, unsigned select, std::uint64_t value);
    std::vector<std::uint64_t> tlb_read(std::uint64_t index);
    void tlb_write(std::uint64_t index, const std::vector<std::uint64_t>& values);
    void put(std::uint8_t* bytes, std::uint64_t value, std::uint32_t size) const;
    std::uint64_t get(const std::uint8_t* bytes, std::uint32_t size) const;
    std::uint64_t normal(std::uint64_t address) const;
    std::optional<std::uint32_t> word_at(std::uint64_t address);
    // Enters debug mode for an SDBBP at pc; true when the model does so.
    bool enter_debug_mode(const board_outcome& outcome);
    // A DERET at the PC in debug mode: back to DEPC; true when it was one.
    bool take_deret();
    void start_run();
    // Joins the run thread and keeps its stop for the next run-state query.
    void finish_run();
    void keep_stop(const board_outcome& outcome);
    void write_boot_trampoline();

    sim_mips_target_options options_;
    std::unique_ptr<unicorn_cpu> unicorn_;
    std::unique_ptr<unicorn_board_cpu> unicorn_board_;
    std::unique_ptr<mips64_board_cpu> mips64_cpu_;
    board_cpu* cpu_ = nullptr;
    std::uint64_t entry_ = 0;
    std::unique_ptr<hooks> hooks_;

    std::thread runner_;
    std::atomic<bool> run_finished_{false};
    board_outcome run_outcome_;
    // The stop not yet reported.
    std::optional<run_report> pending_;
    bool last_in_delay_slot_ = false;
    std::optional<std::array<std::uint32_t, 3>> injected_;
    std::map<std::pair<unsigned, unsigned>, std::uint64_t> presented_cp0_;
    std::uint32_t cache_operation_status_ = 0;
    std::optional<std::uint32_t> thread_flag_;
    std::vector<command> commands_;
    unsigned target_resets_ = 0;
    unsigned hard_resets_ = 0;
    // id -> address (normalised to 64 bits).
    std::map<std::uint32_t, std::uint64_t> breakpoints_;
    // The breakpoints of the remote breakpoint command: address (normalised) -> id.
    std::map<std::uint64_t, std::uint32_t> remote_breakpoints_;
    std::uint32_t next_breakpoint_ = 1;
    std::vector<std::uint8_t> fpu_control_;
    std::vector<std::uint8_t> fpr_;
    bool debug_mode_ = false;
    std::uint64_t depc_ = 0;
};

} // namespace xq_testing
