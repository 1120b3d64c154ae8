#pragma once

// The state of one Korva core behind the chain model's Korva debug port: up to four hardware
// threads that run a tiny instruction set, their control and core registers, the latched halt
// status, the halt-trigger routing, the register-transfer port and the MCM port. The debug port
// (korva_port_model) hands it every memory word it does not keep itself and ticks it once per
// scan, so that threads advance while the debugger looks at them.
//
// Address map (byte addresses):
//   0x04800000 + 0x1000 t + 8 n   CT.n of thread t; CT.0 TXENABLE, CT.2 TXSTATUS, CT.29 step
//                                 control (bit 2: single step; bit 7, the Vantle mode, is only
//                                 kept); other CT words are plain words
//   + 0x800 + 8 n                 TR.n of thread t (plain words)
//   0x0480FFF0                    register-transfer data
//   0x0480FFF8                    register-transfer request: bits 0-3 unit, 4-8 index, 12-13
//                                 thread, bit 16 read, bit 17 the extended (DSP) registers (copies
//                                 the register into the data word; without it the data word goes
//                                 into the register); reads answer bit 31 (ready) with the last
//                                 request, 0x800331FF after a reset. With transfer_busy_reads set,
//                                 a request is pending for that many reads of the request port,
//                                 which show bit 31 clear; the transfer happens at the read that
//                                 shows it set again (the data word holds the old value until
//                                 then, and a request written while one is pending is lost)
//   0x0480FFE0, 0x0480FFE8        trace counter words PERF_CNT_0 and PERF_CNT_1
//   0x0480FFD0, 0x0480FFD8        trace counter words PERF_ICORE_0 and PERF_ICORE_1
//   0x04830150, 0x04830158        trace counter words PERF_CHANNEL_0 and PERF_CHANNEL_1: each
//                                 keeps what was written or preset (0 at power-up, kept over
//                                 resets as plain words are) and counts the debugger's reads
//                                 and writes
//   0x04820000                    HWSTATKORVA: bits 4t and 4t+1 latch a halt of thread t; writing
//                                 ones clears them
//   0x04820500 + 8 (4t + k)       halt triggers of thread t: k 0 BHALT, 1 IHALT, 3 RHALT; 1 routes
//                                 the trigger to the debug port (attention)
//   0x04830300, 0x04830308        MCM data: the last word of a read, every other word
//   0x04830310                    MCM control: bits 2-19 word address, 20-27 unit, 0-1 operation
//                                 (3 read, 2 write); a unit of 0xFF or 0xFC marks a free port, 0xF1
//                                 written to a free port claims it for the debugger
//   0x04830030                    JTAG privilege: a plain word, but with withhold_privilege
//                                 set its privilege bit (bit 2) never takes
//   other words from 0x04800000 to 0x0483FFFF are plain words
//
// TXENABLE reads: bit 0 running, bits 1-2 stop state (1 stopped at reset, 3 stopped by the
// debugger or after a step, 2 stopped by the program), bits 8-9 the thread number, bits 12-15 a
// capability code (the bits from 16 up, the core's version, read 0). Writing bit 0 starts the
// thread, clearing it stops it (stop state 3). TXSTATUS: bits 18-19 the stop reason, 20-21 a
// sub-reason (a breakpoint word gives 1 and 3, a SWITCH word none: it stops with stop state 2 and
// no reason).
//
// Core registers (units of the transfer specifier): 1 D0, 2 D1, 3 A0, 4 A1 (index 0 to 31), 5 PC
// (index 0 PC, 1 PCX), 8 the trace registers (index 0 TTEXEC, 1 TTCTRL, 2 TTMARK, 3 TTREC,
// 4 GTEXEC, each thread its own), 9 FX.
//
// Instructions (one word each, fetched at the PC from the debug port's plain memory):
//   0xA1rriiii  D0.r += i                   (counter increment)
//   0xA2rraa00  store D0.r at the address in A0.a
//   0xA3..oooo  PC += 4 * o (o signed)       (branch)
//   0xA4000000  breakpoint: the thread stops at this word
//   0xAFxxxxxx  SWITCH: the thread stops at this word (a Ruv request)
//   0xA500kkkk  the software takes the MCM port (as unit 0x10) until the debugger has looked at
//               the MCM control register k times (0xFFFF: for good)
//   0xA5kknnnn  an event of the SoC around the core, raised by its program at a chosen moment
//               (korva_event): kk 1 gates the core's clock for nnnn status reads, 2 resets
//               the core behind the debugger's back, 3 holds it in reset for nnnn status reads
//   anything else does nothing; the PC then moves on by 4
// With parts_isa set (the description key isa=parts) a thread also runs these Korva instructions
// (korva_core_model_parts.cpp), flags C, V, N, Z in TXSTATUS bits 0..3 and the repeat count in
// CT.3: NOP and B cc with its repeat form; CMP and TST of the register and 16-bit immediate forms;
// single-unit ADD and SUB of those forms (second operand from A0, A1 or the partner data unit by
// bit 0); MOV and SWAP between D0, D1, A0, A1 and PC/PCX (0xA3 words: the test set's branch is
// gone); JUMP, CALL and CALLR. The breakpoint, SWITCH, 0xA1, 0xA2 and 0xA5 words keep their
// meaning above; the other Korva forms do nothing.
// A Pyrn (pyrn_layout) whose PC has bits 20 and 23 set runs Vantle code instead: one 16-bit unit
// per 4 bytes of PC, the unit at ((PC >> 1) & 0x3FFFFF) | (PC & 0xFF800000) of plain memory (the
// low half of a word first). A unit 0x9Fxx is the Vantle form of the trap and stops the thread as
// a SWITCH does, 0xA400 is a breakpoint, any other does nothing.
// A thread in single-step mode stops after one instruction. Every stop latches its halt bits in
// HWSTATKORVA.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace xq_testing {

namespace korva_core_address {
constexpr std::uint32_t thread_base = 0x04800000u;
constexpr std::uint32_t thread_stride = 0x1000u;
constexpr std::uint32_t transfer_data = 0x0480FFF0u;
constexpr std::uint32_t transfer_request = 0x0480FFF8u;
constexpr std::uint32_t hwstat = 0x04820000u;
constexpr std::uint32_t halt_triggers = 0x04820500u;
constexpr std::uint32_t mcm_last_data = 0x04830300u;
constexpr std::uint32_t mcm_data = 0x04830308u;
constexpr std::uint32_t mcm_control = 0x04830310u;
constexpr std::uint32_t privilege = 0x04830030u;
constexpr std::uint32_t perf_count_0 = 0x0480FFE0u;
constexpr std::uint32_t perf_count_1 = 0x0480FFE8u;
constexpr std::uint32_t perf_icore_0 = 0x0480FFD0u;
constexpr std::uint32_t perf_icore_1 = 0x0480FFD8u;
constexpr std::uint32_t perf_channel_0 = 0x04830150u;
constexpr std::uint32_t perf_channel_1 = 0x04830158u;
constexpr std::uint32_t first = 0x04800000u;
constexpr std::uint32_t last = 0x0483FFFFu;
} // namespace korva_core_address

namespace korva_instruction {
constexpr std::uint32_t increment = 0xA1u;
constexpr std::uint32_t store = 0xA2u;
constexpr std::uint32_t branch = 0xA3u;
constexpr std::uint32_t breakpoint = 0xA4000000u;
constexpr std::uint32_t switch_top = 0xAFu;
constexpr std::uint32_t hold_mcm = 0xA5u;
constexpr std::uint32_t event = 0xA5u;

constexpr std::uint32_t increment_of(std::uint32_t reg, std::uint32_t amount) {
    return increment << 24 | (reg & 0xFFu) << 16 | (amount & 0xFFFFu);
}
constexpr std::uint32_t store_of(std::uint32_t data_reg, std::uint32_t address_reg) {
    return store << 24 | (data_reg & 0xFFu) << 16 | (address_reg & 0xFFu) << 8;
}
constexpr std::uint32_t branch_of(std::int32_t words) {
    return branch << 24 | (static_cast<std::uint32_t>(words) & 0xFFFFu);
}
constexpr std::uint32_t event_of(std::uint32_t kind, std::uint32_t reads) {
    return event << 24 | (kind & 0xFFu) << 16 | (reads & 0xFFFFu);
}
} // namespace korva_instruction

// The events of korva_instruction::event.
namespace korva_event {
constexpr std::uint32_t none = 0;
constexpr std::uint32_t gate_clock = 1;
constexpr std::uint32_t reset_core = 2;
constexpr std::uint32_t hold_in_reset = 3;
} // namespace korva_event

// How the threads stop: the stop state of a stop by the program, and the TXSTATUS reason bits of
// a breakpoint.
namespace korva_stop {
constexpr std::uint32_t by_program = 2;
constexpr std::uint32_t breakpoint_status = (1u | 3u << 2) << 18;
} // namespace korva_stop

// Units of the register-transfer specifier.
namespace korva_unit {
constexpr std::uint32_t d0 = 1;
constexpr std::uint32_t d1 = 2;
constexpr std::uint32_t a0 = 3;
constexpr std::uint32_t a1 = 4;
constexpr std::uint32_t pc = 5;
constexpr std::uint32_t trace = 8;
constexpr std::uint32_t fx = 9;
} // namespace korva_unit

// The trace registers' indexes in unit 8.
namespace korva_trace_register {
constexpr std::uint32_t ttexec = 0;
constexpr std::uint32_t ttctrl = 1;
constexpr std::uint32_t ttmark = 2;
constexpr std::uint32_t ttrec = 3;
constexpr std::uint32_t gtexec = 4;
constexpr std::uint32_t count = 5;
} // namespace korva_trace_register

class korva_core_model {
public:
    static constexpr unsigned max_threads = 4;
    static constexpr unsigned unit_count = 16;
    static constexpr unsigned unit_registers = 32;
    static constexpr std::uint32_t free_unit = 0xFFu;
    static constexpr std::uint32_t debugger_unit = 0xF1u;

    struct thread_state {
        bool running = false;
        std::uint32_t stop_state = 1;
        std::uint32_t status = 0;
        std::uint32_t capability = 12;
        std::uint32_t registers[unit_count][unit_registers] = {};
        // The DSP registers of transfers with bit 17 set.
        std::uint32_t extended[unit_count][unit_registers] = {};
        std::map<std::uint32_t, std::uint32_t> control;
        std::uint32_t triggers[4] = {};
        std::uint64_t executed = 0;
    };

    // Reads and writes of plain memory (the debug port's word map).
    struct memory_access {
        virtual ~memory_access() = default;
        virtual std::uint32_t load(std::uint32_t address) = 0;
        virtual void store(std::uint32_t address, std::uint32_t value) = 0;
    };

    explicit korva_core_model(unsigned threads = 1);

    unsigned threads() const noexcept { return threads_; }
    static bool owns(std::uint32_t address) noexcept {
        return address >= korva_core_address::first && address <= korva_core_address::last;
    }

    std::uint32_t read(std::uint32_t address);
    void write(std::uint32_t address, std::uint32_t value);
    // One step of the core's clock: each running thread executes one instruction; the
    // software's hold of the MCM port counts down.
    void tick(memory_access& memory);
    // One step of one thread alone, with memory of its own (a front end whose threads each
    // fetch from their own memory): the thread executes one instruction when it runs.
    void tick_thread(unsigned t, memory_access& memory);
    // Back to the state after power-up (soft reset): threads stopped at reset, latched bits and
    // routing cleared, the MCM port free.
    void reset();

    thread_state& thread(unsigned t) { return thread_states_[t]; }
    const thread_state& thread(unsigned t) const { return thread_states_[t]; }
    std::uint32_t pc(unsigned t) const { return thread_states_[t].registers[korva_unit::pc][0]; }
    void set_pc(unsigned t, std::uint32_t pc) {
        thread_states_[t].registers[korva_unit::pc][0] = pc;
    }
    std::uint32_t txenable(unsigned t) const;
    // CT.n of thread t as the debugger reads it at its address.
    std::uint32_t control_register(unsigned t, std::uint32_t n) const {
        return read_thread(t, 8 * n);
    }
    std::uint32_t hwstat() const noexcept { return hwstat_; }
    // A halt event latched for a thread whose three triggers go to the debug port, and not yet
    // acknowledged.
    bool attention() const noexcept { return attention_; }
    void acknowledge_attention() noexcept { attention_ = false; }

    // The MCM port: who holds it, and the core memory units behind it.
    // The target's software takes the port with its own unit number and gives it back (as
    // 0xFC) after the given ticks.
    void software_claim_mcm(std::uint32_t unit, std::uint64_t ticks);
    // The software takes the port with its unit number until the debugger has read the control
    // register that many times (hold_forever: never gives it back); then it shows 0xFC. While the
    // software holds the port, the debugger's data reads answer busy_word and its writes are
    // lost.
    static constexpr std::uint32_t hold_forever = 0xFFFFu;
    static constexpr std::uint32_t busy_word = 0xB0570000u;
    void software_hold_mcm(std::uint32_t unit, std::uint32_t looks);
    bool software_holds_mcm() const noexcept { return software_ticks_ > 0 || software_looks_ > 0; }
    bool debugger_holds_mcm() const noexcept { return debugger_claim_; }
    // Claim words the debugger wrote while the software held the port.
    std::size_t mcm_collisions() const noexcept { return mcm_collisions_; }
    // Transfers the debugger made without holding the port.
    std::size_t unclaimed_mcm_transfers() const noexcept { return unclaimed_transfers_; }
    std::uint32_t unit_word(std::uint32_t unit, std::uint32_t address) const;
    // Through the unit's shape: a ROM keeps its words, an absent unit takes nothing.
    void set_unit_word(std::uint32_t unit, std::uint32_t address, std::uint32_t value);

    // The shape of a core memory unit (code and data units 16 to 31, cache RAMs): a unit with no
    // shape holds every word address; a sized one wraps its addresses at its size (a power of
    // two), a ROM ignores writes, an absent one reads 0, and a mirror answers for another unit.
    enum class unit_kind { ram, rom, absent };
    struct unit_shape {
        unit_kind kind = unit_kind::ram;
        std::uint32_t bytes = 0;
        std::uint32_t mirror_of = 0;
    };
    void shape_unit(std::uint32_t unit, const unit_shape& shape);
    // Sets a word whatever the unit's kind (the contents of a ROM; its other words read a
    // pattern that differs from word to word, as real contents would).
    void load_unit_word(std::uint32_t unit, std::uint32_t address, std::uint32_t value);
    // Presets a word of the core's own space that no thread or port register answers for (the
    // identity and configuration words a probe reads to tell the core apart).
    // A trace counter word takes the value as its own.
    void load_word(std::uint32_t address, std::uint32_t value);

    // The Korva instructions of korva_core_model_parts.cpp run as well.
    bool parts_isa = false;
    // Threads in single-step mode go on running instead of stopping (a step that never ends).
    bool stall_steps = false;
    // Another master keeps the JTAG privilege: the debugger's requests for it never take.
    bool withhold_privilege = false;
    // The core answers at a Pyrn core's addresses instead: thread 0's CT.n at 0x04800000 + 4 n
    // (n below 62), the register-transfer data and request at 0x048000F8 and 0x048000FC, the MCM
    // last data, data and control at 0x04800100, 0x04800104 and 0x04800108, and the step control
    // (CT.29) at 0x04800204; a write to the vector routing word 0x04800214 routes (non-zero) or
    // keeps (0) thread 0's halt triggers to the debug port.
    bool pyrn_layout = false;
    // A word whose write of 1 soft-resets the core (the Pyrn reset register), when set.
    std::optional<std::uint32_t> soft_reset_word;
    unsigned soft_resets = 0;

    // The event a thread's program raised last and the status reads it lasts, taken (and cleared)
    // by the debug port, which owns the SoC's clock and reset lines.
    struct raised_event {
        std::uint32_t kind = korva_event::none;
        std::uint32_t reads = 0;
    };
    raised_event take_event() noexcept;

    std::uint32_t transfer_request() const noexcept { return request_; }
    void set_transfer_request(std::uint32_t value) noexcept { request_ = value; }

    // The register-transfer port as the debugger used it: the words written to the request and
    // data ports in order (the first transfer_log_limit of them, so that a long session does not
    // grow the log for ever), and the reads of the request port. A test clears them before the
    // accesses it checks.
    static constexpr std::size_t transfer_log_limit = 4096;
    struct transfer_access {
        bool request = false;
        std::uint32_t value = 0;
        bool operator==(const transfer_access& other) const {
            return request == other.request && value == other.value;
        }
    };
    std::vector<transfer_access> transfer_writes;
    std::size_t request_reads = 0;
    // Reads of the request port that show a request pending (bit 31 clear) after each request;
    // transfer_never_ready: the port never shows ready, and takes no request.
    std::uint32_t transfer_busy_reads = 0;
    bool transfer_never_ready = false;

    // A thread's trace register (korva_trace_register) behind the transfer port.
    std::uint32_t trace_register(unsigned t, std::uint32_t index) const {
        return thread_states_[t].registers[korva_unit::trace][index];
    }
    void set_trace_register(unsigned t, std::uint32_t index, std::uint32_t value) {
        thread_states_[t].registers[korva_unit::trace][index] = value;
    }

    // The six trace counter words: their values, and how often the debugger read and wrote each.
    struct counter_word {
        std::uint32_t value = 0;
        std::size_t reads = 0;
        std::size_t writes = 0;
    };
    const counter_word& counter(std::uint32_t address) const { return counters_.at(address); }
    void set_counter(std::uint32_t address, std::uint32_t value) {
        counters_.at(address).value = value;
    }

private:
    void stop(unsigned t, std::uint32_t stop_state, std::uint32_t status);
    void start(unsigned t);
    void execute(unsigned t, memory_access& memory);
    // A Pyrn thread whose PC lies in a Vantle code window runs Vantle units instead
    // (korva_core_model_events.cpp); false when the PC lies outside the windows.
    bool execute_vantle(unsigned t, memory_access& memory);
    // One Korva instruction of the parts set; false for a word it does not know.
    bool execute_parts(unsigned t, std::uint32_t word);
    std::uint32_t& parts_register(unsigned t, std::uint32_t unit, std::uint32_t number);
    void transfer(std::uint32_t specifier);
    std::uint32_t read_request_port();
    void log_transfer_write(bool request, std::uint32_t value);
    void write_request_port(std::uint32_t value);
    std::uint32_t read_thread(unsigned t, std::uint32_t offset) const;
    void write_thread(unsigned t, std::uint32_t offset, std::uint32_t value);
    std::uint32_t mcm_control_value() const;
    std::uint32_t look_at_mcm_control();
    void start_pending_hold();
    std::uint32_t mcm_alias(std::uint32_t address) const;
    void write_mcm_control(std::uint32_t value);

    unsigned threads_;
    raised_event raised_;
    thread_state thread_states_[max_threads];
    std::uint32_t hwstat_ = 0;
    bool attention_ = false;
    std::uint32_t transfer_data_ = 0;
    std::uint32_t request_ = 0x800331FFu;
    // Reads of the request port left before a pending request is carried out.
    std::uint32_t busy_left_ = 0;
    bool pending_ = false;
    std::map<std::uint32_t, counter_word> counters_;
    std::map<std::uint32_t, std::uint32_t> plain_;

    std::uint32_t mcm_free_unit_ = free_unit;
    bool debugger_claim_ = false;
    std::uint32_t software_unit_ = 0;
    std::uint64_t software_ticks_ = 0;
    std::uint32_t software_looks_ = 0;
    // A hold the software asked for while the debugger had the port: it starts at the release.
    std::uint32_t pending_looks_ = 0;
    std::uint32_t mcm_control_ = 0;
    std::uint32_t mcm_address_ = 0;
    std::size_t mcm_collisions_ = 0;
    std::size_t unclaimed_transfers_ = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> units_;
    std::map<std::uint32_t, unit_shape> unit_shapes_;
    // What a word never set reads: 0, or in a ROM a pattern that differs from word to word.
    std::uint32_t unset_unit_word(std::uint32_t unit, std::uint32_t address) const;
    // The unit and word address a unit's address reaches; false for an absent unit.
    bool resolve_unit(std::uint32_t& unit, std::uint32_t& address) const;
};

} // namespace xq_testing
