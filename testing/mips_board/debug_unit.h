#pragma once

// The EJTAG debug unit of one MIPS32 core of the simulated board: debug mode, the processor
// access handshake that serves dmseg to the probe, drseg, and the probe's side of it (the
// Control, Address, Data and FASTDATA registers, EJTAGBOOT, the reset and DINT lines).
//
// Debug mode. The unit owns the Debug (CP0 23.0), DEPC (24.0) and DESAVE (31.0) registers;
// debug code reads and writes them through MFC0/MTC0 as usual. The core enters debug mode on
// EjtagBrk (written by the probe, or at reset after EJTAGBOOT), on the DINT line, on SDBBP and
// after a single step; entry sets Debug.DM, the cause bit (DINT, DBp or DSS), DEPC, clears
// Control.EjtagBrk and goes to the debug vector: 0xFF200200 in dmseg when Control.ProbTrap is
// set, 0xBFC00480 otherwise. An exception in debug mode sets Debug.DExcCode and goes to the
// vector again, leaving DEPC alone. DERET goes back to DEPC; with Debug.SSt set the core runs
// one instruction (a branch with its delay slot) and enters debug mode again with DSS.
//
// Debug code runs one instruction at a time on the CPU (unicorn_cpu::step_debug_instruction);
// code locked in the instruction cache (cache_arrays.h) is fetched from there.
// Fetches from dmseg and loads and stores to it are processor accesses: the core stalls with
// Control.PrAcc set, the Address register holding the address, PRnW the direction and Psz the
// size (0 byte, 1 halfword, 2 word). The probe answers a fetch or load by writing Data and then
// Control with PrAcc clear, and takes a store's value from Data before clearing PrAcc. Data
// carries sub-word values in their byte lanes (the lane of the address in the core's byte
// order). While Control.ProbEn is clear a dmseg access stalls without showing up (no PrAcc)
// until the probe sets ProbEn. Loads and stores to dmseg and drseg go to normal memory while
// Debug.LSNM is set.
//
// FASTDATA moves a word of a pending access in the fast-data area (0xFF200000 to 0xFF20000F)
// in one 33-bit scan: bit 0 is SPrAcc (PrAcc at capture, when the access is in the area), bits
// 1 to 32 the Data register. The access completes at the update when SPrAcc was captured as 1
// and 0 is shifted in; a download (the core loading) takes the data shifted in, an upload
// shifted its data out at the capture.
//
// drseg: the Debug Control Register at 0xFF300000 (ENM, FDCImpl from EJTAG 5 on, IntE, NMIE,
// SRstE, ProbEn; no hardware breakpoints), the instruction and data break status registers at
// 0xFF301000 and 0xFF302000 reading zero (no breakpoints); other words read as zero and ignore
// writes.
//
// Runaway debug code: advance() runs at most step_budget instructions; each probe poll (a
// capture of an EJTAG register) and each completed access gives it another budget, so debug
// code that never touches dmseg keeps running a budget per scan, as the hardware keeps running
// between scans, and the probe sees no pending access meanwhile.
//
// Resets: while the hard reset line (or Control.PrRst) is asserted the core is held; on its
// release Control.Rocc is set, ProbEn, ProbTrap and EjtagBrk take the EJTAGBOOT indication, the
// core starts at 0xBFC00000 and, when EjtagBrk is then set, enters debug mode at once (DEPC
// 0xBFC00000). The EJTAGBOOT instruction sets the indication, NORMALBOOT and a TAP reset clear
// it. Rocc is cleared only by writing 0 to it; PrAcc only by writing 0 while an access is
// pending.
//
// Normal mode: the unit does not run the program; whoever does (mips_core) asks runnable(),
// calls enter_debug_from_sdbbp() when the program hits SDBBP, and takes the CPU back after
// leave_debug_mode. Threads: none of its own; one thread at a time, and not while the CPU runs.

#include "testing/mips_board/unicorn_cpu.h"

#include <cstddef>
#include <cstdint>
#include <optional>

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
constexpr std::uint32_t int_e = 1u << 4;
constexpr std::uint32_t nmi_e = 1u << 3;
constexpr std::uint32_t srst_e = 1u << 1;
constexpr std::uint32_t prob_en = 1u << 0;
} // namespace debug_control

namespace debug_addresses {
constexpr std::uint32_t dmseg = 0xFF200000u;
constexpr std::uint32_t dmseg_last = 0xFF2FFFFFu;
constexpr std::uint32_t drseg = 0xFF300000u;
constexpr std::uint32_t drseg_last = 0xFF3FFFFFu;
constexpr std::uint32_t fastdata_last = 0xFF20000Fu;
constexpr std::uint32_t probe_vector = 0xFF200200u;
constexpr std::uint32_t normal_vector = 0xBFC00480u;
constexpr std::uint32_t reset_vector = 0xBFC00000u;
constexpr std::uint32_t dcr = 0xFF300000u;
constexpr std::uint32_t ibs = 0xFF301000u;
constexpr std::uint32_t dbs = 0xFF302000u;
} // namespace debug_addresses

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
};

class debug_unit : public debug_access_handler {
public:
    // Why the core entered debug mode (the Debug cause bit that is set).
    enum class entry_cause : std::uint8_t { debug_interrupt, breakpoint, single_step };

    // The core starts out of reset, in normal mode, at the CPU's current PC.
    debug_unit(unicorn_cpu& cpu, const debug_unit_config& config = {});

    const debug_unit_config& config() const noexcept { return config_; }

    // The probe's registers.
    std::uint32_t control() const noexcept;
    // Update of the Control register (the write rules of the header comment).
    void write_control(std::uint32_t value);
    std::uint32_t address() const noexcept { return address_; }
    std::uint32_t data() const noexcept { return data_; }
    void write_data(std::uint32_t value) noexcept { data_ = value; }
    // FASTDATA: the SPrAcc bit a capture shows (a pending access in the fast-data area); the
    // number it returns identifies the access for the update (0: none).
    std::uint64_t fastdata_capture() noexcept;
    // FASTDATA update: completes the access captured (token from fastdata_capture) when it is
    // still pending and SPrAcc was shifted in as 0.
    void fastdata_update(std::uint64_t token, bool spracc_in, std::uint32_t data_in);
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
    std::uint32_t debug_pc() const noexcept { return pc_; }
    std::uint32_t debug_register_value() const noexcept { return debug_; }
    std::uint32_t depc() const noexcept { return depc_; }
    std::uint32_t desave() const noexcept { return desave_; }
    std::uint32_t dcr() const noexcept;

    // Entry from normal mode: DEPC is the instruction to come back to.
    void enter_debug_mode(entry_cause cause, std::uint32_t depc);
    // The program stopped at an SDBBP at pc.
    void enter_debug_from_sdbbp(std::uint32_t pc) { enter_debug_mode(entry_cause::breakpoint, pc); }

    // Debug instructions stepped since construction (tests).
    std::uint64_t steps() const noexcept { return steps_; }

    // debug_access_handler: dmseg and drseg for debug code.
    bool claims(std::uint32_t address) override;
    std::optional<std::uint32_t> load(std::uint32_t address, unsigned size) override;
    bool store(std::uint32_t address, unsigned size, std::uint32_t value) override;
    std::optional<std::uint32_t> read_cp0(unsigned reg, unsigned sel) override;
    bool write_cp0(unsigned reg, unsigned sel, std::uint32_t value) override;

private:
    enum class access_kind : std::uint8_t { fetch, load, store };
    struct access {
        access_kind kind = access_kind::fetch;
        std::uint32_t address = 0;
        unsigned size = 4;
        std::uint64_t serial = 0;
    };
    // A finished access waiting for the stalled instruction to take it.
    struct completion {
        access_kind kind = access_kind::fetch;
        std::uint32_t address = 0;
        unsigned size = 4;
        std::uint32_t value = 0;
    };

    // Runs debug code until it waits for the probe, leaves debug mode or the budget runs out.
    void advance();
    // One debug instruction; false when the core stalls for the probe.
    bool step_once();
    // The instruction word at pc_ when it can be had now; otherwise nullopt, with exception set
    // when the fetch failed (left alone while it waits for the probe).
    std::optional<std::uint32_t> fetch(int& exception);
    void start_access(access_kind kind, std::uint32_t address, unsigned size, std::uint32_t data);
    void complete_access();
    void debug_mode_exception(int code);
    void leave_debug_mode();
    // One normal-mode instruction (a branch with its delay slot) after DERET with SSt set.
    void single_step();
    // A normal-mode word at a virtual address (kseg0/kseg1), or the exception code.
    std::optional<std::uint32_t> read_code(std::uint32_t address, int& exception) const;
    void hold_in_reset();
    void reset_core();
    // Drops the access in progress, the fetched word and any branch in flight.
    void forget_flow();
    std::uint32_t vector() const noexcept;
    unsigned lane_shift(std::uint32_t address, unsigned size) const noexcept;
    bool in_dseg(std::uint32_t address) const noexcept;

    unicorn_cpu& cpu_;
    debug_unit_config config_;

    // Control bits kept as written or set (Rocc, PerRst, PrRst, ProbEn, ProbTrap, EjtagBrk).
    std::uint32_t control_ = ejtag_control::rocc;
    std::uint32_t address_ = 0;
    std::uint32_t data_ = 0;
    std::uint32_t debug_ = 0;
    std::uint32_t depc_ = 0;
    std::uint32_t desave_ = 0;
    std::uint32_t dcr_writable_ = 0;
    bool ejtag_boot_ = false;
    bool hard_reset_ = false;
    bool dint_line_ = false;

    std::uint32_t pc_ = 0;
    std::optional<access> pending_;
    std::optional<completion> completed_;
    // The word of the instruction at pc_, once fetched (kept while its step stalls).
    std::optional<std::uint32_t> word_;
    std::uint64_t serial_ = 0;
    std::uint64_t steps_ = 0;
    bool advancing_ = false;
};

} // namespace xq_testing
