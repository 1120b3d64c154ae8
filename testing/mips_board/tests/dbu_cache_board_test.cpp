// The L1 caches and the coherence manager of the simulated DBU cluster: the VPs of a core share
// its cache arrays; the DBU comms read and write cache lines and run cache operations through the
// real monitor in a VP's DMXSEG, in process and over the socket TAP, in both byte orders; a VP's
// loads and stores of the GCR, CPC and GIC and the probe's ring-bus transactions meet one state;
// and a VP's store that stops or breaks the VP itself takes effect after that store.

#include "testing/mips_board/tests/dbu_comms_bench.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace xq_testing {
namespace {

using dbu_board::front_end;

constexpr std::uint64_t kseg0 = 0xFFFFFFFF80000000ull;
constexpr std::uint64_t kseg1 = 0xFFFFFFFFA0000000ull;
constexpr std::uint32_t line_bytes = 64;
constexpr std::uint32_t way_bytes = 256 * line_bytes;
// What the comms put in place of the data of a line the skip-invalid read leaves out.
constexpr std::uint64_t filler = 0xDEADC0DEDEADC0DEull;

// The cache registers as the host names them (CP0 register + 32 x select, from 72): the I6400
// class has one tag register and two data registers per cache.
struct cache_registers {
    std::uint32_t tag_lo, data_lo, data_hi;
};
constexpr cache_registers instruction_registers{72 + 28, 72 + 28 + 32, 72 + 29 + 32};
constexpr cache_registers data_registers{72 + 28 + 64, 72 + 28 + 96, 72 + 29 + 96};

// The host's lists for a line access: the tag list is the tag register followed by the data
// list; the data list is low then high, high first on a big-endian core.
struct host_lists {
    std::vector<std::uint32_t> tags;
    std::vector<std::uint32_t> data;
};
host_lists lists_of(std::uint32_t kind, bool big) {
    const cache_registers& r = kind == 0 ? instruction_registers : data_registers;
    host_lists l;
    l.data = big ? std::vector<std::uint32_t>{r.data_hi, r.data_lo}
                 : std::vector<std::uint32_t>{r.data_lo, r.data_hi};
    l.tags = {r.tag_lo};
    l.tags.insert(l.tags.end(), l.data.begin(), l.data.end());
    return l;
}

// CACHE operations (bits 1..0 the cache).
namespace op {
constexpr std::uint32_t index_invalidate = 0x00; // the data cache's: Index Writeback Invalidate
constexpr std::uint32_t fill_instruction = 0x14;
constexpr std::uint32_t fetch_and_lock = 0x1C;
} // namespace op

// The cores' tags are in the MIPS64 layout (cache_tag64).
constexpr std::uint32_t physical_tag(std::uint64_t physical) {
    return cache_tag64::of_physical(static_cast<std::uint32_t>(physical));
}

// The comms on the cluster, with the line and memory accesses the tests make.
struct bench : dbu_board::comms_bench {
    using comms_bench::comms_bench;

    void cache_op(std::uint64_t address, std::uint32_t operation) {
        comms->cache_op(0, zel::make_range(address, address, TargetAddress::kind_64), line_bytes,
                        operation, 1, 0);
    }
    std::vector<std::uint64_t> read_line(std::uint64_t address, std::uint32_t kind,
                                         std::uint32_t flags, bool big) {
        const host_lists l = lists_of(kind, big);
        std::vector<std::uint64_t> out;
        EXPECT_TRUE(
            comms->read_cache_line(0, zel::make_range(address, address, TargetAddress::kind_64),
                                   line_bytes, kind, out, {flags}, l.tags, l.data, 0));
        return out;
    }
    void write_line(std::uint64_t address, std::uint32_t kind, std::uint32_t flags,
                    const std::vector<std::uint64_t>& words, bool big) {
        const host_lists l = lists_of(kind, big);
        EXPECT_TRUE(
            comms->write_cache_line(0, zel::make_range(address, address, TargetAddress::kind_64),
                                    line_bytes, kind, words, {flags}, l.tags, l.data, 0));
    }
    // Memory through the VP's own loads and stores (the monitor's).
    std::uint64_t load(std::uint64_t address, std::uint32_t width) {
        std::vector<std::uint32_t> back(2, 0);
        memory::request r = dbu_board::request_over(address, width, width, back);
        EXPECT_TRUE(comms->read(r, false));
        return width == 8 ? back[0] | (std::uint64_t{back[1]} << 32) : back[0];
    }
    void store(std::uint64_t address, std::uint64_t value) {
        std::vector<std::uint32_t> data{static_cast<std::uint32_t>(value),
                                        static_cast<std::uint32_t>(value >> 32)};
        EXPECT_TRUE(comms->write(dbu_board::request_over(address, 8, 8, data), false, false));
    }
    std::uint64_t ring_bus(std::uint32_t index) { return comms->read_register_impl(0, index); }
    std::uint32_t board_tag(cache_kind kind, std::uint32_t index) {
        return *board.cluster()->core().cpu().caches()->tag(kind, 0, index);
    }
};

class DbuCacheBoard : public ::testing::TestWithParam<dbu_board::front_and_order> {
protected:
    front_end front() const { return std::get<0>(GetParam()); }
    bool big() const { return std::get<1>(GetParam()); }
};

// A line of memory the VP fills into each cache (way 0, its index), word i = base + i.
constexpr std::uint64_t line_physical = 0x10140;
constexpr std::uint32_t line_index = (line_physical / line_bytes) % 256;
constexpr std::uint64_t line_address = kseg0 + line_index * line_bytes; // way 0
constexpr std::uint32_t word_base = 0x5A000000u;

void fill_memory_line(bench& b) {
    dbu_board::locked_cluster c = b.board.cluster();
    for (std::uint32_t i = 0; i < line_bytes / 4; ++i) {
        c->memory().store(line_physical + 4 * i, 4, word_base + i);
    }
}

TEST_P(DbuCacheBoard, cache_operations_fill_and_invalidate_the_cores_lines) {
    bench b(front(), big());
    ASSERT_TRUE(b.enter_debug());
    fill_memory_line(b);
    b.cache_op(kseg0 + line_physical, op::fill_instruction);
    b.cache_op(kseg0 + line_physical, op::fetch_and_lock | 1);
    const std::uint32_t tag = physical_tag(line_physical) | cache_tag64::valid;
    EXPECT_EQ(b.board_tag(cache_kind::instruction, line_index), tag);
    EXPECT_EQ(b.board_tag(cache_kind::data, line_index), tag | cache_tag64::lock);
    {
        dbu_board::locked_cluster c = b.board.cluster();
        EXPECT_EQ(c->core().cpu().caches()->data(cache_kind::data, 0, line_index, 5),
                  word_base + 5);
    }

    // Index (Writeback) Invalidate by the line's index address leaves it invalid and unlocked.
    for (const cache_kind kind : {cache_kind::instruction, cache_kind::data}) {
        b.cache_op(line_address, op::index_invalidate | static_cast<std::uint32_t>(kind));
        EXPECT_EQ(b.board_tag(kind, line_index), physical_tag(line_physical))
            << static_cast<int>(kind);
    }
}

// The values a line read gives, by kind and flags (tags only: 0x10000; skip invalid: 0x100).
TEST_P(DbuCacheBoard, cache_line_reads_give_the_tag_and_the_layout_the_flags_ask_for) {
    bench b(front(), big());
    ASSERT_TRUE(b.enter_debug());
    fill_memory_line(b);
    b.cache_op(kseg0 + line_physical, op::fill_instruction);
    b.cache_op(kseg0 + line_physical, op::fetch_and_lock | 1);
    struct case_t {
        const char* name;
        std::uint32_t kind;
        std::uint32_t flags;
        std::size_t values;
    };
    // The instruction cache gives a second value after the tag, then doublewords from the
    // second on; the data cache gives the tag, then the line's words in pairs.
    const case_t cases[] = {
        {"instruction line", 0, 0, 1 + line_bytes / 8},
        {"data line", 1, 0, 1 + line_bytes / 8},
        {"instruction tags", 0, 0x10000, 2},
        {"data tags", 1, 0x10000, 1},
        {"instruction tags, skip invalid", 0, 0x10100, 2},
        {"data tags, skip invalid", 1, 0x10100, 1},
    };
    for (const case_t& c : cases) {
        const std::vector<std::uint64_t> out = b.read_line(line_address, c.kind, c.flags, big());
        ASSERT_EQ(out.size(), c.values) << c.name;
        const std::uint32_t tag = physical_tag(line_physical) | cache_tag64::valid |
                                  (c.kind == 1 ? cache_tag64::lock : 0u);
        EXPECT_EQ(out[0], tag) << c.name;
    }
}

TEST_P(DbuCacheBoard, a_tag_written_reads_back_and_an_invalid_line_is_skipped) {
    bench b(front(), big());
    ASSERT_TRUE(b.enter_debug());
    const std::uint64_t physical = 0x28000 + line_index * line_bytes;
    const std::uint32_t tag = physical_tag(physical) | cache_tag64::valid;
    for (const std::uint32_t kind : {0u, 1u}) {
        // Tags only: the tag words, and the data cache's second tag register's word.
        b.write_line(line_address + way_bytes, kind, 0x10000, {tag, 0}, big());
        const auto k = static_cast<cache_kind>(kind);
        {
            dbu_board::locked_cluster c = b.board.cluster();
            EXPECT_EQ(c->core().cpu().caches()->tag(k, 1, line_index), tag) << kind;
        }
        EXPECT_EQ(b.read_line(line_address + way_bytes, kind, 0x10000, big()).at(0), tag) << kind;

        // Invalidated, the line reads as its tag and the filler in place of its data.
        b.cache_op(line_address + way_bytes, op::index_invalidate | kind);
        std::vector<std::uint64_t> expected{tag & ~cache_tag64::valid};
        expected.insert(expected.end(), line_bytes / 8, filler);
        EXPECT_EQ(b.read_line(line_address + way_bytes, kind, 0x100, big()), expected) << kind;
    }
}

// A whole line reads in address order (the instruction cache's doublewords and the data
// cache's words in pairs, either byte order), a line written with every data byte changed
// reads back as written, and the core's own ErrCtl survives the write.
TEST_P(DbuCacheBoard, cache_line_data_in_address_order) {
    bench b(front(), big());
    ASSERT_TRUE(b.enter_debug());
    fill_memory_line(b);
    b.cache_op(kseg0 + line_physical, op::fill_instruction);
    b.cache_op(kseg0 + line_physical, op::fetch_and_lock | 1);
    const auto pair = [](std::uint32_t first) {
        return (word_base + first) | (std::uint64_t{word_base + first + 1} << 32);
    };
    for (const std::uint32_t kind : {0u, 1u}) {
        const std::vector<std::uint64_t> out = b.read_line(line_address, kind, 0x100, big());
        ASSERT_EQ(out.size(), 1 + line_bytes / 8) << kind;
        for (std::uint32_t k = 0; k < line_bytes / 8; ++k) {
            EXPECT_EQ(out[1 + k], pair(2 * k)) << kind << " " << k;
        }
        std::vector<std::uint64_t> written(out);
        for (std::size_t i = 1; i < written.size(); ++i) {
            written[i] ^= 0x0101010101010101ull;
        }
        b.write_line(line_address, kind, 0, written, big());
        EXPECT_EQ(b.read_line(line_address, kind, 0, big()), written) << kind;
        {
            dbu_board::locked_cluster c = b.board.cluster();
            const cache_arrays& arrays = *c->core().cpu().caches();
            for (std::uint32_t w = 0; w < line_bytes / 4; ++w) {
                const std::uint32_t expected = (word_base + w) ^ 0x01010101u;
                EXPECT_EQ(arrays.data(static_cast<cache_kind>(kind), 0, line_index, w), expected)
                    << kind << " word " << w;
            }
            EXPECT_EQ(arrays.read_cp0(26, 0), 0u) << "ErrCtl";
        }
    }
}

// GCR, CPC and GIC: the VP's loads and stores (through the monitor) and the probe's ring-bus
// reads and writes (by register index) see the same registers.
TEST_P(DbuCacheBoard, a_vps_loads_and_the_ring_bus_see_one_coherence_manager) {
    bench b(front(), big());
    ASSERT_TRUE(b.enter_debug());
    const std::uint64_t gcr = kseg1 + coherence_blocks::gcr_default_base;
    // The cluster's shape and identity: gcr_config (1080), gcr_rev (1086), gcr_cl_config
    // (1291) and gcr_cl_id (1294), loaded as doublewords and as the word of their low half.
    struct read_case {
        std::uint32_t offset;
        std::uint32_t index;
    };
    const read_case reads[] = {{rrb_offset::gcr_config, 1080},
                               {rrb_offset::gcr_rev, 1086},
                               {rrb_offset::gcr_cl_config, 1291},
                               {rrb_offset::gcr_cl_id, 1294}};
    for (const read_case& r : reads) {
        const std::uint64_t bus = b.ring_bus(r.index);
        EXPECT_EQ(b.load(gcr + r.offset, 8), bus) << r.index;
        EXPECT_EQ(b.load(gcr + r.offset, 4), bus & 0xFFFFFFFFu) << r.index;
    }
    EXPECT_EQ(b.load(gcr + rrb_offset::gcr_rev, 8), rrb_gcr_revision);

    // The VP places the GIC, then a team word it stores reads back over the bus, and a debug
    // configuration the probe writes reads back in the VP.
    constexpr std::uint64_t gic_physical = 0x1BDC0000u;
    constexpr std::uint32_t gcr_gic_base = 0x80;
    b.store(gcr + gcr_gic_base, gic_physical | 1);
    const std::uint64_t gic = kseg1 + gic_physical;
    EXPECT_EQ(b.load(gic + rrb_offset::gic_revision, 8), rrb_gic_revision);
    b.store(gic + rrb_offset::gic_sh_teamid_lo, 0x21);
    EXPECT_EQ(b.ring_bus(4533), 0x21u) << "gic_sh_teamid_lo";
    b.comms->write_register_impl(0, 1665, gic_dbg_config_team_break);
    EXPECT_EQ(b.load(gic + rrb_offset::gic_sh_dbg_config, 8), gic_dbg_config_team_break);
    // The VP in debug mode shows in the debug-mode status it loads.
    EXPECT_EQ(b.load(gic + rrb_offset::gic_sh_debugm_status, 8), 1u);
}

INSTANTIATE_TEST_SUITE_P(FrontEndsAndOrders, DbuCacheBoard, dbu_board::every_front_and_order(),
                         dbu_board::front_and_order_name);

// --- the cluster itself ---

TEST(DbuClusterCaches, the_vps_of_a_core_share_its_caches) {
    dbu_cluster_config config;
    config.cores = 3;
    config.vps = 2;
    dbu_cluster cluster(config);
    for (unsigned core = 0; core < config.cores; ++core) {
        cache_arrays* arrays = cluster.vp(core, 0).cpu().caches();
        ASSERT_NE(arrays, nullptr);
        EXPECT_EQ(cluster.vp(core, 1).cpu().caches(), arrays) << core;
        if (core > 0) {
            EXPECT_NE(cluster.vp(core - 1, 0).cpu().caches(), arrays) << core;
        }
    }
    // A line one VP stores reads back in the other VP of the core, TagLo included.
    mips64::cpu& first = cluster.vp(1, 0).cpu();
    ASSERT_TRUE(first.caches()->write_cp0(28, 2, 0x1234580u));
    first.caches()->operate(0x09, 0x80000040u); // Index Store Tag D
    EXPECT_EQ(cluster.vp(1, 1).cpu().caches()->tag(cache_kind::data, 0, 1), 0x1234580u);
    EXPECT_EQ(cluster.vp(0, 0).cpu().caches()->tag(cache_kind::data, 0, 1), 0u);
}

// A VP running a program stores to the coherence manager a word that stops or breaks the VP
// itself: the store completes, nothing after it runs, and the VP is left where the store leaves
// it.
TEST(DbuClusterCoherence, a_vps_store_that_stops_or_breaks_itself_takes_effect_after_it) {
    constexpr std::uint64_t cpc_physical = 0x1BDE0000u;
    constexpr std::uint64_t gic_physical = 0x1BDC0000u;
    constexpr std::uint32_t ori_t1_one = 0x34090001u;  // ori $9, $0, 1
    constexpr std::uint32_t ori_t2_mark = 0x340A0055u; // ori $10, $0, 0x55
    constexpr std::uint32_t branch_to_self = 0x1000FFFFu;
    struct case_t {
        const char* name;
        std::uint32_t lui_t0; // lui $8, the block's kseg1 upper half
        std::uint32_t sd_t1;  // sd $9, register($8)
        bool stops;           // else enters debug mode
    };
    const case_t cases[] = {
        {"CPC_CL_VP_STOP", 0x3C08BBDEu, 0xFD092020u, true},
        {"GIC_SH_EJTAG_BRK", 0x3C08BBDCu, 0xFD096010u, false},
    };
    for (const bool big : {false, true}) {
        for (const case_t& c : cases) {
            dbu_cluster cluster(
                dbu_board::cluster_config(big ? cpu_byte_order::big : cpu_byte_order::little));
            mips64::local_devices& view = cluster.coherence().view(0, 0);
            const std::uint64_t gcr = coherence_blocks::gcr_default_base;
            ASSERT_TRUE(view.store(gcr + 0x88, 8, cpc_physical | 1));
            ASSERT_TRUE(view.store(gcr + 0x80, 8, gic_physical | 1));
            constexpr std::uint64_t code = 0x1000;
            const std::uint32_t program[] = {ori_t1_one,  c.lui_t0,       c.sd_t1,
                                             ori_t2_mark, branch_to_self, 0};
            for (std::size_t i = 0; i < std::size(program); ++i) {
                cluster.memory().store(code + 4 * i, 4, program[i]);
            }
            dbu_core& vp = cluster.vp(0, 0);
            vp.set_runs_program(true);
            vp.cpu().set_pc(kseg0 + code);
            cluster.poll();
            const std::uint64_t after_store = kseg0 + code + 12;
            EXPECT_EQ(vp.cpu().gpr(10), 0u) << c.name << " ran on past the store";
            if (c.stops) {
                EXPECT_FALSE(vp.running()) << c.name;
                EXPECT_EQ(vp.cpu().pc(), after_store) << c.name;
            } else {
                EXPECT_TRUE(vp.in_debug_mode()) << c.name;
                EXPECT_EQ(vp.depc(), after_store) << c.name;
            }
        }
    }
}

} // namespace
} // namespace xq_testing
