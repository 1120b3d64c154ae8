#pragma once

// One MIPS32 core of the simulated EJTAG board, running real MIPS code on Unicorn 2.
//
// Memory is physical: RAM and MMIO regions are mapped at physical addresses and the program
// reaches them through kseg0 (0x80000000 + physical) and kseg1 (0xA0000000 + physical), for the
// low 512 MiB. Host reads and writes use physical addresses.
//
// Two ways of executing:
// - run(): the program runs free until request_stop() (from any thread), an SDBBP, an
//   exception, an instruction budget, or a fault (a fetch from unmapped memory ...).
// - step_debug_instruction(): one instruction of debug code, supplied by the caller, as if
//   fetched at a given PC (in dmseg, say). Loads and stores at addresses the caller's handler
//   claims (dmseg, drseg) go to the handler instead of memory; MFC0/MTC0 of registers the
//   handler owns (Debug, DEPC, DESAVE) go to it as well; branches and jumps are evaluated here
//   with their delay slots; DERET and SDBBP are reported, not executed. The instructions debug
//   code spends its time on (ALU and shift operations, LUI, SYNC, SYNCI, HI/LO moves and
//   multiplies, aligned loads and stores to RAM through kseg0/kseg1) are interpreted here, as a
//   Unicorn run per instruction costs far more than the instruction. Everything else, and
//   anything that would raise an exception, runs on Unicorn: Unicorn cannot fetch from MMIO, so
//   the word runs from a scratch RAM page.
//
// What this class works around in Unicorn 2.0.1 (tests show each; the benchmark runs free after
// a debug step, which would show the last):
// - An exception (SDBBP included) is not delivered to the guest: it reaches the interrupt hook
//   with Unicorn's own number (16 for SDBBP) and the PC register holds a stale value (0). The
//   real PC of an SDBBP is the last instruction of the block that raised it; a block hook keeps
//   that.
// - DERET outside Unicorn's own debug mode raises Reserved Instruction, and its Debug register
//   is not EJTAG's, so the board owns Debug, DEPC and DESAVE (through the handler).
// - uc_mem_write does not drop translated blocks: every host write drops them for both the
//   kseg0 and kseg1 aliases.
// - A uc_emu_start with an instruction count installs a code hook for good, slowing every later
//   run; counts here go by blocks instead, and a debug step runs until the next address.
//
// Threads: request_stop() may be called from any thread, at any time; a stop requested while
// the core is not running ends the next run() at once. Everything else is for one thread at a
// time, and not while run() is executing.

#include "cache_arrays.h"
#include "cpu_profiles.h"
#include "shared_ram.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct uc_struct;
struct uc_context;

namespace xq_testing {

// MIPS exception codes (Cause.ExcCode / Debug.DExcCode) that the core reports.
namespace mips_exc {
constexpr int interrupt = 0;
constexpr int tlb_modified = 1;
constexpr int tlb_load = 2;
constexpr int tlb_store = 3;
constexpr int address_load = 4;
constexpr int address_store = 5;
constexpr int bus_error_fetch = 6;
constexpr int bus_error_data = 7;
constexpr int syscall = 8;
constexpr int breakpoint = 9;
constexpr int reserved_instruction = 10;
constexpr int coprocessor_unusable = 11;
constexpr int overflow = 12;
constexpr int trap = 13;
constexpr int floating_point = 15;
constexpr int watch = 23;
constexpr int machine_check = 24;
constexpr int msa_disabled = 21;
} // namespace mips_exc

// The MIPS ExcCode for one of Unicorn's MIPS interrupt numbers (16 SDBBP, 20 RI ...); -1 for
// numbers without one (debug events, resets).
int exception_code_of_unicorn_interrupt(std::uint32_t unicorn_number) noexcept;

// What one MIPS32 instruction word is, as far as debug-code execution cares.
enum class instruction_kind : std::uint8_t {
    // Executed by Unicorn as it is.
    plain,
    // LB LBU LH LHU LW: rt <- memory[GPR[rs] + offset].
    load,
    // SB SH SW: memory[GPR[rs] + offset] <- rt.
    store,
    // Branches and jumps (with delay slots; the likely forms annul it when not taken).
    branch,
    // MFC0 rt, rd, sel.
    mfc0,
    // MTC0 rt, rd, sel.
    mtc0,
    deret,
    sdbbp,
    // Instructions debug code cannot run here: ERET, WAIT, JALX, coprocessor and MSA branches.
    // Stepping one reports Reserved Instruction.
    unsupported,
};

enum class branch_condition : std::uint8_t {
    always,
    equal,             // rs == rt
    not_equal,         // rs != rt
    less_equal_zero,   // rs <= 0
    greater_zero,      // rs > 0
    less_zero,         // rs < 0
    greater_equal_zero // rs >= 0
};

struct decoded_instruction {
    instruction_kind kind = instruction_kind::plain;
    std::uint8_t rs = 0;
    std::uint8_t rt = 0;
    std::uint8_t rd = 0;
    // Loads and stores: the sign-extended offset. PC-relative branches: the byte offset from
    // the delay slot.
    std::int32_t offset = 0;
    // Loads and stores: 1, 2 or 4 bytes; sign-extended loads (LB, LH).
    std::uint8_t size = 0;
    bool sign_extend = false;
    // MFC0/MTC0: the register (rd) and select.
    std::uint8_t cp0_register = 0;
    std::uint8_t cp0_select = 0;
    // Branches.
    branch_condition condition = branch_condition::always;
    // J/JAL: the target is the 256 MiB region of the delay slot plus this (26-bit index * 4).
    bool region_jump = false;
    std::uint32_t region_target = 0;
    // JR/JALR: the target is GPR[rs].
    bool register_jump = false;
    bool likely = false;
    // Branch-and-link forms write the return address (PC + 8) here; 0 for none.
    std::uint8_t link_register = 0;
    // Plain instructions that reach memory at GPR[rs] + offset (LWL, LL, CACHE, LWC1 ...): run
    // as they are on memory, refused (Reserved Instruction) at a handler's addresses.
    bool other_memory = false;
    // A branch without a delay slot (nanoMIPS): taken or not, the next instruction is the
    // target or the one after the branch.
    bool compact = false;
};

decoded_instruction decode_mips32(std::uint32_t word) noexcept;
// One word of nanoMIPS debug code, its first halfword (the one with the major opcode) in bits
// 31..16: a 32-bit instruction, or two 16-bit ones (which decode as plain when both are, and as
// unsupported when either reaches memory, branches or is a BREAK or SDBBP). The 48-bit forms,
// PC-relative computations (ADDIUPC, ALUIPC, MOVE.BALC), the gp-relative loads and stores and
// the branches other than BC, BALC, BEQC, BNEC, JALRC and JALRC.HB are unsupported. Branch
// offsets are counted from the instruction after the branch (pc + 4), as MIPS32's are from the
// delay slot.
decoded_instruction decode_nanomips(std::uint32_t word) noexcept;
// A nanoMIPS word as the ISA writes it (first halfword in bits 31..16) from the 32-bit word a
// core of that byte order reads at its address, and back.
constexpr std::uint32_t nanomips_stream_word(std::uint32_t memory_word, bool big_endian) noexcept {
    return big_endian ? memory_word : (memory_word << 16) | (memory_word >> 16);
}

// Whether a branch is taken given its source registers' values.
bool branch_taken(const decoded_instruction& branch, std::uint32_t rs_value,
                  std::uint32_t rt_value) noexcept;

class board_debug_handler;

// Receives what debug code does outside plain memory. Called during step_debug_instruction().
class debug_access_handler {
public:
    virtual ~debug_access_handler();
    // True when loads and stores at this virtual address are the handler's (dmseg, drseg).
    virtual bool claims(std::uint32_t address) = 0;
    // A naturally aligned load of size (1, 2, 4) bytes; the value in the low bits. nullopt while
    // the data is not ready: the step stalls and nothing changes.
    virtual std::optional<std::uint32_t> load(std::uint32_t address, unsigned size) = 0;
    // A naturally aligned store; value in the low bits. false while it cannot be taken yet (the
    // step stalls).
    virtual bool store(std::uint32_t address, unsigned size, std::uint32_t value) = 0;
    // MFC0 of a register the handler owns; nullopt lets the core answer.
    virtual std::optional<std::uint32_t> read_cp0(unsigned reg, unsigned sel);
    // MTC0 of a register the handler owns; false lets the core take it.
    virtual bool write_cp0(unsigned reg, unsigned sel, std::uint32_t value);
};

enum class debug_step_status : std::uint8_t {
    // Executed; continue at next_pc.
    done,
    // A handler load or store is not ready; nothing changed: step the same word again later.
    stalled,
    // DERET (not executed; the caller leaves debug mode).
    deret,
    // SDBBP (not executed).
    sdbbp,
    // The instruction raised an exception (exception_code); registers are as before it.
    exception,
};

struct debug_step {
    debug_step_status status = debug_step_status::done;
    std::uint32_t next_pc = 0;
    int exception_code = -1;
    // The stepped instruction sat in a branch delay slot.
    bool in_delay_slot = false;
};

enum class stop_reason : std::uint8_t {
    // request_stop().
    requested,
    // The instruction budget ran out (the PC is the next block's start).
    budget,
    // An SDBBP; pc is its address (and the PC register is set to it).
    sdbbp,
    // Another exception (exception_code); pc is the start of the block that raised it.
    exception,
    // Unicorn gave up (message): a fetch or access outside mapped memory ...
    fault,
};

struct run_outcome {
    stop_reason reason = stop_reason::requested;
    std::uint32_t pc = 0;
    int exception_code = -1;
    std::string message;
    // Instructions in the blocks run (whole blocks: a block left early by an exception counts
    // in full).
    std::uint64_t instructions = 0;
};

// Reads or writes an MMIO region: offset from the region's start, size 1, 2 or 4.
using mmio_read = std::function<std::uint32_t(std::uint32_t offset, unsigned size)>;
using mmio_write = std::function<void(std::uint32_t offset, unsigned size, std::uint32_t value)>;

class unicorn_cpu {
public:
    // Where the scratch page for debug code sits unless the board says otherwise: the last
    // page below 512 MiB (reached through kseg1 at 0xBFFFF000).
    static constexpr std::uint32_t default_scratch_physical = 0x1FFFF000;
    static constexpr std::uint32_t page_size = 0x1000;

    // Throws std::runtime_error when Unicorn cannot make the core, and std::invalid_argument
    // for a profile this class cannot run (64-bit cores).
    explicit unicorn_cpu(const cpu_profile& profile,
                         std::uint32_t scratch_physical = default_scratch_physical);
    ~unicorn_cpu();
    unicorn_cpu(const unicorn_cpu&) = delete;
    unicorn_cpu& operator=(const unicorn_cpu&) = delete;

    const cpu_profile& profile() const noexcept { return profile_; }
    bool big_endian() const noexcept { return profile_.byte_order == cpu_byte_order::big; }
    // Its code is nanoMIPS: debug words are taken as the core reads them from memory (the
    // first halfword at the lower address), and the debug interpreter is not used.
    bool nanomips() const noexcept { return profile_.nanomips; }

    // Memory. physical and size are page aligned; throws std::runtime_error on overlap or when
    // out of range.
    void map_ram(std::uint32_t physical, std::uint32_t size);
    // Maps the whole of a block of RAM other cores map too (shared_ram.h): what is written to it
    // through this CPU drops the other CPUs' translations of it before they next run code, and
    // what they write drops this one's. One such block per CPU.
    void map_shared_ram(std::uint32_t physical, const std::shared_ptr<shared_ram>& ram);
    // The shared block and this CPU's slot in it (null and 0 without one).
    const std::shared_ptr<shared_ram>& shared() const noexcept { return shared_; }
    std::size_t shared_slot() const noexcept { return shared_slot_; }
    void map_mmio(std::uint32_t physical, std::uint32_t size, mmio_read read, mmio_write write);
    // Host access by physical address; false when any byte is outside mapped RAM (nothing
    // read or written then). Writes drop translated code for both aliases: at once for RAM
    // Unicorn keeps, and before Unicorn next runs code for RAM whose bytes the host holds, so
    // that a block of words written one at a time (a download through the fast-data area)
    // drops its range's translations once instead of once a word.
    bool read_physical(std::uint32_t physical, void* data, std::size_t size) const;
    bool write_physical(std::uint32_t physical, const void* data, std::size_t size);
    // A word in the core's byte order.
    std::optional<std::uint32_t> read_word(std::uint32_t physical) const;
    bool write_word(std::uint32_t physical, std::uint32_t value);
    // Drops translated code for physical..physical+size through kseg0 and kseg1.
    void invalidate_code(std::uint32_t physical, std::uint32_t size);
    // The physical address of a kseg0/kseg1 address; nullopt for mapped segments.
    static std::optional<std::uint32_t> unmapped_physical(std::uint32_t virtual_address) noexcept;
    // Whether physical..physical+size lies inside mapped RAM (not MMIO).
    bool in_ram(std::uint32_t physical, std::uint32_t size) const noexcept;

    // Registers.
    std::uint32_t gpr(unsigned index) const;
    void set_gpr(unsigned index, std::uint32_t value);
    std::uint32_t hi() const;
    std::uint32_t lo() const;
    void set_hi(std::uint32_t value);
    void set_lo(std::uint32_t value);
    std::uint32_t pc() const;
    void set_pc(std::uint32_t value);
    // The core runs its compressed code (MIPS16e, or microMIPS on a core with it): the ISA bit
    // of a PC, which pc() and set_pc() leave out. False, and set_compressed() refused, on a core
    // that has none.
    bool compressed() const;
    bool set_compressed(bool on);
    // Any CP0 register the core has, by executing MFC0/MTC0 on the scratch page (GPRs are left
    // as they were). nullopt / false when the core raised an exception for it. Debug, DEPC and
    // DESAVE here are Unicorn's own, which the board does not use.
    std::optional<std::uint32_t> read_cp0(unsigned reg, unsigned sel);
    bool write_cp0(unsigned reg, unsigned sel, std::uint32_t value);
    // The identification words the profile reports for MFC0 from debug code: PRId (15.0) and
    // Config0..Config5 (16.0-16.5); nullopt for other registers.
    std::optional<std::uint32_t> profile_cp0(unsigned reg, unsigned sel) const noexcept;
    // A read-only CP0 word the board adds or changes (CDMMBase, Config3 with CDMM ...): debug
    // code's MFC0 reads it as profile_cp0() does.
    void publish_cp0(unsigned reg, unsigned sel, std::uint32_t value);

    // Free running from the current PC. The budget stops the run at the first block boundary
    // once at least instruction_budget instructions ran (0: no limit).
    run_outcome run(std::uint64_t instruction_budget = 0);
    // One instruction from the current PC (Unicorn's instruction count: for cores whose code the
    // debug interpreter cannot step). An SDBBP or another exception leaves the PC at the
    // instruction; stop requests are not taken.
    run_outcome run_one();
    // Ends a run() in progress, or the next one, at the next block. Any thread.
    void request_stop() noexcept;
    // Withdraws a stop request that no run() has taken yet.
    void clear_stop_request() noexcept;
    // Takes a pending stop request (true when there was one), as run() would.
    bool take_stop_request() noexcept {
        return stop_requested_.exchange(false, std::memory_order_acq_rel);
    }
    bool running() const noexcept { return running_.load(std::memory_order_acquire); }

    // One instruction of debug code at pc (on a nanoMIPS core: the word read at pc, a 32-bit
    // instruction or two 16-bit ones). Branch delay slots carry over between calls: after
    // a branch, the next call is its delay slot and its next_pc the branch target.
    debug_step step_debug_instruction(std::uint32_t pc, std::uint32_t word,
                                      debug_access_handler& handler);
    // The same with the board's handler (board_cpu.h), which sees addresses sign-extended and
    // 64-bit values.
    debug_step step_debug_instruction(std::uint32_t pc, std::uint32_t word,
                                      board_debug_handler& handler);
    // Forgets a pending branch (on entering debug mode, and after an exception in it).
    void reset_debug_flow() noexcept;
    // The L1 cache arrays debug code reaches through CACHE and the cache CP0 registers
    // (cache_arrays.h), for a profile with caches; without them CACHE and those registers are
    // Unicorn's (which keeps nothing: a debugger cannot lock code in the cache).
    void enable_cache_arrays();
    // null until enabled, and for a core without caches.
    cache_arrays* caches() noexcept { return caches_.get(); }
    // The word a debug-mode fetch at this address gets from a locked instruction cache line;
    // locked_word gives it in place (null: none), valid until the next cache operation.
    std::optional<std::uint32_t> locked_code(std::uint32_t address) const;
    const std::uint32_t* locked_word(std::uint32_t address) const {
        return caches_ ? caches_->locked_word(address) : nullptr;
    }
    // Whether step_debug_instruction() interprets the common instructions itself (the default)
    // or runs every one on Unicorn (tests compare the two).
    void set_debug_interpreter(bool enabled) noexcept { interpreter_enabled_ = enabled; }

private:
    struct region {
        std::uint32_t physical;
        std::uint32_t size;
        bool ram;
        // RAM's bytes, which Unicorn runs on as well (mapped with uc_mem_map_ptr): reads of RAM
        // by the debug unit and the probe copy them without a call into Unicorn.
        std::uint8_t* host = nullptr;
        // Whether this CPU allocated host and so gives it back.
        bool owned = true;
    };
    struct mmio_callbacks {
        mmio_read read;
        mmio_write write;
    };
    // Runs the word at the scratch page; the exception code when it raised one, -1 when not,
    // -2 when Unicorn failed outside an exception (an unmapped access).
    int execute_on_scratch(std::uint32_t word);
    // Where the scratch page's word is fetched from: through kseg1, or, while Segment Control
    // makes kseg1 map elsewhere, at its physical address through the low segment when that is
    // unmapped from physical 0 (with Status.ERL set for the instruction when only ERL makes it
    // so).
    struct scratch_fetch {
        std::uint32_t address;
        bool needs_erl;
    };
    scratch_fetch scratch_virtual() const noexcept;
    // Finds where Unicorn's CPU state holds the compressed-code flag: a JALX run on the scratch
    // page switches it, and the one word of the saved state that changes by the flag alone is
    // it. Unicorn's register interface neither shows nor sets that flag.
    void find_compressed_flag();
    void note_cp0_write(unsigned reg, unsigned sel, std::uint32_t value) noexcept;
    // Runs a plain instruction, load or store of debug code without Unicorn; false leaves it
    // to Unicorn (not one of the interpreted instructions, an access outside RAM or through a
    // mapped segment, a misaligned one).
    // step_debug_instruction() with either kind of handler.
    template <typename Handler>
    debug_step step_debug(std::uint32_t pc, std::uint32_t word, Handler& handler);
    // decode_mips32 of a word of debug code, from a small cache of the words decoded last (debug
    // code runs the same few words over and over).
    const decoded_instruction& decoded(std::uint32_t word);
    // decode_nanomips or decode_mips32, as the core's code is.
    decoded_instruction decode_instruction(std::uint32_t word) const noexcept;
    bool interpret(const decoded_instruction& d, std::uint32_t word);
    bool interpret_memory(const decoded_instruction& d);
    void check_new_region(std::uint32_t physical, std::uint32_t size) const;
    // The host's bytes of physical..physical+size when one RAM region the host holds has them
    // all; null otherwise.
    std::uint8_t* host_bytes(std::uint32_t physical, std::size_t size) const;
    // The range written since Unicorn last ran: extended by writes within written_gap bytes of
    // it, dropped (with the translations of its code) before a write further away and before
    // Unicorn runs.
    void note_written_code(std::uint32_t physical, std::uint32_t size);
    void drop_written_code();
    debug_step finish_step(std::uint32_t pc, bool was_branch, std::uint32_t branch_target,
                           bool branch_is_taken, bool likely);

    static void on_block(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_interrupt(uc_struct* uc, std::uint32_t number, void* self);
    static std::uint64_t on_mmio_read(uc_struct* uc, std::uint64_t offset, unsigned size,
                                      void* callbacks);
    static void on_mmio_write(uc_struct* uc, std::uint64_t offset, unsigned size,
                              std::uint64_t value, void* callbacks);

    cpu_profile profile_;
    uc_struct* uc_ = nullptr;
    std::uint32_t scratch_physical_;
    // A core with Segment Control: SegCtl0..2 as debug code and write_cp0() last wrote them.
    std::optional<std::array<std::uint32_t, 3>> segctl_;
    std::vector<region> regions_;
    // Writes this close to the pending range join it: dropping the translations of the bytes
    // between costs less than a drop of its own.
    static constexpr std::uint64_t written_gap = 0x10000;
    // The range written since Unicorn last ran; none while written_end_ is 0.
    std::uint64_t written_start_ = 0;
    std::uint64_t written_end_ = 0;
    // The RAM shared with other cores, where it is mapped, and this CPU's slot in it.
    std::shared_ptr<shared_ram> shared_;
    std::uint32_t shared_physical_ = 0;
    std::size_t shared_slot_ = 0;
    std::vector<std::unique_ptr<mmio_callbacks>> mmio_;

    std::atomic<bool> running_{false};
    std::atomic<bool> stop_requested_{false};
    // Kept by the block hook: where the current block starts and how long it is.
    std::uint32_t block_start_ = 0;
    std::uint32_t block_size_ = 0;
    std::uint64_t block_instructions_ = 0;
    std::uint64_t budget_ = 0;
    bool budget_hit_ = false;
    // Set by the interrupt hook: Unicorn's number of the last exception, -1 for none.
    int last_interrupt_ = -1;
    bool stepping_ = false;
    // The GPRs as last read or written through gpr() and set_gpr() (bit n of gprs_known_ for
    // $n), so that debug code stepped one instruction at a time asks Unicorn for each register
    // once; forgotten whenever Unicorn runs code, which may change any of them.
    mutable std::array<std::uint32_t, 32> gprs_{};
    mutable std::uint32_t gprs_known_ = 0;
    // See decoded(): each entry holds a word and its decoding (word 0 in every entry at first).
    struct decode_entry {
        std::uint32_t word = 0;
        decoded_instruction d = decode_mips32(0);
    };
    static constexpr std::size_t decode_entries = 64;
    std::array<decode_entry, decode_entries> decodings_{};

    std::unique_ptr<cache_arrays> caches_;
    struct published_word {
        unsigned reg;
        unsigned sel;
        std::uint32_t value;
    };
    std::vector<published_word> published_;
    bool interpreter_enabled_ = true;
    // Every block Unicorn has translated checks its instruction count: the last start was
    // run_one()'s. A start without a count removes the count's code hook, and the blocks it
    // translates never check the count, even once a later count puts the hook back.
    bool counting_ = false;
    // Where in a saved CPU state the compressed-code flag lies (see find_compressed_flag()), and
    // the state saved to read or change it.
    std::optional<std::size_t> compressed_flag_offset_;
    struct uc_context* mode_state_ = nullptr;
    // A branch whose delay slot comes next.
    bool branch_pending_ = false;
    std::uint32_t pending_target_ = 0;
};

} // namespace xq_testing
