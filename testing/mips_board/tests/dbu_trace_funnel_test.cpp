// The DBU's trace funnel as the probe's ring-bus sequences reach it: on a cluster whose VPs
// report PRId company 1, processor 0xB0 it has trace memory and records the program VP 0 runs;
// other clusters keep the plain registers. The recorded PCs are checked against the counting
// program's own layout.

#include "testing/mips_board/dbu_ring_bus.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using namespace dbu_board;

constexpr std::uint32_t funnel_prid = 0x0001B000u;
const rrb_slave funnel = dbu_space(rrb_destination::dbu_dmxseg_normal);

std::string counter_program() {
#ifdef XQ_MIPS64_BOARD_PROGRAMS
    return std::string(XQ_MIPS64_BOARD_PROGRAMS) + "/mips64_dbu_counter_be.elf";
#else
    return {};
#endif
}

// The counting program's path (programs64/dbu_counter.S): the boot ROM's four instructions,
// then from the entry 24 in a row, then the loop of three (daddiu, b, sd in the delay slot).
// The PC after pc (low 32 bits, as trace words hold them).
constexpr std::uint32_t boot_rom = 0xBFC00000u;
constexpr std::uint32_t counter_entry = 0x80001000u;
constexpr std::uint32_t count_loop = counter_entry + 24 * 4;
std::optional<std::uint32_t> next_pc(std::uint32_t pc) {
    if (pc == boot_rom + 12) {
        return counter_entry;
    }
    if (pc == count_loop + 8) {
        return count_loop;
    }
    if ((pc >= boot_rom && pc < boot_rom + 12) || (pc >= counter_entry && pc < count_loop + 8)) {
        return pc + 4;
    }
    return std::nullopt;
}

dbu_cluster_config cluster(std::optional<std::uint32_t> prid) {
    dbu_cluster_config config;
    config.elf = counter_program();
    config.prid = prid;
    config.step_budget = 64;
    return config;
}

TEST(DbuTraceFunnel, registers_and_reset_values_by_profile) {
    ASSERT_FALSE(counter_program().empty()) << "the board's MIPS64 programs are not built here";
    struct profile_case {
        const char* name;
        std::optional<std::uint32_t> prid;
        std::uint32_t prid_read;
        std::uint64_t config;
        // A read pointer written 0x48 reads back so.
        std::uint64_t read_pointer_back;
        bool has_memory;
    };
    const profile_case cases[] = {
        {"trace funnel core", funnel_prid, funnel_prid, default_tf_config, 0x48, true},
        {"another revision of it", funnel_prid | 0x11, funnel_prid | 0x11, default_tf_config, 0x48,
         true},
        {"the default profile", std::nullopt, 0x0001A900u, 0, 0, false},
    };
    for (const profile_case& c : cases) {
        SCOPED_TRACE(c.name);
        tap_board b(front_end::in_process, cluster(c.prid));
        rrb_host host(*b.regs);
        {
            const locked_cluster l = b.cluster();
            EXPECT_EQ(c.prid_read, l->vp(0, 0).cpu().cp0().read(mips64::cp0_reg::prid, 0));
            EXPECT_EQ(c.has_memory, l->ring_bus().trace_funnel() != nullptr);
            // Config1.EP and Config3.TL tell a debugger that the core has trace logic.
            const mips64::cp0& cp0 = l->vp(0, 0).cpu().cp0();
            EXPECT_EQ(c.has_memory, (cp0.read(mips64::cp0_reg::config, 1).value_or(0) & 8u) != 0);
            EXPECT_EQ(c.has_memory, (cp0.read(mips64::cp0_reg::config, 3).value_or(0) & 1u) != 0);
        }
        EXPECT_EQ(0u, host.value(funnel, rrb_offset::tf_control));
        EXPECT_EQ(c.config, host.value(funnel, rrb_offset::tf_config));
        EXPECT_EQ(0u, host.value(funnel, rrb_offset::tf_writeptr));
        EXPECT_EQ(0u, host.value(funnel, rrb_offset::tf_readptr));
        // TFCONFIG is read only where the funnel has memory.
        host.set(funnel, rrb_offset::tf_config, 0x1234);
        EXPECT_EQ(c.has_memory ? c.config : 0x1234u, host.value(funnel, rrb_offset::tf_config));
        host.set(funnel, rrb_offset::tf_readptr, 0x48);
        EXPECT_EQ(c.read_pointer_back, host.value(funnel, rrb_offset::tf_readptr));
        // Control bits beside EN, TR, BF and RM keep what is written; WE reads 0.
        host.set(funnel, rrb_offset::tf_control, 0x80060100u);
        EXPECT_EQ(c.has_memory ? 0x00060100u : 0x80060100u,
                  host.value(funnel, rrb_offset::tf_control));
    }
}

TEST(DbuTraceFunnel, records_the_program_vp0_runs_and_wraps) {
    ASSERT_FALSE(counter_program().empty()) << "the board's MIPS64 programs are not built here";
    tap_board b(front_end::in_process, cluster(funnel_prid));
    rrb_host host(*b.regs);
    // Start as a host does (WE, TR, EN); every capture of the transactions runs the VP on.
    host.set(funnel, rrb_offset::tf_control, 0x80008001u);
    for (int i = 0; i < 20; ++i) {
        host.value(funnel, rrb_offset::tf_writeptr);
    }
    const std::uint64_t control = host.value(funnel, rrb_offset::tf_control);
    host.set(funnel, rrb_offset::tf_control, (control & ~1ull) | 0x80000000u);
    // 1 KiB of memory went round: BF is set and stays once stopped.
    EXPECT_EQ(0x00004000u, host.value(funnel, rrb_offset::tf_control));

    trace_control_block::executed_log log;
    {
        const locked_cluster l = b.cluster();
        log = l->ring_bus().trace_funnel()->executed_pcs();
    }
    constexpr std::size_t words = 128;
    ASSERT_GT(log.pcs.size(), words);
    EXPECT_EQ(0u, log.first);
    for (std::size_t k = 0; k + 1 < log.pcs.size(); ++k) {
        ASSERT_EQ(next_pc(static_cast<std::uint32_t>(log.pcs[k])),
                  static_cast<std::uint32_t>(log.pcs[k + 1]))
            << "step " << k;
    }
    // Stopped: the VP runs on unrecorded.
    host.value(funnel, rrb_offset::tf_writeptr);
    {
        const locked_cluster l = b.cluster();
        EXPECT_EQ(log.pcs.size(), l->ring_bus().trace_funnel()->executed_pcs().pcs.size());
    }

    // The oldest word sits at the write pointer; read the memory from there, a block of eight
    // data registers at a time.
    const std::uint64_t write_pointer = host.value(funnel, rrb_offset::tf_writeptr);
    EXPECT_EQ(log.pcs.size() % words * 8, write_pointer);
    host.set(funnel, rrb_offset::tf_readptr, write_pointer);
    std::vector<std::uint64_t> read;
    for (std::size_t block = 0; block < words / 8; ++block) {
        for (std::uint32_t k = 0; k < 8; ++k) {
            read.push_back(host.value(funnel, rrb_offset::tf_data + 8 * k));
        }
    }
    std::vector<std::uint64_t> expected;
    for (std::size_t s = log.pcs.size() - words; s < log.pcs.size(); ++s) {
        expected.push_back(std::uint64_t{s} << 32 | (log.pcs[s] & 0xFFFFFFFFu));
    }
    EXPECT_EQ(expected, read);
    // The reads went round the memory once.
    EXPECT_EQ(write_pointer, host.value(funnel, rrb_offset::tf_readptr));
}

} // namespace
} // namespace xq_testing
