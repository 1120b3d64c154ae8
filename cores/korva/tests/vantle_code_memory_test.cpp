#include "cores/korva/vantle_code_memory.h"

#include "cores/korva/memory_description.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "cores/korva/tests/support/rig_memory.h"
#include "foundation/numbers/address_range.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using korva::vantle_code_memory;
using korva_test::front_end;
using korva_test::korva_rig;
using korva_test::rig_memory;
using xq_testing::korva_port_model;

class vantle_code_memory_test : public ::testing::TestWithParam<front_end> {
protected:
    vantle_code_memory_test()
        : rig(korva_test::memory_rig_options(GetParam())),
          memory(description, *rig.mcm_port, *rig.port, *rig.comms, 0, 0) {
        memory.build();
    }
    vantle_code_memory& make(std::uint8_t mode) {
        using namespace std::placeholders;
        vantle = std::make_unique<vantle_code_memory>(
            mode, memory, std::bind(&rig_memory::read_comms, &memory, _1),
            std::bind(&rig_memory::write_comms, &memory, _1),
            std::bind(&rig_memory::read_mcm, &memory, _1, _2),
            std::bind(&rig_memory::write_mcm, &memory, _1, _2), description);
        return *vantle;
    }
    void set_words(const std::map<std::uint32_t, std::uint32_t>& words) {
        rig.inspect([&words](korva_port_model& m) {
            for (const auto& [a, v] : words) {
                m.set_word(a, v);
            }
            return 0;
        });
    }
    std::uint32_t word(std::uint32_t a) {
        return rig.inspect([a](korva_port_model& m) { return m.word(a); });
    }
    std::vector<std::uint32_t> read(std::uint32_t address, std::uint32_t words,
                                    std::uint32_t unit = 0) {
        std::vector<std::uint32_t> out(words, 0x12345678u);
        memory::request r(0, zel::make_range32(address, 4 * words),
                          reinterpret_cast<std::uint8_t*>(out.data()), 0);
        EXPECT_TRUE(vantle->read(r, unit));
        return out;
    }
    void write(std::uint32_t address, const std::vector<std::uint32_t>& words,
               std::uint32_t unit = 0) {
        const memory::request r(
            0, zel::make_range32(address, 4 * static_cast<std::uint32_t>(words.size())),
            reinterpret_cast<const std::uint8_t*>(words.data()), 0);
        EXPECT_TRUE(vantle->write(r, unit));
    }

    korva_rig rig;
    korva::memory_description description;
    rig_memory memory;
    std::unique_ptr<vantle_code_memory> vantle;
};

TEST_P(vantle_code_memory_test, address_classes_and_translation) {
    vantle_code_memory& v = make(0);
    struct row {
        std::uint32_t address;
        std::uint32_t mask;
        bool code;
    };
    for (const row r : std::vector<row>{{0x00400000u, 0x02000000u, true},
                                        {0x02000000u, 0x02000000u, false},
                                        {0x00400000u, 0xFFFFFFFFu, false},
                                        {0x80000010u, 0xFFFFFFFFu, true},
                                        {0x82000010u, 0x02000000u, false},
                                        {0x80000010u, 0x00000010u, true}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.address << " " << r.mask);
        v.set_vantle_mask(r.mask);
        EXPECT_EQ(v.is_vantle_code(r.address), r.code);
    }
    EXPECT_EQ(v.translate(0x00900000u), 0x00880000u);
    EXPECT_EQ(v.translate(0x00400004u), 0x00200002u);
    EXPECT_EQ(v.translate(0x00B00000u), 0x00A80000u);
    vantle_code_memory& pyrn = make(1);
    EXPECT_EQ(pyrn.translate(0x00900000u), 0x00880000u);
    EXPECT_EQ(pyrn.translate(0x00B00000u), 0x00980000u);
}

TEST_P(vantle_code_memory_test, units_read_as_one_per_word) {
    make(0);
    set_words({{0x00880000u, 0xBBBBAAAAu}, {0x00200000u, 0x22221111u}, {0x00200004u, 0x44443333u}});
    // The window at 0x00900000 halves into 0x00880000.
    EXPECT_EQ(read(0x00900000u, 2), (std::vector<std::uint32_t>{0xFFFFAAAAu, 0xFFFFBBBBu}));
    // A first unit in the high half of its word: four units read, the first dropped.
    EXPECT_EQ(read(0x00400004u, 3),
              (std::vector<std::uint32_t>{0xFFFF2222u, 0xFFFF3333u, 0xFFFF4444u}));
    // No Vantle code outside core memory under a mask of all ones.
    vantle->set_vantle_mask(0xFFFFFFFFu);
    set_words({{0x00400004u, 0x0BADC0DEu}});
    EXPECT_EQ(read(0x00400004u, 1), (std::vector<std::uint32_t>{0x0BADC0DEu}));
}

TEST_P(vantle_code_memory_test, a_request_across_the_mask_is_split) {
    make(0);
    set_words({{0x01EFFFFCu, 0x0002001u}, {0x02000000u, 0xD0000000u}, {0x02000004u, 0xD0000004u}});
    EXPECT_EQ(read(0x01FFFFF8u, 4),
              (std::vector<std::uint32_t>{0xFFFF2001u, 0xFFFF0000u, 0xD0000000u, 0xD0000004u}));
}

TEST_P(vantle_code_memory_test, writes_pack_units_and_keep_the_neighbours) {
    make(0);
    struct row {
        std::uint32_t address;
        std::vector<std::uint32_t> words;
        std::uint32_t word0;
        std::uint32_t word1;
    };
    const std::vector<row> rows{
        // The unit in front of the first and the one behind the last stay.
        {0x00400004u, {0xFFFF000Au, 0xFFFF000Bu}, 0x000A1111u, 0x4444000Bu},
        {0x00400004u, {0xA, 0xB, 0xC}, 0x000A1111u, 0x000C000Bu},
        {0x00400000u, {0xA, 0xB, 0xC}, 0x000B000Au, 0x4444000Cu},
        {0x00400000u, {0xA, 0xB, 0xC, 0xD}, 0x000B000Au, 0x000D000Cu},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.address << " " << r.words.size());
        set_words({{0x00200000u, 0x22221111u}, {0x00200004u, 0x44443333u}});
        write(r.address, r.words);
        EXPECT_EQ(word(0x00200000u), r.word0);
        EXPECT_EQ(word(0x00200004u), r.word1);
        // And back as written.
        std::vector<std::uint32_t> expected;
        for (const std::uint32_t w : r.words) {
            expected.push_back(0xFFFF0000u | (w & 0xFFFFu));
        }
        EXPECT_EQ(read(r.address, static_cast<std::uint32_t>(r.words.size())), expected);
    }
}

TEST_P(vantle_code_memory_test, core_memory_code_through_the_mcm_port) {
    make(0);
    rig.inspect([](korva_port_model& m) {
        m.core().set_unit_word(16, 0x8, 0x5678ABCDu);
        m.core().set_unit_word(16, 0x10, 0x0000F00Du);
        m.core().set_unit_word(16, 0x1000, 0xDA7A0000u);
        return 0;
    });
    // 0x80000010 holds the unit at 0x80000008.
    EXPECT_EQ(read(0x80000010u, 2, 16), (std::vector<std::uint32_t>{0xFFFFABCDu, 0xFFFF5678u}));
    write(0x80000014u, {0x4321u}, 16);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().unit_word(16, 0x8); }),
              0x4321ABCDu);
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().debugger_holds_mcm(); }));
}

TEST_P(vantle_code_memory_test, traps_become_switch_words) {
    vantle_code_memory& v = make(0);
    struct row {
        std::uint32_t first;
        std::uint32_t second;
        std::uint32_t word;
        std::uint32_t length;
    };
    const std::vector<row> rows{
        {0xFFFF9FFFu, 0, 0xAFFFFFFFu, 4},
        {0xFFFF9F2Bu, 0, 0xAF020206u, 4},
        // A 32-bit instruction followed by the trap form.
        {0xFFFFC3E7u, 0xFFFF9F05u, 0xAF003D3Bu, 8},
        {0xFFFFC3E7u, 0xFFFF1234u, 0xFFFFC3E7u, 0},
        {0xFFFF1234u, 0xFFFF9F05u, 0xFFFF1234u, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.first);
        set_words({{0x00400000u, r.first}, {0x00400004u, r.second}});
        std::uint32_t word = 0;
        std::uint32_t length = 99;
        ASSERT_TRUE(v.read_instruction(0x00400000u, word, length, 0));
        EXPECT_EQ(word, r.word);
        EXPECT_EQ(length, r.length);
    }
    // Across the windows: not an instruction.
    std::uint32_t word = 0;
    std::uint32_t length = 0;
    EXPECT_FALSE(v.read_instruction(0x00800000u, word, length, 0));
    EXPECT_EQ(vantle_code_memory::switch_word(0, 0, 0), 0u);
}

TEST(vantle_code_memory_accessors, a_missing_accessor_throws_bad_function_call) {
    korva_rig rig(korva_test::memory_rig_options(front_end::in_process));
    korva::memory_description description;
    rig_memory memory(description, *rig.mcm_port, *rig.port, *rig.comms, 0, 0);
    memory.build();
    vantle_code_memory v(0, memory, {}, {}, {}, {}, description);
    std::uint32_t word = 0;
    memory::request r(0, zel::make_range32(0x02000000u, 4), reinterpret_cast<std::uint8_t*>(&word),
                      0);
    EXPECT_THROW(v.read(r, 0), std::bad_function_call);
}

INSTANTIATE_TEST_SUITE_P(front_ends, vantle_code_memory_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
