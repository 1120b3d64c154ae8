#include "cores/korva/tcache_zib.h"

#include "cores/korva/core_memory_map.h"
#include "cores/korva/korva_description.h"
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
using xq_testing::korva_port_model;

// A 16 KiB instruction cache of 32-byte lines and 4 ways; two threads.
class tcache_zib_test : public ::testing::TestWithParam<front_end> {
protected:
    tcache_zib_test()
        : rig(korva_test::memory_rig_options(GetParam(), 2)),
          description(korva_test::cache_geometry()), core_memory(*rig.mcm_port, description, 0, 0),
          cache(*rig.port, description, *rig.mcm_port, core_memory,
                {korva::thread_code::general, korva::thread_code::general, korva::thread_code::none,
                 korva::thread_code::general},
                0, 0) {
        cache.set_execution(rig.execution.get());
    }
    void set(std::uint32_t address, std::uint32_t value) {
        rig.inspect([address, value](korva_port_model& m) {
            m.core().write(address, value);
            return 0;
        });
    }
    // Addresses the debugger wrote, in order, since the last look.
    std::vector<std::uint32_t> written(std::uint32_t from, std::uint32_t to) {
        return rig.inspect([from, to](korva_port_model& m) {
            std::vector<std::uint32_t> out;
            for (const auto& a : m.accesses()) {
                if (!a.read && a.address >= from && a.address < to) {
                    out.push_back(a.address);
                }
            }
            m.clear_history();
            return out;
        });
    }
    void note_write(std::uint32_t address) {
        std::uint32_t word = 0;
        cache.note_write(memory::request(0, zel::make_range32(address, 4),
                                         reinterpret_cast<std::uint8_t*>(&word), 0));
    }

    korva_rig rig;
    korva::memory_description description;
    korva::core_memory_map core_memory;
    korva::tcache_zib cache;
};

TEST_P(tcache_zib_test, the_locked_line_view_reads_dead_words_and_ignores_writes) {
    // A Zib serves no locked cache lines: a read must not hand back what the buffer held.
    std::vector<std::uint32_t> words(3, 0x12345678u);
    memory::request r(0, zel::make_range32(0x84000040u, 12),
                      reinterpret_cast<std::uint8_t*>(words.data()), 0);
    EXPECT_TRUE(cache.access_locked_lines(r, true));
    EXPECT_EQ(words, std::vector<std::uint32_t>(3, 0xDEADDEADu));
    EXPECT_TRUE(cache.access_locked_lines(r, false));
    EXPECT_TRUE(written(0x04800000u, 0x04840000u).empty());
}

TEST_P(tcache_zib_test, the_mode_decides_what_is_read) {
    EXPECT_EQ(cache.core_threads(), 2u);
    set(0x04830020u, 1);
    set(0x04830018u, 1);
    set(0x04830220u, 0x01020304u);
    struct row {
        std::uint32_t config;
        std::uint32_t mode;
        bool enabled;
    };
    for (const row r : std::vector<row>{{0, 0, false},
                                        {3, 0, false},
                                        {7, 1, true},
                                        {4, 2, true},
                                        {6, 2, true},
                                        {5, 0, false}}) {
        SCOPED_TRACE(r.config);
        set(0x04830028u, r.config);
        EXPECT_EQ(cache.discover(), r.enabled);
        EXPECT_EQ(cache.cache_mmu_mode(), r.mode);
        EXPECT_EQ(cache.icache().enabled, r.enabled);
    }
    set(0x04830028u, 7);
    ASSERT_TRUE(cache.discover());
    // 16 KiB: sixteenths of 1 KiB.
    EXPECT_EQ(cache.local_icache(0).offset, 2048u);
    EXPECT_EQ(cache.local_icache(0).size, 5120u);
    EXPECT_EQ(cache.global_icache(0).offset, 1024u);
    EXPECT_EQ(cache.global_icache(0).size, 4096u);
    for (unsigned slot = 0; slot < 5; ++slot) {
        EXPECT_TRUE(cache.flush_owed(slot));
    }
    EXPECT_FALSE(cache.force());
}

TEST_P(tcache_zib_test, write_back_flushes_by_address_half) {
    description.write_back = 1;
    set(0x04830028u, 7);
    set(0x04830018u, 1);
    ASSERT_FALSE(cache.discover());
    written(0, 0xFFFFFFFFu);
    note_write(0x80000000u);
    note_write(0x7FFFFFFCu);
    EXPECT_EQ(written(0x04830050u, 0x04830054u),
              (std::vector<std::uint32_t>{0x04830050u, 0x04830050u}));
    EXPECT_TRUE(cache.flush_owed(0));
    EXPECT_TRUE(cache.flush_owed(4));
}

TEST_P(tcache_zib_test, a_resume_flushes_the_threads_partition_lines) {
    set(0x04830028u, 7);
    set(0x04830020u, 1);
    set(0x04830220u, 0x01020304u);
    ASSERT_TRUE(cache.discover());
    written(0, 0xFFFFFFFFu);
    cache.pre_resume_flush(0);
    const std::vector<std::uint32_t> lines = written(0x04500000u, 0x04600000u);
    // Local: bytes 2048 to 7168 over 4 ways, 40 lines a way; then global: 1024 to 5120, 32 a
    // way.
    ASSERT_EQ(lines.size(), 4u * 40 + 4u * 32);
    EXPECT_EQ(lines.front(), 0x04500200u);
    EXPECT_EQ(lines[39], 0x045006E0u);
    EXPECT_EQ(lines[40], 0x04501200u);
    EXPECT_EQ(lines[160], 0x04500100u);
    EXPECT_EQ(lines.back(), 0x04503000u + 0x4E0u);
    // Nothing owed any more.
    cache.pre_resume_flush(0);
    EXPECT_TRUE(written(0x04500000u, 0x04600000u).empty());
    // A write while the thread is stopped owes both again.
    note_write(0x00400000u);
    cache.pre_resume_flush(0);
    EXPECT_EQ(written(0x04500000u, 0x04600000u).size(), 4u * 40 + 4u * 32);
}

TEST_P(tcache_zib_test, enhanced_bypass_keeps_the_global_partition_below_0x40) {
    set(0x04830028u, 4);
    set(0x04830020u, 1);
    set(0x04830220u, 0x01020304u);
    set(0x04830608u, 0x00003F00u);
    ASSERT_TRUE(cache.discover());
    written(0, 0xFFFFFFFFu);
    cache.pre_resume_flush(0);
    EXPECT_EQ(written(0x04500000u, 0x04600000u).size(), 4u * 40);
    set(0x04830608u, 0x00004000u);
    note_write(0x00400000u);
    cache.pre_resume_flush(0);
    EXPECT_EQ(written(0x04500000u, 0x04600000u).size(), 4u * 40 + 4u * 32);
}

INSTANTIATE_TEST_SUITE_P(front_ends, tcache_zib_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
