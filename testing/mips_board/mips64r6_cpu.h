#pragma once

// A MIPS64 release 6 core for the simulated board, interpreted: the release-6 integer ISA in
// both byte orders, loads and stores of every width through CP0's translation, exceptions as
// the architecture takes them, and debug steps (one word of debug code at a PC, loads and stores
// at addresses the board's debug logic claims handed to it).
//
// Words are decoded once per physical address: a small decode cache remembers the decoded form
// of the word last fetched at each slot and is checked against the word fetched, so any write to
// code (by the program, the host or a device) is seen without a flush. Translations are kept per
// 4 KiB page until CP0 changes (MTC0, TLB writes, exceptions, ERET) or the next run() or step();
// while CP0 allows 1 KiB pages every access is translated afresh.
//
// Where the architecture leaves a result unpredictable (32-bit operations on values that are not
// sign-extended words, division by zero), the core gives what QEMU's I6400 gives, so the two can
// be compared instruction by instruction.
//
// Threads: request_stop() may be called from any thread, at any time. Everything else is for one
// thread at a time, and not while run() is executing.

#include "cache_arrays.h"
#include "mips64r6_cp0.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace xq_testing::mips64 {

// The core's physical memory: RAM regions and MMIO callbacks, in the core's byte order.
// Regions must not overlap (std::invalid_argument); sizes of 0 are refused as well.
class physical_memory {
public:
    explicit physical_memory(bool big_endian);
    void map_ram(std::uint64_t physical, std::uint64_t size);
    // offset from the region's start, size 1, 2, 4 or 8; the value in the low bits.
    using mmio_read = std::function<std::uint64_t(std::uint64_t offset, unsigned size)>;
    using mmio_write =
        std::function<void(std::uint64_t offset, unsigned size, std::uint64_t value)>;
    void map_mmio(std::uint64_t physical, std::uint64_t size, mmio_read read, mmio_write write);
    // Host access by physical address; false when any byte is outside RAM (nothing read or
    // written then).
    bool read(std::uint64_t physical, void* data, std::size_t size) const;
    bool write(std::uint64_t physical, const void* data, std::size_t size);
    // A value of 1, 2, 4 or 8 bytes in the core's byte order, in RAM (any alignment, inside one
    // region) or MMIO (naturally aligned only); false: bus error.
    bool load(std::uint64_t physical, unsigned size, std::uint64_t& value) const;
    bool store(std::uint64_t physical, unsigned size, std::uint64_t value);
    bool big_endian() const noexcept { return big_endian_; }
    // Host bytes of physical..physical+size when they all lie in one RAM region; null otherwise.
    // Stable for the memory's lifetime.
    std::uint8_t* ram_pointer(std::uint64_t physical, std::uint64_t size) noexcept;
    const std::uint8_t* ram_pointer(std::uint64_t physical, std::uint64_t size) const noexcept;

private:
    // RAM comes zeroed from calloc, whose large blocks are fresh pages that no one clears: a
    // board of a megabyte of RAM costs only the pages its program and the probe touch.
    struct free_bytes {
        void operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }
    };
    struct region {
        std::uint64_t physical = 0;
        std::uint64_t size = 0;
        std::unique_ptr<std::uint8_t[], free_bytes> bytes; // RAM; null for MMIO
        mmio_read read;
        mmio_write write;
    };
    const region* find(std::uint64_t physical, std::uint64_t size) const noexcept;
    void check_new_region(std::uint64_t physical, std::uint64_t size) const;

    bool big_endian_;
    std::vector<region> regions_;
};

// Devices one core sees at physical addresses of its own, ahead of the shared memory (a core's
// view of the coherence manager's per-core and per-VP register blocks). Accesses are naturally
// aligned loads and stores of 1, 2, 4 or 8 bytes, values in the low bits.
class local_devices {
public:
    virtual ~local_devices() = default;
    virtual bool claims(std::uint64_t physical) const = 0;
    // nullopt / false: a bus error.
    virtual std::optional<std::uint64_t> load(std::uint64_t physical, unsigned size) = 0;
    virtual bool store(std::uint64_t physical, unsigned size, std::uint64_t value) = 0;
};

// Why run() or step() returned.
enum class stop : std::uint8_t {
    requested, // request_stop()
    budget,    // the instruction budget ran out (step(): the instruction ran)
    sdbbp,     // an SDBBP (not executed; result pc at it)
    exception, // an exception was raised while `stop_on_exception` is set (not taken)
    syscall,   // SYSCALL while `stop_on_syscall` is set (not executed; result pc at it)
};

struct run_result {
    stop reason = stop::requested;
    // The next instruction; for sdbbp, exception and syscall the instruction that stopped.
    std::uint64_t pc = 0;
    int exception_code = -1;
    // The stopping instruction sat in a branch delay slot. The core's pc() is then the branch
    // (so running again re-executes it, as after an exception), and the delay slot is pc + 4.
    bool in_delay_slot = false;
    // Address and TLB exceptions: the faulting address.
    std::optional<std::uint64_t> bad_address;
    // Instructions retired in this call.
    std::uint64_t instructions = 0;
};

// What debug code does outside plain memory (the board's dmseg/drseg and debug registers).
class debug_handler {
public:
    virtual ~debug_handler() = default;
    // True when loads and stores at this virtual address are the handler's.
    virtual bool claims(std::uint64_t address) = 0;
    // A naturally aligned load of 1, 2, 4 or 8 bytes, the value in the low bits; nullopt while
    // the data is not ready (the step stalls and nothing changes).
    virtual std::optional<std::uint64_t> load(std::uint64_t address, unsigned size) = 0;
    // A naturally aligned store; false while it cannot be taken yet (the step stalls).
    virtual bool store(std::uint64_t address, unsigned size, std::uint64_t value) = 0;
    // MFC0/DMFC0 of a register the handler owns (Debug, DEPC, DESAVE ...); nullopt lets CP0
    // answer.
    virtual std::optional<std::uint64_t> read_cp0(unsigned /*reg*/, unsigned /*sel*/) {
        return std::nullopt;
    }
    // MTC0/DMTC0 of a register the handler owns; false lets CP0 take it.
    virtual bool write_cp0(unsigned /*reg*/, unsigned /*sel*/, std::uint64_t /*value*/) {
        return false;
    }
    // True for a register the handler owns whose writes raise Reserved Instruction.
    virtual bool refuses_cp0_write(unsigned /*reg*/, unsigned /*sel*/) { return false; }
};

enum class debug_status : std::uint8_t {
    done,      // executed; continue at next_pc
    stalled,   // a handler access is not ready; nothing changed: step the same word again
    deret,     // DERET (not executed; the caller leaves debug mode)
    sdbbp,     // SDBBP (not executed)
    exception, // the instruction raised exception_code; registers are as before it
};

struct debug_step_result {
    debug_status status = debug_status::done;
    std::uint64_t next_pc = 0;
    int exception_code = -1;
    // The stepped instruction sat in a branch delay slot.
    bool in_delay_slot = false;
    // Done, and it changed nothing but GPRs and the debug flow: ALU work, branches, and loads
    // from RAM or the handler (whose loads the handler answers). Stepping the same words from
    // the same debug_state() again does the same.
    bool only_registers = false;
};

// What a debug step starts from besides the word and PC: GPRs and the pending branch.
struct debug_state {
    std::array<std::uint64_t, 32> gpr{};
    std::uint64_t target = 0;
    std::uint8_t slot = 0;
    bool operator==(const debug_state& other) const noexcept {
        return slot == other.slot && target == other.target && gpr == other.gpr;
    }
};

class cpu {
public:
    static constexpr std::uint64_t reset_vector = 0xFFFFFFFFBFC00000ull;

    // The memory's byte order is the core's (the profile's big_endian should agree).
    cpu(const cp0_profile& profile, std::shared_ptr<physical_memory> memory);
    ~cpu();
    cpu(const cpu&) = delete;
    cpu& operator=(const cpu&) = delete;

    // PC at the reset vector, GPRs zero, CP0 reset, no pending branch.
    void reset();

    std::uint64_t gpr(unsigned index) const;
    void set_gpr(unsigned index, std::uint64_t value); // writes to $0 are ignored
    std::uint64_t pc() const noexcept;
    // Also forgets a pending branch.
    void set_pc(std::uint64_t value);
    mips64::cp0& cp0() noexcept { return *cp0_; }
    // The L1 cache arrays Config1 describes (cache_arrays.h, in the MIPS64 layout), reached by
    // CACHE, SYNCI and the cache CP0 registers; null without caches.
    // Their contents stay across reset(), as a cache's do.
    cache_arrays* caches() noexcept { return caches_.get(); }
    // From now on uses the cache arrays of another core (its own are dropped): the VPs of one
    // core share its caches. The other core's arrays live as long as either core.
    void share_caches_of(cpu& other) noexcept;
    // Devices of this core's own (null: none); not owned, they must outlive the core's use.
    void set_local_devices(local_devices* devices) noexcept;
    physical_memory& memory() noexcept { return *memory_; }

    // Test options: stop instead of taking the exception / on SYSCALL.
    bool stop_on_exception = false;
    bool stop_on_syscall = false;
    // Test option: every virtual address is its own physical address and CP0 translates
    // nothing (for user-mode programs linked anywhere). Privilege checks still apply.
    bool identity_mapping = false;

    // Runs until a stop (budget 0: no limit). The budget counts instructions and exceptions
    // taken, so a program faulting over and over still returns. An interrupt CP0 reports as
    // pending is taken before the next instruction.
    run_result run(std::uint64_t instruction_budget = 0);
    // Exactly one instruction (a branch and its delay slot count as two), or the exception it
    // raised taken (pc() then at the vector). Same as run(1).
    run_result step();
    // Ends a run() in progress, or the next one, before its next instruction. Any thread.
    void request_stop() noexcept;
    // Instructions retired since construction.
    std::uint64_t instructions_retired() const noexcept;
    // The next instruction of run() or step() is the delay slot of the branch just executed.
    bool in_delay_slot() const noexcept;

    // One word of debug code at pc (the board's debug logic supplies it). Kernel rights; loads
    // and stores at addresses the handler claims go to it; MFC0/MTC0 ask the handler first.
    // Branch delay slots and forbidden slots carry over between calls: after a branch, the next
    // call is its delay slot and its next_pc the branch target.
    debug_step_result step_debug(std::uint64_t pc, std::uint32_t word, debug_handler& handler);
    // Forgets a pending branch (on entering debug mode, and after an exception in it).
    void reset_debug_flow() noexcept;
    debug_state current_debug_state() const noexcept;

private:
    struct state;
    std::shared_ptr<physical_memory> memory_;
    std::unique_ptr<mips64::cp0> cp0_;
    std::shared_ptr<cache_arrays> caches_;
    std::unique_ptr<state> state_;
};

} // namespace xq_testing::mips64
