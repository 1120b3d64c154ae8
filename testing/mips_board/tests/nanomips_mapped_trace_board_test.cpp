// The memory-mapped trace block on the board's nanoMIPS core (I7200, "mmtrace"): the probe's
// EJTAG engine, running its nanoMIPS debug code, reads the block's words through kseg1, turns the
// trace on through IFCTL as a host does, and reads back the words the core's steps of its boot
// ROM loop left in the buffer, wrapped, against the PCs the stepping reported and the block's
// executed-PC log.

#include "testing/mips_board/mapped_trace_block.h"
#include "testing/mips_board/tests/ejtag_board_harness.h"
#include "testing/mips_board/tests/mapped_trace_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ejtag_board::harness;
using xq_testing::mapped_trace_block;

using mapped_trace_run::kseg1;
constexpr std::uint32_t block_register = 16388;
// The boot ROM's counting loop: ADDIU, ADDIU, BC back.
const std::vector<std::uint64_t> loop = {0xFFFFFFFFBFC00000u, 0xFFFFFFFFBFC00004u,
                                         0xFFFFFFFFBFC00008u};

xq_testing::mips_core_config mapped_core(xq_testing::cpu_byte_order order) {
    xq_testing::mips_core_config config;
    config.profile = "I7200";
    config.byte_order = order;
    config.free_running = false;
    config.iflowtrace = true;
    config.mapped_trace = true;
    return config;
}

// Little-endian only: the probe's engine serves a nanoMIPS core's debug code with its halfwords
// exchanged, which a big-endian core reads the wrong way round (the board's own tests step
// big-endian nanoMIPS debug code).
TEST(NanomipsMappedTraceBoard, identification_and_the_block_as_the_probe_reads_it) {
    harness h(mapped_core(xq_testing::cpu_byte_order::little));
    ASSERT_TRUE(h.halt());
    // Config3: the I7200's words with ITL, without TL, MT and CMGCR; still nanoMIPS.
    EXPECT_EQ(0x860D7F28u,
              h.engine().read_register(0, targets::mips::cp0_index(16, 3)).to_uint64() &
                  0xFFFFFFFFu);
    EXPECT_EQ(mapped_trace_block::default_start, h.engine().read32(0, kseg1));
    EXPECT_EQ(mapped_trace_block::default_start, h.engine().read32(0, kseg1 + 4));
    EXPECT_EQ(mapped_trace_block::default_size_code, h.engine().read32(0, kseg1 + 8));
    EXPECT_EQ(0u, h.engine().read_trace_reg(0, block_register));
}

TEST(NanomipsMappedTraceBoard, records_each_step_while_the_trace_is_on_and_wraps) {
    // Past the buffer's 1024 words: wrapped, 37 words past the start.
    constexpr unsigned steps = 1024 + 37;
    const struct {
        const char* name;
        std::uint32_t control;
        bool records;
    } cases[] = {
        {"on and enabled", 0x3, true},
        {"on, waiting for a trigger", 0x1, false},
        {"off", 0x0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness h(mapped_core(xq_testing::cpu_byte_order::little));
        ASSERT_TRUE(h.halt());
        const std::vector<std::uint64_t> ran =
            mapped_trace_run::traced(h, c.control, c.records, false, steps);
        ASSERT_EQ(steps, ran.size());
        for (unsigned k = 0; k < steps; ++k) {
            ASSERT_EQ(loop[k % 3], ran[k]) << k;
        }
    }
}

} // namespace
