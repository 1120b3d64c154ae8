// The global throttle and the hard reset of the simulated DBU cluster, driven the way a probe
// drives them: the read-buffer header and the control register through the probe's register
// layer, the monitor and its commands through the DMXSEG exchange, the reset on the chain's
// hard reset line.

#include "testing/mips_board/dbu_tap.h"

#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "cores/access/dbu/monitor/dbu_monitor_image.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using namespace dbu_board;

constexpr std::uint32_t nop = 0;
constexpr std::uint32_t deret = 0x4200001Fu;
constexpr std::uint64_t program_pc = 0xFFFFFFFF80004560ull;

constexpr std::uint32_t global_throttle = 1u << 0;
constexpr std::uint32_t pending_access = 1u << 1;

// The header as the host decodes it, with the field positions written out here so that a
// fault in the model's layout shows.
struct header_fields {
    unsigned destination;
    unsigned type;
    unsigned core;
    unsigned vp;
    std::uint32_t offset;
};

header_fields decode(std::uint64_t header) {
    const auto upper = static_cast<std::uint32_t>(header >> 32);
    const auto lower = static_cast<std::uint32_t>(header);
    return {(upper >> 24) & 0x3Fu, (upper >> 30) & 0x3u, (upper >> 18) & 0x3Fu,
            (upper >> 14) & 0xFu, ((upper & 0x3Fu) << 14) | (lower >> 18)};
}

std::uint64_t program_value(unsigned r) {
    return 0x5A5A000000000000ull | (std::uint64_t{r} << 40) | (0x01010101u * r);
}

// The DBU alone on an in-process chain, with the probe's DMXSEG access.
struct bench : tap_board {
    explicit bench(bool big_endian, unsigned cores = 1, unsigned vps = 1)
        : tap_board(front_end::in_process,
                    cluster_config(big_endian ? cpu_byte_order::big : cpu_byte_order::little, 1,
                                   cores, vps),
                    true),
          access(std::make_unique<dmxseg_access>(*regs, nullptr)) {}
    ~bench() { access.reset(); }
    dbu_cluster& cluster() { return *dbu->cluster(); }
    dbu_core& core() { return cluster().core(); }

    void load(std::uint32_t offset, const std::vector<std::uint32_t>& words) {
        std::vector<std::uint32_t> copy = words;
        access->block_write(request_over(dmxseg_base + offset, 4 * copy.size(), 4, copy));
    }
    void interrupt() {
        regs->assert_dint(true);
        regs->assert_dint(false);
    }

    std::unique_ptr<dmxseg_access> access;
};

class DbuThrottle : public ::testing::TestWithParam<bool> {};

// The host's resume: the monitor, told to resume, restores the program's registers and
// throttles itself just ahead of its DERET; under the global throttle the host walks it fetch
// by fetch to the DERET, then lets it go, and the VP is back in the program at DEPC.
TEST_P(DbuThrottle, StepsAResumingVpToTheDeret) {
    bench b(GetParam());
    for (unsigned r = 1; r < 32; ++r) {
        b.core().cpu().set_gpr(r, program_value(r));
    }
    b.core().cpu().set_pc(program_pc);
    b.load(0, std::vector<std::uint32_t>(dbu_monitor_image::words,
                                         dbu_monitor_image::words + dbu_monitor_image::word_count));
    b.interrupt();
    ASSERT_TRUE(b.core().in_debug_mode());

    constexpr std::uint32_t entry_level_offset = 0x018;
    constexpr std::uint32_t command_offset = 0xFC0;
    constexpr std::uint32_t ready = 1u << 31;
    constexpr std::uint32_t resume_command = 5;
    bool entered = false;
    for (int i = 0; i < 50 && !entered; ++i) {
        entered = b.access->read32(dmxseg_base + entry_level_offset) == 1;
    }
    ASSERT_TRUE(entered);

    b.access->write32(dmxseg_base + command_offset, ready | resume_command);
    std::uint32_t word = ready;
    for (int i = 0; i < 50 && (word & ready) != 0; ++i) {
        word = b.access->read32(dmxseg_base + command_offset);
    }
    ASSERT_EQ(word & ready, 0u) << "the monitor did not answer";
    EXPECT_EQ(word & 7u, 0u) << "response";
    // The monitor throttles itself; every scan lets it run on until it has.
    for (int i = 0; i < 50 && b.core().local_throttle() != 0; ++i) {
        b.regs->read_control();
    }
    ASSERT_EQ(b.core().local_throttle(), 0u) << "the monitor did not throttle itself";
    ASSERT_TRUE(b.core().in_debug_mode());

    const std::uint32_t control = b.regs->read_control();
    b.regs->write_control(control | global_throttle | pending_access);
    // The probe's write of VC control 1 over the ring bus.
    b.core().set_local_throttle(1);

    std::vector<std::uint32_t> offsets;
    bool at_deret = false;
    int steps = 0;
    for (int reads = 0; reads < 200 && steps < 20 && !at_deret; ++reads) {
        const header_fields h = decode(b.regs->read_rbheader());
        if (h.destination != 37 || h.type != 2 || h.core != 0 || h.vp != 0) {
            continue;
        }
        ASSERT_TRUE(b.core().in_debug_mode()) << "fetch " << steps;
        ASSERT_EQ(b.core().debug_pc(), dmxseg_base + h.offset) << "fetch " << steps;
        offsets.push_back(h.offset);
        const std::uint64_t payload = b.regs->read_rbpayload();
        const auto instruction =
            static_cast<std::uint32_t>((h.offset & 4u) != 0 ? payload >> 32 : payload);
        EXPECT_EQ(instruction, dbu_monitor_image::words[h.offset / 4]) << "fetch " << steps;
        b.regs->write_control((control | global_throttle) & ~pending_access);
        ++steps;
        if (h.offset == dbu_monitor_image::deret_offset) {
            EXPECT_EQ(instruction, deret);
            b.core().set_local_throttle(0);
            b.regs->write_control((control & ~global_throttle) | pending_access);
            at_deret = true;
        }
    }
    ASSERT_TRUE(at_deret);
    const std::vector<std::uint32_t> expected = {dbu_monitor_image::deret_offset - 8,
                                                 dbu_monitor_image::deret_offset - 4,
                                                 dbu_monitor_image::deret_offset};
    EXPECT_EQ(offsets, expected);

    EXPECT_EQ(b.regs->read_rbheader(), 0u);
    EXPECT_FALSE(b.core().in_debug_mode());
    EXPECT_EQ(b.core().cpu().pc(), program_pc);
    EXPECT_EQ(b.core().depc(), program_pc);
    for (unsigned r = 1; r < 32; ++r) {
        EXPECT_EQ(b.core().cpu().gpr(r), program_value(r)) << "r" << r;
    }
    EXPECT_EQ(b.regs->read_control() & (global_throttle | pending_access), 0u);
}

// Each VP's fetches show with its own core and VP number and their offsets, one per release;
// the probe's read of the control register (which writes back what it read) lets nothing go,
// and neither does a release made before the fetch nor the local throttle.
TEST_P(DbuThrottle, ShowsEachHeldFetchInTheHeader) {
    struct case_t {
        unsigned core;
        unsigned vp;
    };
    const case_t cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const case_t& c : cases) {
        SCOPED_TRACE("core " + std::to_string(c.core) + " VP " + std::to_string(c.vp));
        bench b(GetParam(), 2, 2);
        const std::vector<std::uint32_t> code = {nop, nop, nop, deret};
        b.load(dbu_monitor_image::debug_vector_offset, code);
        dbu_core& vp = b.cluster().vp(c.core, c.vp);
        vp.cpu().set_pc(program_pc);
        EXPECT_EQ(b.regs->read_rbheader(), 0u);

        const std::uint32_t control = b.regs->read_control();
        b.regs->write_control(control | global_throttle);
        b.regs->write_control((control | global_throttle) & ~pending_access);
        vp.debug_interrupt();
        for (std::uint32_t step = 0; step < 4; ++step) {
            const std::uint64_t raw = b.regs->read_rbheader();
            const header_fields h = decode(raw);
            EXPECT_EQ(h.destination, 37u) << "fetch " << step;
            EXPECT_EQ(h.type, 2u) << "fetch " << step;
            EXPECT_EQ(h.core, c.core) << "fetch " << step;
            EXPECT_EQ(h.vp, c.vp) << "fetch " << step;
            EXPECT_EQ(h.offset, dbu_monitor_image::debug_vector_offset + 4 * step)
                << "fetch " << step;
            EXPECT_EQ(raw & 0x3FFFFu, 0u) << "fetch " << step;
            // The payload: the double-word the fetch reads, low word first.
            const std::uint32_t pair = step & ~1u;
            EXPECT_EQ(b.regs->read_rbpayload(), (std::uint64_t{code[pair + 1]} << 32) | code[pair])
                << "fetch " << step;

            const std::uint32_t seen = b.regs->read_control();
            EXPECT_NE(seen & pending_access, 0u) << "fetch " << step;
            b.regs->write_control(seen);
            EXPECT_EQ(decode(b.regs->read_rbheader()).offset, h.offset) << "fetch " << step;
            EXPECT_TRUE(vp.in_debug_mode()) << "fetch " << step;
            // Under the global throttle the local one changes nothing for a fetch on the bus.
            vp.set_local_throttle(0);
            EXPECT_EQ(decode(b.regs->read_rbheader()).offset, h.offset) << "fetch " << step;
            vp.set_local_throttle(1);

            b.regs->write_control((control | global_throttle) & ~pending_access);
        }
        b.regs->read_control();
        EXPECT_FALSE(vp.in_debug_mode());
        EXPECT_EQ(vp.cpu().pc(), program_pc);
        EXPECT_EQ(b.regs->read_rbheader(), 0u);
        EXPECT_EQ(b.regs->read_rbpayload(), 0u);
    }
}

// The hard reset line takes every VP out of debug mode to the reset vector, or into debug mode
// from there when halt-after-reset is set, dropping a fetch the throttle held.
TEST_P(DbuThrottle, HardResetResetsTheVps) {
    struct case_t {
        const char* name;
        bool halt_after_reset;
        bool throttled_fetch;
    };
    const case_t cases[] = {
        {"running on", false, false},
        {"halted after reset", true, false},
        {"fetch held, running on", false, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        bench b(GetParam(), 1, 2);
        b.load(dbu_monitor_image::debug_vector_offset, {nop, nop, nop, nop});
        for (unsigned v = 0; v < 2; ++v) {
            dbu_core& vp = b.cluster().vp(0, v);
            vp.cpu().set_pc(program_pc);
            vp.cpu().set_gpr(5, program_value(5));
            vp.set_local_throttle(v == 0 ? 1 : 0);
            vp.set_vc_control2(c.halt_after_reset ? vccontrol2_halt_after_reset | 3u : 3u);
        }
        const std::uint32_t control = b.regs->read_control();
        if (c.throttled_fetch) {
            b.regs->write_control(control | global_throttle);
        }
        b.interrupt();
        b.regs->read_control();
        ASSERT_TRUE(b.cluster().vp(0, 0).in_debug_mode());
        EXPECT_EQ(b.cluster().vp(0, 0).fetch_held(), c.throttled_fetch);
        b.regs->write_control(control & ~global_throttle);

        b.hard_reset();
        for (unsigned v = 0; v < 2; ++v) {
            SCOPED_TRACE("VP " + std::to_string(v));
            dbu_core& vp = b.cluster().vp(0, v);
            EXPECT_EQ(vp.in_debug_mode(), c.halt_after_reset);
            EXPECT_FALSE(vp.fetch_held());
            EXPECT_EQ(vp.local_throttle(), 1u);
            EXPECT_EQ(vp.cpu().gpr(5), 0u);
            if (c.halt_after_reset) {
                EXPECT_EQ(vp.depc(), mips64::cpu::reset_vector);
                EXPECT_EQ(vp.debug_pc(), dbu_debug_vector);
            } else {
                EXPECT_EQ(vp.cpu().pc(), mips64::cpu::reset_vector);
            }
        }
        EXPECT_EQ(b.regs->read_rbheader(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DbuThrottle, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

} // namespace
} // namespace xq_testing
