#pragma once

// The EJTAG hardware breakpoints of one 32-bit core of the simulated board: instruction and data
// comparators in drseg, matched against the program's fetches, loads and stores.
//
// drseg offsets (from 0xFF300000): IBS 0x1000; for instruction comparator n IBAn 0x1100 +
// 0x100 n, IBMn +0x08, IBASIDn +0x10, IBCn +0x18. DBS 0x2000; for data comparator n DBAn 0x2100 +
// 0x100 n, DBMn +0x08, DBASIDn +0x10, DBCn +0x18, DBVn +0x20. Other offsets of the two blocks
// (complex triggers, pass counters, comparators the core lacks) read zero and ignore writes.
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
} // namespace trigger_control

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
} // namespace trigger_offsets

// The Debug cause bits a hardware break sets (CP0 Debug DIB, DDBL, DDBS).
enum class trigger_cause : std::uint8_t { instruction, data_load, data_store };

class hardware_triggers final : public board_break_watch {
public:
    static constexpr unsigned max_comparators = 15;

    // Counts above max_comparators are cut to it.
    hardware_triggers(unsigned instruction_comparators, unsigned data_comparators, bool big_endian);

    unsigned instruction_comparators() const noexcept { return instruction_.count; }
    unsigned data_comparators() const noexcept { return data_.count; }

    // Whether offset (from drseg's start, any byte of a register) belongs to the two blocks.
    static bool claims(std::uint32_t offset) noexcept;
    // The register at the word offset; 0 for the ones the core lacks.
    std::uint32_t read(std::uint32_t offset) const noexcept;
    void write(std::uint32_t offset, std::uint32_t value) noexcept;

    // board_break_watch.
    bool armed() const noexcept override;
    bool breaks_before(std::uint64_t pc, const std::optional<board_data_access>& data,
                       board_cpu& cpu) override;

    // The cause of the last break breaks_before() reported.
    trigger_cause last_cause() const noexcept { return last_cause_; }

    // A core reset: every comparator disabled, the status cleared.
    void reset() noexcept;

private:
    struct comparator {
        std::uint32_t address = 0;
        std::uint32_t mask = 0;
        std::uint32_t asid = 0;
        std::uint32_t control = 0;
        std::uint32_t value = 0;
    };
    struct bank {
        unsigned count = 0;
        std::uint32_t status = 0;
        std::array<comparator, max_comparators> comparators{};
    };

    // The register an offset names (the status word of IBS and DBS); nullptr for none.
    template <typename Self>
    static auto* find(Self& self, std::uint32_t offset) noexcept;
    // Everything but the ASID, which the caller checks.
    bool data_matches(const comparator& c, const board_data_access& access) const noexcept;

    bool big_endian_;
    bank instruction_;
    bank data_;
    trigger_cause last_cause_ = trigger_cause::instruction;
};

} // namespace xq_testing
