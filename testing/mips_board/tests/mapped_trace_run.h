#pragma once

// A traced run of a core with the memory-mapped trace block (mapped_trace_block.h), driven
// through the probe's EJTAG engine of either width as a host drives it: the buffer's start into
// the write pointer, IFCTL's On and En bits as control gives them, the program run for a number
// of steps, the trace stopped; then the block's words and the buffer read back through kseg1
// against the PCs the stepping reported and the executed-PC log.

#include "testing/mips_board/mapped_trace_block.h"
#include "testing/mips_board/trace_control_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mapped_trace_run {

constexpr std::uint32_t ifctl = 923;
constexpr std::uint32_t kseg1 = 0xA0000000u;

// The PCs the run stepped (empty when a step count came out short). Harness: the 32-bit or the
// 64-bit EJTAG board harness, its core halted and fresh.
template <typename Harness>
std::vector<std::uint64_t> traced(Harness& h, std::uint32_t control, bool records, bool big,
                                  unsigned steps) {
    using xq_testing::mapped_trace_block;
    constexpr std::uint32_t start = mapped_trace_block::default_start;
    constexpr unsigned buffer_words = (1u << (mapped_trace_block::default_size_code + 1)) / 8;
    h.engine().write32(0, kseg1 + 4, h.engine().read32(0, kseg1), false);
    h.engine().write_trace_reg(0, ifctl, h.engine().read_trace_reg(0, ifctl) | control);
    EXPECT_EQ(0x00010000u | control, h.engine().read_trace_reg(0, ifctl));
    EXPECT_EQ(start, h.engine().read32(0, kseg1 + 4));
    EXPECT_TRUE(h.engine().exit_debug(0, true));
    const std::vector<std::uint64_t> ran = h.core().trace_instructions(steps);
    EXPECT_EQ(steps, ran.size());
    EXPECT_TRUE(h.halt());
    h.engine().write_trace_reg(0, ifctl, h.engine().read_trace_reg(0, ifctl) & ~3u);
    if (ran.size() != steps) {
        return {};
    }
    if (!records) {
        EXPECT_EQ(start, h.engine().read32(0, kseg1 + 4));
        EXPECT_EQ(0u, h.engine().read32(0, kseg1 | start));
        return ran;
    }
    // Wrapped when the run outgrew the buffer, the pointer the steps past its start.
    EXPECT_EQ(start + (steps % buffer_words) * 8 + (steps >= buffer_words ? 1 : 0),
              h.engine().read32(0, kseg1 + 4));
    // Word k of the steps (sequence k, the PC's low half) at the start plus k modulo the
    // buffer, a doubleword in the core's byte order: the high half first on a big-endian core.
    std::vector<std::uint64_t> words, expected;
    for (unsigned k = steps > buffer_words ? steps - buffer_words : 0; k < steps; ++k) {
        const std::uint32_t at = kseg1 | (start + (k % buffer_words) * 8);
        const std::uint32_t first = h.engine().read32(0, at);
        const std::uint32_t second = h.engine().read32(0, at + 4);
        words.push_back(big ? (std::uint64_t{first} << 32 | second)
                            : (std::uint64_t{second} << 32 | first));
        expected.push_back(std::uint64_t{k} << 32 | (ran[k] & 0xFFFFFFFFu));
    }
    EXPECT_EQ(expected, words);
    const xq_testing::trace_control_block::executed_log log =
        h.core().own_trace_block()->executed_pcs();
    EXPECT_EQ(0u, log.first);
    EXPECT_EQ(ran, log.pcs);
    return ran;
}

} // namespace mapped_trace_run
