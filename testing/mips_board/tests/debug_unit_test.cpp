#include "testing/mips_board/debug_unit.h"

#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/mips64_board_cpu.h"
#include "testing/mips_board/unicorn_board_cpu.h"
#include "testing/mips_board/unicorn_cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xq_testing {
namespace {

// Control words as a probe writes them: Rocc, PrAcc, ProbEn and ProbTrap kept (neutral), PrAcc
// cleared (complete), EjtagBrk added (halt).
constexpr std::uint32_t neutral = 0x8004C000u;
constexpr std::uint32_t complete = 0x8000C000u;
constexpr std::uint32_t halt = 0x8004D000u;
constexpr std::uint64_t debug_vector = 0xFFFFFFFFFF200200u;

// Instruction words, worked out with Python from the MIPS32 encodings.
constexpr std::uint32_t lui_t7_ff20 = 0x3C0FFF20u;     // lui $15, 0xFF20
constexpr std::uint32_t lui_t6_ff30 = 0x3C0EFF30u;     // lui $14, 0xFF30
constexpr std::uint32_t sw_t0_1000 = 0xADE81000u;      // sw $8, 0x1000($15)
constexpr std::uint32_t lw_t1_1004 = 0x8DE91004u;      // lw $9, 0x1004($15)
constexpr std::uint32_t sb_t0_1001 = 0xA1E81001u;      // sb $8, 0x1001($15)
constexpr std::uint32_t sh_t0_1002 = 0xA5E81002u;      // sh $8, 0x1002($15)
constexpr std::uint32_t lb_t1_1003 = 0x81E91003u;      // lb $9, 0x1003($15)
constexpr std::uint32_t lhu_t1_1002 = 0x95E91002u;     // lhu $9, 0x1002($15)
constexpr std::uint32_t lw_t0_dcr = 0x8DC80000u;       // lw $8, 0($14)
constexpr std::uint32_t lw_t0_ibs = 0x8DC81000u;       // lw $8, 0x1000($14)
constexpr std::uint32_t lw_t1_unaligned = 0x8C090001u; // lw $9, 1($0)
constexpr std::uint32_t mfc0_t0_debug = 0x4008B800u;
constexpr std::uint32_t mtc0_t0_debug = 0x4088B800u;
constexpr std::uint32_t mfc0_t0_depc = 0x4008C000u;
constexpr std::uint32_t mtc0_t0_depc = 0x4088C000u;
constexpr std::uint32_t ori_t0_sst = 0x35080100u;    // ori $8, $8, 0x100
constexpr std::uint32_t xori_t0_sst = 0x39080100u;   // xori $8, $8, 0x100
constexpr std::uint32_t addiu_v0_1 = 0x24420001u;    // addiu $2, $2, 1
constexpr std::uint32_t back_from_208 = 0x1000FFFDu; // beq $0, $0, 0xFF200200 (at 0xFF200208)
constexpr std::uint32_t branch_to_self = 0x1000FFFFu;
constexpr std::uint32_t deret = 0x4200001Fu;
constexpr std::uint32_t sdbbp = 0x7000003Fu;
constexpr std::uint32_t nop = 0;

constexpr std::uint32_t program = 0x80000100u;

// A 32-bit core's address as the unit reports it.
constexpr std::uint64_t sx(std::uint32_t address) {
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>(address)));
}
// Debug: DM, CountDM, EJTAG version 3 and the DINT cause.
constexpr std::uint32_t debug_after_ejtag_brk = 0x42018020u;

// A MIPS32 core with 1 MiB of RAM and the boot ROM, and its debug unit.
struct board {
    explicit board(cpu_byte_order order = cpu_byte_order::big, debug_unit_config config = {})
        : cpu(find_cpu_profile("24Kf", order)), on_board(cpu), unit(on_board, config) {
        cpu.map_ram(0, 0x100000);
        cpu.map_ram(0x1FC00000, 0x10000);
    }

    std::uint32_t psz() const { return (unit.control() >> 29) & 3u; }

    // EjtagBrk with the program at pc.
    void halt_at(std::uint32_t pc) {
        cpu.set_pc(pc);
        unit.write_control(halt);
    }
    // Answers the pending fetch of address with word.
    void feed(std::uint32_t address, std::uint32_t word) {
        ASSERT_EQ(unit.control() & (ejtag_control::pracc | ejtag_control::prnw),
                  ejtag_control::pracc);
        ASSERT_EQ(unit.address(), sx(address));
        unit.write_data(word);
        unit.write_control(complete);
    }
    void feed_all(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        for (std::uint32_t word : words) {
            feed(address, word);
            address += 4;
        }
    }
    // The value of the pending store to address.
    std::uint64_t take_store(std::uint32_t address) {
        EXPECT_EQ(unit.control() & (ejtag_control::pracc | ejtag_control::prnw),
                  ejtag_control::pracc | ejtag_control::prnw);
        EXPECT_EQ(unit.address(), sx(address));
        const std::uint64_t value = unit.data();
        unit.write_control(complete);
        return value;
    }

    unicorn_cpu cpu;
    unicorn_board_cpu on_board;
    debug_unit unit;
};

TEST(DebugUnit, EjtagBrkEntersDebugModeAtTheProbeVector) {
    board b;
    b.halt_at(program);

    // Rocc, Psz word, PrAcc (a fetch), ProbEn, ProbTrap and DM; EjtagBrk cleared by the entry.
    EXPECT_EQ(b.unit.control(), 0xC004C008u);
    EXPECT_EQ(b.unit.address(), sx(0xFF200200u));
    EXPECT_EQ(b.unit.depc(), sx(program));
    EXPECT_EQ(b.unit.debug_register_value(), debug_after_ejtag_brk);
    EXPECT_FALSE(b.unit.runnable());
}

TEST(DebugUnit, ReadsAGeneralRegisterThroughAStoreToDmseg) {
    board b;
    b.cpu.set_gpr(8, 0xCAFEF00Du);
    b.halt_at(program);

    b.feed_all(0xFF200200u, {lui_t7_ff20, sw_t0_1000});
    EXPECT_EQ(b.psz(), 2u);
    EXPECT_EQ(b.take_store(0xFF201000u), 0xCAFEF00Du);
    // The sequence branches back to the vector and parks there.
    b.feed_all(0xFF200208u, {back_from_208, nop});
    EXPECT_EQ(b.unit.control() & (ejtag_control::pracc | ejtag_control::prnw),
              ejtag_control::pracc);
    EXPECT_EQ(b.unit.address(), sx(0xFF200200u));
    EXPECT_EQ(b.cpu.gpr(8), 0xCAFEF00Du);
}

TEST(DebugUnit, LoadsFromDmsegTakeTheProbesData) {
    board b;
    b.halt_at(program);
    b.feed_all(0xFF200200u, {lui_t7_ff20, lw_t1_1004});

    EXPECT_EQ(b.unit.control() & (ejtag_control::pracc | ejtag_control::prnw),
              ejtag_control::pracc);
    EXPECT_EQ(b.unit.address(), sx(0xFF201004u));
    b.unit.write_data(0x12345678u);
    b.unit.write_control(complete);

    EXPECT_EQ(b.cpu.gpr(9), 0x12345678u);
    EXPECT_EQ(b.unit.address(), sx(0xFF200208u));
}

TEST(DebugUnit, SubWordAccessesUseTheByteLanesOfTheCoresByteOrder) {
    struct lane_case {
        cpu_byte_order order;
        std::uint32_t instruction;
        std::uint32_t address;
        bool store;
        std::uint32_t psz;
        // Store: $8 before and the Data register seen. Load: the Data register given and $9.
        std::uint32_t register_value;
        std::uint32_t data;
    };
    const lane_case cases[] = {
        {cpu_byte_order::big, sb_t0_1001, 0xFF201001u, true, 0, 0x000000ABu, 0x00AB0000u},
        {cpu_byte_order::big, sh_t0_1002, 0xFF201002u, true, 1, 0x0000BEEFu, 0x0000BEEFu},
        {cpu_byte_order::big, lb_t1_1003, 0xFF201003u, false, 0, 0xFFFFFF84u, 0x11223384u},
        {cpu_byte_order::big, lhu_t1_1002, 0xFF201002u, false, 1, 0x0000BEEFu, 0x1122BEEFu},
        {cpu_byte_order::little, sb_t0_1001, 0xFF201001u, true, 0, 0x000000ABu, 0x0000AB00u},
        {cpu_byte_order::little, sh_t0_1002, 0xFF201002u, true, 1, 0x0000BEEFu, 0xBEEF0000u},
        {cpu_byte_order::little, lb_t1_1003, 0xFF201003u, false, 0, 0xFFFFFF84u, 0x84223311u},
        {cpu_byte_order::little, lhu_t1_1002, 0xFF201002u, false, 1, 0x0000BEEFu, 0xBEEF1122u},
    };
    for (const lane_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.instruction << " order " << static_cast<int>(c.order));
        board b(c.order);
        b.cpu.set_gpr(8, c.register_value);
        b.halt_at(program);
        b.feed_all(0xFF200200u, {lui_t7_ff20, c.instruction});
        EXPECT_EQ(b.psz(), c.psz);
        if (c.store) {
            EXPECT_EQ(b.take_store(c.address), c.data);
        } else {
            EXPECT_EQ(b.unit.address(), sx(c.address));
            b.unit.write_data(c.data);
            b.unit.write_control(complete);
            EXPECT_EQ(b.cpu.gpr(9), c.register_value);
        }
        EXPECT_EQ(b.unit.address(), sx(0xFF200208u));
    }
}

TEST(DebugUnit, AnExceptionInDebugModeReentersAtTheVectorKeepingDepc) {
    struct exception_case {
        std::uint32_t instruction;
        std::uint32_t code;
    };
    const exception_case cases[] = {{sdbbp, 9}, {lw_t1_unaligned, 4}};
    for (const exception_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.instruction);
        board b;
        b.halt_at(program);
        b.feed_all(0xFF200200u, {nop, c.instruction});

        EXPECT_EQ(b.unit.address(), sx(0xFF200200u));
        EXPECT_NE(b.unit.control() & ejtag_control::dm, 0u);
        EXPECT_EQ((b.unit.debug_register_value() >> 10) & 0x1Fu, c.code);
        EXPECT_EQ(b.unit.depc(), sx(program));
    }
}

TEST(DebugUnit, WithoutProbTrapDebugCodeRunsFromTheNormalVector) {
    board b;
    // At 0xBFC00480: lui $15, 0xFF20; sw $8, 0x1000($15); then a loop.
    const std::uint32_t rom_vector = 0x1FC00480u;
    b.cpu.write_word(rom_vector, lui_t7_ff20);
    b.cpu.write_word(rom_vector + 4, sw_t0_1000);
    b.cpu.write_word(rom_vector + 8, branch_to_self);
    b.cpu.write_word(rom_vector + 12, nop);
    b.cpu.set_gpr(8, 0x0BADC0DEu);
    b.cpu.set_pc(program);

    // EjtagBrk with ProbEn only.
    b.unit.write_control(0x80009000u);

    EXPECT_EQ(b.take_store(0xFF201000u), 0x0BADC0DEu);
    EXPECT_EQ(b.unit.depc(), sx(program));
}

TEST(DebugUnit, RunawayDebugCodeRunsOneBudgetPerPollAndShowsNoAccess) {
    debug_unit_config config;
    config.step_budget = 100;
    board b(cpu_byte_order::big, config);
    b.cpu.write_word(0x1FC00480u, branch_to_self);
    b.cpu.write_word(0x1FC00484u, nop);
    b.cpu.set_pc(program);
    b.unit.write_control(0x80009000u);

    EXPECT_EQ(b.unit.steps(), 100u);
    EXPECT_EQ(b.unit.control() & (ejtag_control::pracc | ejtag_control::dm), ejtag_control::dm);
    b.unit.poll();
    EXPECT_EQ(b.unit.steps(), 200u);
    EXPECT_FALSE(b.unit.access_pending());
}

TEST(DebugUnit, DeretWithSingleStepRunsOneInstructionAndComesBack) {
    board b;
    for (std::uint32_t i = 0; i < 4; ++i) {
        b.cpu.write_word(0x100 + 4 * i, addiu_v0_1);
    }
    b.cpu.set_gpr(2, 0);
    b.halt_at(program);

    // Debug.SSt on, then DERET.
    b.feed_all(0xFF200200u, {mfc0_t0_debug, ori_t0_sst, mtc0_t0_debug, deret});

    EXPECT_EQ(b.cpu.gpr(2), 1u);
    EXPECT_EQ(b.unit.depc(), sx(program + 4));
    EXPECT_EQ(b.unit.debug_register_value() & (debug_register::dm | debug_register::dss |
                                               debug_register::sst | debug_register::dint),
              debug_register::dm | debug_register::dss | debug_register::sst);
    EXPECT_EQ(b.unit.address(), sx(0xFF200200u));

    // SSt off, DERET: the program goes on at DEPC.
    b.feed_all(0xFF200200u, {mfc0_t0_debug, xori_t0_sst, mtc0_t0_debug, deret});
    EXPECT_TRUE(b.unit.runnable());
    EXPECT_EQ(b.unit.control() & (ejtag_control::dm | ejtag_control::pracc), 0u);
    EXPECT_EQ(b.cpu.pc(), program + 4);
    EXPECT_EQ(b.cpu.gpr(2), 1u);
}

TEST(DebugUnit, DebugCodeReadsAndWritesDepc) {
    board b;
    b.cpu.set_gpr(8, program + 8);
    b.halt_at(program);

    b.feed_all(0xFF200200u, {mtc0_t0_depc, nop, mfc0_t0_depc, lui_t7_ff20, sw_t0_1000});
    EXPECT_EQ(b.take_store(0xFF201000u), program + 8);
    b.feed_all(0xFF200214u, {deret});
    EXPECT_EQ(b.cpu.pc(), program + 8);
    EXPECT_TRUE(b.unit.runnable());
}

TEST(DebugUnit, DrsegHoldsTheDebugControlRegisterAndNoBreakpoints) {
    struct dcr_case {
        cpu_byte_order order;
        // ENM for big-endian cores, IntE, NMIE, SRstE and ProbEn.
        std::uint32_t dcr;
    };
    for (const dcr_case& c :
         {dcr_case{cpu_byte_order::big, 0x2000001Bu}, dcr_case{cpu_byte_order::little, 0x1Bu}}) {
        board b(c.order);
        b.cpu.set_gpr(8, 0xFFFFFFFFu);
        b.halt_at(program);
        b.feed_all(0xFF200200u, {lui_t6_ff30, lw_t0_dcr, lui_t7_ff20, sw_t0_1000});
        EXPECT_EQ(b.take_store(0xFF201000u), c.dcr);
        b.feed_all(0xFF200210u, {lw_t0_ibs, sw_t0_1000});
        EXPECT_EQ(b.take_store(0xFF201000u), 0u);
    }
}

TEST(DebugUnit, ControlWritesFollowTheRegistersAccessRules) {
    struct write_case {
        std::uint32_t written;
        std::uint32_t read;
    };
    // From the state after power-up (Rocc only), one write each.
    const write_case cases[] = {
        // PrAcc written 1 with nothing pending reads 0; Rocc written 1 stays.
        {neutral, 0x8000C000u},
        // Rocc cleared only by writing 0.
        {0x0000C000u, 0x0000C000u},
        // Read-only bits (Psz, VPED, Doze, Halt, PRnW, PrAcc, ISAOnDebug, DM) do not stick.
        {0xE0EC2008u, 0x80000000u},
        // PerRst is read/write.
        {0x80100000u, 0x80100000u},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.written);
        board b;
        b.unit.write_control(c.written);
        EXPECT_EQ(b.unit.control(), c.read);
    }

    // A pending access stays pending while PrAcc is written 1, and Rocc stays cleared.
    board b;
    b.halt_at(program);
    b.unit.write_control(0x0004C000u);
    b.unit.write_control(neutral);
    EXPECT_EQ(b.unit.control(), 0x4004C008u);
    EXPECT_EQ(b.unit.address(), sx(0xFF200200u));
}

TEST(DebugUnit, ResetTakesTheEjtagBootIndication) {
    struct boot_case {
        const char* name;
        bool ejtag_boot;
        bool normal_boot_after;
        bool tap_reset_after;
        bool debug_mode;
        std::uint32_t control;
    };
    const boot_case cases[] = {
        // Rocc, Psz word, PrAcc, ProbEn, ProbTrap, DM.
        {"EJTAGBOOT", true, false, false, true, 0xC004C008u},
        {"NORMALBOOT", true, true, false, false, 0x80000000u},
        {"TAP reset", true, false, true, false, 0x80000000u},
        {"never set", false, false, false, false, 0x80000000u},
    };
    for (const boot_case& c : cases) {
        SCOPED_TRACE(c.name);
        board b;
        b.cpu.set_pc(program);
        b.unit.write_control(0x0000C000u);
        b.unit.set_boot_indication(c.ejtag_boot);
        if (c.normal_boot_after) {
            b.unit.set_boot_indication(false);
        }
        if (c.tap_reset_after) {
            b.unit.tap_reset();
        }
        b.unit.set_hard_reset(true);
        EXPECT_TRUE(b.unit.in_reset());
        EXPECT_FALSE(b.unit.runnable());
        b.unit.set_hard_reset(false);

        EXPECT_EQ(b.unit.control(), c.control);
        EXPECT_EQ(b.unit.in_debug_mode(), c.debug_mode);
        if (c.debug_mode) {
            EXPECT_EQ(b.unit.depc(), sx(0xBFC00000u));
            EXPECT_EQ(b.unit.address(), sx(0xFF200200u));
        } else {
            EXPECT_EQ(b.cpu.pc(), 0xBFC00000u);
            EXPECT_TRUE(b.unit.runnable());
        }
    }
}

TEST(DebugUnit, ProcessorResetThroughControlHoldsTheCoreUntilReleased) {
    board b;
    b.halt_at(program);
    b.unit.write_control(0x0001C000u); // PrRst
    EXPECT_TRUE(b.unit.in_reset());
    EXPECT_EQ(b.unit.control() & (ejtag_control::rocc | ejtag_control::dm | ejtag_control::pracc),
              ejtag_control::rocc);
    b.unit.write_control(0x0000C000u);
    EXPECT_FALSE(b.unit.in_reset());
    EXPECT_EQ(b.cpu.pc(), 0xBFC00000u);
    EXPECT_EQ(b.unit.control(), 0x80000000u);
}

TEST(DebugUnit, TheDintLineEntersDebugModeOnItsRisingEdge) {
    board b;
    b.cpu.set_pc(program);
    b.unit.write_control(0x0000C000u);
    b.unit.set_debug_interrupt(true);

    EXPECT_EQ(b.unit.debug_register_value() & (debug_register::dm | debug_register::dint),
              debug_register::dm | debug_register::dint);
    EXPECT_EQ(b.unit.depc(), sx(program));
    EXPECT_EQ(b.unit.address(), sx(0xFF200200u));
}

TEST(DebugUnit, DmsegAccessesWaitUnseenUntilProbEnIsSet) {
    board b;
    b.cpu.set_pc(program);
    // EjtagBrk and ProbTrap without ProbEn.
    b.unit.write_control(0x80005000u);
    EXPECT_TRUE(b.unit.in_debug_mode());
    EXPECT_EQ(b.unit.control() & ejtag_control::pracc, 0u);

    b.unit.write_control(neutral);
    EXPECT_NE(b.unit.control() & ejtag_control::pracc, 0u);
    EXPECT_EQ(b.unit.address(), sx(0xFF200200u));
}

// The 64-bit profile, on the MIPS64 core. MIPS64 release 6 words (GNU as,
// mipsisa64r6el-linux-gnuabi64); lui $15, 0xFF20 is the MIPS32 word above, and the MIPS32 release
// 2 SDBBP a removed SPECIAL2 encoding, Reserved Instruction on release 6.
constexpr std::uint32_t lui_a4_ff30 = 0x3C08FF30u;    // lui $8, 0xFF30
constexpr std::uint32_t ld_a5_dcr = 0xDD090000u;      // ld $9, 0($8)
constexpr std::uint32_t lw_a6_dcr = 0x8D0A0000u;      // lw $10, 0($8)
constexpr std::uint32_t lw_a6_dcr_4 = 0x8D0A0004u;    // lw $10, 4($8)
constexpr std::uint32_t sd_a5_1000 = 0xFDE91000u;     // sd $9, 0x1000($15)
constexpr std::uint32_t sd_a6_1000 = 0xFDEA1000u;     // sd $10, 0x1000($15)
constexpr std::uint32_t sd_a4_1000 = 0xFDE81000u;     // sd $8, 0x1000($15)
constexpr std::uint32_t dmfc0_a4_debug = 0x4028B800u; // dmfc0 $8, Debug
constexpr std::uint32_t dmfc0_a4_depc = 0x4028C000u;  // dmfc0 $8, DEPC

class DebugUnit64 : public ::testing::TestWithParam<bool> {
protected:
    DebugUnit64() : cpu(GetParam(), 1u << 20), unit(cpu) {}

    bool big() const { return GetParam(); }
    // The lane of a word in Data (see debug_unit.h), worked out from the address.
    unsigned word_lane(std::uint64_t address) const {
        return (((address & 4u) != 0) != big()) ? 32 : 0;
    }
    void feed(std::uint32_t word) {
        ASSERT_TRUE(unit.access_pending());
        ASSERT_EQ(unit.control() & (ejtag_control::prnw | ejtag_control::psz_mask),
                  2u << ejtag_control::psz_shift);
        unit.write_data(std::uint64_t{word} << word_lane(unit.address()));
        unit.write_control(complete);
    }
    void feed_all(const std::vector<std::uint32_t>& words) {
        for (std::uint32_t word : words) {
            feed(word);
        }
    }
    // A pending doubleword store's value.
    std::uint64_t take_doubleword() {
        EXPECT_EQ(unit.control() & (ejtag_control::prnw | ejtag_control::psz_mask),
                  ejtag_control::prnw | (psz_doubleword << ejtag_control::psz_shift));
        const std::uint64_t value = unit.data();
        unit.write_control(complete);
        return value;
    }

    mips64_board_cpu cpu;
    debug_unit unit;
};

TEST_P(DebugUnit64, DrsegRegistersAreDoublewords) {
    unit.write_control(halt);
    ASSERT_EQ(unit.address(), debug_vector);
    // DCR: ENM on a big-endian core, IntE, NMIE, SRstE, ProbEn.
    const std::uint64_t dcr = big() ? 0x2000001Bu : 0x0000001Bu;
    EXPECT_EQ(unit.dcr(), dcr);
    feed_all({lui_t7_ff20, lui_a4_ff30, ld_a5_dcr, sd_a5_1000});
    EXPECT_EQ(take_doubleword(), dcr);
    // A word load reads its half: offset 0 is the high half on a big-endian core.
    feed_all({lw_a6_dcr, sd_a6_1000});
    EXPECT_EQ(take_doubleword(), big() ? 0u : dcr);
    feed_all({lw_a6_dcr_4, sd_a6_1000});
    EXPECT_EQ(take_doubleword(), big() ? dcr : 0u);
}

TEST_P(DebugUnit64, AnExceptionInDebugModeGoesBackToTheVector) {
    unit.write_control(halt);
    const std::uint64_t depc = unit.depc();
    feed_all({lui_t7_ff20, sdbbp});
    EXPECT_EQ(unit.address(), debug_vector);
    EXPECT_EQ((unit.debug_register_value() & debug_register::dexccode_mask) >>
                  debug_register::dexccode_shift,
              static_cast<std::uint32_t>(mips_exc::reserved_instruction));
    EXPECT_EQ(unit.depc(), depc);
    EXPECT_TRUE(unit.in_debug_mode());
}

TEST_P(DebugUnit64, AnSdbbpInADelaySlotSetsDbdAndDepcAtTheBranch) {
    // b .+12; sdbbp (delay slot) at kseg0 0xFFFFFFFF80001000.
    ASSERT_TRUE(cpu.memory().store(0x1000, 4, 0x10000002u));
    ASSERT_TRUE(cpu.memory().store(0x1004, 4, 0x0000000Eu));
    cpu.set_pc(0xFFFFFFFF80001000u);
    unit.write_control(neutral);
    const board_outcome stop = cpu.run();
    ASSERT_EQ(stop.reason, board_stop::sdbbp);
    unit.enter_debug_from_sdbbp(stop);

    feed_all({lui_t7_ff20, dmfc0_a4_debug, sd_a4_1000});
    // Debug reads sign-extended: DBD (bit 31), DM, CountDM, EJTAG 3.1, DBp.
    EXPECT_EQ(take_doubleword(), 0xFFFFFFFFC2018002u);
    feed_all({dmfc0_a4_depc, sd_a4_1000});
    EXPECT_EQ(take_doubleword(), 0xFFFFFFFF80001000u);
}

TEST_P(DebugUnit64, WithoutProbEnADmsegFetchWaitsUnseen) {
    unit.write_control(0x80005000u); // EjtagBrk, ProbTrap
    EXPECT_TRUE(unit.in_debug_mode());
    EXPECT_FALSE(unit.access_pending());
    EXPECT_EQ(unit.control() & ejtag_control::pracc, 0u);
    unit.write_control(neutral);
    EXPECT_TRUE(unit.access_pending());
    EXPECT_EQ(unit.address(), debug_vector);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DebugUnit64, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

// ---- hardware breakpoints ----

constexpr std::uint32_t i_type(unsigned op, unsigned rs, unsigned rt, std::uint32_t immediate) {
    return (op << 26) | (rs << 21) | (rt << 16) | (immediate & 0xFFFFu);
}
constexpr unsigned t0 = 8;
constexpr unsigned t1 = 9;
constexpr unsigned t7 = 15;

// The program the comparators watch, at kseg0 0x80000100 (t7 holds 0x80000000):
constexpr std::uint32_t watched_program[] = {
    i_type(0x0F, 0, t7, 0x8000), // 100 lui   t7, 0x8000
    i_type(0x09, 0, t0, 0x1234), // 104 addiu t0, zero, 0x1234
    i_type(0x2B, t7, t0, 0x200), // 108 sw    t0, 0x200(t7)
    i_type(0x23, t7, t1, 0x200), // 10c lw    t1, 0x200(t7)
    i_type(0x28, t7, t0, 0x205), // 110 sb    t0, 0x205(t7)
    i_type(0x24, t7, t1, 0x206), // 114 lbu   t1, 0x206(t7)
    i_type(0x04, 0, 0, 2),       // 118 beq   zero, zero, 124
    i_type(0x29, t7, t0, 0x20A), // 11c sh    t0, 0x20a(t7)   (delay slot)
    i_type(0x2B, t7, t0, 0x210), // 120 sw    t0, 0x210(t7)   (never runs)
    i_type(0x04, 0, 0, 0xFFFF),  // 124 beq   zero, zero, 124
    nop,                         // 128
};

// drseg offsets of the comparator registers of comparator 0; comparator n's are 0x100 n further.
constexpr std::uint32_t iba = 0x1100;
constexpr std::uint32_t ibm = 0x1108;
constexpr std::uint32_t ibasid = 0x1110;
constexpr std::uint32_t ibc = 0x1118;
constexpr std::uint32_t dba = 0x2100;
constexpr std::uint32_t dbm = 0x2108;
constexpr std::uint32_t dbc = 0x2118;
constexpr std::uint32_t dbv = 0x2120;
constexpr std::uint32_t comparator(std::uint32_t first, unsigned n) {
    return first + 0x100 * n;
}

// Control bits: BE, IVM, TE, NoLB, NoSB, ASIDuse; BLM and BAI of lane i.
constexpr std::uint32_t be = 1u << 0;
constexpr std::uint32_t ivm = 1u << 1;
constexpr std::uint32_t te = 1u << 2;
constexpr std::uint32_t no_lb = 1u << 12;
constexpr std::uint32_t no_sb = 1u << 13;
constexpr std::uint32_t asid_use = 1u << 23;
constexpr std::uint32_t blm(unsigned lanes) {
    return lanes << 4;
}
constexpr std::uint32_t bai(unsigned lanes) {
    return lanes << 14;
}
// Every lane masked from the value compare: the address alone decides.
constexpr std::uint32_t any_value = blm(0xF);

// A 24Kf core with four instruction and two data comparators.
debug_unit_config with_comparators() {
    debug_unit_config config;
    config.instruction_triggers = 4;
    config.data_triggers = 2;
    return config;
}

// A board whose core runs watched_program under the comparators, with the probe attached.
struct watched_board : board {
    explicit watched_board(cpu_byte_order order) : board(order, with_comparators()) {
        for (std::uint32_t i = 0; i < std::size(watched_program); ++i) {
            cpu.write_word(0x100 + 4 * i, watched_program[i]);
        }
        for (std::uint32_t address = 0x200; address < 0x220; address += 4) {
            cpu.write_word(address, 0);
        }
        unit.write_control(neutral);
        cpu.set_pc(program);
    }
    // The lane of the byte at offset k of a word.
    unsigned lane(unsigned k) const { return big() ? 3 - k : k; }
    bool big() const { return cpu.big_endian(); }
    // Runs the program as its core would (board_core.h): a break or an SDBBP enters debug mode.
    void run() {
        const board_outcome outcome = on_board.run_slice(64);
        unit.enter_debug_on(outcome);
    }
};

TEST(DebugUnitTriggers, ComparatorsStopTheProgramBeforeTheMatchingInstruction) {
    struct match_case {
        const char* what;
        // drseg offset and value pairs, lane numbers worked out for the core's byte order.
        std::function<std::vector<std::pair<std::uint32_t, std::uint32_t>>(const watched_board&)>
            setup;
        // The instruction the core stops before (0: it runs on), the Debug cause bit, and the
        // break status the two status registers show.
        std::uint32_t stop;
        std::uint32_t cause;
        std::uint32_t ibs_status;
        std::uint32_t dbs_status;
    };
    using writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    const match_case cases[] = {
        {"fetch",
         [](const watched_board&) {
             return writes{{comparator(iba, 0), 0x80000110}, {comparator(ibc, 0), be}};
         },
         0x80000110, debug_register::dib, 1u << 0, 0},
        {"fetch on comparator 3, masked low bits",
         [](const watched_board&) {
             return writes{{comparator(iba, 3), 0x80000114},
                           {comparator(ibm, 3), 0xC},
                           {comparator(ibc, 3), be}};
         },
         0x80000110, debug_register::dib, 1u << 3, 0},
        {"fetch with a matching ASID",
         [](const watched_board&) {
             return writes{{comparator(iba, 1), 0x8000010C},
                           {comparator(ibasid, 1), 0},
                           {comparator(ibc, 1), be | asid_use}};
         },
         0x8000010C, debug_register::dib, 1u << 1, 0},
        {"fetch with another ASID never matches",
         [](const watched_board&) {
             return writes{{comparator(iba, 1), 0x8000010C},
                           {comparator(ibasid, 1), 5},
                           {comparator(ibc, 1), be | asid_use}};
         },
         0, 0, 0, 0},
        {"trigger enable only: status, no break",
         [](const watched_board&) {
             return writes{{comparator(iba, 2), 0x80000108}, {comparator(ibc, 2), te}};
         },
         0, 0, 1u << 2, 0},
        {"store",
         [](const watched_board&) {
             return writes{{comparator(dba, 0), 0x80000200}, {comparator(dbc, 0), be | any_value}};
         },
         0x80000108, debug_register::ddbs, 0, 1u << 0},
        {"load only (NoSB)",
         [](const watched_board&) {
             return writes{{comparator(dba, 0), 0x80000200},
                           {comparator(dbc, 0), be | no_sb | any_value}};
         },
         0x8000010C, debug_register::ddbl, 0, 1u << 0},
        {"loads and stores excluded",
         [](const watched_board&) {
             return writes{{comparator(dba, 0), 0x80000200},
                           {comparator(dbc, 0), be | no_sb | no_lb | any_value}};
         },
         0, 0, 0, 0},
        {"byte lane ignored by BAI: the byte store passes, the byte load at +2 stops",
         [](const watched_board& b) {
             return writes{{comparator(dba, 1), 0x80000204},
                           {comparator(dbc, 1), be | any_value | bai(1u << b.lane(1))}};
         },
         0x80000114, debug_register::ddbl, 0, 1u << 1},
        {"address mask",
         [](const watched_board&) {
             return writes{{comparator(dba, 1), 0x80000208},
                           {comparator(dbm, 1), 0xC},
                           {comparator(dbc, 1), be | no_lb | any_value}};
         },
         0x80000108, debug_register::ddbs, 0, 1u << 1},
        {"word value equal",
         [](const watched_board&) {
             return writes{{comparator(dba, 0), 0x80000200},
                           {comparator(dbv, 0), 0x1234},
                           {comparator(dbc, 0), be | blm(0)}};
         },
         0x80000108, debug_register::ddbs, 0, 1u << 0},
        {"word value different: neither the store nor the load",
         [](const watched_board&) {
             return writes{{comparator(dba, 0), 0x80000200},
                           {comparator(dbv, 0), 0x9999},
                           {comparator(dbc, 0), be}};
         },
         0, 0, 0, 0},
        {"value different, inverted compare",
         [](const watched_board&) {
             return writes{{comparator(dba, 0), 0x80000200},
                           {comparator(dbv, 0), 0x9999},
                           {comparator(dbc, 0), be | ivm}};
         },
         0x80000108, debug_register::ddbs, 0, 1u << 0},
        {"low lane masked by BLM: the rest equal",
         [](const watched_board&) {
             return writes{{comparator(dba, 0), 0x80000200},
                           {comparator(dbv, 0), 0x12FF},
                           {comparator(dbc, 0), be | blm(1)}};
         },
         0x80000108, debug_register::ddbs, 0, 1u << 0},
        {"byte value compared in its lane: the byte store",
         [](const watched_board& b) {
             const unsigned lane = b.lane(1);
             return writes{{comparator(dba, 0), 0x80000204},
                           {comparator(dbv, 0), 0x34u << (8 * lane)},
                           {comparator(dbc, 0), be | blm(0xF & ~(1u << lane))}};
         },
         0x80000110, debug_register::ddbs, 0, 1u << 0},
        {"load value equal to what the store left",
         [](const watched_board&) {
             return writes{{comparator(dba, 0), 0x80000200},
                           {comparator(dbv, 0), 0x1234},
                           {comparator(dbc, 0), be | no_sb}};
         },
         0x8000010C, debug_register::ddbl, 0, 1u << 0},
        {"instruction comparators win over data ones",
         [](const watched_board&) {
             return writes{{comparator(dba, 0), 0x80000200},
                           {comparator(dbc, 0), be | any_value},
                           {comparator(iba, 0), 0x80000108},
                           {comparator(ibc, 0), be}};
         },
         0x80000108, debug_register::dib, 1u << 0, 0},
    };
    for (cpu_byte_order order : {cpu_byte_order::big, cpu_byte_order::little}) {
        for (const match_case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.what
                         << (order == cpu_byte_order::big ? " (big-endian)" : " (little-endian)"));
            watched_board b(order);
            for (const auto& [offset, value] : c.setup(b)) {
                b.unit.triggers().write(offset, value);
            }
            b.run();
            EXPECT_EQ(b.unit.triggers().read(0x1000) & 0x7FFFu, c.ibs_status);
            EXPECT_EQ(b.unit.triggers().read(0x2000) & 0x7FFFu, c.dbs_status);
            const std::uint32_t causes = debug_register::dib | debug_register::ddbl |
                                         debug_register::ddbs | debug_register::dbp;
            if (c.stop == 0) {
                EXPECT_TRUE(b.unit.runnable());
                EXPECT_EQ(b.cpu.pc(), 0x80000124u);
                continue;
            }
            ASSERT_TRUE(b.unit.in_debug_mode());
            EXPECT_EQ(b.unit.debug_register_value() & (causes | debug_register::dbd), c.cause);
            EXPECT_EQ(b.unit.depc(), sx(c.stop));
            EXPECT_EQ(b.unit.address(), sx(0xFF200200u));
            // The instruction did not run: a stopped store left memory alone.
            if (c.stop == 0x80000108) {
                EXPECT_EQ(b.cpu.read_word(0x200), 0u);
            }
        }
    }
}

TEST(DebugUnitTriggers, ABreakInADelaySlotReportsTheBranch) {
    watched_board b(cpu_byte_order::big);
    // The halfword store in the delay slot at 0x8000011C.
    b.unit.triggers().write(comparator(dba, 1), 0x80000208);
    b.unit.triggers().write(comparator(dbc, 1), be | any_value);
    b.run();
    ASSERT_TRUE(b.unit.in_debug_mode());
    EXPECT_EQ(b.unit.debug_register_value() & (debug_register::dbd | debug_register::ddbs),
              debug_register::dbd | debug_register::ddbs);
    EXPECT_EQ(b.unit.depc(), sx(0x80000118u));
    EXPECT_EQ(b.cpu.read_word(0x208), 0u);
}

TEST(DebugUnitTriggers, DebugCodeProgramsTheComparatorsThroughDrseg) {
    for (cpu_byte_order order : {cpu_byte_order::big, cpu_byte_order::little}) {
        watched_board b(order);
        b.halt_at(program);
        constexpr unsigned t6 = 14;
        // DCR: InstBrk and DataBrk beside ENM (big-endian), IntE, NMIE, SRstE and ProbEn.
        b.feed_all(0xFF200200u, {lui_t6_ff30, lw_t0_dcr, lui_t7_ff20, sw_t0_1000});
        EXPECT_EQ(b.take_store(0xFF201000u),
                  (order == cpu_byte_order::big ? 0x2003001Bu : 0x0003001Bu));
        // IBS: ASIDsup and 4 comparators; DBS: ASIDsup and 2.
        b.feed_all(0xFF200210u, {lw_t0_ibs, sw_t0_1000});
        EXPECT_EQ(b.take_store(0xFF201000u), 0x44000000u);
        b.feed_all(0xFF200218u, {i_type(0x23, t6, t0, 0x2000), sw_t0_1000});
        EXPECT_EQ(b.take_store(0xFF201000u), 0x42000000u);
        // IBA0 := 0x80000110 with a halfword store of each half, IBC0 := BE and a reserved bit,
        // then read IBC0 back.
        b.cpu.set_gpr(t1, 0x8000);
        b.cpu.set_gpr(10, 0x0110);
        const unsigned high = b.big() ? 0x1100 : 0x1102;
        b.feed_all(0xFF200220u, {i_type(0x29, t6, t1, high), i_type(0x29, t6, 10, high ^ 2)});
        b.cpu.set_gpr(t1, be | (1u << 11));
        b.feed_all(0xFF200228u,
                   {i_type(0x2B, t6, t1, 0x1118), i_type(0x23, t6, t0, 0x1118), sw_t0_1000});
        EXPECT_EQ(b.take_store(0xFF201000u), be);
        EXPECT_EQ(b.unit.triggers().read(comparator(iba, 0)), 0x80000110u);
        // DERET: the program stops at the comparator's instruction.
        b.feed_all(0xFF200234u, {deret});
        const board_outcome outcome = b.on_board.run_slice(64);
        EXPECT_EQ(outcome.reason, board_stop::hardware_break);
        EXPECT_EQ(outcome.pc, sx(0x80000110u));
        b.unit.enter_debug_on(outcome);
        // The status bit clears by writing 0 and stays when written 1.
        b.cpu.set_gpr(t1, 0x7FFF);
        b.feed_all(0xFF200200u, {i_type(0x2B, t6, t1, 0x1000), lw_t0_ibs, lui_t7_ff20, sw_t0_1000});
        EXPECT_EQ(b.take_store(0xFF201000u), 0x44000001u);
        b.feed_all(0xFF200210u, {i_type(0x2B, t6, 0, 0x1000), lw_t0_ibs, sw_t0_1000});
        EXPECT_EQ(b.take_store(0xFF201000u), 0x44000000u);
    }
}

TEST(DebugUnitTriggers, ASingleStepOfAWatchedInstructionBreaksBeforeIt) {
    watched_board b(cpu_byte_order::little);
    b.unit.triggers().write(comparator(iba, 0), 0x80000100);
    b.unit.triggers().write(comparator(ibc, 0), be);
    b.cpu.set_gpr(t7, 0x55);
    b.halt_at(program);
    b.feed_all(0xFF200200u, {mfc0_t0_debug, ori_t0_sst, mtc0_t0_debug, deret});
    // The break comes before the stepped instruction runs, and the step's cause stays clear.
    EXPECT_EQ(b.cpu.gpr(t7), 0x55u);
    EXPECT_EQ(b.unit.depc(), sx(program));
    EXPECT_EQ(b.unit.debug_register_value() & (debug_register::dib | debug_register::dss),
              debug_register::dib);
}

TEST(DebugUnitTriggers, AResetDisablesEveryComparator) {
    watched_board b(cpu_byte_order::big);
    b.unit.triggers().write(comparator(iba, 0), 0x80000110);
    b.unit.triggers().write(comparator(ibc, 0), be);
    b.unit.triggers().write(comparator(dbc, 1), te | no_lb);
    b.unit.set_hard_reset(true);
    b.unit.set_hard_reset(false);
    EXPECT_EQ(b.unit.triggers().read(comparator(ibc, 0)), 0u);
    EXPECT_EQ(b.unit.triggers().read(comparator(dbc, 1)), 0u);
    EXPECT_EQ(b.unit.triggers().read(comparator(iba, 0)), 0x80000110u);
    EXPECT_FALSE(b.unit.triggers().armed());
}

} // namespace
} // namespace xq_testing
