#include "fast_debug_channel.h"

#include "ejtag_tap.h"
#include "mips_core.h"

#include <gtest/gtest.h>

#include <vector>

namespace xq_testing {
namespace {

// Bits of one FDC scan, written out: 37 ack/take, 36 valid, 35..32 channel, 31..0 word.
constexpr std::uint64_t send_on_3 = 0x1300000000ull;  // valid, channel 3
constexpr std::uint64_t take = 0x2000000000ull;       // bit 37
constexpr std::uint64_t shows_word = 0x1000000000ull; // bit 36 out
constexpr std::uint64_t shows_full = 0x2000000000ull; // bit 37 out

constexpr std::uint32_t fdstat = 0x10, fdrx = 0x18, fdtx0 = 0x20;

// The probe sends words the core reads from FDRX, channel in FDSTAT.RxChan, in order.
TEST(fast_debug_channel, probe_words_reach_the_core_in_order) {
    fast_debug_channel fdc;
    EXPECT_EQ(fdc.read(fdstat, 4), 0xAu); // RxE, TxE
    for (std::uint32_t w = 0; w < 3; ++w) {
        EXPECT_EQ(fdc.capture(), 0u);
        fdc.update(send_on_3 | (0xC0DE0000u + w));
    }
    EXPECT_EQ(fdc.read(fdstat, 4), 0x32u); // RxChan 3, TxE
    for (std::uint32_t w = 0; w < 3; ++w)
        EXPECT_EQ(fdc.read(fdrx, 4), 0xC0DE0000u + w);
    EXPECT_EQ(fdc.read(fdstat, 4) & 0x8u, 0x8u);
    EXPECT_EQ(fdc.read(fdrx, 4), 0u);
}

// The core's words show at the capture with their channel and leave only when taken.
TEST(fast_debug_channel, core_words_reach_the_probe_when_taken) {
    fast_debug_channel fdc;
    fdc.write(fdtx0 + 8 * 5, 4, 0x11223344u);  // FDTX5
    fdc.write(fdtx0 + 8 * 15, 4, 0x55667788u); // FDTX15
    EXPECT_EQ(fdc.read(fdstat, 4) & 0x2u, 0u);
    EXPECT_EQ(fdc.capture(), shows_word | 0x0500000000ull | 0x11223344u);
    fdc.update(0); // not taken
    EXPECT_EQ(fdc.capture(), shows_word | 0x0500000000ull | 0x11223344u);
    fdc.update(take);
    EXPECT_EQ(fdc.capture(), shows_word | 0x0F00000000ull | 0x55667788u);
    fdc.update(take);
    EXPECT_EQ(fdc.capture(), 0u);
    fdc.update(take); // nothing to take
    EXPECT_EQ(fdc.read(fdstat, 4) & 0x2u, 0x2u);
}

// Full FIFOs: the capture shows the receive side full and a word sent then is lost; words the
// core writes to a full transmit FIFO are lost; nothing else changes.
TEST(fast_debug_channel, full_fifos_lose_words_and_say_so) {
    fast_debug_channel fdc;
    for (std::uint32_t w = 0; w < fast_debug_channel::fifo_words; ++w) {
        fdc.capture();
        fdc.update(send_on_3 | w);
        fdc.write(fdtx0, 4, 0x100u + w);
    }
    EXPECT_EQ(fdc.read(fdstat, 4) & 0x5u, 0x5u); // RxF, TxF
    EXPECT_EQ(fdc.capture() & shows_full, shows_full);
    fdc.update(send_on_3 | 0xBADu);
    fdc.write(fdtx0, 4, 0xBADu);
    for (std::uint32_t w = 0; w < fast_debug_channel::fifo_words; ++w) {
        EXPECT_EQ(fdc.read(fdrx, 4), w);
        EXPECT_EQ(fdc.capture() & 0xFFFFFFFFu, 0x100u + w);
        fdc.update(take);
    }
    EXPECT_EQ(fdc.read(fdrx, 4), 0u);
    EXPECT_EQ(fdc.capture(), 0u);
}

TEST(fast_debug_channel, identifies_itself_and_ignores_narrow_accesses) {
    fast_debug_channel fdc;
    EXPECT_EQ(fdc.read(0x00, 4), 0xFD020000u);
    fdc.write(0x00, 4, 0xFFFFFFFFu);
    EXPECT_EQ(fdc.read(0x00, 4), 0xFD02000Fu);
    EXPECT_EQ(fdc.read(0x08, 4), 0x0808u);
    fdc.write(fdtx0, 1, 0x12);
    EXPECT_EQ(fdc.capture(), 0u);
    EXPECT_EQ(fdc.read(fdstat, 2), 0u);
}

// An EJTAG 5 core: its program moves words both ways through the CDMM registers, the probe
// through the FDC TAP register; CDMMBase, Config3.CDMM, IMPCODE and DCR.FDCImpl say so.
class fdc_core : public ::testing::TestWithParam<cpu_byte_order> {};

INSTANTIATE_TEST_SUITE_P(orders, fdc_core,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little));

TEST_P(fdc_core, program_and_probe_exchange_words) {
    mips_core_config config = parse_mips32_description("mips32,ejtag=5,halted");
    config.byte_order = GetParam();
    EXPECT_EQ(config.tap.impcode >> 29, 5u);
    auto core = std::make_shared<mips_core>(config);
    ASSERT_TRUE(core->has_fdc());

    // The probe sends two words on channel 3.
    for (std::uint32_t w : {0x01020304u, 0x0A0B0C0Du}) {
        core->fdc_capture();
        core->fdc_update(send_on_3 | w);
    }
    // The program: t0 = 0xBFC10000; reads FDRX twice, writes each plus one to FDTX2, then loops.
    const std::vector<std::uint32_t> program = {
        0x3c08bfc1, // lui t0,0xbfc1
        0x8d090018, // lw t1,24(t0)
        0x25290001, // addiu t1,t1,1
        0xad090030, // sw t1,48(t0)
        0x8d0a0018, // lw t2,24(t0)
        0x254a0001, // addiu t2,t2,1
        0xad0a0030, // sw t2,48(t0)
        0x8d0b0010, // lw t3,16(t0)
        0x1000ffff, // b .
        0x00000000, // nop
    };
    core->with_core([&](unicorn_cpu& cpu, debug_unit& unit) {
        for (std::size_t i = 0; i < program.size(); ++i)
            ASSERT_TRUE(cpu.write_word(0x2000 + 4 * static_cast<std::uint32_t>(i), program[i]));
        cpu.set_pc(0x80002000u);
        cpu.run(200);
        EXPECT_EQ(cpu.gpr(11) & 0xFu, 0x8u | 0x0u) << "FDSTAT after: RxE, words waiting";
        EXPECT_EQ(cpu.profile_cp0(15, 2), 0x01FC1402u);
        EXPECT_EQ(*cpu.profile_cp0(16, 3) & 0x8u, 0x8u);
        EXPECT_EQ(unit.dcr() & (1u << 18), 1u << 18);
    });
    EXPECT_EQ(core->fdc_capture(), shows_word | 0x0200000000ull | 0x01020305u);
    core->fdc_update(take);
    EXPECT_EQ(core->fdc_capture(), shows_word | 0x0200000000ull | 0x0A0B0C0Eu);
    core->fdc_update(take);
    EXPECT_EQ(core->fdc_capture(), 0u);
}

TEST(fdc_core, older_cores_have_none) {
    auto core = std::make_shared<mips_core>(parse_mips32_description("mips32,halted"));
    EXPECT_FALSE(core->has_fdc());
    EXPECT_EQ(core->with_core([](unicorn_cpu&, debug_unit& unit) { return unit.dcr(); }) &
                  (1u << 18),
              0u);
}

} // namespace
} // namespace xq_testing
