// The DBU comms' registers, memory, cache operations and TLB on the simulated DBU cluster,
// through the probe's DBU register layer in process and over the socket TAP, in both byte
// orders: the ring bus reaches the GCR, CPC, GIC and the DBU's space, the real monitor in the
// VP's DMXSEG serves the architectural registers, memory and the TLB.

#include "cores/access/dbu/target_comms_dbu.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "probe_server/probe/settings_record.h"
#include "testing/mips_board/tests/dbu_comms_bench.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace xq_testing {
namespace {

using dbu_board::front_end;

constexpr std::uint64_t kseg0 = 0xFFFFFFFF80000000ull;
constexpr std::uint64_t program_pc = kseg0 + 0x2340;

std::uint64_t program_value(unsigned r) {
    return 0x3C3C000000000000ull | (std::uint64_t{r} << 40) | (0x01010101u * r);
}

struct bench : dbu_board::comms_bench {
    bench(front_end front, bool big) : comms_bench(front, big) {
        dbu_board::locked_cluster c = board.cluster();
        for (unsigned r = 1; r < 32; ++r) {
            c->core().cpu().set_gpr(r, program_value(r));
        }
        c->core().cpu().set_pc(program_pc);
    }

    std::vector<std::uint64_t> read(const std::vector<comms::register_entry>& entries) {
        return dbu_board::read_registers(*comms, 0, entries);
    }
    void write(const std::vector<comms::register_entry>& entries,
               const std::vector<std::uint64_t>& values) {
        std::vector<std::uint32_t> words(2 * entries.size(), 0);
        comms::register_list list(entries.data(), entries.size(), words.data(), words.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            list.set_value(i, integer_variant(values[i]));
        }
        comms->write_register_list(0, list);
    }
};

class DbuCommsAccessBoard : public ::testing::TestWithParam<dbu_board::front_and_order> {
protected:
    front_end front() const { return std::get<0>(GetParam()); }
    bool big() const { return std::get<1>(GetParam()); }
};

TEST_P(DbuCommsAccessBoard, coherence_manager_power_and_interrupt_registers_by_index) {
    bench b(front(), big());
    // gcr_config, gcr_rev, gcr_sys_config, cpc_revision_reg, cpc_sys_config, gic_sh_config,
    // gic_revision, gic_sh_debugm_status.
    const std::vector<std::uint64_t> values = b.read(
        {{1080, 4}, {1086, 4}, {1120, 4}, {1441, 4}, {41514, 4}, {1457, 4}, {1461, 4}, {4549, 4}});
    const std::vector<std::uint64_t> expected{
        0, rrb_gcr_revision, big() ? 1u : 0u, 0x300, big() ? 1u : 0u, 0, rrb_gic_revision, 0};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(b.comms->is_big_endian(), big());
    // The DBU's own registers come back by index too.
    EXPECT_EQ(b.read({{dbu_register_index::idcode, 4}}).at(0), default_dbu_idcode);
    // A VP's debug segment: VC control 2 keeps its kept bits.
    b.write({{1066, 4}}, {0x40});
    EXPECT_EQ(b.read({{1066, 4}}).at(0), 0x40u);
    EXPECT_EQ(b.board.cluster()->core().vc_control2(), 0x40u);
}

TEST_P(DbuCommsAccessBoard, registers_of_the_vp_in_debug_mode) {
    bench b(front(), big());
    ASSERT_TRUE(b.enter_debug());
    EXPECT_EQ(b.read({{4549, 4}}).at(0), 1u) << "the VP shows in debug mode";
    const std::vector<std::uint64_t> gprs = b.read({{1, 8}, {2, 8}, {3, 8}, {31, 8}, {66, 8}});
    EXPECT_EQ(gprs, (std::vector<std::uint64_t>{program_value(1), program_value(2),
                                                program_value(3), program_value(31), program_pc}));
    // General registers, the PC and CP0 (EPC, DESAVE) written and read back.
    const std::vector<comms::register_entry> entries{{9, 8}, {10, 8}, {66, 8}, {72 + 14, 8}};
    const std::vector<std::uint64_t> values{0x1122334455667788ull, 0x99, kseg0 + 0x4440,
                                            kseg0 + 0x5550};
    b.write(entries, values);
    EXPECT_EQ(b.read(entries), values);
    EXPECT_EQ(b.comms->read_register_impl(0, 9), values[0]);
}

TEST_P(DbuCommsAccessBoard, memory_through_the_monitor_and_the_dbu_space) {
    bench b(front(), big());
    ASSERT_TRUE(b.enter_debug());
    const std::uint64_t address = kseg0 + 0x8000;
    for (std::uint32_t width : {1u, 4u, 8u}) {
        std::vector<std::uint32_t> data(64);
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = 0x01020304u * static_cast<std::uint32_t>(i + width);
        }
        memory::request w = dbu_board::request_over(address, 256, width, data);
        EXPECT_TRUE(b.comms->write(w, false, false));
        std::vector<std::uint32_t> back(data.size(), 0);
        memory::request r = dbu_board::request_over(address, 256, width, back);
        EXPECT_TRUE(b.comms->read(r, false));
        EXPECT_EQ(back, data) << width;
        // Elements are stored by value: the core loads what the host wrote.
        std::uint64_t word = 0;
        ASSERT_TRUE(b.board.cluster()->core().cpu().memory().load(0x8000, 4, word));
        if (width == 4) {
            EXPECT_EQ(word, data[0]);
        }
    }
    // The DBU's space on the ring bus: the trace funnel's user word.
    std::vector<std::uint32_t> user{0x89ABCDEF, 0x01234567};
    std::vector<std::uint32_t> back(2, 0);
    memory::request r = dbu_board::request_over(0x160, 8, 8, back);
    r.type = 31;
    memory::request w = dbu_board::request_over(0x160, 8, 8, user);
    w.type = 31;
    EXPECT_TRUE(b.comms->write(w, false, false));
    EXPECT_TRUE(b.comms->read(r, false));
    EXPECT_EQ(back, user);

    // The trace funnel's 512-bit words: each doubleword comes high word first, block by block.
    std::array<std::uint64_t, 8> funnel{};
    for (std::size_t i = 0; i < funnel.size(); ++i) {
        funnel[i] = 0x1111111100000000ull * (i + 1) + 0x0101 * (i + 1);
    }
    b.board.cluster()->ring_bus().set_trace_data(funnel);
    std::vector<std::uint32_t> trace(32, 0);
    memory::request t = dbu_board::request_over(0, 128, 8, trace);
    t.type = 32;
    EXPECT_TRUE(b.comms->read(t, false));
    std::vector<std::uint32_t> expected;
    for (int block = 0; block < 2; ++block) {
        for (std::uint64_t word : funnel) {
            expected.push_back(static_cast<std::uint32_t>(word >> 32));
            expected.push_back(static_cast<std::uint32_t>(word));
        }
    }
    EXPECT_EQ(trace, expected);
}

TEST_P(DbuCommsAccessBoard, cache_operations_and_the_tlb) {
    bench b(front(), big());
    ASSERT_TRUE(b.enter_debug());
    // Hit Writeback Invalidate D over four lines the data cache does not hold: it runs, and
    // changes nothing (cache lines: dbu_cache_board_test.cpp).
    b.comms->cache_op(0, zel::make_range(kseg0, kseg0 + 0x100, TargetAddress::kind_64), 64, 0x15, 4,
                      0);

    dbu_board::check_tlb_round_trip(*b.comms, 5, 0x12344000u, 0x123);
}

TEST_P(DbuCommsAccessBoard, fast_debug_channel_words_both_ways) {
    bench b(front(), big());
    b.board.cluster()->fdc().write(fdc_register::transmit0 + 8 * 3, 4, 0xCAFE0003u);
    std::uint32_t tx = 0x12345678u, rx = 0, rx_channel = 0;
    bool rx_valid = false, tx_blocked = true;
    b.comms->scan_fdc(0, 5, tx, rx, false, rx_valid, true, tx_blocked, rx_channel);
    EXPECT_TRUE(rx_valid);
    EXPECT_EQ(rx, 0xCAFE0003u);
    EXPECT_EQ(rx_channel, 3u);
    EXPECT_FALSE(tx_blocked);
    EXPECT_EQ(b.board.cluster()->fdc().read(fdc_register::receive, 4), 0x12345678u);
    // Nothing more to take, nothing sent.
    b.comms->scan_fdc(0, 5, tx, rx, true, rx_valid, true, tx_blocked, rx_channel);
    EXPECT_FALSE(rx_valid);
}

INSTANTIATE_TEST_SUITE_P(FrontEndsAndOrders, DbuCommsAccessBoard,
                         dbu_board::every_front_and_order(), dbu_board::front_and_order_name);

} // namespace
} // namespace xq_testing
