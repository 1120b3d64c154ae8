// The engine's DMXSEG transfers, driven by the probe's TAP through the DBU registers and the
// DMXSEG access of a simulated DBU cluster on the chain: the words land in the cluster's window
// (looked at directly), the DBU's failures become the engine's error bit, and a DBU that never
// completes leaves the engine busy until the TAP's time-out resets it.

#include "testing/qb34_engine/qb34_engine.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/framework/memory/range_operations.h"
#include "foundation/base/exceptions.h"
#include "probe_server/probe/tests/support/failure.h"
#include "testing/qb34_engine/dbu_engine_rig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using session_test::failure_of;

constexpr std::uint32_t window_bytes = 32 * 1024;

memory::request window_request(std::uint32_t offset, std::size_t bytes, std::uint32_t width,
                               std::vector<std::uint32_t>& words) {
    memory::request r(
        0,
        zel::make_range(dmxseg_base + offset, dmxseg_base + offset + bytes, TargetAddress::kind_64),
        reinterpret_cast<std::uint8_t*>(words.data()), std::uint8_t{0});
    r.width = width;
    return r;
}

std::vector<std::uint32_t> pattern(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint32_t> words(count);
    std::uint32_t value = seed;
    for (auto& word : words) {
        value = value * 1664525u + 1013904223u;
        word = value;
    }
    return words;
}

std::vector<std::uint32_t> window_words(dbu_cluster& cluster, std::uint32_t offset,
                                        std::size_t count) {
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < count; ++i) {
        words.push_back(cluster.dmxseg_word(offset + static_cast<std::uint32_t>(4 * i)));
    }
    return words;
}

// A 32 KiB window, so that a transfer can span two engine pieces.
dbu_cluster_config cluster_config(cpu_byte_order order) {
    dbu_cluster_config config;
    config.byte_order = order;
    config.dmxseg_size_code = 2;
    return config;
}

class EngineDmxseg : public ::testing::TestWithParam<cpu_byte_order> {
protected:
    dbu_engine_rig rig{cluster_config(GetParam())};
};

TEST_P(EngineDmxseg, FastBlockTransfersMoveWordsThroughTheWindow) {
    struct row {
        const char* name;
        std::uint32_t offset;
        std::size_t bytes;
        std::uint32_t width;
    };
    const row rows[] = {
        {"one word", 0x1000, 4, 4},
        {"one word at an odd word address", 0x1104, 4, 4},
        {"odd count from an odd word address", 0x1204, 7 * 4, 4},
        {"double-words", 0x1300, 64, 8},
        {"through the DMA buffer", 0x1400, 100 * 4, 4},
        {"two engine pieces", 0x0800, 0x4000 + 0x48, 4},
        {"up to the window's end", window_bytes - 0x20, 0x20, 8},
    };
    std::uint32_t seed = 1;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::size_t count = r.bytes / 4;
        const std::uint32_t before = r.offset - 4;
        const std::uint32_t after = r.offset + static_cast<std::uint32_t>(r.bytes);
        rig.cluster().set_dmxseg_word(before, 0x5EEDBEFFu);
        if (after < window_bytes) {
            rig.cluster().set_dmxseg_word(after, 0x5EEDAF7Eu);
        }
        std::vector<std::uint32_t> words = pattern(count, ++seed);
        const std::size_t moved = rig.engine.dmxseg_words();
        rig.access->block_write(window_request(r.offset, r.bytes, r.width, words));
        EXPECT_EQ(window_words(rig.cluster(), r.offset, count), words);
        EXPECT_EQ(rig.cluster().dmxseg_word(before), 0x5EEDBEFFu);
        if (after < window_bytes) {
            EXPECT_EQ(rig.cluster().dmxseg_word(after), 0x5EEDAF7Eu);
        }
        EXPECT_EQ(rig.engine.commands().back().command, 13);

        // Changed behind the probe's back, so the read must come from the window.
        rig.cluster().set_dmxseg_word(r.offset, ~words.front());
        words.front() = ~words.front();
        std::vector<std::uint32_t> back(count, 0);
        rig.access->block_read(window_request(r.offset, r.bytes, r.width, back));
        EXPECT_EQ(back, words);
        EXPECT_EQ(rig.engine.commands().back().command, 14);
        EXPECT_EQ(rig.engine.dmxseg_words() - moved, 2 * count);
    }
    EXPECT_TRUE(rig.engine.memory.empty());
}

TEST_P(EngineDmxseg, SingleWordsAndNonBlockingWritesReachTheWindowAndTheCore) {
    rig.access->write32(dmxseg_base + 0x2004, 0x8C420010u);
    rig.access->write64(dmxseg_base + 0x2008, 0x0123456789ABCDEFull);
    std::vector<std::uint32_t> block = pattern(40, 7);
    rig.access->write_non_blocking(window_request(0x3000, 40 * 4, 4, block));
    EXPECT_TRUE(rig.access->write_status());

    EXPECT_EQ(rig.cluster().dmxseg_word(0x2004), 0x8C420010u);
    EXPECT_EQ(rig.cluster().dmxseg_word(0x2008), 0x89ABCDEFu);
    EXPECT_EQ(rig.cluster().dmxseg_word(0x200C), 0x01234567u);
    EXPECT_EQ(window_words(rig.cluster(), 0x3000, 40), block);
    EXPECT_EQ(rig.access->read32(dmxseg_base + 0x2004), 0x8C420010u);
    EXPECT_EQ(rig.access->read64(dmxseg_base + 0x2008), 0x0123456789ABCDEFull);
    // A word reads the same for the core in either byte order; a doubleword's halves sit
    // where the core's byte order puts them.
    dbu_core& core = rig.cluster().core();
    EXPECT_EQ(core.load(dmxseg_base + 0x2004, 4).value_or(0), 0x8C420010u);
    EXPECT_EQ(core.load(dmxseg_base + 0x2008, 8).value_or(0),
              GetParam() == cpu_byte_order::big ? 0x89ABCDEF01234567ull : 0x0123456789ABCDEFull);
}

TEST_P(EngineDmxseg, DbuFailuresBecomeTheEngineErrorAndTheHostsErrors) {
    const std::string out_of_range = "1 - DMX access outside of memory range.";
    struct row {
        const char* name;
        std::function<void(dbu_engine_rig&)> action;
        std::string text;
        // Words of the window that must hold their pattern words afterwards.
        std::uint32_t written_offset;
        std::size_t written;
    };
    const std::vector<row> rows = {
        {"a write beyond the window",
         [](dbu_engine_rig& r) { r.access->write32(dmxseg_base + window_bytes, 1); },
         "DMXSEG write of address 0xffffffffff208000 completed with an error. (" + out_of_range +
             ")",
         0, 0},
        {"a read beyond the window",
         [](dbu_engine_rig& r) { r.access->read64(dmxseg_base + window_bytes + 8); },
         "DMXSEG read of address 0xffffffffff208008 completed with an error. (" + out_of_range +
             ")",
         0, 0},
        {"a block running over the window's end",
         [](dbu_engine_rig& r) {
             std::vector<std::uint32_t> words = pattern(8, 3);
             r.access->block_write(window_request(window_bytes - 0x10, 0x20, 4, words));
         },
         "DMXSEG write of address 0xffffffffff207ff0 completed with an error. (" + out_of_range +
             ")",
         window_bytes - 0x10, 4},
        {"a block read running over the window's end",
         [](dbu_engine_rig& r) {
             std::vector<std::uint32_t> words(6, 0);
             r.access->block_read(window_request(window_bytes - 0x8, 0x18, 8, words));
         },
         "DMXSEG read of address 0xffffffffff207ff8 completed with an error. (" + out_of_range +
             ")",
         0, 0},
        {"a transfer the engine refuses",
         [](dbu_engine_rig& r) {
             r.engine.dmxseg_error = true;
             r.access->write64(dmxseg_base + 0x100, 5);
         },
         "DMXSEG write of address 0xffffffffff200100 completed with an error. (0 - No error.)", 0,
         0},
    };
    const std::vector<std::uint32_t> block = pattern(8, 3);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        dbu_engine_rig fresh(cluster_config(GetParam()));
        const session_test::failure f = failure_of([&] { r.action(fresh); });
        EXPECT_EQ(f.text, r.text);
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(window_words(fresh.cluster(), r.written_offset, r.written),
                  std::vector<std::uint32_t>(
                      block.begin(), block.begin() + static_cast<std::ptrdiff_t>(r.written)));
    }

    // A non-blocking write that fails is told by the status.
    std::vector<std::uint32_t> words = pattern(4, 9);
    rig.access->write_non_blocking(window_request(window_bytes, 16, 4, words));
    EXPECT_FALSE(rig.access->write_status());
    // The engine is ready for the next transfer.
    rig.access->write_non_blocking(window_request(0x40, 16, 4, words));
    EXPECT_TRUE(rig.access->write_status());
    EXPECT_EQ(window_words(rig.cluster(), 0x40, 4), words);
}

TEST_P(EngineDmxseg, ASlowDbuIsWaitedForAndAStuckOneTimesOut) {
    // Completion held back for a few captures: each double-word is awaited before the next.
    rig.cluster().hold_completion(3);
    std::vector<std::uint32_t> words = pattern(9, 11);
    rig.access->block_write(window_request(0x600, 9 * 4, 4, words));
    EXPECT_EQ(window_words(rig.cluster(), 0x600, 9), words);
    std::vector<std::uint32_t> back(9, 0);
    rig.access->block_read(window_request(0x600, 9 * 4, 4, back));
    EXPECT_EQ(back, words);

    // Held back beyond what the engine waits for: the engine stays busy, the TAP times out,
    // resets it and stays usable.
    rig.tap->set_timeout_factor(0);
    rig.cluster().hold_completion(rig.engine.exchange_polls + 1);
    const std::size_t resets = rig.engine.engine_resets();
    const session_test::failure stuck =
        failure_of([&] { rig.access->write32(dmxseg_base + 0x700, 1); });
    EXPECT_EQ(stuck.text, "Timeout waiting for dmxseg write of 0xff200700 to complete.");
    EXPECT_EQ(rig.engine.engine_resets(), resets + 1);
    rig.cluster().hold_completion(0);
    rig.access->write32(dmxseg_base + 0x700, 2);
    EXPECT_EQ(rig.cluster().dmxseg_word(0x700), 2u);
    EXPECT_EQ(rig.access->read32(dmxseg_base + 0x700), 2u);
}

// The transfers pad the other TAPs' instruction registers with ones; the TAP must not take a
// neighbour's instruction as still loaded afterwards.
TEST_P(EngineDmxseg, NeighboursAreInBypassAfterATransfer) {
    const auto idcode_of_first = [&] {
        std::uint32_t instruction = 1;
        std::uint32_t ignored = 0;
        rig.tap->scan_sequence(0, scan_kind::ir_scan, dbu_engine_rig::ir_lengths()[0], 1,
                               &instruction, &ignored, true);
        std::uint32_t idcode = 0;
        rig.tap->scan_sequence(0, scan_kind::dr_scan, 32, 1, nullptr, &idcode, true);
        return idcode;
    };
    const std::uint32_t idcode = rig.chain->device_at(0)->idcode().value_or(0);
    ASSERT_EQ(idcode_of_first(), idcode);
    const std::uint32_t words[2] = {0xA, 0xB};
    struct row {
        const char* name;
        std::function<void()> transfer;
    };
    const row rows[] = {
        {"write",
         [&] {
             EXPECT_TRUE(rig.tap->dmxseg_write32(dbu_engine_rig::dbu_position, 0x80, words, 2));
         }},
        {"read",
         [&] {
             std::uint32_t out[2] = {0, 0};
             EXPECT_TRUE(rig.tap->dmxseg_read32(dbu_engine_rig::dbu_position, 0x80, out, 2));
         }},
        {"non-blocking write",
         [&] {
             rig.tap->dmxseg_write(dbu_engine_rig::dbu_position, 0x80, words, 2);
             EXPECT_TRUE(rig.tap->check_dmxseg_write_status());
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.transfer();
        EXPECT_EQ(rig.chain->device_at(0)->instruction(),
                  rig.chain->device_at(0)->bypass_instruction());
        EXPECT_EQ(idcode_of_first(), idcode);
    }
}

// The monitor, loaded through the engine, takes a compressed memory write: the compressed blocks
// go to the window through the engine's non-blocking transfers and the VP unpacks them into its
// memory. A small step budget keeps the VP's idle loop cheap. The VP is little-endian like the
// host: the monitor unpacks a block byte for byte while plain blocks travel as host-order
// words, so only there do both paths leave the same bytes for one buffer.
TEST(EngineMonitor, CompressedWritesReachTheVpThroughTheEngine) {
    dbu_cluster_config config = cluster_config(cpu_byte_order::little);
    config.dmxseg_size_code = 1;
    config.step_budget = 500;
    dbu_engine_rig small(config);
    dbu_monitor monitor(*small.access, &small.core_settings, 0, 0);
    monitor.load(false);
    small.regs->assert_dint(true);
    small.regs->assert_dint(false);
    bool entered = false;
    for (int i = 0; i < 200 && !entered; ++i) {
        entered = small.access->read32(dmxseg_base + 0x018) == 1;
    }
    ASSERT_TRUE(entered);

    // Past the data buffer's 4 KiB, so that compressed blocks follow; repetitive like code.
    constexpr std::uint64_t physical = 0x8000;
    std::vector<std::uint32_t> words(3 * 1024);
    const std::vector<std::uint32_t> run = pattern(24, 5);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = run[i % run.size()] ^ static_cast<std::uint32_t>(i / 96);
    }
    const std::uint64_t address = 0xFFFFFFFF80000000ull + physical;
    memory::request request(
        0, zel::make_range(address, address + 4 * words.size(), TargetAddress::kind_64),
        reinterpret_cast<std::uint8_t*>(words.data()),
        static_cast<std::uint8_t>(dbu_monitor_type::virtual_memory));
    const auto& memory = small.cluster().core().cpu().memory();
    const auto differing = [&] {
        std::size_t count = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::uint64_t value = 0;
            if (!memory.load(physical + 4 * i, 4, value) || value != words[i]) {
                ++count;
            }
        }
        return count;
    };
    // Plain first, then compressed over a cleared target.
    std::size_t moved[2] = {0, 0};
    for (const bool compression : {false, true}) {
        SCOPED_TRACE(compression ? "compressed" : "plain");
        small.core_settings.dbu.monitor_data_compression = compression;
        const std::vector<std::uint8_t> zeros(4 * words.size(), 0);
        ASSERT_TRUE(
            small.cluster().core().cpu().memory().write(physical, zeros.data(), zeros.size()));
        const std::size_t before = small.engine.dmxseg_words();
        monitor.write(request, false);
        moved[compression ? 1 : 0] = small.engine.dmxseg_words() - before;
        EXPECT_EQ(differing(), 0u);
    }
    EXPECT_LT(moved[1] * 4, moved[0] * 3)
        << moved[1] << " words compressed, " << moved[0] << " plain";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, EngineDmxseg,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little),
                         [](const auto& info) {
                             return info.param == cpu_byte_order::big ? "big" : "little";
                         });

} // namespace
} // namespace xq_testing
