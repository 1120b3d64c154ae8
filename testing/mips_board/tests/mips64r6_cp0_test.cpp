/*
 * Checks the cp0 model register by register and instruction by instruction: reads and writes, the
 * TLB operations, address translation, exception entry and return. The base fixture holds one
 * big-endian core; tests reach it through checked read and write helpers and fill TLB entries by
 * way of the registers, as a program would. One derived fixture preloads a TLB and leaves the
 * reset's error level, the other swaps the core for one with chosen optional features. Reset
 * leaves Status.ERL set, which makes useg unmapped and blocks interrupts, so tests of mapped
 * addresses or interrupts rewrite Status first. Most tests run tables of rows against a single
 * core, and in some of them a row relies on what the row before it left behind.
 */
#include "mips64r6_cp0.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace xq_testing::mips64 {
namespace {

// Register numbers and field values as the MIPS64 privileged architecture lays them out,
// written out here rather than taken from the class.
constexpr unsigned r_index = 0, r_random = 1, r_lo0 = 2, r_lo1 = 3, r_context = 4, r_mask = 5,
                   r_wired = 6, r_badvaddr = 8, r_count = 9, r_hi = 10, r_compare = 11,
                   r_status = 12, r_cause = 13, r_epc = 14, r_prid = 15, r_config = 16,
                   r_xcontext = 20, r_errorepc = 30, r_kscratch = 31;
// Status bits. st_super and st_user are the values 1 and 2 of the two-bit KSU field at bits 4:3,
// not independent flags, so a test uses one or the other. EXL or ERL gives kernel mode whatever
// KSU says.
constexpr std::uint64_t st_ie = 0x1, st_exl = 0x2, st_erl = 0x4, st_super = 0x8, st_user = 0x10,
                        st_ux = 0x20, st_sx = 0x40, st_kx = 0x80, st_bev = 0x400000;
// EntryLo bits 5:0: global, valid, dirty (writable), then the three-bit cache attribute from bit
// 3, where 3 is cacheable and 2 uncached. Flags without a cache attribute leave it 0, which these
// tests expect to translate as not uncached.
constexpr std::uint64_t lo_g = 1, lo_v = 2, lo_d = 4, lo_cached = 3u << 3, lo_uncached = 2u << 3;
// PageGrain bits. RIE and XIE make the RI and XI bits of EntryLo writable and effective, ELPA
// widens the physical address, and IEC gives inhibited accesses exception codes of their own.
constexpr std::uint64_t pg_rie = 0x80000000, pg_xie = 0x40000000, pg_elpa = 0x20000000,
                        pg_iec = 0x08000000;

// Builds EntryLo for a 4 KiB-grain page: the frame number starts at bit 6, above the flags, and
// physical bits 11:0 are dropped. For example lo(0x100000, 0x1F) is (0x100 << 6) | 0x1F = 0x401F.
// The flags must fit in bits 5:0, else they would change the frame number.
std::uint64_t lo(std::uint64_t physical, std::uint64_t flags) {
    return ((physical >> 12) << 6) | flags;
}

// GoogleTest builds a new fixture object for every test, so each test starts from a core fresh out
// of reset and nothing written in one test reaches another.
class cp0_test : public ::testing::Test {
protected:
    // The argument picks the byte order; true is big-endian, which shows as bit 15 of Config0.
    cp0 c{i6400_profile(true)};

    // Reads through the 64-bit path, so a 32-bit register with bit 31 set comes back
    // sign-extended. A register with no answer fails the test but yields 0, which lets the
    // remaining checks run.
    std::uint64_t get(unsigned reg, unsigned sel = 0) {
        const auto v = c.read(reg, sel);
        EXPECT_TRUE(v.has_value()) << reg << "," << sel;
        return v.value_or(0);
    }
    // Expects the core to accept the write, which does not mean the value stuck: a write to a
    // read-only or unimplemented register is also accepted and then ignored.
    void set(unsigned reg, unsigned sel, std::uint64_t value) {
        EXPECT_TRUE(c.write(reg, sel, value)) << reg << "," << sel;
    }
    // Replaces the whole register, so any bit not named is cleared. This is how a test gets rid of
    // the BEV and ERL set at reset.
    void set_status(std::uint64_t value) { set(r_status, 0, value); }
    // Writes one TLB entry through the registers.
    void put(unsigned index, std::uint64_t hi, std::uint64_t lo0, std::uint64_t lo1,
             std::uint64_t mask = 0) {
        set(r_index, 0, index);
        set(r_hi, 0, hi);
        set(r_lo0, 0, lo0);
        set(r_lo1, 0, lo1);
        set(r_mask, 0, mask);
        // TLBWI takes its operands from the five registers just written, and they keep those
        // values afterwards. EntryHi now holds the new entry's ASID, so a test that depends on the
        // current ASID must write EntryHi again. The mask is written on every call so that a large
        // page size does not carry over to the next entry.
        c.tlbwi();
    }
};

// Compares registers with their documented reset state as a 64-bit read shows it, then varies the
// profile to see which fields follow it.
TEST_F(cp0_test, reset_values) {
    struct row {
        unsigned reg, sel;
        std::uint64_t value;
    };
    // Values with bit 31 set appear with the upper half all ones. The 64-entry TLB shows twice:
    // Random starts at the top index 63, and bits 30:25 of Config1 hold 63, the entry count minus
    // one.
    const std::vector<row> rows = {
        {r_prid, 0, 0x0001A900},
        {r_config, 0, 0xFFFFFFFF8000C882},
        {r_config, 1, 0xFFFFFFFFFEAB5582},
        {r_config, 2, 0xFFFFFFFF80000000},
        {r_config, 3, 0xFFFFFFFF8C003080},
        {r_config, 4, 0xFFFFFFFFC0FC0000},
        {r_config, 5, 0x00002000},
        {r_status, 0, st_bev | st_erl},
        {r_random, 0, 63},
        {r_wired, 0, 0},
        {r_prid, 1, 0xFFFFFFFF80000000},   // EBase
        {r_status, 1, 0xFFFFFFFFE0000000}, // IntCtl: timer on IP7
    };
    for (const auto& r : rows) {
        EXPECT_EQ(get(r.reg, r.sel), r.value) << r.reg << "," << r.sel;
    }
    // The little-endian core differs in Config0 by bit 15 alone: 0x8000C882 becomes 0x80004882.
    cp0 little{i6400_profile(false)};
    EXPECT_EQ(little.read(r_config, 0), 0xFFFFFFFF80004882u);

    // Config1.MMUSize follows the entry count; Config0.BE the byte order.
    cp0_profile small = i6400_profile(false);
    // Sixteen entries give 15 both in the MMUSize field and in Random, so neither may be a
    // constant of the model.
    small.tlb_entries = 16;
    small.big_endian = true;
    cp0 s{small};
    EXPECT_EQ((*s.read(r_config, 1) >> 25) & 0x3F, 15u);
    EXPECT_EQ(*s.read(r_config, 0) & 0x8000, 0x8000u);
    EXPECT_EQ(s.read(r_random, 0), 15u);

    // Out of reset each entry carries the EHINV bit, bit 10 of EntryHi, so no lookup can match
    // before something is written.
    for (unsigned i = 0; i < c.tlb_size(); ++i) {
        EXPECT_EQ(c.tlb(i).entry_hi, 0x400u) << i; // EHINV
    }
    // Index 64 is one past the last entry; the accessor throws instead of wrapping round to entry
    // 0.
    EXPECT_THROW(c.tlb(64), std::out_of_range);
}

// Feeds the constructor values no core could have and expects the nearest usable ones: 0 TLB
// entries become 1, 100 segment bits are cut to what EntryHi can hold, and a count rate of 0 acts
// as 1.
TEST(cp0_profile_test, out_of_range_profiles_are_clamped) {
    cp0_profile p = i6400_profile(true);
    p.tlb_entries = 0;
    p.segment_bits = 100;
    p.physical_bits = 8;
    p.count_rate = 0;
    cp0 c{p};
    EXPECT_EQ(c.tlb_size(), 1u);
    EXPECT_EQ((*c.read(16, 1) >> 25) & 0x3F, 0u);
    EXPECT_EQ(c.read(1, 0), 0u); // Random
    c.write(10, 0, ~0ull);       // EntryHi: VPN2 up to bit 58
    // All ones written show the writable fields: the region in bits 63:62, the page number in
    // 58:13, EHINV in bit 10 and an eight-bit ASID. Bits 61:59, 12:11 and 9:8 read as zero.
    EXPECT_EQ(c.read(10, 0), 0xC7FFFFFFFFFFE4FFu);
    c.write(9, 0, 0);
    c.tick();
    EXPECT_EQ(c.read(9, 0), 1u); // Count every tick
    // With one entry Random can only be 0, so the random write has to land in entry 0 and the TLB
    // must not grow.
    c.tlbwr();
    EXPECT_THROW(c.tlb(1), std::out_of_range);
}

// Every register MFC0 can name, as DMFC0 reads it (nullopt where nothing answers).
std::vector<std::optional<std::uint64_t>> all_registers(const cp0& c) {
    // Gives 256 values at position reg * 8 + sel, so two snapshots compare place by place. Count
    // and Random can be included because they move with tick(), and nothing ticks between the two
    // snapshots taken below.
    std::vector<std::optional<std::uint64_t>> values;
    for (unsigned reg = 0; reg < 32; ++reg) {
        for (unsigned sel = 0; sel < 8; ++sel) {
            values.push_back(c.read(reg, sel));
        }
    }
    return values;
}

// Such registers still answer: a read gives 0 and a write returns true. That sets them apart from
// the registers of the next test, which report that nothing is there.
TEST_F(cp0_test, unimplemented_registers_read_zero_and_ignore_writes) {
    struct row {
        const char* what;
        unsigned reg, sel;
    };
    // Many rows share a register number with an implemented register and differ in the select. A
    // write that lost its select would land in, say, Index or Status, and the comparison of
    // snapshots at the end would show it.
    const std::vector<row> rows = {
        {"Config6", r_config, 6},
        {"Config7", r_config, 7},
        {"SRSCtl", r_status, 2},
        {"SRSMap", r_status, 3},
        {"MVPControl", r_index, 1},
        {"WatchLo", 18, 0},
        {"WatchHi", 19, 0},
        {"register 22", 22, 7},
        {"TraceControl", 23, 1},
        {"PerfCtl0", 25, 0},
        {"ErrCtl", 26, 0},
        {"CacheErr", 27, 0},
        {"TagLo", 28, 0},
        {"select 1 beside DESAVE", r_kscratch, 1},
        // Registers of optional features this profile does not announce.
        {"MemoryMapID without Config5.MI", r_context, 5},
        {"SegCtl0 without Config3.SC", r_mask, 2},
        {"GuestCtl1 without Config3.VZ", r_hi, 4},
        {"GuestCtl0 without Config3.VZ", r_status, 6},
        {"CMGCRBase without Config3.CMGCR", r_prid, 3},
    };
    // Status with ERL and EXL clear, so that the snapshot below sees writes leak into it.
    set_status(st_kx);
    // Taken after Status is rewritten, so that this deliberate change is not counted as a leak.
    const auto before = all_registers(c);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(c.read(r.reg, r.sel), 0u);
        EXPECT_EQ(c.read32(r.reg, r.sel), 0u);
        // All ones go in through both widths, so that any bit that could stick would show in the
        // read that follows.
        EXPECT_TRUE(c.write(r.reg, r.sel, ~0ull));
        EXPECT_TRUE(c.write32(r.reg, r.sel, 0xFFFFFFFFu));
        EXPECT_EQ(c.read(r.reg, r.sel), 0u);
    }
    // The ignored writes reached no register the core has.
    EXPECT_EQ(all_registers(c), before);
}

// For these pairs a read gives nullopt and a write gives false at both widths, leaving the caller
// to decide what happens. Register 32 and select 8 are the first values past the five-bit and
// three-bit fields of the instruction.
TEST_F(cp0_test, debug_registers_and_numbers_past_the_encoding_have_no_answer) {
    const std::vector<std::pair<unsigned, unsigned>> absent = {
        {23, 0}, {24, 0}, {r_kscratch, 0}, {32, 0}, {0, 8}};
    for (const auto& [reg, sel] : absent) {
        EXPECT_FALSE(c.read(reg, sel).has_value()) << reg << "," << sel;
        EXPECT_FALSE(c.read32(reg, sel).has_value()) << reg << "," << sel;
        EXPECT_FALSE(c.write(reg, sel, 0)) << reg << "," << sel;
        EXPECT_FALSE(c.write32(reg, sel, 0)) << reg << "," << sel;
    }
}

// Each row writes a value and states what reads back, which pins down the writable bits of the
// register, its fixed bits and its sign extension.
TEST_F(cp0_test, writes_keep_read_only_fields) {
    struct row {
        unsigned reg, sel;
        std::uint64_t written, read;
    };
    // PageMask keeps pairs of ones that run without a gap from bit 13 up. 0x7A000 lacks bit 14, so
    // the first pair is incomplete and the result is 0; 0x1FFE6000 has bits 14:13 but not 16:15,
    // so it is cut to 0x6000. Wired is cut to its six bits, not limited to the top index: 0x45 &
    // 0x3F is 5.
    const std::vector<row> rows = {
        {r_prid, 0, 0xFFFFFFFF, 0x0001A900},
        {r_config, 1, 0, 0xFFFFFFFFFEAB5582},
        {r_config, 0, 0xFFFFFFFF, 0xFFFFFFFF8000C887}, // only K0
        {r_config, 0, 0x3, 0xFFFFFFFF8000C883},
        {r_random, 0, 5, 63},
        {r_index, 0, 0xFFFFFFFF, 0x3F},
        {r_wired, 0, 0x45, 0x05},
        // KX SX UX KSU IM ERL EXL IE BEV PX CU0; SR/NMI/TS, CU1-3, FR, RE, MX stay clear.
        {r_status, 0, 0xFFFFFFFF, 0x10C0FFFF},
        {r_cause, 0, 0xFFFFFFFF, 0x08800300}, // DC IV IP1 IP0
        {r_hi, 0, ~0ull, 0xC000FFFFFFFFE4FF}, // R, VPN2 47:13, EHINV, ASID
        {r_mask, 0, 0xFFFFFFFF, 0x1FFFE000},
        {r_mask, 0, 0x2000, 0},          // half a pair: 4 KiB
        {r_mask, 0, 0x1E000, 0x1E000},   // 64 KiB
        {r_mask, 0, 0x7A000, 0x0},       // gap at bits 13/14
        {r_mask, 0, 0x7E000, 0x7E000},   // 256 KiB
        {r_mask, 0, 0x1FFE6000, 0x6000}, // gap at bits 15/16
        {r_lo0, 0, ~0ull, 0x3FFFFFFF},   // 36-bit PFN, no RI/XI without PageGrain
        {r_mask, 1, ~0ull, 0xFFFFFFFFE8000000},
        {r_context, 0, ~0ull, 0xFFFFFFFFFF800000},
        {r_xcontext, 0, ~0ull, 0xFFFFFE0000000000},
        {r_count, 0, 0x80000000, 0xFFFFFFFF80000000},
        {r_compare, 0, 0x1234, 0x1234},
        {r_epc, 0, 0x9000000012345678, 0x9000000012345678},
        {r_errorepc, 0, 0xFFFFFFFFBFC00000, 0xFFFFFFFFBFC00000},
        {r_kscratch, 2, 0x1122334455667788, 0x1122334455667788},
        {r_kscratch, 7, 0x8877, 0x8877},
        {r_badvaddr, 0, 0x1234, 0},
        {17, 0, 0x1234, 0}, // LLAddr
    };
    // The reset gives each row the same starting point, so the rows do not depend on their order
    // and read-only fields are compared with their reset values.
    for (const auto& r : rows) {
        c.reset();
        EXPECT_TRUE(c.write(r.reg, r.sel, r.written));
        EXPECT_EQ(get(r.reg, r.sel), r.read) << r.reg << "," << r.sel;
    }
}

// The width of EntryLo depends on PageGrain at the time of the write, so PageGrain has to be set
// before EntryLo.
TEST_F(cp0_test, entry_lo_fields_follow_page_grain) {
    set(r_mask, 1, pg_elpa);
    set(r_lo0, 0, ~0ull);
    // 48 physical bits less the 12 of the page offset leave a 36-bit frame number in bits 41:6;
    // with the six flag bits that makes 42 ones. Without ELPA the same write gives 30 ones.
    EXPECT_EQ(get(r_lo0), 0x3FFFFFFFFFFu); // PFN for 48 physical bits
    set(r_mask, 1, pg_elpa | pg_rie | pg_xie);
    set(r_lo0, 0, ~0ull);
    // With RIE and XIE set, RI and XI at bits 63 and 62 become writable on top of the wide frame
    // number.
    EXPECT_EQ(get(r_lo0), 0xC00003FFFFFFFFFFull);

    // MTC0/MFC0 carry RI/XI in bits 31:30; the rest is the low PFN.
    EXPECT_TRUE(c.write32(r_lo1, 0, 0x80000017));
    // A 32-bit write moves bits 31:30 up to 63:62 and does not sign-extend: 0x80000017 becomes RI
    // plus 0x17. The 32-bit read folds them back, so the value survives the round trip.
    EXPECT_EQ(get(r_lo1), 0x8000000000000017u);
    EXPECT_EQ(c.read32(r_lo1, 0), 0x80000017u);
    EXPECT_TRUE(c.write32(r_lo1, 0, 0x40001000));
    EXPECT_EQ(get(r_lo1), 0x4000000000001000u);
    // Other 64-bit registers take a 32-bit write sign-extended.
    EXPECT_TRUE(c.write32(r_epc, 0, 0x80001000));
    // Bit 31 is copied through the upper half here, unlike in EntryLo, and the 32-bit read returns
    // the low half unchanged.
    EXPECT_EQ(get(r_epc), 0xFFFFFFFF80001000u);
    EXPECT_EQ(c.read32(r_epc, 0), 0x80001000u);
}

// Bit 11 of EBase is the write gate for bits 63:30. While it is clear the base stays in the
// compatibility segments whatever the upper bits of the written value are.
TEST_F(cp0_test, ebase_upper_bits_need_the_write_gate) {
    set(r_prid, 1, 0x9000000000012000); // gate closed: bits 29:12 only
    EXPECT_EQ(get(r_prid, 1), 0xFFFFFFFF80012000u);
    set(r_prid, 1, 0x9000000000012800); // opens the gate, upper bits still kept
    // The gate is judged as it stood before the write: the write that opens it still keeps the old
    // upper bits, and the next one may change them.
    EXPECT_EQ(get(r_prid, 1), 0xFFFFFFFF80012800u);
    set(r_prid, 1, 0x9000000000034800);
    EXPECT_EQ(get(r_prid, 1), 0x9000000000034800u);

    cp0_profile p = i6400_profile(true);
    // The low bits of EBase hold the CPU number and are read-only, so a write of 0 still reads
    // back as 3.
    p.cpu_number = 3;
    cp0 other{p};
    other.write(r_prid, 1, 0);
    EXPECT_EQ(other.read(r_prid, 1), 0xFFFFFFFF80000003u);
}

// Random steps once per tick and wraps from the Wired value to the top index, so entries below
// Wired are out of reach of TLBWR.
TEST_F(cp0_test, random_steps_down_between_wired_and_top) {
    std::vector<std::uint64_t> seen;
    set(r_wired, 0, 60);
    // Writing Wired set Random to 63, so the first tick shows 62. After 60, the lower bound, it
    // goes back to 63.
    for (int i = 0; i < 6; ++i) {
        c.tick();
        seen.push_back(get(r_random));
    }
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{62, 61, 60, 63, 62, 61}));
    set(r_wired, 0, 2);
    // Random stood at 61; the write to Wired alone, with no tick, moves it back to the top.
    EXPECT_EQ(get(r_random), 63u);
}

// Follows the timer from Count reaching Compare to the interrupt being taken or held back, then
// checks one external line. Count starts from 0 at reset.
TEST_F(cp0_test, count_compare_raises_the_timer_interrupt) {
    set(r_compare, 0, 3);
    // Count advances on every second tick, so five ticks give 2 and the sixth makes it 3, the
    // Compare value. The checks on either side of that tick show that the interrupt rises exactly
    // at the match.
    for (int i = 0; i < 5; ++i) {
        c.tick();
    }
    EXPECT_EQ(get(r_count), 2u); // one per two instructions
    EXPECT_EQ(get(r_cause) & 0x40008000, 0u);
    c.tick();
    EXPECT_EQ(get(r_count), 3u);
    EXPECT_EQ(get(r_cause) & 0x40008000, 0x40008000u); // TI and IP7

    // A pending interrupt needs IE, its own mask bit, and both EXL and ERL clear. The three Status
    // values that follow show one that passes, one with another line's mask bit, and one held back
    // by EXL.
    set_status(st_ie | 0x8000); // IM7, ERL clear
    EXPECT_TRUE(c.interrupt_pending());
    set_status(st_ie | 0x0400);
    EXPECT_FALSE(c.interrupt_pending());
    set_status(st_ie | st_exl | 0x8000);
    EXPECT_FALSE(c.interrupt_pending());

    set(r_compare, 0, 100); // clears TI
    EXPECT_EQ(get(r_cause) & 0x40008000, 0u);
    set(r_cause, 0, 0x08000000); // DC stops Count
    // Two ticks would normally add one to Count, so a single tick here would not prove that DC
    // stopped it.
    c.tick();
    c.tick();
    EXPECT_EQ(get(r_count), 3u);

    // Hardware line 0 is IP2.
    set_status(st_ie | 0x0400);
    c.set_interrupt_lines(1);
    EXPECT_EQ(get(r_cause) & 0xFC00, 0x0400u);
    EXPECT_TRUE(c.interrupt_pending());
}

// Writes entries by TLBWI and reads them back by TLBR, to show which fields the entry stores as
// written and which it changes.
TEST_F(cp0_test, tlb_write_read_keeps_fields_and_ands_global) {
    put(5, 0x0000001234566021, lo(0x100000, lo_v | lo_d | lo_g | lo_cached),
        lo(0x200000, lo_v | lo_cached));
    set(r_hi, 0, 0);
    set(r_lo0, 0, 0);
    set(r_lo1, 0, 0);
    set(r_index, 0, 5);
    // EntryHi and both EntryLo registers were zeroed first, so the values read below must come
    // from the entry and not be left over from put().
    c.tlbr();
    EXPECT_EQ(get(r_hi), 0x0000001234566021u);
    // Written as 0x401F. An entry has a single global bit, the AND of both halves, so TLBR returns
    // it clear in both.
    EXPECT_EQ(get(r_lo0), 0x401Eu); // G dropped: the other half lacks it
    EXPECT_EQ(get(r_lo1), 0x801Au);
    EXPECT_EQ(get(r_mask), 0u);

    // A 16 KiB pair: TLBR gives VPN2 without the masked bits.
    put(6, 0x0000000000436000, lo(0x300000, lo_v | lo_g), lo(0x304000, lo_v | lo_g), 0x6000);
    set(r_index, 0, 6);
    c.tlbr();
    // A mask of 0x6000 covers address bits 14:13, so 0x436000 comes back as 0x430000. Software
    // that compares EntryHi after TLBR has to allow for this.
    EXPECT_EQ(get(r_hi), 0x0000000000430000u);
    EXPECT_EQ(get(r_mask), 0x6000u);
    // Both halves were written global, so G survives: frame 0x300 shifted to bit 6 is 0xC000, plus
    // V and G.
    EXPECT_EQ(get(r_lo0), 0xC003u);

    // An invalid entry reads as EHINV alone.
    set(r_index, 0, 7);
    c.tlbr();
    EXPECT_EQ(get(r_hi), 0x400u);
    EXPECT_EQ(get(r_lo0), 0u);
}

// TLBP looks for an entry with the region, page-pair number and ASID of EntryHi, and ignores the
// ASID for a global entry. A hit puts the entry's number in Index.
TEST_F(cp0_test, tlbp_matches_vpn2_and_asid_or_global) {
    put(3, 0x0000000000400021, lo(0x1000, lo_v), lo(0x2000, lo_v));               // ASID 0x21
    put(9, 0x0000000000800055, lo(0x3000, lo_v | lo_g), lo(0x4000, lo_v | lo_g)); // global
    struct row {
        std::uint64_t hi;
        std::uint64_t index; // as read (sign-extended P bit on a miss)
    };
    // The order of the rows matters. A miss sets bit 31 of Index and keeps the number of the last
    // hit, so the first miss shows 3 and the ones after the global hit show 9. A pair of 4 KiB
    // pages spans 0x2000 bytes, which is why 0x401021 still hits and 0x402021 does not.
    const std::vector<row> rows = {
        {0x0000000000400021, 3},
        {0x0000000000401021, 3},                  // the odd page of the pair: same VPN2
        {0x0000000000400022, 0xFFFFFFFF80000003}, // other ASID: miss, Index kept
        {0x0000000000800001, 9},                  // global: any ASID
        {0x4000000000400021, 0xFFFFFFFF80000009}, // other region R
        {0x0000000000402021, 0xFFFFFFFF80000009},
    };
    for (const auto& r : rows) {
        set(r_hi, 0, r.hi);
        c.tlbp();
        EXPECT_EQ(get(r_index), r.index) << std::hex << r.hi;
    }
}

// TLBINV drops the non-global entries of the current ASID. Entry 1 stays because its ASID differs,
// and entry 2 stays because it is global, although it was written with the same ASID 0x21.
TEST_F(cp0_test, tlbinv_drops_one_asid_tlbinvf_all) {
    put(0, 0x0000000000400021, lo(0x1000, lo_v), lo(0x2000, lo_v));
    put(1, 0x0000000000600022, lo(0x1000, lo_v), lo(0x2000, lo_v));
    put(2, 0x0000000000800021, lo(0x3000, lo_v | lo_g), lo(0x4000, lo_v | lo_g));
    set(r_hi, 0, 0x21);
    c.tlbinv();
    EXPECT_EQ(c.tlb(0).entry_hi & 0x400, 0x400u);
    EXPECT_EQ(c.tlb(1).entry_hi & 0x400, 0u);
    EXPECT_EQ(c.tlb(2).entry_hi & 0x400, 0u);
    set(r_hi, 0, 0x0000000000400021);
    c.tlbp();
    EXPECT_EQ(get(r_index) & 0x80000000, 0x80000000u);

    // The variant without an ASID check also takes the global entry and the one of the other ASID
    // that TLBINV left in place.
    c.tlbinvf();
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(c.tlb(i).entry_hi & 0x400, 0x400u) << i;
    }
    // TLBWI with EntryHi.EHINV writes an invalid entry.
    put(4, 0x0000000000400421, lo(0x1000, lo_v | lo_g), lo(0x2000, lo_v | lo_g));
    set(r_hi, 0, 0x0000000000400021);
    // Entry 4 was written valid and global at this very address, so EHINV (0x400 in the value
    // written to EntryHi) is what makes the probe miss.
    c.tlbp();
    EXPECT_EQ(get(r_index) & 0x80000000, 0x80000000u);
}

// TLBWR takes the entry number from Random instead of Index.
TEST_F(cp0_test, tlbwr_writes_at_random) {
    set(r_wired, 0, 10);
    // Writing Wired put Random at 63, so two ticks bring it to 61, a slot that differs from the
    // reset value and from Index.
    c.tick();
    c.tick(); // Random 61
    set(r_hi, 0, 0x0000000000400000);
    set(r_lo0, 0, lo(0x5000, lo_v | lo_g));
    set(r_lo1, 0, lo(0x6000, lo_v | lo_g));
    c.tlbwr();
    EXPECT_EQ(c.tlb(61).entry_hi, 0x0000000000400000u);
    EXPECT_EQ(c.tlb(61).entry_lo1, lo(0x6000, lo_v | lo_g));
}

// One access and its outcome. With a physical address given, that address and the uncached flag
// are compared; without one, the exception code and the refill flag. Refill means that no entry
// matched, as opposed to a match that is invalid or not writable, and it decides the vector.
struct translate_case {
    const char* what;
    std::uint64_t status;
    std::uint64_t address;
    access kind;
    std::optional<std::uint64_t> physical; // nullopt: the exception below
    int code = -1;
    bool refill = false;
    bool uncached = false;
};

// Preloads entries 0 to 6 with 4 KiB pairs, then leaves the core in kernel mode with ASID 0x21
// current and the 64-bit segments disabled. Derived tests use entries from 8 up for their own
// mappings.
class cp0_translation : public cp0_test {
protected:
    void SetUp() override {
        set(r_hi, 0, 0x21); // current ASID
        // Global pairs in each mapped segment; the odd page of each is maps +0x1000 further.
        put(0, 0x0000000000400000, lo(0x100000, lo_v | lo_d | lo_g | lo_cached),
            lo(0x101000, lo_v | lo_g | lo_cached)); // odd page clean
        // The even page lies above 4 GiB and needs UX. The odd half is global but not valid, so
        // its address matches an entry and still faults without a refill.
        put(1, 0x0000001000000000, lo(0x110000, lo_v | lo_d | lo_g),
            lo(0x111000, lo_g)); // odd invalid
        // Region 1 in bits 63:62, the supervisor segment.
        put(2, 0x4000000010000000, lo(0x120000, lo_v | lo_d | lo_g),
            lo(0x121000, lo_v | lo_d | lo_g));
        // Region 3, the mapped kernel segment. The even page is uncached and the odd one is not,
        // which shows that the attribute is taken from the half that was hit.
        put(3, 0xC000000020000000, lo(0x130000, lo_v | lo_d | lo_g | lo_uncached),
            lo(0x131000, lo_v | lo_d | lo_g));
        // This is the address 0xFFFFFFFFC0000000 as EntryHi holds it: the region and bits 47:13
        // are kept, while bits 61:48 are not stored. The next entry maps 0xFFFFFFFFE0000000 in the
        // same way.
        put(4, 0xC000FFFFC0000000, lo(0x140000, lo_v | lo_d | lo_g),
            lo(0x141000, lo_v | lo_d | lo_g));
        put(5, 0xC000FFFFE0000000, lo(0x150000, lo_v | lo_d | lo_g),
            lo(0x151000, lo_v | lo_d | lo_g));
        // The one entry that is not global. Its ASID is 0x22, and put() leaves that in EntryHi, so
        // 0x21 has to be made current again for the entry to miss.
        put(6, 0x0000000000600022, lo(0x160000, lo_v | lo_d), lo(0x161000, lo_v | lo_d)); // ASID 22
        set(r_hi, 0, 0x21);
        set_status(0); // out of the reset's ERL
    }
};

// Runs accesses through each segment under several modes and enable bits, covering the right to
// the segment, its limits, the mapping and the cache attribute.
TEST_F(cp0_translation, segments_by_mode) {
    // These three keep KSU at 0 and so are kernel mode; they differ in which 64-bit segments are
    // enabled. The two below are supervisor and user mode.
    const std::uint64_t kernel = 0, kx = st_kx, all = st_kx | st_sx | st_ux;
    const std::uint64_t super = st_super | st_sx | st_ux, user = st_user | st_ux;
    const auto L = access::load, S = access::store, F = access::fetch;
    // Values of Cause.ExcCode: address error on load or fetch and on store, TLB exception on load
    // or fetch and on store, and a store to a page whose D bit is clear.
    const int adel = 4, ades = 5, tlbl = 2, tlbs = 3, mod = 1;
    // The region and the mode are judged before the TLB, so a forbidden or out-of-range address
    // gives an address error, not a TLB miss. The pairs around a limit show this: with 48 segment
    // bits, 0xC000FFFF7FFFFFF0 is still in xkseg and gives a refill, while 0xC000FFFF80000000 is
    // past its end and gives an address error.
    const std::vector<translate_case> rows = {
        // useg: mapped in every mode
        {"kuseg", kernel, 0x400123, L, 0x100123},
        {"kuseg odd", kernel, 0x401FFC, L, 0x101FFC},
        {"useg user", st_user, 0x400123, F, 0x100123},
        {"suseg", st_super, 0x400010, S, 0x100010},
        {"useg miss", st_user, 0x10000000, L, std::nullopt, tlbl, true},
        {"useg miss store", kernel, 0x7FFFFFF8, S, std::nullopt, tlbs, true},
        {"useg other asid", kernel, 0x600000, L, std::nullopt, tlbl, true},
        {"clean page", kernel, 0x401000, S, std::nullopt, mod},
        {"kuseg under ERL", st_erl, 0x7FFFFFF0, S, 0x7FFFFFF0, -1, false, true},
        {"ERL, user bits ignored", st_erl | st_user, 0x12345678, L, 0x12345678, -1, false, true},
        // xuseg above 2 GiB: UX in every mode
        {"xkuseg", st_ux, 0x0000001000000010, L, 0x110010},
        {"xkuseg without UX", kx, 0x0000001000000010, L, std::nullopt, adel},
        {"xuseg user", user, 0x0000001000000FF0, F, 0x110FF0},
        {"xuseg invalid half", user, 0x0000001000001000, L, std::nullopt, tlbl},
        {"xuseg invalid half store", user, 0x0000001000001000, S, std::nullopt, tlbs},
        {"xuseg user no UX", st_user, 0x0000001000000000, L, std::nullopt, adel},
        {"32-bit user past 2 GiB", st_user, 0x80000000, S, std::nullopt, ades},
        {"xuseg past SEGBITS", all, 0x0001000000000000, L, std::nullopt, adel},
        {"xuseg last", all, 0x0000FFFFFFFFFFF8, L, std::nullopt, tlbl, true},
        // xsseg: SX, supervisor or kernel
        {"xksseg", st_sx, 0x4000000010000008, L, 0x120008},
        {"xksseg without SX", kx, 0x4000000010000008, L, std::nullopt, adel},
        {"xsseg", super, 0x4000000010001008, S, 0x121008},
        {"xsseg from user", user | st_sx, 0x4000000010000008, L, std::nullopt, adel},
        {"xsseg past SEGBITS", all, 0x4001000000000000, L, std::nullopt, adel},
        // xkphys: kernel with KX; bits 61:59 the cache attribute
        {"xkphys cached", kx, 0x9800000012345678, L, 0x12345678},
        {"xkphys uncached", kx, 0x9000000012345678, S, 0x12345678, -1, false, true},
        {"xkphys without KX", st_ux | st_sx, 0x9000000012345678, L, std::nullopt, adel},
        {"xkphys from supervisor", super | st_kx, 0x9000000000001000, F, std::nullopt, adel},
        {"xkphys past 36 bits", kx, 0x9000001000000000, L, std::nullopt, adel},
        {"xkphys last of 36 bits", kx, 0x9000000FFFFFFFF8, S, 0xFFFFFFFF8, -1, false, true},
        {"xkphys bit 58", kx, 0x9400000000000000, L, std::nullopt, adel},
        // xkseg: kernel with KX, up to 2^SEGBITS - 2^31
        {"xkseg", kx, 0xC000000020000004, L, 0x130004, -1, false, true},
        {"xkseg odd", kx, 0xC000000020001004, F, 0x131004},
        {"xkseg without KX", all & ~st_kx, 0xC000000020000004, L, std::nullopt, adel},
        {"xkseg last", kx, 0xC000FFFF7FFFFFF0, L, std::nullopt, tlbl, true},
        {"xkseg past the end", kx, 0xC000FFFF80000000, S, std::nullopt, ades},
        {"between xkseg and ckseg0", kx, 0xFFFFFFFF7FFFFFF0, L, std::nullopt, adel},
        // The compatibility segments at the top
        {"kseg0", kernel, 0xFFFFFFFF80001234, L, 0x1234, -1, false, true}, // K0=2 at reset
        {"kseg0 from user", user, 0xFFFFFFFF80001234, L, std::nullopt, adel},
        {"kseg1", kernel, 0xFFFFFFFFBFC00000, F, 0x1FC00000, -1, false, true},
        {"kseg1 from supervisor", super, 0xFFFFFFFFA0000000, S, std::nullopt, ades},
        {"ksseg", kernel, 0xFFFFFFFFC0000010, L, 0x140010},
        {"sseg", st_super, 0xFFFFFFFFC0001010, S, 0x141010},
        {"sseg from user", st_user, 0xFFFFFFFFC0000010, L, std::nullopt, adel},
        {"kseg3", kernel, 0xFFFFFFFFE0001FF8, F, 0x151FF8},
        {"kseg3 miss", kernel, 0xFFFFFFFFE0002000, L, std::nullopt, tlbl, true},
        {"kseg3 from supervisor", super, 0xFFFFFFFFE0000000, L, std::nullopt, adel},
        // EXL and ERL make user settings kernel mode
        {"EXL over user", st_user | st_exl, 0xFFFFFFFF80000010, L, 0x10, -1, false, true},
    };
    // Status alone changes from row to row; the TLB and the current ASID stay as the fixture set
    // them, since translate() reports an exception without entering it.
    for (const auto& r : rows) {
        set_status(r.status);
        const translation t = c.translate(r.address, r.kind, false);
        if (r.physical) {
            EXPECT_TRUE(t.ok) << r.what << ": code " << t.exception_code;
            EXPECT_EQ(t.physical, *r.physical) << r.what;
            EXPECT_EQ(t.uncached, r.uncached) << r.what;
        } else {
            EXPECT_FALSE(t.ok) << r.what;
            EXPECT_EQ(t.exception_code, r.code) << r.what;
            EXPECT_EQ(t.refill, r.refill) << r.what;
        }
    }
}

// The last argument of translate() says whether the core is in debug mode. With it set, a kernel
// segment can be read although Status still says user mode.
TEST_F(cp0_translation, debug_mode_has_kernel_rights) {
    set_status(st_user);
    EXPECT_FALSE(c.translate(0xFFFFFFFF80000000, access::load, false).ok);
    const translation t = c.translate(0xFFFFFFFFA0000100, access::load, true);
    EXPECT_TRUE(t.ok);
    // The unmapped segment gives the offset from its base: 0xA0000100 less 0xA0000000.
    EXPECT_EQ(t.physical, 0x100u);
}

// At reset K0 is 2 and kseg0 is uncached; writing 3 makes the same segment cacheable without
// touching the TLB.
TEST_F(cp0_translation, kseg0_follows_k0) {
    set(r_config, 0, 3);
    EXPECT_FALSE(c.translate(0xFFFFFFFF80000000, access::load, false).uncached);
}

// With ELPA set the limit moves from 36 to 48 physical bits, both for xkphys addresses and for
// frame numbers in the TLB.
TEST_F(cp0_translation, large_physical_addresses_need_elpa) {
    set(r_mask, 1, pg_elpa);
    set_status(st_kx);
    // Physical bit 44 is set here. Without ELPA an xkphys address with any bit from 36 up is an
    // address error.
    const translation t = c.translate(0x9000100000000008, access::load, false);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.physical, 0x100000000008u);
    EXPECT_FALSE(c.translate(0x9001000000000000, access::load, false).ok); // 48 bits

    set(r_hi, 0, 0x0000000000A00000);
    set(r_lo0, 0, lo(0x123400000000, lo_v | lo_d | lo_g));
    set(r_lo1, 0, lo(0, lo_g));
    set(r_index, 0, 8);
    // PageMask is still 0 from the fixture's last put(), so this is a 4 KiB pair. PageGrain was
    // set before EntryLo0 was written; otherwise the upper frame bits would have been dropped.
    c.tlbwi();
    EXPECT_EQ(c.translate(0xA00010, access::load, false).physical, 0x123400000010u);
}

// The mask takes address bits out of the comparison, and the bit just above the page offset then
// chooses between EntryLo0 and EntryLo1.
TEST_F(cp0_translation, page_mask_sets_the_page_size) {
    // 16 KiB pages: bit 14 picks the half, bits 13:0 the offset.
    put(10, 0x0000000001000000, lo(0x800000, lo_v | lo_g), lo(0x804000, lo_v | lo_g), 0x6000);
    struct row {
        std::uint64_t va, pa;
    };
    // Takes the first and last words of both pages. 0x1003FFC has bit 14 clear and lands at
    // 0x800000 + 0x3FFC; 0x1004000 has it set and starts the second page.
    for (const auto& r : std::vector<row>{{0x1000000, 0x800000},
                                          {0x1003FFC, 0x803FFC},
                                          {0x1004000, 0x804000},
                                          {0x1007FF8, 0x807FF8}}) {
        const translation t = c.translate(r.va, access::load, false);
        EXPECT_TRUE(t.ok) << std::hex << r.va;
        EXPECT_EQ(t.physical, r.pa) << std::hex << r.va;
    }
    // The pair covers 32 KiB, so this is the first address behind it and must find no entry.
    EXPECT_TRUE(c.translate(0x1008000, access::load, false).refill);
}

// RI forbids loads and XI forbids fetches, and neither affects the other kinds of access. The even
// page carries RI, the odd one XI.
TEST_F(cp0_translation, read_and_execute_inhibit) {
    set(r_mask, 1, pg_rie | pg_xie);
    // PageGrain must already hold RIE and XIE at this point, because EntryLo drops bits 63 and 62
    // when they are disabled.
    put(11, 0x0000000002000000, lo(0x900000, lo_v | lo_d | lo_g) | (1ull << 63),
        lo(0x901000, lo_v | lo_d | lo_g) | (1ull << 62));
    // Without IEC an inhibited access reports code 2, the same as a TLB exception on a load.
    EXPECT_EQ(c.translate(0x2000000, access::load, false).exception_code, 2);
    EXPECT_TRUE(c.translate(0x2000000, access::fetch, false).ok);
    EXPECT_TRUE(c.translate(0x2000000, access::store, false).ok);
    EXPECT_EQ(c.translate(0x2001000, access::fetch, false).exception_code, 2);
    EXPECT_TRUE(c.translate(0x2001000, access::load, false).ok);
    set(r_mask, 1, pg_rie | pg_xie | pg_iec);
    // IEC tells the two cases apart: 19 for a forbidden load, 20 for a forbidden fetch. The entry
    // is the one already written, so PageGrain is looked at during translation.
    EXPECT_EQ(c.translate(0x2000000, access::load, false).exception_code, 19);
    EXPECT_EQ(c.translate(0x2001000, access::fetch, false).exception_code, 20);
    set(r_mask, 1, 0); // disabled: the bits are ignored
    // The entry still holds RI, so it is the cleared enable bit that lets the load through.
    EXPECT_TRUE(c.translate(0x2000000, access::load, false).ok);
}

// Checks the address that take_exception returns. It is a base chosen by BEV plus an offset chosen
// by the kind of exception.
TEST_F(cp0_test, exception_vectors) {
    struct row {
        const char* what;
        std::uint64_t status;
        std::uint64_t cause;
        int code;
        bool refill;
        std::uint64_t vector;
    };
    // The base is 0xBFC00200 with BEV set, else EBase. The offsets are 0 for a refill, 0x80 for
    // one from a 64-bit segment, 0x180 in general and 0x200 for an interrupt with Cause.IV set. So
    // a bootstrap interrupt with IV goes to 0xBFC00200 + 0x200 = 0xBFC00400. With EXL already set
    // a refill uses the general offset.
    const std::vector<row> rows = {
        {"bootstrap general", st_bev, 0, 8, false, 0xFFFFFFFFBFC00380},
        {"bootstrap refill", st_bev, 0, 2, true, 0xFFFFFFFFBFC00200},
        {"bootstrap interrupt IV", st_bev, 0x00800000, 0, false, 0xFFFFFFFFBFC00400},
        {"ebase general", 0, 0, 10, false, 0xFFFFFFFF80000180},
        {"ebase refill", 0, 0, 3, true, 0xFFFFFFFF80000000},
        {"ebase interrupt", 0, 0, 0, false, 0xFFFFFFFF80000180},
        {"ebase interrupt IV", 0, 0x00800000, 0, false, 0xFFFFFFFF80000200},
        {"refill with EXL set", st_exl, 0, 2, true, 0xFFFFFFFF80000180},
        // xuseg with UX set is a 64-bit segment: the XTLB refill vector.
        {"ebase xtlb refill", st_ux, 0, 2, true, 0xFFFFFFFF80000080},
        {"bootstrap xtlb refill", st_bev | st_ux, 0, 3, true, 0xFFFFFFFFBFC00280},
    };
    for (const auto& r : rows) {
        c.reset();
        set_status(r.status);
        set(r_cause, 0, r.cause);
        // The arguments are the exception code, the PC, whether that PC is in a delay slot, the
        // faulting address if there is one, and whether no TLB entry matched.
        EXPECT_EQ(c.take_exception(r.code, 0xFFFFFFFF80001000, false, 0x10, r.refill), r.vector)
            << r.what;
        // ExcCode lies in bits 6:2 of Cause, hence the mask 0x7C and the shift by 2.
        EXPECT_EQ(get(r_cause) & 0x7C, static_cast<std::uint64_t>(r.code) << 2) << r.what;
        EXPECT_NE(get(r_status) & st_exl, 0u) << r.what;
    }
    c.reset();
    set_status(0);
    set(r_prid, 1, 0xFFFFFFFF80023000);
    // A moved EBase takes the general vector with it: 0x80023000 + 0x180.
    EXPECT_EQ(c.take_exception(8, 0, false, std::nullopt, false), 0xFFFFFFFF80023180u);
    // With the write gate open EBase may leave the compatibility segments.
    c.reset();
    set_status(0);
    set(r_prid, 1, 0x800);
    set(r_prid, 1, 0x9800000000010800);
    // The first write opened the gate and the second set the upper bits. The gate bit 0x800 is
    // still in EBase but is not part of the vector.
    EXPECT_EQ(c.take_exception(2, 0, false, 0, true), 0x9800000000010000u);
    set_status(0);
    EXPECT_EQ(c.take_exception(8, 0, false, std::nullopt, false), 0x9800000000010180u);
}

// Takes several exceptions in a row on one core, so the checks cover both what an exception
// records and what it must leave as it was.
TEST_F(cp0_test, exception_entry_sets_epc_bd_and_fault_registers) {
    set_status(st_ux);
    set(r_hi, 0, 0x5A);
    set(r_context, 0, 0xFFFFFFFFC0000000);
    set(r_xcontext, 0, 0xFFFFFE0000000000);

    // A TLB refill in a delay slot: EPC is the branch.
    c.take_exception(2, 0xFFFFFFFF80001004, true, 0x0000001234567000, true);
    // The PC passed was 0xFFFFFFFF80001004. In a delay slot EPC gets the branch four bytes
    // earlier, so that the return runs the branch again.
    EXPECT_EQ(get(r_epc), 0xFFFFFFFF80001000u);
    EXPECT_EQ(get(r_cause) & 0x80000000, 0x80000000u);
    EXPECT_EQ(get(r_badvaddr), 0x0000001234567000u);
    EXPECT_EQ(get(r_hi), 0x000000123456605Au); // VPN2, ASID kept
    // Address bits 31:13 go to bits 22:4 under PTEBase: 0x34567000 >> 13 is 0x1A2B3, and shifted
    // left by 4 it is 0x1A2B30.
    EXPECT_EQ(get(r_context), 0xFFFFFFFFC01A2B30u);
    // Here the page number reaches up to bit 47: 0x1234567000 >> 13 is 0x91A2B3, placed at bit 4.
    // The region is 0, so its two bits add nothing.
    EXPECT_EQ(get(r_xcontext), 0xFFFFFE00091A2B30u);

    // A second exception with EXL set leaves EPC and BD alone.
    c.take_exception(3, 0xFFFFFFFF80000080, false, 0xFFFFFFFFC0ABE000, true);
    // EXL was still set by the first exception. The code in Cause changes to 3 and the fault
    // registers follow the new address, but the return address of the first exception is kept.
    EXPECT_EQ(get(r_epc), 0xFFFFFFFF80001000u);
    EXPECT_EQ(get(r_cause) & 0x8000007C, 0x8000000Cu);
    EXPECT_EQ(get(r_hi), 0xC000FFFFC0ABE05Au);
    EXPECT_EQ(get(r_context), 0xFFFFFFFFC06055F0u);
    EXPECT_EQ(get(r_xcontext), 0xFFFFFFFFFFE055F0u); // PTEBase, R=3, VA[47:13]

    // Address errors set BadVAddr only; a fresh exception outside a delay slot clears BD.
    set_status(0);
    // Status was cleared just before; with EXL still set, EPC and BD would have kept the values of
    // the first exception.
    c.take_exception(4, 0x1000, false, 0xFFFFFFFF80000001, false);
    EXPECT_EQ(get(r_epc), 0x1000u);
    EXPECT_EQ(get(r_cause) & 0x80000000, 0u);
    EXPECT_EQ(get(r_badvaddr), 0xFFFFFFFF80000001u);
    EXPECT_EQ(get(r_hi), 0xC000FFFFC0ABE05Au);

    // Coprocessor Unusable names the unit; a syscall keeps BadVAddr.
    set_status(0);
    // The last argument is the coprocessor number, reported in bits 29:28 of Cause: unit 1 gives
    // 0x10000000, and code 11 gives 0x2C.
    c.take_exception(11, 0x2000, false, std::nullopt, false, 1);
    EXPECT_EQ(get(r_cause) & 0x3000007C, 0x1000002Cu);
    set_status(0);
    c.take_exception(8, 0x3000, false, std::nullopt, false);
    // The unit number of the previous exception is gone: code 8 gives 0x20 and bits 29:28 are 0
    // again.
    EXPECT_EQ(get(r_cause) & 0x3000007C, 0x20u);
    EXPECT_EQ(get(r_badvaddr), 0xFFFFFFFF80000001u);

    // The first argument goes to select 1 of register 8. The second, the branch before a delay
    // slot, goes to select 2 and is left out when there is none.
    c.set_bad_instruction(0x0000000C, std::nullopt);
    EXPECT_EQ(get(r_badvaddr, 1), 0xCu);
    c.set_bad_instruction(0x00000034, 0x10000003u);
    EXPECT_EQ(get(r_badvaddr, 2), 0x10000003u);
    c.set_bad_instruction(0x8DAC0000, std::nullopt); // a 32-bit register: sign-extended
    EXPECT_EQ(get(r_badvaddr, 1), 0xFFFFFFFF8DAC0000u);
    // No branch was given this time, so the value of the call before stays.
    EXPECT_EQ(get(r_badvaddr, 2), 0x10000003u);
}

// With both levels set, two returns are needed. The first goes to ErrorEPC and clears ERL alone;
// the second goes to EPC and clears EXL.
TEST_F(cp0_test, eret_clears_erl_first_then_exl) {
    set(r_errorepc, 0, 0xFFFFFFFFBFC00100);
    set(r_epc, 0, 0xFFFFFFFF80002000);
    set_status(st_erl | st_exl | st_user);
    EXPECT_EQ(c.eret(), 0xFFFFFFFFBFC00100u);
    EXPECT_EQ(get(r_status), st_exl | st_user);
    // EXL is still set and overrides the user setting in KSU, so user mode begins only after the
    // second ERET.
    EXPECT_TRUE(c.kernel_mode());
    EXPECT_EQ(c.eret(), 0xFFFFFFFF80002000u);
    EXPECT_EQ(get(r_status), st_user);
    EXPECT_TRUE(c.user_mode());
}

// Checks the questions an instruction decoder would ask of Status: the mode, whether 64-bit
// operations are allowed, and whether a coprocessor may be used.
TEST_F(cp0_test, mode_queries) {
    struct row {
        std::uint64_t status;
        bool kernel, supervisor, user, wide, cp0;
    };
    // Kernel mode always has 64-bit operations and coprocessor 0. Supervisor mode needs SX for
    // 64-bit operations; user mode needs UX or PX. PX allows the operations without enabling
    // 64-bit addresses. Outside kernel mode coprocessor 0 needs CU0.
    const std::vector<row> rows = {
        {0, true, false, false, true, true},
        {st_erl | st_user, true, false, false, true, true},
        {st_super, false, true, false, false, false},
        {st_super | st_sx, false, true, false, true, false},
        {st_user, false, false, true, false, false},
        {st_user | st_ux, false, false, true, true, false},
        {st_user | 0x800000, false, false, true, true, false},   // PX
        {st_user | 0x10000000, false, false, true, false, true}, // CU0
    };
    for (const auto& r : rows) {
        set_status(r.status);
        EXPECT_EQ(c.kernel_mode(), r.kernel) << std::hex << r.status;
        EXPECT_EQ(c.supervisor_mode(), r.supervisor) << std::hex << r.status;
        EXPECT_EQ(c.user_mode(), r.user) << std::hex << r.status;
        EXPECT_EQ(c.wide_operations_enabled(), r.wide) << std::hex << r.status;
        EXPECT_EQ(c.coprocessor_usable(0), r.cp0) << std::hex << r.status;
        EXPECT_FALSE(c.coprocessor_usable(1));
    }
}

// ---------------------------------------------------------------------------------------------
// Optional MMU features: 10-bit ASIDs, MemoryMapID, 1 KiB pages.

constexpr unsigned r_pagegrain_sel = 1, r_mmid_sel = 5;
// PageGrain.ESP, bit 28, turns on 1 KiB pages; it can be set only on a core whose Config3
// announces them.
constexpr std::uint64_t pg_esp = 0x10000000;
constexpr std::uint64_t valid_dirty = lo_v | lo_d | lo_cached;

// EntryLo of a 1 KiB-grain entry: the PFN counts 1 KiB frames.
std::uint64_t small_lo(std::uint64_t physical, std::uint64_t flags) {
    // The shift by 10 instead of 12 keeps two more address bits: 0x10400 becomes frame 0x41, or
    // 0x1040 in EntryLo. Such a value is right only for entries written while ESP is set.
    return ((physical >> 10) << 6) | flags;
}

// Starts out with the plain profile, so a test can check a feature's absence before it calls
// use().
class cp0_features : public cp0_test {
protected:
    void use(const core_features& features) {
        // Replaces the whole core: registers and TLB return to their reset state, and anything
        // written earlier is lost. Status is then cleared because with ERL set low addresses would
        // bypass the TLB.
        c = cp0(i6400_profile(true, features));
        set_status(0);
    }
    // Translates a load outside debug mode and folds every exception into nullopt, for tests where
    // it matters whether an address is mapped but not which exception it gives.
    std::optional<std::uint64_t> physical_of(std::uint64_t address) {
        const translation t = c.translate(address, access::load, false);
        return t.ok ? std::optional<std::uint64_t>(t.physical) : std::nullopt;
    }
};

// Software finds the optional features through Config3, Config4 and Config5, so these bits must
// match what the core does.
TEST_F(cp0_features, config_bits_announce_what_the_profile_has) {
    EXPECT_EQ(get(r_config, 3) & 0x10, 0u);
    EXPECT_EQ(get(r_config, 4) & 0x10000000, 0u);
    EXPECT_EQ(get(r_config, 5) & 0x20000, 0u);
    EXPECT_EQ(c.read(r_context, r_mmid_sel), 0u);
    // The three flags are, in order, ten-bit ASIDs, the MemoryMapID and 1 KiB pages.
    use({true, true, true});
    EXPECT_NE(get(r_config, 3) & 0x10, 0u);
    EXPECT_NE(get(r_config, 4) & 0x10000000, 0u);
    EXPECT_NE(get(r_config, 5) & 0x20000, 0u);
    set(r_context, r_mmid_sel, 0xFFFF1234);
    // The MemoryMapID is 16 bits wide; the upper half of the written value is dropped.
    EXPECT_EQ(get(r_context, r_mmid_sel), 0x1234u);
}

TEST_F(cp0_features, asids_have_ten_bits_with_config4_ae) {
    struct row {
        bool asid10;
        std::uint64_t written, read_back;
    };
    for (const row& r : std::vector<row>{{false, 0x3FF, 0xFF}, {true, 0x3FF, 0x3FF}}) {
        // Builds a new core for each row. The last one, with ten-bit ASIDs, stays in use for the
        // rest of the test.
        use({r.asid10, false, false});
        set(r_hi, 0, r.written);
        EXPECT_EQ(get(r_hi), r.read_back);
    }
    // An entry of ASID 0x2A5 is not the entry of ASID 0xA5.
    put(0, 0x400000 | 0x2A5, lo(0x10000, valid_dirty), lo(0x11000, valid_dirty));
    set(r_hi, 0, 0xA5);
    // The two ASIDs agree in their low eight bits, so a comparison limited to those would wrongly
    // hit.
    EXPECT_EQ(physical_of(0x400010), std::nullopt);
    c.tlbp();
    EXPECT_NE(get(r_index) & 0x80000000, 0u);
    set(r_hi, 0, 0x2A5);
    EXPECT_EQ(physical_of(0x400010), 0x10010u);
    c.tlbinv();
    EXPECT_EQ(physical_of(0x400010), std::nullopt);
}

// With this feature an entry is tagged with the MemoryMapID that was current when it was written,
// and the ASID in EntryHi no longer takes part in the match.
TEST_F(cp0_features, memory_map_id_replaces_the_asid_with_config5_mi) {
    use({false, true, false});
    set(r_context, r_mmid_sel, 0x1234);
    // Both entries are written under MemoryMapID 0x1234. The second is global and is expected to
    // hit under any other.
    put(0, 0x400000 | 0x11, lo(0x10000, valid_dirty), lo(0x11000, valid_dirty));
    put(1, 0x800000, lo(0x20000, valid_dirty | lo_g), lo(0x21000, valid_dirty | lo_g));
    struct row {
        std::uint64_t mmid, asid, address;
        std::optional<std::uint64_t> physical;
    };
    const std::vector<row> rows = {
        {0x1234, 0x11, 0x400010, 0x10010}, // the entry's own space
        {0x1234, 0x22, 0x401010, 0x11010}, // the ASID does not matter
        {0x4321, 0x11, 0x400010, std::nullopt},
        {0x4321, 0x11, 0x800010, 0x20010}, // global
    };
    for (const row& r : rows) {
        set(r_context, r_mmid_sel, r.mmid);
        set(r_hi, 0, r.asid);
        EXPECT_EQ(physical_of(r.address), r.physical) << std::hex << r.mmid << " " << r.address;
    }
    // TLBR brings the entry's MemoryMapID back; TLBP and TLBINV go by the current one.
    set(r_index, 0, 0);
    // The last row left 0x4321 in the register, so 0x1234 can only have come from the entry.
    c.tlbr();
    EXPECT_EQ(get(r_context, r_mmid_sel), 0x1234u);
    set(r_context, r_mmid_sel, 0x4321);
    set(r_hi, 0, 0x400000);
    c.tlbp();
    EXPECT_NE(get(r_index) & 0x80000000, 0u);
    // Run under 0x4321, this must spare entry 0. The same instruction under 0x1234 below then
    // removes it, while the global entry stays.
    c.tlbinv();
    set(r_context, r_mmid_sel, 0x1234);
    EXPECT_EQ(physical_of(0x400010), 0x10010u);
    c.tlbinv();
    EXPECT_EQ(physical_of(0x400010), std::nullopt);
    EXPECT_EQ(physical_of(0x800010), 0x20010u);
}

// Follows 1 KiB pages from a core that lacks them, to one that has them switched off, to one that
// has them switched on.
TEST_F(cp0_features, small_pages_need_config3_sp_and_pagegrain_esp) {
    set(r_mask, r_pagegrain_sel, pg_esp);
    EXPECT_EQ(get(r_mask, r_pagegrain_sel) & pg_esp, 0u); // no SP: not writable
    use({false, false, true});
    // Without ESP: MaskX and VPN2X read as 0, pages are 4 KiB at least.
    set(r_mask, 0, 0x1800);
    // The two extra mask bits 12:11 do not stick while ESP is clear, and neither does bit 11 of
    // EntryHi below.
    EXPECT_EQ(get(r_mask), 0u);
    set(r_hi, 0, 0x400800);
    EXPECT_EQ(get(r_hi), 0x400000u);
    // Written while ESP is clear, so its frame number counts 4 KiB units. It is used again further
    // down to show that switching ESP on does not reinterpret existing entries.
    put(1, 0x600000, lo(0x30000, valid_dirty | lo_g), lo(0x31000, valid_dirty | lo_g));
    set(r_mask, r_pagegrain_sel, pg_esp);
    EXPECT_TRUE(c.small_pages_enabled());
    struct mask_row {
        std::uint64_t written, read_back;
    };
    // With ESP the pairs of mask bits start at bit 11 instead of 13. 0x1000 is half a pair and
    // gives 0; 0x5800 has bits 12:11 but lacks bit 13, so 0x1800 is left.
    for (const mask_row& r : std::vector<mask_row>{
             {0, 0}, {0x1800, 0x1800}, {0x7800, 0x7800}, {0x1000, 0}, {0x5800, 0x1800}}) {
        set(r_mask, 0, r.written);
        EXPECT_EQ(get(r_mask), r.read_back) << std::hex << r.written;
    }
    // A pair of 1 KiB pages at 0x400800: even 0x400800-0x400BFF, odd 0x400C00-0x400FFF.
    put(0, 0x400800, small_lo(0x10400, valid_dirty | lo_g), small_lo(0x20C00, valid_dirty | lo_g),
        0);
    struct row {
        std::uint64_t address;
        std::optional<std::uint64_t> physical;
    };
    // Bit 10 picks the half: 0x400BFC has it clear and gives 0x10400 + 0x3FC = 0x107FC, while
    // 0x400C00 has it set and starts the odd page. 0x400400 and 0x401000 lie just outside the 2
    // KiB pair.
    const std::vector<row> rows = {
        {0x400800, 0x10400},
        {0x400BFC, 0x107FC},
        {0x400C00, 0x20C00},
        {0x400FF0, 0x20FF0},
        {0x400400, std::nullopt},
        {0x401000, std::nullopt},
        // The 4 KiB entry written before ESP was set keeps its size and PFN.
        {0x600010, 0x30010},
        {0x601FF0, 0x31FF0},
    };
    for (const row& r : rows)
        EXPECT_EQ(physical_of(r.address), r.physical) << std::hex << r.address;
    set(r_index, 0, 1);
    c.tlbr();
    EXPECT_EQ(get(r_mask), 0x1800u); // seen with ESP set: MaskX all ones
    // A refill records VPN2X.
    c.take_exception(2, 0x80000000, false, 0x400400, true);
    // The mask strips the ASID. Address bits from 11 up are recorded, so 0x400400 gives 0x400000,
    // and 0x401C00 below gives 0x401800.
    EXPECT_EQ(get(r_hi) & ~0xFFull, 0x400000u);
    c.take_exception(2, 0x80000000, false, 0x401C00, true);
    EXPECT_EQ(get(r_hi) & ~0xFFull, 0x401800u);
}

// Segment control makes the access rights, the physical base and the cache attribute of the
// compatibility segments programmable. The test first checks the reset layout, then runs accesses
// under several others.
TEST_F(cp0_features, segment_control_translates_the_compatibility_segments) {
    constexpr unsigned segctl = 2; // selects 2-4 of register 5
    EXPECT_EQ(c.read(r_mask, segctl), 0u);
    core_features features;
    features.segment_control = true;
    use(features);
    EXPECT_NE(get(r_config, 3) & (1u << 25), 0u);
    // The classic layout, with ckseg0's C from Config0.K0.
    EXPECT_EQ(get(r_mask, segctl), 0x00200010u);
    EXPECT_EQ(get(r_mask, segctl + 1), 0x00020002u);
    EXPECT_EQ(get(r_mask, segctl + 2), 0x00380438u);
    set(r_config, 0, (get(r_config, 0) & ~7ull) | 3);
    // Bits 18:16 follow Config0.K0 from 2 to 3 while the other half keeps its value.
    EXPECT_EQ(get(r_mask, segctl + 1), 0x00030002u);
    // Three global pairs, for cksseg, useg and ckseg0. The one for ckseg0 is reached only when a
    // layout makes that segment mapped, since the classic layout bypasses the TLB there.
    put(0, 0xFFFFFFFFC0000000, lo(0x50000, valid_dirty | lo_g), lo(0x51000, valid_dirty | lo_g));
    put(1, 0x0000000000002000, lo(0x60000, valid_dirty | lo_g), lo(0x61000, valid_dirty | lo_g));
    put(2, 0xFFFFFFFF80000000, lo(0x70000, valid_dirty | lo_g), lo(0x71000, valid_dirty | lo_g));

    struct row {
        const char* what;
        std::array<std::uint64_t, 3> segctl;
        std::uint64_t status;
        std::uint64_t address;
        std::optional<std::uint64_t> physical; // nullopt: an exception
        int code = -1;
        bool uncached = false;
    };
    // Equals the reset layout after K0 was set to 3, which is why the ckseg0 row below expects a
    // cacheable result.
    const std::array<std::uint64_t, 3> classic{0x00200010, 0x00030002, 0x00380438};
    // Every segment unmapped for the kernel, virtual == physical, uncached.
    const std::array<std::uint64_t, 3> flat{0x0C0A0E0A, 0x080A0A0A, 0x000A040A};
    // ckseg0 mapped for user and supervisor, unmapped for the kernel at PA 0x20000000 (EVA).
    const std::array<std::uint64_t, 3> eva{0x00200010, 0x02430002, 0x00380438};
    // Bits 15:9 of a half give the physical base in units of 512 MiB. In the flat layout 0x0C0A
    // holds 6, so cksseg starts at 0xC0000000; in the eva layout 0x0243 holds 1, so the kernel
    // sees ckseg0 at 0x20000000. A user access to the same address goes through the TLB instead
    // and reaches 0x70010.
    const std::vector<row> rows = {
        {"classic_ckseg0", classic, 0, 0xFFFFFFFF80001234, 0x1234},
        {"classic_ckseg1_uncached", classic, 0, 0xFFFFFFFFA0001234, 0x1234, -1, true},
        {"classic_cksseg_mapped", classic, 0, 0xFFFFFFFFC0000010, 0x50010},
        {"classic_useg_mapped", classic, 0, 0x2010, 0x60010},
        {"classic_useg_erl_unmapped", classic, st_erl, 0x40002010, 0x40002010, -1, true},
        {"classic_ckseg0_user", classic, st_user, 0xFFFFFFFF80000000, std::nullopt, 4},
        {"flat_cksseg", flat, 0, 0xFFFFFFFFC0000010, 0xC0000010, -1, true},
        {"flat_ckseg3", flat, 0, 0xFFFFFFFFE0000010, 0xE0000010, -1, true},
        {"flat_useg_upper_gib", flat, 0, 0x40000010, 0x40000010, -1, true},
        {"flat_useg_user", flat, st_user, 0x2010, std::nullopt, 4},
        {"eva_kernel_unmapped", eva, 0, 0xFFFFFFFF80000010, 0x20000010},
        {"eva_user_mapped", eva, st_user, 0xFFFFFFFF80000010, 0x70010},
        {"reserved_mode",
         {0x00200010, 0x00600002, 0x00380438},
         0,
         0xFFFFFFFF80000010,
         std::nullopt,
         4},
        // Outside the compatibility space the fixed segments stay.
        {"xkphys", flat, st_kx, 0x9800000000001000, 0x1000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // All three registers are written for each row, so no part of the previous layout remains.
        for (unsigned i = 0; i < 3; ++i)
            set(r_mask, segctl + i, r.segctl[i]);
        set_status(r.status);
        const translation t = c.translate(r.address, access::load, false);
        if (!r.physical) {
            EXPECT_FALSE(t.ok);
            EXPECT_EQ(t.exception_code, r.code);
            continue;
        }
        ASSERT_TRUE(t.ok) << t.exception_code;
        EXPECT_EQ(t.physical, *r.physical);
        EXPECT_EQ(t.uncached, r.uncached);
    }
}

// Covers the two memory-management kinds without a normal TLB: a fixed mapping, and blocks given
// by base and limit.
TEST_F(cp0_features, fixed_mapping_and_block_address_translation) {
    struct row {
        const char* what;
        std::uint64_t status;
        std::uint64_t address;
        access kind;
        std::optional<std::uint64_t> physical; // nullopt: the exception
        int code = -1;
        bool uncached = false;
    };
    // Calls c through the fixture, so it always works on the core the latest use() built. It also
    // expects that a failed access is never reported as a refill, since neither kind has a TLB to
    // fill.
    const auto check = [&](const std::vector<row>& rows) {
        for (const row& r : rows) {
            SCOPED_TRACE(r.what);
            set_status(r.status);
            const translation t = c.translate(r.address, r.kind, false);
            if (!r.physical) {
                EXPECT_FALSE(t.ok);
                EXPECT_EQ(t.exception_code, r.code);
                EXPECT_FALSE(t.refill);
                continue;
            }
            ASSERT_TRUE(t.ok) << t.exception_code;
            EXPECT_EQ(t.physical, *r.physical);
            EXPECT_EQ(t.uncached, r.uncached);
        }
    };
    core_features features;
    features.mmu = mmu_kind::fixed;
    use(features);
    // Config0 bits 9:7 name the kind of memory management, here 3. The entry-count field of
    // Config1 reads 0.
    EXPECT_EQ((get(r_config) >> 7) & 7, 3u);
    EXPECT_EQ((get(r_config, 1) >> 25) & 0x3F, 0u);
    // useg cacheable (KU 3), ckseg2/3 uncached (K23 2).
    set(r_config, 0, (get(r_config) & ~0x7E000000ull) | (2ull << 28) | (3ull << 25));
    // useg moves up by 0x40000000, so 0x7FFFFFF0 reaches 0xBFFFFFF0, while ckseg2 and ckseg3 go to
    // the address of the same low 32 bits. The 64-bit mapped segments do not exist here: even with
    // UX or KX set they give an address error.
    check({
        {"useg_plus_a_gigabyte", 0, 0x1234, access::load, 0x40001234},
        {"useg_store", st_user, 0x7FFFFFF0, access::store, 0x7FFFFFF0 + 0x40000000ull},
        {"useg_with_erl_unmapped", st_erl, 0x1234, access::load, 0x1234, -1, true},
        {"cksseg_one_to_one", 0, 0xFFFFFFFFC0001000, access::load, 0xC0001000, -1, true},
        {"ckseg3_one_to_one", 0, 0xFFFFFFFFE0000010, access::fetch, 0xE0000010, -1, true},
        {"ckseg0_unmapped_as_ever", 0, 0xFFFFFFFF80001000, access::load, 0x1000, -1, true},
        {"xuseg_beyond_2gib", st_ux, 0x100000000, access::load, std::nullopt, 4},
        {"xkseg", st_kx, 0xC000000000001000, access::store, std::nullopt, 5},
    });

    features.mmu = mmu_kind::bat;
    // A new core, so the cache attributes written to Config0 above are back at their reset values.
    use(features);
    EXPECT_EQ((get(r_config) >> 7) & 7, 2u);
    // The field holds the entry count minus one, so there are six entries, used below as pairs of
    // an even and an odd index.
    EXPECT_EQ((get(r_config, 1) >> 25) & 0x3F, 5u);
    // useg: 16 pages at 0x80000, cacheable; cksseg/ckseg3: one read-only page at 0x90000.
    put(0, 0, lo(0x80000, lo_cached), 0);
    // The odd entry of a pair holds the limit in EntryHi as the last page number, so 0xF allows
    // pages 0 to 0xF, and its EntryLo0 holds flags. Bit 0 makes the block valid; bit 1, added for
    // entry 5, makes it read-only. The even entry before it holds the physical base and the cache
    // attribute.
    put(1, 0xF, 1, 0);
    put(4, 0, lo(0x90000, lo_uncached), 0);
    put(5, 0, 1 | 2, 0);
    set(r_index, 0, 1);
    c.tlbr();
    // TLBR returns the limit and the flags as they were written, not as a normal TLB entry would
    // show them.
    EXPECT_EQ(get(r_hi), 0xFu);
    EXPECT_EQ(get(r_lo0), 1u);
    // An address is added to the block's base: 0xFFFF gives 0x80000 + 0xFFFF = 0x8FFFF. 0x10000 is
    // page 0x10, past the limit, and gives the TLB codes 2 and 3. A store to the read-only block
    // gives code 1.
    check({
        {"block_start", 0, 0x1234, access::load, 0x81234},
        {"block_last_byte", st_user, 0xFFFF, access::store, 0x8FFFF},
        {"past_the_limit", 0, 0x10000, access::load, std::nullopt, 2},
        {"past_the_limit_store", 0, 0x10000, access::store, std::nullopt, 3},
        {"kernel_block", 0, 0xFFFFFFFFC0000010, access::load, 0x90010, -1, true},
        {"read_only_block", 0, 0xFFFFFFFFC0000010, access::store, std::nullopt, 1},
        {"ckseg0_unmapped_as_ever", 0, 0xFFFFFFFF80001000, access::load, 0x1000, -1, true},
        {"xsseg", st_sx, 0x4000000000000000, access::load, std::nullopt, 4},
    });
    // The limit stays the same and bit 0 alone is cleared, so an address that translated before
    // now fails.
    put(1, 0xF, 0, 0); // the useg block made invalid
    check({{"invalid_block", 0, 0x10, access::load, std::nullopt, 2}});
}

} // namespace
} // namespace xq_testing::mips64
