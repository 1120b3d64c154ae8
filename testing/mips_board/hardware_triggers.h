#pragma once

// The EJTAG hardware breakpoints of one 32-bit core of the simulated board: instruction and data
// comparators in drseg, matched against the program's fetches, loads and stores, and optionally
// the complex break and trigger block beside them (below).
//
// drseg offsets (from 0xFF300000): IBS 0x1000; for instruction comparator n IBAn 0x1100 +
// 0x100 n, IBMn +0x08, IBASIDn +0x10, IBCn +0x18, IBCCn +0x20, IBPCn +0x28. DBS 0x2000; for data
// comparator n DBAn 0x2100 + 0x100 n, DBMn +0x08, DBASIDn +0x10, DBCn +0x18, DBVn +0x20, DBCCn
// +0x28, DBPCn +0x30. CBTC 0x8000; the precondition registers PrCndA..D of instruction
// comparator n at 0x8300 + 0x20 n + 8 k (k 0 to 3), those of data comparator n at 0x84E0 +
// 0x20 n + 8 k. Other offsets of the blocks (and the complex registers of a core without the
// complex block, the comparators the core lacks) read zero and ignore writes.
//
// IBS and DBS: bits 27..24 the number of comparators, bit 30 ASIDsup (EntryHi.ASID can qualify a
// match); DBS bits 29/28 (NoSVmatch, NoLVmatch) stay clear: stores and loads both compare values.
// Bits 14..0 are the break status (BS) of each comparator, set on a match; writing 0 to a bit
// clears it, writing 1 leaves it. Address, mask, ASID and value registers keep what is written;
// the control registers keep their defined bits: BE (0), TE (2), bit 3 (thread qualifier: the
// board's core runs one thread, which it always names), ASIDuse (23), TC use and value (22,
// 31..24, no effect here), and in DBC IVM (1), BLM (7..4), NoLB (12), NoSB (13), BAI (17..14).
//
// A comparator takes part when BE or TE is set. Instruction comparator: (PC xor IBA) and not IBM
// is zero, and with ASIDuse the ASID matches IBASID bits 7..0. Data comparator: the access is of
// an allowed kind (NoLB: loads never match, NoSB: stores never), the word addresses agree outside
// DBM, at least one byte lane the access touches is not ignored by BAI, the ASID as above, and
// the value compare holds: the bytes of the lanes touched, not ignored and not masked by BLM
// equal DBV's (IVM inverts this; with no such lane it holds). Lane i is bits 8i+7..8i of the
// word on the bus, so on a big-endian core the byte at offset 0 is lane 3.
//
// A match sets the comparator's BS bit; with BE it raises a precise debug exception before the
// instruction runs: DIB for an instruction comparator, DDBL or DDBS for a data one (the
// instruction comparators win when both match one instruction). As on the hardware, a comparator
// that stopped the core matches again when the core goes back to that instruction: a debugger
// steps over it with the comparator disabled.
//
// The complex block (a complex_trigger_profile given at construction; DCR bit 10 announces it):
// - CBTC, read only: bit 0 pass counters, 1 tuples, 2 qualifiers, 3 priming, as the profile has
//   them.
// - Range: the instruction comparators the profile names read IBC bit 6 set (read only) and keep
//   bits 4 (range enable) and 5 (outside). With range enable the comparator matches a PC from
//   IBM up to IBA, both included, instead of IBA under a mask; with bit 5 too, every PC outside
//   that range. The data comparators have no range bits: this 32-bit core's data control
//   registers leave them out, and the board's MIPS64 cores, whose 64-bit data control registers
//   would carry them in bits 32..34, have no comparators.
// - Pass counters (IBPCn, DBPCn; the profile's width): a match of a comparator whose counter is
//   not zero counts it down and passes unseen (no BS bit, no break), also the match that brings
//   it to zero; a counter at zero fires on every match, as a comparator without counter does. So
//   a counter set to N lets N matches pass and fires on the next one (as the EJTAG pass counters
//   do: a debugger that wants the Nth match programs N - 1).
// - IBCCn and DBCCn keep the bits the profile makes writable: Q (4) and the qualifying data
//   comparator (8..5, as wide as the data comparators need) when the core has data comparators
//   and the profile qualifiers; CBE (9), and in DBCC TUP (15) and the tuple's instruction
//   comparator (19..16), when the profile has tuples and the core both kinds; the priming
//   condition PrCnd (13..10, the profile's field) with priming.
// - PrCndA..D are read only: the conditions the PrCnd field selects, four one-byte entries a
//   register, lowest byte first, each a kind (bits 5..4: 0 none, 1 instruction, 2 data) and a
//   comparator (3..0). Condition 0 is none (always primed), then every comparator of the other
//   kind, then the others of the comparator's own kind, as far as 1, 2 or 4 registers hold the
//   conditions the field can select (a field of 1 to 3, 4 to 7, 8 and more).
// - TraceIBPC and TraceDBPC (CP0 23.4 and 23.5) keep bits 29..28 and three bits per comparator
//   of the kind (the first nine).
// Tuples, qualifiers, priming conditions and the trace control words are kept as registers only:
// they are written and read back as the hardware keeps them, so that a debugger's programming of
// them can be checked, but a comparator matches as if none were set and no trace follows them.

#include "testing/mips_board/board_cpu.h"

#include <array>
#include <cstdint>
#include <optional>

namespace xq_testing {

namespace trigger_control {
constexpr std::uint32_t be = 1u << 0;
constexpr std::uint32_t ivm = 1u << 1;
constexpr std::uint32_t te = 1u << 2;
constexpr std::uint32_t thread_qualified = 1u << 3;
constexpr unsigned blm_shift = 4;
constexpr std::uint32_t blm_mask = 0xFu << blm_shift;
constexpr std::uint32_t no_lb = 1u << 12;
constexpr std::uint32_t no_sb = 1u << 13;
constexpr unsigned bai_shift = 14;
constexpr std::uint32_t bai_mask = 0xFu << bai_shift;
constexpr std::uint32_t tc_use = 1u << 22;
constexpr std::uint32_t asid_use = 1u << 23;
constexpr std::uint32_t tc_mask = 0xFFu << 24;
// Instruction comparators of the complex block's range profile.
constexpr std::uint32_t range_enable = 1u << 4;
constexpr std::uint32_t range_outside = 1u << 5;
constexpr std::uint32_t range_implemented = 1u << 6;
} // namespace trigger_control

// Bits of IBCCn and DBCCn.
namespace complex_control {
constexpr std::uint32_t qualified = 1u << 4;
constexpr unsigned qualifier_shift = 5;
constexpr std::uint32_t complex_enable = 1u << 9;
constexpr unsigned priming_shift = 10;
constexpr std::uint32_t tuple = 1u << 15;
constexpr unsigned tuple_shift = 16;
} // namespace complex_control

// Bits of CBTC.
namespace complex_features {
constexpr std::uint32_t pass_counters = 1u << 0;
constexpr std::uint32_t tuples = 1u << 1;
constexpr std::uint32_t qualifiers = 1u << 2;
constexpr std::uint32_t priming = 1u << 3;
} // namespace complex_features

namespace trigger_status {
constexpr std::uint32_t asid_supported = 1u << 30;
constexpr unsigned count_shift = 24;
constexpr std::uint32_t break_status_mask = 0x7FFFu;
} // namespace trigger_status

namespace trigger_offsets {
constexpr std::uint32_t ibs = 0x1000;
constexpr std::uint32_t dbs = 0x2000;
constexpr std::uint32_t first_comparator = 0x100;
constexpr std::uint32_t comparator_stride = 0x100;
constexpr std::uint32_t address = 0x00;
constexpr std::uint32_t mask = 0x08;
constexpr std::uint32_t asid = 0x10;
constexpr std::uint32_t control = 0x18;
constexpr std::uint32_t value = 0x20;
constexpr std::uint32_t instruction_complex_control = 0x20;
constexpr std::uint32_t instruction_pass_counter = 0x28;
constexpr std::uint32_t data_complex_control = 0x28;
constexpr std::uint32_t data_pass_counter = 0x30;
constexpr std::uint32_t cbtc = 0x8000;
// PrCndA of instruction comparator 0; those of comparator n of a kind follow at
// precondition_stride n, the data comparators' after the fifteen instruction comparators'.
constexpr std::uint32_t preconditions = 0x8300;
constexpr std::uint32_t precondition_stride = 0x20;
constexpr std::uint32_t data_preconditions = preconditions + 15 * precondition_stride;
constexpr std::uint32_t preconditions_end = data_preconditions + 15 * precondition_stride;
} // namespace trigger_offsets

// CP0 registers of the complex block (register 23, these selects).
namespace trigger_cp0 {
constexpr unsigned reg = 23;
constexpr unsigned trace_ibpc = 4;
constexpr unsigned trace_dbpc = 5;
} // namespace trigger_cp0

// What a core's complex break and trigger block has. The default is the board's: every feature,
// 16-bit pass counters, a two-bit priming field (four conditions in PrCndA) and range bits on
// instruction comparators 2 and 3, the last two of a core with four, so that a debugger that
// keeps range-capable comparators for ranges still hands plain breakpoints out from 0 up.
struct complex_trigger_profile {
    bool pass_counters = true;
    bool tuples = true;
    bool qualifiers = true;
    bool priming = true;
    // Width of IBPCn and DBPCn in bits (1 to 32).
    unsigned pass_counter_bits = 16;
    // The writable bits of the PrCnd field (its value in bits 3..0).
    std::uint32_t priming_field = 0x3;
    // Bit n: instruction comparator n has the range bits.
    std::uint32_t instruction_ranges = 0xC;
};

// The Debug cause bits a hardware break sets (CP0 Debug DIB, DDBL, DDBS).
enum class trigger_cause : std::uint8_t { instruction, data_load, data_store };

class hardware_triggers final : public board_break_watch {
public:
    static constexpr unsigned max_comparators = 15;

    // Counts above max_comparators are cut to it. Without a complex profile the core has the
    // comparators alone.
    hardware_triggers(unsigned instruction_comparators, unsigned data_comparators, bool big_endian,
                      const std::optional<complex_trigger_profile>& complex = std::nullopt);

    unsigned instruction_comparators() const noexcept { return instruction_.count; }
    unsigned data_comparators() const noexcept { return data_.count; }
    bool has_complex() const noexcept { return complex_.has_value(); }

    // Whether offset (from drseg's start, any byte of a register) belongs to the blocks.
    static bool claims(std::uint32_t offset) noexcept;
    // The register at the word offset; 0 for the ones the core lacks.
    std::uint32_t read(std::uint32_t offset) const noexcept;
    void write(std::uint32_t offset, std::uint32_t value) noexcept;
    // TraceIBPC and TraceDBPC; nullopt and false for every other CP0 register, and for these on
    // a core without the complex block.
    std::optional<std::uint32_t> read_cp0(unsigned reg, unsigned sel) const noexcept;
    bool write_cp0(unsigned reg, unsigned sel, std::uint32_t value) noexcept;

    // board_break_watch.
    bool armed() const noexcept override;
    bool breaks_before(std::uint64_t pc, const std::optional<board_data_access>& data,
                       board_cpu& cpu) override;

    // The cause of the last break breaks_before() reported.
    trigger_cause last_cause() const noexcept { return last_cause_; }

    // A core reset: every comparator disabled, the status, complex controls, pass counters and
    // trace control words cleared.
    void reset() noexcept;

private:
    struct comparator {
        std::uint32_t address = 0;
        std::uint32_t mask = 0;
        std::uint32_t asid = 0;
        std::uint32_t control = 0;
        std::uint32_t value = 0;
        std::uint32_t complex_control = 0;
        std::uint32_t pass_counter = 0;
    };
    struct bank {
        unsigned count = 0;
        std::uint32_t status = 0;
        std::array<comparator, max_comparators> comparators{};
        // The bits of the complex control register and of the trace control word that the
        // core keeps.
        std::uint32_t complex_writable = 0;
        std::uint32_t trace_writable = 0;
        std::uint32_t trace_control = 0;
    };
    // A comparator register an offset names: where it is kept, the bits a write changes and
    // the bits that read set whatever is written.
    template <typename Word>
    struct slot {
        Word* word = nullptr;
        std::uint32_t writable = 0;
        std::uint32_t fixed = 0;
    };

    // The comparator register at a word offset (none for IBS, DBS and the registers the core
    // lacks).
    template <typename Self>
    static auto comparator_register(Self& self, std::uint32_t offset) noexcept;
    std::uint32_t precondition(std::uint32_t offset) const noexcept;
    bool range_capable(unsigned instruction_comparator) const noexcept;
    bool instruction_matches(unsigned index, std::uint64_t pc) const noexcept;
    // Everything but the ASID, which the caller checks.
    bool data_matches(const comparator& c, const board_data_access& access) const noexcept;
    // A match of c with its pass counter: true when it fires.
    bool fires(comparator& c) const noexcept;

    bool big_endian_;
    std::optional<complex_trigger_profile> complex_;
    std::uint32_t pass_counter_mask_ = 0;
    bank instruction_;
    bank data_;
    trigger_cause last_cause_ = trigger_cause::instruction;
};

} // namespace xq_testing
