/*
 * Runs tcache_2_0 against cache RAMs that the tests fill by hand in the core model. The fixture
 * sets the cache and MMU registers and then runs discover(), so the cache object starts from a
 * known configuration. The locked-line tests plant tags and data with place() and go through
 * access_locked_lines(), comparing buffers or line RAM words. The last test instead counts writes
 * to one flush address to see which partitions a resume refreshes.
 */
#include "cores/korva/tcache_2_0.h"

#include "cores/korva/core_memory_map.h"
#include "cores/korva/memory_description.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "cores/korva/tests/support/rig_memory.h"
#include "foundation/numbers/address_range.h"
#include "foundation/numbers/basic_accessor.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_core_model;
using xq_testing::korva_port_model;

// 16 KiB caches of 32-byte lines and 4 ways (128 sets, tag shift 5), the MMU and both caches on,
// every partition register 0 (global partition: sets 0 to 7), the locked-line bases 0x08000000
// (instruction cache) and 0x09000000 (data cache).
class tcache_2_0_test : public ::testing::TestWithParam<front_end> {
protected:
    // The members are built in declaration order, and each later one takes references to earlier
    // ones, so the declarations below must keep their order.
    tcache_2_0_test()
        : rig(korva_test::memory_rig_options(GetParam())),
          description(korva_test::cache_geometry()), core_memory(*rig.mcm_port, description, 0, 0),
          cache(*rig.port, description, *rig.mcm_port, core_memory, 1, 0, 0) {
        cache.set_execution(rig.execution.get());
        with_core([](korva_core_model& c) {
            c.write(0x04830028u, 7);
            c.write(0x04830018u, 1);
            c.write(0x04830020u, 1);
            // The low bits 0xABC are not part of the base: the tests find the locked lines from
            // 0x08000000 on.
            c.write(0x04830680u, 0x08000ABCu);
            c.write(0x048306C0u, 0x09000000u);
        });
        // Has to follow the register writes, so that discovery sees the caches switched on.
        cache.discover();
    }
    template <typename F>
    void with_core(F f) {
        rig.inspect([&f](korva_port_model& m) {
            f(m.core());
            return 0;
        });
    }
    // A line of the cache that holds physical address a in the given way of its set.
    void place(bool icache, std::uint32_t a, std::uint32_t way,
               const std::vector<std::uint32_t>& words) {
        const std::uint32_t set = (a >> 5) & 7u;
        const std::uint32_t line = set + 128 * way;
        const std::uint32_t base = icache ? 12 : 8;
        with_core([&](korva_core_model& c) {
            // Unit base + 3 has one word per set with a bit per way; the OR keeps ways that were
            // marked earlier.
            c.set_unit_word(base + 3, 4 * set, c.unit_word(base + 3, 4 * set) | 1u << way);
            // The tag leaves out the set bits, which the line's position already implies, and uses
            // bit 0 as the valid mark: 0x08000040 gives 0x400001.
            c.set_unit_word(base + 2, 4 * line, ((a >> 5) & ~7u) | 1u);
            for (std::uint32_t k = 0; k < words.size(); ++k) {
                c.set_unit_word(base, 4 * (line * 8 + k), words[k]);
            }
        });
    }
    std::vector<std::uint32_t> read(std::uint32_t address, std::uint32_t words) {
        // The filler differs from the expected data and from the dead-word pattern, so a word that
        // the read leaves unfilled shows up.
        std::vector<std::uint32_t> out(words, 0x12345678u);
        memory::request r(0, zel::make_range32(address, 4 * words),
                          reinterpret_cast<std::uint8_t*>(out.data()), 0);
        EXPECT_TRUE(cache.access_locked_lines(r, true));
        return out;
    }
    std::uint32_t line_word(std::uint32_t unit, std::uint32_t index) {
        return rig.inspect(
            [unit, index](korva_port_model& m) { return m.core().unit_word(unit, 4 * index); });
    }

    korva_rig rig;
    korva::memory_description description;
    korva::core_memory_map core_memory;
    korva::tcache_2_0 cache;
};

TEST_P(tcache_2_0_test, locked_lines_read_from_the_line_ram) {
    ASSERT_TRUE(cache.icache().enabled);
    place(true, 0x08000040u, 1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    // The view at 0x84000000 stands for the locked base 0x08000000, so this address falls on the
    // first word of the planted line.
    EXPECT_EQ(read(0x84000040u, 2), (std::vector<std::uint32_t>{0x11, 0x22}));
    EXPECT_EQ(read(0x84000048u, 3), (std::vector<std::uint32_t>{0x33, 0x44, 0x55}));
    // Not cached: dead words.
    EXPECT_EQ(read(0x84000100u, 2), (std::vector<std::uint32_t>{0xDEADDEADu, 0xDEADDEADu}));
    // The access must not leave the MCM held by the debugger.
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().debugger_holds_mcm(); }));
}

TEST_P(tcache_2_0_test, a_read_across_the_views_is_split_between_the_caches) {
    place(true, 0x08FFFFE0u, 0, {0, 0, 0, 0, 0, 0, 0xA6, 0xA7});
    place(false, 0x09000000u, 2, {0xD0, 0xD1});
    // 0x85FFFFF8 is 0x18 bytes into its line, hence words 6 and 7 of the instruction cache line.
    // The other two words lie from 0x86000000 on, where the data cache view begins, and come from
    // the line at its base 0x09000000.
    EXPECT_EQ(read(0x85FFFFF8u, 4), (std::vector<std::uint32_t>{0xA6, 0xA7, 0xD0, 0xD1}));
}

TEST_P(tcache_2_0_test, writes_land_in_the_line_ram) {
    place(true, 0x08000040u, 1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    std::vector<std::uint32_t> words{0xAAAA, 0xBBBB, 0xCCCC};
    memory::request r(0, zel::make_range32(0x84000044u, 12),
                      reinterpret_cast<std::uint8_t*>(words.data()), 0);
    ASSERT_TRUE(cache.access_locked_lines(r, false));
    // Index of the line's first word: set 2 in way 1, eight words a line, so 1040. The write
    // starts at word 1 and covers three words; words 0 and 4 have to keep their values.
    const std::uint32_t line = (2 + 128) * 8;
    EXPECT_EQ(line_word(12, line), 0x11u);
    EXPECT_EQ(line_word(12, line + 1), 0xAAAAu);
    EXPECT_EQ(line_word(12, line + 3), 0xCCCCu);
    EXPECT_EQ(line_word(12, line + 4), 0x55u);
    // Two bytes: the rest of the word comes from memory.
    rig.inspect([](korva_port_model& m) {
        m.set_word(0x08000050u, 0x9999BBBBu);
        return 0;
    });
    std::uint16_t half = 0x1234;
    memory::request h(0, zel::make_range32(0x84000052u, 2), reinterpret_cast<std::uint8_t*>(&half),
                      0);
    h.width = 2;
    ASSERT_TRUE(cache.access_locked_lines(h, false));
    // Offset 0x52 is the upper half of word 4. The lower half is now 0xBBBB from memory, not the
    // 0x0055 that the line RAM held.
    EXPECT_EQ(line_word(12, line + 4), 0x1234BBBBu);
    EXPECT_EQ(line_word(12, line + 5), 0x66u);
}

TEST_P(tcache_2_0_test, resumes_refresh_the_partition_while_a_flush_is_owed) {
    // A valid unlocked line in set 3 of the thread's local partition: refreshing flushes it.
    with_core([](korva_core_model& c) { c.set_unit_word(14, 4 * 3, 0x00000101u); });
    const auto flushes = [this] {
        return rig.inspect([](korva_port_model& m) {
            std::size_t n = 0;
            for (const auto& a : m.accesses()) {
                // Flush addresses are 32 bytes apart, so set 3 in way 0 is at 0x04500060. Reads of
                // that address are not counted.
                n += !a.read && a.address == 0x04500000u + 32 * 3 ? 1 : 0;
            }
            // Clearing the history makes each call count just the writes since the one before.
            m.clear_history();
            return n;
        });
    };
    // The result is dropped: this call discards the accesses made during set-up.
    flushes();
    // The MMU was seen on: every resume refreshes the local and the global partition (here
    // both hold every set of the line).
    ASSERT_TRUE(cache.force());
    cache.pre_resume_flush(0);
    EXPECT_EQ(flushes(), 2u);
    // The forced refresh is not used up by one resume; it lasts until clear_flush_state().
    cache.pre_resume_flush(0);
    EXPECT_EQ(flushes(), 2u);
    cache.clear_flush_state();
    cache.pre_resume_flush(0);
    EXPECT_EQ(flushes(), 0u);
    // A write while the thread is stopped owes it its local partition again.
    std::uint32_t word = 0;
    cache.note_write(memory::request(0, zel::make_range32(0x00400000u, 4),
                                     reinterpret_cast<std::uint8_t*>(&word), 0));
    EXPECT_TRUE(cache.flush_owed(0));
    cache.pre_resume_flush(0);
    // One flush instead of two: the noted write owes just the local partition, not the global one.
    EXPECT_EQ(flushes(), 1u);
}

INSTANTIATE_TEST_SUITE_P(front_ends, tcache_2_0_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
