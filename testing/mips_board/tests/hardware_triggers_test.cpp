/*
 * Drives hardware_triggers through its register offsets: a test builds an object from comparator
 * counts, writes address, mask and control words, and checks what reads back. Instruction
 * comparators start at 0x1100 and data comparators at 0x2100, 0x100 apart, with their status words
 * at 0x1000 and 0x2000. Matching goes through breaks_before, which takes a PC and an optional data
 * access and tells whether to break, but also updates status bits and pass counters, so the number
 * and order of those calls matter. Passing a complex_trigger_profile adds the block at 0x8000 and
 * the trace control words reached through CP0.
 */
#include "testing/mips_board/hardware_triggers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace xq_testing {
namespace {

// The CPU the watch asks for the ASID, which none of these comparators uses.
class no_cpu_needed : public board_cpu {
public:
    // The members from here to reset_core are inert: they exist only because board_cpu is
    // abstract, and return fixed or default values.
    unsigned register_bits() const noexcept override { return 32; }
    bool big_endian() const noexcept override { return true; }
    std::uint64_t pc() const override { return 0; }
    void set_pc(std::uint64_t) override {}
    board_outcome run(std::uint64_t = 0) override { return {}; }
    board_outcome run_slice(std::uint64_t) override { return {}; }
    void request_stop() noexcept override {}
    board_outcome step_instruction() override { return {}; }
    board_outcome settle() override { return {}; }
    board_debug_step step_debug(std::uint64_t, std::uint32_t, board_debug_handler&) override {
        return {};
    }
    void reset_debug_flow() noexcept override {}
    bool fetch_debug_code(std::uint64_t, std::uint32_t&, int&) override { return false; }
    void reset_core() override {}
    // ADD_FAILURE is not fatal, so the test carries on with ASID 0 but is still reported as
    // failed.
    std::uint32_t asid() override {
        ADD_FAILURE() << "the ASID was read for a comparator without ASIDuse";
        return 0;
    }
};

// Each row writes one register of a fresh object and reads it back, so the difference between
// written and read is the set of bits that register does not hold.
TEST(HardwareTriggers, RegistersKeepWhatTheirFieldsHold) {
    struct register_case {
        const char* what;
        std::uint32_t offset;
        std::uint32_t written;
        std::uint32_t read;
    };
    // Offset 0x1318 is 0x1100 + 2 * 0x100 + 0x18, the control word of instruction comparator 2.
    // Within a comparator, +0x00 is the address, +0x08 the mask, +0x10 the ASID and +0x18 the
    // control.
    const register_case cases[] = {
        {"IBA3", 0x1400, 0x80001235, 0x80001235},
        {"IBM0", 0x1108, 0xFFFFFFFF, 0xFFFFFFFF},
        {"IBASID1", 0x1210, 0x00000A07, 0x00000A07},
        // BE, TE, the thread qualifier, TC use and value, ASIDuse.
        {"IBC2", 0x1318, 0xFFFFFFFF, 0xFFC0000D},
        {"IBC of a comparator the core lacks", 0x1518, 0xFFFFFFFF, 0},
        {"no value register on an instruction comparator", 0x1120, 0x1234, 0},
        {"complex control of an instruction comparator", 0x1128, 0x1234, 0},
        {"DBA1", 0x2200, 0x80004002, 0x80004002},
        {"DBV0", 0x2120, 0xCAFEF00D, 0xCAFEF00D},
        // The instruction comparator's bits plus IVM, BLM, NoLB, NoSB and BAI.
        {"DBC0", 0x2118, 0xFFFFFFFF, 0xFFC3F0FF},
        {"DBA of a comparator the core lacks", 0x2300, 0x80000000, 0},
        {"pass counter of a data comparator", 0x2130, 0x5, 0},
        {"IBS: counts and ASIDsup are read only", 0x1000, 0xFFFFFFFF, 0x44000000},
        {"DBS", 0x2000, 0, 0x42000000},
    };
    for (const register_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Four instruction and two data comparators, so 0x1518 (index 4) and 0x2300 (index 2) are
        // the first offsets past the last comparator of each kind.
        hardware_triggers triggers(4, 2, true);
        triggers.write(c.offset, c.written);
        EXPECT_EQ(triggers.read(c.offset), c.read);
    }
}

TEST(HardwareTriggers, CountsAreCutToFifteenAndNoneReadZero) {
    // The count sits in bits 27:24 of the status word, which can hold at most 15: both 20 and 16
    // read as 0xF there, beside bit 30 for ASIDsup.
    const hardware_triggers many(20, 16, false);
    EXPECT_EQ(many.read(0x1000), 0x4F000000u);
    EXPECT_EQ(many.read(0x2000), 0x4F000000u);
    // With no comparators the whole status word is zero, bit 30 included.
    const hardware_triggers none(0, 0, false);
    EXPECT_EQ(none.read(0x1000), 0u);
    EXPECT_EQ(none.read(0x2000), 0u);
    EXPECT_FALSE(hardware_triggers::claims(0x0000));
    EXPECT_TRUE(hardware_triggers::claims(0x1000));
    EXPECT_TRUE(hardware_triggers::claims(0x2FFF));
    EXPECT_FALSE(hardware_triggers::claims(0x3000));
}

TEST(HardwareTriggers, BreakStatusBitsClearOnlyByWritingZero) {
    no_cpu_needed cpu;
    hardware_triggers triggers(4, 2, true);
    // The first and last instruction comparators get the same address, so a single fetch must set
    // two separate status bits. Their masks are left at zero, which compares the full address.
    for (unsigned n : {0u, 3u}) {
        triggers.write(0x1100 + 0x100 * n, 0x80000100);
        // With te alone a match is recorded in the status word but does not break.
        triggers.write(0x1118 + 0x100 * n, trigger_control::te);
    }
    // This call is what sets the bits: comparators 0 and 3 give 0x1 | 0x8 = 0x9 below the count of
    // 4.
    EXPECT_FALSE(triggers.breaks_before(0xFFFFFFFF80000100u, std::nullopt, cpu));
    EXPECT_EQ(triggers.read(0x1000), 0x44000009u);
    // Writing 1 keeps a bit, writing 0 clears it.
    triggers.write(0x1000, 0x8);
    // Bit 0 was written as 0 and is gone; bit 3 was written as 1 and stays.
    EXPECT_EQ(triggers.read(0x1000), 0x44000008u);
    triggers.write(0x1000, 0);
    EXPECT_EQ(triggers.read(0x1000), 0x44000000u);
}

TEST(HardwareTriggers, OnlyEnabledComparatorsArmTheWatch) {
    no_cpu_needed cpu;
    hardware_triggers triggers(4, 2, false);
    // Address 0 with a full mask would match every instruction, but nothing is enabled.
    triggers.write(0x1108, 0xFFFFFFFF);
    EXPECT_FALSE(triggers.armed());
    EXPECT_FALSE(triggers.breaks_before(0xFFFFFFFF80000100u, std::nullopt, cpu));
    // A disabled comparator leaves no status bit either, even though its address matches.
    EXPECT_EQ(triggers.read(0x1000), 0x44000000u);
    // One enable bit on data comparator 1 is enough to arm the watch as a whole.
    triggers.write(0x2218, trigger_control::be);
    EXPECT_TRUE(triggers.armed());
    triggers.reset();
    EXPECT_FALSE(triggers.armed());
}

// The board's complex profile, and variants of it, on four instruction and two data comparators
// unless a case says otherwise: the bits each register keeps (all ones written), what it reads
// with zero written, and the read-only words.
TEST(HardwareTriggers, TheComplexBlockKeepsTheBitsOfItsProfile) {
    complex_trigger_profile wide_priming;
    // The field starts at bit 10, so the default 0x3 keeps 0xC00 and 0xF keeps 0x3C00. That is the
    // step from 0xE30 to 0x3E30 in the control register rows.
    wide_priming.priming_field = 0xF;
    complex_trigger_profile no_counters;
    // Pass counters are announced by bit 0 of CBTC, hence 0xE without them.
    no_counters.pass_counters = false;
    complex_trigger_profile narrow;
    narrow.pass_counter_bits = 8;
    // Switching these three off clears bits 1 to 3 of CBTC and leaves 0x1, the pass counters.
    narrow.tuples = false;
    narrow.qualifiers = false;
    narrow.priming = false;
    struct profile_case {
        const char* what;
        complex_trigger_profile profile;
        // The counts also set the width of the index fields: two data comparators need one
        // qualifier bit (0x20), fifteen need four (0x1E0), and four instruction comparators need
        // two tuple bits (0x30000).
        unsigned instruction, data;
        std::uint32_t offset;
        // A bit set in both values is read-only and fixed at 1, such as bit 6 of IBC2; a bit set
        // only in ones is writable.
        std::uint32_t ones, zero;
    };
    const complex_trigger_profile board;
    // The precondition words hold one condition per byte, lowest byte first: the high digit is 1
    // for an instruction comparator and 2 for a data comparator, the low digit its index, and 0x00
    // means none. So 0x10212000 reads none, d0, d1, i0. A comparator is not listed as its own
    // condition, which is why i1 is absent from PrCndAI1.
    const profile_case cases[] = {
        {"CBTC", board, 4, 2, 0x8000, 0xF, 0xF},
        {"CBTC without pass counters", no_counters, 4, 2, 0x8000, 0xE, 0xE},
        {"CBTC with pass counters alone", narrow, 4, 2, 0x8000, 0x1, 0x1},
        {"IBCC1: Q, one qualifier bit, CBE, PrCnd 0x3", board, 4, 2, 0x1220, 0xE30, 0},
        {"DBCC0: and TUP with two tuple bits", board, 4, 2, 0x2128, 0x38E30, 0},
        {"DBCC0 of fifteen data comparators: four qualifier bits", board, 4, 15, 0x2128, 0x38FF0,
         0},
        {"DBCC0 of one data and one instruction comparator: no index bits", board, 1, 1, 0x2128,
         0x8E10, 0},
        {"IBCC0 without data comparators: no qualifier, no tuple", board, 4, 0, 0x1120, 0xC00, 0},
        {"IBCC0 with the whole priming field", wide_priming, 4, 2, 0x1120, 0x3E30, 0},
        {"IBCC0 without tuples, qualifiers and priming", narrow, 4, 2, 0x1120, 0, 0},
        {"IBPC3", board, 4, 2, 0x1428, 0xFFFF, 0},
        {"DBPC1 of eight bits", narrow, 4, 2, 0x2230, 0xFF, 0},
        {"no pass counter", no_counters, 4, 2, 0x1128, 0, 0},
        {"IBPC of a comparator the core lacks", board, 4, 2, 0x1528, 0, 0},
        {"IBC2: range bits", board, 4, 2, 0x1318, 0xFFC0007D, 0x40},
        {"IBC1: none", board, 4, 2, 0x1218, 0xFFC0000D, 0},
        {"DBC1: none", board, 4, 2, 0x2218, 0xFFC3F0FF, 0},
        {"DBV0 is still the value", board, 4, 2, 0x2120, 0xFFFFFFFF, 0},
        {"PrCndAI1: none, d0, d1, i0", board, 4, 2, 0x8320, 0x10212000, 0x10212000},
        {"PrCndBI1: beyond the field's four conditions", board, 4, 2, 0x8328, 0, 0},
        {"PrCndBI0 of the whole field: i2, i3", wide_priming, 4, 2, 0x8308, 0x1312, 0x1312},
        {"PrCndDI0 of the whole field: no more conditions", wide_priming, 4, 2, 0x8318, 0, 0},
        {"PrCndAD0: none, i0, i1, i2", board, 4, 2, 0x84E0, 0x12111000, 0x12111000},
        {"PrCndBD0 of the whole field: i3, d1", wide_priming, 4, 2, 0x84E8, 0x2113, 0x2113},
        {"between two precondition registers", board, 4, 2, 0x8304, 0, 0},
        {"PrCndAD of a comparator the core lacks", board, 4, 2, 0x8520 + 0x20, 0, 0},
        {"no preconditions without priming", narrow, 4, 2, 0x8300, 0, 0},
        {"the stopwatch beyond the block", board, 4, 2, 0x8900, 0, 0},
    };
    for (const profile_case& c : cases) {
        SCOPED_TRACE(c.what);
        hardware_triggers triggers(c.instruction, c.data, true, c.profile);
        EXPECT_TRUE(triggers.has_complex());
        // Ones go first so that the later write of zero has something to clear; in the other order
        // the zero check would show only the reset value.
        triggers.write(c.offset, 0xFFFFFFFF);
        EXPECT_EQ(triggers.read(c.offset), c.ones) << std::hex << triggers.read(c.offset);
        triggers.write(c.offset, 0);
        EXPECT_EQ(triggers.read(c.offset), c.zero);
        // The comparators alone keep none of it (and their control bits as they were).
        hardware_triggers alone(c.instruction, c.data, true);
        EXPECT_FALSE(alone.has_complex());
        alone.write(c.offset, 0xFFFFFFFF);
        // The final 0 is needed for block offsets that also end in 0x18, such as 0x8318: they pass
        // the control test below but must read zero here.
        const std::uint32_t control_bits = c.offset < 0x2000   ? 0xFFC0000Du
                                           : c.offset < 0x3000 ? 0xFFC3F0FFu
                                                               : 0;
        const bool control = c.offset % 0x100 == 0x18 && c.offset >= 0x1100;
        // The range check matters because 0x1120, 0x1220 and 0x8320 end in 0x20 too; only on a
        // data comparator is that the value register, which exists without the block.
        const bool value = c.offset >= 0x2100 && c.offset < 0x3000 && c.offset % 0x100 == 0x20;
        EXPECT_EQ(alone.read(c.offset), control ? control_bits : value ? 0xFFFFFFFF : 0u);
    }
    // claims is asked of the class, not of an object, so the window 0x8000 to 0x86BF is the same
    // whatever profile is in use. The stopwatch offset 0x8900 lies beyond it.
    EXPECT_TRUE(hardware_triggers::claims(0x8000));
    EXPECT_TRUE(hardware_triggers::claims(0x86BC));
    EXPECT_FALSE(hardware_triggers::claims(0x86C0));
    EXPECT_FALSE(hardware_triggers::claims(0x7FFC));
}

TEST(HardwareTriggers, TraceControlWordsKeepAFieldPerComparator) {
    hardware_triggers triggers(4, 2, false, complex_trigger_profile{});
    EXPECT_EQ(triggers.read_cp0(23, 4), 0u);
    EXPECT_TRUE(triggers.write_cp0(23, 4, 0xFFFFFFFF));
    EXPECT_TRUE(triggers.write_cp0(23, 5, 0xFFFFFFFF));
    // Three bits per comparator: four instruction comparators keep 12 bits (0xFFF) and two data
    // comparators 6 bits (0x3F), each with bits 28 and 29 on top.
    EXPECT_EQ(triggers.read_cp0(23, 4), 0x30000FFFu);
    EXPECT_EQ(triggers.read_cp0(23, 5), 0x3000003Fu);
    // Nine comparators' fields at most.
    hardware_triggers many(15, 15, false, complex_trigger_profile{});
    many.write_cp0(23, 4, 0xFFFFFFFF);
    // Nine fields of three bits fill bits 26:0, so fifteen comparators give 0x07FFFFFF plus the
    // same two upper bits.
    EXPECT_EQ(many.read_cp0(23, 4), 0x37FFFFFFu);
    // Other CP0 registers are not the block's.
    EXPECT_FALSE(triggers.read_cp0(23, 0));
    EXPECT_FALSE(triggers.write_cp0(23, 0, 1));
    EXPECT_FALSE(triggers.read_cp0(24, 4));
    triggers.reset();
    // Bits 28 and 29 go back to zero as well, so they are stored bits and not constants.
    EXPECT_EQ(triggers.read_cp0(23, 4), 0u);
    EXPECT_EQ(triggers.read_cp0(23, 5), 0u);
    // Without the block the CPU keeps them.
    hardware_triggers alone(4, 2, false);
    EXPECT_FALSE(alone.read_cp0(23, 4));
    EXPECT_FALSE(alone.write_cp0(23, 5, 1));
}

// A pass counter of 3 on an instruction comparator that breaks and on a data comparator that
// only triggers: the counter and the status bit after each match. The match that empties the
// counter still passes.
TEST(HardwareTriggers, APassCounterFiresAtTheMatchAfterItEmpties) {
    no_cpu_needed cpu;
    hardware_triggers triggers(4, 2, true, complex_trigger_profile{});
    triggers.write(0x1200, 0x80000100);
    triggers.write(0x1218, trigger_control::be);
    // An instruction comparator has its pass counter at +0x28, a data comparator at +0x30, since
    // +0x20 and +0x28 there are the value and the complex control.
    triggers.write(0x1228, 3);
    triggers.write(0x2100, 0x80000200);
    // With the four blm bits set the data value is not compared: the value register stays 0, yet
    // the store of 7 matches.
    triggers.write(0x2118, trigger_control::te | (0xFu << trigger_control::blm_shift));
    triggers.write(0x2130, 3);
    const board_data_access store{0xFFFFFFFF80000200u, 4, true, 7};
    struct step {
        std::uint32_t counter;
        bool breaks;
        std::uint32_t status;
    };
    // From 3, three matches count down to 0 without firing. The fourth finds the counter empty and
    // sets bit 1, for comparator 1; the fifth fires again because the counter stays at 0.
    const step steps[] = {
        {2, false, 0}, {1, false, 0}, {0, false, 0}, {0, true, 0x2}, {0, true, 0x2}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(testing::Message() << "match " << i + 1);
        // Each call uses up one match, so it must run exactly once per step. With no data access
        // given, the data comparator's counter is not touched.
        EXPECT_EQ(triggers.breaks_before(0xFFFFFFFF80000100u, std::nullopt, cpu), steps[i].breaks);
        EXPECT_EQ(triggers.read(0x1228), steps[i].counter);
        // The mask keeps the fifteen status bits and drops the count and ASIDsup.
        EXPECT_EQ(triggers.read(0x1000) & 0x7FFFu, steps[i].status);
        // The data comparator triggers without breaking.
        EXPECT_FALSE(triggers.breaks_before(0xFFFFFFFF80000104u, store, cpu));
        EXPECT_EQ(triggers.read(0x2130), steps[i].counter);
        // Both counters run in step, but this is data comparator 0, so its status bit is 0x1 where
        // the instruction side shows 0x2.
        EXPECT_EQ(triggers.read(0x2000) & 0x7FFFu, steps[i].status == 0 ? 0u : 0x1u);
    }
    // A reset empties the counters and complex controls.
    triggers.write(0x1220, 0x10);
    // The loop left the counter at 0, so it needs a nonzero value for the check after the reset to
    // mean anything.
    triggers.write(0x1228, 9);
    triggers.reset();
    EXPECT_EQ(triggers.read(0x1220), 0u);
    EXPECT_EQ(triggers.read(0x1228), 0u);
    EXPECT_EQ(triggers.read(0x1218), 0u);
}

// Comparator 3 takes ranges (IBM the first address, IBA the last), comparator 0 does not: its
// range bits are dropped and the mask decides.
TEST(HardwareTriggers, ARangeComparatorMatchesInsideOrOutsideItsRange) {
    struct range_case {
        const char* what;
        std::uint32_t comparator;
        std::uint32_t control;
        std::uint32_t pc;
        bool breaks;
    };
    constexpr std::uint32_t inside = trigger_control::be | trigger_control::range_enable;
    constexpr std::uint32_t outside = inside | trigger_control::range_outside;
    // Both ends belong to the range: 0x80000100 and 0x80000110 match inside it, and the first
    // address does not match outside it.
    const range_case cases[] = {
        {"below", 3, inside, 0x800000FC, false},
        {"first", 3, inside, 0x80000100, true},
        {"within", 3, inside, 0x80000108, true},
        {"last", 3, inside, 0x80000110, true},
        {"above", 3, inside, 0x80000114, false},
        {"outside: below", 3, outside, 0x800000FC, true},
        {"outside: first", 3, outside, 0x80000100, false},
        {"outside: above", 3, outside, 0x80000114, true},
        {"range bits dropped: IBA under IBM", 0, inside, 0x80000108, false},
        {"range bits dropped: the mask keeps IBA's bit 4", 0, inside, 0x80000110, true},
        {"the range off: IBA under IBM", 3, trigger_control::be, 0x80000110, true},
    };
    no_cpu_needed cpu;
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.what);
        hardware_triggers triggers(4, 2, true, complex_trigger_profile{});
        // For comparator 3 this gives 0x1400.
        const std::uint32_t base = 0x1100 + 0x100 * c.comparator;
        triggers.write(base + 0x00, 0x80000110);
        // Read as a mask, this value ignores address bits 31 and 8. PC 0x80000108 differs from the
        // address 0x80000110 in bits 3 and 4, which are still compared, so comparator 0 does not
        // match although the PC lies within the range.
        triggers.write(base + 0x08, 0x80000100);
        triggers.write(base + 0x18, c.control);
        // The PCs in the table have bit 31 set, so filling the upper half with ones gives their
        // sign-extended 64-bit form.
        EXPECT_EQ(triggers.breaks_before(0xFFFFFFFF00000000u | c.pc, std::nullopt, cpu), c.breaks);
    }
}

} // namespace
} // namespace xq_testing
