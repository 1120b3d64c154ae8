#include "cores/korva/memory_korva.h"

#include "cores/korva/memory_description.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "cores/korva/tests/support/rig_memory.h"
#include "foundation/base/exceptions.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using korva_test::rig_memory;
using xq_testing::korva_port_model;

class memory_korva_test : public ::testing::TestWithParam<front_end> {
protected:
    memory_korva_test()
        : rig(korva_test::memory_rig_options(GetParam(), 3)),
          memory(description, *rig.mcm_port, *rig.port, *rig.comms, 0, 0) {
        memory.build();
        memory.set_execution(rig.execution.get());
    }

    std::vector<korva_port_model::access_record> accesses() {
        return rig.inspect([](korva_port_model& m) { return m.accesses(); });
    }
    void clear_history() {
        rig.inspect([](korva_port_model& m) {
            m.clear_history();
            return 0;
        });
    }

    korva_rig rig;
    korva::memory_description description;
    rig_memory memory;
};

TEST_P(memory_korva_test, plain_memory_goes_through_the_comms) {
    const std::vector<std::uint32_t> words{0x11111111u, 0x22222222u, 0x33333333u};
    ASSERT_TRUE(memory.write(0, 0, 4, 3, 0x00400000u, words.data()));
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(rig.inspect([k](korva_port_model& m) { return m.word(0x00400000u + 4 * k); }),
                  words[k]);
    }
    rig.inspect([](korva_port_model& m) {
        m.set_word(0x00400004u, 0xCAFEF00Du);
        return 0;
    });
    std::vector<std::uint32_t> back(3);
    ASSERT_TRUE(memory.read(0, 0, 4, 3, 0x00400000u, back.data()));
    EXPECT_EQ(back, (std::vector<std::uint32_t>{0x11111111u, 0xCAFEF00Du, 0x33333333u}));
    std::uint32_t one = 0;
    EXPECT_TRUE(memory.read_word(0, 0x00400008u, one));
    EXPECT_EQ(one, 0x33333333u);
    EXPECT_TRUE(memory.write_word(0, 0x00400008u, 0x44u));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.word(0x00400008u); }), 0x44u);
}

TEST_P(memory_korva_test, the_top_of_the_address_space_and_invalid_regions) {
    rig.inspect([](korva_port_model& m) {
        m.set_word(0xFFFFFFF8u, 0x0A0A0A0Au);
        m.set_word(0xFFFFFFFCu, 0x0B0B0B0Bu);
        return 0;
    });
    std::vector<std::uint32_t> words(4, 0x12345678u);
    ASSERT_TRUE(memory.read(0, 0, 4, 4, 0xFFFFFFF8u, words.data()));
    // What lies past the top is not read, and every element beyond it is marked.
    EXPECT_EQ(words,
              (std::vector<std::uint32_t>{0x0A0A0A0Au, 0x0B0B0B0Bu, 0xDEADDEADu, 0xDEADDEADu}));

    struct row {
        std::uint32_t size;
        std::uint32_t address;
        std::uint32_t pattern;
    };
    for (const row r : std::vector<row>{
             {2, 0xFFFFFFFEu, 0xDEADu}, {4, 0xFFFFFFFCu, 0xDEADDEADu}, {1, 0xFFFFFFFDu, 0xDEu}}) {
        SCOPED_TRACE(r.address);
        clear_history();
        std::uint32_t value = 0;
        ASSERT_TRUE(memory.read(0, 0, r.size, 1, r.address, &value));
        EXPECT_EQ(value, r.pattern);
        EXPECT_TRUE(accesses().empty());
    }
    std::uint32_t word = 0;
    EXPECT_TRUE(memory.read_word(0, 0xFFFFFFFCu, word));
    EXPECT_EQ(word, 0xDEADDEADu);
    // Writes past the top are dropped; the one inside lands.
    const std::vector<std::uint32_t> out{0x77777777u, 0x88888888u};
    ASSERT_TRUE(memory.write(0, 0, 4, 2, 0xFFFFFFFCu, out.data()));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.word(0xFFFFFFFCu); }), 0x77777777u);

    rig.inspect([](korva_port_model& m) {
        m.set_word(0x00001000u, 5);
        return 0;
    });
    clear_history();
    ASSERT_TRUE(memory.read(0, 0, 4, 1, 0x00001000u, &word));
    EXPECT_EQ(word, 0xDEADDEADu);
    ASSERT_TRUE(memory.write(0, 0, 4, 1, 0x00001000u, &word));
    EXPECT_TRUE(accesses().empty());
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.word(0x00001000u); }), 5u);
}

TEST_P(memory_korva_test, the_special_debug_window) {
    rig.port->write_debug_reg(6, 0x600DF00Du);
    std::uint32_t word = 0;
    ASSERT_TRUE(memory.read(0, 0, 4, 1, 0x87FFFF28u, &word));
    EXPECT_EQ(word, 0x600DF00Du);
    std::vector<std::uint16_t> halves(2);
    ASSERT_TRUE(memory.read(0, 0, 2, 2, 0x87FFFF28u, halves.data()));
    EXPECT_EQ(halves, (std::vector<std::uint16_t>{0xDEAD, 0xDEAD}));
    // Several words: each its own register, the gap dead.
    std::vector<std::uint32_t> words(3);
    rig.port->write_debug_reg(15, 0xF0F0F0F0u);
    ASSERT_TRUE(memory.read(0, 0, 4, 3, 0x87FFFF4Cu, words.data()));
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0xF0F0F0F0u, 0xDEADDEADu, 0xDEADDEADu}));

    ASSERT_TRUE(memory.write_word(0, 0x87FFFF2Cu, 0x77u));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.debug_register(7); }), 0x77u);
    ASSERT_TRUE(memory.write_word(0, 0x87FFFF60u, 0x01000000u));
    EXPECT_EQ(memory.vantle_mask(), 0x01000000u);
    ASSERT_TRUE(memory.read_word(0, 0x87FFFF60u, word));
    EXPECT_EQ(word, 0x01000000u);
    // A 2-byte write changes nothing.
    const std::vector<std::uint16_t> two{1, 2};
    ASSERT_TRUE(memory.write(0, 0, 2, 2, 0x87FFFF60u, two.data()));
    EXPECT_EQ(memory.vantle_mask(), 0x01000000u);
}

TEST_P(memory_korva_test, txenable_writes_start_and_stop_threads) {
    rig.inspect([](korva_port_model& m) {
        // A loop: count and branch back.
        m.set_word(0x10000, xq_testing::korva_instruction::increment_of(0, 1));
        m.set_word(0x10004, xq_testing::korva_instruction::branch_of(-1));
        m.core().set_pc(2, 0x10000);
        return 0;
    });
    ASSERT_TRUE(memory.write_word(0, 0x04802000u, 1));
    EXPECT_TRUE(rig.inspect([](korva_port_model& m) { return m.core().thread(2).running; }));
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().thread(1).running; }));
    ASSERT_TRUE(memory.write_word(0, 0x04802000u, 0));
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().thread(2).running; }));
    EXPECT_GT(rig.inspect([](korva_port_model& m) {
        return m.core().thread(2).registers[xq_testing::korva_unit::d0][0];
    }),
              0u);
}

TEST_P(memory_korva_test, unit_addresses_fold_by_the_threads_control_registers) {
    struct row {
        std::uint32_t unit;
        std::uint32_t ct14;
        std::uint32_t ct15;
        std::uint32_t address;
        std::uint32_t folded;
    };
    const std::vector<row> rows{
        // Granule 4 words, offset 1, size 2, wrap 256 words.
        {5, 0x00060021u, 0x01000000u, 0x100u, 0x10u},
        {5, 0x00060021u, 0x01000000u, 0x404u, 0x14u},
        // Units 4 and 6 wrap at the low half of CT.15; 6 and 7 take offset and size from bits 8
        // to 15.
        {4, 0x00060021u, 0x00000010u, 0x44u, 0x14u},
        {6, 0x00062100u, 0x00000000u, 0x8u, 0x18u},
        {7, 0x00063200u, 0x00000000u, 0x3Cu, 0x3Cu},
        // A granule field below 4: a granule of one word.
        {4, 0x00010013u, 0x00000000u, 0x4u, 0xCu},
        {4, 0x00000000u, 0x00000000u, 0x1234u, 0x0u},
        // Other units keep their address.
        {16, 0x00060021u, 0x01000000u, 0x1237u, 0x1234u},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.unit << " " << std::hex << r.address);
        rig.inspect([&r](korva_port_model& m) {
            m.core().write(0x04801070u, r.ct14);
            m.core().write(0x04801078u, r.ct15);
            return 0;
        });
        EXPECT_EQ(memory.fold_unit_address(r.unit, r.address, 1), r.folded);
    }
}

TEST_P(memory_korva_test, core_units_move_through_the_mcm_port_under_its_claim) {
    rig.inspect([](korva_port_model& m) {
        m.core().write(0x04800070u, 0x00060021u);
        m.core().write(0x04800078u, 0x01000000u);
        m.core().set_unit_word(5, 0x10, 0x55555555u);
        m.core().set_unit_word(16, 0x20, 0x16161616u);
        // The core's software holds the port for a while.
        m.core().software_claim_mcm(0x23, 300);
        return 0;
    });
    std::uint32_t word = 0;
    ASSERT_TRUE(memory.read(0, 5, 4, 1, 0x100u, &word));
    EXPECT_EQ(word, 0x55555555u);
    ASSERT_TRUE(memory.read(0, 0, 4, 1, 0x80000020u, &word));
    EXPECT_EQ(word, 0x16161616u);
    const std::vector<std::uint32_t> out{0xA0A0A0A0u, 0xB0B0B0B0u};
    ASSERT_TRUE(memory.write(0, 0, 4, 2, 0x80000040u, out.data()));
    ASSERT_TRUE(memory.write(0, 5, 4, 1, 0x104u, out.data()));
    rig.inspect([&out](korva_port_model& m) {
        EXPECT_EQ(m.core().unit_word(16, 0x40), out[0]);
        EXPECT_EQ(m.core().unit_word(16, 0x44), out[1]);
        EXPECT_EQ(m.core().unit_word(5, 0x14), out[0]);
        EXPECT_EQ(m.core().mcm_collisions(), 0u);
        EXPECT_EQ(m.core().unclaimed_mcm_transfers(), 0u);
        EXPECT_FALSE(m.core().debugger_holds_mcm());
        return 0;
    });
}

TEST_P(memory_korva_test, a_port_the_software_keeps_fails_the_access) {
    rig.inspect([](korva_port_model& m) {
        m.core().set_unit_word(16, 0, 0xAF000001u);
        m.core().software_claim_mcm(0x23, 1u << 30);
        return 0;
    });
    std::uint32_t word = 0;
    try {
        memory.read(0, 0, 4, 1, 0x80000000u, &word);
        ADD_FAILURE() << "no failure";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(std::string(e.what()), "failed to claim m_mcm port");
    }
    std::uint32_t length = 9;
    EXPECT_FALSE(memory.read_instruction(0x80000000u, word, length, 0));
    // The register context sees a failed read, not a value.
    EXPECT_FALSE(memory.read_word(0, 0x80000000u, word));
}

TEST_P(memory_korva_test, instructions_and_their_ruv_length) {
    struct row {
        std::uint32_t word;
        std::uint32_t length;
    };
    for (const row r :
         std::vector<row>{{0xAF000001u, 4}, {0xAFFFFFFFu, 4}, {0xA4000000u, 0}, {0x0000AF00u, 0}}) {
        rig.inspect([&r](korva_port_model& m) {
            m.set_word(0x00400100u, r.word);
            return 0;
        });
        std::uint32_t word = 0;
        std::uint32_t length = 9;
        ASSERT_TRUE(memory.read_instruction(0x00400100u, word, length, 0));
        EXPECT_EQ(word, r.word);
        EXPECT_EQ(length, r.length);
    }
}

INSTANTIATE_TEST_SUITE_P(front_ends, memory_korva_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
