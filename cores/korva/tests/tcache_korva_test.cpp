#include "cores/korva/tcache_korva.h"

#include "cores/korva/core_memory_map.h"
#include "cores/korva/memory_description.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "cores/korva/tests/support/rig_memory.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_core_model;
using xq_testing::korva_port_model;

class rig_cache : public korva::tcache_korva {
public:
    using tcache_korva::tcache_korva;
    void note_write(const memory::request&) override {}
    void pre_resume_flush(std::uint16_t) override {}
    void clear_flush_state() override {}
};

class tcache_korva_test : public ::testing::TestWithParam<front_end> {
protected:
    tcache_korva_test()
        : rig(korva_test::memory_rig_options(GetParam(), 2)),
          core_memory(*rig.mcm_port, description, 0, 0) {
        description.line_size = 32;
        description.cache_ways = 4;
    }
    rig_cache& make() {
        cache = std::make_unique<rig_cache>(*rig.port, description, *rig.mcm_port, core_memory, 2,
                                            0, 0);
        cache->set_execution(rig.execution.get());
        return *cache;
    }
    template <typename F>
    void with_core(F f) {
        rig.inspect([&f](korva_port_model& m) {
            f(m.core());
            return 0;
        });
    }
    std::vector<korva_port_model::access_record> writes() {
        return rig.inspect([](korva_port_model& m) {
            std::vector<korva_port_model::access_record> out;
            for (const auto& a : m.accesses()) {
                if (!a.read) {
                    out.push_back(a);
                }
            }
            return out;
        });
    }

    korva_rig rig;
    korva::memory_description description;
    korva::core_memory_map core_memory;
    std::unique_ptr<rig_cache> cache;
};

TEST_P(tcache_korva_test, geometry_from_the_description_or_measured) {
    struct row {
        std::uint32_t icache;
        std::uint32_t dcache;
        std::uint32_t line_size;
        std::uint32_t ways;
        // Tag RAM bytes of units 14 and 10 when measured.
        std::uint32_t itag;
        std::uint32_t dtag;
        std::uint32_t isize;
        std::uint32_t isets;
        std::uint32_t ishift;
        std::uint32_t dsize;
        std::uint32_t dsets;
        std::uint32_t dshift;
    };
    const std::vector<row> rows{
        {16384, 8192, 32, 4, 0, 0, 16384, 128, 5, 8192, 64, 4},
        {4096, 65536, 64, 2, 0, 0, 4096, 32, 3, 65536, 512, 7},
        // Measured: 2 KiB of tags at 8 words a line is 16 KiB of cache.
        {korva::size_unknown, korva::size_unknown, 32, 4, 2048, 1024, 16384, 128, 5, 8192, 64, 4},
        // No caches: nothing computed from a zero.
        {0, 0, 32, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {16384, 8192, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {16384, 8192, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {korva::size_unknown, korva::size_unknown, 0, 0, 2048, 1024, 0, 0, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << r.icache << " " << r.dcache << " " << r.line_size << " " << r.ways);
        description.icache_size = r.icache;
        description.dcache_size = r.dcache;
        description.line_size = r.line_size;
        description.cache_ways = r.ways;
        with_core([&r](korva_core_model& c) {
            c.shape_unit(14, {korva_core_model::unit_kind::ram, r.itag, 0});
            c.shape_unit(10, {korva_core_model::unit_kind::ram, r.dtag, 0});
        });
        rig_cache& c = make();
        ASSERT_TRUE(c.discover_size());
        EXPECT_TRUE(c.sizes_known());
        EXPECT_EQ(c.icache().size, r.isize);
        EXPECT_EQ(c.icache().sets, r.isets);
        EXPECT_EQ(c.icache().tag_shift, r.ishift);
        EXPECT_EQ(c.dcache().size, r.dsize);
        EXPECT_EQ(c.dcache().sets, r.dsets);
        EXPECT_EQ(c.dcache().tag_shift, r.dshift);
        EXPECT_EQ(c.icache().tag_unit, 14u);
        EXPECT_EQ(c.dcache().flush_base, 0x04400000u);
        EXPECT_EQ(c.icache().flush_base, 0x04500000u);
    }
}

TEST_P(tcache_korva_test, measuring_waits_for_every_thread_to_stop) {
    with_core([](korva_core_model& c) {
        c.set_pc(1, 0x10000);
        c.shape_unit(14, {korva_core_model::unit_kind::ram, 2048, 0});
        c.shape_unit(10, {korva_core_model::unit_kind::ram, 2048, 0});
    });
    rig.inspect([](korva_port_model& m) {
        m.set_word(0x10000, xq_testing::korva_instruction::branch_of(0));
        return 0;
    });
    ASSERT_TRUE(rig.execution->run(1, 0));
    rig_cache& c = make();
    EXPECT_FALSE(c.discover_size());
    EXPECT_FALSE(c.discover());
    EXPECT_FALSE(c.sizes_known());
    ASSERT_TRUE(rig.execution->halt(1));
    EXPECT_TRUE(c.discover_size());
    EXPECT_EQ(c.icache().size, 16384u);
}

TEST_P(tcache_korva_test, the_mmu_and_the_enables_bring_the_partitions) {
    description.icache_size = 16384;
    description.dcache_size = 32768;
    rig_cache& c = make();
    // MMU off: nothing enabled, no flush owed.
    EXPECT_FALSE(c.discover());
    EXPECT_FALSE(c.force());
    with_core([](korva_core_model& c) {
        c.write(0x04830028u, 2);
        c.write(0x04830018u, 1);
        c.write(0x04830200u, 0x01020304u);
        c.write(0x04830208u, 0x00000F0Fu);
    });
    // The instruction cache is still off.
    EXPECT_FALSE(c.discover());
    EXPECT_TRUE(c.force());
    for (unsigned slot = 0; slot < 5; ++slot) {
        EXPECT_TRUE(c.flush_owed(slot));
    }
    EXPECT_TRUE(c.dcache().enabled);
    EXPECT_FALSE(c.icache().enabled);
    // 256 sets: sixteenths of 16 sets.
    EXPECT_EQ(c.dcache().sets, 256u);
    EXPECT_EQ(c.dcache().local[0].offset, 32u);
    EXPECT_EQ(c.dcache().local[0].mask, 79u);
    EXPECT_EQ(c.dcache().global[0].offset, 16u);
    EXPECT_EQ(c.dcache().global[0].mask, 63u);
    EXPECT_EQ(c.dcache().local[1].offset, 0u);
    EXPECT_EQ(c.dcache().local[1].mask, 255u);
    EXPECT_EQ(c.dcache().global[1].mask, 255u);
    with_core([](korva_core_model& c) {
        c.write(0x04830020u, 1);
        c.write(0x04830220u, 0x01020304u);
    });
    EXPECT_TRUE(c.discover());
    EXPECT_TRUE(c.icache().enabled);
    // 128 sets: a unit of 8.
    EXPECT_EQ(c.icache().local[0].offset, 16u);
    EXPECT_EQ(c.icache().local[0].mask, 39u);
    with_core([](korva_core_model& c) { c.write(0x04830028u, 0); });
    EXPECT_FALSE(c.discover());
    EXPECT_FALSE(c.dcache().enabled);
}

TEST_P(tcache_korva_test, a_partition_of_64_sets_in_sixteenths) {
    // 64 sets: 8 KiB, 32-byte lines, 4 ways.
    description.icache_size = 8192;
    description.dcache_size = 8192;
    rig_cache& c = make();
    ASSERT_TRUE(c.discover_size());
    with_core([](korva_core_model& c) { c.write(0x04830200u, 0x01020304u); });
    korva::tcache_korva::cache_record record = c.dcache();
    ASSERT_TRUE(c.read_partitions(record, 0));
    EXPECT_EQ(record.local[0].offset, 8u);
    EXPECT_EQ(record.local[0].mask, 19u);
    EXPECT_EQ(record.global[0].offset, 4u);
    EXPECT_EQ(record.global[0].mask, 15u);
    // Threads the core does not have.
    EXPECT_FALSE(c.read_partitions(record, 2));
    EXPECT_FALSE(c.read_partitions(record, 4));
}

TEST_P(tcache_korva_test, line_ram_writes_keep_their_neighbours) {
    struct row {
        std::uint32_t index;
        std::vector<std::uint32_t> words;
        std::vector<std::uint32_t> expected; // words 4 to 9 afterwards
    };
    const std::vector<row> rows{
        {5, {0xA, 0xB, 0xC}, {0x104, 0xA, 0xB, 0xC, 0x108, 0x109}},
        {5, {0xA, 0xB}, {0x104, 0xA, 0xB, 0x107, 0x108, 0x109}},
        {4, {0xA, 0xB, 0xC}, {0xA, 0xB, 0xC, 0x107, 0x108, 0x109}},
        {6, {0xA, 0xB}, {0x104, 0x105, 0xA, 0xB, 0x108, 0x109}},
        {9, {0xA}, {0x104, 0x105, 0x106, 0x107, 0x108, 0xA}},
    };
    rig_cache& c = make();
    // The caller holds the port.
    ASSERT_TRUE(rig.mcm_port->claim(0));
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.index << " " << r.words.size());
        with_core([](korva_core_model& m) {
            for (std::uint32_t k = 0; k < 12; ++k) {
                m.set_unit_word(8, 4 * k, 0x100 + k);
            }
        });
        ASSERT_TRUE(c.writeToCacheLineMem(
            r.words.data(), static_cast<std::uint32_t>(r.words.size()), r.index, 8, 0));
        std::vector<std::uint32_t> got;
        with_core([&got](korva_core_model& m) {
            for (std::uint32_t k = 4; k < 10; ++k) {
                got.push_back(m.unit_word(8, 4 * k));
            }
        });
        EXPECT_EQ(got, r.expected);
    }
    ASSERT_TRUE(c.writeToCacheLineMem(nullptr, 0, 0, 8, 0));
    EXPECT_TRUE(rig.mcm_port->release(0));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().unclaimed_mcm_transfers(); }),
              0u);
}

TEST_P(tcache_korva_test, refreshing_reloads_locked_lines_and_flushes_the_others) {
    // 64 sets of 32-byte lines, 2 ways: tag shift 4 for an 4 KiB cache.
    description.icache_size = 4096;
    description.dcache_size = 4096;
    description.cache_ways = 2;
    rig_cache& c = make();
    ASSERT_TRUE(c.discover_size());
    ASSERT_EQ(c.dcache().sets, 64u);
    ASSERT_EQ(c.dcache().tag_shift, 3u);
    korva::tcache_korva::cache_record record = c.dcache();
    const korva::tcache_korva::partition part{8, 3};
    // Sets 8 to 11. Way 0: set 8 locked at 0x08004000 + line, set 9 valid, set 10 invalid, set
    // 11 locked below 0x08000000. Way 1: set 9 valid and locked at 0x90000000.
    const std::uint32_t tag_a = (0x08004000u >> 3) | 1u;
    const std::uint32_t tag_low = (0x00004000u >> 3) | 1u;
    const std::uint32_t tag_b = (0x90000000u >> 3) | 1u;
    with_core([&](korva_core_model& m) {
        m.set_unit_word(11, 4 * 8, 0x1);
        m.set_unit_word(11, 4 * 9, 0x2);
        m.set_unit_word(11, 4 * 11, 0x1);
        m.set_unit_word(10, 4 * 8, tag_a);
        m.set_unit_word(10, 4 * 9, 0x00000101u);
        m.set_unit_word(10, 4 * 10, 0x00000100u);
        m.set_unit_word(10, 4 * 11, tag_low);
        m.set_unit_word(10, 4 * (9 + 64), tag_b);
        // The software holds the port a while.
        m.software_claim_mcm(0x23, 100);
    });
    // Set 0 of the partition at 0x08004000, set 1 at 0x90000000 | 128.
    rig.inspect([](korva_port_model& m) {
        for (std::uint32_t k = 0; k < 8; ++k) {
            m.set_word(0x08004000u + 4 * k, 0xA000 + k);
            m.set_word(0x90000080u + 4 * k, 0xB000 + k);
        }
        m.clear_history();
        return 0;
    });
    ASSERT_TRUE(c.refresh_partition(record, part, 0));
    with_core([&](korva_core_model& m) {
        for (std::uint32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(m.unit_word(8, 4 * (8 * 8 + k)), 0xA000 + k);
            EXPECT_EQ(m.unit_word(8, 4 * (8 * (9 + 64) + k)), 0xB000 + k);
            // The line of the locked low address is left alone.
            EXPECT_EQ(m.unit_word(8, 4 * (8 * 11 + k)), 0u);
        }
        EXPECT_EQ(m.mcm_collisions(), 0u);
        EXPECT_EQ(m.unclaimed_mcm_transfers(), 0u);
        EXPECT_FALSE(m.debugger_holds_mcm());
    });
    // One flush: the valid unlocked line of set 9, way 0.
    std::vector<std::uint32_t> flushed;
    for (const auto& w : writes()) {
        if (w.address >= 0x04400000u && w.address < 0x04500000u) {
            flushed.push_back(w.address);
        }
    }
    EXPECT_EQ(flushed, (std::vector<std::uint32_t>{0x04400000u + 32 * 9}));
}

INSTANTIATE_TEST_SUITE_P(front_ends, tcache_korva_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
