#include "cores/korva/memory_pyrn.h"

#include "cores/korva/core_memory_map.h"
#include "cores/korva/memory_description.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "cores/korva/tests/support/rig_memory.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_port_model;

class memory_pyrn_test : public ::testing::TestWithParam<front_end> {
protected:
    memory_pyrn_test()
        : rig(korva_test::memory_rig_options(GetParam())), description(sizes()),
          core_memory(*rig.mcm_port, description, 0, 0),
          memory(description, *rig.mcm_port, *rig.port, *rig.comms, core_memory, 0, 0) {
        memory.set_execution(rig.execution.get());
    }
    static korva::memory_description sizes() {
        korva::memory_description d;
        d.code_sizes = {16};
        d.data_sizes = {8};
        return d;
    }
    std::size_t regions_named(std::uint8_t type, const std::string& name) {
        std::size_t n = 0;
        for (const auto& d : memory.map().descriptors(type)) {
            n += d.name == name ? 1 : 0;
        }
        return n;
    }
    std::size_t accesses() {
        return rig.inspect([](korva_port_model& m) { return m.accesses().size(); });
    }

    korva_rig rig;
    korva::memory_description description;
    korva::core_memory_map core_memory;
    korva::memory_pyrn memory;
};

TEST_P(memory_pyrn_test, core_memories_are_mapped_once_and_wrap_every_512_kib) {
    EXPECT_EQ(regions_named(0, "Core Memory"), 0u);
    ASSERT_TRUE(memory.stash_core_mem_size());
    ASSERT_TRUE(memory.stash_core_mem_size());
    EXPECT_EQ(regions_named(0, "Core Memory"), 2u);
    EXPECT_EQ(regions_named(1, "Core Memory - Vantle Data Access"), 2u);
    EXPECT_EQ(regions_named(2, "Core Memory - Vantle Code Access"), 2u);
    EXPECT_EQ(regions_named(1, "Wrapped Core Data Memory - Vantle, Data Access"), 1u);
    EXPECT_EQ(regions_named(2, "Wrapped Core Data Memory - Vantle Code Acccess"), 1u);
    rig.inspect([](korva_port_model& m) {
        m.core().set_unit_word(16, 0x1234 & ~3u, 0x16161616u);
        m.core().set_unit_word(24, 0x40, 0x24242424u);
        return 0;
    });
    struct row {
        std::uint8_t type;
        std::uint32_t address;
        std::uint32_t value;
    };
    for (const row r : std::vector<row>{{1, 0x80081234u, 0x16161616u},
                                        {1, 0x80001234u, 0x16161616u},
                                        {1, 0x82180040u, 0x24242424u},
                                        // Core code memory outside the window reads as it is.
                                        {0, 0x80001234u, 0x16161616u},
                                        {0, 0x84000000u, 0xDEADDEADu},
                                        {0, 0xC0000010u, 0xDEADDEADu}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.address);
        std::uint32_t word = 0;
        ASSERT_TRUE(memory.read(0, r.type, 4, 1, r.address & ~3u, &word));
        EXPECT_EQ(word, r.value);
    }
    const std::uint32_t value = 0x77u;
    rig.inspect([](korva_port_model& m) {
        m.clear_history();
        return 0;
    });
    ASSERT_TRUE(memory.write(0, 0, 4, 1, 0xC0000000u, &value));
    EXPECT_EQ(accesses(), 0u);
    ASSERT_TRUE(memory.write(0, 1, 4, 1, 0x82080044u, &value));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().unit_word(24, 0x44); }), value);
}

TEST_P(memory_pyrn_test, ordinary_memory_goes_through_the_vantle_code_memory) {
    rig.inspect([](korva_port_model& m) {
        m.set_word(0x00880000u, 0x12349FFFu);
        m.set_word(0x00400000u, 0xCAFEF00Du);
        return 0;
    });
    std::vector<std::uint32_t> words(2);
    ASSERT_TRUE(memory.read(0, 0, 4, 2, 0x00900000u, words.data()));
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0xFFFF9FFFu, 0xFFFF1234u}));
    // The data view is plain.
    ASSERT_TRUE(memory.read(0, 1, 4, 1, 0x00400000u, words.data()));
    EXPECT_EQ(words[0], 0xCAFEF00Du);
    // The trap form in the code view.
    std::uint32_t word = 0;
    std::uint32_t length = 0;
    ASSERT_TRUE(memory.read_instruction(0x00900000u, word, length, 0));
    EXPECT_EQ(word, 0xAFFFFFFFu);
    EXPECT_EQ(length, 4u);
    ASSERT_TRUE(memory.read_instruction(0x00900004u, word, length, 0));
    EXPECT_EQ(word, 0xFFFF1234u);
    EXPECT_EQ(length, 0u);
    // A write packs the unit back.
    const std::uint32_t unit = 0xFFFF4321u;
    ASSERT_TRUE(memory.write(0, 0, 4, 1, 0x00900004u, &unit));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.word(0x00880000u); }), 0x43219FFFu);
}

TEST_P(memory_pyrn_test, thread_0_starts_and_stops_through_txenable) {
    rig.inspect([](korva_port_model& m) {
        m.set_word(0x10000, xq_testing::korva_instruction::branch_of(0));
        m.core().set_pc(0, 0x10000);
        return 0;
    });
    ASSERT_TRUE(memory.write_word(0, 0x04800000u, 1));
    EXPECT_TRUE(rig.inspect([](korva_port_model& m) { return m.core().thread(0).running; }));
    ASSERT_TRUE(memory.write_word(0, 0x04800000u, 0));
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().thread(0).running; }));
}

INSTANTIATE_TEST_SUITE_P(front_ends, memory_pyrn_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
