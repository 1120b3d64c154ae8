// A core's trace control block records the program the core runs. The tests drive the block as a
// host does, through the probe's EJTAG register layer over a chain (start with TR and EN, stop,
// put the read pointer at the oldest word with RM, read the trace words through TCBDATA), and
// compare the words with the PCs the core's own stepping reported and with the block's
// executed-PC log.

#include "testing/mips_board/trace_control_block.h"

#include "cores/access/ejtag/ejtag_regs_tap_impl.h"
#include "probe_server/probe/settings_record.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/mips_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xq_testing {
namespace {

// Register indexes the probe names the trace registers by.
constexpr std::uint32_t ejtag_tcbcontrolb = 704;
constexpr std::uint32_t ejtag_tcbconfig = 7714;
constexpr std::uint32_t ejtag_tcbrdp = 7719;
constexpr std::uint32_t ejtag_tcbwrp = 7720;

// Control B as a host writes it to start (WE, TR, EN), to stop (EN cleared) and to read (RM).
constexpr std::uint32_t start_value = 0x80008001u;
constexpr std::uint32_t trace_from_value = start_value | tcb_control_b::trace_from;
constexpr std::uint32_t read_mode_bits = 0x80010000u;

std::string demo_program() {
#ifdef XQ_MIPS_BOARD_PROGRAMS
    return std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_demo_be.elf";
#else
    return {};
#endif
}

// A MIPS32 core with a trace control block (64 words) running the demo program, on a chain.
struct traced_core {
    explicit traced_core(bool free_running = false)
        : tap(make(free_running)), core(std::static_pointer_cast<mips_core>(tap->target())),
          chain(std::make_shared<chain_model>(std::vector<std::shared_ptr<device>>{tap})),
          jtag(std::make_shared<model_tap>(chain)), regs(jtag, 0, &settings) {}

    static std::shared_ptr<ejtag_tap> make(bool free_running) {
        mips_core_config config;
        config.elf = demo_program();
        config.free_running = free_running;
        config.tap.tcb_config = default_tcb_config;
        return mips_core::make_tap(config);
    }

    std::uint32_t control_b() {
        return static_cast<std::uint32_t>(regs.read_trace_reg(0, ejtag_tcbcontrolb));
    }
    void write_b(std::uint32_t value) { regs.write_trace_reg(0, ejtag_tcbcontrolb, value, 0); }
    void stop() { write_b((control_b() & ~tcb_control_b::trace_enable) | 0x80000000u); }
    std::uint64_t write_pointer() { return regs.read_tcbdata_register(0, ejtag_tcbwrp); }
    std::uint64_t read_pointer() { return regs.read_tcbdata_register(0, ejtag_tcbrdp); }
    // Puts the read pointer at the oldest word and reads count words from there.
    std::vector<std::uint64_t> read_words(std::uint32_t count) {
        write_b(control_b() | read_mode_bits);
        std::vector<std::uint32_t> halves(2 * count, 0xDEADBEEFu);
        regs.read_trace_block(0, count, halves.data());
        std::vector<std::uint64_t> words;
        for (std::uint32_t k = 0; k < count; ++k) {
            words.push_back(std::uint64_t{halves[2 * k]} | std::uint64_t{halves[2 * k + 1]} << 32);
        }
        return words;
    }

    core_part settings;
    std::shared_ptr<ejtag_tap> tap;
    std::shared_ptr<mips_core> core;
    std::shared_ptr<chain_model> chain;
    std::shared_ptr<model_tap> jtag;
    ejtag_regs_tap_impl regs;
};

// The words the block holds for the steps first, first + 1, ... of pcs (pcs[k] is step k).
std::vector<std::uint64_t> words_for(const std::vector<std::uint64_t>& pcs, std::size_t first,
                                     std::size_t count) {
    std::vector<std::uint64_t> words;
    for (std::size_t k = first; k < first + count; ++k) {
        words.push_back(std::uint64_t{k} << 32 | (pcs.at(k) & 0xFFFFFFFFu));
    }
    return words;
}

constexpr std::size_t memory_words = 64;

TEST(EjtagTraceRecording, each_step_while_on_is_a_word_of_its_pc_and_sequence) {
    ASSERT_FALSE(demo_program().empty()) << "the board's MIPS programs are not built here";
    traced_core t;
    ASSERT_EQ(default_tcb_config, t.regs.read_tcbdata_register(0, ejtag_tcbconfig));
    t.write_b(start_value);
    const std::vector<std::uint64_t> ran = t.core->trace_instructions(40);
    ASSERT_EQ(40u, ran.size());
    // The demo loops: some PC comes again, and it starts at the boot ROM.
    EXPECT_LT(std::set<std::uint64_t>(ran.begin(), ran.end()).size(), ran.size());
    EXPECT_EQ(0xFFFFFFFFBFC00000ull, ran.front());
    t.stop();
    // Off: the steps run and nothing is recorded.
    EXPECT_EQ(7u, t.core->trace_instructions(7).size());

    EXPECT_EQ(40u * 8, t.write_pointer());
    EXPECT_EQ(0u, t.control_b() & tcb_control_b::buffer_full);
    EXPECT_EQ(words_for(ran, 0, 40), t.read_words(40));
    // The read moved the read pointer on by the words read.
    EXPECT_EQ(40u * 8, t.read_pointer());

    const trace_control_block::executed_log log = t.tap->trace_block()->executed_pcs();
    EXPECT_EQ(0u, log.first);
    EXPECT_EQ(ran, log.pcs);
}

TEST(EjtagTraceRecording, the_memory_wraps_or_stops_as_control_b_says) {
    ASSERT_FALSE(demo_program().empty()) << "the board's MIPS programs are not built here";
    struct wrap_case {
        const char* name;
        std::uint32_t start;
        std::size_t steps;
        // The write pointer after the steps (in words), and the first step the memory holds
        // from the oldest word on.
        std::size_t write_words;
        std::size_t oldest;
        bool full;
    };
    const wrap_case cases[] = {
        {"fills exactly", start_value, memory_words, 0, 0, true},
        {"trace to", start_value, memory_words + 10, 10, 10, true},
        {"trace from", trace_from_value, memory_words + 10, 0, 0, true},
        {"not yet full", start_value, memory_words - 1, memory_words - 1, 0, false},
    };
    for (const wrap_case& c : cases) {
        SCOPED_TRACE(c.name);
        traced_core t;
        t.write_b(c.start);
        const std::vector<std::uint64_t> ran =
            t.core->trace_instructions(static_cast<unsigned>(c.steps));
        ASSERT_EQ(c.steps, ran.size());
        EXPECT_EQ(c.full, (t.control_b() & tcb_control_b::buffer_full) != 0);
        t.stop();
        EXPECT_EQ(c.write_words * 8, t.write_pointer());
        // Stopping kept BF.
        EXPECT_EQ(c.full, (t.control_b() & tcb_control_b::buffer_full) != 0);
        const std::size_t held = c.full ? memory_words : c.steps;
        EXPECT_EQ(words_for(ran, c.oldest, held), t.read_words(static_cast<std::uint32_t>(held)));
        // The log holds what was recorded.
        const trace_control_block::executed_log log = t.tap->trace_block()->executed_pcs();
        EXPECT_EQ(0u, log.first);
        const std::size_t recorded = c.start == trace_from_value ? memory_words : c.steps;
        EXPECT_EQ(std::vector<std::uint64_t>(ran.begin(), ran.begin() + recorded), log.pcs);

        // TR empties the memory: the pointers go to 0 and BF clears; TR and RM read 0.
        t.write_b(0x80008000u);
        EXPECT_EQ(0u, t.control_b());
        EXPECT_EQ(0u, t.write_pointer());
        EXPECT_EQ(0u, t.read_pointer());
    }
}

TEST(EjtagTraceRecording, a_free_running_core_records_the_code_it_runs) {
    ASSERT_FALSE(demo_program().empty()) << "the board's MIPS programs are not built here";
    // The demo's PC stream from the reset, from a core that only steps.
    traced_core reference;
    const std::vector<std::uint64_t> stream = reference.core->trace_instructions(20000);
    ASSERT_EQ(20000u, stream.size());
    std::set<std::pair<std::uint64_t, std::uint64_t>> follows;
    for (std::size_t k = 0; k + 1 < stream.size(); ++k) {
        follows.emplace(stream[k], stream[k + 1]);
    }

    traced_core t(true);
    t.write_b(start_value);
    const std::shared_ptr<trace_control_block> block = t.tap->trace_block();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (block->executed_pcs().pcs.size() < 1000 && std::chrono::steady_clock::now() < deadline) {
        // The probe looking at the core keeps it running at full pace.
        t.control_b();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.stop();
    const trace_control_block::executed_log log = block->executed_pcs();
    ASSERT_GE(log.pcs.size(), 1000u);
    EXPECT_EQ(0u, log.first);
    // Every step follows its predecessor as in the reference stream.
    for (std::size_t k = 0; k + 1 < log.pcs.size(); ++k) {
        ASSERT_EQ(1u, follows.count({log.pcs[k], log.pcs[k + 1]})) << "step " << k;
    }
    // Stopped: nothing more is recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(log.pcs.size(), block->executed_pcs().pcs.size());
    // The memory holds the last 64 steps, oldest first.
    const std::size_t total = log.pcs.size();
    EXPECT_EQ(total % memory_words * 8, t.write_pointer());
    EXPECT_EQ(words_for(log.pcs, total - memory_words, memory_words), t.read_words(memory_words));
}

} // namespace
} // namespace xq_testing
