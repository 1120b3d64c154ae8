// A MIPS32 core's iFlowtrace unit as the probe's EJTAG engine reaches it: its registers by their
// register indices (debug code reading and writing drseg), the trace words it records while the
// program runs, read back word by word, against the PCs the core's stepping reported.

#include "testing/mips_board/tests/ejtag_board_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace ejtag_board;

// Register indices of the iFlowtrace registers.
constexpr std::uint32_t itcb_rdp = 921;
constexpr std::uint32_t itcb_wrp = 922;
constexpr std::uint32_t ifctl = 923;
constexpr std::uint32_t instruction_triggers = 924;
constexpr std::uint32_t data_triggers = 925;
constexpr std::uint32_t ifctl2 = 926;

xq_testing::mips_core_config iflowtrace_core() {
    xq_testing::mips_core_config config = board_config();
    config.iflowtrace = true;
    return config;
}

TEST(IflowtraceBoard, registers_reset_values_and_what_writes_keep) {
    ASSERT_FALSE(programs_dir().empty()) << "the board's MIPS programs are not built here";
    harness h(iflowtrace_core());
    // Config3.ITL, and no trace logic beside it.
    const std::uint32_t config3 =
        h.core().with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.profile_cp0(16, 3).value_or(0);
        });
    EXPECT_EQ(1u << 8, config3 & ((1u << 8) | 1u));
    ASSERT_TRUE(h.halt());
    struct register_case {
        std::uint32_t index;
        std::uint64_t reset;
        std::uint32_t written;
        std::uint64_t read_back;
    };
    const register_case cases[] = {
        // OfClk never sets; the revision field reads 1 whatever is written.
        {ifctl, 0x00010000u, 0xFFFFFFFFu, 0xFFFDFFF7u},
        {ifctl, 0x00010000u, 0x00000000u, 0x00010000u},
        {ifctl2, 0, 0xFFFFFFFEu, 0xFFFFFFFEu},
        {instruction_triggers, 0, 0x12345678u, 0x12345678u},
        {data_triggers, 0, 0x0000A5A5u, 0x0000A5A5u},
        // 1 KiB of memory: the largest read pointer is 0x3F8.
        {itcb_rdp, 0, 0x7FFFFFFFu, 0x3F8u},
        {itcb_wrp, 0, 0x80000010u, 0x80000010u},
    };
    for (const register_case& c : cases) {
        SCOPED_TRACE(c.index);
        harness fresh(iflowtrace_core());
        ASSERT_TRUE(fresh.halt());
        EXPECT_EQ(c.reset, fresh.engine().read_trace_reg(0, c.index));
        fresh.engine().write_trace_reg(0, c.index, c.written);
        EXPECT_EQ(c.read_back, fresh.engine().read_trace_reg(0, c.index));
    }
}

TEST(IflowtraceBoard, records_the_steps_while_on_and_enabled) {
    ASSERT_FALSE(programs_dir().empty()) << "the board's MIPS programs are not built here";
    struct enable_case {
        const char* name;
        std::uint32_t control;
        bool records;
    };
    const enable_case cases[] = {
        {"on and enabled", 0x3, true},
        {"on, waiting for a trigger", 0x1, false},
        {"off", 0x0, false},
    };
    for (const enable_case& c : cases) {
        SCOPED_TRACE(c.name);
        harness h(iflowtrace_core());
        ASSERT_TRUE(h.halt());
        // Start as a host does: the write pointer to 0, then IFCTL.
        h.engine().write_trace_reg(0, itcb_wrp, 0);
        h.engine().write_trace_reg(0, ifctl, h.engine().read_trace_reg(0, ifctl) | c.control);
        ASSERT_TRUE(h.engine().exit_debug(0, true));
        const std::vector<std::uint64_t> ran = h.core().trace_instructions(150);
        ASSERT_EQ(150u, ran.size());
        ASSERT_TRUE(h.halt());
        // Stop.
        h.engine().write_trace_reg(0, ifctl, h.engine().read_trace_reg(0, ifctl) & ~3u);
        if (!c.records) {
            EXPECT_EQ(0u, h.engine().read_trace_reg(0, itcb_wrp));
            continue;
        }
        // 128 words of memory: wrapped, 22 words past its start.
        EXPECT_EQ(0x80000000u | 22 * 8, h.engine().read_trace_reg(0, itcb_wrp));
        // Read from the oldest word, as a host does after a wrap.
        h.engine().write_trace_reg(0, itcb_rdp, 22 * 8);
        std::vector<std::uint64_t> words, expected;
        for (std::uint64_t k = 150 - 128; k < 150; ++k) {
            words.push_back(h.engine().read_trace_word(0, true));
            expected.push_back(k << 32 | (ran[k] & 0xFFFFFFFFu));
        }
        EXPECT_EQ(expected, words);
        EXPECT_EQ(22u * 8, h.engine().read_trace_reg(0, itcb_rdp));
        const xq_testing::trace_control_block::executed_log log =
            h.core().own_trace_block()->executed_pcs();
        EXPECT_EQ(0u, log.first);
        EXPECT_EQ(ran, log.pcs);
    }
}

} // namespace
