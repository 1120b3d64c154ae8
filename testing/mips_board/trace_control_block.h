#pragma once

// A trace control block (TCB) of the simulated board: the control registers, the registers
// reached through TCBDATA and the on-chip trace memory of a core or of a coherence manager.
//
// The probe reaches it in two forms:
//
//   EJTAG TAP  TCBCONTROLA (0x10), TCBCONTROLB (0x11), TCBCONTROLC (0x13), TCBCONTROLD (0x15),
//              TCBCONTROLE (0x16): 32 bits each. Every update of A, C, D and E writes the
//              register; an update of B writes it only with WE (bit 31) set, and WE always reads
//              0. B's REG field (bits 25:21) selects the register TCBDATA (0x12) reaches and WR
//              (bit 20) whether an update of TCBDATA writes it. TCBDATA is 64 bits long while it
//              reaches the trace word (TCBTW) and 32 bits otherwise.
//   drseg      the debug-segment words behind a DBU: TCBCONTROLA 0x3008, B 0x3010, C 0x3050,
//              D 0x3080, TCBCONFIG 0x3060, E 0x3068 (a write of B writes it, WE or not).
//
// Registers through TCBDATA: 0 TCBCONFIG (read only), 4 TCBTW, 5 TCBRDP, 6 TCBWRP, 7 TCBSTP,
// 16-23 TCBTRIG0-7; the others read 0 and ignore writes. The trace memory holds
// 2^(8 + TCBCONFIG.SZ) bytes (256 bytes to 8 MiB) of 64-bit trace words; the pointers are byte
// addresses of words within it. Reading TCBTW gives the word at TCBRDP and moves TCBRDP to the next
// word; writing it stores the word at TCBWRP and moves TCBWRP on (a trace source does the same
// through record()); both wrap at the end of the memory.
//
// Control B's bits beside WE, REG and WR: EN (bit 0) turns recording on; TM (bit 12) set stops
// recording once the memory is full (trace from), clear lets new words go over the oldest (trace
// to); BF (bit 14) reads 1 once the write pointer has wrapped, until a write clears it or resets
// the memory; TR (bit 15) written 1 resets the memory's pointers to 0 and clears BF; RM (bit 16)
// written 1 puts the read pointer at the oldest word (TCBWRP when BF is set, else TCBSTP). TR and
// RM act when written and read 0.
//
// A core's block records the code it runs: while EN is set, each step of the program in normal
// mode (an instruction, or a branch with its delay slot, one step as qemu's -singlestep logs it)
// stores the word (sequence << 32) | PC (the low 32 bits of each), sequence counting the steps the
// block has recorded from 0, and adds the step's PC to the block's executed-PC log (the last
// log_capacity() PCs with the sequence of the first kept), so that a test compares what it reads
// through the registers with what the core ran.
//
// Locking: the TAP's registers and executed() take the block's guard (a core's thread records
// while the probe scans); the other operations do not, for a test that reaches a block while
// nothing clocks the chain or runs its core. Copies of a block share its guard.

#include "testing/jtag_chain/chain_model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace xq_testing {

namespace tcb_number {
constexpr unsigned config = 0;
constexpr unsigned trace_word = 4;
constexpr unsigned read_pointer = 5;
constexpr unsigned write_pointer = 6;
constexpr unsigned start_pointer = 7;
constexpr unsigned first_trigger = 16;
constexpr unsigned last_trigger = 23;
} // namespace tcb_number

namespace tcb_control_b {
constexpr std::uint32_t write_enable = 1u << 31;
constexpr unsigned register_shift = 21;
constexpr std::uint32_t register_mask = 0x1Fu;
constexpr std::uint32_t write_register = 1u << 20;
constexpr std::uint32_t read_mode = 1u << 16;
constexpr std::uint32_t trace_reset = 1u << 15;
constexpr std::uint32_t buffer_full = 1u << 14;
constexpr std::uint32_t trace_from = 1u << 12;
constexpr std::uint32_t trace_enable = 1u << 0;
} // namespace tcb_control_b

namespace tcb_drseg {
constexpr std::uint32_t control_a = 0x3008;
constexpr std::uint32_t control_b = 0x3010;
constexpr std::uint32_t control_c = 0x3050;
constexpr std::uint32_t config = 0x3060;
constexpr std::uint32_t control_e = 0x3068;
constexpr std::uint32_t control_d = 0x3080;
} // namespace tcb_drseg

// TCBCONFIG: revision 1 (bits 3:0), on-chip trace (bit 5), SZ 1 (bits 20:17): 512 bytes of trace
// memory.
constexpr std::uint32_t default_tcb_config = 0x00020021u;
constexpr unsigned tcb_config_size_shift = 17;
constexpr std::uint32_t tcb_config_size_mask = 0xFu;

class trace_control_block {
public:
    // The control registers in order.
    enum class control : unsigned { a, b, c, d, e };

    explicit trace_control_block(std::uint32_t config = default_tcb_config);

    std::uint32_t config() const noexcept { return config_; }
    // Control B shows BF as the memory's state has it.
    std::uint32_t control_value(control which) const noexcept;
    void set_control(control which, std::uint32_t value) noexcept;

    // A step of the program at pc: recorded while EN is set (and, trace from, the memory is
    // not full). Takes the guard.
    void executed(std::uint64_t pc);
    // Called with each word executed() records, the guard held (a memory-mapped buffer that
    // takes the words too).
    void set_word_observer(std::function<void(std::uint64_t word)> observer) {
        word_observer_ = std::move(observer);
    }
    // Whether executed() would record a step now. Takes the guard.
    bool recording() const;
    // The executed-PC log: the sequence of its first PC, and the PCs in order.
    struct executed_log {
        std::uint64_t first = 0;
        std::vector<std::uint64_t> pcs;
    };
    executed_log executed_pcs() const;
    std::size_t log_capacity() const noexcept;
    // The guard of the block's state between the probe's scans and its core's thread.
    std::mutex& guard() const noexcept { return *guard_; }

    // The register TCBDATA reaches by number (TCBTW: the word at the read pointer, which moves
    // on), and a write of one.
    std::uint64_t read_register(unsigned number);
    void write_register(unsigned number, std::uint64_t value);

    // The trace memory, one 64-bit word per entry.
    const std::vector<std::uint64_t>& memory() const noexcept { return memory_; }
    std::size_t memory_bytes() const noexcept { return memory_.size() * 8; }
    // A trace source's word: stored at the write pointer, which moves on.
    void record(std::uint64_t word);

    // The TAP form: a capture and an update of a control register (0x10 to 0x16 but 0x12 and
    // 0x14), and of TCBDATA with the width REG selects now.
    std::uint32_t capture_control(control which) const noexcept;
    void update_control(control which, std::uint32_t value) noexcept;
    std::size_t data_bits() const noexcept;
    std::uint64_t capture_data();
    void update_data(std::uint64_t value);

    // The drseg form: a word of the block, or nullopt for an offset it does not hold.
    std::optional<std::uint32_t> read_drseg(std::uint32_t offset) const noexcept;
    bool write_drseg(std::uint32_t offset, std::uint32_t value) noexcept;

private:
    unsigned selected() const noexcept;
    bool records() const noexcept;
    std::uint64_t next_pointer(std::uint64_t pointer) const noexcept;

    std::uint32_t config_;
    std::array<std::uint32_t, 5> controls_{};
    std::uint64_t read_pointer_ = 0;
    std::uint64_t write_pointer_ = 0;
    std::uint64_t start_pointer_ = 0;
    std::array<std::uint64_t, tcb_number::last_trigger - tcb_number::first_trigger + 1> triggers_{};
    std::vector<std::uint64_t> memory_;
    bool full_ = false;
    std::uint64_t sequence_ = 0;
    std::deque<std::uint64_t> log_;
    std::shared_ptr<std::mutex> guard_ = std::make_shared<std::mutex>();
    std::function<void(std::uint64_t)> word_observer_;
};

// Word k of the deterministic stream a board trace source records (distinct words, both halves
// varying), so that a test knows what the trace memory holds.
std::uint64_t trace_pattern_word(std::uint64_t k);

// The EJTAG TAP's data registers of a block, by instruction: TCBCONTROLA to E and TCBDATA.
std::vector<std::pair<std::uint64_t, std::unique_ptr<data_register>>>
make_tcb_tap_registers(std::shared_ptr<trace_control_block> block);

} // namespace xq_testing
