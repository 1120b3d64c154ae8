#include "simulators/session/target_selector.h"

#include "probe_server/session/probe_cmd_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

simulator::target_selector selector_of(std::uint16_t soc, std::uint16_t core,
                                       std::uint16_t thread_word) {
    const std::vector<std::uint8_t> header{0,
                                           16,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           static_cast<std::uint8_t>(soc >> 8),
                                           static_cast<std::uint8_t>(soc),
                                           static_cast<std::uint8_t>(core >> 8),
                                           static_cast<std::uint8_t>(core),
                                           static_cast<std::uint8_t>(thread_word >> 8),
                                           static_cast<std::uint8_t>(thread_word)};
    return simulator::read_target_selector(command_view(header.data(), header.size()));
}

TEST(TargetSelectorTest, TheThreadWordGivesThreadAndThreadContext) {
    struct selector_case {
        std::uint16_t soc;
        std::uint16_t core;
        std::uint16_t thread_word;
        const char* text;
    };
    const selector_case cases[] = {
        {0, 1, 0x0385, "s0c1t5tc3"}, {0, 1, 0x0305, "s0c1t5"},
        {2, 7, 0x0000, "s2c7t0"},    {65535, 65535, 0xFFFF, "s65535c65535t127tc255"},
        {0, 0, 0x0080, "s0c0t0tc0"},
    };
    for (const selector_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(simulator::target_selector_text(selector_of(c.soc, c.core, c.thread_word)),
                  c.text);
    }
    const simulator::target_selector s = selector_of(0, 1, 0x0305);
    EXPECT_EQ(s.thread, 5);
    EXPECT_EQ(s.thread_context, 0xFFFF);
}

TEST(TargetSelectorTest, SelectorsOrderBySocCoreThreadThenContext) {
    const simulator::target_selector ordered[] = {
        {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0xFFFF}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0},
    };
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ordered[i] < ordered[i + 1]);
        EXPECT_FALSE(ordered[i + 1] < ordered[i]);
        EXPECT_TRUE(ordered[i] != ordered[i + 1]);
        EXPECT_TRUE(ordered[i] == ordered[i]);
    }
}

} // namespace
