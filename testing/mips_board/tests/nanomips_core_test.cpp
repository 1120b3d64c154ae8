// The nanoMIPS core of the board (the "I7200" profile on Unicorn's I7200 model): its
// identification words, its debug code fed through the debug unit as a probe feeds it, and its
// program stepped and run. No nanoMIPS tool chain exists here: the instruction words are
// hand-encoded from the nanoMIPS32 instruction formats (each written below as the ISA writes it,
// first halfword in bits 31..16, with its fields), and what Unicorn's model does with them is
// the oracle.

#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/debug_unit.h"
#include "testing/mips_board/tests/probe_feed.h"
#include "testing/mips_board/unicorn_board_cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unicorn/unicorn.h>
#include <utility>
#include <vector>

namespace xq_testing {
namespace {

constexpr std::uint32_t halt = 0x8004D000u;
constexpr std::uint64_t debug_vector = 0xFFFFFFFFFF200200u;
constexpr std::uint64_t debug_start = 0xFFFFFFFFFF200204u;
constexpr std::uint32_t isa_on_debug = 1u << 13;
constexpr std::uint32_t nanomips_on_debug = 1u << 11;

// nanoMIPS32 words.
// Two NOP[16] (ADDIU[RS5] $0, 0: 100100 00000 0 1000), the same in either halfword order.
constexpr std::uint32_t two_nops = 0x90089008u;
// LUI[48 no] $15, 0xFF200 (P.LUI 111000, rt 01111, s[20:12] 0, s[30:21] 0x3F9 in 11..2, s[31]
// in bit 0): $15 = 0xFF200000.
constexpr std::uint32_t lui_15_ff200 = 0xE1E00FE5u;
// LUI $8, 0x80000: $8 = 0x80000000.
constexpr std::uint32_t lui_8_80000 = 0xE1000001u;
// ADDIU[32] $8, $8, 0x1000 (000000 01000 01000 u16).
constexpr std::uint32_t addiu_8_8_1000 = 0x01081000u;
// ADDIU[32] $8, $0, 0xA5.
constexpr std::uint32_t addiu_8_0_a5 = 0x010000A5u;
// MFC0 $8, DEPC / Debug / PRId; MTC0 $8, DEPC / Debug (POOL32A0 001000 rt c0s sel x minor 000;
// MFC0 minor 0000110, MTC0 0001110).
constexpr std::uint32_t mfc0_8_depc = 0x21180030u;
constexpr std::uint32_t mtc0_8_depc = 0x21180070u;
constexpr std::uint32_t mfc0_8_debug = 0x21170030u;
constexpr std::uint32_t mtc0_8_debug = 0x21170070u;
constexpr std::uint32_t mfc0_8_prid = 0x210F0030u;
// ORI $8, $8, 0x100 (P.U12 100000, minor 0000, u12): Debug.SSt.
constexpr std::uint32_t ori_8_8_sst = 0x81080100u;
// SW $r, 0x100($15) / SB $8, 0x101($15) / LW $9, 0x104($15) (P.LS.U12 100001 rt rs op u12; SW
// 1001, SB 0001, LW 1000).
constexpr std::uint32_t sw_8_100_15 = 0x850F9100u;
constexpr std::uint32_t sb_8_101_15 = 0x850F1101u;
constexpr std::uint32_t lw_9_104_15 = 0x852F8104u;
constexpr std::uint32_t sw_9_100_15 = 0x852F9100u;
// SW $8, 0($9) (the kseg0 word $9 names).
constexpr std::uint32_t sw_8_0_9 = 0x85099000u;
// LUI $9, 0x80002 ($9 = 0x80002000).
constexpr std::uint32_t lui_9_80002 = 0xE1202001u;
// BEQC $0, $0, +4 and BNEC $0, $0, +4 (P.BR1 100010 / P.BR2 101010, rt rs 00 s[13:1] s[14]).
constexpr std::uint32_t beqc_taken_4 = 0x88000004u;
constexpr std::uint32_t bnec_untaken_4 = 0xA8000004u;
constexpr std::uint32_t deret = 0x2000E37Fu;
// SDBBP[32] 0 (P.RI 000000 00000 11 code).
constexpr std::uint32_t sdbbp = 0x00180000u;

// At kseg0 0x80001000: ADDIU $2, $0, 5; BC[32] +4 (over the next); ADDIU $3, $0, 7; ADDIU $4,
// $0, 9; ADDIU $5, $0, 1; BC[32] -4 (to itself: s[24:1] all ones, s[25] in bit 0).
const std::uint32_t program[] = {0x00400005u, 0x28000004u, 0x00600007u,
                                 0x00800009u, 0x00A00001u, 0x29FFFFFDu};

// The word a core of this byte order reads at the instruction's address: the first halfword
// at the lower address.
std::uint32_t in_memory(std::uint32_t word, bool big) {
    return big ? word : (word << 16) | (word >> 16);
}

std::string order_name(const ::testing::TestParamInfo<cpu_byte_order>& info) {
    return info.param == cpu_byte_order::big ? "big" : "little";
}

// Unicorn's I7200 model itself answers MFC0: the profile's words are what a program on it
// reads.
class NanomipsIdentification : public ::testing::TestWithParam<cpu_byte_order> {};

TEST_P(NanomipsIdentification, WordsAreWhatTheModelAnswers) {
    const bool big = GetParam() == cpu_byte_order::big;
    const cpu_profile& profile = find_cpu_profile("I7200", GetParam());
    EXPECT_EQ(profile.unicorn_model, UC_CPU_MIPS32_I7200);
    EXPECT_TRUE(profile.nanomips);
    EXPECT_EQ(std::string(profile.name), "I7200");
    uc_engine* uc = nullptr;
    ASSERT_EQ(uc_open(UC_ARCH_MIPS,
                      static_cast<uc_mode>(UC_MODE_MIPS32 |
                                           (big ? UC_MODE_BIG_ENDIAN : UC_MODE_LITTLE_ENDIAN)),
                      &uc),
              UC_ERR_OK);
    ASSERT_EQ(uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_I7200), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(uc, 0, 0x10000, UC_PROT_ALL), UC_ERR_OK);
    const auto read = [&](unsigned reg, unsigned sel) {
        const std::uint32_t mfc0_a0 = 0x20800030u | (reg << 16) | (sel << 11);
        const std::uint32_t word = in_memory(mfc0_a0, big);
        const std::uint8_t bytes[4] = {
            std::uint8_t(big ? word >> 24 : word), std::uint8_t(big ? word >> 16 : word >> 8),
            std::uint8_t(big ? word >> 8 : word >> 16), std::uint8_t(big ? word : word >> 24)};
        EXPECT_EQ(uc_mem_write(uc, 0x1000, bytes, 4), UC_ERR_OK);
        std::uint32_t a0 = 0xDEADBEEF;
        uc_reg_write(uc, UC_MIPS_REG_A0, &a0);
        EXPECT_EQ(uc_emu_start(uc, 0x80001000, 0x80001004, 0, 0), UC_ERR_OK);
        uc_reg_read(uc, UC_MIPS_REG_A0, &a0);
        return a0;
    };
    EXPECT_EQ(read(15, 0), profile.prid);
    for (unsigned sel = 0; sel < 6; ++sel) {
        EXPECT_EQ(read(16, sel), profile.config[sel]) << "Config" << sel;
    }
    uc_close(uc);
    // The debugger's nanoMIPS test holds: AR 2, ISA 1, MMAR 3 or more; EJTAG present.
    EXPECT_EQ((profile.config[0] >> 10) & 7u, 2u);
    EXPECT_EQ((profile.config[3] >> 14) & 3u, 1u);
    EXPECT_GE((profile.config[3] >> 18) & 7u, 3u);
    EXPECT_NE(profile.config[1] & cp0_config::config1_ep, 0u);
    EXPECT_EQ((profile.config[0] & cp0_config::config0_be) != 0, big);
    // The profile is not among those that run the board's MIPS32 programs.
    for (const cpu_profile& mips32 : cpu_profiles()) {
        EXPECT_NE(mips32.name, "I7200");
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, NanomipsIdentification,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little),
                         order_name);

// The board's debug logic on the nanoMIPS core, driven as a probe drives it.
class NanomipsBoardCpu : public ::testing::TestWithParam<cpu_byte_order> {
protected:
    NanomipsBoardCpu()
        : cpu(find_cpu_profile("I7200", GetParam())), board(cpu), unit(board, nanomips_unit()) {
        cpu.map_ram(0, 1u << 20);
        cpu.map_ram(0x1FC00000u, 0x10000u);
        cpu.write_word(0x1FC00000u, in_memory(0x29FFFFFDu, big()));
        for (std::size_t i = 0; i < std::size(program); ++i) {
            cpu.write_word(0x1000 + 4 * static_cast<std::uint32_t>(i),
                           in_memory(program[i], big()));
        }
        cpu.set_pc(0xBFC00000u);
    }
    static debug_unit_config nanomips_unit() {
        debug_unit_config config;
        config.nanomips = true;
        return config;
    }

    bool big() const { return GetParam() == cpu_byte_order::big; }
    // The words as the probe serves them: as the core reads them at their addresses.
    void feed_all(const std::vector<std::uint32_t>& words) {
        std::vector<std::uint32_t> served;
        for (std::uint32_t word : words) {
            served.push_back(in_memory(word, big()));
        }
        probe_feed::feed_all(unit, served);
    }
    std::pair<std::uint64_t, std::uint64_t> take_store() { return probe_feed::take_store(unit); }
    // Halts the core and feeds the pad at the debug vector: the core asks for the word after.
    void enter() {
        unit.write_control(halt);
        ASSERT_EQ(unit.address(), debug_vector);
        feed_all({two_nops});
        ASSERT_EQ(unit.address(), debug_start);
    }
    // Single-steps from DEPC: SSt set, DERET.
    void step() {
        feed_all({mfc0_8_debug, ori_8_8_sst, mtc0_8_debug, deret});
        ASSERT_EQ(unit.address(), debug_vector);
        feed_all({two_nops});
    }
    std::uint64_t register_through_dmseg(unsigned reg) {
        // SW $reg, 0x100($15)
        feed_all({lui_15_ff200, 0x840F9100u | (reg << 21)});
        return take_store().second;
    }

    unicorn_cpu cpu;
    unicorn_board_cpu board;
    debug_unit unit;
};

// ISAOnDebug always; the nanoMIPS bit in debug mode, where the probe reads it to choose the
// encoding of its debug code (a probe that looks for MIPS TAPs wants bit 11 clear of a running
// core).
TEST_P(NanomipsBoardCpu, TheControlRegisterNamesNanomipsDebugCode) {
    EXPECT_EQ(unit.control() & (isa_on_debug | nanomips_on_debug), isa_on_debug);
    unit.write_control(halt);
    EXPECT_EQ(unit.control() & (isa_on_debug | nanomips_on_debug),
              isa_on_debug | nanomips_on_debug);
}

TEST_P(NanomipsBoardCpu, DebugCodeReadsAndWritesRegistersAndMemory) {
    enter();
    // DEPC is the loop in the boot ROM.
    feed_all({lui_15_ff200, mfc0_8_depc, sw_8_100_15});
    EXPECT_EQ(take_store(),
              std::make_pair(std::uint64_t{0xFFFFFFFFFF200100u}, std::uint64_t{0xBFC00000u}));
    // A byte in its lane of the Data register.
    feed_all({addiu_8_0_a5, sb_8_101_15});
    EXPECT_EQ(take_store(), std::make_pair(std::uint64_t{0xFFFFFFFFFF200101u},
                                           std::uint64_t{big() ? 0x00A50000u : 0x0000A500u}));
    // A load from dmseg takes the probe's word; stored back, it is the same.
    feed_all({lw_9_104_15});
    EXPECT_EQ(unit.address(), 0xFFFFFFFFFF200104u);
    EXPECT_EQ(unit.control() & ejtag_control::prnw, 0u);
    unit.write_data(0x12345678u);
    unit.write_control(probe_feed::complete);
    feed_all({sw_9_100_15});
    EXPECT_EQ(take_store().second, 0x12345678u);
    EXPECT_EQ(cpu.gpr(9), 0x12345678u);
    // PRId from the profile; a store to RAM through kseg0 lands in memory.
    feed_all({mfc0_8_prid});
    EXPECT_EQ(cpu.gpr(8), 0x00010000u);
    feed_all({lui_9_80002, sw_8_0_9});
    EXPECT_EQ(cpu.read_word(0x2000), 0x00010000u);
    // Compact branches: BEQC $0,$0 (at debug_start + 0x28) skips the next word, BNEC $0,$0
    // does not.
    ASSERT_EQ(unit.address(), debug_start + 0x28);
    feed_all({beqc_taken_4});
    EXPECT_EQ(unit.address(), debug_start + 0x30);
    feed_all({bnec_untaken_4});
    EXPECT_EQ(unit.address(), debug_start + 0x34);
    // An SDBBP in debug code is a debug-mode exception: back to the vector.
    feed_all({sdbbp});
    EXPECT_EQ(unit.address(), debug_vector);
    EXPECT_EQ((unit.debug_register_value() >> 10) & 0x1Fu, 9u);
    // Debug code goes on from the vector.
    feed_all({two_nops});
    EXPECT_EQ(unit.address(), debug_start);
}

TEST_P(NanomipsBoardCpu, SingleStepsAndResumes) {
    enter();
    feed_all({lui_8_80000, addiu_8_8_1000, mtc0_8_depc});
    step();
    EXPECT_EQ(unit.depc(), 0xFFFFFFFF80001004u);
    EXPECT_NE(unit.debug_register_value() & debug_register::dss, 0u);
    EXPECT_EQ(register_through_dmseg(2), 5u);
    // BC has no delay slot: one step goes to its target.
    step();
    EXPECT_EQ(unit.depc(), 0xFFFFFFFF8000100Cu);
    EXPECT_EQ(cpu.gpr(3), 0u);
    // SSt clear: the program runs on, to its loop.
    feed_all({mfc0_8_debug});
    cpu.set_gpr(8, cpu.gpr(8) & ~debug_register::sst);
    feed_all({mtc0_8_debug, deret});
    EXPECT_EQ(board.run(1000).reason, board_stop::requested);
    EXPECT_EQ(board.pc(), 0xFFFFFFFF80001014u);
    EXPECT_EQ(cpu.gpr(4), 9u);
    EXPECT_EQ(cpu.gpr(5), 1u);
    EXPECT_EQ(cpu.gpr(3), 0u);
    enter();
    EXPECT_EQ(unit.depc(), 0xFFFFFFFF80001014u);
}

// Debug code that makes every segment unmapped with virtual = physical (as a debugger does to
// reach physical memory) still runs, each instruction of it, and after the segments are put
// back.
TEST_P(NanomipsBoardCpu, DebugCodeRunsUnderIdentitySegments) {
    enter();
    // MTC0 $8, SegCtl0..2 (CP0 5, selects 2 to 4); ADDIU[32] $8, $0, imm; LUI $8, imm20.
    const auto mtc0_segctl = [](unsigned n) { return 0x21051070u + (n << 11); };
    const auto set = [&](unsigned n, std::uint32_t value) {
        feed_all({0xE1000000u | ((value >> 12) & 0x1FFu) << 12 | ((value >> 21) & 0x3FFu) << 2 |
                      (value >> 31),
                  0x81080000u | (value & 0xFFFu), mtc0_segctl(n)});
    };
    set(0, 0x0C0A0E0Au);
    set(1, 0x080A0A0Au);
    set(2, 0x000A040Au);
    feed_all({addiu_8_0_a5, lui_15_ff200, sw_8_100_15});
    EXPECT_EQ(take_store().second, 0xA5u);
    set(0, 0x00200010u);
    set(1, 0x00030002u);
    set(2, 0x003A043Au);
    feed_all({mfc0_8_prid, sw_8_100_15});
    EXPECT_EQ(take_store().second, 0x00010000u);
}

// Quirk: Unicorn counts instructions only in code translated after its first counted run; a
// step of code the program ran before would run on to the SDBBP.
TEST_P(NanomipsBoardCpu, AStepOfCodeRunBeforeIsOneInstruction) {
    // At kseg0 0x80003000: ADDIU $2, $2, 1; ADDIU $3, $3, 1; SDBBP[32].
    const std::uint32_t counting[] = {0x00420001u, 0x00630001u, sdbbp};
    for (std::size_t i = 0; i < std::size(counting); ++i) {
        cpu.write_word(0x3000 + 4 * static_cast<std::uint32_t>(i), in_memory(counting[i], big()));
    }
    board.set_pc(0xFFFFFFFF80003000u);
    const board_outcome ran = board.run(1000);
    EXPECT_EQ(ran.reason, board_stop::sdbbp);
    EXPECT_EQ(ran.pc, 0xFFFFFFFF80003008u);
    EXPECT_EQ(cpu.gpr(2), 1u);
    board.set_pc(0xFFFFFFFF80003000u);
    const board_outcome stepped = board.step_instruction();
    EXPECT_EQ(stepped.reason, board_stop::requested);
    EXPECT_EQ(stepped.pc, 0xFFFFFFFF80003004u);
    EXPECT_EQ(cpu.gpr(2), 2u);
    EXPECT_EQ(cpu.gpr(3), 1u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, NanomipsBoardCpu,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little),
                         order_name);

} // namespace
} // namespace xq_testing
