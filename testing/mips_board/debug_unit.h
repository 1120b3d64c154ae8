#pragma once

// The EJTAG debug unit of one core of the simulated board, on any board_cpu (board_cpu.h): debug
// mode, the processor access handshake that serves dmseg to the probe, drseg, and the probe's
// side of it (the Control, Address, Data and FASTDATA registers, EJTAGBOOT, the reset and DINT
// lines). A 32-bit CPU gets the 32-bit profile, a 64-bit one the 64-bit profile (below); the
// rules are the same.
//
// Addresses are 64 bits; a 32-bit core's appear sign-extended (board_cpu.h), so dmseg is
// 0xFFFFFFFFFF200000..0xFFFFFFFFFF2FFFFF for both (the fast-data area its first 16 bytes), drseg
// 0xFFFFFFFFFF300000..0xFFFFFFFFFF3FFFFF, the probe's debug vector 0xFFFFFFFFFF200200, the normal
// one 0xFFFFFFFFBFC00480 and the reset vector 0xFFFFFFFFBFC00000. A 32-bit TAP shows the low
// halves (0xFF200200 ...).
//
// Debug mode. The unit owns the Debug (CP0 23.0), DEPC (24.0) and DESAVE (31.0) registers;
// debug code reads and writes them through MFC0/MTC0 (DMFC0/DMTC0) as usual. Debug is a 32-bit
// register (read sign-extended); DEPC and DESAVE have the CPU's width. The core enters debug
// mode on EjtagBrk (written by the probe, or at reset after EJTAGBOOT), on the DINT line, on
// SDBBP and after a single step; entry sets Debug.DM, the cause bit (DINT, DBp or DSS), DEPC,
// clears Control.EjtagBrk and goes to the debug vector: the probe's when Control.ProbTrap is set,
// the normal one otherwise. An entry from a branch delay slot (SDBBP there, or a break while the
// core stood in one) sets Debug.DBD and DEPC to the branch. An exception in debug mode sets
// Debug.DExcCode and goes to the vector again, leaving DEPC alone. DERET goes back to DEPC; with
// Debug.SSt set the core runs one normal-mode instruction (a branch with its delay slot, taking
// exceptions as the core takes them) and enters debug mode again with DSS and DEPC at the next
// instruction (the exception vector when one was taken).
//
// Debug code runs one instruction at a time on the CPU (board_cpu::step_debug); code outside
// dmseg comes from board_cpu::fetch_debug_code (which knows, say, code locked in a cache).
// Fetches from dmseg and loads and stores to it are processor accesses: the core stalls with
// Control.PrAcc set, the Address register holding the address, PRnW the direction and Psz the
// size (0 byte, 1 halfword, 2 word, 3 doubleword). The probe answers a fetch or load by writing
// Data and then Control with PrAcc clear, and takes a store's value from Data before clearing
// PrAcc. Data carries values narrower than itself in their byte lanes: the lane of the address's
// offset in a word (32-bit profile) or doubleword (64-bit profile) in the core's byte order, so
// on a 64-bit core a word at an address with bit 2 clear is bits 31..0 on a little-endian core
// and bits 63..32 on a big-endian one; instruction words too. While Control.ProbEn is clear a
// dmseg access stalls without showing up (no PrAcc) until the probe sets ProbEn. Loads and stores
// to dmseg and drseg go to normal memory while Debug.LSNM is set.
//
// The profiles. 32-bit: Address and Data are 32 bits, Psz 0 to 2, FASTDATA 33 bits. 64-bit:
// Address and Data are 64 bits, Psz 3 for a doubleword, whose Address shows the low three bits
// set (an aligned doubleword at A reads as A + 7), FASTDATA 65 bits.
//
// FASTDATA moves the Data register of a pending access in the fast-data area in one scan: bit 0
// is SPrAcc (PrAcc at capture, when the access is in the area), the bits above it Data. The
// access completes at the update when SPrAcc was captured as 1 and 0 is shifted in; a download
// (the core loading) takes the data shifted in, an upload shifted its data out at the capture.
//
// drseg registers have the width of Data: the Debug Control Register at 0xFFFFFFFFFF300000 (ENM
// on a big-endian core, FDCImpl from EJTAG 5 on, InstBrk and DataBrk when the core has
// instruction or data comparators, CBT (bit 10) when they have the complex break and trigger
// block, IntE, NMIE, SRstE, ProbEn), the hardware breakpoint registers from +0x1000 and the
// complex block's from +0x8000 (hardware_triggers.h; the status registers at +0x1000 and +0x2000
// read zero on a core without comparators); loads of any size read their lanes, other addresses
// read as zero and ignore writes. The complex block's TraceIBPC and TraceDBPC are CP0 23.4 and
// 23.5. A core with comparators gives them to its CPU as its break watch; a break enters debug
// mode with DIB, DDBL or DDBS and DEPC at the instruction (the branch, with DBD, for one in a
// delay slot). A reset disables every comparator.
//
// Runaway debug code: advance() runs at most step_budget instructions; each probe poll (a
// capture of an EJTAG register) and each completed access gives it another budget, so debug
// code that never touches dmseg keeps running a budget per scan, as the hardware keeps running
// between scans, and the probe sees no pending access meanwhile.
//
// Resets: while the hard reset line (or Control.PrRst) is asserted the core is held; on its
// release Control.Rocc is set, ProbEn, ProbTrap and EjtagBrk take the EJTAGBOOT indication, the
// core starts at the reset vector (board_cpu::reset_core) and, when EjtagBrk is then set, enters
// debug mode at once (DEPC the reset vector). The EJTAGBOOT instruction sets the indication,
// NORMALBOOT and a TAP reset clear it. Rocc is cleared only by writing 0 to it; PrAcc only by
// writing 0 while an access is pending.
//
// Normal mode: the unit does not run the program; whoever does (board_core.h) asks runnable(),
// calls enter_debug_from_sdbbp() when the program hits SDBBP, and takes the CPU back after
// leave_debug_mode. Threads: none of its own; one thread at a time, and not while the CPU runs.

#include "testing/mips_board/board_cpu.h"
#include "testing/mips_board/hardware_triggers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace xq_testing {

// Bits of the EJTAG Control register.
namespace ejtag_control {
constexpr std::uint32_t rocc = 1u << 31;
constexpr unsigned psz_shift = 29;
constexpr std::uint32_t psz_mask = 3u << psz_shift;
constexpr std::uint32_t vped = 1u << 23;
constexpr std::uint32_t doze = 1u << 22;
constexpr std::uint32_t halt = 1u << 21;
constexpr std::uint32_t per_rst = 1u << 20;
constexpr std::uint32_t prnw = 1u << 19;
constexpr std::uint32_t pracc = 1u << 18;
constexpr std::uint32_t pr_rst = 1u << 16;
constexpr std::uint32_t prob_en = 1u << 15;
constexpr std::uint32_t prob_trap = 1u << 14;
constexpr std::uint32_t isa_on_debug = 1u << 13;
constexpr std::uint32_t ejtag_brk = 1u << 12;
// With ISAOnDebug: the compressed ISA debug code runs in is nanoMIPS (clear: microMIPS); shown
// in debug mode.
constexpr std::uint32_t nanomips_on_debug = 1u << 11;
constexpr std::uint32_t dm = 1u << 3;
} // namespace ejtag_control

// Bits of the CP0 Debug register.
namespace debug_register {
constexpr std::uint32_t dbd = 1u << 31;
constexpr std::uint32_t dm = 1u << 30;
constexpr std::uint32_t no_dcr = 1u << 29;
constexpr std::uint32_t lsnm = 1u << 28;
constexpr std::uint32_t doze = 1u << 27;
constexpr std::uint32_t halt = 1u << 26;
constexpr std::uint32_t count_dm = 1u << 25;
constexpr std::uint32_t iexi = 1u << 20;
constexpr unsigned ejtag_version_shift = 15;
constexpr unsigned dexccode_shift = 10;
constexpr std::uint32_t dexccode_mask = 0x1Fu << dexccode_shift;
constexpr std::uint32_t no_sst = 1u << 9;
constexpr std::uint32_t sst = 1u << 8;
constexpr std::uint32_t dint = 1u << 5;
constexpr std::uint32_t dib = 1u << 4;
constexpr std::uint32_t ddbs = 1u << 3;
constexpr std::uint32_t ddbl = 1u << 2;
constexpr std::uint32_t dbp = 1u << 1;
constexpr std::uint32_t dss = 1u << 0;
} // namespace debug_register

// Bits of the Debug Control Register (drseg 0xFF300000).
namespace debug_control {
constexpr std::uint32_t enm = 1u << 29;
constexpr std::uint32_t fdc_impl = 1u << 18;
constexpr std::uint32_t data_brk = 1u << 17;
constexpr std::uint32_t inst_brk = 1u << 16;
// The complex break and trigger block is present.
constexpr std::uint32_t cbt = 1u << 10;
// PC sampling: implemented (read only), the sample period 2^(5 + PCR) and the enable.
constexpr std::uint32_t pcs = 1u << 9;
constexpr unsigned pcr_shift = 6;
constexpr std::uint32_t pcr_mask = 7u << pcr_shift;
constexpr std::uint32_t pcse = 1u << 5;
constexpr std::uint32_t int_e = 1u << 4;
constexpr std::uint32_t nmi_e = 1u << 3;
constexpr std::uint32_t srst_e = 1u << 1;
constexpr std::uint32_t prob_en = 1u << 0;
} // namespace debug_control

namespace debug_addresses {
constexpr std::uint64_t dmseg = 0xFFFFFFFFFF200000u;
constexpr std::uint64_t dmseg_last = 0xFFFFFFFFFF2FFFFFu;
constexpr std::uint64_t drseg = 0xFFFFFFFFFF300000u;
constexpr std::uint64_t drseg_last = 0xFFFFFFFFFF3FFFFFu;
constexpr std::uint64_t fastdata_last = 0xFFFFFFFFFF20000Fu;
constexpr std::uint64_t probe_vector = 0xFFFFFFFFFF200200u;
constexpr std::uint64_t normal_vector = 0xFFFFFFFFBFC00480u;
constexpr std::uint64_t reset_vector = 0xFFFFFFFFBFC00000u;
constexpr std::uint64_t dcr = 0xFFFFFFFFFF300000u;
constexpr std::uint64_t ibs = 0xFFFFFFFFFF301000u;
constexpr std::uint64_t dbs = 0xFFFFFFFFFF302000u;
} // namespace debug_addresses

// Control.Psz of a doubleword access.
constexpr std::uint32_t psz_doubleword = 3;

// CP0 registers the unit owns (register, select 0).
namespace debug_cp0 {
constexpr unsigned debug = 23;
constexpr unsigned depc = 24;
constexpr unsigned desave = 31;
} // namespace debug_cp0

struct debug_unit_config {
    // EJTAG version as IMPCODE and Debug.EJTAGver number it (3: 3.1).
    unsigned ejtag_version = 3;
    // Debug instructions run per poll before the unit stops for the probe to look.
    std::size_t step_budget = 4096;
    // The core samples its PC: DCR shows PCS, and PCR and PCSe are writable.
    bool pc_sampling = false;
    // Hardware breakpoint comparators (up to 15 each; hardware_triggers.h).
    unsigned instruction_triggers = 0;
    unsigned data_triggers = 0;
    // The complex break and trigger block beside the comparators; none: the comparators alone.
    std::optional<complex_trigger_profile> complex_triggers;
    // Debug code is nanoMIPS: the Control register shows ISAOnDebug, and in debug mode the
    // nanoMIPS bit.
    bool nanomips = false;
};

class debug_unit final : public board_debug_handler {
public:
    // Why the core entered debug mode (the Debug cause bit that is set).
    enum class entry_cause : std::uint8_t {
        debug_interrupt,
        breakpoint,
        single_step,
        instruction_break,
        data_load_break,
        data_store_break
    };

    // The core starts out of reset, in normal mode, at the CPU's current PC. The CPU outlives the
    // unit.
    debug_unit(board_cpu& cpu, const debug_unit_config& config = {});
    // Takes the comparators back from the CPU.
    ~debug_unit() override;
    debug_unit(const debug_unit&) = delete;
    debug_unit& operator=(const debug_unit&) = delete;

    const debug_unit_config& config() const noexcept { return config_; }
    // More drseg words (a trace unit's): read(offset, consume) gives the word at a drseg offset
    // or nullopt for one it does not hold (consume: a load, which may have a side effect), and
    // write(offset, value) takes a store of one it holds.
    struct drseg_words {
        std::function<std::optional<std::uint32_t>(std::uint32_t offset, bool consume)> read;
        std::function<void(std::uint32_t offset, std::uint32_t value)> write;
    };
    void set_drseg_words(drseg_words words) { drseg_words_ = std::move(words); }
    // Called with the PC of each single step the program completes (DERET with Debug.SSt set).
    void set_step_observer(std::function<void(std::uint64_t pc)> observer) {
        step_observer_ = std::move(observer);
    }
    // The width of Data and of the drseg registers: 4 or 8 bytes.
    unsigned register_bytes() const noexcept { return register_bytes_; }

    // The probe's registers.
    std::uint32_t control() const noexcept;
    // Update of the Control register (the write rules of the header comment).
    void write_control(std::uint32_t value);
    std::uint64_t address() const noexcept { return address_; }
    std::uint64_t data() const noexcept { return data_; }
    void write_data(std::uint64_t value) noexcept { data_ = value & data_mask_; }
    // FASTDATA: the SPrAcc bit a capture shows (a pending access in the fast-data area); the
    // number it returns identifies the access for the update (0: none).
    std::uint64_t fastdata_capture() noexcept;
    // FASTDATA update: completes the access captured (token from fastdata_capture) when it is
    // still pending and SPrAcc was shifted in as 0.
    void fastdata_update(std::uint64_t token, bool spracc_in, std::uint64_t data_in);
    // A probe poll: lets debug code that is not waiting for the probe run another budget.
    void poll();

    // EJTAGBOOT (true) / NORMALBOOT (false) instructions.
    void set_boot_indication(bool ejtag_boot) noexcept { ejtag_boot_ = ejtag_boot; }
    bool boot_indication() const noexcept { return ejtag_boot_; }
    // A TAP reset (nTRST or Test-Logic-Reset).
    void tap_reset() noexcept { ejtag_boot_ = false; }
    // The hard reset line (true asserts it).
    void set_hard_reset(bool asserted);
    // The DINT line (true: raised); a rising edge in normal mode enters debug mode.
    void set_debug_interrupt(bool raised);

    // The core's state.
    bool in_debug_mode() const noexcept { return (debug_ & debug_register::dm) != 0; }
    bool in_reset() const noexcept {
        return hard_reset_ || (control_ & ejtag_control::pr_rst) != 0;
    }
    // Whether the program may run free now (normal mode, out of reset).
    bool runnable() const noexcept { return !in_debug_mode() && !in_reset(); }
    bool access_pending() const noexcept { return pending_.has_value(); }
    // The PC of the next debug instruction (meaningful in debug mode).
    std::uint64_t debug_pc() const noexcept { return pc_; }
    std::uint32_t debug_register_value() const noexcept { return debug_ | held_debug_; }
    // Fault: Debug bits that read set whatever MTC0 writes (bit 20, say: an imprecise exception
    // the core keeps pending however often it is acknowledged); 0 lets them go.
    void hold_debug_bits(std::uint32_t bits) noexcept { held_debug_ = bits; }
    // Fault: the next break request the probe writes in normal mode finds the core halted by
    // itself at its PC an instant before (as at an SDBBP there), so the request stays pending
    // in debug mode. One request; off again once it has met it.
    void halt_before_next_break_request() noexcept { halt_before_request_ = true; }
    // MTC0 writes of Debug since construction.
    std::uint64_t debug_writes() const noexcept { return debug_writes_; }
    std::uint64_t depc() const noexcept { return depc_; }
    std::uint64_t desave() const noexcept { return desave_; }
    std::uint64_t dcr() const noexcept;
    // PC sampling enabled (DCR.PCSe, on a core that samples), and the instructions between two
    // samples (DCR.PCR: 2^(5 + PCR), the board counting one instruction a cycle).
    bool pc_sampling_enabled() const noexcept;
    std::uint32_t pc_sample_period() const noexcept;

    // Entry from normal mode: DEPC is the instruction to come back to (the branch, with
    // in_delay_slot, when the core stands in its delay slot).
    void enter_debug_mode(entry_cause cause, std::uint64_t depc, bool in_delay_slot = false);
    // The program stopped at an SDBBP (board_stop::sdbbp).
    void enter_debug_from_sdbbp(const board_outcome& stop) {
        enter_debug_mode(entry_cause::breakpoint, stop.pc, stop.in_delay_slot);
    }
    // The program stopped for a hardware breakpoint (board_stop::hardware_break).
    void enter_debug_from_trigger(const board_outcome& stop);
    // Any stop of the program that enters debug mode (an SDBBP, a hardware break); false for
    // the others.
    bool enter_debug_on(const board_outcome& stop);

    // The hardware breakpoint comparators.
    hardware_triggers& triggers() noexcept { return triggers_; }

    // Debug instructions stepped since construction (tests).
    std::uint64_t steps() const noexcept { return steps_; }
    // The times the core came out of reset (the reset line or Control.PrRst released), for
    // tests that check that a reset reached the core.
    std::uint64_t resets() const noexcept { return resets_; }

    // An exception debug code took: the instruction's address, its word (none when the fetch
    // itself failed) and the exception code. The unit keeps the first exception_history_limit
    // of them, so a test can name the instructions a debugger's code had refused.
    struct debug_exception {
        std::uint64_t pc = 0;
        std::optional<std::uint32_t> word;
        int code = 0;
    };
    static constexpr std::size_t exception_history_limit = 256;
    const std::vector<debug_exception>& debug_exceptions() const noexcept { return exceptions_; }

    // board_debug_handler: dmseg and drseg for debug code.
    bool claims(std::uint64_t address) override;
    std::optional<std::uint64_t> load(std::uint64_t address, unsigned size) override;
    bool store(std::uint64_t address, unsigned size, std::uint64_t value) override;
    std::optional<std::uint64_t> read_cp0(unsigned reg, unsigned sel) override;
    bool write_cp0(unsigned reg, unsigned sel, std::uint64_t value) override;

private:
    std::function<void(std::uint64_t)> step_observer_;
    drseg_words drseg_words_;
    enum class access_kind : std::uint8_t { fetch, load, store };
    struct access {
        access_kind kind = access_kind::fetch;
        std::uint64_t address = 0;
        unsigned size = 4;
        std::uint64_t serial = 0;
    };
    // A finished access waiting for the stalled instruction to take it.
    struct completion {
        access_kind kind = access_kind::fetch;
        std::uint64_t address = 0;
        unsigned size = 4;
        std::uint64_t value = 0;
    };

    // Runs debug code until it waits for the probe, leaves debug mode or the budget runs out.
    void advance();
    // One debug instruction; false when the core stalls for the probe.
    bool step_once();
    // The instruction word at pc_ when it can be had now; otherwise nullopt, with exception set
    // when the fetch failed (left alone while it waits for the probe).
    // The word at pc; false when there is none yet (a dmseg fetch waiting for the probe) or the
    // fetch failed (exception set).
    bool fetch(std::uint32_t& word, int& exception);
    void start_access(access_kind kind, std::uint64_t address, unsigned size, std::uint64_t data);
    void complete_access();
    void debug_mode_exception(int code);
    void remember_exception(std::optional<std::uint32_t> word, int code);
    void leave_debug_mode();
    // One normal-mode instruction (a branch with its delay slot) after DERET with SSt set.
    void single_step();
    // Stops the program where it may resume and enters debug mode for the probe's break.
    void break_in();
    void hold_in_reset();
    void reset_core();
    // Drops the access in progress, the fetched word and any branch in flight.
    void forget_flow();
    std::uint64_t vector() const noexcept;
    unsigned lane_shift(std::uint64_t address, unsigned size) const noexcept;
    // The drseg register holding address (0 for the ones this unit lacks).
    std::uint64_t drseg_register(std::uint64_t address) const noexcept;

    board_cpu& cpu_;
    debug_unit_config config_;
    // The CPU's width and byte order, fixed for its life.
    unsigned register_bytes_;
    bool big_endian_;
    std::uint64_t data_mask_;

    // Control bits kept as written or set (Rocc, PerRst, PrRst, ProbEn, ProbTrap, EjtagBrk).
    std::uint32_t control_ = ejtag_control::rocc;
    std::uint64_t address_ = 0;
    std::uint64_t data_ = 0;
    std::uint32_t debug_ = 0;
    std::uint32_t held_debug_ = 0;
    bool halt_before_request_ = false;
    std::uint64_t debug_writes_ = 0;
    std::uint64_t depc_ = 0;
    std::uint64_t desave_ = 0;
    std::uint32_t dcr_writable_ = 0;
    hardware_triggers triggers_;
    bool ejtag_boot_ = false;
    bool hard_reset_ = false;
    bool dint_line_ = false;

    std::uint64_t pc_ = 0;
    std::optional<access> pending_;
    std::optional<completion> completed_;
    // The word of the instruction at pc_, once fetched (kept while its step stalls).
    std::optional<std::uint32_t> word_;
    std::uint64_t serial_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t resets_ = 0;
    std::vector<debug_exception> exceptions_;
    bool advancing_ = false;
};

} // namespace xq_testing
