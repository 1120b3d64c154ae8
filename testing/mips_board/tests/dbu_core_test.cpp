// The VP behind the simulated DBU, driven the way a probe drives it: code put into the DMXSEG
// through the exchange, a debug interrupt, and register scans that let the VP run.

#include "testing/mips_board/dbu_core.h"

#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "cores/access/dbu/monitor/dbu_monitor_image.h"
#include "cores/framework/memory/range_operations.h"
#include "probe_server/probe/settings_record.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/dbu_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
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

INSTANTIATE_TEST_SUITE_P(ByteOrders, DbuCore, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

} // namespace
} // namespace xq_testing
