#include "cores/korva/memory_2_0.h"

#include "cores/korva/core_memory_map.h"
#include "cores/korva/memory_description.h"
#include "cores/korva/tcache_2_0.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "cores/korva/tests/support/rig_memory.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_port_model;

class memory_2_0_test : public ::testing::TestWithParam<front_end> {
protected:
    memory_2_0_test()
        : rig(korva_test::memory_rig_options(GetParam(), 2)), description(sizes()),
          core_memory(*rig.mcm_port, description, 0, 0),
          cache(*rig.port, description, *rig.mcm_port, core_memory, 2, 0, 0),
          memory(description, *rig.mcm_port, *rig.port, *rig.comms, core_memory, cache, 0, 0) {
        memory.set_execution(rig.execution.get());
        cache.set_execution(rig.execution.get());
    }
    static korva::memory_description sizes() {
        korva::memory_description d = korva_test::cache_geometry();
        d.code_sizes = {256};
        d.data_sizes = {64};
        return d;
    }
    bool running(unsigned t) {
        return rig.inspect([t](korva_port_model& m) { return m.core().thread(t).running; });
    }

    korva_rig rig;
    korva::memory_description description;
    korva::core_memory_map core_memory;
    korva::tcache_2_0 cache;
    korva::memory_2_0 memory;
};

TEST_P(memory_2_0_test, fixed_regions) {
    rig.inspect([](korva_port_model& m) {
        m.set_word(0x00100000u, 5);
        m.set_word(0x00400000u, 0x40404040u);
        m.set_word(0x10000, xq_testing::korva_instruction::branch_of(0));
        m.core().set_pc(0, 0x10000);
        m.core().set_pc(1, 0x10000);
        return 0;
    });
    std::uint32_t word = 0;
    ASSERT_TRUE(memory.read(0, 0, 4, 1, 0x00100000u, &word));
    EXPECT_EQ(word, 0xDEADDEADu);
    ASSERT_TRUE(memory.write_word(0, 0x00100000u, 9));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.word(0x00100000u); }), 5u);
    // The system region.
    ASSERT_TRUE(memory.read(0, 0, 4, 1, 0x00400000u, &word));
    EXPECT_EQ(word, 0x40404040u);
    ASSERT_TRUE(memory.write_word(0, 0x04800000u, 1));
    EXPECT_TRUE(running(0));
    ASSERT_TRUE(memory.write_word(1, 0x04801000u, 1));
    EXPECT_TRUE(running(1));
    ASSERT_TRUE(memory.write_word(1, 0x04801000u, 0));
    EXPECT_FALSE(running(1));
    EXPECT_TRUE(running(0));
    ASSERT_TRUE(memory.read(0, 0, 4, 1, 0xFFFF0000u, &word));
    EXPECT_EQ(word, 0xDEADDEADu);
}

TEST_P(memory_2_0_test, core_memories_wrap_every_megabyte) {
    ASSERT_EQ(core_memory.code_count(), 1u);
    rig.inspect([](korva_port_model& m) {
        m.core().set_unit_word(16, 0x23454, 0x16161616u);
        m.core().set_unit_word(24, 0x100, 0x24242424u);
        return 0;
    });
    std::uint32_t word = 0;
    ASSERT_TRUE(memory.read(0, 0, 4, 1, 0x80123454u, &word));
    EXPECT_EQ(word, 0x16161616u);
    ASSERT_TRUE(memory.read(0, 1, 4, 1, 0x82000100u, &word));
    EXPECT_EQ(word, 0x24242424u);
    ASSERT_TRUE(memory.read(0, 0, 4, 1, 0x82300100u, &word));
    EXPECT_EQ(word, 0x24242424u);
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().debugger_holds_mcm(); }));
}

TEST_P(memory_2_0_test, ct29_writes_enable_vantle_once) {
    EXPECT_FALSE(memory.vantle_enabled(1));
    ASSERT_TRUE(memory.write_word(1, 0x048010E8u, 0x80u));
    EXPECT_TRUE(memory.vantle_enabled(1));
    EXPECT_FALSE(memory.vantle_enabled(0));
    ASSERT_TRUE(memory.write_word(1, 0x048010E8u, 0x80u));
    EXPECT_TRUE(memory.vantle_enabled(1));
    // Thread 1 now sees Vantle code outside the system region as one unit per word; thread 0
    // the plain words.
    rig.inspect([](korva_port_model& m) {
        m.set_word(0x08880000u, 0x2222AAAAu);
        m.set_word(0x08900000u, 0x90909090u);
        return 0;
    });
    std::vector<std::uint32_t> words(2);
    ASSERT_TRUE(memory.read(1, 0, 4, 2, 0x08900000u, words.data()));
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0xFFFFAAAAu, 0xFFFF2222u}));
    ASSERT_TRUE(memory.read(0, 0, 4, 1, 0x08900000u, words.data()));
    EXPECT_EQ(words[0], 0x90909090u);
    memory.reset_vantle_state();
    EXPECT_FALSE(memory.vantle_enabled(1));
}

TEST_P(memory_2_0_test, cache_control_writes_rediscover_the_caches) {
    rig.inspect([](korva_port_model& m) {
        m.core().write(0x04830028u, 7);
        return 0;
    });
    EXPECT_FALSE(cache.force());
    ASSERT_TRUE(memory.write_word(0, 0x04830010u, 1));
    EXPECT_TRUE(cache.force());
    memory.set_force_flush(false, false);
    EXPECT_FALSE(cache.force());
    memory.clear_flush_state();
    EXPECT_FALSE(cache.flush_owed(0));
    // A debugger write while the thread is stopped owes it a flush.
    ASSERT_TRUE(memory.write_word(0, 0x00400000u, 1));
    EXPECT_TRUE(cache.flush_owed(0));
}

INSTANTIATE_TEST_SUITE_P(front_ends, memory_2_0_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
