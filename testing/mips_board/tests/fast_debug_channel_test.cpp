#include "fast_debug_channel.h"

#include "ejtag_tap.h"
#include "mips64_core.h"
#include "mips_core.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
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
// through the FDC TAP register; CDMMBase, Config3.CDMM, IMPCODE and DCR.FDCImpl say so. The 32-bit
// and the 64-bit cores share the one channel model and the one program.
class fdc_core : public ::testing::TestWithParam<cpu_byte_order> {};

INSTANTIATE_TEST_SUITE_P(orders, fdc_core,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little));

// What the program shows of the core: FDSTAT as it read it last, CDMMBase, Config3 and DCR.
struct fdc_core_seen {
    std::uint64_t fdstat = 0;
    std::uint64_t cdmm_base = 0;
    std::uint64_t config3 = 0;
    std::uint64_t dcr = 0;
};

// The program: t0 = 0xBFC10000 (sign-extended on a 64-bit core); reads FDRX twice, writes each
// plus one to FDTX2, reads FDSTAT into t3, then loops. Every word is MIPS32 and MIPS64r6 alike.
const std::vector<std::uint32_t> exchange_program = {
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
constexpr std::uint32_t exchange_physical = 0x2000;

// The probe sends two words on channel 3, run_program runs the exchange program on the core
// (from its kseg0 address) and the core's words come back plus one on channel 2.
template <class Core>
void expect_exchange(Core& core, const std::function<fdc_core_seen()>& run_program) {
    ASSERT_TRUE(core.has_fdc());
    for (std::uint32_t w : {0x01020304u, 0x0A0B0C0Du}) {
        core.fdc_capture();
        core.fdc_update(send_on_3 | w);
    }
    const fdc_core_seen seen = run_program();
    EXPECT_EQ(seen.fdstat & 0xFu, 0x8u | 0x0u) << "FDSTAT after: RxE, words waiting";
    EXPECT_EQ(seen.cdmm_base, 0x01FC1402u);
    EXPECT_EQ(seen.config3 & 0x8u, 0x8u);
    EXPECT_EQ(seen.dcr & (1u << 18), 1u << 18);
    EXPECT_EQ(core.fdc_capture(), shows_word | 0x0200000000ull | 0x01020305u);
    core.fdc_update(take);
    EXPECT_EQ(core.fdc_capture(), shows_word | 0x0200000000ull | 0x0A0B0C0Eu);
    core.fdc_update(take);
    EXPECT_EQ(core.fdc_capture(), 0u);
}

TEST_P(fdc_core, program_and_probe_exchange_words) {
    mips_core_config config = parse_mips32_description("mips32,ejtag=5,halted");
    config.byte_order = GetParam();
    EXPECT_EQ(config.tap.impcode >> 29, 5u);
    auto core = std::make_shared<mips_core>(config);
    expect_exchange(*core, [&] {
        return core->with_core([&](unicorn_cpu& cpu, debug_unit& unit) {
            for (std::size_t i = 0; i < exchange_program.size(); ++i) {
                EXPECT_TRUE(cpu.write_word(exchange_physical + 4 * static_cast<std::uint32_t>(i),
                                           exchange_program[i]));
            }
            cpu.set_pc(0x80000000u + exchange_physical);
            cpu.run(200);
            return fdc_core_seen{cpu.gpr(11), cpu.profile_cp0(15, 2).value_or(0),
                                 cpu.profile_cp0(16, 3).value_or(0), unit.dcr()};
        });
    });
}

TEST_P(fdc_core, mips64_program_and_probe_exchange_words) {
    const mips64_core_config config =
        parse_mips64_description(std::string("mips64,ejtag=5,halted,endian=") +
                                 (GetParam() == cpu_byte_order::big ? "big" : "little"));
    EXPECT_EQ(config.tap.impcode >> 29, 5u);
    auto core = std::make_shared<mips64_core>(config);
    expect_exchange(*core, [&] {
        return core->with_core([&](mips64_board_cpu& cpu, debug_unit& unit) {
            for (std::size_t i = 0; i < exchange_program.size(); ++i) {
                EXPECT_TRUE(cpu.memory().store(exchange_physical + 4 * i, 4, exchange_program[i]));
            }
            cpu.set_pc(0xFFFFFFFF80000000u + exchange_physical);
            cpu.core().run(200);
            const mips64::cp0& c0 = cpu.core().cp0();
            return fdc_core_seen{cpu.core().gpr(11), c0.read(15, 2).value_or(0),
                                 c0.read(16, 3).value_or(0), unit.dcr()};
        });
    });
}

TEST(fdc_core, older_cores_have_none) {
    auto core = std::make_shared<mips_core>(parse_mips32_description("mips32,halted"));
    EXPECT_FALSE(core->has_fdc());
    EXPECT_EQ(core->with_core([](unicorn_cpu&, debug_unit& unit) { return unit.dcr(); }) &
                  (1u << 18),
              0u);
    auto core64 = std::make_shared<mips64_core>(parse_mips64_description("mips64,halted,ejtag=4"));
    EXPECT_FALSE(core64->has_fdc());
    core64->with_core([](mips64_board_cpu& cpu, debug_unit& unit) {
        EXPECT_EQ(unit.dcr() & (1u << 18), 0u);
        EXPECT_EQ(cpu.core().cp0().read(16, 3).value() & 0x8u, 0u);
        // CDMMBase reads 0 without a CDMM region, and nothing answers where the region would be.
        EXPECT_EQ(cpu.core().cp0().read(15, 2), 0u);
        std::uint64_t value = 0;
        EXPECT_FALSE(cpu.memory().load(mips64_core::cdmm_physical + 0x10, 4, value));
    });
}

} // namespace
} // namespace xq_testing
