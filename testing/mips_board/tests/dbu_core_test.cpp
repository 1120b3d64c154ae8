// The VP behind the simulated DBU, driven the way a probe drives it: code put into the DMXSEG
// through the exchange, a debug interrupt, and register scans that let the VP run; and a 64-bit
// program it runs in normal mode, halted through the ring bus and resumed by the real monitor,
// in process, over the socket TAP and in the mips_board program.

#include "testing/mips_board/dbu_core.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "cores/access/dbu/monitor/dbu_monitor_image.h"
#include "cores/framework/memory/range_operations.h"
#include "probe_server/probe/settings_record.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/dbu_tap.h"
#include "testing/mips_board/elf_file.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

// MIPS64 release 6 words (GNU as, mipsisa64r6el-linux-gnuabi64).
constexpr std::uint32_t lui_t3_ff20 = 0x3C0FFF20u;   // lui $15, 0xFF20
constexpr std::uint32_t dmfc0_a4_depc = 0x4028C000u; // dmfc0 $8, DEPC
constexpr std::uint32_t sd_a4_1000 = 0xFDE81000u;    // sd $8, 0x1000($15)
constexpr std::uint32_t ld_a5_1008 = 0xDDE91008u;    // ld $9, 0x1008($15)
constexpr std::uint32_t daddiu_a5_1 = 0x65290001u;   // daddiu $9, $9, 1
constexpr std::uint32_t sd_a5_1010 = 0xFDE91010u;    // sd $9, 0x1010($15)
constexpr std::uint32_t sb_a5_1019 = 0xA1E91019u;    // sb $9, 0x1019($15)
constexpr std::uint32_t sw_a5_1014 = 0xADE91014u;    // sw $9, 0x1014($15)
constexpr std::uint32_t ori_t3_4000 = 0x35EF4000u;   // ori $15, $15, 0x4000
constexpr std::uint32_t jr_t3 = 0x01E00009u;         // jr $15
constexpr std::uint32_t sdbbp = 0x0000000Eu;
constexpr std::uint32_t deret = 0x4200001Fu;
constexpr std::uint32_t nop = 0;

constexpr std::uint64_t program_pc = 0xFFFFFFFF80001230ull;

std::uint64_t program_value(unsigned r) {
    return 0xA5A5000000000000ull | (std::uint64_t{r} << 40) | (0x01010101u * r);
}

// The DBU alone on an in-process chain, reached through the probe's register layer.
struct probe_bench {
    explicit probe_bench(bool big_endian) {
        dbu_cluster_config config;
        config.byte_order = big_endian ? cpu_byte_order::big : cpu_byte_order::little;
        dbu = dbu_tap::make_tap(config);
        chain = std::make_shared<chain_model>(std::vector<std::shared_ptr<device>>{dbu});
        jtag = std::make_shared<model_tap>(chain);
        regs = std::make_unique<dbu_regs_tap_impl>(jtag, 0);
        access = std::make_unique<dmxseg_access>(*regs, nullptr);
    }
    dbu_core& core() { return dbu->cluster()->core(); }

    void load(std::uint32_t offset, const std::vector<std::uint32_t>& words) {
        std::vector<std::uint32_t> copy = words;
        memory::request r(0,
                          zel::make_range(dmxseg_base + offset,
                                          dmxseg_base + offset + 4 * copy.size(),
                                          TargetAddress::kind_64),
                          reinterpret_cast<std::uint8_t*>(copy.data()), std::uint8_t{0});
        r.width = 4;
        access->block_write(r);
    }
    // The debug interrupt, raised and dropped as the probe pulses it.
    void interrupt() {
        regs->assert_dint(true);
        regs->assert_dint(false);
    }

    std::shared_ptr<dbu_tap> dbu;
    std::shared_ptr<chain_model> chain;
    std::shared_ptr<model_tap> jtag;
    std::unique_ptr<dbu_regs_tap_impl> regs;
    std::unique_ptr<dmxseg_access> access;
};

class DbuCore : public ::testing::TestWithParam<bool> {};

TEST_P(DbuCore, RunsDebugCodeFromTheWindowUntilDeret) {
    probe_bench b(GetParam());
    const std::uint64_t interrupted = b.core().cpu().pc();
    b.load(0x200, {lui_t3_ff20, dmfc0_a4_depc, sd_a4_1000, ld_a5_1008, daddiu_a5_1, sd_a5_1010,
                   sw_a5_1014, sb_a5_1019, deret, nop});
    b.access->write64(dmxseg_base + 0x1008, 0x1122334455667788ull);
    // Nothing runs before the interrupt.
    b.regs->read_control();
    EXPECT_FALSE(b.core().in_debug_mode());
    EXPECT_EQ(b.core().debug_steps(), 0u);

    b.interrupt();
    EXPECT_TRUE(b.core().in_debug_mode());
    EXPECT_EQ(b.core().debug_pc(), dbu_debug_vector);
    // The next capture lets the VP run to its DERET.
    b.regs->read_control();
    EXPECT_FALSE(b.core().in_debug_mode());
    EXPECT_EQ(b.core().debug_steps(), 9u);
    EXPECT_EQ(b.core().cpu().pc(), interrupted);

    // What the code stored, as the probe reads it (the low word at the lower address for the
    // probe; the core's doubleword is laid out in its own byte order).
    const bool big = GetParam();
    const auto swap_words = [big](std::uint64_t v) { return big ? (v << 32) | (v >> 32) : v; };
    EXPECT_EQ(b.access->read64(dmxseg_base + 0x1000), swap_words(interrupted));
    const std::uint64_t loaded = swap_words(0x1122334455667788ull);
    const std::uint64_t plus_one = loaded + 1;
    // sd, then sw of the low word at +0x14, then sb of the low byte at +0x19.
    const auto word_10 = static_cast<std::uint32_t>(swap_words(plus_one));
    const auto word_14 = static_cast<std::uint32_t>(plus_one);
    // Byte 0x19 is the second lane of the word at 0x18 in memory order.
    const unsigned byte_shift = big ? 16 : 8;
    const std::uint32_t word_18 = static_cast<std::uint32_t>(plus_one & 0xFF) << byte_shift;
    EXPECT_EQ(b.access->read32(dmxseg_base + 0x1010), word_10);
    EXPECT_EQ(b.access->read32(dmxseg_base + 0x1014), word_14);
    EXPECT_EQ(b.access->read32(dmxseg_base + 0x1018), word_18);
}

TEST_P(DbuCore, DebugModeExceptionsRestartAtTheVector) {
    probe_bench b(GetParam());
    // A fetch beyond the window, then an SDBBP: each restarts at the vector with DExcCode.
    struct case_row {
        std::vector<std::uint32_t> code;
        // Steps up to and including the faulting one.
        int steps;
        std::uint64_t dexccode;
    };
    const case_row rows[] = {
        {{lui_t3_ff20, ori_t3_4000, jr_t3, nop}, 5, 6},
        {{sdbbp, nop}, 1, 9},
    };
    for (const case_row& row : rows) {
        b.load(0x200, row.code);
        b.interrupt();
        for (int i = 0; i < row.steps; ++i) {
            b.core().step();
        }
        EXPECT_TRUE(b.core().in_debug_mode());
        EXPECT_EQ(b.core().debug_pc(), dbu_debug_vector);
        EXPECT_EQ((b.core().debug_register() >> 10) & 0x1F, row.dexccode);
    }
    // Throttled, the VP stands still.
    b.core().set_local_throttle(0);
    const std::uint64_t steps = b.core().debug_steps();
    b.regs->read_control();
    EXPECT_EQ(b.core().debug_steps(), steps);
}

// The monitor image loaded through the exchange answers a read command for the probe.
TEST_P(DbuCore, MonitorLoadedThroughTheExchangeAnswersARead) {
    probe_bench b(GetParam());
    for (unsigned r = 1; r < 32; ++r) {
        b.core().cpu().set_gpr(r, program_value(r));
    }
    b.core().cpu().set_pc(program_pc);
    b.load(0, std::vector<std::uint32_t>(dbu_monitor_image::words,
                                         dbu_monitor_image::words + dbu_monitor_image::word_count));
    EXPECT_EQ(b.access->read32(dmxseg_base + dbu_monitor_image::instruction_guard_offset),
              dbu_monitor_image::instruction_guard);
    b.interrupt();

    constexpr std::uint32_t entry_level_offset = 0x018;
    constexpr std::uint32_t command_offset = 0xFC0;
    constexpr std::uint32_t address_offset = 0xFC4;
    constexpr std::uint32_t count_offset = 0xFCC;
    constexpr std::uint32_t data_offset = 0x2D00;
    constexpr std::uint32_t ready = 1u << 31;
    constexpr std::uint32_t busy = 1u << 30;
    constexpr std::uint32_t read_command = 1;
    constexpr std::uint32_t gpr_type = 1;
    constexpr std::uint32_t size_8 = 3;
    // Every read lets the VP run on; the entry code is done once the entry level is 1.
    bool entered = false;
    for (int i = 0; i < 50 && !entered; ++i) {
        entered = b.access->read32(dmxseg_base + entry_level_offset) == 1;
    }
    ASSERT_TRUE(entered);

    b.access->write64(dmxseg_base + address_offset, 0);
    b.access->write32(dmxseg_base + count_offset, 32);
    b.access->write32(dmxseg_base + command_offset,
                      ready | (size_8 << 24) | (gpr_type << 8) | read_command);
    std::uint32_t word = ready;
    for (int i = 0; i < 50 && (word & ready) != 0; ++i) {
        word = b.access->read32(dmxseg_base + command_offset);
    }
    ASSERT_EQ(word & ready, 0u) << "the monitor did not answer";
    EXPECT_EQ(word & 7u, 0u) << "response";
    for (unsigned r = 1; r < 32; ++r) {
        EXPECT_EQ(b.access->read64(dmxseg_base + data_offset + 8 * r), program_value(r))
            << "r" << r;
    }
    b.access->write32(dmxseg_base + command_offset, word & ~(ready | busy));
    EXPECT_TRUE(b.core().in_debug_mode());
}

// A run of many debug steps ends where as many single steps end, whether its code waits on the
// window without changing anything, counts, or stores each time round: a run may count the
// rounds of a loop that changes nothing instead of running them.
TEST_P(DbuCore, ARunEndsWhereAsManySingleStepsEnd) {
    constexpr std::uint32_t beq_a5_zero_back = 0x1120FFFEu; // beq $9, $0, .-4
    constexpr std::uint32_t b_back = 0x1000FFFEu;           // b .-4
    constexpr std::uint32_t daddiu_a4_1 = 0x65080001u;      // daddiu $8, $8, 1
    struct loop {
        const char* name;
        std::vector<std::uint32_t> code;
    };
    const loop loops[] = {
        {"waits on the window",
         {lui_t3_ff20, ld_a5_1008, beq_a5_zero_back, nop, daddiu_a5_1, sd_a5_1010, deret, nop}},
        {"counts", {lui_t3_ff20, daddiu_a4_1, b_back, nop}},
        {"stores", {lui_t3_ff20, sd_a5_1010, daddiu_a5_1, ld_a5_1008, b_back, nop}},
    };
    dbu_cluster_config config;
    config.byte_order = GetParam() ? cpu_byte_order::big : cpu_byte_order::little;
    for (const loop& l : loops) {
        for (const std::size_t budget : {1u, 2u, 7u, 301u, 20000u, 20001u}) {
            SCOPED_TRACE(::testing::Message() << l.name << ", " << budget << " steps");
            dbu_cluster run(config);
            dbu_cluster stepped(config);
            for (dbu_cluster* c : {&run, &stepped}) {
                for (std::size_t i = 0; i < l.code.size(); ++i) {
                    c->set_dmxseg_word(0x200 + 4 * static_cast<std::uint32_t>(i), l.code[i]);
                }
                c->core().debug_interrupt();
            }
            const auto agree = [&] {
                const dbu_core& a = run.core();
                dbu_core& b = stepped.core();
                EXPECT_EQ(a.debug_steps(), b.debug_steps());
                EXPECT_EQ(a.in_debug_mode(), b.in_debug_mode());
                EXPECT_EQ(a.debug_pc(), b.debug_pc());
                for (const unsigned r : {8u, 9u, 15u}) {
                    EXPECT_EQ(run.core().cpu().gpr(r), b.cpu().gpr(r)) << "GPR " << r;
                }
                EXPECT_EQ(run.dmxseg_word(0x1010), stepped.dmxseg_word(0x1010));
            };
            const auto go = [&](std::size_t steps) {
                run.core().run(steps);
                for (std::size_t i = 0; i < steps; ++i) {
                    stepped.core().step();
                }
                agree();
            };
            go(budget);
            // The probe's write lets a waiting loop go on to its DERET.
            run.set_dmxseg_word(0x1008, 5);
            stepped.set_dmxseg_word(0x1008, 5);
            go(budget + 6);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DbuCore, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

// The counting program of programs64/dbu_counter.S as the build made it; nullopt without the
// MIPS64 cross compilers.
std::optional<std::string> counter_program(bool big_endian) {
#ifdef XQ_MIPS64_BOARD_PROGRAMS
    return std::string(XQ_MIPS64_BOARD_PROGRAMS) + "/mips64_dbu_counter_" +
           (big_endian ? "be" : "le") + ".elf";
#else
    (void)big_endian;
    return std::nullopt;
#endif
}

// Its layout: linked at 0xFFFFFFFF80001000, setup_steps instructions before the loop (daddiu
// $4; b; sd $4 in the delay slot), the count stored at 0xFFFFFFFF80008000.
constexpr std::uint64_t counter_entry = 0xFFFFFFFF80001000ull;
constexpr unsigned setup_steps = 24;
constexpr std::uint64_t count_loop = counter_entry + setup_steps * 4;
constexpr std::uint64_t count_branch = count_loop + 4;
constexpr std::uint64_t count_address = 0xFFFFFFFF80008000ull;
constexpr std::uint64_t ckseg0 = 0xFFFFFFFF80000000ull;
constexpr std::uint64_t high_value = 0x500000000ull;
// The boot ROM's jump to the entry: four instructions.
constexpr unsigned boot_steps = 4;

dbu_cluster_config program_cluster(bool big_endian, const std::string& program) {
    dbu_cluster_config config;
    config.byte_order = big_endian ? cpu_byte_order::big : cpu_byte_order::little;
    config.elf = program;
    return config;
}

std::uint64_t memory_at(dbu_cluster& cluster, std::uint64_t address) {
    std::uint64_t value = 0;
    EXPECT_TRUE(cluster.memory().load(address - ckseg0, 8, value));
    return value;
}

class DbuCoreProgram : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        program_ = counter_program(GetParam());
        if (!program_) {
            GTEST_FAIL() << "no MIPS64 cross compilers: the counting program is not built";
        }
    }
    std::optional<std::string> program_;
};

TEST_P(DbuCoreProgram, RunsFromTheBootRomAndOnlyWithAProgram) {
    dbu_cluster_config config = program_cluster(GetParam(), *program_);
    config.cores = 2;
    dbu_cluster cluster(config);
    // Every VP runs the program: the ROM's jump, the set-up, then the loop.
    dbu_core& second = cluster.vp(1, 0);
    for (unsigned i = 0; i < boot_steps + setup_steps; ++i) {
        ASSERT_TRUE(second.step()) << i;
    }
    EXPECT_EQ(second.cpu().pc(), count_loop);
    cluster.poll();
    EXPECT_GT(cluster.core().cpu().gpr(4), 1000u);
    EXPECT_EQ(cluster.core().cpu().gpr(2), high_value);
    EXPECT_EQ(second.cpu().gpr(3), high_value + 7);
    EXPECT_EQ(second.debug_steps(), 0u);

    // Without one, a VP outside debug mode stays where it is.
    dbu_cluster idle(dbu_cluster_config{});
    idle.core().cpu().set_pc(count_loop);
    EXPECT_FALSE(idle.core().step());
    idle.poll();
    EXPECT_EQ(idle.core().cpu().pc(), count_loop);

    // A program the memory cannot take is refused.
    EXPECT_THROW(dbu_cluster(program_cluster(!GetParam(), *program_)), elf_error);
}

// Runs the cluster's first VP `steps` instructions into its program and takes it into debug mode
// by the debug interrupt, at a vector holding DERET.
void interrupt_after(dbu_cluster& cluster, unsigned steps) {
    constexpr std::uint32_t deret = 0x4200001Fu;
    cluster.set_dmxseg_word(0x200, deret);
    dbu_core& vp = cluster.core();
    for (unsigned i = 0; i < steps; ++i) {
        ASSERT_TRUE(vp.step()) << i;
    }
    vp.debug_interrupt();
    ASSERT_TRUE(vp.in_debug_mode());
}

TEST_P(DbuCoreProgram, DebugInterruptBetweenInstructionsAndDeretGoesOn) {
    struct case_row {
        const char* where;
        unsigned steps; // instructions run before the interrupt
        std::uint64_t depc;
        bool delay_slot;
    };
    const case_row rows[] = {
        {"at the loop", boot_steps + setup_steps, count_loop, false},
        {"at the branch", boot_steps + setup_steps + 1, count_branch, false},
        // The branch ran, its delay slot is next: the branch is where the program goes on.
        {"in the delay slot", boot_steps + setup_steps + 2, count_branch, true},
        {"at the loop again", boot_steps + setup_steps + 3, count_loop, false},
    };
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.where);
        dbu_cluster cluster(program_cluster(GetParam(), *program_));
        dbu_core& vp = cluster.core();
        interrupt_after(cluster, row.steps);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(vp.depc(), row.depc);
        EXPECT_EQ((vp.debug_register() & dbu_debug_bit::delay_slot) != 0, row.delay_slot);
        EXPECT_NE(vp.debug_register() & dbu_debug_bit::interrupt, 0u);
        const std::uint64_t count = vp.cpu().gpr(4);
        ASSERT_TRUE(vp.step()) << "DERET";
        ASSERT_FALSE(vp.in_debug_mode());
        // Round the loop to its start twice more: each count is stored, none lost or doubled.
        for (int round = 0; round < 2; ++round) {
            bool back = false;
            for (int i = 0; i < 4 && !back; ++i) {
                ASSERT_TRUE(vp.step());
                back = vp.cpu().pc() == count_loop;
            }
            ASSERT_TRUE(back) << "the program left its loop";
        }
        EXPECT_EQ(memory_at(cluster, count_address), vp.cpu().gpr(4));
        EXPECT_LE(vp.cpu().gpr(4), count + 2);
        EXPECT_GE(vp.cpu().gpr(4), count + 1);
    }
}

// DERET with Debug.SSt set runs one instruction, or a branch with its delay slot, and enters
// debug mode again with DSS set and DEPC at the next instruction.
TEST_P(DbuCoreProgram, DeretWithSingleStepRunsOneInstruction) {
    struct case_row {
        const char* what;
        unsigned steps; // instructions run before the interrupt
        std::uint64_t depc_after;
        std::uint64_t counted; // what the step adds to the count
    };
    const case_row rows[] = {
        {"the increment", boot_steps + setup_steps, count_branch, 1},
        {"the branch with its delay slot", boot_steps + setup_steps + 1, count_loop, 0},
    };
    constexpr unsigned debug_reg = 23;
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.what);
        dbu_cluster cluster(program_cluster(GetParam(), *program_));
        dbu_core& vp = cluster.core();
        interrupt_after(cluster, row.steps);
        ASSERT_FALSE(HasFatalFailure());
        const std::uint64_t count = vp.cpu().gpr(4);
        ASSERT_TRUE(vp.write_cp0(debug_reg, 0, vp.debug_register() | dbu_debug_bit::single_step));
        ASSERT_TRUE(vp.step()) << "DERET";
        ASSERT_TRUE(vp.in_debug_mode());
        EXPECT_EQ(vp.depc(), row.depc_after);
        EXPECT_NE(vp.debug_register() & dbu_debug_bit::single_stepped, 0u);
        EXPECT_EQ(vp.debug_register() & (dbu_debug_bit::interrupt | dbu_debug_bit::delay_slot), 0u);
        EXPECT_EQ(vp.cpu().gpr(4), count + row.counted);

        // Without SSt the next DERET lets the program run on.
        ASSERT_TRUE(vp.write_cp0(debug_reg, 0, vp.debug_register() & ~dbu_debug_bit::single_step));
        ASSERT_TRUE(vp.step()) << "DERET";
        EXPECT_FALSE(vp.in_debug_mode());
    }
}

TEST_P(DbuCoreProgram, ExceptionsStopTheVpAndSdbbpEntersDebugMode) {
    constexpr std::uint32_t lui_a2_80f0 = 0x3C0680F0u; // lui $6, 0x80F0 (past the RAM)
    constexpr std::uint32_t ld_a3_a2 = 0xDCC70000u;    // ld $7, 0($6)
    constexpr std::uint32_t sdbbp = 0x0000000Eu;
    constexpr std::uint32_t deret = 0x4200001Fu;
    constexpr std::uint64_t code = ckseg0 + 0x9000;
    struct case_row {
        const char* what;
        std::uint64_t pc;
        std::vector<std::uint32_t> words;
        std::uint64_t stops_at;
        std::optional<int> exception; // none: debug mode from an SDBBP
    };
    const case_row rows[] = {
        {"fetch from no memory", ckseg0 + 0xF00000, {}, ckseg0 + 0xF00000, 6},
        {"load from no memory", code, {lui_a2_80f0, ld_a3_a2}, code + 4, 7},
        {"SDBBP", code, {lui_a2_80f0, sdbbp}, code + 4, std::nullopt},
    };
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.what);
        dbu_cluster cluster(program_cluster(GetParam(), *program_));
        cluster.set_dmxseg_word(0x200, deret);
        dbu_core& vp = cluster.core();
        std::uint64_t at = row.pc - ckseg0;
        for (const std::uint32_t word : row.words) {
            ASSERT_TRUE(cluster.memory().store(at, 4, word));
            at += 4;
        }
        vp.cpu().set_pc(row.pc);
        cluster.poll();
        if (row.exception) {
            EXPECT_FALSE(vp.in_debug_mode());
            EXPECT_EQ(vp.parked_exception(), row.exception);
            EXPECT_EQ(vp.cpu().pc(), row.stops_at);
            const std::uint64_t retired = vp.cpu().instructions_retired();
            cluster.poll();
            EXPECT_EQ(vp.cpu().instructions_retired(), retired) << "parked";
            // The debug interrupt shows where it stopped; DERET tries the instruction again.
            vp.debug_interrupt();
            ASSERT_TRUE(vp.in_debug_mode());
            EXPECT_EQ(vp.depc(), row.stops_at);
            EXPECT_TRUE(vp.step());
            EXPECT_FALSE(vp.in_debug_mode());
            EXPECT_FALSE(vp.parked_exception().has_value());
            EXPECT_FALSE(vp.step());
            EXPECT_EQ(vp.parked_exception(), row.exception);
        } else {
            EXPECT_TRUE(vp.in_debug_mode());
            EXPECT_EQ(vp.depc(), row.stops_at);
            EXPECT_NE(vp.debug_register() & dbu_debug_bit::breakpoint, 0u);
            EXPECT_EQ(vp.debug_register() & dbu_debug_bit::interrupt, 0u);
            EXPECT_FALSE(vp.parked_exception().has_value());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DbuCoreProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

using dbu_board::front_end;

struct halt_case {
    enum class front { in_process, socket, program } how;
    bool big;
};

void PrintTo(const halt_case& c, std::ostream* out) {
    *out << (c.how == halt_case::front::in_process ? "in process"
             : c.how == halt_case::front::socket   ? "socket"
                                                   : "mips_board program")
         << ", " << (c.big ? "big" : "little") << " endian";
}

// Steps each VP takes at every capture: the program runs on while the probe scans, and the
// monitor answers within a few polls.
constexpr std::size_t program_budget = 300;

// The probe's side of halting and resuming VP 0 of core 0, as the DBU comms do it: the ring
// bus's EJTAG break, the monitor (loaded through the exchange) for registers and memory, and
// its resume with the walk to DERET under the global throttle.
struct debugger {
    explicit debugger(dbu_regs& layer)
        : regs(layer), rrb(layer), access(layer, &settings),
          monitor(access, &settings, 0, 0, clock) {}

    void halt() {
        monitor.clear_entry_level();
        monitor.clear_command();
        rrb.set(dbu_board::gic(), rrb_offset::gic_sh_ejtag_brk, 1);
        // The monitor runs: the VP's local throttle released, the global one off.
        rrb.set(dbu_board::drseg(0, 0), rrb_offset::drseg_vccontrol1, 1);
        regs.write_control(regs.read_control() & ~dbu_control_bit::global_throttle);
        EXPECT_EQ(rrb.value(dbu_board::gic(), rrb_offset::gic_sh_debugm_status) & 1u, 1u);
        bool entered = false;
        for (int i = 0; i < 50 && !entered; ++i) {
            entered = access.read32(dbu_monitor_block::dmxseg_base +
                                    dbu_monitor_block::entry_level_offset) == 1;
        }
        ASSERT_TRUE(entered) << "the monitor's entry did not finish";
    }
    std::vector<std::uint64_t> read(std::uint32_t type, std::uint64_t first, std::uint64_t count) {
        std::vector<std::uint64_t> values(count);
        memory::request r(0, zel::make_range(first, first + count, TargetAddress::kind_64),
                          reinterpret_cast<std::uint8_t*>(values.data()), std::uint8_t(type));
        r.width = 8;
        monitor.read_registers(r);
        return values;
    }
    std::uint64_t counter() {
        std::uint64_t value = 0;
        memory::request r(0,
                          zel::make_range(count_address, count_address + 8, TargetAddress::kind_64),
                          reinterpret_cast<std::uint8_t*>(&value),
                          std::uint8_t(dbu_monitor_type::virtual_memory));
        r.width = 8;
        monitor.read_memory(r);
        return value;
    }
    // The monitor's resume, then the VP walked to DERET one held fetch at a time.
    void resume() {
        monitor.resume();
        const rrb_slave vc = dbu_board::drseg(0, 0);
        bool throttled = false;
        for (int i = 0; i < 50 && !throttled; ++i) {
            throttled = rrb.value(vc, rrb_offset::drseg_vccontrol1) == 0;
        }
        ASSERT_TRUE(throttled) << "the monitor did not throttle itself";
        const std::uint32_t control = regs.read_control() | dbu_control_bit::global_throttle |
                                      dbu_control_bit::pending_access;
        regs.write_control(control);
        rrb.set(vc, rrb_offset::drseg_vccontrol1, 1);
        unsigned steps = 0;
        for (int i = 0; i < 200 && steps < 20; ++i) {
            const std::uint64_t header = regs.read_rbheader();
            const auto offset = static_cast<std::uint32_t>((header >> dbu_rb_header::offset_shift) &
                                                           dbu_rb_header::offset_mask);
            if (header == 0 || header != dbu_rb_header::fetch(0, 0, offset)) {
                continue;
            }
            ++steps;
            // One fetch let go.
            regs.write_control(control & ~dbu_control_bit::pending_access);
            if (offset == dbu_monitor_image::deret_offset) {
                rrb.set(vc, rrb_offset::drseg_vccontrol1, 0);
                regs.write_control(control & ~dbu_control_bit::global_throttle);
                return;
            }
        }
        ADD_FAILURE() << "the resume did not reach DERET";
    }
    bool in_debug_mode() {
        return (rrb.value(dbu_board::gic(), rrb_offset::gic_sh_debugm_status) & 1u) != 0;
    }

    dbu_regs& regs;
    dbu_board::rrb_host rrb;
    core_part settings = default_settings().core;
    dbu_board::polling_clock clock;
    dmxseg_access access;
    dbu_monitor monitor;
};

class DbuCoreHalt : public ::testing::TestWithParam<halt_case> {};

TEST_P(DbuCoreHalt, ARunningProgramHaltsShowsItsStateAndRunsOnAfterResume) {
    const halt_case c = GetParam();
    const std::optional<std::string> program = counter_program(c.big);
    if (!program) {
        GTEST_FAIL() << "no MIPS64 cross compilers: the counting program is not built";
    }
    dbu_cluster_config config = program_cluster(c.big, *program);
    config.step_budget = program_budget;
    std::unique_ptr<dbu_board::tap_board> in_chain;
    std::unique_ptr<dbu_board::board_program> served;
    std::unique_ptr<dbu_regs_tap_impl> program_regs;
    dbu_regs* regs = nullptr;
    if (c.how == halt_case::front::program) {
        const std::string description = "dbu,endian=" + std::string(c.big ? "big" : "little") +
                                        ",budget=" + std::to_string(program_budget) +
                                        ",elf=" + *program;
        served = std::make_unique<dbu_board::board_program>(
            XQ_MIPS_BOARD_PROGRAM, std::initializer_list<std::string>{description},
            std::vector<std::uint8_t>{5});
        ASSERT_TRUE(served->started());
        program_regs = std::make_unique<dbu_regs_tap_impl>(served->jtag, 0);
        regs = program_regs.get();
    } else {
        in_chain = std::make_unique<dbu_board::tap_board>(
            c.how == halt_case::front::in_process ? front_end::in_process : front_end::socket,
            config);
        regs = in_chain->regs.get();
    }
    debugger host(*regs);
    host.monitor.load(true);

    std::uint64_t counted = 0;
    for (int halt = 0; halt < 2; ++halt) {
        SCOPED_TRACE(halt == 0 ? "first halt" : "second halt");
        ASSERT_NO_FATAL_FAILURE(host.halt());
        const std::vector<std::uint64_t> gprs = host.read(dbu_monitor_type::gpr, 1, 31);
        const std::uint64_t pc = host.read(dbu_monitor_type::pc, 0, 1).front();
        EXPECT_EQ(gprs[2 - 1], high_value);
        EXPECT_EQ(gprs[3 - 1], high_value + 7);
        EXPECT_EQ(gprs[5 - 1], count_address);
        EXPECT_TRUE(pc == count_loop || pc == count_branch) << std::hex << pc;
        // The count in memory is the register's, or one behind it just after the increment.
        const std::uint64_t count = gprs[4 - 1];
        const std::uint64_t stored = host.counter();
        EXPECT_TRUE(stored == count || stored + 1 == count) << stored << " " << count;
        EXPECT_GT(count, counted) << "the program ran on";
        counted = count;

        ASSERT_NO_FATAL_FAILURE(host.resume());
        EXPECT_FALSE(host.in_debug_mode());
    }
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, DbuCoreHalt,
                         ::testing::Values(halt_case{halt_case::front::in_process, false},
                                           halt_case{halt_case::front::in_process, true},
                                           halt_case{halt_case::front::socket, true},
                                           halt_case{halt_case::front::program, false}),
                         [](const ::testing::TestParamInfo<halt_case>& info) {
                             const char* how =
                                 info.param.how == halt_case::front::in_process ? "in_process"
                                 : info.param.how == halt_case::front::socket   ? "socket"
                                                                                : "program";
                             return std::string(how) + (info.param.big ? "_big" : "_little");
                         });

} // namespace
} // namespace xq_testing
