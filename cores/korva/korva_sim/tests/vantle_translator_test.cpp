#include "cores/korva/korva_sim/vantle_translator.h"

#include "cores/framework/memory/map.h"
#include "cores/korva/korva_sim/simkorva_maker.h"
#include "cores/korva/korva_sim/tests/support/korva_word_view.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using korva_sim::vantle_translator;

TEST(VantleSwitchTest, Decoding) {
    struct decode_case {
        std::uint16_t first;
        std::uint16_t second;
        bool recognised;
        std::uint32_t length;
        std::uint32_t word;
    };
    const decode_case cases[] = {
        {0x9F12, 0x0000, true, 4, 0xAF010004u}, {0x9FFF, 0x1234, true, 4, 0xAFFFFFFFu},
        {0xC123, 0x9F34, true, 8, 0xAF031119u}, {0xC123, 0x1234, false, 0, 0},
        {0x1234, 0x9F00, false, 0, 0},
    };
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.first);
        const korva_sim::vantle_switch s = korva_sim::decode_vantle_switch(c.first, c.second);
        EXPECT_EQ(s.recognised, c.recognised);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.word, c.word);
    }
}

TEST(VantleTranslatorTest, Windows) {
    korva_sim::static_vantle_state state(true, false, true);
    const vantle_translator one(vantle_translator::window::one_meg, state);
    const vantle_translator eight(vantle_translator::window::eight_meg, state);
    const korva_sim::pyrn_translator pyrn;
    struct window_case {
        std::uint32_t address;
        bool one_meg;
        bool eight_meg;
        bool pyrn;
    };
    const window_case cases[] = {
        {0x82900000u, false, false, false},
        {0x80100000u, false, true, false},
        {0x80900000u, true, false, true},
        {0x04900000u, false, false, false},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(one.in_window(c.address), c.one_meg);
        EXPECT_EQ(eight.in_window(c.address), c.eight_meg);
        EXPECT_EQ(pyrn.in_window(c.address), c.pyrn);
    }
}

// The code view over a Korva core's memory, through the target's memory map.
struct code_view {
    code_view() {
        view.target_description.identity = {2, 1, 0, 0};
        processor = korva_sim::make_processor(korva_sim::variant::korva2, utilities, view);
        processor->register_memory(utilities.map());
    }
    std::vector<std::uint32_t> read(std::uint32_t address, std::uint32_t words, std::uint8_t type) {
        std::vector<std::uint8_t> bytes(4 * words);
        memory::request r(0, zel::make_range32(address, 4 * words), bytes.data(), type);
        translated.read(r);
        std::vector<std::uint32_t> values(words);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    }

    korva_sim_testing::korva_word_view view;
    xq_testing::sim_utilities utilities;
    std::unique_ptr<simulator::processor> processor;
    memory::translated_accessor translated{&utilities.map()};
};

TEST(VantleTranslatorTest, CodeViewWordsAreTheHalvedAddresssUnits) {
    code_view c;
    korva_sim::static_vantle_state state(true, false, true);
    c.translated.add_translator(
        std::make_shared<vantle_translator>(vantle_translator::window::one_meg, state));
    c.view.put(0, 0x80880000u, 0x22221111u);
    c.view.put(0, 0x80880004u, 0x44443333u);
    EXPECT_EQ(c.read(0x80900004u, 1, 2), std::vector<std::uint32_t>{0xFFFF2222u});
    EXPECT_EQ(c.read(0x80900000u, 4, 2),
              (std::vector<std::uint32_t>{0xFFFF1111u, 0xFFFF2222u, 0xFFFF3333u, 0xFFFF4444u}));
    // Plain accesses of a Korva 2 core are never translated.
    EXPECT_EQ(c.read(0x80880000u, 1, 0), std::vector<std::uint32_t>{0x22221111u});
    // Writes put the low halves back as units.
    std::uint8_t word[4] = {0xAB, 0xCD, 0xFF, 0xFF};
    c.translated.write(memory::request(0, zel::make_range32(0x80900008u, 4), word, 2));
    EXPECT_EQ(c.view.get(0, 0x80880004u), 0x4444CDABu);
}

TEST(VantleTranslatorTest, PyrnTranslatesPlainAccessesAndDisabledThreadsAreLeftAlone) {
    code_view c;
    c.translated.add_translator(std::make_shared<korva_sim::pyrn_translator>());
    c.view.put(0, 0x80880000u, 0x00005555u);
    EXPECT_EQ(c.read(0x80900000u, 1, 0), std::vector<std::uint32_t>{0xFFFF5555u});

    code_view off;
    korva_sim::static_vantle_state disabled(false, false, true);
    off.translated.add_translator(
        std::make_shared<vantle_translator>(vantle_translator::window::one_meg, disabled));
    off.view.put(0, 0x80900000u, 0x12345678u);
    EXPECT_EQ(off.read(0x80900000u, 1, 2), std::vector<std::uint32_t>{0x12345678u});
}

} // namespace
